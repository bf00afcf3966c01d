#include "platform/foundation/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <QTimer>
#include <cmath>
#include <thread>

#include "platform/foundation/Log.h"

namespace tvx {

namespace {

class SystemClock : public Clock {
 public:
  SystemClock() { elapsed_.start(); }
  double now() const override { return double(elapsed_.nsecsElapsed()) * 1e-9; }

  TimerId schedule(double delay, std::function<void()> fn) override {
    TimerId id = nextId_++;
    // A timer of the main thread belongs to the application object, so a timer still pending
    // when the application ends goes with it instead of outliving everything.
    QCoreApplication* app = QCoreApplication::instance();
    auto* timer = new QTimer(app && app->thread() == QThread::currentThread() ? app : nullptr);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The timer lives in the calling thread, whose event loop fires it.
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, fn = std::move(fn)] {
      if (QTimer* t = take(id)) t->deleteLater();
      fn();
    });
    {
      QMutexLocker lock(&mutex_);
      timers_.insert(id, timer);
    }
    timer->start(int(std::max(0.0, std::ceil(delay * 1000.0))));
    return id;
  }

  void cancel(TimerId id) override {
    if (QTimer* t = take(id)) {
      t->stop();
      t->deleteLater();
    }
  }

 private:
  QTimer* take(TimerId id) {
    QMutexLocker lock(&mutex_);
    return timers_.take(id).data();
  }
  QElapsedTimer elapsed_;
  QMutex mutex_;
  std::atomic<TimerId> nextId_{1};
  QHash<TimerId, QPointer<QTimer>> timers_;  // null once the application took its timers
};

Clock* gCurrent = nullptr;

}  // namespace

void Clock::sleepUntil(double deadline) {
  const double wait = deadline - now();
  if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

bool Clock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                      const std::function<bool()>& done) {
  if (!std::isfinite(deadline)) {
    cv.wait(lock, done);
    return true;
  }
  while (!done()) {
    const double wait = deadline - now();
    if (wait <= 0) return false;
    cv.wait_for(lock, std::chrono::duration<double>(wait));
  }
  return true;
}

void Clock::runFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(int(std::max(0.0, std::ceil(seconds * 1000.0))), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

QDateTime Clock::date() const { return QDateTime::currentDateTimeUtc(); }

QDateTime FakeClock::date() const { return startDate_.addMSecs(qint64(std::llround((now_.load() - start_) * 1000.0))); }

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

Clock& Clock::current() { return gCurrent ? *gCurrent : system(); }

void Clock::setCurrent(Clock* clock) { gCurrent = clock == &system() ? nullptr : clock; }

FakeClock::~FakeClock() {
  std::lock_guard lock(mutex_);
  TVX_ASSERT(waiters_.empty(), "no thread waits on a fake clock that goes away");
}

Clock::TimerId FakeClock::schedule(double delay, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  TimerId id = nextId_++;
  pending_.emplace(std::make_pair(now_.load() + std::max(0.0, delay), id), std::move(fn));
  return id;
}

void FakeClock::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  for (auto it = pending_.begin(); it != pending_.end(); ++it)
    if (it->first.second == id) {
      pending_.erase(it);
      return;
    }
}

qsizetype FakeClock::pendingTimers() const {
  std::lock_guard lock(mutex_);
  return qsizetype(pending_.size());
}

int FakeClock::restingThreads() const {
  std::lock_guard lock(mutex_);
  return resting_;
}

// A thread notified with its condition met still counts as resting until it runs again; under
// load that can be much later than the notice. Such a waiter has work to do, so it is left out:
// each waiter's condition is read under its own mutex (the order its thread takes the two locks
// in), while the waiter cannot leave waitUntil.
int FakeClock::restingWithConditionUnmet() const {
  std::vector<std::shared_ptr<Waiter>> waiters;
  int sleeping = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& w : waiters_) {
      if (w->released) continue;
      if (w->cv) waiters.push_back(w);
      else ++sleeping;
    }
  }
  int resting = sleeping;
  for (const auto& w : waiters) {
    std::lock_guard own(*w->mutex);
    bool present;
    {
      std::lock_guard lock(mutex_);
      present = !w->released && std::find(waiters_.begin(), waiters_.end(), w) != waiters_.end();
    }
    if (present && !(*w->done)()) ++resting;
  }
  return resting;
}

void FakeClock::waitForRestingThreads(int count) const {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return resting_ >= count; });
    lock.unlock();
    const bool enough = restingWithConditionUnmet() >= count;
    lock.lock();
    if (enough) return;
    // A notified waiter has not run yet: its notice went to its own condition variable, so look
    // again shortly (or as soon as the clock's waiters change).
    changed_.wait_for(lock, std::chrono::milliseconds(1));
  }
}

