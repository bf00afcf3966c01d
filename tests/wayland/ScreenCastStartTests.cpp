// The GUI program's start of a recording on a Wayland session, against the real
// xdg-desktop-portal with the tests' own screen-cast backend behind it and the scripted fake
// recorder: the desktop is asked before the recorder starts and before the countdown, its
// stream goes to the recorder with the request, the restore token of each start is kept and
// sent with the next one, a refusal or another shared monitor returns to idle without a
// recorder, and the program's record flow names the stop key only once the desktop has shared
// the screen.

#include <gtest/gtest.h>
#include <signal.h>

#include "FakeRecorderFixture.h"
#include "WaylandSupport.h"
#include "frontend/AppController.h"
#include "frontend/DefaultAppControllerFlow.h"
#include "frontend/RecordFlow.h"
#include "frontend/WidgetRecordFlowHost.h"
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

// The program's host of the record flow, its start hint a real window; the movie library is
// left alone.
class HintHost : public WidgetRecordFlowHost {
 public:
  int hintsShown = 0;
  bool hintVisible() const { return startHint() && startHint()->isVisible(); }
  void showStartHint(const Screen& screen, const QString& text) override {
    ++hintsShown;
    WidgetRecordFlowHost::showStartHint(screen, text);
  }
  void setCurrentlyIdling(bool) override {}
};

// The program's flow in front of its record flow, with what the host shows at the alerts and
// at the desktop's grant kept here.
class ProgramFlow : public DefaultAppControllerFlow {
 public:
  HintHost* host = nullptr;
  QStringList alerts;
  QList<bool> hintAtAlert;
  int idles = 0, recordDones = 0;
  bool hintBeforeGrant = false, hintAfterGrant = false;

