#include "recorder/BaseRecorder.h"

#include "frontend/hotkeys/RecordingSummary.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

namespace tvx::recorder {

QString stopReasonName(StopReason reason) {
  switch (reason) {
    case StopReason::None: return QStringLiteral("none");
    case StopReason::PreparationFailed: return QStringLiteral("preparation failed");
    case StopReason::BufferPoolFailed: return QStringLiteral("pixel-buffer pool failed");
    case StopReason::ThreadFailed: return QStringLiteral("thread creation failed");
    case StopReason::EncodeFailed: return QStringLiteral("encoding failed");
    case StopReason::WriteFailed: return QStringLiteral("writing the movie failed");
    case StopReason::DisplayRemoved: return QStringLiteral("display removed");
  }
  return QString();
}

TVX_DEFINE_CLASS(BaseRecorder) {}

BaseRecorder::~BaseRecorder() {
  // A worker still running (a recorder that encodes nothing, such as the chapter marks, is
  // never drained) ends before the fields its callbacks use.
  messageQueue_.stop(true);
}

void BaseRecorder::init() {
  Object::init();
  {
    std::lock_guard lock(failureMutex_);
    failure_ = StopReason::None;
    lastError_.clear();
    stopAsked_ = false;
  }
  hasNotifiedAboutData_ = false;
  isRunning_ = false;
  writeToMovie_ = false;
  pendingFrames_ = 0;
}

void BaseRecorder::setFrameRate(int rate) {
  frameRate_ = rate;
  maxFrameRate_ = rate;
  lowestFrameRate_ = rate;
  slowdownCauses_ = 0;
  lastLossCheck_.reset();
}

StopReason BaseRecorder::failure() const {
  std::lock_guard lock(failureMutex_);
  return failure_;
}

QString BaseRecorder::lastError() const {
  std::lock_guard lock(failureMutex_);
  return lastError_;
}

void BaseRecorder::fail(StopReason reason, const QString& line, bool stop) {
  logLine(line);
  {
    std::lock_guard lock(failureMutex_);
    if (failure_ == StopReason::None) failure_ = reason;
    lastError_ = line;
    if (!stop || stopAsked_) return;
    stopAsked_ = true;
  }
  RecorderCoordination* coordinator = coordinator_;
  performOnMainThread(
      [coordinator, reason] {
        if (coordinator) coordinator->stopRecording(reason);
      },
      false);
}

unsigned BaseRecorder::FrameCounts::missed() const {
  unsigned n = 0;
  for (unsigned l : lost) n += l;
  return n;
}

BaseRecorder::FrameCounts BaseRecorder::frameCounts() const {
  FrameCounts c;
  c.requested = framesRequested_;
  c.written = framesWritten_;
  for (int i = 0; i < kLossKinds; ++i) c.lost[i] = framesLost_[i];
  return c;
}

void BaseRecorder::noteFramesRequested(unsigned count) { framesRequested_ += count; }

void BaseRecorder::takeBackFrameRequest() {
  unsigned n = framesRequested_.load();
  while (n > 0 && !framesRequested_.compare_exchange_weak(n, n - 1)) {
  }
  ++framesTakenBack_;
}

void BaseRecorder::noteFrameLost(Loss loss, unsigned count) {
  if (count == 0) return;
  framesLost_[int(loss)] += count;
  const bool capture = loss == Loss::Collapsed || loss == Loss::ReadFailed || loss == Loss::TooSoon;
  (capture ? captureMissedSinceCheck_ : pipelineMissedSinceCheck_) += count;
}

void BaseRecorder::noteFrameWritten() { ++framesWritten_; }

void BaseRecorder::startProcessQueue() { messageQueue_.start(nullptr, nullptr); }

unsigned BaseRecorder::numberOfPendingFrames() const {
  std::lock_guard lock(frameCounterMutex_);
  return pendingFrames_;
}

void BaseRecorder::incrementPendingFrames() {
  std::lock_guard lock(frameCounterMutex_);
  ++pendingFrames_;
}

void BaseRecorder::decrementPendingFrames() {
  std::lock_guard lock(frameCounterMutex_);
  if (pendingFrames_ > 0) --pendingFrames_;
}

void BaseRecorder::checkFrameRate() {
  const int m = frameBudget();
  const long long free = (long long)m - (long long)numberOfPendingFrames();
  // A stage that fell behind (capture busy, the pipeline full) loses frames before they reach
  // the backlog, so the backlog alone would never show it.
  const bool captureBehind = captureMissedSinceCheck_.exchange(0) > 0;
  const bool pipelineBehind = pipelineMissedSinceCheck_.exchange(0) > 0;
  const bool behind = captureBehind || pipelineBehind;
  const double now = Clock::current().now();
  if (behind) lastLossCheck_ = now;
  // Checks come more often than frames at low rates: a check between two lost frames must not
  // undo the slowing down, so the rate rises only a while after the last loss.
  const bool recentLoss = lastLossCheck_ && now - *lastLossCheck_ < kRaiseAfterLoss;
  if (free < 0.7 * m || behind) {
    if (frameRate_ > 1) --frameRate_;
    // A stage that falls behind while the rate is already at its floor keeps it there: it is
    // as much a cause of the lowered rate as the one that brought it down.
    if (frameRate_ < maxFrameRate_) {
      unsigned why = 0;
      if (captureBehind) why |= RecordingRateSummary::SlowCapture;
      if (pipelineBehind || free < 0.7 * m) why |= RecordingRateSummary::SlowPipeline;
      slowdownCauses_ |= why;
    }
    // Below 4 fps the quarter-rate interval would be 0: thin with interval 1 (drop the backlog)
    // rather than loop on an interval that never advances. The drop callback counts the frames.
    if (free < 0.25 * m) messageQueue_.dropWithInterval(std::max(1, frameRate_ / 4));
  } else if (free > 0.9 * m && frameRate_ < maxFrameRate_ && !recentLoss) {
    ++frameRate_;
  }
  if (frameRate_ < lowestFrameRate_) lowestFrameRate_ = frameRate_.load();
}

void BaseRecorder::notifyAboutDataOnce() {
  if (hasNotifiedAboutData_.exchange(true)) return;
  if (coordinator_) coordinator_->recorderStartedProducingData(*this);
}

}  // namespace tvx::recorder
