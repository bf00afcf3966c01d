// The record flow against the scripted fake recorder, each test on a private session bus: a
// full-screen recording with a countdown of three seconds on a fake clock, and a countdown
// cancelled with Escape, which tells the recorder to quit and lets a new recording wait for it.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FakeRecorderFixture.h"
#include "XClient.h"
#include "clips/MouseVisualization.h"
#include "frontend/AppController.h"
#include "frontend/AppHotKeys.h"
#include "frontend/RecordFlow.h"
#include "frontend/area/view/DelayAnimation.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {
namespace {

using test::waitUntil;

// Takes whole recordings through the real AppController and RecordFlow, with a scripted child
// process as the recorder. A start action launches the child; once it has logged "prepared", the
// controller asks Flow for the countdown, which Flow passes on to the RecordFlow, and the
// countdown's end leads to "startRecording" in the child's log. Two kinds of time are in play: the
// countdown and the start hint follow the fake clock and stand still until a test advances it,
// while the child and the bus need real time, which waitUntil and waitLogged give them.
struct Host : RecordFlowHost {
  QStringList calls;
  void orderMainWindowOut() override { calls << "mainOut"; }
  void minimiseMainWindow() override { calls << "mainMinimised"; }
  void showMainWindowFront() override { calls << "mainFront"; }
  void minimiseDocumentWindows() override {}
  void hideProgram() override { calls << "hide"; }
  void restoreHiddenWindows() override { calls << "restore"; }
  void showStartHint(const Screen&, const QString&) override { calls << "hint"; }
  void hideStartHint() override { calls << "hintGone"; }
  void activateOwnProgram() override { calls << "activateOwn"; }
  void activateProgram(const ProcessSerial&) override {}
  void selectSidebarRow(int) override {}
  void setRecordDockIcon(bool recording) override { calls << (recording ? "dockRecord" : "dockNormal"); }
  void setCurrentlyIdling(bool) override {}
  void beep() override {}
};

// The controller's flow with the record flow's countdown, as the program wires it.
struct Flow : AppControllerFlow {
  // The controller is built on this flow and the RecordFlow on the controller, so the pointer can
  // be filled in only after both exist; the forwarding methods must not be called before that.
  RecordFlow* record = nullptr;
  int recordDones = 0;
  void setCurrentlyIdling(bool) override {}
  bool hasCountdown() override { return record->hasCountdown(); }
  void runCountdown() override { record->runCountdown(); }
  void delayAnimationFinished(bool finished) override { record->delayAnimationFinished(finished); }
  void setIdle(bool idle) override { record->setIdle(idle); }
  void showFinishingRecord() override {}
  void recordDone() override {
    ++recordDones;
    // Ends the recording as far as the program is concerned; the test that stops a recording finds
    // the state at 0 because of it.
    record->setIdle(true);
  }
  void bringMainWindowFront() override {}
  void setNormalDockIcon() override {}
  void showAlert(const QString&, const QString&) override {}
  void repairAudioModules() override {}
  QList<QVariantMap> recordDevices() override { return {}; }
};

class RecordFlowConnectionTest : public test::FakeRecorderFixture {
 protected:
  void SetUp() override {
    // A skip returns from SetUp before the controller is made, and TearDown still runs, hence its
    // checks for null.
    if (const QString why = setUpFakeRecorder(QStringLiteral("com.quorvel.TavoluxTests.RecordFlow")); !why.isEmpty())
      GTEST_SKIP() << qPrintable(why);
    defaults_->setBool(true, QStringLiteral("enableRecordDelay"));
    defaults_->setInteger(3, QStringLiteral("recordDelaySeconds"));
    controller_ = std::make_unique<AppController>(&flow_);
    setUpController(*controller_);
    ASSERT_TRUE(controller_->vend());
    record_ = std::make_unique<RecordFlow>(controller_.get(), &host_, defaults_.get());
    record_->screensSource = [] { return QList<Screen>{mainScreenForTests()}; };
    flow_.record = record_.get();
  }
  void TearDown() override {
    // The child is killed and its end awaited before the controller goes. The RecordFlow is
    // destroyed ahead of the controller it points to, and the defaults last because both use them.
    if (controller_ && controller_->recorderProcessId() > 0) ::kill(pid_t(controller_->recorderProcessId()), SIGKILL);
    waitUntil([&] { return !controller_ || !controller_->hasRecorderTask(); }, 3000);
    record_.reset();
    controller_.reset();
    tearDownFakeRecorder();
  }
  // Ticks of the countdown on the fake clock.
  void ticks(int n) {
    // Steps of a thirtieth of a second, so 30 calls make one second of countdown.
    for (int i = 0; i < n; ++i) clock.advance(1.0 / 30);
  }

