#include "platform/foundation/VariantNumber.h"

#include <cmath>

namespace tvx {

bool isIntegralVariant(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}

bool isNumericVariant(const QVariant& v, BoolIsNumber withBool) {
  const int id = v.metaType().id();
  if (id == QMetaType::Bool) return withBool == BoolIsNumber::Yes;
  return id == QMetaType::Double || id == QMetaType::Float || isIntegralVariant(v);
}

std::optional<double> finiteNumberOf(const QVariant& v, BoolIsNumber withBool) {
  if (!isNumericVariant(v, withBool)) return std::nullopt;
  const double d = v.toDouble();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace tvx
