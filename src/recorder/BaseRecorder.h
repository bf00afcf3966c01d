#pragma once
// Base of every source of recorded material (screen, mouse layer, camera, chapter marks). The
// coordinator drives all of them through the same calls in one fixed order: configure, prepare
// against the open movie, start the encoding worker, start, pause/resume, stop, drain pending
// frames, finalise the track.

#include <QVariant>
#include <atomic>
#include <mutex>

#include "platform/foundation/Object.h"
#include "recorder/InvocationMessageQueue.h"
#include "recorder/RecorderCoordination.h"

namespace tvx {
class MovieWriter;
class MovieTrackWriter;
}  // namespace tvx

namespace tvx::recorder {

class BaseRecorder : public Object {
  TVX_OBJECT(BaseRecorder, Object)
 public:
  BaseRecorder() = default;
  ~BaseRecorder() override;
  void init() override;

  // ---- the recorder protocol, in the order the coordinator uses it
  virtual bool isAVideoRecorder() const { return false; }
  virtual bool isAnAudioRecorder() const { return false; }
  // Sets the rate and its upper bound.
  void setFrameRate(int rate);
  virtual void prepareForRecordWithMovie(MovieWriter& movie) {}
  virtual void startProcessQueue();
  virtual void startRecord() { isRunning_ = true; }
  virtual void queueEncodeInvocation(const Ref<Invocation>&) {}
  virtual void stopRecord() { isRunning_ = false; }
  virtual void finishPendingFrames() {}
  virtual void finalizeRecord() {}

  // ---- shared state
  MovieTrackWriter* track() const { return track_; }
  RecorderCoordination* recordingCoordinator() const { return coordinator_; }
  void setRecordingCoordinator(RecorderCoordination* c) { coordinator_ = c; }
  int frameRate() const { return frameRate_; }
  int maxFrameRate() const { return maxFrameRate_; }
  // The first failure of this recorder (None while all is well) and the text of the last one.
  StopReason failure() const;
  QString lastError() const;
  bool isRunning() const { return isRunning_; }
  bool paused() const { return paused_; }
  void setPaused(bool p) { paused_ = p; }
  bool writeToMovie() const { return writeToMovie_; }
  void setWriteToMovie() { writeToMovie_ = true; }
  bool hasNotifiedAboutData() const { return hasNotifiedAboutData_; }
  InvocationMessageQueue& messageQueue() { return *messageQueue_; }

  virtual int minimumNumberOfPixelBuffers() const { return 0; }
  virtual int maximumNumberOfPixelBuffers() const { return 0; }

  unsigned numberOfPendingFrames() const;
  void incrementPendingFrames();
  void decrementPendingFrames();  // never below 0

  // The adaptive frame-rate rule: lowers the rate by one while less than 70% of the buffer
  // budget is free (and thins the queue below 25%), or while capture fell behind since the last
  // check; raises it by one above 90% when capture kept up.
  void checkFrameRate();
  // The budget the rule measures against: maximumNumberOfPixelBuffers, or fewer where the
  // recorder can hold fewer frames.
  virtual int frameBudget() const { return maximumNumberOfPixelBuffers(); }
  // A frame the capture side could not take or hand over in time (a tick that found the
  // previous read still running, a frame refused by a full backlog): the rule slows down.
  void noteFrameMissed();
  // The lowest rate the rule has set since the last setFrameRate.
  int lowestFrameRate() const { return lowestFrameRate_; }
  // Frames lost on the way: missed by capture, and thinned out by the rule.
  unsigned framesMissed() const { return framesMissedTotal_; }
  unsigned framesThinned() const { return framesThinned_; }

 protected:
  // Records a failure and logs its one line (`line` becomes lastError). The first reason is
  // kept. With `stop`, asks the coordinator to end the recording, on the main thread: the stop
  // drains the encoding queue and joins the capture threads, so it never runs on them.
  void fail(StopReason reason, const QString& line, bool stop);
  // Reports the first material to the coordinator, once.
  void notifyAboutDataOnce();

  MovieTrackWriter* track_ = nullptr;  // owned by the movie
  RecorderCoordination* coordinator_ = nullptr;
  std::atomic<int> frameRate_{0};
  int maxFrameRate_ = 0;
  std::atomic<bool> isRunning_{false};
  Ref<InvocationMessageQueue> messageQueue_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> hasNotifiedAboutData_{false};
  std::atomic<bool> writeToMovie_{false};

 private:
  mutable std::mutex frameCounterMutex_;
  unsigned pendingFrames_ = 0;
  mutable std::mutex failureMutex_;
  StopReason failure_ = StopReason::None;
  QString lastError_;
  bool stopAsked_ = false;
  std::atomic<int> lowestFrameRate_{0};
  std::atomic<unsigned> framesMissedSinceCheck_{0}, framesMissedTotal_{0}, framesThinned_{0};
};

}  // namespace tvx::recorder
