/*
 * Gives the framework its shared preference domains, its service addresses and its texts and files
 * from the resources folder. File lookups check that the file exists, so a missing one gives an
 * empty path or image.
 */
#include "QuorvelMacCore/FrameworkBundle.h"

#include <QFileInfo>

#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

namespace qv {

tvx::UserDefaults& globalPreferencesDefaults() {
  // Made on first use and not deleted, so the reference stays valid while other static objects are
  // destroyed.
  static auto* defaults = new tvx::UserDefaults(QString::fromLatin1(kGlobalPreferencesDomain));
  return *defaults;
}

tvx::UserDefaults& workingComponentsDefaults() {
  static auto* defaults = new tvx::UserDefaults(QString::fromLatin1(kWorkingComponentsDomain));
  return *defaults;
}

QUrl frameworkServiceUrl(const tvx::UserDefaults& defaults, const QString& key, const QString& fallback,
                         const QString& path) {
  QString base = defaults.stringForKey(key);
  if (base.isEmpty()) base = fallback;
  QUrl url(base);
  QString joined = url.path();
  while (joined.endsWith(QLatin1Char('/'))) joined.chop(1);
  // Trailing slashes were cut above: a base path "/api/" with "/check" gives "/api/check", not
  // "/api//check".
  url.setPath(joined + path);
  return url;
}

QString frameworkString(const QString& key) {
  return tvx::localizedString(key, QString::fromLatin1(kFrameworkStringTable), QStringLiteral(""));
}

QString frameworkResourcePath(const QString& name, const QString& type) {
  const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
  // A slash would lead into another folder, so such names answer empty.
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
