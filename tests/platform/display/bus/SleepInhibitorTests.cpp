// The display sleep inhibition over the session bus: with a stand-in screen saver service,
// and without one.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QThread>

#include "platform/display/SleepInhibitor.h"
#include "platform/foundation/Log.h"

using namespace tvx;

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");

// A screen saver service that notes what it is asked.
class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  QMutex mutex;
  QStringList calls;

 public slots:
  uint Inhibit(const QString& application, const QString& reason) {
    QMutexLocker lock(&mutex);
    calls << QStringLiteral("Inhibit %1 / %2").arg(application, reason);
    return 4711;
  }
  void UnInhibit(uint cookie) {
    QMutexLocker lock(&mutex);
    calls << QStringLiteral("UnInhibit %1").arg(cookie);
  }
};

bool sessionBusServiceRuns() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface()->isServiceRegistered(kService);
}

TEST(SleepInhibitor, WithoutTheServiceItFailsAndLogs) {
  if (sessionBusServiceRuns()) GTEST_SKIP() << "a screen saver service runs on this session bus";
  LogCapture log;
  DisplaySleepInhibitor inhibitor;
  EXPECT_FALSE(inhibitor.inhibit(QStringLiteral("Tavolux"), QStringLiteral("Recording")));
  EXPECT_FALSE(inhibitor.isActive());
  EXPECT_FALSE(inhibitor.release());
  EXPECT_TRUE(log.contains("org.freedesktop.ScreenSaver.Inhibit error"));
}

TEST(SleepInhibitor, HoldsAndGivesBackTheServicesCookie) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  if (sessionBusServiceRuns()) GTEST_SKIP() << "a screen saver service runs on this session bus";
  // The service answers from a thread of its own, on a connection of its own.
  QThread serviceThread;
  serviceThread.start();
  auto* saver = new FakeScreenSaver;
  saver->moveToThread(&serviceThread);
  QDBusConnection serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-screensaver");
  ASSERT_TRUE(serviceBus.registerService(kService));
  ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), saver,
                                        QDBusConnection::ExportAllSlots));
  {
    DisplaySleepInhibitor inhibitor;
    EXPECT_TRUE(inhibitor.inhibit(QStringLiteral("Tavolux"), QStringLiteral("Recording")));
    EXPECT_TRUE(inhibitor.isActive());
    EXPECT_TRUE(inhibitor.inhibit(QStringLiteral("Tavolux"), QStringLiteral("again")));  // held already
    EXPECT_TRUE(inhibitor.release());
    EXPECT_FALSE(inhibitor.release());
    EXPECT_TRUE(inhibitor.inhibit(QStringLiteral("Tavolux"), QStringLiteral("Recording")));
    // Going out of scope gives it back.
  }
  serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
  serviceBus.unregisterService(kService);
  QDBusConnection::disconnectFromBus("fake-screensaver");
  serviceThread.quit();
  serviceThread.wait();
  QMutexLocker lock(&saver->mutex);
  EXPECT_EQ(saver->calls, (QStringList{"Inhibit Tavolux / Recording", "UnInhibit 4711", "Inhibit Tavolux / Recording",
                                       "UnInhibit 4711"}));
  lock.unlock();
  delete saver;
}

}  // namespace

#include "SleepInhibitorTests.moc"
