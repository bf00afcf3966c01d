// The adaptive frame-rate rule, pending-frame accounting and queue thinning of the recorders.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "frontend/hotkeys/RecordingSummary.h"
#include "platform/foundation/Clock.h"
#include "recorder/BaseRecorder.h"

namespace tvx::recorder {
namespace {

class BudgetRecorder : public BaseRecorder {
 public:
  int budget = 75;
  int maximumNumberOfPixelBuffers() const override { return budget; }
};

Ref<BudgetRecorder> makeRecorder(int maxRate, int budget) {
  auto r = alloc<BudgetRecorder>();
  r->init();
  r->setFrameRate(maxRate);
  r->budget = budget;
  return r;
}

// A record that carries only a number (in its time stamp), for following it through the queue.
FrameRecord numbered(int n) {
  FrameRecord r;
  r.timeStamp = uint32_t(n);
  return r;
}

TEST(FrameRateRule, Table) {
  struct Case {
    int budget, pending, rateBefore, maxRate, queued;
    int rateAfter, queuedAfter;
  } cases[] = {
      {75, 30, 25, 25, 0, 24, 0},   // free 45 < 52.5: slower, nothing dropped (45 >= 18.75)
      {75, 60, 25, 25, 12, 24, 10},  // free 15 < 18.75: slower and thinned with interval 24/4 = 6
      {75, 7, 20, 25, 0, 21, 0},    // free 68 > 67.5: faster
      {75, 7, 25, 25, 0, 25, 0},    // already at the upper bound
      {75, 8, 20, 25, 0, 20, 0},    // free 67: unchanged
      {75, 22, 20, 25, 0, 20, 0},   // free 53 > 52.5 but not above 67.5: unchanged
      {100, 30, 20, 25, 0, 20, 0},  // free exactly 70%: unchanged
      {100, 10, 20, 25, 0, 20, 0},  // free exactly 90%: unchanged
      {75, 70, 1, 25, 5, 1, 0},     // rate 1 stays 1; interval 0 counts as 1: the backlog goes
      {75, 70, 3, 25, 4, 2, 0},     // rate 3 -> 2, interval 0 -> 1
  };
  for (const Case& c : cases) {
    auto r = makeRecorder(c.maxRate, c.budget);
    // Bring the rate down to the case's starting value through the rule itself (each pass
    // under pressure lowers it by one), with an empty queue.
    for (int i = 0; i < c.budget / 2; ++i) r->incrementPendingFrames();
    while (r->frameRate() > c.rateBefore) r->checkFrameRate();
    for (int i = 0; i < c.budget / 2; ++i) r->decrementPendingFrames();
    ASSERT_EQ(r->frameRate(), c.rateBefore);
    for (int i = 0; i < c.queued; ++i) r->messageQueue().add(numbered(i));
    for (int i = 0; i < c.pending; ++i) r->incrementPendingFrames();
    r->checkFrameRate();
    EXPECT_EQ(r->frameRate(), c.rateAfter) << "budget " << c.budget << " pending " << c.pending;
    EXPECT_EQ(int(r->messageQueue().size()), c.queuedAfter)
        << "budget " << c.budget << " pending " << c.pending;
  }
}

// Any stage that loses a frame slows the rule down at its next check, backlog or not; the rate
// rises again only once a second has passed without a loss (checks come every 0.1 s, more
// often than frames at low rates).
TEST(FrameRateRule, ALostFrameLowersTheRateWhichRisesOnlyASecondLater) {
  FakeClock clock;
  ScopedClock useClock(clock);
  auto r = makeRecorder(25, 75);
  r->noteFramesRequested();
  r->noteFrameLost(BaseRecorder::Loss::Collapsed);
  r->checkFrameRate();
  EXPECT_EQ(r->frameRate(), 24);
  for (int i = 0; i < 9; ++i) {
    clock.advance(0.1);
    r->checkFrameRate();
    EXPECT_EQ(r->frameRate(), 24) << i;
  }
  clock.advance(0.15);  // a second and a little after the loss
  r->checkFrameRate();
  EXPECT_EQ(r->frameRate(), 25);
  EXPECT_EQ(r->lowestFrameRate(), 24);
  EXPECT_EQ(r->frameCounts().missed(), 1u);
}

// The causes of a lowered rate name every stage that fell behind while it was low, also one
// that fell behind once capture had brought the rate to its floor of 1 fps; a rate that was
// never lowered has no causes.
TEST(FrameRateRule, EveryStageBehindWhileTheRateIsLowIsACause) {
  FakeClock clock;
  ScopedClock useClock(clock);
  using Loss = BaseRecorder::Loss;
  auto r = makeRecorder(2, 75);
  r->noteFrameLost(Loss::Collapsed);
  r->checkFrameRate();
  ASSERT_EQ(r->frameRate(), 1);
  EXPECT_EQ(r->slowdownCauses(), unsigned(RecordingRateSummary::SlowCapture));
  r->noteFrameLost(Loss::NoRoom);
  r->checkFrameRate();
  EXPECT_EQ(r->frameRate(), 1);
  EXPECT_EQ(r->slowdownCauses(), unsigned(RecordingRateSummary::SlowCapture | RecordingRateSummary::SlowPipeline));

  auto chosenOne = makeRecorder(1, 75);
  chosenOne->noteFrameLost(Loss::NoRoom);
  chosenOne->checkFrameRate();
  EXPECT_EQ(chosenOne->frameRate(), 1);
  EXPECT_EQ(chosenOne->slowdownCauses(), 0u);
}

TEST(FrameRateRule, SetFrameRateResetsRateAndUpperBound) {
  auto r = makeRecorder(25, 75);
  for (int i = 0; i < 40; ++i) r->incrementPendingFrames();
  r->checkFrameRate();
  EXPECT_EQ(r->frameRate(), 24);
  r->setFrameRate(15);
  EXPECT_EQ(r->frameRate(), 15);
  EXPECT_EQ(r->maxFrameRate(), 15);
}

TEST(PendingFrames, NeverBelowZero) {
  auto r = makeRecorder(10, 30);
  r->incrementPendingFrames();
  r->decrementPendingFrames();
  r->decrementPendingFrames();
  EXPECT_EQ(r->numberOfPendingFrames(), 0u);
  r->incrementPendingFrames();
  EXPECT_EQ(r->numberOfPendingFrames(), 1u);
}

// A worker whose first record is held until released, so that the others queue up behind it.
struct HeldQueue {
  FrameQueue q;
  std::mutex m;
  std::condition_variable cv;
  bool inEncode = false, release = false;
  QList<int> ran, dropped;
  HeldQueue() {
    q.start(
        [this](FrameRecord& r) {
          std::unique_lock lock(m);
          ran << int(r.timeStamp);
          if (r.timeStamp != 0) return;
          inEncode = true;
          cv.notify_all();
          cv.wait(lock, [this] { return release; });
        },
        [this](FrameRecord& r) { dropped << int(r.timeStamp); });
    q.add(numbered(0));
    std::unique_lock lock(m);
    cv.wait(lock, [this] { return inEncode; });
  }
  void letGo() {
    std::lock_guard lock(m);
    release = true;
    cv.notify_all();
  }
};

TEST(FrameQueue, ThinningDropsEveryNthFromTheOldestWithoutWaitingForTheEncode) {
  HeldQueue h;
  // While record 0 is encoded, a capture thread queues its next frames and the rule thins them:
  // neither waits, and the record being encoded is out of the thinning's reach.
  for (int n = 1; n <= 7; ++n) ASSERT_TRUE(h.q.add(numbered(n)));
  EXPECT_EQ(h.q.dropWithInterval(3), 3);  // queue positions 0, 3 and 6
  EXPECT_EQ(h.q.size(), 4u);
  h.letGo();
  h.q.stop();
  EXPECT_EQ(h.dropped, QList<int>({1, 4, 7}));
  EXPECT_EQ(h.ran, QList<int>({0, 2, 3, 5, 6}));
  EXPECT_FALSE(h.q.add(numbered(8)));  // stopped: refused, the record stays the caller's
}

TEST(FrameQueue, AStopRunsEveryQueuedRecordInOrderOrDropsThemOnce) {
  for (bool skip : {false, true}) {
    HeldQueue h;
    for (int n = 1; n <= 4; ++n) h.q.add(numbered(n));
    std::thread stopper([&] { h.q.stop(skip); });
    // The stop refuses new records at once, before the worker has ended.
    int late = 0;
    while (h.q.add(numbered(100 + late))) ++late;
    h.letGo();
    stopper.join();
    QList<int> expected{0, 1, 2, 3, 4};
    for (int i = 0; i < late; ++i) expected << 100 + i;
    if (skip) {
      EXPECT_EQ(h.ran, QList<int>({0})) << "the record under way still runs";
      EXPECT_EQ(h.dropped, expected.mid(1));
    } else {
      EXPECT_EQ(h.ran, expected);
      EXPECT_TRUE(h.dropped.isEmpty());
    }
  }
}

}  // namespace
}  // namespace tvx::recorder
