// The worker message queue: order, draining and skipping on stop, set-up and tear-down on the
// worker thread, restarts.

#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "QuorvelMacCore/QVMessageQueue.h"
#include "platform/foundation/Clock.h"

namespace qv {
namespace {

// Records what the worker does; `gateAt` makes the worker wait inside that item until released.
struct Target {
  // Guards the fields below while the worker runs. The tests read the results without it, but not
  // before a stop or the queue's destruction has ended the worker.
  std::mutex m;
  std::condition_variable cv;
  QList<int> processed;
  int setUps = 0, tearDowns = 0;
  std::thread::id setUpThread, tearDownThread, processThread;
  // Has to be set before start(), since the worker compares it with each item. The default -1
  // matches none of the queued numbers, which are zero or above.
  int gateAt = -1;
  bool inGate = false, released = false;

  // The callbacks capture this Target, so it has to outlive the worker. Where a test declares the
  // queue first, the Target is destroyed before the queue, so the test must stop the queue
  // explicitly.
  void start(QVMessageQueue& q) {
    q.startProcessingWithTarget(
        [this] {
          std::lock_guard l(m);
          ++setUps;
          setUpThread = std::this_thread::get_id();
        },
        [this] {
          std::lock_guard l(m);
          ++tearDowns;
          tearDownThread = std::this_thread::get_id();
        },
        [this](const QVariant& v) {
          std::unique_lock l(m);
          processThread = std::this_thread::get_id();
          if (v.toInt() == gateAt) {
            inGate = true;
            cv.notify_all();
            // The wait gives up the mutex, which lets waitInGate() and release() take it while the
            // item is held.
            cv.wait(l, [this] { return released; });
          }
          // Recorded after the gate, so a held item is not yet in the list.
          processed.append(v.toInt());
        });
  }
  void waitInGate() {
    std::unique_lock l(m);
    cv.wait(l, [this] { return inGate; });
  }
  void release() {
    std::lock_guard l(m);
    released = true;
    cv.notify_all();
  }
};

TEST(MessageQueue, StopDrainsEveryItemInOrderThenTearsDownOnce) {
  auto q = tvx::create<QVMessageQueue>();
  Target t;
  t.start(*q);
  for (int i = 0; i < 10; ++i) q->addObject(i);
  q->stopProcessing();
  EXPECT_EQ(t.processed, QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(t.setUps, 1);
  EXPECT_EQ(t.tearDowns, 1);
  EXPECT_NE(t.setUpThread, std::this_thread::get_id());
  EXPECT_EQ(t.setUpThread, t.tearDownThread);
  EXPECT_EQ(t.setUpThread, t.processThread);
}

TEST(MessageQueue, SkippingStopFinishesTheCurrentItemAndDropsTheRest) {
  auto q = tvx::create<QVMessageQueue>();
  Target t;
  t.gateAt = 2;
  t.start(*q);
  for (int i = 0; i < 10; ++i) q->addObject(i);
  t.waitInGate();
  // Items 0 and 1 are done and 2 is in the gate, which leaves 3 to 9 waiting.
  EXPECT_EQ(q->numberOfObjectsInQueue(), 7);
  // The stop blocks until item 2 is finished, and that needs the release() below. Called on this
  // thread it would wait for ever.
  std::thread stopper([&] { q->stopProcessingSkipPending(true); });
  // The stop takes the queued items at once, then waits for the item in progress.
  while (q->numberOfObjectsInQueue() != 0) std::this_thread::yield();
  // If released earlier, the worker could take item 3 before the stop had emptied the queue.
  t.release();
  stopper.join();
  EXPECT_EQ(t.processed, QList<int>({0, 1, 2}));
  EXPECT_EQ(t.tearDowns, 1);
  EXPECT_EQ(q->numberOfObjectsInQueue(), 0);
}

TEST(MessageQueue, StopWakesAWaitingWorker) {
  tvx::FakeClock clock;
  tvx::ScopedClock use(clock);
  auto q = tvx::create<QVMessageQueue>();
  Target t;
  t.start(*q);
  clock.waitForRestingThreads(1);  // the worker waits on the clock for its first item
  // The fake clock is not advanced, so the stop itself has to end the worker's wait.
  q->stopProcessing();
  EXPECT_TRUE(t.processed.isEmpty());
  EXPECT_EQ(t.tearDowns, 1);
  EXPECT_FALSE(q->isRunning());
}

TEST(MessageQueue, AnItemWakesTheRestingWorker) {
  tvx::FakeClock clock;
  tvx::ScopedClock use(clock);
  auto q = tvx::create<QVMessageQueue>();
  Target t;
  t.gateAt = 5;
  t.start(*q);
  clock.waitForRestingThreads(1);
  q->addObject(5);
  t.waitInGate();  // woken without any time passing
  // The worker is now held by the gate's condition variable, not by the clock.
  EXPECT_EQ(clock.restingThreads(), 0);
  t.release();
  q->stopProcessing();
  EXPECT_EQ(t.processed, QList<int>({5}));
}

TEST(MessageQueue, ItemsQueuedBeforeStartAreDiscarded) {
  auto q = tvx::create<QVMessageQueue>();
  q->addObject(100);
  q->addObject(101);
  Target t;
  t.start(*q);
  // This item is queued after the start, which has thrown away 100 and 101.
  q->addObject(1);
  q->stopProcessing();
  EXPECT_EQ(t.processed, QList<int>({1}));
}

TEST(MessageQueue, WithoutAProcessCallbackItemsAreConsumedSilently) {
  auto q = tvx::create<QVMessageQueue>();
  q->startProcessingWithTarget(nullptr, nullptr, nullptr);
  for (int i = 0; i < 5; ++i) q->addObject(i);
  q->stopProcessing();
  EXPECT_EQ(q->numberOfObjectsInQueue(), 0);
}

TEST(MessageQueue, CountIsZeroWhileTheOnlyItemIsBeingProcessed) {
  auto q = tvx::create<QVMessageQueue>();
  Target t;
  t.gateAt = 7;
  t.start(*q);
  q->addObject(7);
  t.waitInGate();
  // The count covers waiting items; the one in progress has already left the queue.
  EXPECT_EQ(q->numberOfObjectsInQueue(), 0);
  t.release();
  q->stopProcessing();
}

TEST(MessageQueue, RestartsWithNewCallbacksAndSecondStopIsHarmless) {
  auto q = tvx::create<QVMessageQueue>();
  Target first, second;
  first.start(*q);
  q->addObject(1);
  q->stopProcessing();
  q->stopProcessing();  // no worker: nothing happens
  second.start(*q);
  q->addObject(2);
  q->stopProcessing();
  EXPECT_EQ(first.processed, QList<int>({1}));
  EXPECT_EQ(second.processed, QList<int>({2}));
  EXPECT_EQ(second.setUps, 1);
  EXPECT_NE(second.setUpThread, std::this_thread::get_id());
}

TEST(MessageQueue, ManyProducersLoseNothing) {
  auto q = tvx::create<QVMessageQueue>();
  std::atomic<int> sum{0}, count{0};
  q->startProcessingWithTarget(nullptr, nullptr, [&](const QVariant& v) {
    sum += v.toInt();
    ++count;
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([&] {
      for (int i = 1; i <= 1000; ++i) q->addObject(i);
    });
  // Joined before the stop, so that all 4000 addObject calls have returned and the draining stop
  // covers them.
  for (auto& p : producers) p.join();
  q->stopProcessing();
  EXPECT_EQ(count, 4000);
  // 1 + 2 + ... + 1000 is 500500, once per producer.
  EXPECT_EQ(sum, 4 * 500500);
}

TEST(MessageQueue, DestroyingARunningQueueStopsAndJoinsIt) {
  // Declared outside the block so that it outlives the queue, whose destruction still runs the
  // tear-down callback on it.
  Target t;
  {
    auto q = tvx::create<QVMessageQueue>();
    t.start(*q);
    q->addObject(1);
  }
  EXPECT_EQ(t.tearDowns, 1);
}

}  // namespace
}  // namespace qv
