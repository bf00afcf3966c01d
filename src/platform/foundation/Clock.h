#pragma once
// Monotonic time and timers. Everything that waits or measures time asks Clock::current(),
// so tests install a FakeClock and advance it instead of sleeping.

#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>

namespace tvx {

class Clock {
 public:
  using TimerId = quint64;
  virtual ~Clock() = default;
  // Seconds on a monotonic clock.
  virtual double now() const = 0;
  // Runs `fn` once on the main thread after `delay` seconds (0: on the next pass of the loop).
  virtual TimerId schedule(double delay, std::function<void()> fn) = 0;
  virtual void cancel(TimerId id) = 0;
  // Lets `seconds` pass while the calling thread's events are served (a run loop run for that
  // long); a fake clock just advances.
  virtual void runFor(double seconds);

  static Clock& current();
  static void setCurrent(Clock* clock);  // nullptr restores the system clock
  static Clock& system();
};

class FakeClock : public Clock {
 public:
  explicit FakeClock(double start = 1000.0) : now_(start) {}
  double now() const override { return now_; }
  TimerId schedule(double delay, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  void runFor(double seconds) override { advance(seconds); }
  // Moves time forward, firing every due timer in time order with now() at its fire time.
  void advance(double seconds);
  qsizetype pendingTimers() const { return qsizetype(pending_.size()); }

 private:
  double now_;
  TimerId nextId_ = 1;
  std::map<std::pair<double, TimerId>, std::function<void()>> pending_;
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
