#pragma once
// Base of every source of recorded material (screen, mouse layer, camera, chapter marks). The
// coordinator drives all of them through the same calls in one fixed order: configure, prepare
// against the open movie, start the encoding worker, start, pause/resume, stop, drain pending
// frames, finalise the track.

#include <QVariant>
#include <atomic>
#include <mutex>
#include <optional>

#include "platform/foundation/Object.h"
#include "recorder/FrameQueue.h"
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
  // Hands a frame to the encoding worker; the base class takes none (false: the record, and
  // its buffer, stay the caller's).
  virtual bool queueFrameRecord(FrameRecord&&) { return false; }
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
  // The real start: from here on what the recorder captures goes into the movie.
  virtual void setWriteToMovie() { writeToMovie_ = true; }
  bool hasNotifiedAboutData() const { return hasNotifiedAboutData_; }
  // The encoding worker and its backlog of frames (the pixel-buffer recorders queue into it).
  FrameQueue& messageQueue() { return messageQueue_; }

  virtual int minimumNumberOfPixelBuffers() const { return 0; }
  virtual int maximumNumberOfPixelBuffers() const { return 0; }

  unsigned numberOfPendingFrames() const;
  void incrementPendingFrames();
  void decrementPendingFrames();  // never below 0

  // The adaptive frame-rate rule: lowers the rate by one while less than 70% of the frame
  // budget is free (and thins the queue below 25%), or while any stage lost a frame since the
  // last check; raises it by one above 90% when no frame was lost for kRaiseAfterLoss seconds.
  void checkFrameRate();
  static constexpr double kRaiseAfterLoss = 1.0;
  // The budget the rule measures against: maximumNumberOfPixelBuffers, or fewer where the
  // recorder can hold fewer frames.
  virtual int frameBudget() const { return maximumNumberOfPixelBuffers(); }
  // The lowest rate the rule has set since the last setFrameRate.
  int lowestFrameRate() const { return lowestFrameRate_; }
  // Why the rule lowered the rate since the last setFrameRate (RecordingRateSummary::Slowdown
  // flags): frames lost before the backlog (capture came too late), or the backlog itself (the
  // frames waiting for the encoder and the movie).
  unsigned slowdownCauses() const { return slowdownCauses_; }

  // What became of the frames this recorder set out to record while writing the movie (frames
  // before the start and after the stop are none of the recording's). Every requested frame ends
  // in exactly one other count, so requested = written + missed() once the encoder has drained.
  enum class Loss {
    Collapsed,   // asked for while capture was still busy: it fell together with a later request
    NoRoom,      // no free buffer, or the backlog at the pipeline's depth
    ReadFailed,  // the read (or the drawing) failed
    Thinned,     // dropped from the backlog by the frame-rate rule
    Unencoded,   // not encoded after the encoder or the movie failed
    TooSoon,     // came too soon after the frames before for a slot of the track's frame grid
  };
  static constexpr int kLossKinds = 6;
  struct FrameCounts {
    unsigned requested = 0;
    unsigned written = 0;
    unsigned lost[kLossKinds] = {};
    unsigned lostTo(Loss loss) const { return lost[int(loss)]; }
    unsigned missed() const;
  };
  FrameCounts frameCounts() const;
  // Frames asked for (a change seen, a forced read, a delivered camera frame, a layer frame to
  // draw), frames lost on the way (the rule slows down at its next check), frames written.
  // Queueing a frame counts its request; a capture side that loses a frame before it can
  // queue it counts the request and the loss itself.
  void noteFramesRequested(unsigned count = 1);
  // A frame asked for that turned out to be no frame of its own (it showed nothing new): its
  // request is taken back.
  void takeBackFrameRequest();
  // Requests taken back so far (diagnostics).
  unsigned framesTakenBack() const { return framesTakenBack_; }
  void noteFrameLost(Loss loss, unsigned count = 1);
  void noteFrameWritten();
  // Frames lost on the way, all causes; and the frames the rule thinned out.
  unsigned framesMissed() const { return frameCounts().missed(); }
  unsigned framesThinned() const { return frameCounts().lostTo(Loss::Thinned); }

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
  FrameQueue messageQueue_;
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
  std::optional<double> lastLossCheck_;  // the last check that found a loss (the rule's thread)
  // Frames lost since the last check, before the backlog (capture) and in or after it.
  std::atomic<unsigned> captureMissedSinceCheck_{0}, pipelineMissedSinceCheck_{0};
  std::atomic<unsigned> framesRequested_{0}, framesWritten_{0}, framesTakenBack_{0};
  std::atomic<unsigned> slowdownCauses_{0};
  std::atomic<unsigned> framesLost_[kLossKinds] = {};
};

}  // namespace tvx::recorder
