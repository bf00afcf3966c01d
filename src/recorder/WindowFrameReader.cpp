/*
 * Each timer tick only sets a flag and wakes a worker thread, which walks the window list,
 * converts the first suitable window's frame and calls the observer if the result differs from the
 * stored one. The wake, cancel and running flags are shared under countMutex_. The stored
 * rectangle and the search that writes it are under rectAccessMutex_. The two locks are not held
 * together, and the observer is called with neither held.
 */
#include "recorder/WindowFrameReader.h"

#include <QCoreApplication>

#include "platform/display/Screens.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

namespace tvx::recorder {

TVX_DEFINE_CLASS(WindowFrameReader) {}

WindowFrameReader::~WindowFrameReader() { stopObserving(); }

// This sets the provider and the process id, so replacements for them must be set after init() or
// they are overwritten.
void WindowFrameReader::init() {
  Object::init();
  {
    std::lock_guard lock(rectAccessMutex_);
    lastRect_ = QRectF();
  }
  provider_ = [](const WindowVisitor& visit) { forEachWindowFrontToBack(WindowListScope::OnScreenOnly, visit); };
  ownPid_ = QCoreApplication::applicationPid();
}

void WindowFrameReader::setRecordingScreenFrame(const QRectF& frame) {
  recordingScreenFrame_ = frame;
  zeroBasedScreenRect_ = QRectF(QPointF(0, 0), frame.size());
}

bool WindowFrameReader::isRunning() const {
  std::lock_guard lock(countMutex_);
  return isRunning_;
}

void WindowFrameReader::startObserving() {
  if (mainScreenHeight_ <= 0)
    if (auto main = mainScreen()) mainScreenHeight_ = main->frame.height();
  {
    // The flags are reset before the thread exists, so it cannot see a cancellation left over from
    // the previous run.
    std::lock_guard lock(countMutex_);
    if (isRunning_) return;
    isCancelled_ = false;
    wakeRequested_ = false;
    isRunning_ = true;
  }
  try {
    thread_ = std::thread([this] { enterObserveThread(); });
  } catch (const std::system_error& e) {
    logLine(QStringLiteral("ERROR; return code from pthread_create() is %1").arg(e.code().value()));
    // Undoing the running flag lets a later startObserving() try again; no timer has been made
    // yet.
    std::lock_guard lock(countMutex_);
    isRunning_ = false;
    return;
  }
  const double interval = 1.0 / double(std::max(1, frameRate_));
  // The first check comes 0.001 s after the start, then one per frame interval.
  windowTimer_ = Timer::scheduled(0.001, false, [this, interval](Timer&) {
    readFrontWindowRect();
    if (!windowTimer_) return;
    windowTimer_ = Timer::scheduled(interval, true, [this](Timer&) { readFrontWindowRect(); });
  });
}

void WindowFrameReader::stopObserving() {
  if (windowTimer_) {
    windowTimer_->invalidate();
    windowTimer_.reset();
  }
  {
    std::lock_guard lock(countMutex_);
    if (!isRunning_) return;
    isCancelled_ = true;
    countThresholdCv_.notify_all();
  }
  // The join comes after countMutex_ is released, because the thread needs that mutex to leave its
  // wait and would otherwise deadlock with this call.
  if (thread_.joinable()) thread_.join();
}

void WindowFrameReader::readFrontWindowRect() {
  std::lock_guard lock(countMutex_);
  wakeRequested_ = true;
  countThresholdCv_.notify_all();
}

void WindowFrameReader::enterObserveThread() {
  for (;;) {
    {
      std::unique_lock lock(countMutex_);
      // A wake-up that arrives during a check stays in the flag, so the wait then returns at once.
      countThresholdCv_.wait(lock, [this] { return wakeRequested_ || isCancelled_; });
      if (isCancelled_) {
        isRunning_ = false;
        return;
      }
      wakeRequested_ = false;  // wake-ups during a check collapse into the next one
    }
    checkOnce();
  }
}

bool WindowFrameReader::checkOnce() {
  QRectF remembered, found;
  {
    std::lock_guard lock(rectAccessMutex_);
    remembered = lastRect_;
  }
  updateWindowList();
  found = lastRect();
  // Raw rectangles are compared, before the whole-screen substitution below. If no window was ever
  // found, both are empty and nothing is reported unless readWindowFrameOnce() asked for it.
  if (!ignoreEqualFrameOnce_ && found == remembered) return false;
  ignoreEqualFrameOnce_ = false;
  const QRectF report = found.width() > 0 && found.height() > 0
                            ? found
                            : QRectF(0, 0, recordingScreenFrame_.width(), recordingScreenFrame_.height());
  if (delegate_) delegate_->rectOfFrontWindowChangedTo(report);
  return true;
}

void WindowFrameReader::updateWindowList() {
  std::lock_guard lock(rectAccessMutex_);
  if (!provider_) return;
  provider_([this](const WindowInfo& w) {
    if (w.windowId == 0 || w.level != kNormalWindowLevel) return true;
    // The front ordinary window is ours (the recorder's frame or cover): nothing changes.
    if (w.pid != 0 && w.pid == ownPid_) return false;
    const QRectF& f = w.windowServerFrame;
    if (f.width() < 100 || f.height() < 100) return true;
    // The window frame counts y downwards from the main screen's top. With a height of 1080, a
    // window at y 100 and 300 high gets its lower edge at 1080 - 100 - 300 = 680, less the
    // recording screen's own y.
    const QRectF converted(f.x() - recordingScreenFrame_.x(),
                           mainScreenHeight_ - f.y() - f.height() - recordingScreenFrame_.y(), f.width(), f.height());
    // A window wholly on another screen leaves an empty rectangle and still ends the search;
    // checkOnce() then reports the whole recording screen.
    lastRect_ = converted.intersected(zeroBasedScreenRect_);
    return false;
  });
}

QRectF WindowFrameReader::lastRect() const {
  std::lock_guard lock(rectAccessMutex_);
  return lastRect_;
}

}  // namespace tvx::recorder
