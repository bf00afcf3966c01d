#pragma once
// Notes the rectangle of the front window while a full-screen recording runs, so that the
// editor can later zoom to the window the user worked in. A timer on the main run loop wakes an
// observe thread at the recording's frame rate; the thread looks for the frontmost ordinary
// window of another program and reports its rectangle to the observer when it changed.
//
// The front window: the first window of the on-screen list (front to back) with a number and
// the normal window level; when it is ours (its process is this one) nothing changes; windows
// under 100 × 100 are passed over for the next one. The rectangle is in the recording screen's
// own coordinates (origin at its lower-left corner, y up), clipped to the screen. When no
// window was ever found the whole screen is reported.

#include <QList>
#include <QRectF>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/display/WindowList.h"
#include "platform/foundation/Object.h"

namespace tvx {
class Timer;
}

namespace tvx::recorder {

class FrontWindowObserver {
 public:
  virtual ~FrontWindowObserver() = default;
  // Called on the reader's observe thread.
  virtual void rectOfFrontWindowChangedTo(const QRectF& rect) = 0;
};

class WindowFrameReader : public Object {
  TVX_OBJECT(WindowFrameReader, Object)
 public:
  // Hands the on-screen windows, front to back, to the visitor until it answers false.
  using WindowVisitor = std::function<bool(const WindowInfo&)>;
  using WindowListProvider = std::function<void(const WindowVisitor&)>;

  WindowFrameReader() = default;
  ~WindowFrameReader() override;
  // The windows of the display (read only as far as the search goes) and our own process id; the main screen's height is read
  // from the display when observing starts unless it was set (each can be replaced).
  void init() override;

  void setFrameRate(int rate) { frameRate_ = rate; }
  void setFrontWindowObserver(FrontWindowObserver* observer) { delegate_ = observer; }
  // The recording screen's frame in global coordinates.
  void setRecordingScreenFrame(const QRectF& frame);
  void setMainScreenHeight(double height) { mainScreenHeight_ = height; }
  void setWindowListProvider(WindowListProvider provider) { provider_ = std::move(provider); }
  void setOwnProcessId(qint64 pid) { ownPid_ = pid; }

  // Main thread: starts the observe thread and the check timer (first check after 0.001 s,
  // then every 1 / frame rate). Nothing when already running.
  void startObserving();
  // Main thread: ends the timer and the thread (it is joined).
  void stopObserving();
  bool isRunning() const;
  // Wakes the observe thread for one check.
  void readFrontWindowRect();
  // The next check reports even when the rectangle did not change.
  void readWindowFrameOnce() { ignoreEqualFrameOnce_ = true; }

  // One check on the calling thread: the search, then the report when due. Answers whether
  // it reported.
  bool checkOnce();
  // The search alone: updates the last rectangle from the window list.
  void updateWindowList();
  QRectF lastRect() const;

 private:
  void enterObserveThread();

  int frameRate_ = 30;
  FrontWindowObserver* delegate_ = nullptr;
  QRectF recordingScreenFrame_;
  QRectF zeroBasedScreenRect_;
  double mainScreenHeight_ = 0;
  WindowListProvider provider_;
  qint64 ownPid_ = 0;
  std::atomic<bool> ignoreEqualFrameOnce_{false};

  mutable std::mutex rectAccessMutex_;  // the search and the last rectangle
  QRectF lastRect_;

  mutable std::mutex countMutex_;  // the wake-up channel
  std::condition_variable countThresholdCv_;
  bool wakeRequested_ = false;
  bool isCancelled_ = false;
  bool isRunning_ = false;
  std::thread thread_;
  std::shared_ptr<Timer> windowTimer_;
};

}  // namespace tvx::recorder
