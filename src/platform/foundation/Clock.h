#pragma once
// Monotonic time and timers. Everything that waits or measures time asks Clock::current(),
// so tests install a FakeClock and advance it instead of sleeping.
//
// Threads wait on the clock too: `sleepUntil` and `waitUntil` block the calling thread until a
// time of this clock (or, for waitUntil, until a condition holds). On the system clock they are
// plain timed waits; on a FakeClock the waiting threads stay blocked until the test advances
// time past their deadline, and the test can wait until a given number of threads has come to
// rest on the clock, so threaded code is stepped tick by tick.

#include <QDateTime>
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace tvx {

class Clock {
 public:
  using TimerId = quint64;
  virtual ~Clock() = default;
  // Seconds on a monotonic clock.
  virtual double now() const = 0;
  // The calendar date and time (UTC), for dates a program stores; a fake clock's date moves
  // with its now().
  virtual QDateTime date() const;
  // Runs `fn` once on the main thread after `delay` seconds (0: on the next pass of the loop).
  virtual TimerId schedule(double delay, std::function<void()> fn) = 0;
  virtual void cancel(TimerId id) = 0;
  // Lets `seconds` pass while the calling thread's events are served (a run loop run for that
  // long); a fake clock just advances.
  virtual void runFor(double seconds);

  static constexpr double kForever = std::numeric_limits<double>::infinity();
  // Blocks the calling thread until now() reaches `deadline`.
  virtual void sleepUntil(double deadline);
  // With `lock` held on entry (and again on return): waits on `cv` until `done()` holds or now()
  // reaches `deadline` (kForever: no deadline). Answers done(). Whoever makes done() true does
  // so under the lock and notifies `cv`.
  virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                         const std::function<bool()>& done);
  bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const std::function<bool()>& done) {
    return waitUntil(lock, cv, kForever, done);
  }

  static Clock& current();
  static void setCurrent(Clock* clock);  // nullptr restores the system clock
  static Clock& system();
};

// Time moves only when the test says so. Timers fire on the thread that advances the clock;
// threads waiting on the clock (sleepUntil, waitUntil) are released when time passes their
// deadline. The test must not advance the clock while it holds a mutex a waiting thread waits
// with, and every waiting thread must have left before the clock goes.
class FakeClock : public Clock {
 public:
  explicit FakeClock(double start = 1000.0) : now_(start), start_(start) {}
  ~FakeClock() override;
  double now() const override { return now_.load(); }
  // The date at the clock's start (2026-01-01 00:00 UTC unless set) plus the time advanced.
  QDateTime date() const override;
  void setStartDate(const QDateTime& date) { startDate_ = date; }
  TimerId schedule(double delay, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  void runFor(double seconds) override { advance(seconds); }
  void sleepUntil(double deadline) override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                 const std::function<bool()>& done) override;
  // Moves time forward, firing every due timer in time order with now() at its fire time and
  // releasing the threads whose deadline it passes.
  void advance(double seconds);
  qsizetype pendingTimers() const;
  // Threads blocked on this clock whose wait has not ended: not released by time, not woken
  // with their condition met.
  int restingThreads() const;
  // Blocks until at least `count` threads rest on this clock with nothing to do: a thread that
  // was notified with its condition met counts only once it waits again. The caller must not
  // hold a mutex that a waiting thread waits with.
  void waitForRestingThreads(int count) const;

 private:
  struct Waiter {
    double deadline;
    std::condition_variable* cv;  // none for sleepUntil
    std::mutex* mutex;
    const std::function<bool()>* done;  // for waitUntil: its condition, read under `mutex`
    bool released = false;
  };
  int restingWithConditionUnmet() const;
  void releaseDueLocked(std::vector<std::shared_ptr<Waiter>>* wake);
  void wake(const std::vector<std::shared_ptr<Waiter>>& waiters);

  std::atomic<double> now_;
  const double start_;
  QDateTime startDate_ = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
  mutable std::mutex mutex_;  // guards what follows
  mutable std::condition_variable changed_;
  TimerId nextId_ = 1;
  std::map<std::pair<double, TimerId>, std::function<void()>> pending_;
  std::list<std::shared_ptr<Waiter>> waiters_;
  int resting_ = 0;
};

// Installs a clock as Clock::current() for a scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) : previous_(&Clock::current()) { Clock::setCurrent(&clock); }
  ~ScopedClock() { Clock::setCurrent(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// A one-shot or repeating timer on a clock. While valid the clock's schedule keeps it alive
// (as a run loop keeps its timers), so callers may hold it weakly.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Callback = std::function<void(Timer&)>;
  static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback,
                                          Clock* clock = nullptr);
  ~Timer();
  void invalidate();
  bool isValid() const { return valid_; }
  double interval() const { return interval_; }
  double fireDate() const { return fireDate_; }
  bool repeats() const { return repeats_; }
  // Fires now, outside the schedule (a one-shot timer is then invalid).
  void fire();

  Timer(double interval, bool repeats, Callback cb, Clock* clock);

 private:
  void arm();
  void timeout();
  double interval_;
  bool repeats_;
  Callback callback_;
  Clock* clock_;
  bool valid_ = true;
  double fireDate_ = 0;
  Clock::TimerId id_ = 0;
};

// Runs `fn` on the main thread after `delay` seconds of the current clock.
void performLater(std::function<void()> fn, double delay = 0);

}  // namespace tvx
