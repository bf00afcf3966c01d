// The GUI program's start of a recording on a Wayland session, against the real
// xdg-desktop-portal with the tests' own screen-cast backend behind it and the scripted fake
// recorder: the desktop is asked before the recorder starts and before the countdown, its
// stream goes to the recorder with the request, the restore token of each start is kept and
// sent with the next one, and a refusal or another shared monitor returns to idle without a
// recorder.

#include <gtest/gtest.h>
#include <signal.h>

#include "FakeRecorderFixture.h"
#include "WaylandSupport.h"
#include "frontend/AppController.h"
#include "platform/display/CaptureBacking.h"
#include "platform/foundation/Log.h"

namespace tvx {
namespace {

using test::TestPortal;
using test::waitUntil;

constexpr QSize kScreen(1280, 800);

class CastFlow : public AppControllerFlow {
 public:
  AppController* controller = nullptr;
  TestPortal* portal = nullptr;
  QStringList calls, alerts;
  int idles = 0, recordDones = 0;
  bool castStartedBeforeCountdown = false;

  void setCurrentlyIdling(bool idling) override { calls << (idling ? "idling" : "busy"); }
  bool hasCountdown() override { return true; }
  void runCountdown() override {
    calls << "countdown";
    castStartedBeforeCountdown = portal->backendSaid("started");
    controller->startRecording();
  }
  void delayAnimationFinished(bool) override { calls << "delayAnimationFinished"; }
  // As the program's flow: both end in the controller's idle state, which ends the desktop's session.
  void setIdle(bool idle) override {
    ++idles;
    controller->setIdle(idle);
  }
  void showFinishingRecord() override {}
  void recordDone() override {
    ++recordDones;
    controller->setIdle(true);
  }
  void bringMainWindowFront() override {}
  void setNormalDockIcon() override {}
  void showAlert(const QString& title, const QString& message) override { alerts << title + " / " + message; }
  void repairAudioModules() override {}
  QList<QVariantMap> recordDevices() override { return {}; }
};

class ScreenCastStartTest : public test::FakeRecorderFixture {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("TAVOLUX_TEST_PIPEWIRE"))
      GTEST_SKIP() << "no PipeWire (scripts/wayland-session says why at the start of the run)";
    if (!QFile::exists(QStringLiteral("/usr/libexec/xdg-desktop-portal"))) GTEST_SKIP() << "no xdg-desktop-portal";
    if (const QString why = setUpFakeRecorder(QStringLiteral("com.quorvel.TavoluxTests.ScreenCastStart")); !why.isEmpty())
      GTEST_SKIP() << qPrintable(why);
    // A Wayland session: the recording's screen comes from the portal.
    qputenv("WAYLAND_DISPLAY", "wayland-test");
    resetCaptureBackingForTesting();
    // The portal answers before the controller asks what it offers (the hot keys and the main
    // window ask at once); the answer is kept for the process.
    const QString why = portal_.start({kScreen, 1, 10, false});
    ASSERT_TRUE(why.isEmpty()) << qPrintable(why);
    controller_ = std::make_unique<AppController>(&flow_);
    flow_.controller = controller_.get();
    flow_.portal = &portal_;
    setUpController(*controller_);
    controller_->setScreensSource([] {
      Screen main = mainScreenForTests();
      main.serverFrame = QRect(QPoint(0, 0), kScreen);
      return QList<Screen>{main};
    });
    ASSERT_TRUE(controller_->vend());
  }
  void TearDown() override {
    if (controller_ && controller_->recorderProcessId() > 0) ::kill(pid_t(controller_->recorderProcessId()), SIGKILL);
    waitUntil([&] { return !controller_ || !controller_->hasRecorderTask(); }, 3000);
    controller_.reset();
    portal_.stop();
    qunsetenv("WAYLAND_DISPLAY");
    resetCaptureBackingForTesting();
    tearDownFakeRecorder();
  }
  QString token() const {
    return defaults_->dictionaryForKey(AppController::kScreenCastRestoreTokensKey).value(QStringLiteral("monitor")).toString();
  }

