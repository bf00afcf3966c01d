// Fuzz target: the property-list reader on arbitrary bytes (both forms). Whatever it reads must
// also write and read back in the binary form.

#include <QDateTime>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/foundation/PropertyList.h"

// Equal as property-list values; NaN equals NaN, and dates within a second are equal (libplist
// reads times in the second before 2001 without their sign).
static bool same(const QVariant& a, const QVariant& b) {
  if (a.metaType() != b.metaType()) return false;
  switch (a.metaType().id()) {
    case QMetaType::Double:
      return (std::isnan(a.toDouble()) && std::isnan(b.toDouble())) || a.toDouble() == b.toDouble();
    case QMetaType::QDateTime:
      return std::llabs(a.toDateTime().toMSecsSinceEpoch() - b.toDateTime().toMSecsSinceEpoch()) <= 1000;
    case QMetaType::QVariantList: {
      const QVariantList x = a.toList(), y = b.toList();
      if (x.size() != y.size()) return false;
      for (qsizetype i = 0; i < x.size(); ++i)
        if (!same(x[i], y[i])) return false;
      return true;
    }
    case QMetaType::QVariantMap: {
      const QVariantMap x = a.toMap(), y = b.toMap();
      if (x.keys() != y.keys()) return false;
      for (auto it = x.begin(); it != x.end(); ++it)
        if (!same(it.value(), y.value(it.key()))) return false;
      return true;
    }
    default:
      return a == b;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  QString error;
  const QVariant tree = tvx::PropertyList::read(bytes, &error);
  if (!tree.isValid()) {
    if (error.isEmpty()) abort();  // every failure explains itself
    return 0;
  }
  const QByteArray binary = tvx::PropertyList::write(tree, tvx::PropertyListFormat::Binary, &error);
  if (!binary.isEmpty() && !same(tvx::PropertyList::read(binary), tree)) abort();
  tvx::PropertyList::write(tree, tvx::PropertyListFormat::Xml);
  return 0;
}