  void setCurrentlyIdling(bool) override {}
  void setIdle(bool idle) override {
    ++idles;
    DefaultAppControllerFlow::setIdle(idle);
  }
  void showFinishingRecord() override {}
  void recordDone() override {
    ++recordDones;
    if (recordFlow_) recordFlow_->setIdle(true);
  }
  void showAlert(const QString& title, const QString& message) override {
    alerts << title + " / " + message;
    hintAtAlert << host->hintVisible();
  }
  void screenCastGranted() override {
    hintBeforeGrant = host->hintVisible();
    DefaultAppControllerFlow::screenCastGranted();
    hintAfterGrant = host->hintVisible();
  }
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
    const QString why = portal_.start({kScreen, 1, 10, false, false});
    ASSERT_TRUE(why.isEmpty()) << qPrintable(why);
    flow_.portal = &portal_;
    makeController(&flow_);
    flow_.controller = controller_.get();
  }
  void TearDown() override {
    if (controller_ && controller_->recorderProcessId() > 0) ::kill(pid_t(controller_->recorderProcessId()), SIGKILL);
    waitUntil([&] { return !controller_ || !controller_->hasRecorderTask(); }, 3000);
    controller_.reset();
    record_.reset();
    portal_.stop();
    qunsetenv("WAYLAND_DISPLAY");
    resetCaptureBackingForTesting();
    tearDownFakeRecorder();
  }
  // A controller of `flow` on the fake recorder, one screen of kScreen, its bus name taken.
  void makeController(AppControllerFlow* flow) {
    controller_ = std::make_unique<AppController>(flow);
    setUpController(*controller_);
    controller_->setScreensSource([] {
      Screen main = mainScreenForTests();
      main.serverFrame = QRect(QPoint(0, 0), kScreen);
      return QList<Screen>{main};
    });
    ASSERT_TRUE(controller_->vend());
  }
  // The controller of the program's flow and record flow, without a tray or a countdown: the
  // record flow shows the start hint.
  void useProgramFlow() {
    controller_.reset();
    makeController(&programFlow_);
    defaults_->setBool(false, QStringLiteral("enableRecordDelay"));
    record_ = std::make_unique<RecordFlow>(controller_.get(), &host_, defaults_.get());
    record_->screensSource = [] { return QList<Screen>{mainScreenForTests()}; };
    record_->hasTray = [] { return false; };
    programFlow_.setController(controller_.get());
    programFlow_.setRecordFlow(record_.get());
    programFlow_.host = &host_;
  }
  // The portal again, in front of a backend that answers as `backend` says, and no recorder
  // log; what went wrong, or empty.
  QString restartPortal(const TestPortal::Options& backend) {
    portal_.stop();
    QFile::remove(logPath_);
    return portal_.start(backend);
  }
  QString token() const {
    return defaults_->dictionaryForKey(AppController::kScreenCastRestoreTokensKey).value(QStringLiteral("monitor")).toString();
  }

  CastFlow flow_;
  HintHost host_;
  ProgramFlow programFlow_;
  TestPortal portal_;
  std::unique_ptr<RecordFlow> record_;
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
    LogCapture logLines;
    ASSERT_TRUE(controller_->startRemoteRecord());
    ASSERT_TRUE(waitLogged(QStringLiteral("startRecording")))
        << "recorder: " << qPrintable(log().join('\n')) << "\nprogram: " << qPrintable(logLines.lines().join('\n'))
        << "\nbackend: " << portal_.backendOutput().toStdString() << "\nflow: " << qPrintable(flow_.calls.join(' '));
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
      {"the dialog cancelled", {kScreen, 1, 10, true, false}, ""},
      {"another monitor", {QSize(1024, 768), 1, 10, false, false}, "Another screen was shared / "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString why = restartPortal(c.backend);
    ASSERT_TRUE(why.isEmpty()) << qPrintable(why);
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

// Nothing says a recording runs before the desktop has shared the screen: the start hint is
// not on the screen while the desktop is asked, never when it refuses, and not over the alert of
// a desktop that cannot share its screen, whose text is a sentence for the user (the service's
// response is in the log). Once the screen is shared the hint shows, and goes before capture.
TEST_F(ScreenCastStartTest, TheStartHintWaitsForTheDesktopToShareTheScreen) {
  useProgramFlow();
  enum class End { Records, Refused, Fails };
  const struct {
    const char* name;
    TestPortal::Options backend;
    End end;
  } cases[] = {
      {"the screen shared", {kScreen, 1, 10, false, false}, End::Records},
      {"the dialog cancelled", {kScreen, 1, 10, true, false}, End::Refused},
      {"the desktop fails", {kScreen, 1, 10, false, true}, End::Fails},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString why = restartPortal(c.backend);
    ASSERT_TRUE(why.isEmpty()) << qPrintable(why);
    programFlow_.alerts.clear();
    programFlow_.hintAtAlert.clear();
    programFlow_.idles = programFlow_.recordDones = 0;
    programFlow_.hintBeforeGrant = programFlow_.hintAfterGrant = false;
    host_.hintsShown = 0;
    LogCapture logLines;
    record_->fullScreenAction();
    // The desktop's answer comes through the event loop: it is being asked.
    EXPECT_FALSE(controller_->hasRecorderTask());
    EXPECT_FALSE(host_.hintVisible()) << "the start hint shows while the desktop is asked";
    switch (c.end) {
      case End::Records:
        ASSERT_TRUE(waitLogged(QStringLiteral("startRecording"))) << qPrintable(log().join('\n'));
        EXPECT_FALSE(programFlow_.hintBeforeGrant);
        EXPECT_TRUE(programFlow_.hintAfterGrant) << "no start hint once the screen was shared";
        EXPECT_FALSE(host_.hintVisible()) << "the start hint stays on during the recording";
        EXPECT_TRUE(programFlow_.alerts.isEmpty()) << qPrintable(programFlow_.alerts.join('\n'));
        controller_->stopAction();
        ASSERT_TRUE(waitUntil([&] { return programFlow_.recordDones == 1 && !controller_->hasRecorderTask(); }));
        break;
      case End::Refused:
      case End::Fails:
        ASSERT_TRUE(waitUntil([&] { return programFlow_.idles > 0; }, 30000)) << "not back to idle";
        EXPECT_EQ(host_.hintsShown, 0);
        EXPECT_FALSE(host_.hintVisible());
        EXPECT_EQ(controller_->tavoluxState(), 0);
        EXPECT_FALSE(controller_->hasRecorderTask());
        if (c.end == End::Refused) {
          EXPECT_TRUE(programFlow_.alerts.isEmpty()) << qPrintable(programFlow_.alerts.join('\n'));
          break;
        }
        EXPECT_TRUE(portal_.backendSaid("failed")) << portal_.backendOutput().toStdString();
        ASSERT_EQ(programFlow_.alerts.size(), 1);
        EXPECT_EQ(programFlow_.alerts[0].toStdString(), "The screen cannot be recorded / The desktop could not share the screen.");
        EXPECT_EQ(programFlow_.hintAtAlert, QList<bool>{false}) << "the start hint covers the alert";
        EXPECT_TRUE(logLines.contains(QStringLiteral("(response 2)"))) << qPrintable(logLines.lines().join('\n'));
        break;
    }
  }
}

}  // namespace
}  // namespace tvx
