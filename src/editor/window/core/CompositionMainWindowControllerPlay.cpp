// Playback: one repeating 0.04 s timer moves the playhead by the time that really passed on the
// monotonic clock since the last tick, so slow ticks skip time instead of slowing playback.
// The timer runs on the main loop and so keeps firing inside drags, menus and modal loops.
// Late ticks (PlaybackTickCount) are counted and logged in one line when playback stops.

#include "composition/CompositionDocument.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace tvx {

QString PlaybackTickCount::summary(double time) const {
  return QStringLiteral("playback stopped at %1 s: %2 of %3 ticks late (more than %4 ms after the one before)")
      .arg(time, 0, 'f', 2)
      .arg(late)
      .arg(ticks)
      .arg(int(kLateInterval * 1000));
}

namespace {
const QString kIsPlaying = QStringLiteral("isPlaying");
const QString kCurrentTimeKeyPath = QStringLiteral("currentTime");
}  // namespace

void CompositionMainWindowController::startPlay() {
  std::lock_guard<std::recursive_mutex> lock(playLock_);
  if (playTimer_) return;
  // Without a container there is nothing to play; refuse before anything has changed.
  auto c = container();
  if (!c) {
    logLine(QStringLiteral("CompositionMainWindowController startPlay: the document has no composition container; not playing"));
    return;
  }
  willChangeValueForKey(kIsPlaying);
  maxTime_ = c->maximumTime().seconds();
  c->prepareForPlayBackAtTime(CompositionTime(currentTime_));
  lastFireTimeInterval_ = Clock::current().now();
  tickCount_.start(lastFireTimeInterval_);
  std::weak_ptr<Object> weakSelf = weak_from_this();
  playTimer_ = Timer::scheduled(kPlaybackInterval, true, [this, weakSelf](Timer&) {
    if (weakSelf.expired()) return;
    playTimerFired();
  });
  didChangeValueForKey(kIsPlaying);
  NotificationCenter::defaultCenter().post(kDidStartPlayNotification, c.get(), {{kCurrentTimeKey, currentTime_}});
}

void CompositionMainWindowController::playTimerFired() {
  const double now = Clock::current().now();
  tickCount_.tick(now);
  setCurrentTime(currentTime_ - lastFireTimeInterval_ + now);
  lastFireTimeInterval_ = now;
  if (currentTime_ >= maxTime_) stopPlay();
}

void CompositionMainWindowController::stopPlay() {
  std::lock_guard<std::recursive_mutex> lock(playLock_);
  if (!playTimer_) return;
  willChangeValueForKey(kIsPlaying);
  playTimer_->invalidate();
  playTimer_.reset();
  willChangeValueForKey(kCurrentTimeKeyPath);
  if (currentTime_ > maxTime_) currentTime_ = maxTime_;
  didChangeValueForKey(kCurrentTimeKeyPath);
  auto c = container();
  NotificationCenter::defaultCenter().post(kDidStopPlayNotification, c.get(), {{kCurrentTimeKey, currentTime_}});
  didChangeValueForKey(kIsPlaying);
  logLine(tickCount_.summary(currentTime_));
  if (c) c->donePlayBackAtTime(CompositionTime(currentTime_));
}

}  // namespace tvx
