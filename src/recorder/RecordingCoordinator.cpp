#include "recorder/RecordingCoordinator.h"

#include <QFile>
#include <cstring>

#include "frontend/hotkeys/RecordingSummary.h"
#include "frontend/hotkeys/RemoteRecorderProtocol.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/System.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/BaseRecorder.h"
#include "recorder/MouseRecorder.h"
#include "recorder/PixelBufferRecorder.h"
#include "recorder/RecordingParts.h"
#include "recorder/ScreenRecorder.h"

namespace tvx::recorder {

namespace {

// How often the movie and the recorded events go to the disk while recording: a recorder that
// dies loses about this much more than what its encoders held.
constexpr double kCheckpointInterval = 1.0;

QString plannedName(PlannedRecorder kind) {
  switch (kind) {
    case PlannedRecorder::Screen: return QStringLiteral("screen recorder");
    case PlannedRecorder::ChapterMark: return QStringLiteral("chapter-mark recorder");
    case PlannedRecorder::Mouse: return QStringLiteral("mouse recorder");
    case PlannedRecorder::Camera: return QStringLiteral("camera recorder");
  }
  return {};
}

}  // namespace

RecordingCoordinator::RecordingCoordinator(RecordingCoordinatorDelegate* delegate, std::unique_ptr<RecordingParts> parts)
    : delegate_(delegate), parts_(parts ? std::move(parts) : createDisplayRecordingParts()) {}

RecordingCoordinator::~RecordingCoordinator() {
  const State s = state_;
  if (s == State::Prepared || s == State::WaitingForData || s == State::Recording) abandon(false);
  cancelTimers();
  if (realStartThread_.joinable()) realStartThread_.join();
}

void RecordingCoordinator::later(std::function<void()> fn) {
  // Nothing runs on a coordinator that has gone meanwhile (both sides are on the main thread).
  std::weak_ptr<int> alive = alive_;
  performOnMainThread(
      [alive, fn = std::move(fn)] {
        if (!alive.expired()) fn();
      },
      false);
}

QString RecordingCoordinator::sourceName(const BaseRecorder& r) const {
  for (qsizetype i = 0; i < recorders_.size() && i < plan_.recorders.size(); ++i)
    if (recorders_.at(i).get() == &r) return plannedName(plan_.recorders.at(i));
  return r.className();
}

bool RecordingCoordinator::prepareWithInfoDictionary(const QVariantMap& request, QString* error) {
  TVX_ASSERT(state_ == State::Idle, "a coordinator prepares one recording");
  QString why;
  auto refuse = [&](const QString& reason) {
    logLine(QStringLiteral("The recording cannot be prepared: %1").arg(reason));
    if (error) *error = reason;
    return false;
  };
  if (screens_.isEmpty()) screens_ = screens();
  std::optional<RecordingPlan> plan = planRecording(request, screens_, &why);
  if (!plan) return refuse(why);
  if (recordingsFolder_.isEmpty()) recordingsFolder_ = System::recordingsFolder();
  std::unique_ptr<MovieWriter> movie = createRecordingMovie(plan->request.path, recordingsFolder_, &why, true);
  if (!movie) return refuse(why);
  QList<Ref<BaseRecorder>> recorders = parts_->makeRecorders(*plan, &why);
  if (recorders.isEmpty()) {
    movie->abandon();
    QFile::remove(plan->request.path);
    return refuse(why);
  }
  // The camera may have been left out: it is the last one planned.
  if (recorders.size() < plan->recorders.size()) plan->recorders = plan->recorders.mid(0, recorders.size());
  plan_ = *plan;
  movie_ = std::move(movie);
  moviePath_ = plan_.request.path;
  recorders_ = recorders;
  {
    std::lock_guard lock(lock_);
    recordRect_ = plan_.recordRect;
    screenRect_ = plan_.screen.frame;
  }

  sound_ = parts_->makeSound(plan_, *movie_, *this);
  for (const Ref<BaseRecorder>& r : recorders_) {
    if (r->isAVideoRecorder()) {
      auto* video = static_cast<PixelBufferRecorder*>(r.get());
      video->setCaptureRect(plan_.recordRect);
      video->setOriginalSize(plan_.originalRecordSize);
    }
    r->setFrameRate(plan_.request.frameRate);
    r->setRecordingCoordinator(this);
    r->prepareForRecordWithMovie(*movie_);
  }
  // Without the screen's or the mouse's track there is no recording; a camera that could not
  // make its track is recorded without.
  for (qsizetype i = 0; i < recorders_.size(); ++i) {
    const Ref<BaseRecorder>& r = recorders_.at(i);
    if (r->failure() == StopReason::None) continue;
    if (plan_.recorders.at(i) == PlannedRecorder::Camera) {
      logLine(QStringLiteral("The camera cannot be recorded (%1); recording without it").arg(r->lastError()));
      plan_.recorders.removeAt(i);
      recorders_.removeAt(i);
      break;
    }
    why = QStringLiteral("%1: %2").arg(plannedName(plan_.recorders.at(i)), r->lastError());
    state_ = State::Prepared;
    abandon(false);
    state_ = State::Idle;
    return refuse(why);
  }
  parts_->recordersPrepared();
  if (plan_.frontWindowReader) parts_->startFrontWindowReader(plan_);
  if (plan_.showFrame)
    parts_->showRecordAreaFrame(QRectF(plan_.recordRect.topLeft(), plan_.originalRecordSize), plan_.recordRect);
  mouseFollowLocked_ = plan_.mouseFollowLocked;
  if (plan_.desktopCover) parts_->showDesktopCover(plan_);
  {
    std::lock_guard lock(lock_);
    for (qsizetype i = 0; i < recorders_.size(); ++i)
      if (plan_.recorders.at(i) != PlannedRecorder::ChapterMark) pending_.add(plannedName(plan_.recorders.at(i)));
    if (sound_)
      for (const QString& source : sound_->sources()) pending_.add(source);
  }
  parts_->startCamera();
  state_ = State::Prepared;
  if (error) error->clear();
  return true;
}

void RecordingCoordinator::startRecording() {
  if (state_ != State::Prepared) return;
  state_ = State::WaitingForData;
  const double now = Clock::current().now();
  {
    std::lock_guard lock(lock_);
    pending_.requestedStart(now);
  }
  if (sound_) sound_->start();
  placeMouseAreaAroundPointer();
  // A recorder that fails as it starts asks for a stop on this thread, at once: its failure is
  // looked at once every source has been set going.
  startingSources_ = true;
  for (const Ref<BaseRecorder>& r : recorders_) r->startProcessQueue();
  for (const Ref<BaseRecorder>& r : recorders_) r->startRecord();
  startingSources_ = false;
  // A thread that could not be made fails the start here, before any source has delivered.
  if (const std::optional<QString> why = recorderFailure(false)) {
    failStart(*why);
    return;
  }
  giveUpFailedSources();
  scheduleDeliveryCheck();
}

bool RecordingCoordinator::giveUpFailedSources() {
  bool dropped = false;
  std::lock_guard lock(lock_);
  for (qsizetype i = 0; i < recorders_.size(); ++i) {
    const Ref<BaseRecorder>& r = recorders_.at(i);
    const QString name = plannedName(plan_.recorders.at(i));
    if (r->failure() == StopReason::None || !pending_.pending().contains(name)) continue;
    dropped = true;
    if (pending_.failed(name, r->lastError())) realStartDue(Clock::current().now());
  }
  return dropped;
}

std::optional<QString> RecordingCoordinator::recorderFailure(bool cameraToo) const {
  for (qsizetype i = 0; i < recorders_.size() && i < plan_.recorders.size(); ++i) {
    const Ref<BaseRecorder>& r = recorders_.at(i);
    if ((!cameraToo && plan_.recorders.at(i) == PlannedRecorder::Camera) || r->failure() == StopReason::None) continue;
    return QStringLiteral("%1: %2").arg(plannedName(plan_.recorders.at(i)), r->lastError());
  }
  return std::nullopt;
}

void RecordingCoordinator::failStart(const QString& why) {
  logLine(QStringLiteral("The recording cannot start: %1").arg(why));
  startFailure_ = why;
  abandon(true);
}

void RecordingCoordinator::scheduleTimeLimit() {
  // The time limit counts from the first frame (the time origin), so a limited recording is as
  // long as its limit, and runs on through pauses.
  if (plan_.request.recordTimeout <= 0 || timeLimitTimer_) return;
  double left;
  {
    std::lock_guard lock(lock_);
    left = plan_.request.recordTimeout - (Clock::current().now() - timeline_.firstOrigin());
  }
  timeLimitTimer_ = Timer::scheduled(std::max(0.0, left), false, [this](Timer&) {
    if (delegate_) delegate_->stopRecord();
  });
}

void RecordingCoordinator::scheduleDeliveryCheck() {
  std::optional<double> deadline;
  {
    std::lock_guard lock(lock_);
    deadline = pending_.nextDeadline();
  }
  if (!deadline) return;
  deliveryTimer_ = Timer::scheduled(std::max(0.0, *deadline - Clock::current().now()), false, [this](Timer&) {
    if (state_ != State::WaitingForData) return;
    const double now = Clock::current().now();
    std::lock_guard lock(lock_);
    if (pending_.expire(now)) realStartDue(now);
  });
}

void RecordingCoordinator::recorderStartedProducingData(BaseRecorder& recorder) {
  const QString name = sourceName(recorder);
  std::lock_guard lock(lock_);
  if (pending_.realStartDue()) {
    // A source given up for its silence that comes after all still records.
    if (!pending_.delivering().contains(name) && !allRecorders_.contains(&recorder) && timeline_.hasStarted()) {
      allRecorders_.append(&recorder);
      recorder.setWriteToMovie();
    }
    return;
  }
  if (!pending_.pending().contains(name)) return;
  allRecorders_.append(&recorder);
  if (pending_.delivered(name)) realStartDue(Clock::current().now());
}

bool RecordingCoordinator::soundStartedProducingData(const QString& source) {
  std::lock_guard lock(lock_);
  if (pending_.realStartDue()) return timeline_.hasStarted();
  if (pending_.delivered(source)) realStartDue(Clock::current().now());
  return pending_.realStartDue();
}

void RecordingCoordinator::realStartDue(double now) {
  if (state_ == State::Stopping || state_ == State::Done) return;
  // The time origin is set here, under the lock, so a stop or pause never sees a half start.
  timeline_.realStart(now);
  origin_ = now;
  state_ = State::Recording;
  realStartThread_ = std::thread([this] { startRealRecord(); });
}

void RecordingCoordinator::startRealRecord() {
  QList<BaseRecorder*> reporters;
  {
    std::lock_guard lock(lock_);
    reporters = allRecorders_;
  }
  for (BaseRecorder* r : reporters) r->setWriteToMovie();
  if (sound_) sound_->setWriteToMovie();
  // The key-stroke monitor, the window reader and the session bus belong to the main thread.
  later([this] { finishRealStartOnMain(); });
}

void RecordingCoordinator::finishRealStartOnMain() {
  if (state_ != State::Recording) return;
  scheduleTimeLimit();
  if (plan_.request.recordNormalKeys || plan_.request.recordMetaKeys) {
    parts_->startKeyStrokes(
        plan_.request.recordNormalKeys, plan_.request.recordMetaKeys,
        [this] { return recordingTimeNow().value_or(0.0); }, hotKeyFilter_);
    keyStrokesRunning_ = true;
  }
  if (plan_.frontWindowReader) parts_->readFrontWindowOnce();
  if (plan_.request.suppressScreensaver) {
    inhibited_ = parts_->inhibitDisplaySleep();
    if (!inhibited_) logLine(QStringLiteral("IOPMAssertionCreate() failed, cannot suppress screen saver."));
  }
  checkpointTimer_ = Timer::scheduled(kCheckpointInterval, true, [this](Timer&) { checkpoint(); });
  realStartComplete_ = true;
}

void RecordingCoordinator::checkpoint() {
  if (!movie_ || movie_->isClosed() || (state_ != State::Recording && state_ != State::Stopping)) return;
  parts_->journalEvents();
  if (const std::optional<double> t = recordingTimeNow()) movie_->setRecoveryExtent(int64_t(*t * 600.0));
  if (movie_->checkpoint()) return;
  logLine(QStringLiteral("The movie %1 cannot be written further: %2").arg(moviePath_, movie_->errorString()));
  stopRecording(StopReason::WriteFailed);
}

QList<QVariantMap> RecordingCoordinator::endNotes() const {
  namespace note = recording_note;
  QList<QVariantMap> notes;
  if (sound_)
    for (const RecordingSound::EndedEarly& e : sound_->sourcesEndedEarly())
      notes.append({{note::kKind, note::kSoundEnded}, {note::kTrack, e.track}, {note::kTime, e.seconds}});
  // Every read of the screen failed (an X server that keeps its root window's pixels to itself,
  // as a rootless XWayland does): the movie has no picture of it, which nothing else would say.
  if (const auto screen = screenRecorder()) {
    const BaseRecorder::FrameCounts counts = screen->frameCounts();
    if (counts.written == 0 && counts.lostTo(BaseRecorder::Loss::ReadFailed) > 0) notes.append({{note::kKind, note::kScreenUnread}});
  }
  // The desktop was to send the pointer apart from the picture and did not: the movie has no
  // pointer (or none for a while), which nothing else would say.
  for (const Ref<BaseRecorder>& r : recorders_)
    if (auto mouse = std::dynamic_pointer_cast<MouseRecorder>(r); mouse && mouse->pointerSource())
      if (const auto missing = mouse->pointerSource()->missingPointer()) {
        QVariantMap n{{note::kKind, note::kPointerUnsent}};
        if (missing->cameAfter) n.insert(note::kTime, *missing->cameAfter);
        notes.append(n);
      }
  if (movie_ && movie_->hasFailed()) {
    const int err = movie_->failureErrorNumber();
    const double at = writeFailedAt_.value_or(recordingTimeNow().value_or(0.0));
    notes.append({{note::kKind, note::kWriteFailed},
                  {note::kTime, at},
                  {note::kError, QString::fromLocal8Bit(strerror(err))},
                  {note::kErrno, err},
                  {note::kKept, movie_->isPlayable()}});
  }
  return notes;
}

void RecordingCoordinator::waitForRealStart() {
  if (realStartThread_.joinable()) realStartThread_.join();
}

void RecordingCoordinator::promotePaused(bool paused) {
  if (state_ != State::Recording) return;
  {
    std::lock_guard lock(lock_);
    if (!timeline_.setPaused(paused, Clock::current().now())) return;
    origin_ = timeline_.origin();
  }
  if (sound_) sound_->setPaused(paused);
  for (const Ref<BaseRecorder>& r : recorders_) r->setPaused(paused);
  parts_->setKeyStrokesPaused(paused);
  if (delegate_) delegate_->remotePauseStateChanged();
}

bool RecordingCoordinator::isPaused() const {
  std::lock_guard lock(lock_);
  return timeline_.isPaused();
}

void RecordingCoordinator::placeMouseAreaAroundPointer() {
  // A mouse area starts around the pointer, from the first frame: the area chosen before gives
  // its size, not its place (following would only glide there over the first seconds).
  if (plan_.mode != 3) return;
  std::optional<QPointF> pointer;
  for (qsizetype i = 0; i < recorders_.size() && !pointer; ++i)
    if (plan_.recorders.at(i) == PlannedRecorder::Mouse)
      if (auto* mouse = dynamic_cast<MouseRecorder*>(recorders_.at(i).get())) pointer = mouse->currentPointerPosition();
  if (!pointer) return;
  QRectF rect;
  {
    std::lock_guard lock(lock_);
    mouseTargetPoint_ = mouseTargetPoint(*pointer, recordRect_.size(), screenRect_);
    recordRect_.moveTo(mouseTargetPoint_);
    rect = recordRect_;
  }
  parts_->moveCaptureArea(rect);
  parts_->captureAreaSettled();
}

void RecordingCoordinator::toggleMouseFollowLock() {
  if (plan_.mode != 3) return;
  mouseFollowLocked_ = !mouseFollowLocked_;
  if (followTimer_) followTimer_->invalidate();
  followTimer_.reset();
  std::lock_guard lock(lock_);
  followTimerRunning_ = false;
}

void RecordingCoordinator::mousePositionChangedTo(const QPointF& pointer) {
  if (plan_.mode != 3 || mouseFollowLocked_) return;
  bool startTimer = false;
  {
    std::lock_guard lock(lock_);
    mouseTargetPoint_ = mouseTargetPoint(pointer, recordRect_.size(), screenRect_);
    startTimer = !followTimerRunning_;
    followTimerRunning_ = true;
  }
  updateMouseRect();
  if (!startTimer) return;
  // Timers run on the main thread; the pointer is reported on the mouse recorder's thread.
  later(
      [this] {
        if (state_ == State::Stopping || state_ == State::Done) return;
        if (followTimer_ && followTimer_->isValid()) return;
        {
          std::lock_guard lock(lock_);
          if (!followTimerRunning_) return;
        }
        const double interval = 1.0 / std::max(1, plan_.request.frameRate);
        followTimer_ = Timer::scheduled(interval, true, [this](Timer& t) {
          updateMouseRect();
          std::lock_guard lock(lock_);
          if (followTimerRunning_) return;
          t.invalidate();
        });
      });
}

void RecordingCoordinator::updateMouseRect() {
  QRectF rect;
  bool settled = false;
  {
    std::lock_guard lock(lock_);
    const FollowStep step = followStep(recordRect_.topLeft(), mouseTargetPoint_, plan_.request.frameRate);
    recordRect_.moveTo(step.origin);
    rect = recordRect_;
    // Following rests once a step of the timer is below half a point on both axes.
    if (step.done && followTimerRunning_ && isMainThread() && followTimer_ && followTimer_->isValid()) {
      followTimerRunning_ = false;
      settled = true;
    }
  }
  parts_->moveCaptureArea(rect);
  if (settled) parts_->captureAreaSettled();
}

QRectF RecordingCoordinator::recordRect() const {
  std::lock_guard lock(lock_);
  return recordRect_;
}

QRectF RecordingCoordinator::recordingScreenFrame() const {
  std::lock_guard lock(lock_);
  return screenRect_;
}

void RecordingCoordinator::captureRectMovedTo(const QPointF& origin) {
  QRectF rect;
  {
    std::lock_guard lock(lock_);
    recordRect_.moveTo(origin);
    rect = recordRect_;
  }
  parts_->windowAreaMoved(rect);
}

void RecordingCoordinator::fullscreenRecordingRectChangedTo(const QRectF& frame) {
  {
    std::lock_guard lock(lock_);
    screenRect_ = frame;
    if (plan_.mode == 0) recordRect_ = frame;
  }
  parts_->screenFrameChanged(frame, plan_.mode == 0);
}

void RecordingCoordinator::addChapterMark() {
  if (state_ == State::Recording) parts_->addChapterMark();
}

bool RecordingCoordinator::recordingHasStarted() const {
  std::lock_guard lock(lock_);
  return timeline_.hasStarted();
}

std::optional<double> RecordingCoordinator::pauseStartedAt() const {
  std::lock_guard lock(lock_);
  if (!timeline_.isPaused()) return std::nullopt;
  // While paused the recording time is held at the pause point.
  return timeline_.origin() + timeline_.recordingTime(0).value_or(0);
}

std::optional<double> RecordingCoordinator::recordingTimeNow() const {
  std::lock_guard lock(lock_);
  return timeline_.recordingTime(Clock::current().now());
}

QList<RecordedSpan> RecordingCoordinator::recordedSpans() const {
  std::lock_guard lock(lock_);
  return timeline_.spans();
}

std::optional<double> RecordingCoordinator::recordingEndTime() const {
  std::lock_guard lock(lock_);
  return timeline_.endTime();
}

std::optional<double> RecordingCoordinator::latestRecordingEnd() const {
  std::lock_guard lock(lock_);
  if (const std::optional<double> end = timeline_.endTime()) return end;
  if (plan_.request.recordTimeout <= 0) return std::nullopt;
  // The limit counts in clock time from the first frame, through pauses.
  return timeline_.recordingTime(timeline_.firstOrigin() + plan_.request.recordTimeout);
}

void RecordingCoordinator::stopRecording(StopReason reason) {
  if (!isMainThread()) {
    later([this, reason] { stopRecording(reason); });
    return;
  }
  if (startingSources_ && reason != StopReason::None) return;  // startRecording looks at it
  const State s = state_;
  if (reason == StopReason::WriteFailed && s == State::Recording && !writeFailedAt_) writeFailedAt_ = recordingTimeNow();
  if (s == State::Idle || s == State::Stopping || s == State::Done) return;
  if (s == State::WaitingForData && reason != StopReason::None) {
    // Without the screen's or the mouse's track there is no recording: the start fails with
    // the reason. A camera that fails before delivering is given up, as one that cannot make
    // its track is; the others go on.
    if (const std::optional<QString> why = recorderFailure(false)) {
      failStart(*why);
      return;
    }
    if (giveUpFailedSources()) return;
    // A camera that failed after its first data, before the others delivered: nothing to give
    // up, and the recording ends as before, with the reason.
    if (const std::optional<QString> why = recorderFailure(true)) {
      failStart(*why);
      return;
    }
  }
  if (s == State::Prepared || s == State::WaitingForData) {
    abandon(true);
    return;
  }
  StopDecision decision;
  {
    std::lock_guard lock(lock_);
    decision = decideStop(Clock::current().now() - timeline_.origin(), stopPerformSet_);
  }
  switch (decision.kind) {
    case StopDecision::Ignored: return;
    case StopDecision::Deferred:
      deferredStopTimer_ = Timer::scheduled(decision.delay, false, [this](Timer&) {
        if (state_ == State::Recording) stopNow();
      });
      return;
    case StopDecision::BeforeStart:  // the origin is set whenever the state is Recording
    case StopDecision::Now: stopNow(); return;
  }
}

void RecordingCoordinator::abandonRecording() {
  const State s = state_;
  if (s == State::Recording)
    stopRecording();
  else if (s == State::Prepared || s == State::WaitingForData)
    abandon(true);
}

void RecordingCoordinator::cancelTimers() {
  for (std::shared_ptr<Timer>* t : {&timeLimitTimer_, &followTimer_, &deferredStopTimer_, &deliveryTimer_}) {
    if (*t) (*t)->invalidate();
    t->reset();
  }
  std::lock_guard lock(lock_);
  followTimerRunning_ = false;
}

void RecordingCoordinator::enterStopping() {
  // Under the lock: a source reporting now sees the stop and starts nothing.
  std::lock_guard lock(lock_);
  state_ = State::Stopping;
}

void RecordingCoordinator::endCapture(bool toMovie) {
  cancelTimers();
  if (sound_) sound_->stopCapturing();
  parts_->stopCamera();
  if (realStartThread_.joinable()) realStartThread_.join();
  if (keyStrokesRunning_) parts_->stopKeyStrokes();
  keyStrokesRunning_ = false;
  for (const Ref<BaseRecorder>& r : recorders_) r->stopRecord();
  if (sound_) sound_->restoreOutput();
  if (toMovie && delegate_) delegate_->showFinishingRecord();
  for (const Ref<BaseRecorder>& r : recorders_) r->finishPendingFrames();
  if (toMovie) logRateAchieved();
  if (plan_.frontWindowReader) parts_->stopFrontWindowReader();
  if (sound_) sound_->finish();
  if (plan_.showFrame) parts_->removeRecordAreaFrame();
}

std::shared_ptr<ScreenRecorder> RecordingCoordinator::screenRecorder() const {
  for (const Ref<BaseRecorder>& r : recorders_)
    if (auto screen = std::dynamic_pointer_cast<ScreenRecorder>(r)) return screen;
  return nullptr;
}

void RecordingCoordinator::logRateAchieved() const {
  // The screen's frames tell the rate the recording achieved (the GUI program shows this line).
  const auto screen = screenRecorder();
  if (!screen) return;
  logLine(screen->rateSummary().logLine());
}

void RecordingCoordinator::releaseEverything(bool report) {
  recorders_.clear();
  {
    std::lock_guard lock(lock_);
    allRecorders_.clear();
  }
  parts_->releaseRecorders();
  sound_.reset();
  if (inhibited_) parts_->releaseDisplaySleep();
  inhibited_ = false;
  if (plan_.desktopCover) parts_->removeDesktopCover();
  state_ = State::Done;
  if (report && delegate_) delegate_->doneRecording();
}

void RecordingCoordinator::stopNow() {
  enterStopping();
  parts_->forceReadOneFrame();
  {
    // Every track ends here: the video's last frame lasts until this time, the sound is cut at it.
    std::lock_guard lock(lock_);
    timeline_.end(Clock::current().now());
  }
  endCapture(true);
  parts_->writeMouseEvents();
  if (plan_.request.recordMetaKeys || plan_.request.recordNormalKeys) parts_->writeKeyStrokes();
  for (const Ref<BaseRecorder>& r : recorders_) r->finalizeRecord();
  Clock::current().runFor(1.0);
  if (checkpointTimer_) checkpointTimer_->invalidate();
  checkpointTimer_.reset();
  QString why;
  if (!movie_->close(&why))
    logLine(movie_->isPlayable()
                ? QStringLiteral("The movie %1 keeps what was written before a write failed: %2").arg(moviePath_, why)
                : QStringLiteral("The movie %1 could not be written: %2").arg(moviePath_, why));
  const QList<QVariantMap> notes = endNotes();
  if (!notes.isEmpty() && delegate_) delegate_->recordingNotes(notes);
  releaseEverything(true);
}

void RecordingCoordinator::abandon(bool report) {
  enterStopping();
  if (checkpointTimer_) checkpointTimer_->invalidate();
  checkpointTimer_.reset();
  endCapture(false);
  if (movie_ && !movie_->isClosed()) {
    movie_->abandon();
    QFile::remove(moviePath_);
    logLine(recordingHasStarted() ? QStringLiteral("The recording ended without being stopped; no movie was written.")
                                  : QStringLiteral("The recording was stopped before it started; no movie was written."));
  }
  if (report && delegate_ && !startFailure_.isEmpty())
    delegate_->recordingNotes({{{recording_note::kKind, recording_note::kStartFailed}, {recording_note::kError, startFailure_}}});
  releaseEverything(report);
}

}  // namespace tvx::recorder
