#pragma once
// The thin red frame just outside the recorded area. The window is the area grown by 12 points
// on every side; only a band 1.5 points wide at its outer edge is drawn (rounded to 2 pixels:
// 10 to 12 points outside the area), so the frame never appears in the recorded picture.
//
// The screen recorder locks the frame while it reads a picture; a move asked for meanwhile is
// kept and carried out at the unlock, so the frame and the read area always agree. Moves,
// locks and unlocks may come from any thread; a move is done when setRecordRect returns.

#include <QPointF>
#include <QRectF>
#include <memory>
#include <mutex>

#include "recorder/ScreenRecorder.h"

namespace tvx {
class OverlayWindow;
}

namespace tvx::recorder {

class RecordAreaOverlayWindow : public RecordAreaOverlay {
 public:
  static constexpr double kMargin = 12;
  static constexpr int kBandPixels = 2;  // the 1.5-point band, whole pixels

  // What the frame moves: the X window, or a test's stand-in.
  class Surface {
   public:
    virtual ~Surface() = default;
    virtual void moveTo(const QPointF& origin) = 0;
  };

  // The frame window's rectangle for a record area (global coordinates).
  static QRectF frameForRecordRect(const QRectF& recordRect);

  // Shows the frame around `recordRect` (global coordinates) on the display `displayName`.
  explicit RecordAreaOverlayWindow(const QRectF& recordRect, const QByteArray& displayName = {});
  // The same over a stand-in surface (placed at the frame's origin already).
  RecordAreaOverlayWindow(const QRectF& recordRect, std::unique_ptr<Surface> surface);
  ~RecordAreaOverlayWindow() override;

  bool isValid() const;
  // The new capture area: the frame follows it, at once or at the next unlock.
  void setRecordRect(const QRectF& recordRect);
  void recordRectLock() override;
  void recordRectUnlock() override;
  QPointF recordOrigin() const override;
  // The frame window's current rectangle.
  QRectF frame() const;

 private:
  std::unique_ptr<Surface> surface_;
  mutable std::mutex mutex_;
  QRectF frame_;   // where the window is
  QRectF newRect_; // while locked: the latest position asked for
  bool rectIsLocked_ = false;
  bool valid_ = true;
};

}  // namespace tvx::recorder
