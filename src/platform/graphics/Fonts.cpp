#include "platform/graphics/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <cmath>

namespace tvx {

namespace {
double usableSize(double points) { return std::isfinite(points) && points > 0 ? points : 12.0; }
}  // namespace

QString systemFontFamily() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    const QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (!family.isEmpty()) return family;
  }
  return QStringLiteral("DejaVu Sans");
}

QFont fontWithNameAndSize(const QString& family, double points) {
  QFont font(family);
  font.setPointSizeF(usableSize(points));
  return font;
}

QFont systemFontOfSize(double points) { return fontWithNameAndSize(systemFontFamily(), points); }

}  // namespace tvx