  // The countdown's clock; it outlives the flow and its timers.
  FakeClock clock;
  ScopedClock scoped{clock};
  Flow flow_;
  Host host_;
  std::unique_ptr<AppController> controller_;
  std::unique_ptr<RecordFlow> record_;
};

TEST_F(RecordFlowConnectionTest, FullScreenPreparesCountsDownThreeSecondsAndStarts) {
  int sounds = 0;
  record_->fullScreenAction();
  ASSERT_TRUE(record_->hasCountdown());
  // Must be in place before the countdown runs, because the first sound comes with its start.
  record_->delayAnimation()->view()->setSoundPlayer([&] { ++sounds; });
  ASSERT_TRUE(waitLogged(QStringLiteral("prepared"))) << qPrintable(log().join('\n'));
  ASSERT_TRUE(waitUntil([&] { return record_->delayAnimation()->view()->isRunning(); }));
  EXPECT_EQ(sounds, 1);
  // 89 / 30 is about 2.97 s: sounds have come at the start, after one second and after two, and
  // the recording must not have begun. The 90th tick completes the three seconds.
  ticks(89);
  EXPECT_EQ(sounds, 3);
  EXPECT_FALSE(log().contains(QStringLiteral("startRecording")));
  ticks(1);
  // The end of the countdown is passed on by work left for the clock's next run, so the clock is
  // run once more without moving it.
  clock.advance(0);
  ASSERT_TRUE(waitLogged(QStringLiteral("startRecording"))) << qPrintable(log().join('\n'));
  EXPECT_TRUE(host_.calls.contains("dockRecord"));
  EXPECT_EQ(controller_->tavoluxState(), 2);
  controller_->stopAction();
  ASSERT_TRUE(waitUntil([&] { return flow_.recordDones == 1; }));
  EXPECT_EQ(controller_->tavoluxState(), 0);
}

TEST_F(RecordFlowConnectionTest, WithoutTheDelayRecordingStartsOnceTheRequestIsAccepted) {
  defaults_->setBool(false, QStringLiteral("enableRecordDelay"));
  for (const bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "with a tray" : "without a tray: the start hint first");
    // The second pass waits for the same lines, and those of the first would satisfy it at once.
    QFile::remove(logPath_);
    host_.calls.clear();
    record_->hasTray = [tray] { return tray; };
    record_->fullScreenAction();
    EXPECT_FALSE(record_->hasCountdown());
    ASSERT_TRUE(waitLogged(QStringLiteral("prepared"))) << qPrintable(log().join('\n'));
    if (!tray) {
      // The hint stays 1.5 s on the screen before capture starts.
      EXPECT_TRUE(host_.calls.contains("hint"));
      clock.advance(1.4);
      // A start that came too early would need real time to reach the child's log, so the loop
      // runs for a moment before its absence is checked; the next 0.1 s completes the 1.5.
      test::pumpFor(100);
      EXPECT_FALSE(logged(QStringLiteral("startRecording")));
      clock.advance(0.1);
    }
    ASSERT_TRUE(waitLogged(QStringLiteral("startRecording"))) << qPrintable(log().join('\n'));
    const QStringList lines = log();
    // Next to each other in the log, so nothing else reached the recorder between the two.
    EXPECT_EQ(lines.indexOf(QStringLiteral("prepared")) + 1, lines.indexOf(QStringLiteral("startRecording")));
    EXPECT_TRUE(host_.calls.contains("dockRecord"));
    EXPECT_EQ(host_.calls.contains("hintGone"), !tray);
    // The hint is gone before the dock icon shows a recording.
    if (!tray) { EXPECT_LT(host_.calls.indexOf("hintGone"), host_.calls.indexOf("dockRecord")); }
    controller_->stopAction();
    // recordDones adds up over both passes, 1 and then 2; waiting for the child's end as well lets
    // the next pass start without an old recorder.
    ASSERT_TRUE(waitUntil([&] { return flow_.recordDones == (tray ? 1 : 2) && !controller_->hasRecorderTask(); }));
  }
}

TEST_F(RecordFlowConnectionTest, EscapeQuitsTheRecorderReturnsToIdleAndANewStartWaitsForIt) {
  record_->fullScreenAction();
  ASSERT_TRUE(waitUntil([&] { return record_->hasCountdown() && record_->delayAnimation()->view()->isRunning(); }));
  // Read now, since the controller reports the second recorder's id later on.
  const qint64 first = controller_->recorderProcessId();
  // 40 / 30 is about 1.3 s, well inside the three-second countdown.
  ticks(40);
  host_.calls.clear();
  record_->delayAnimation()->view()->escKeyPressed();
  clock.advance(0);
  ASSERT_TRUE(waitLogged(QStringLiteral("quitWithoutRecording"))) << qPrintable(log().join('\n'));
  EXPECT_EQ(controller_->tavoluxState(), 0);
  EXPECT_TRUE(host_.calls.contains("activateOwn"));  // then the controller brings its main window forward
  EXPECT_FALSE(log().contains(QStringLiteral("startRecording")));

  // Started again at once: the second recorder comes only after the first has ended, and the
  // cancelled recording never ran the end of a recording.
  record_->fullScreenAction();
  // The log is kept in this test, so it holds one "started" line from each recorder.
  ASSERT_TRUE(waitUntil([&] { return log().filter(QStringLiteral("started ")).size() == 2; }, 8000))
      << qPrintable(log().join('\n'));
  // Signal 0 sends nothing and just asks whether the process exists; -1 also means that it has
  // been reaped, as a zombie would still answer 0.
  EXPECT_EQ(::kill(pid_t(first), 0), -1);  // the first is gone
  ASSERT_TRUE(waitUntil([&] { return log().filter(QStringLiteral("prepared")).size() == 2; }));
  // The second recording cannot have ended either: the fake clock stands still, so it is waiting
  // in its countdown.
  EXPECT_EQ(flow_.recordDones, 0);
}

}  // namespace
}  // namespace tvx
