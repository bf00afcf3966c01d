#pragma once
// A stand-in screen saver service on the session bus: the service object answers from a thread of
// its own, on a connection of its own, under "org.freedesktop.ScreenSaver". Leaving gives the
// name back and stops the thread; the caller keeps the object (to read what it was asked) and
// deletes it afterwards.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QThread>

namespace tvx::test {

class ScreenSaverStandIn {
 public:
  static inline const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");

  // `service` has no parent and exports the interface's slots.
  explicit ScreenSaverStandIn(QObject* service)
      : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection)) {
    thread_.start();
    service->moveToThread(&thread_);
    registered_ = bus_.registerService(kService) &&
                  bus_.registerObject(kPath, service, QDBusConnection::ExportAllSlots);
  }
  ~ScreenSaverStandIn() {
    bus_.unregisterObject(kPath);
    bus_.unregisterService(kService);
    QDBusConnection::disconnectFromBus(kConnection);
    thread_.quit();
    thread_.wait();
  }
  ScreenSaverStandIn(const ScreenSaverStandIn&) = delete;
  ScreenSaverStandIn& operator=(const ScreenSaverStandIn&) = delete;

  // Whether the name and the object are on the bus.
  bool ok() const { return registered_; }

 private:
  static inline const QString kConnection = QStringLiteral("fake-screensaver");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
  QThread thread_;
  QDBusConnection bus_;
  bool registered_ = false;
};

}  // namespace tvx::test
