#pragma once
// The idle limit of one exchange: its expiry runs once no progress has been marked for the given
// time. Marking progress only moves the deadline; the one timer on the clock re-arms itself when
// it fires before the deadline, so a busy transfer does not schedule a timer per read or write.

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/foundation/Clock.h"

namespace tvx::net {

class IdleDeadline {
 public:
  IdleDeadline() = default;
  IdleDeadline(const IdleDeadline&) = delete;
  IdleDeadline& operator=(const IdleDeadline&) = delete;
  ~IdleDeadline() { stop(); }

  // Starts watching on the current clock: `onExpired` runs once `seconds` pass without progress.
  // A limit that is not positive never expires.
  void start(double seconds, std::function<void()> onExpired) {
    stop();
    state_ = std::make_shared<State>();
    state_->seconds = seconds;
    state_->onExpired = std::move(onExpired);
    touch();
    arm(state_);
  }
  void touch() {
    if (state_) state_->lastProgress = Clock::current().now();
  }
  void stop() {
    if (!state_) return;
    if (state_->timer && state_->clock) state_->clock->cancel(state_->timer);
    state_.reset();
  }

 private:
  struct State {
    double seconds = 0, lastProgress = 0;
    std::function<void()> onExpired;
    Clock* clock = nullptr;
    Clock::TimerId timer = 0;
  };

  // The timer holds the state weakly: once stopped or destroyed, a timer that still fires does nothing.
  static void arm(const std::shared_ptr<State>& state) {
    if (!(state->seconds > 0)) return;
    state->clock = &Clock::current();
    const double due = state->lastProgress + state->seconds - state->clock->now();
    std::weak_ptr<State> weak = state;
    state->timer = state->clock->schedule(std::max(0.0, due), [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->timer = 0;
      if (Clock::current().now() - self->lastProgress >= self->seconds) {
        // The expiry may stop or destroy the owner; the state stays alive through `self`.
        auto expired = self->onExpired;
        expired();
        return;
      }
      arm(self);
    });
  }

  std::shared_ptr<State> state_;
};

}  // namespace tvx::net
