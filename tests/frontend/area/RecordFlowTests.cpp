// The record flow without a recorder: the start actions per state, what they hide, the area
// window's opening area and the stored screen, the display changes, the picker's hand-back and
// the countdown's preparation. (The flow against a scripted recorder is in the connection suite.)

#include <gtest/gtest.h>

#include "frontend/AppController.h"
#include "frontend/AppHotKeys.h"
#include "frontend/RecordFlow.h"
#include "frontend/area/view/DelayAnimation.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

using namespace tvx;
using namespace tvx::area;

namespace {

Screen makeScreen(quint32 id, const QRectF& frame) {
  Screen s;
  s.displayId = id;
  s.name = QStringLiteral("screen");
  s.frame = frame;
  s.serverFrame = frame.toRect();
  s.isMain = id == 1;
  return s;
}

// One word is added per call, in order, and tests compare the whole list, its first few words or a
// single word. A new word in an override therefore breaks the exact comparisons, such as the one
// that expects nothing but "mainOut" after the fixed-area action.
struct Host : RecordFlowHost {
  QStringList calls;
  QList<ProcessSerial> activated;
  void orderMainWindowOut() override { calls << "mainOut"; }
  void minimiseMainWindow() override { calls << "mainMinimised"; }
  void showMainWindowFront() override { calls << "mainFront"; }
  void minimiseDocumentWindows() override { calls << "documents"; }
  void hideProgram() override { calls << "hide"; }
  void restoreHiddenWindows() override { calls << "restore"; }
  void showStartHint(const Screen& screen, const QString& text) override {
    calls << "hint";
    hintScreen = screen.displayId;
    hintText = text;
  }
  void hideStartHint() override { calls << "hintGone"; }
  // Stays 0 until a hint is shown; the test screens have ids 1 and 2, so 0 cannot pass for either.
  quint32 hintScreen = 0;
  QString hintText;
  void activateOwnProgram() override { calls << "activateOwn"; }
  // Kept out of `calls`, so activating another program does not disturb the comparisons of order.
  void activateProgram(const ProcessSerial& p) override { activated << p; }
  void selectSidebarRow(int row) override { calls << QStringLiteral("row%1").arg(row); }
  void setRecordDockIcon(bool recording) override { calls << (recording ? "dockRecord" : "dockNormal"); }
  void setCurrentlyIdling(bool idling) override { calls << (idling ? "idling" : "busy"); }
  void beep() override { calls << "beep"; }
};

// The controller's flow: a recorder that cannot start ends the recording at once.
struct Flow : AppControllerFlow {
  int recordDones = 0;
  void setCurrentlyIdling(bool) override {}
  // Not connected to the RecordFlow, so it answers false even when that has prepared a countdown;
  // the tests ask record->hasCountdown() instead.
  bool hasCountdown() override { return false; }
  void runCountdown() override {}
  void delayAnimationFinished(bool) override {}
  void setIdle(bool) override {}
  void showFinishingRecord() override {}
  void recordDone() override { ++recordDones; }
  void bringMainWindowFront() override {}
  void setNormalDockIcon() override {}
  void showAlert(const QString&, const QString&) override {}
  void repairAudioModules() override {}
  QList<QVariantMap> recordDevices() override { return {}; }
};

// Members are built in this order and destroyed in reverse: the clock is installed before the
// controller and the flow exist, and `flow` comes before the controller that takes its address.
struct RecordFlowTest : ::testing::Test {
  FakeClock clock;
  ScopedClock scoped{clock};
  UserDefaults defaults{QStringLiteral("com.quorvel.Tavolux.record-flow-test")};
  Flow flow;
  AppController controller{&flow};
  Host host;
  QList<Screen> screenList{makeScreen(1, QRectF(0, 0, 1440, 900)), makeScreen(2, QRectF(1440, 0, 1920, 1080))};
  std::unique_ptr<RecordFlow> record;
  void SetUp() override {
    // The domain is persistent, so values from an earlier test would carry over; a left-over
    // videoSource, for example, would fail the test that starts without one.
    for (const QString& key : defaults.persistentDomain().keys()) defaults.removeObjectForKey(key);
    controller.setRecorderExecutable(QStringLiteral("/nonexistent/tavolux-recorder"));
    record = std::make_unique<RecordFlow>(&controller, &host, &defaults);
    record->screensSource = [this] { return screenList; };
    // Both sources read the fixture when they are called, so a test can change `tray` after SetUp
    // and the next start action sees it.
    record->hasTray = [this] { return tray; };
  }
  bool tray = true;
  void TearDown() override {
    // The flow holds plain pointers to the controller, the host and the defaults, so it goes
    // first; advancing by 0 then runs whatever is already due while those still exist.
    record.reset();
    clock.advance(0);
  }
};

TEST_F(RecordFlowTest, StartActionsSetTheStateAndHideAsTheirModeNeeds) {
  LogCapture quiet;
  record->fixedAreaAction();
  EXPECT_EQ(controller.tavoluxState(), 1);
  EXPECT_EQ(host.calls, QStringList{"mainOut"});
  ASSERT_TRUE(record->areaSelectionWindow());
  EXPECT_TRUE(record->observesDisplayChanges());
  // Another start action while one runs is ignored.
  record->fullScreenAction();
  // Had either of these two calls been taken, the state would now be 2 or 4 instead of 1.
  record->singleWindowAction();
  EXPECT_EQ(controller.tavoluxState(), 1);
  record->fixedAreaRecordCancelled(record->areaSelectionWindow());
  EXPECT_EQ(controller.tavoluxState(), 0);
  EXPECT_FALSE(record->observesDisplayChanges());
  EXPECT_TRUE(host.calls.contains("mainFront"));

  host.calls.clear();
  record->mouseAreaAction();
  EXPECT_EQ(controller.tavoluxState(), 3);
  EXPECT_TRUE(host.calls.isEmpty());  // the main window stays
  record->fixedAreaRecordCancelled(record->areaSelectionWindow());

  host.calls.clear();
  record->singleWindowAction();
  EXPECT_EQ(controller.tavoluxState(), 4);
  // Compared as a whole, the repeated "mainOut" included: the main window is ordered out twice
  // before the program hides, and a change to that sequence shows up here.
  EXPECT_EQ(host.calls, (QStringList{"documents", "mainOut", "mainOut", "hide"}));
  ASSERT_TRUE(record->singleWindowView());
  EXPECT_TRUE(record->singleWindowView()->isPolling());
  record->pickerSetIdle();
  EXPECT_EQ(controller.tavoluxState(), 0);
  EXPECT_TRUE(host.calls.contains("activateOwn"));
  // The state is back to 0 at once, but the picker's view is checked only after work due now has
  // run.
  clock.advance(0);
  EXPECT_FALSE(record->singleWindowView());
}

// Without a tray the main window waits minimised in the task bar, and with no countdown a hint
// names the stop key on the recording's screen until capture starts, at least 1.5 s.
TEST_F(RecordFlowTest, WithoutATrayTheMainWindowIsMinimisedAndTheStartNamesTheStopKey) {
  LogCapture quiet;
  AppHotKeys keys;
  keys.lateInit({});
  controller.setHotKeysController(&keys);
  tray = false;
  // An index into screenList, not a display id: index 1 is the screen made with id 2, which is why
  // the hint is expected on 2.
  defaults.setInteger(1, "videoSource");
  record->fullScreenAction();
  // Only the first five words are fixed; what the start does after the hint is left open.
  EXPECT_EQ(host.calls.mid(0, 5), (QStringList{"row0", "busy", "documents", "mainMinimised", "hint"}));
  EXPECT_FALSE(host.calls.contains("mainOut"));
  EXPECT_EQ(host.hintScreen, 2u);
  EXPECT_TRUE(host.hintText.contains(keys.stopHotKey()->keyCodeFullString())) << host.hintText.toStdString();
  EXPECT_TRUE(record->showsStartHint());
  // Back to idle (a recording ended or failed): the hint goes, the windows come back.
  record->setIdle(true);
  EXPECT_FALSE(record->showsStartHint());
  EXPECT_TRUE(host.calls.contains("hintGone"));
  EXPECT_TRUE(host.calls.contains("restore"));

  // With a tray the main window is ordered out and no hint is needed; with a countdown neither.
  for (const bool withTray : {true, false}) {
    SCOPED_TRACE(withTray ? "tray" : "countdown");
    host.calls.clear();
    // A start action is ignored unless the state is 0, so each pass resets it by hand.
    controller.setTavoluxState(0);
    tray = withTray;
    // Each pass has one of the two reasons for showing no hint: first a tray without a delay, then
    // a delay without a tray.
    defaults.setBool(!withTray, "enableRecordDelay");
    record->fullScreenAction();
    EXPECT_EQ(host.calls.contains("mainOut"), withTray);
    EXPECT_FALSE(host.calls.contains("hint"));
    // Runs what this pass left due before the next one clears the calls and starts again.
    clock.advance(0);
  }
  // `keys` is local to this test while the controller lives on in the fixture, so the pointer is
  // taken back before the table is destroyed.
  controller.setHotKeysController(nullptr);
}

TEST_F(RecordFlowTest, FullScreenOnAnAbsentVideoSourceUsesScreenZeroAndStoresIt) {
  LogCapture quiet;
  EXPECT_FALSE(defaults.objectForKey("videoSource").isValid());
  record->fullScreenAction();
  EXPECT_EQ(controller.tavoluxState(), 2);
  EXPECT_EQ(defaults.objectForKey("videoSource").toInt(), 0);
  // An absent value also reads as 0 through toInt(), so this line is what tells a stored 0 from
  // none.
  EXPECT_TRUE(defaults.objectForKey("videoSource").isValid());
  EXPECT_EQ(host.calls.mid(0, 4), (QStringList{"row0", "busy", "documents", "mainOut"}));
  EXPECT_FALSE(record->hasCountdown());
}

TEST_F(RecordFlowTest, TheAreaWindowOpensWithTheStoredAreaOnlyWhenItFits) {
  LogCapture quiet;
  // x = 1500 lies beyond the 1440 wide screen, so this area is dropped for the default: half of
  // each side, centred, which is 720 × 450 at ((1440 - 720) / 2, (900 - 450) / 2) = (360, 225).
  defaults.setString("{{1500, 10}, {100, 100}}", selectedAreaKey({0, 0, 1440, 900}));
  // The key is made from the screen's frame, but the area counts from that screen's own corner:
  // 100 + 300 and 200 + 400 stay within 1920 × 1080, so it is used as stored.
  defaults.setString("{{100, 200}, {300, 400}}", selectedAreaKey({1440, 0, 1920, 1080}));
  record->showRecordWindowOnScreenAtIndex(0);
  EXPECT_EQ(record->areaSelectionWindow()->model().recordRect(), Rect(360, 225, 720, 450));
  record->showRecordWindowOnScreenAtIndex(1);
  EXPECT_EQ(controller.lastSelectedScreenIndex(), 1);
  EXPECT_EQ(record->areaSelectionWindow()->model().recordRect(), Rect(100, 200, 300, 400));
  record->showRecordWindowOnScreenAtIndex(7);  // a screen that is gone: screen 0
  EXPECT_EQ(controller.lastSelectedScreenIndex(), 0);

  // Record takes the window's area, stores it for its screen and prepares on that screen.
  controller.setTavoluxState(1);
  // The window is on screen 0 after the fallback from index 7, so the area is stored under that
  // screen's key and videoSource becomes 0.
  record->areaSelectionWindow()->setRecordRect({10, 20, 640, 480});
  record->areaSelectionWindow()->startRecord();
  EXPECT_EQ(controller.captureRect(), QRectF(10, 20, 640, 480));
  EXPECT_EQ(defaults.stringForKey(selectedAreaKey({0, 0, 1440, 900})), "{{10, 20}, {640, 480}}");
  EXPECT_FALSE(record->areaSelectionWindow());
  EXPECT_EQ(defaults.integerForKey("videoSource"), 0);
}

TEST_F(RecordFlowTest, DisplayChangesCloseTheWindowAndReopenItTwoSecondsAfterTheLast) {
  LogCapture quiet;
  record->fixedAreaAction();
  record->areaSelectionWindow()->setRecordRect({50, 60, 400, 300});
  record->displayReconfigured(DisplayChangeBegin);
  record->displayReconfigured(DisplayChangeBegin);
  EXPECT_FALSE(record->areaSelectionWindow());
  record->displayReconfigured(DisplayChangeSetMode);
  record->displayReconfigured(DisplayChangeSetMode);
  record->displayReconfigured(DisplayChangeSetMode);  // unpaired: the count stays at 0
  // The two begins count to 2 and the three ends bring it to 1, 0 and 0. The count is unsigned, so
  // one more step down would wrap to a huge number and the window would not come back.
  EXPECT_EQ(record->displayChangeCount(), 0u);
  clock.advance(1.9);
  EXPECT_FALSE(record->areaSelectionWindow());
  // 1.9 + 0.2 = 2.1 s after the last change, just past the two seconds.
  clock.advance(0.2);
  ASSERT_TRUE(record->areaSelectionWindow());
  EXPECT_EQ(record->areaSelectionWindow()->model().recordRect(), Rect(50, 60, 400, 300));
  // A later pair of changes still brings it back.
  record->displayReconfigured(DisplayChangeBegin);
  // Another kind of end than before: it closes a begin just as DisplayChangeSetMode does, taking
  // the count from 1 to 0.
  record->displayReconfigured(DisplayChangeMoved);
  clock.advance(2.1);
  EXPECT_TRUE(record->areaSelectionWindow());
}

TEST_F(RecordFlowTest, PickedWindowIsTakenWithItsProgramAndTheCountdownIsPrepared) {
  LogCapture quiet;
  defaults.setBool(true, "enableRecordDelay");
  defaults.setInteger(3, "recordDelaySeconds");
  // Set by hand because no picker was opened; 4 is the state that singleWindowAction gives.
  controller.setTavoluxState(4);
  // The area, the window number, the window's process and the index of its screen; the checks
  // below find each of them again.
  record->selectedSingleWindow({100, 400, 400, 300}, 20, {9, 20}, 1);
  EXPECT_EQ(controller.captureRect(), QRectF(100, 400, 400, 300));
  EXPECT_EQ(controller.captureWindowNumber(), 20);
  EXPECT_EQ(record->processToActivate(), (ProcessSerial{9, 20}));
  ASSERT_TRUE(record->hasCountdown());
  EXPECT_EQ(record->delayAnimation()->view()->counter(), 3u);
  // On the picked window's screen.
  EXPECT_EQ(record->delayAnimation()->view()->width(), 810);
  EXPECT_EQ(defaults.integerForKey("videoSource"), 1);
}

}  // namespace
