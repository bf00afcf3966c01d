// Main-thread dispatch, timers on the fake clock and the system clock.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/System.h"

namespace tvx {
namespace {

TEST(MainThread, WaitingCallFromTheMainThreadRunsAtOnce) {
  ASSERT_TRUE(isMainThread());
  bool ran = false;
  performOnMainThread([&] { ran = true; }, true);
  EXPECT_TRUE(ran);
}

TEST(MainThread, WorkerCallsReachTheMainThread) {
  std::atomic<bool> waitedOnMain{false};
  std::atomic<bool> queuedOnMain{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    EXPECT_FALSE(isMainThread());
    performOnMainThread([&] { waitedOnMain = isMainThread(); }, true);
    EXPECT_TRUE(waitedOnMain);  // the waiting call has run by now
    performOnMainThread([&] { queuedOnMain = isMainThread(); }, false);
    done = true;
  });
  while (!done || !queuedOnMain) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_TRUE(queuedOnMain);
}

// A static made the first time it is asked for, as a class's list of observed keys is: it is
// destroyed before anything the libraries registered for the end of the process when they loaded.
bool gRuntimeStaticGone = false;
struct RuntimeStatic {
  ~RuntimeStatic() { gRuntimeStaticGone = true; }
};
const RuntimeStatic& runtimeStatic() {
  static const RuntimeStatic made;
  return made;
}
// What a model object's destructor does with such a static.
struct UsesTheRuntimeStatic {
  ~UsesTheRuntimeStatic() {
    if (gRuntimeStaticGone) std::_Exit(5);
  }
};

// Runs only as the child process of the next test: after main() has returned and the
// application object is gone, a worker sends work to the main thread, waiting and not; the work
// holds an object whose destructor needs a static of the kind above.
TEST(MainThreadChild, WorkerCallsAfterTheApplicationEnds) {
  if (qEnvironmentVariableIsEmpty("TAVOLUX_MAIN_THREAD_CHILD")) GTEST_SKIP() << "runs as the child of the next test";
  runtimeStatic();
  std::atexit([] {
    std::thread worker([] {
      auto held = std::make_shared<UsesTheRuntimeStatic>();
      performOnMainThread([held] { std::_Exit(3); }, false);
      performOnMainThread([held] { std::_Exit(4); }, true);
    });
    worker.join();
  });
}

// Neither run nor destroyed: the process ends without a crash, also where destroying the work
// would have used a static that is gone (exit code 5).
TEST(MainThread, WorkAfterTheApplicationEndsIsDroppedWithoutACrash) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TAVOLUX_MAIN_THREAD_CHILD"), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=MainThreadChild.*")});
  ASSERT_TRUE(child.waitForFinished(60000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
}

TEST(Timers, OneShotAndRepeatingTimersFireOnTheFakeClock) {
  FakeClock clock;
  ScopedClock use(clock);
  int once = 0, repeated = 0;
  auto t1 = Timer::scheduled(1.0, false, [&](Timer&) { ++once; });
  auto t2 = Timer::scheduled(0.25, true, [&](Timer& t) {
    if (++repeated == 6) t.invalidate();
  });
  clock.advance(0.9);
  EXPECT_EQ(once, 0);
  EXPECT_EQ(repeated, 3);
  clock.advance(0.2);
  EXPECT_EQ(once, 1);
  EXPECT_FALSE(t1->isValid());
  clock.advance(10);
  EXPECT_EQ(repeated, 6);
  EXPECT_FALSE(t2->isValid());
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(Timers, InvalidatedTimerNeverFiresAndWeakHoldersSeeItGo) {
  FakeClock clock;
  ScopedClock use(clock);
  int fired = 0;
  std::weak_ptr<Timer> weak = Timer::scheduled(1.0, true, [&](Timer&) { ++fired; });
  ASSERT_FALSE(weak.expired());  // the schedule keeps it alive
  clock.advance(1.5);
  EXPECT_EQ(fired, 1);
  weak.lock()->invalidate();
  EXPECT_TRUE(weak.expired());
  clock.advance(5);
  EXPECT_EQ(fired, 1);
}

TEST(Timers, PerformLaterRunsInTimeOrder) {
  FakeClock clock;
  ScopedClock use(clock);
  QStringList order;
  performLater([&] { order << "late"; }, 2);
  performLater([&] { order << "early"; }, 1);
  performLater([&] { order << "now"; });
  clock.advance(0);
  EXPECT_EQ(order, QStringList({"now"}));
  clock.advance(3);
  EXPECT_EQ(order, QStringList({"now", "early", "late"}));
}

TEST(FakeClockThreads, SleepersWakeWhenTimePassesTheirDeadline) {
  FakeClock clock(10.0);
  std::atomic<double> wokeAt{0};
  std::thread sleeper([&] {
    clock.sleepUntil(12.0);
    wokeAt = clock.now();
  });
  clock.waitForRestingThreads(1);
  clock.advance(1.5);  // not yet
  EXPECT_EQ(clock.restingThreads(), 1);
  EXPECT_EQ(wokeAt, 0.0);
  clock.advance(1.0);
  sleeper.join();
  EXPECT_GE(wokeAt, 12.0);
  EXPECT_EQ(clock.restingThreads(), 0);
  clock.sleepUntil(5.0);  // a deadline that has passed returns at once
}

TEST(FakeClockThreads, ConditionWaitsEndByNoticeOrByDeadline) {
  FakeClock clock;
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  std::atomic<int> result{-1};
  // Ended by its condition before its deadline.
  std::thread byNotice([&] {
    std::unique_lock lock(m);
    result = clock.waitUntil(lock, cv, clock.now() + 60, [&] { return ready; });
  });
  clock.waitForRestingThreads(1);
  {
    std::lock_guard lock(m);
    ready = true;
    cv.notify_all();
  }
  byNotice.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(clock.restingThreads(), 0);
  // Ended by its deadline: the answer is the condition, still false.
  ready = false;
  std::thread byTime([&] {
    std::unique_lock lock(m);
    result = clock.waitUntil(lock, cv, clock.now() + 1, [&] { return ready; });
  });
  clock.waitForRestingThreads(1);
  clock.advance(1);
  byTime.join();
  EXPECT_EQ(result, 0);
}

// A worker notified with work to do is not resting, even before it has run again: a test that
// waits for resting threads after handing work over must see the work done.
TEST(FakeClockThreads, ANotifiedWorkerIsNotRestingUntilItWaitsAgain) {
  FakeClock clock;
  std::mutex m;
  std::condition_variable cv;
  int queued = 0;
  bool quit = false;
  std::atomic<int> handled{0};
  std::thread worker([&] {
    std::unique_lock lock(m);
    for (;;) {
      clock.wait(lock, cv, [&] { return queued > 0 || quit; });
      if (quit) return;
      --queued;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // the work takes a while
      ++handled;
      lock.lock();
    }
  });
  for (int i = 1; i <= 50; ++i) {
    clock.waitForRestingThreads(1);
    {
      std::lock_guard lock(m);
      ++queued;
      cv.notify_all();
    }
    clock.waitForRestingThreads(1);
    EXPECT_EQ(handled.load(), i);
    if (handled.load() != i) break;  // still stop the worker below
  }
  {
    std::lock_guard lock(m);
    quit = true;
    cv.notify_all();
  }
  worker.join();
}

TEST(Timers, SystemClockTimerFiresFromTheEventLoop) {
  double start = Clock::system().now();
  bool fired = false;
  auto t = Timer::scheduled(0.01, false, [&](Timer&) { fired = true; }, &Clock::system());
  while (!fired && Clock::system().now() - start < 5) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_TRUE(fired);
  EXPECT_GE(Clock::system().now() - start, 0.009);
}

TEST(SystemChecks, VersionSandboxAndFolders) {
  EXPECT_TRUE(System::isAtLeast(10, 6));
  EXPECT_TRUE(System::isAtLeast(10, 7));
  EXPECT_FALSE(System::isAtLeast(11, 0));
  EXPECT_TRUE(System::recordingsFolder().endsWith("/Tavolux"));
  EXPECT_TRUE(System::cachesFolder().endsWith("com.quorvel.Tavolux"));
  EXPECT_TRUE(System::defaultsFolder(QStringLiteral("com.quorvel.TavoluxRecorder")).endsWith("com.quorvel.TavoluxRecorder"));
  qputenv("FLATPAK_ID", "com.quorvel.Tavolux");
  EXPECT_TRUE(System::isSandboxed());
  qunsetenv("FLATPAK_ID");
}

}  // namespace
}  // namespace tvx
