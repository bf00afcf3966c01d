#pragma once
// The recorder's session object: turns one record request into the movie and the recorders
// that fill it, and runs the recording from the requested start to the closed movie.
//
// Preparing makes the movie (exclusively, directly in the recordings folder), the recorders
// (screen, chapter marks, mouse, camera), the sound, the front-window reader (full screen), the
// red frame (fixed and mouse areas, when asked for) and the desktop cover. A request that
// cannot be recorded is answered with an error naming the reason, leaving nothing behind.
//
// The movie is journalled (MovieWriter.h): from the real start on, once a second, the recorded
// events go into the journal and the movie takes a checkpoint, so that a recorder that dies
// leaves a movie the next library scan rebuilds, short of at most the last seconds. A movie
// that cannot be written further (a full disk) stops the recording; what was written before
// stays a movie, and the notes at the end say why.
//
// Starting comes in two stages: the requested start sets every source going, and the real
// start, once each source has delivered data (a camera or a sound device that fails, or a source
// silent for 3 s, is given up), sets the time origin and lets them write. A screen or mouse
// recorder that fails before the real start fails the start: the recording is abandoned and its
// notes name the reason. Pauses move the origin on by their length, so
// the movie runs on without a gap. A stop is carried out on the main thread, once, never before
// 5 s of recording (it is deferred to that mark); a stop before the real start abandons the
// recording: the sources stop, the empty movie is removed and the end is reported as usual.
//
// Threads: the public calls come on the main thread except where noted; the recorders report
// data and moves on their own threads.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/display/Screens.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Object.h"
#include "recorder/PendingSources.h"
#include "recorder/RecorderCoordination.h"
#include "recorder/RecordingParts.h"
#include "recorder/RecordingPlan.h"
#include "recorder/RecordingTimeline.h"

namespace tvx {
class MovieWriter;
}

namespace tvx::recorder {

class ScreenRecorder;

// What the coordinator tells the program (the recorder's vended object).
class RecordingCoordinatorDelegate {
 public:
  virtual ~RecordingCoordinatorDelegate() = default;
  virtual void remotePauseStateChanged() {}
  virtual void showFinishingRecord() {}
  // The time limit ran out.
  virtual void stopRecord() = 0;
  // What did not go as asked (a sound device that went away, a movie that could not be
  // written further), just before doneRecording; dictionaries with the keys of
  // RemoteRecorderProtocol.h's recording_note.
  virtual void recordingNotes(const QList<QVariantMap>&) {}
  // The movie is written (or the recording was abandoned): the hot keys go, the GUI program is
  // told, the process may end.
  virtual void doneRecording() = 0;
};

class RecordingCoordinator : public RecorderCoordination {
 public:
  enum class State { Idle, Prepared, WaitingForData, Recording, Stopping, Done };

  // `parts` null: the real ones on the display.
  explicit RecordingCoordinator(RecordingCoordinatorDelegate* delegate, std::unique_ptr<RecordingParts> parts = {});
  ~RecordingCoordinator() override;

  // The folder the movie must be directly in (default: the recordings folder); the screens to
  // choose from (default: the display's).
  void setRecordingsFolder(const QString& folder) { recordingsFolder_ = folder; }
  void setScreens(const QList<Screen>& screens) { screens_ = screens; }
  // YES for the presses of the recorder's own hot keys (virtual key code, modifiers), which
  // the key-stroke capture leaves out.
  void setHotKeyFilter(std::function<bool(quint32, quint32)> filter) { hotKeyFilter_ = std::move(filter); }

  // Prepares the recording of the request; NO with the reason (naming the request key where one
  // is at fault) and nothing left behind when it cannot be recorded.
  bool prepareWithInfoDictionary(const QVariantMap& request, QString* error = nullptr);
  void startRecording();
  // Pausing and resuming; ignored before the real start.
  void promotePaused(bool paused);
  void toggleMouseFollowLock();
  void addChapterMark();
  // Any thread: handed to the main thread. A stop runs once per recording.
  void stopRecording(StopReason reason = StopReason::None) override;
  // Ends a recording that has not really started (the program quits, its peer died): the
  // sources stop, the movie is removed, every overlay and the sound route are undone, and
  // doneRecording is reported. After the real start it is a stop.
  void abandonRecording();

