// The display sleep inhibition over the session bus: with a stand-in screen saver service,
// and without one.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <memory>

#include "ScreenSaverStandIn.h"
#include "platform/display/SleepInhibitor.h"
#include "platform/foundation/Log.h"

using namespace tvx;
using tvx::test::ScreenSaverStandIn;

namespace {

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
  return bus.isConnected() && bus.interface()->isServiceRegistered(ScreenSaverStandIn::kService);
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
  auto saver = std::make_unique<FakeScreenSaver>();
  {
    ScreenSaverStandIn service(saver.get());
    ASSERT_TRUE(service.ok());
    DisplaySleepInhibitor inhibitor;
    EXPECT_TRUE(inhibitor.inhibit(QStringLiteral("Tavolux"), QStringLiteral("Recording")));
    EXPECT_TRUE(inhibitor.isActive());
    EXPECT_TRUE(inhibitor.inhibit(QStringLiteral("Tavolux"), QStringLiteral("again")));  // held already
    EXPECT_TRUE(inhibitor.release());
    EXPECT_FALSE(inhibitor.release());
    EXPECT_TRUE(inhibitor.inhibit(QStringLiteral("Tavolux"), QStringLiteral("Recording")));
    // Going out of scope gives it back, before the service stops.
  }
  QMutexLocker lock(&saver->mutex);
  EXPECT_EQ(saver->calls, (QStringList{"Inhibit Tavolux / Recording", "UnInhibit 4711", "Inhibit Tavolux / Recording",
                                       "UnInhibit 4711"}));
}

}  // namespace

#include "SleepInhibitorTests.moc"
