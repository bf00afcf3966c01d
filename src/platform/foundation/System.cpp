#include "platform/foundation/System.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/foundation/Log.h"

namespace tvx::System {

SystemVersion version() { return SystemVersion{10, 7, 5}; }

bool isAtLeast(int major, int minor) { return version().atLeast(major, minor); }

bool isSandboxed() {
  return QFileInfo::exists(QStringLiteral("/.flatpak-info")) || !qEnvironmentVariableIsEmpty("FLATPAK_ID");
}

static QString standardFolder(QStandardPaths::StandardLocation location, const QString& sub) {
  QString base = QStandardPaths::writableLocation(location);
  if (base.isEmpty()) base = QDir::homePath();
  return sub.isEmpty() ? base : QDir(base).absoluteFilePath(sub);
}

QString recordingsFolder() {
  return standardFolder(QStandardPaths::MoviesLocation, QStringLiteral("Tavolux"));
}

QString cachesFolder(const QString& bundleId) {
  return standardFolder(QStandardPaths::GenericCacheLocation, bundleId);
}

QString applicationSupportFolder(const QString& bundleId) {
  return standardFolder(QStandardPaths::GenericDataLocation, bundleId);
}

QString defaultsFolder(const QString& bundleId) {
  return standardFolder(QStandardPaths::GenericConfigLocation, bundleId);
}

bool ensureFolder(const QString& path) {
  if (QFileInfo(path).isDir()) return true;
  if (QDir().mkpath(path)) return true;
  logLine(QStringLiteral("cannot create folder %1").arg(path));
  return false;
}

}  // namespace tvx::System
