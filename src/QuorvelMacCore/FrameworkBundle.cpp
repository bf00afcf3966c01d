#include "QuorvelMacCore/FrameworkBundle.h"

#include <QFileInfo>

#include "platform/foundation/Strings.h"

namespace qv {

QString frameworkString(const QString& key) {
  return tvx::localizedString(key, QString::fromLatin1(kFrameworkStringTable), QStringLiteral(""));
}

QString frameworkResourcePath(const QString& name, const QString& type) {
  const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
  if (file.contains(QLatin1Char('/')) || name.isEmpty()) return {};
  const QString path = tvx::resourcePath(file);
  return QFileInfo(path).isFile() ? path : QString();
}

tvx::Image frameworkImage(const QString& name, const QString& type) {
  const QString file = name + QLatin1Char('.') + type;
  if (name.isEmpty() || file.contains(QLatin1Char('/'))) return {};
  const QString path = tvx::resourcePath(QStringLiteral("images/") + file);
  return QFileInfo(path).isFile() ? tvx::Image::fromFile(path) : tvx::Image();
}

}  // namespace qv
