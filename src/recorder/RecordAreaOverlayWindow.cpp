/*
 * Keeps a red frame window around the recorded area and moves it as the area moves. One mutex
 * guards the frame's position, the pending position and the lock flag, and it stays held while the
 * surface moves. A move thus either completes before a lock is taken or waits for the unlock.
 */
#include "recorder/RecordAreaOverlayWindow.h"

#include "platform/display/OverlayWindow.h"

namespace tvx::recorder {

namespace {

class XSurface : public RecordAreaOverlayWindow::Surface {
 public:
  XSurface(const QRectF& frame, const QByteArray& displayName)
      : window_(frame, {.level = WindowLevel::Shielding, .rgb = 0xff0000,
                        .ringWidth = RecordAreaOverlayWindow::kBandPixels, .title = "Record area"},
                displayName) {}
  void moveTo(const QPointF& origin) override { window_.moveTo(origin); }
  bool isValid() const { return window_.isValid(); }

 private:
  OverlayWindow window_;
};

}  // namespace

QRectF RecordAreaOverlayWindow::frameForRecordRect(const QRectF& r) {
  return r.adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

RecordAreaOverlayWindow::RecordAreaOverlayWindow(const QRectF& recordRect, const QByteArray& displayName)
    : frame_(frameForRecordRect(recordRect)) {
  // isValid() belongs to XSurface, not to Surface, so it is read before the pointer becomes a
  // Surface.
  auto surface = std::make_unique<XSurface>(frame_, displayName);
  valid_ = surface->isValid();
  surface_ = std::move(surface);
  newRect_ = frame_;
}

RecordAreaOverlayWindow::RecordAreaOverlayWindow(const QRectF& recordRect, std::unique_ptr<Surface> surface)
    : surface_(std::move(surface)), frame_(frameForRecordRect(recordRect)), newRect_(frame_) {}

RecordAreaOverlayWindow::~RecordAreaOverlayWindow() = default;

bool RecordAreaOverlayWindow::isValid() const { return valid_; }

void RecordAreaOverlayWindow::setRecordRect(const QRectF& recordRect) {
  std::lock_guard lock(mutex_);
  // An area at (100, 200) puts the frame's origin at (88, 188).
  const QPointF origin = recordRect.topLeft() - QPointF(kMargin, kMargin);
  if (rectIsLocked_) {
    // Only the top-left counts at the unlock; a later request replaces this one.
    newRect_ = QRectF(origin, recordRect.size());
    return;
  }
  if (origin == frame_.topLeft()) return;
  surface_->moveTo(origin);
  frame_.moveTopLeft(origin);
}

void RecordAreaOverlayWindow::recordRectLock() {
  std::lock_guard lock(mutex_);
  rectIsLocked_ = true;
  // Without a request during the lock, the unlock then finds the origin unchanged and moves
  // nothing.
  newRect_ = frame_;
}

void RecordAreaOverlayWindow::recordRectUnlock() {
  std::lock_guard lock(mutex_);
  rectIsLocked_ = false;
  const QPointF origin = newRect_.topLeft();
  if (origin == frame_.topLeft()) return;
  surface_->moveTo(origin);
  frame_.moveTopLeft(origin);
}

QPointF RecordAreaOverlayWindow::recordOrigin() const {
  std::lock_guard lock(mutex_);
  // While locked this stays the same, since frame_ changes only when the window moves.
  return frame_.topLeft() + QPointF(kMargin, kMargin);
}

QRectF RecordAreaOverlayWindow::frame() const {
  std::lock_guard lock(mutex_);
  return frame_;
}

}  // namespace tvx::recorder
