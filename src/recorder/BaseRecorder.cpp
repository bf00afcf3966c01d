#include "recorder/BaseRecorder.h"

namespace tvx::recorder {

TVX_DEFINE_CLASS(BaseRecorder) {}

BaseRecorder::~BaseRecorder() = default;

void BaseRecorder::init() {
  Object::init();
  stateIsOK_ = true;
  hasNotifiedAboutData_ = false;
  isRunning_ = false;
  writeToMovie_ = false;
  messageQueue_ = create<InvocationMessageQueue>();
  pendingFrames_ = 0;
}

void BaseRecorder::setFrameRate(int rate) {
  frameRate_ = rate;
  maxFrameRate_ = rate;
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
  const int m = maximumNumberOfPixelBuffers();
  const long long free = (long long)m - (long long)numberOfPendingFrames();
  if (free < 0.7 * m) {
    if (frameRate_ > 1) --frameRate_;
    // Below 4 fps the quarter-rate interval would be 0: thin with interval 1 (drop the backlog)
    // rather than loop on an interval that never advances.
    if (free < 0.25 * m) messageQueue_->dropInvocationsWithInterval(std::max(1, frameRate_ / 4));
  } else if (free > 0.9 * m && frameRate_ < maxFrameRate_) {
    ++frameRate_;
  }
}

void BaseRecorder::notifyAboutDataOnce() {
  if (hasNotifiedAboutData_.exchange(true)) return;
  if (coordinator_) coordinator_->recorderStartedProducingData(*this);
}

}  // namespace tvx::recorder
