#include "platform/display/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "platform/foundation/Log.h"

namespace tvx {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// Desktops publish the object under one of these paths.
const QString kPaths[] = {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")};

void logDBusFailure(const char* call, const QDBusMessage& reply) {
  logCallError(call, reply.type() == QDBusMessage::ErrorMessage ? 1 : 2);
  logLine(QStringLiteral("%1: %2 %3").arg(QString::fromUtf8(call), reply.errorName(), reply.errorMessage()));
}

}  // namespace

DisplaySleepInhibitor::~DisplaySleepInhibitor() {
  if (active_) release();
}

bool DisplaySleepInhibitor::inhibit(const QString& applicationName, const QString& reason) {
  if (active_) return true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    logCallError("org.freedesktop.ScreenSaver.Inhibit", int(bus.lastError().type()));
    logLine(QStringLiteral("org.freedesktop.ScreenSaver.Inhibit: no session bus (%1)").arg(bus.lastError().message()));
    return false;
  }
  QDBusMessage reply;
  for (const QString& path : kPaths) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kInterface, QStringLiteral("Inhibit"));
    call << applicationName << reason;
    reply = bus.call(call);
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
      bool ok = false;
      const quint32 cookie = reply.arguments().first().toUInt(&ok);
      if (ok) {
        cookie_ = cookie;
        path_ = path;
        active_ = true;
        return true;
      }
    }
    // Another path is worth a try only when the service runs but has no such object.
    const QString name = reply.errorName();
    if (name != QLatin1String("org.freedesktop.DBus.Error.UnknownObject") &&
        name != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
      break;
  }
  logDBusFailure("org.freedesktop.ScreenSaver.Inhibit", reply);
  return false;
}

bool DisplaySleepInhibitor::release() {
  if (!active_) return false;
  active_ = false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage call = QDBusMessage::createMethodCall(kService, path_, kInterface, QStringLiteral("UnInhibit"));
  call << cookie_;
  const QDBusMessage reply = bus.call(call);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    logDBusFailure("org.freedesktop.ScreenSaver.UnInhibit", reply);
    return false;
  }
  return true;
}

}  // namespace tvx
