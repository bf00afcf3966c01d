/*
 * Guards two flags with one mutex and lets threads sleep on a condition variable until either is
 * set. One set() lets one waiter through.
 */
#include "QuorvelMacCore/QVAutoResetEvent.h"

#include <chrono>

namespace qv {

TVX_DEFINE_CLASS(QVAutoResetEvent) {}

tvx::Ref<QVAutoResetEvent> QVAutoResetEvent::make(bool signalled) {
  auto e = tvx::alloc<QVAutoResetEvent>();
  e->initWithState(signalled);
  return e;
}

void QVAutoResetEvent::initWithState(bool signalled) {
  init();
  std::lock_guard lock(mutex_);
  state_ = signalled;
}

void QVAutoResetEvent::set() {
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    state_ = true;
  }
  signalled_.notify_one();
}

bool QVAutoResetEvent::wait(qint64 timeout) {
  // 5 gives 5000 microseconds, -250 gives 250.
  const auto span = timeout >= 0 ? std::chrono::microseconds(timeout * 1000) : std::chrono::microseconds(-timeout);
  std::unique_lock lock(mutex_);
  // The flags are tested before sleeping, so a time-out of 0 polls. A disposed event answers false
  // even when it woke the waiter.
  if (!signalled_.wait_for(lock, span, [this] { return state_ || disposed_; }) || disposed_) return false;
  state_ = false;
  return true;
}

void QVAutoResetEvent::dispose() {
  {
    std::lock_guard lock(mutex_);
    disposed_ = true;
    state_ = false;
  }
  signalled_.notify_all();
}

bool QVAutoResetEvent::isDisposed() const {
  std::lock_guard lock(mutex_);
  return disposed_;
}

}  // namespace qv
