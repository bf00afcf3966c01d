// A recording with "suppressScreensaver" keeps the display awake from its real start to its
// stop: a stand-in screen saver service on the session bus sees Inhibit and UnInhibit.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QMutex>
#include <QTemporaryDir>
#include <memory>

#include "ScreenSaverStandIn.h"
#include "XClient.h"
#include "clips/MouseVisualization.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "platform/display/Screens.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "recorder/RecordingCoordinator.h"

namespace tvx::recorder {
namespace {

namespace K = RecordRequestKey;
using tvx::test::ScreenSaverStandIn;
using tvx::test::waitUntil;

// Keeps each call it receives as one line of text, in order of arrival. Its methods touch the list
// only under the mutex, so a slot and a reader may run on different threads.
class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  mutable QMutex mutex;
  QStringList calls;
  // Returns a copy taken under the lock, so the test can examine it while further calls come in.
  QStringList snapshot() const {
    QMutexLocker lock(&mutex);
    return calls;
  }

 public slots:
  // The reply is the cookie that the matching UnInhibit has to bring back; a fixed 77 lets the
  // test recognise it. The second argument is not recorded.
  uint Inhibit(const QString& application, const QString&) {
    QMutexLocker lock(&mutex);
    calls << QStringLiteral("Inhibit %1").arg(application);
    return 77;
  }
  void UnInhibit(uint cookie) {
    QMutexLocker lock(&mutex);
    calls << QStringLiteral("UnInhibit %1").arg(cookie);
  }
};

class Delegate : public RecordingCoordinatorDelegate {
 public:
  bool done = false;
  // Empty because the test itself calls stopRecording.
  void stopRecord() override {}
  void doneRecording() override { done = true; }
};

TEST(RecordingDisplaySleep, InhibitedFromTheRealStartToTheStop) {
  tvx::test::DisplayLock displayLock;
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  if (QDBusConnection::sessionBus().interface()->isServiceRegistered(ScreenSaverStandIn::kService))
    GTEST_SKIP() << "a screen saver service runs on this session bus";
  auto main = mainScreen();
  ASSERT_TRUE(main) << "no X server";

  // Declared before the service, which is given its raw pointer, so it is destroyed after the
  // service.
  auto saver = std::make_unique<FakeScreenSaver>();
  ScreenSaverStandIn service(saver.get());
  ASSERT_TRUE(service.ok());

  QTemporaryDir folder;
  // The inner block destroys the coordinator and the defaults before the domain's folder is
  // removed.
  const QString domain = QStringLiteral("com.quorvel.TavoluxTests.RecordingDisplaySleep");
  {
    UserDefaults defaults(domain);
    defaults.registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    RecordRequestInputs in;
    in.tavoluxState = 1;
    in.captureRect = QRectF(0, 0, 160, 120);
    in.screens = {*main};
    in.date = QDateTime::currentDateTime();
    in.recordingsFolder = folder.path();
    QVariantMap request = buildRecordRequest(defaults, in).request;
    // Set on the finished request, so the value holds whatever the defaults gave.
    request.insert(K::suppressScreensaver, true);

    Delegate delegate;
    RecordingCoordinator coordinator(&delegate);
    coordinator.setRecordingsFolder(folder.path());
    QString error;
    ASSERT_TRUE(coordinator.prepareWithInfoDictionary(request, &error)) << qPrintable(error);
    coordinator.startRecording();
    ASSERT_TRUE(waitUntil([&] { return coordinator.realStartComplete(); }));
    // Exactly one call so far: a repeated Inhibit or an early UnInhibit would make the size 2. It
    // also guards first() below against an empty list.
    ASSERT_EQ(saver->snapshot().size(), 1);
    EXPECT_TRUE(saver->snapshot().first().startsWith("Inhibit ")) << qPrintable(saver->snapshot().first());
    ASSERT_TRUE(waitUntil([&] { return *coordinator.recordingTimeNow() >= 5.1; }, 15000));
    coordinator.stopRecording();
    ASSERT_TRUE(waitUntil([&] { return delegate.done; }, 20000));
    // value(1) gives an empty string when no second call came, so a missing UnInhibit fails the
    // comparison instead of indexing past the end.
    EXPECT_EQ(saver->snapshot().value(1), "UnInhibit 77");
  }
  QDir(System::defaultsFolder(domain)).removeRecursively();
}

}  // namespace
}  // namespace tvx::recorder

#include "DisplaySleepTests.moc"