  CastFlow flow_;
  TestPortal portal_;
  std::unique_ptr<AppController> controller_;
};

// Two recordings in a row: each asks the desktop before the recorder and the countdown, hands
// the stream to the recorder, and keeps the start's restore token; the second start sends the
// first one's token, which the portal turns back into the backend's restore data. The second
// start would send a used descriptor if the first grant were kept.
TEST_F(ScreenCastStartTest, AsksTheDesktopFirstAndKeepsEachStartsToken) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first recording" : "second recording");
    QFile::remove(logPath_);
    flow_.calls.clear();
    controller_->setTavoluxState(2);
    ASSERT_TRUE(controller_->startRemoteRecord());
    ASSERT_TRUE(waitLogged(QStringLiteral("startRecording"))) << qPrintable(log().join('\n'));
    EXPECT_TRUE(flow_.castStartedBeforeCountdown) << "the desktop was asked after the countdown";
    EXPECT_TRUE(logged(QStringLiteral("key screenCast a{sv}"))) << qPrintable(log().join('\n'));
    EXPECT_EQ(portal_.backendSaid("restored"), round == 1) << portal_.backendOutput().toStdString();
    // (xdg-desktop-portal 1.16 may hand back the same token for a restored session.)
    EXPECT_FALSE(token().isEmpty()) << "no restore token kept";
    EXPECT_TRUE(flow_.alerts.isEmpty()) << qPrintable(flow_.alerts.join('\n'));
    controller_->stopAction();
    ASSERT_TRUE(waitUntil([&] { return !controller_->hasRecorderTask(); }));
    EXPECT_FALSE(controller_->hasScreenCastSession()) << "the desktop's session outlived the recording";
  }
  EXPECT_EQ(flow_.recordDones, 2);
}

// What ends a start before any recorder runs: the dialog cancelled (no alert, as the picker's
// Cancel) and another monitor shared than the screen the recording was chosen on (said).
TEST_F(ScreenCastStartTest, ARefusalOrAnotherMonitorReturnsToIdleWithoutARecorder) {
  const struct {
    const char* name;
    TestPortal::Options backend;
    const char* alert;  // empty: none
  } cases[] = {
      {"the dialog cancelled", {kScreen, 1, 10, true}, ""},
      {"another monitor", {QSize(1024, 768), 1, 10, false}, "Another screen was shared / "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    portal_.stop();
    const QString why = portal_.start(c.backend);
    ASSERT_TRUE(why.isEmpty()) << qPrintable(why);
    QFile::remove(logPath_);
    flow_.alerts.clear();
    flow_.idles = 0;
    controller_->setTavoluxState(2);
    LogCapture quiet;
    ASSERT_TRUE(controller_->startRemoteRecord());
    ASSERT_TRUE(waitUntil([&] { return flow_.idles > 0; }, 30000)) << "not back to idle";
    EXPECT_EQ(controller_->tavoluxState(), 0);
    EXPECT_EQ(flow_.idles, 1);
    EXPECT_TRUE(portal_.backendSaid(c.backend.refuse ? "refused" : "started")) << portal_.backendOutput().toStdString();
    if (*c.alert) {
      ASSERT_EQ(flow_.alerts.size(), 1);
      EXPECT_TRUE(flow_.alerts[0].startsWith(QLatin1String(c.alert))) << qPrintable(flow_.alerts[0]);
    } else {
      EXPECT_TRUE(flow_.alerts.isEmpty()) << qPrintable(flow_.alerts.join('\n'));
    }
    EXPECT_FALSE(controller_->hasRecorderTask());
    EXPECT_TRUE(log().isEmpty()) << "a recorder started: " << qPrintable(log().join('\n'));
    EXPECT_FALSE(controller_->hasScreenCastSession());
    EXPECT_FALSE(flow_.calls.contains(QStringLiteral("countdown")));
  }
}

}  // namespace
}  // namespace tvx
