#include "QuorvelMacCore/QvrHiddenFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/foundation/Log.h"
#include "platform/foundation/System.h"

namespace qv {

using tvx::logLine;

QString QvrHiddenFiles::pathForIdentifier(const QString& identifier) {
  if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')) || identifier.contains(QChar(0)) ||
      identifier == QLatin1String(".") || identifier == QLatin1String("..")) {
    logLine(QStringLiteral("hidden file identifier '%1' is not a file name").arg(identifier));
    return {};
  }
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/com.quorvel");
  return folder + QStringLiteral("/.") + identifier;
}

bool QvrHiddenFiles::writeData(const QByteArray& data, const QString& identifier) {
  if (data.isEmpty()) return false;
  const QString path = pathForIdentifier(identifier);
  if (path.isEmpty()) return false;
  if (!tvx::System::ensureFolder(QFileInfo(path).absolutePath())) {
    logLine(QStringLiteral("unable to create the folder of '%1'").arg(path));
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
    logLine(QStringLiteral("unable to write '%1': %2").arg(path, file.errorString()));
    return false;
  }
  return true;
}

std::optional<QByteArray> QvrHiddenFiles::readDataWithIdentifier(const QString& identifier) {
  const QString path = pathForIdentifier(identifier);
  if (path.isEmpty()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

}  // namespace qv