  // ---- what the recorders ask (RecorderCoordination)
  double recordStartTime() const override { return origin_.load(); }
  void recorderStartedProducingData(BaseRecorder& recorder) override;
  // A sound grabber's first sound (main thread): YES when the real start is due or done.
  bool soundStartedProducingData(const QString& source);
  int recordMode() const override { return plan_.mode; }
  quint32 recordingScreen() const override { return plan_.screen.displayId; }
  QRectF recordingScreenFrame() const override;
  void captureRectMovedTo(const QPointF& origin) override;
  void fullscreenRecordingRectChangedTo(const QRectF& frame) override;
  void mousePositionChangedTo(const QPointF& pointer) override;
  bool recordingHasStarted() const override;
  std::optional<double> pauseStartedAt() const override;
  std::optional<double> recordingTimeNow() const override;
  QList<RecordedSpan> recordedSpans() const override;
  std::optional<double> recordingEndTime() const override;
  std::optional<double> latestRecordingEnd() const override;

  // ---- state, for the program and tests
  State state() const { return state_; }
  const RecordingPlan& plan() const { return plan_; }
  QRectF recordRect() const;
  bool mouseFollowLocked() const { return mouseFollowLocked_; }
  bool isPaused() const;
  QString moviePath() const { return moviePath_; }
  // One follow step now (the follow timer's action).
  void updateMouseRect();
  // A mouse-area recording's area moved at once to where following would take it.
  void placeMouseAreaAroundPointer();
  // The real start's thread has finished its steps.
  void waitForRealStart();
  // The real start's steps of the main thread (key strokes, the window reader, the display
  // inhibition) are done.
  bool realStartComplete() const { return realStartComplete_; }

 private:
  void realStartDue(double now);  // under lock_
  void startRealRecord();
  void finishRealStartOnMain();
  void scheduleDeliveryCheck();
  void scheduleTimeLimit();
  // Runs `fn` on the main thread's next pass, unless the coordinator is gone by then.
  void later(std::function<void()> fn);
  void enterStopping();
  void stopNow();
  // The stopping steps every end shares: capture ends, the encoders drain, the frame goes
  // (`toMovie`: the program is told that the movie is being finished).
  void endCapture(bool toMovie);
  // Logs the rate the screen's frames achieved and the frames missed.
  void logRateAchieved() const;
  // The recorders, the sound, the inhibition and the cover go; the end is reported.
  void releaseEverything(bool report);
  // Ends the recording without a movie; `report`: tell the delegate it is done.
  void abandon(bool report);
  void cancelTimers();
  // Once a second while recording and finishing: the events and the samples go to the disk.
  void checkpoint();
  QList<QVariantMap> endNotes() const;
  // The reason of the first failure of a recorder the recording cannot go without (the screen,
  // the mouse; with `cameraToo` any), if any.
  std::optional<QString> recorderFailure(bool cameraToo) const;
  // The recording cannot start: it is abandoned, and the end's notes say why.
  void failStart(const QString& why);
  // Gives up the sources still awaited that failed (a camera): YES when there was one.
  bool giveUpFailedSources();
  // The screen recorder among the recorders, or null.
  std::shared_ptr<ScreenRecorder> screenRecorder() const;
  QString sourceName(const BaseRecorder& r) const;

  RecordingCoordinatorDelegate* delegate_;
  std::unique_ptr<RecordingParts> parts_;
  QString recordingsFolder_;
  QList<Screen> screens_;
  std::function<bool(quint32, quint32)> hotKeyFilter_;

  RecordingPlan plan_;
  std::unique_ptr<MovieWriter> movie_;
  QString moviePath_;
  QList<Ref<BaseRecorder>> recorders_;
  std::unique_ptr<RecordingSound> sound_;
  std::atomic<State> state_{State::Idle};

  // Guards the pending set, the report order, the timeline and the capture area.
  mutable std::mutex lock_;
  PendingSources pending_;
  QList<BaseRecorder*> allRecorders_;  // in the order of their first data
  RecordingTimeline timeline_;
  std::atomic<double> origin_{0};
  QRectF recordRect_;
  QRectF screenRect_;
  QPointF mouseTargetPoint_;
  std::atomic<bool> mouseFollowLocked_{true};
  bool followTimerRunning_ = false;
  bool soundWriting_ = false;
  std::thread realStartThread_;

  std::shared_ptr<Timer> followTimer_, timeLimitTimer_, deferredStopTimer_, deliveryTimer_, checkpointTimer_;
  std::optional<double> writeFailedAt_;  // seconds of recording when the movie first failed
  QString startFailure_;                 // why the recording could not start
  bool stopPerformSet_ = false;
  bool startingSources_ = false;  // startRecording is setting the sources going
  bool keyStrokesRunning_ = false;
  bool inhibited_ = false;
  std::atomic<bool> realStartComplete_{false};
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tvx::recorder
