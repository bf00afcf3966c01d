// The adaptive frame-rate rule, pending-frame accounting and queue thinning of the recorders.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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

Ref<Invocation> noop() { return alloc<Invocation>(Invocation::Body(), QVariantMap()); }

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
    for (int i = 0; i < c.queued; ++i) r->messageQueue().addInvocation(noop());
    for (int i = 0; i < c.pending; ++i) r->incrementPendingFrames();
    r->checkFrameRate();
    EXPECT_EQ(r->frameRate(), c.rateAfter) << "budget " << c.budget << " pending " << c.pending;
    EXPECT_EQ(r->messageQueue().numberOfObjectsInQueue(), c.queuedAfter)
        << "budget " << c.budget << " pending " << c.pending;
  }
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

TEST(InvocationQueue, ThinningDropsEveryNthFromTheOldest) {
  auto q = create<InvocationMessageQueue>();
  QList<int> dropped;
  // The drop callback is installed by a start; stop the worker again so the list stays put.
  q->startProcessingWithTarget(nullptr, nullptr, nullptr, [&](const QVariant& v) {
    dropped << objectFromVariant<Invocation>(v)->record().value("n").toInt();
  });
  q->stopProcessing();
  for (int i = 0; i < 7; ++i) q->addInvocation(alloc<Invocation>(Invocation::Body(), QVariantMap{{"n", i}}));
  EXPECT_EQ(q->dropInvocationsWithInterval(3), 3);
  EXPECT_EQ(dropped, QList<int>({0, 3, 6}));
  EXPECT_EQ(q->numberOfObjectsInQueue(), 4);
}

TEST(InvocationQueue, ProducersAndThinningDoNotWaitForTheEncodeInProgress) {
  auto q = create<InvocationMessageQueue>();
  std::mutex m;
  std::condition_variable cv;
  bool inEncode = false, release = false;
  QList<int> ran, dropped;
  q->startProcessingWithTarget(nullptr, nullptr, nullptr, [&](const QVariant& v) {
    dropped << objectFromVariant<Invocation>(v)->record().value("n").toInt();
  });
  auto item = [&](int n) {
    return alloc<Invocation>(
        [&, n](Invocation&) {
          std::unique_lock lock(m);
          ran << n;
          if (n != 0) return;
          inEncode = true;
          cv.notify_all();
          cv.wait(lock, [&] { return release; });
        },
        QVariantMap{{"n", n}});
  };
  q->addInvocation(item(0));
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return inEncode; });
  }
  // While item 0 is encoded, a capture thread queues its next frames and the rule thins them:
  // neither waits, and the item being encoded is out of the thinning's reach.
  for (int n = 1; n <= 3; ++n) q->addInvocation(item(n));
  EXPECT_EQ(q->dropInvocationsWithInterval(2), 2);
  EXPECT_EQ(dropped, QList<int>({1, 3}));
  {
    std::lock_guard lock(m);
    release = true;
    cv.notify_all();
  }
  q->stopProcessing();
  EXPECT_EQ(ran, QList<int>({0, 2}));
}

TEST(InvocationQueue, StopRunsEveryQueuedInvocationInOrder) {
  auto q = create<InvocationMessageQueue>();
  QList<int> ran;
  q->startProcessingWithTarget(nullptr, nullptr, nullptr, nullptr);
  for (int i = 0; i < 5; ++i)
    q->addInvocation(alloc<Invocation>([&](Invocation& inv) { ran << inv.record().value("n").toInt(); },
                                       QVariantMap{{"n", i}}));
  q->stopProcessing();
  EXPECT_EQ(ran, QList<int>({0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace tvx::recorder
