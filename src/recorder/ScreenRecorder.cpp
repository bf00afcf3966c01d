#include "recorder/ScreenRecorder.h"

#include <QImage>
#include <cmath>
#include <cstring>

#include "platform/foundation/Clock.h"
#include "recorder/RecordedMovie.h"

namespace tvx::recorder {

TVX_DEFINE_CLASS(ScreenRecorder) {}

// ---- FramePacer -----------------------------------------------------------------------------------

void FramePacer::start(double now, int rate) {
  renew(now, rate);
  nextCheck_ = now + 0.1;
}

void FramePacer::renew(double now, int rate) {
  interval_ = 1.0 / double(std::max(1, rate));
  nextTick_ = now + 0.001;
}

bool FramePacer::tickDue(double now) {
  if (now < nextTick_) return false;
  nextTick_ += interval_;
  if (nextTick_ <= now) nextTick_ = now + interval_;  // missed ticks are not made up
  return true;
}

bool FramePacer::checkDue(double now) {
  if (now < nextCheck_) return false;
  nextCheck_ = now + 0.1;
  return true;
}

// ---- rules ----------------------------------------------------------------------------------------

int ScreenRecorder::captureWidth(int mode, double requestedWidth, double screenWidth) {
  const int w = int(std::trunc(requestedWidth));
  if (mode == 0 || w % 16 == 0) return w;
  const int rounded = (w / 16 + 1) * 16;
  return rounded > int(screenWidth) ? int(screenWidth) : rounded;
}

QPointF ScreenRecorder::clampedWindowOrigin(const QRectF& r, const QSizeF& capture, const QRectF& screen) {
  const double left = screen.x(), right = screen.x() + screen.width();
  const double bottom = screen.y(), top = screen.y() + screen.height();
  double x, y;
  if (r.x() < left) {
    x = left;
  } else {
    x = r.x();
    if (x + capture.width() > right) x = right - capture.width();
  }
  if (r.y() < bottom) {
    y = bottom;
  } else {
    y = r.y();
    if (y + capture.height() > top) y = top - capture.height();
  }
  return {x, y};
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

void ScreenRecorder::moveCaptureRect(const QRectF& rect) {
  {
    std::lock_guard lock(rectMutex_);
    setCaptureRect(rect, false);
  }
  setScreenChanged(true);
}

QRectF ScreenRecorder::currentCaptureRect() const {
  std::lock_guard lock(rectMutex_);
  return captureRect_;
}

void ScreenRecorder::startRecord() {
  auto weakSelf = std::weak_ptr<ScreenRecorder>(selfAs<ScreenRecorder>());
  source_->setRefreshCallback([weakSelf] {
    if (auto self = weakSelf.lock()) self->setScreenChanged(true);
  });
  source_->setReconfigurationCallback([weakSelf](quint32 id, quint32 flags) {
    if (auto self = weakSelf.lock()) self->displayReconfigured(id, flags);
  });
  {
    std::lock_guard lock(countMutex_);
    recordOnceEvenIfClean_ = true;
  }
  PixelBufferRecorder::startRecord();
  try {
    recordThread_ = std::thread([this] { recordLoopBody(); });
  } catch (const std::system_error& e) {
    logLine(QStringLiteral("ERROR; return code from pthread_create() is %1").arg(e.code().value()));
  }
  timerThread_ = std::thread([this] { timerThreadBody(); });
}

void ScreenRecorder::stopRecord() {
  PixelBufferRecorder::stopRecord();
  {
    std::lock_guard lock(countMutex_);
    countCv_.notify_all();
  }
  if (timerThread_.joinable()) timerThread_.join();
  if (recordThread_.joinable()) recordThread_.join();
  if (source_) {
    source_->setRefreshCallback(nullptr);
    source_->setReconfigurationCallback(nullptr);
  }
}

// ---- requests --------------------------------------------------------------------------------------

void ScreenRecorder::setScreenChanged(bool changed) {
  std::lock_guard lock(countMutex_);
  screenChanged_ = changed;
}

void ScreenRecorder::readScreenAndCompress() {
  if (!isRunning()) return;
  std::lock_guard lock(countMutex_);
  if (screenChanged_ || recordOnceEvenIfClean_) {
    frameRequested_ = true;  // several requests before the loop is ready collapse into one
    ++framesRequested_;
    countCv_.notify_all();
    screenChanged_ = false;
    if (recordOnceEvenIfClean_) setForceKeyFrame(true);
  }
}

void ScreenRecorder::forceReadOneFrame() {
  if (!isRunning() || !recordThread_.joinable()) return;
  std::unique_lock lock(countMutex_);
  frameRequested_ = true;
  ++framesRequested_;
  screenChanged_ = false;
  const quint64 target = framesServed_ + 1;
  countCv_.notify_all();
  // The last state of the screen is recorded before the stop that follows.
  servedCv_.wait_for(lock, std::chrono::seconds(5), [&] { return framesServed_ >= target || !isRunning(); });
}

// ---- threads ---------------------------------------------------------------------------------------

void ScreenRecorder::timerThreadBody() {
  Clock& clock = Clock::system();
  FramePacer pacer;
  pacer.start(clock.now(), frameRate());
  while (isRunning()) {
    const double now = clock.now();
    if (pacer.tickDue(now)) readScreenAndCompress();
    if (pacer.checkDue(now)) {
      const int before = frameRate();
      checkFrameRate();
      if (frameRate() != before) {
        pacer.renew(now, frameRate());
        ++timerRenewals_;
      }
    }
    const double wait = pacer.nextWake() - clock.now();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(std::min(wait, 0.1)));
  }
}

void ScreenRecorder::recordLoopBody() {
  const int mode = coordinator_ ? coordinator_->recordMode() : 2;
  bool first = true;
  while (true) {
    {
      std::unique_lock lock(countMutex_);
      countCv_.wait(lock, [this] { return frameRequested_ || !isRunning(); });
      if (!isRunning()) break;
      frameRequested_ = false;
    }
    if (first) {
      first = false;
      notifyAboutDataOnce();
    }
    if (!paused() && !currentlyChanging_ && !displayRemoved_ && writeToMovie()) recordOneFrame(mode);
    std::lock_guard lock(countMutex_);
    ++framesServed_;
    servedCv_.notify_all();
  }
  std::lock_guard lock(countMutex_);
  servedCv_.notify_all();
}

void ScreenRecorder::recordOneFrame(int mode) {
  const QPointF screenOrigin = coordinator_ ? coordinator_->recordingScreenOrigin() : QPointF();
  const QRectF screenFrame = coordinator_ ? coordinator_->recordingScreenFrame() : QRectF();
  if (overlay_) overlay_->recordRectLock();
  QRectF rect;
  std::shared_ptr<FrameBufferPool> pool;
  std::optional<QPointF> moved;
  {
    std::lock_guard lock(rectMutex_);
    if (mode == 3 && overlay_) captureRect_.moveTo(overlay_->recordOrigin());
    if (mode == 1) {
      // A window that went away keeps the last area.
      if (auto r = rectForWindow()) {
        const QPointF origin = clampedWindowOrigin(*r, captureRect_.size(), screenFrame);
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
  {
    std::lock_guard lock(countMutex_);
    recordOnceEvenIfClean_ = false;
  }
  const double origin = coordinator_ ? coordinator_->recordStartTime() : 0.0;
  const uint32_t stamp = uint32_t(std::max(0.0, (Clock::current().now() - origin) * 600.0));
  FrameBufferRef buffer = pool ? pool->take() : nullptr;
  if (!buffer) {
    if (overlay_) overlay_->recordRectUnlock();
    return;
  }
  const QRectF relative(rect.x() - screenOrigin.x(), rect.y() - screenOrigin.y(), rect.width(), rect.height());
  const int realWidth = int(std::trunc(float(originalSize_.width())));
  const bool ok = reader_ && reader_->fillPixelBuffer(*buffer, relative, QRectF(), realWidth);
  if (overlay_) overlay_->recordRectUnlock();
  if (!ok) return;  // this frame is lost; the buffer goes back to the pool
  ++framesRead_;

  const int trackW = realWidth, trackH = int(std::trunc(float(originalSize_.height())));
  if (buffer->width() >= trackW && buffer->height() == trackH) {
    queueFlippedPixelBufferEncoding(buffer, stamp, trackW);
    return;
  }
  // After a resolution change the screen no longer has the track's size: the frame is
  // mirrored and scaled into the track's fixed size.
  const int w = std::min(buffer->width(), int(rect.width())), h = std::min(buffer->height(), int(rect.height()));
  QImage upright(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y) std::memcpy(upright.scanLine(y), buffer->scanLine(h - 1 - y), size_t(w) * 4);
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
        if (coordinator_) coordinator_->stopRecording();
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
