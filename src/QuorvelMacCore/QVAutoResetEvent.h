#pragma once
// An auto-reset event: set() signals it; wait() returns true as soon as it is signalled (and
// resets it), false when the time-out passes first. Signalling and waiting may happen on
// different threads. Time-outs: positive = milliseconds, negative = microseconds, 0 = no wait.

#include <condition_variable>
#include <mutex>

#include "platform/foundation/Object.h"

namespace qv {

class QVAutoResetEvent : public tvx::Object {
  TVX_OBJECT(QVAutoResetEvent, tvx::Object)
 public:
  static tvx::Ref<QVAutoResetEvent> make(bool signalled = false);
  void initWithState(bool signalled);

  void set();
  bool wait(qint64 timeout);
  // Ends the event: waiters return false, later calls do nothing.
  void dispose();
  bool isDisposed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable signalled_;
  bool state_ = false;
  bool disposed_ = false;
};

}  // namespace qv
