// Playback on a fake clock: the order in which observers, notifications and the container learn
// of start and stop, the end clamp, and the cases that must do nothing.

#include "WindowControllerFixture.h"
#include "platform/foundation/Log.h"

namespace tvx::test {
namespace {

class PlaybackClockTest : public WindowControllerFixture {
 protected:
  void SetUp() override {
    WindowControllerFixture::SetUp();
    record(kDidStartPlayNotification);
    record(kDidStopPlayNotification);
  }
};

TEST_F(PlaybackClockTest, StartTicksAndStopAtTheEndInTheirOrder) {
  add(0, 0.1);
  recordKey(QStringLiteral("isPlaying"));
  controller->startPlay();
  EXPECT_EQ(*log, QStringList({"will isPlaying", "prepare 0", "did isPlaying true", "didStartPlay 0"}));
  EXPECT_TRUE(controller->isPlaying());
  EXPECT_EQ(controller->maxTime(), 0.1);

  log->clear();
  recordKey(QStringLiteral("currentTime"));
  clock.advance(0.04);
  clock.advance(0.04);
  EXPECT_DOUBLE_EQ(controller->currentTimeSeconds(), 0.08);
  EXPECT_TRUE(controller->isPlaying());
  log->clear();
  clock.advance(0.04);  // the playhead reaches 0.12, past the end at 0.1
  // The stop clamps the playhead inside the announced change of "isPlaying", and the
  // notification already carries the final time.
  EXPECT_EQ(*log, QStringList({"will currentTime", "did currentTime 0.12", "will isPlaying", "will currentTime",
                               "did currentTime 0.1", "didStopPlay 0.1", "did isPlaying false", "done 0.1"}));
  EXPECT_FALSE(controller->isPlaying());
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(PlaybackClockTest, PlayheadFollowsTheClockNotTheTickCount) {
  add(0, 10);
  controller->setCurrentTime(1.0);
  controller->startPlay();
  clock.advance(0.2);
  EXPECT_NEAR(controller->currentTimeSeconds(), 1.2, 1e-9);
  // A tick that comes late (a busy main thread) moves by all the time that passed.
  clock.advance(0.03);
  controller->playTimerFired();
  EXPECT_NEAR(controller->currentTimeSeconds(), 1.23, 1e-9);
  clock.advance(0.01);  // the timer's own tick, 0.01 s after the late one
  EXPECT_NEAR(controller->currentTimeSeconds(), 1.24, 1e-9);
  controller->stopPlay();
  EXPECT_NEAR(controller->currentTimeSeconds(), 1.24, 1e-9);
}

TEST(PlaybackTickCount, ATickMoreThan60MsAfterTheOneBeforeIsLate) {
  // The first tick after the start late, one just over 60 ms late, one just under not, a stall of
  // 200 ms one late tick.
  PlaybackTickCount count;
  count.start(10.0);
  double now = 10.0;
  for (double gap : {0.07, 0.04, 0.04, 0.0601, 0.0599, 0.04, 0.2, 0.001}) count.tick(now += gap);
  EXPECT_EQ(count.ticks, 8);
  EXPECT_EQ(count.late, 3);
  EXPECT_EQ(count.summary(12.345), QStringLiteral("playback stopped at 12.35 s: 3 of 8 ticks late (more than 60 ms after the one before)"));
  count.start(20.0);
  EXPECT_EQ(count.ticks, 0);
  EXPECT_EQ(count.late, 0);
}

TEST_F(PlaybackClockTest, StoppingLogsTheTicksOfThatPlaybackInOneLine) {
  add(0, 10);
  LogCapture capture;
  controller->startPlay();
  clock.advance(0.2);  // five ticks on time
  controller->stopPlay();
  EXPECT_EQ(capture.lines(), QStringList{QStringLiteral(
                                 "playback stopped at 0.20 s: 0 of 5 ticks late (more than 60 ms after the one before)")});
  // The next playback counts afresh; stopping at the end logs too.
  capture.clear();
  controller->startPlay();
  clock.advance(9.9);
  EXPECT_FALSE(controller->isPlaying());
  ASSERT_EQ(capture.lines().size(), 1);
  EXPECT_TRUE(capture.contains(QStringLiteral("stopped at 10.00 s: 0 of 24")))
      << capture.lines().join('\n').toStdString();
}

TEST_F(PlaybackClockTest, StartPastTheEndPlaysOneTickAndStopsAtTheEnd) {
  add(0, 1);
  controller->setCurrentTime(5.0);
  int ticks = 0;
  controller->addObserver(this, QStringLiteral("currentTime"), ObservingNew, nullptr,
                          [&](const QString&, Object*, const KeyValueChange&, void*) { ++ticks; });
  controller->startPlay();
  clock.advance(0.04);
  EXPECT_FALSE(controller->isPlaying());
  EXPECT_EQ(controller->currentTimeSeconds(), 1.0);
  EXPECT_EQ(ticks, 2);  // the one tick and the clamp
  clock.advance(1.0);
  EXPECT_EQ(ticks, 2);
}

TEST_F(PlaybackClockTest, EmptyCompositionStopsOnTheFirstTick) {
  controller->startPlay();
  EXPECT_TRUE(controller->isPlaying());
  clock.advance(0.04);
  EXPECT_FALSE(controller->isPlaying());
  EXPECT_EQ(controller->currentTimeSeconds(), 0.0);
  EXPECT_EQ(*log, QStringList({"didStartPlay 0", "didStopPlay 0"}));
}

TEST_F(PlaybackClockTest, DoubleStartMakesOneTimerAndOnePost) {
  add(0, 10);
  controller->startPlay();
  controller->startPlay();
  EXPECT_EQ(clock.pendingTimers(), 1);
  EXPECT_EQ(*log, QStringList({"prepare 0", "didStartPlay 0"}));
}

TEST_F(PlaybackClockTest, StoppingWhenStoppedDoesNothing) {
  add(0, 10);
  recordKey(QStringLiteral("isPlaying"));
  controller->stopPlay();
  EXPECT_TRUE(log->isEmpty());
  controller->startPlay();
  controller->stopPlay();
  log->clear();
  controller->stopPlay();
  EXPECT_TRUE(log->isEmpty());
}

TEST_F(PlaybackClockTest, StartWithoutAContainerIsRefusedBeforeAnythingRuns) {
  auto lone = alloc<CompositionMainWindowController>();
  lone->addObserver(this, QStringLiteral("isPlaying"), ObservingNew | ObservingPrior, nullptr,
                    [this](const QString&, Object*, const KeyValueChange&, void*) { log->append("isPlaying"); });
  LogCapture capture;
  lone->startPlay();
  EXPECT_FALSE(lone->isPlaying());
  EXPECT_EQ(clock.pendingTimers(), 0);
  EXPECT_TRUE(log->isEmpty());
  EXPECT_EQ(capture.lines().size(), 1);
  EXPECT_TRUE(capture.contains(QStringLiteral("no composition container")));
}

TEST_F(PlaybackClockTest, UndoAndRedoStopPlayback) {
  add(0, 10);
  for (const QString& name : {kUndoManagerWillUndoChangeNotification, kUndoManagerWillRedoChangeNotification}) {
    SCOPED_TRACE(name.toStdString());
    controller->startPlay();
    NotificationCenter::defaultCenter().post(name, document->undoManager());
    EXPECT_FALSE(controller->isPlaying());
  }
}

TEST_F(PlaybackClockTest, CloseAndDestructionStopTheTimer) {
  add(0, 10);
  controller->startPlay();
  controller->close();
  EXPECT_FALSE(controller->isPlaying());
  EXPECT_EQ(clock.pendingTimers(), 0);

  controller->setDocument(document);
  controller->startPlay();
  controller.reset();
  EXPECT_EQ(clock.pendingTimers(), 0);
  clock.advance(1.0);  // nothing fires into the gone controller
}

}  // namespace
}  // namespace tvx::test