void FakeClock::releaseDueLocked(std::vector<std::shared_ptr<Waiter>>* wake) {
  const double now = now_.load();
  for (auto& w : waiters_)
    if (!w->released && w->deadline <= now) {
      w->released = true;
      --resting_;
      if (w->cv) wake->push_back(w);
    }
  changed_.notify_all();  // sleepUntil waits on it; so does waitForRestingThreads
}

void FakeClock::wake(const std::vector<std::shared_ptr<Waiter>>& waiters) {
  // Under the waiter's own mutex, so the notice cannot fall between its check and its wait.
  for (const auto& w : waiters) {
    std::lock_guard lock(*w->mutex);
    w->cv->notify_all();
  }
}

void FakeClock::advance(double seconds) {
  std::unique_lock lock(mutex_);
  const double target = now_.load() + seconds;
  for (;;) {
    double next = target;
    if (!pending_.empty()) next = std::min(next, pending_.begin()->first.first);
    for (const auto& w : waiters_)
      if (!w->released) next = std::min(next, w->deadline);
    now_ = std::max(now_.load(), next);
    std::vector<std::shared_ptr<Waiter>> toWake;
    releaseDueLocked(&toWake);
    if (!toWake.empty()) {
      lock.unlock();
      wake(toWake);
      lock.lock();
    }
    if (!pending_.empty() && pending_.begin()->first.first <= now_.load()) {
      auto it = pending_.begin();
      auto fn = std::move(it->second);
      pending_.erase(it);
      lock.unlock();
      fn();
      lock.lock();
      continue;
    }
    if (now_.load() >= target) break;
  }
}

void FakeClock::sleepUntil(double deadline) {
  std::unique_lock lock(mutex_);
  if (now_.load() >= deadline) return;
  auto w = std::make_shared<Waiter>(Waiter{deadline, nullptr, nullptr, nullptr});
  waiters_.push_back(w);
  ++resting_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return w->released; });
  waiters_.remove(w);
}

bool FakeClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                          const std::function<bool()>& done) {
  if (done()) return true;
  auto w = std::make_shared<Waiter>(Waiter{deadline, &cv, lock.mutex(), &done});
  {
    std::lock_guard own(mutex_);
    if (now_.load() >= deadline) return false;
    waiters_.push_back(w);
    ++resting_;
    changed_.notify_all();
  }
  bool met = false;
  for (;;) {
    cv.wait(lock);
    if ((met = done())) break;
    std::lock_guard own(mutex_);
    if (w->released) break;
  }
  {
    std::lock_guard own(mutex_);
    waiters_.remove(w);
    if (!w->released) {
      --resting_;
      changed_.notify_all();
    }
  }
  return met || done();
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback, Clock* clock) {
  auto t = std::make_shared<Timer>(interval, repeats, std::move(callback), clock ? clock : &Clock::current());
  t->fireDate_ = t->clock_->now() + interval;
  t->arm();
  return t;
}

Timer::Timer(double interval, bool repeats, Callback cb, Clock* clock)
    : interval_(interval), repeats_(repeats), callback_(std::move(cb)), clock_(clock) {
  TVX_ASSERT(!repeats || interval > 0, "a repeating timer has a positive interval");
}

Timer::~Timer() = default;

void Timer::arm() {
  // The schedule holds the timer strongly until it fires or is invalidated.
  auto self = shared_from_this();
  id_ = clock_->schedule(fireDate_ - clock_->now(), [self] { self->timeout(); });
}

void Timer::timeout() {
  id_ = 0;
  if (!valid_) return;
  auto keep = shared_from_this();
  if (repeats_) {
    fireDate_ += interval_;
    if (fireDate_ < clock_->now()) fireDate_ = clock_->now() + interval_;  // skip missed firings
    arm();
  } else {
    valid_ = false;
  }
  callback_(*this);
}

void Timer::fire() {
  if (!valid_) return;
  auto keep = shared_from_this();
  if (!repeats_) invalidate();
  callback_(*this);
}

void Timer::invalidate() {
  if (!valid_) return;
  auto keep = shared_from_this();  // cancelling drops the schedule's reference
  valid_ = false;
  if (id_) clock_->cancel(id_);
  id_ = 0;
}

void performLater(std::function<void()> fn, double delay) {
  Clock::current().schedule(delay, std::move(fn));
}

}  // namespace tvx
