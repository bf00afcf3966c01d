#include "recorder/BaseRecorder.h"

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
  // never drained) ends while its queue is still whole: it calls the queue's own functions.
  if (messageQueue_ && messageQueue_->isRunning()) messageQueue_->stopProcessingSkipPending(true);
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
  messageQueue_ = create<InvocationMessageQueue>();
  pendingFrames_ = 0;
}

void BaseRecorder::setFrameRate(int rate) {
  frameRate_ = rate;
  maxFrameRate_ = rate;
  lowestFrameRate_ = rate;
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

void BaseRecorder::noteFrameMissed() {
  ++framesMissedSinceCheck_;
  ++framesMissedTotal_;
}

void BaseRecorder::startProcessQueue() { messageQueue_->startProcessing(); }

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
  // Capture that fell behind loses frames before they reach the backlog, so the backlog alone
  // would never show it.
  const bool behind = framesMissedSinceCheck_.exchange(0) > 0;
  if (free < 0.7 * m || behind) {
    if (frameRate_ > 1) --frameRate_;
    // Below 4 fps the quarter-rate interval would be 0: thin with interval 1 (drop the backlog)
    // rather than loop on an interval that never advances.
    if (free < 0.25 * m) framesThinned_ += unsigned(messageQueue_->dropInvocationsWithInterval(std::max(1, frameRate_ / 4)));
  } else if (free > 0.9 * m && frameRate_ < maxFrameRate_) {
    ++frameRate_;
  }
  if (frameRate_ < lowestFrameRate_) lowestFrameRate_ = frameRate_.load();
}

void BaseRecorder::notifyAboutDataOnce() {
  if (hasNotifiedAboutData_.exchange(true)) return;
  if (coordinator_) coordinator_->recorderStartedProducingData(*this);
}

}  // namespace tvx::recorder
