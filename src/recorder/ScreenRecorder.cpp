#include "recorder/ScreenRecorder.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

#include <QImage>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/foundation/Clock.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/RecordedMovie.h"

namespace tvx::recorder {

TVX_DEFINE_CLASS(ScreenRecorder) {}

// ---- FramePacer -----------------------------------------------------------------------------------

void FramePacer::start(double now, int rate) {
  interval_ = 1.0 / double(std::max(1, rate));
  // One read to spend and one spare; the spacing rule holds the first back for 0.001 s.
  credit_ = 2.0;
  creditTime_ = now;
  lastRead_ = now + 0.001 - interval_ / 2;
  nextCheck_ = now + 0.1;
}

void FramePacer::renew(double now, int rate) {
  credit_ = creditAt(now);
  creditTime_ = now;
  interval_ = 1.0 / double(std::max(1, rate));
}

void FramePacer::didRead(double now) {
  credit_ = std::max(0.0, creditAt(now) - 1.0);
  creditTime_ = now;
  lastRead_ = now;
}

double FramePacer::nextAllowed() const {
  const double credit = creditAt(creditTime_);
  const double byCredit = credit >= 1.0 ? creditTime_ : creditTime_ + (1.0 - credit) * interval_;
  return std::max(byCredit, lastRead_ + interval_ / 2);
}

bool FramePacer::checkDue(double now) {
  if (now < nextCheck_) return false;
  nextCheck_ = now + 0.1;
  return true;
}

// ---- capture threads ------------------------------------------------------------------------------

namespace {

// The timer thread and the record loop must run within a frame interval of a change, also while
// the machine is busy, or the state is gone before it is read. Each asks for the lowest
// real-time priority (round robin, so they share a processor fairly); where that is not
// permitted, for the lowest nice value the process's limit allows (at most 10 below its own),
// and otherwise keeps the normal scheduling. Both threads only wait and copy, a few
// milliseconds per frame; the encoder keeps the normal priority. Which one applies is logged
// once per process.
void raiseCaptureThreadPriority() {
  static std::once_flag logged;
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  const int rt = pthread_setschedparam(pthread_self(), SCHED_RR, &param);
  if (rt == 0) {
    std::call_once(logged, [&] {
      logLine(QStringLiteral("capture threads run with real-time priority (SCHED_RR %1)").arg(param.sched_priority));
    });
    return;
  }
  // The thread's own nice value (setpriority takes a thread id under Linux).
  const id_t thread = id_t(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  rlimit limit{};
  int wanted = current;
  if (errno == 0 && getrlimit(RLIMIT_NICE, &limit) == 0) {
    const long long floor = limit.rlim_cur == RLIM_INFINITY ? -20 : 20 - (long long)limit.rlim_cur;
    wanted = int(std::max<long long>({floor, -20, (long long)current - 10}));
  }
  if (wanted < current && setpriority(PRIO_PROCESS, thread, wanted) == 0) {
    std::call_once(logged, [&] {
      logLine(QStringLiteral("capture threads run with nice %1 (real-time priority refused, error %2)").arg(wanted).arg(rt));
    });
    return;
  }
  std::call_once(logged, [&] {
    logLine(QStringLiteral("capture threads keep the normal priority (real-time priority refused, error %1; "
                           "no lower nice value allowed)")
                .arg(rt));
  });
}

}  // namespace

// ---- rules ----------------------------------------------------------------------------------------

int ScreenRecorder::captureWidth(int mode, double requestedWidth, double screenWidth) {
  const int w = int(std::trunc(requestedWidth));
  if (mode == 0 || w % 16 == 0) return w;
  const int rounded = (w / 16 + 1) * 16;
  return rounded > int(screenWidth) ? int(screenWidth) : rounded;
}

// ---- life ------------------------------------------------------------------------------------------

ScreenRecorder::~ScreenRecorder() {
  if (isRunning()) stopRecord();
}

bool ScreenRecorder::initWithRecordRect(const QRectF& rect, quint32 displayId, std::shared_ptr<ScreenSource> source) {
  init();
  if (!source) {
    logLine(QStringLiteral("No fullscreen renderer determined, Tavolux needs one."));
    return false;
  }
  source_ = std::move(source);
  displayId_ = displayId;
  setCaptureRect(rect);
  QPointF screenOrigin;
  if (auto frame = source_->screenFrame(displayId)) screenOrigin = QPointF(frame->x(), frame->y());
  reader_ = alloc<ScreenReader>();
  reader_->initWithSource(source_.get(), QRectF(QPointF(0, 0), captureRect_.size()), screenOrigin);
  return true;
}

QString ScreenRecorder::trackName() const { return kScreenTrackName; }

void ScreenRecorder::adjustEncoderSettings(VideoEncoderSettings& settings) const {
  // Up to four of the processors this process may use: a full-screen frame then encodes in
  // well under a frame interval at 60 fps, and the capture threads keep processors of their own.
  cpu_set_t set;
  CPU_ZERO(&set);
  const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  settings.threads = std::clamp(usable / 2, 1, 4);
}

void ScreenRecorder::moveCaptureRect(const QRectF& rect) {
  {
    std::lock_guard lock(rectMutex_);
    setCaptureRect(rect, false);
  }
  setScreenChanged(true);
}

void ScreenRecorder::setWindowNumber(quint32 window) {
  windowNumber_ = window;
  if (source_) source_->followWindow(window);
}

QRectF ScreenRecorder::currentCaptureRect() const {
  std::lock_guard lock(rectMutex_);
  return captureRect_;
}

void ScreenRecorder::prepareForRecordWithMovie(MovieWriter& movie) {
  PixelBufferRecorder::prepareForRecordWithMovie(movie);
  if (failure() != StopReason::None || !pool_ || !reader_) return;
  // The first read would otherwise make the source's shared memory and fault in its pages
  // while the screen goes on changing: the frames meanwhile would be lost.
  if (FrameBufferRef scratch = pool_->take()) reader_->prepareToFill(*scratch, screenRelative(captureRect_));
}

QRectF ScreenRecorder::screenRelative(const QRectF& rect) const {
  const QPointF origin = coordinator_ ? coordinator_->recordingScreenOrigin() : QPointF();
  return QRectF(rect.x() - origin.x(), rect.y() - origin.y(), rect.width(), rect.height());
}

void ScreenRecorder::startRecord() {
  auto weakSelf = std::weak_ptr<ScreenRecorder>(selfAs<ScreenRecorder>());
  source_->setReconfigurationCallback([weakSelf](quint32 id, quint32 flags) {
    if (auto self = weakSelf.lock()) self->displayReconfigured(id, flags);
  });
  {
    std::lock_guard lock(countMutex_);
    recordOnceEvenIfClean_ = true;
    loopEnded_ = false;
  }
  PixelBufferRecorder::startRecord();
  // Without either thread no frame would be recorded: the recording stops with the reason.
  if (!startThread(recordThread_, &ScreenRecorder::recordLoopBody)) {
    std::lock_guard lock(countMutex_);
    loopEnded_ = true;
    return;
  }
  startThread(timerThread_, &ScreenRecorder::timerThreadBody);
}

namespace {
// The recorder whose record loop runs on this thread, if any.
thread_local const ScreenRecorder* recordLoopOf = nullptr;
}  // namespace

void ScreenRecorder::setWriteToMovie() {
  if (writeToMovie()) return;
  PixelBufferRecorder::setWriteToMovie();
  // Told by the loop itself (its first delivery), the read it is making is recorded already.
  if (recordLoopOf == this) return;
  {
    std::lock_guard lock(countMutex_);
    recordOnceEvenIfClean_ = true;
    startReadDue_ = true;
    timerCv_.notify_all();
  }
  if (source_) source_->interruptWait();  // the timer stops waiting for the screen
}

bool ScreenRecorder::startThread(std::thread& thread, void (ScreenRecorder::*body)()) {
  try {
    thread = std::thread([this, body] { (this->*body)(); });
    return true;
  } catch (const std::system_error& e) {
    fail(StopReason::ThreadFailed,
         QStringLiteral("ERROR; return code from pthread_create() is %1").arg(e.code().value()), true);
    return false;
  }
}

void ScreenRecorder::stopRecord() {
  PixelBufferRecorder::stopRecord();
  if (source_) source_->interruptWait();
  {
    std::lock_guard lock(countMutex_);
    countCv_.notify_all();
    timerCv_.notify_all();
  }
  if (timerThread_.joinable()) timerThread_.join();
  if (recordThread_.joinable()) recordThread_.join();
  if (source_) source_->setReconfigurationCallback(nullptr);
}

// ---- requests --------------------------------------------------------------------------------------

void ScreenRecorder::setScreenChanged(bool changed) {
  {
    std::lock_guard lock(countMutex_);
    screenChanged_ = changed;
  }
  if (changed && source_) source_->interruptWait();  // the timer stops waiting for the screen
}

bool ScreenRecorder::readScreenAndCompress(double deadline) {
  if (!isRunning()) return false;
  bool wanted;
  {
    std::lock_guard lock(countMutex_);
    wanted = screenChanged_ || recordOnceEvenIfClean_ || changeTaken_;
  }
  // Outside the lock: the wait ends when the server reports a change, at the deadline, or when
  // setScreenChanged or the stop interrupts it. A read that is wanted anyway (the first one, a
  // moved area) takes the changes made so far with it, so the next wait starts from this read:
  // otherwise its first answer would ask for the same state again and spend the credit that the
  // next state needs.
  ScreenChanges changes;
  if (source_) changes = wanted ? source_->changesUpToNow() : source_->waitForChanges(deadline);
  std::lock_guard lock(countMutex_);
  if (!isRunning() || !(wanted || changes.changed || screenChanged_)) return false;
  // A change a look took, and nothing since: this request reads the state it found, which was
  // counted as not asked for.
  if (std::exchange(changeTaken_, false) && std::exchange(changeTakenCounted_, false) && !changes.changed &&
      !screenChanged_ && recordingNow() && notAsked_ > 0)
    --notAsked_;
  changeTakenCounted_ = false;
  if (changes.everywhere)
    pendingChanges_ = Damage::all();
  else
    for (const QRect& r : changes.rects) pendingChanges_.region += r;
  // Asked for outside the source's reports (the coordinator moved the area): read it whole.
  if (screenChanged_) wholeRequested_ = true;
  // The loop has not yet taken the request before: the state it was for is lost.
  if (requested_ > taken_ && recordingNow()) {
    noteFramesRequested();
    noteFrameLost(Loss::Collapsed);
  }
  ++requested_;  // requests made before the loop is ready collapse into one read
  requestedAt_ = Clock::current().now();
  ++framesRequested_;
  countCv_.notify_all();
  screenChanged_ = false;
  if (recordOnceEvenIfClean_) setForceKeyFrame(true);
  return true;
}

void ScreenRecorder::lookForUnaskedChange() {
  if (!source_ || !isRunning()) return;
  const ScreenChanges changes = source_->waitForChanges(Clock::current().now());
  if (!changes.changed) return;
  std::lock_guard lock(countMutex_);
  if (!isRunning()) return;
  if (changes.everywhere)
    pendingChanges_ = Damage::all();
  else
    for (const QRect& r : changes.rects) pendingChanges_.region += r;
  changeTaken_ = true;
  changeTakenCounted_ = recordingNow();
  if (changeTakenCounted_) ++notAsked_;
}

void ScreenRecorder::willEncode(const FrameRecord&) {
  const auto now = std::chrono::steady_clock::now();
  const uint64_t bytes = movie_ ? movie_->bytesWritten() : 0;
  // The frame before was begun with this one already waiting: the time since is its work.
  if (workStarted_ && pendingAtStart_ >= 2 && encoder_) {
    writeWatch_.setInterval(1.0 / double(std::max(1, maxFrameRate())));
    const double work = std::chrono::duration<double>(now - *workStarted_).count();
    if (writeWatch_.frameDone(work, encoder_->lastEncodeSeconds(), bytes - std::min(bytes, bytesAtStart_))) {
      diskBehind_ = true;
      logLine(writeWatch_.line(maxFrameRate()));
    }
  }
  workStarted_ = now;
  bytesAtStart_ = bytes;
  pendingAtStart_ = numberOfPendingFrames();
}

RecordingRateSummary ScreenRecorder::rateSummary() const {
  const FrameCounts c = frameCounts();
  RecordingRateSummary s;
  s.rate = maxFrameRate();
  s.lowest = std::min(lowestFrameRate(), s.rate);
  s.slowdown = slowdownCauses();
  // The backlog was the disk's when writing took longer than encoding.
  if ((s.slowdown & RecordingRateSummary::SlowPipeline) && diskBehind_)
    s.slowdown = (s.slowdown & ~unsigned(RecordingRateSummary::SlowPipeline)) | RecordingRateSummary::SlowDisk;
  s.written = c.written;
  s.notAsked = notAsked_;
  s.offered = c.requested + s.notAsked;
  s.captureBusy = c.lostTo(Loss::Collapsed) + c.lostTo(Loss::ReadFailed) + c.lostTo(Loss::TooSoon);
  s.backlog = c.lostTo(Loss::NoRoom) + c.lostTo(Loss::Thinned);
  s.failed = c.lostTo(Loss::Unencoded);
  s.achieved = recordedSeconds() > 0 ? c.written / recordedSeconds() : 0;
  return s;
}

void ScreenRecorder::forceReadOneFrame() {
  if (!isRunning() || !recordThread_.joinable()) return;
  std::unique_lock lock(countMutex_);
  if (requested_ > taken_ && recordingNow()) {
    noteFramesRequested();
    noteFrameLost(Loss::Collapsed);
  }
  const quint64 mine = ++requested_;
  requestedAt_ = Clock::current().now();
  ++framesRequested_;
  // A state a look took and no read has asked for yet is the one this read reads.
  if (std::exchange(changeTaken_, false) && std::exchange(changeTakenCounted_, false) && recordingNow() &&
      notAsked_ > 0)
    --notAsked_;
  changeTakenCounted_ = false;
  screenChanged_ = false;
  wholeRequested_ = true;
  countCv_.notify_all();
  // The last state of the screen is recorded before the stop that follows: wait for a read
  // that began after this request (bounded, in case the read itself hangs).
  Clock& clock = Clock::current();
  clock.waitUntil(lock, servedCv_, clock.now() + 5.0, [&] { return served_ >= mine || loopEnded_; });
}

// ---- threads ---------------------------------------------------------------------------------------

void ScreenRecorder::timerThreadBody() {
  raiseCaptureThreadPriority();
  Clock& clock = Clock::current();
  FramePacer pacer;
  pacer.start(clock.now(), frameRate());
  // Between reads at a lowered rate, a look once every interval of the chosen rate.
  const double chosenInterval = 1.0 / double(std::max(1, maxFrameRate()));
  double lastLook = clock.now();
  auto lowered = [this] { return frameRate() < maxFrameRate(); };
  std::unique_lock lock(countMutex_);
  while (isRunning()) {
    const bool startNow = std::exchange(startReadDue_, false);
    lock.unlock();
    const double now = clock.now();
    if (startNow || pacer.readAllowed(now)) {
      if (readScreenAndCompress(pacer.nextCheck())) pacer.didRead(clock.now());
      lastLook = clock.now();
    } else if (lowered() && now >= lastLook + chosenInterval) {
      lookForUnaskedChange();
      lastLook = now;
    }
    const double later = clock.now();
    if (pacer.checkDue(later)) {
      const int before = frameRate();
      checkFrameRate();
      if (frameRate() != before) {
        pacer.renew(later, frameRate());
        ++timerRenewals_;
      }
    }
    lock.lock();
    const double wake = lowered() ? std::min(pacer.nextWake(), lastLook + chosenInterval) : pacer.nextWake();
    clock.waitUntil(lock, timerCv_, wake, [this] { return !isRunning() || startReadDue_; });
  }
}

void ScreenRecorder::recordLoopBody() {
  raiseCaptureThreadPriority();
  recordLoopOf = this;
  Clock& clock = Clock::current();
  const int mode = coordinator_ ? coordinator_->recordMode() : 2;
  bool first = true;
  while (true) {
    quint64 taking = 0;
    Damage changes;
    bool whole = false;
    double askedAt = 0;
    {
      std::unique_lock lock(countMutex_);
      clock.wait(lock, countCv_, [this] { return requested_ > taken_ || !isRunning(); });
      if (!isRunning()) break;
      taking = taken_ = requested_;
      changes = std::exchange(pendingChanges_, Damage());
      whole = std::exchange(wholeRequested_, false);
      askedAt = requestedAt_;
      // This read also reads what a look took: no read is wanted for it any more.
      changeTaken_ = changeTakenCounted_ = false;
      loopBusy_ = true;
    }
    if (first) {
      first = false;
      notifyAboutDataOnce();
    }
    if (!paused() && !currentlyChanging_ && !displayRemoved_ && writeToMovie()) {
      recordOneFrame(mode, std::move(changes), whole, askedAt);
    } else {
      // The screen changes unseen meanwhile: every buffer is read whole again.
      history_.forget();
      if (recordingNow()) lostBeforeQueueing(Loss::ReadFailed);  // a display change holds it back
    }
    std::lock_guard lock(countMutex_);
    served_ = taking;
    loopBusy_ = false;
    servedCv_.notify_all();
  }
  std::lock_guard lock(countMutex_);
  loopEnded_ = true;
  loopBusy_ = false;
  servedCv_.notify_all();
}

void ScreenRecorder::lostBeforeQueueing(Loss loss) {
  if (!isRunning()) return;  // the stop began: no frame of the recording
  noteFramesRequested();
  noteFrameLost(loss);
}

void ScreenRecorder::recordOneFrame(int mode, Damage changes, bool whole, double askedAt) {
  if (overlay_) overlay_->recordRectLock();
  QRectF rect;
  std::shared_ptr<FrameBufferPool> pool;
  std::optional<QPointF> moved;
  {
    std::lock_guard lock(rectMutex_);
    if (mode == 3 && overlay_) captureRect_.moveTo(overlay_->recordOrigin());
    if (mode == 1) {
      // A window that went away keeps the last area. The area is the window's own, also where
      // the window reaches past the screen's edges: held on the screen, it would show what lies
      // beside the window and cut off the window's far side.
      if (auto r = rectForWindow()) {
        const QPointF origin = r->topLeft();
        if (origin != captureRect_.topLeft()) {
          captureRect_.moveTo(origin);
          moved = origin;
        }
      }
    }
    rect = captureRect_;
    pool = pool_;
  }
  // Told outside the lock: the coordinator may move the area itself in answer.
  if (moved && coordinator_) coordinator_->captureRectMovedTo(*moved);
  bool forced;
  {
    std::lock_guard lock(countMutex_);
    forced = std::exchange(recordOnceEvenIfClean_, false);
  }
  const double origin = coordinator_ ? coordinator_->recordStartTime() : 0.0;
  double readAt = Clock::current().now();
  // A change reported after a read that ended late may be the state that read found already:
  // should this read find the picture before, the state that read was asked for was lost.
  const bool stale = std::exchange(lastReadLate_, false) && !changes.isEmpty();

  // What to read. The area in global pixels, as the reader reads it.
  const QRectF relative = screenRelative(rect);
  const QPointF screenOrigin = coordinator_ ? coordinator_->recordingScreenOrigin() : QPointF();
  const QRect area(int(std::floor(rect.x())), int(std::floor(rect.y())), int(rect.width()), int(rect.height()));
  if (area != lastArea_ || pool != lastPool_) {
    history_.forget();  // another area or other buffers: nothing read before is of use
    lastArea_ = area;
    lastPool_ = pool;
  }
  const int keyInterval = std::max(1, maxFrameRate() / 2);
  whole = whole || forced || changes.everywhere || ++readsSinceWhole_ >= keyInterval;
  const Damage since = whole ? Damage::all() : changes.within(area);
  const uint64_t read = ++reads_;
  history_.recordRead(read, since);

  FrameBufferRef buffer = pool ? pool->take() : nullptr;
  if (!buffer) {
    if (overlay_) overlay_->recordRectUnlock();
    lostBeforeQueueing(Loss::NoRoom);
    unqueuedChanges_.add(since);
    return;
  }
  const Damage lacking = history_.lackingSince(buffer->contentTag());
  QList<QRect> parts;
  if (!lacking.everywhere) {
    for (const QRect& p : readPlan(lacking.region, area))
      parts << p.translated(-int(std::floor(screenOrigin.x())), -int(std::floor(screenOrigin.y())));
  }
  const bool inParts = !lacking.everywhere && !(parts.size() == 1 && parts[0].size() == area.size());
  const int realWidth = int(std::trunc(float(originalSize_.width())));
  bool ok = true;
  if (!inParts) {
    ok = reader_ && reader_->fillPixelBuffer(*buffer, relative, {}, realWidth);
  } else if (!parts.isEmpty()) {
    ok = reader_ && reader_->fillPixelBuffer(*buffer, relative, parts, realWidth);
  }
  if (overlay_) overlay_->recordRectUnlock();
  // The server read the screen at some time during the read: ended more than an interval after
  // the request, it may have found a later state.
  lastReadLate_ = Clock::current().now() - askedAt > 1.0 / double(std::max(1, maxFrameRate()));
  if (!ok) {
    buffer->setContentTag(0);  // what it holds is not known
    lostBeforeQueueing(Loss::ReadFailed);
    unqueuedChanges_.add(since);
    return;  // this frame is lost; the buffer goes back to the pool
  }
  buffer->setContentTag(read);
  // A picture the source says was made shortly before the read (it waited for a thread that
  // was held back) takes the frame slot of its making; one from longer ago is the state of now.
  // A stream that delivers every picture about the limit late (a backlog its producer keeps)
  // stays with the times of making: a delay no more than a frame interval beyond the one of the
  // frame before, which went where it was made, goes where it was made too. Otherwise the
  // frames would flip between the two placements, and one placed where it was made after one
  // placed at its read would find its slots taken and be lost.
  if (const std::optional<double> made = source_ ? source_->timeOfLastRead() : std::nullopt; made && *made <= readAt) {
    const double delay = readAt - *made;
    const bool steady = madeDelay_ && delay <= *madeDelay_ + 1.0 / double(std::max(1, maxFrameRate()));
    if (delay <= kMadeBeforeReadLimit || steady) {
      readAt = *made;
      madeDelay_ = delay;
    } else {
      madeDelay_.reset();
    }
  }
  const uint32_t stamp = uint32_t(std::max(0.0, (readAt - origin) * 600.0));
  if (whole) readsSinceWhole_ = 0;
  ++framesRead_;
  if (inParts) {
    ++framesReadInParts_;
    for (const QRect& p : parts) pixelsRead_ += quint64(p.width()) * quint64(p.height());
  } else {
    pixelsRead_ += quint64(area.width()) * quint64(area.height());
  }
  // The rows the encoder compares: what changed since the frame it saw before.
  Damage changed = std::exchange(unqueuedChanges_, Damage());
  changed.add(since);

  const int trackW = realWidth, trackH = int(std::trunc(float(originalSize_.height())));
  if (buffer->width() >= trackW && buffer->height() == trackH) {
    if (!queueFlippedPixelBufferEncoding(buffer, stamp, trackW, damagedLines(changed, area), stale))
      unqueuedChanges_.add(changed);
    return;
  }
  // After a resolution change the screen no longer has the track's size: the frame is scaled
  // into the track's fixed size. The read filled the first h rows of memory bottom-up, and the
  // buffer's scanLine already counts its bottom-up rows from the top of the picture, so the
  // picture's row y is scanLine(height - h + y).
  const int w = std::min(buffer->width(), int(rect.width())), h = std::min(buffer->height(), int(rect.height()));
  QImage upright(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y)
    std::memcpy(upright.scanLine(y), buffer->scanLine(buffer->height() - h + y), size_t(w) * 4);
  auto scaled = FrameBuffer::create(trackW, trackH);
  scaled->copyFromImage(upright.scaled(trackW, trackH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  buffer.reset();
  queuePixelBufferEncoding(scaled, stamp);
}

std::optional<QRectF> ScreenRecorder::rectForWindow() const {
  if (!source_ || !windowNumber_) return std::nullopt;
  auto frame = source_->windowFrame(windowNumber_);
  if (!frame) return std::nullopt;
  // The capture area hangs from the window's top edge.
  const double top = frame->y() + frame->height();
  return QRectF(frame->x(), top - originalSize_.height(), frame->width(), frame->height());
}

// ---- display changes (main thread) -----------------------------------------------------------------

void ScreenRecorder::displayReconfigured(quint32 displayId, quint32 flags) {
  constexpr quint32 kBegin = 1, kRemove = 32, kDisabled = 512;
  if (flags & kBegin) {
    currentlyChanging_ = true;
    ++numDisplaysChanging_;
  } else {
    numDisplaysChanging_ = std::max(0, numDisplaysChanging_ - 1);
    if (numDisplaysChanging_ == 0) {
      if (displayRemoved_) {
        fail(StopReason::DisplayRemoved, QStringLiteral("the recorded display %1 was removed").arg(displayId_), true);
      } else if (displayReconfiguredFlag_) {
        displayConfigurationChangedWhileRecording();
        displayReconfiguredFlag_ = false;
        currentlyChanging_ = false;
      }
    }
  }
  // Only the display being recorded going away ends the recording.
  if ((flags & (kRemove | kDisabled)) && displayId == displayId_) displayRemoved_ = true;
  displayReconfiguredFlag_ = true;
}

void ScreenRecorder::displayConfigurationChangedWhileRecording() {
  if (!coordinator_ || coordinator_->recordMode() != 0 || !source_) return;
  auto frame = source_->screenFrame(displayId_);
  if (!frame || frame->size() == coordinator_->recordingScreenFrame().size()) return;
  {
    std::lock_guard lock(rectMutex_);
    recreatePixelBufferPoolWithSize(frame->size());
    captureRect_ = *frame;
  }
  logLine(QStringLiteral("captureRect {{%1, %2}, {%3, %4}}")
              .arg(frame->x()).arg(frame->y()).arg(frame->width()).arg(frame->height()));
  coordinator_->fullscreenRecordingRectChangedTo(*frame);
  if (reader_) {
    reader_->setScreenOrigin(QPointF(frame->x(), frame->y()));
    reader_->recordSizeChangedTo(frame->size());
  }
}

}  // namespace tvx::recorder
