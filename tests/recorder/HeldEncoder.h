#pragma once
// A video recorder whose encoder can be held, for tests: `allow(n)` lets n more frames be encoded
// (-1: all). A held encoder waits on the clock, so a test's fake clock counts it as resting.

#include <condition_variable>
#include <mutex>

#include "platform/foundation/Clock.h"
#include "recorder/FrameQueue.h"

namespace tvx::recorder::test {

template <class Recorder>
class HeldEncoder : public Recorder {
 public:
  void allow(int n) {
    std::lock_guard lock(m_);
    allowed_ = n;
    cv_.notify_all();
  }

 protected:
  void willEncode(const FrameRecord&) override {
    std::unique_lock lock(m_);
    Clock::current().wait(lock, cv_, [this] { return allowed_ != 0; });
    if (allowed_ > 0) --allowed_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int allowed_ = -1;
};

}  // namespace tvx::recorder::test
