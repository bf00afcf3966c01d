#pragma once
// The one conversion between the program's global screen coordinates and the X server's.
//
// Global coordinates (everything above the display layer): origin at the lower-left corner of
// the main screen, y grows upwards, units are pixels. X server coordinates: origin at the
// top-left corner of the root window, y grows downwards. A third form, "window-server"
// coordinates, has its origin at the top-left corner of the main screen and y downwards; it is
// what callers that work in top-left terms relative to the main screen expect.
//
// A rectangle keeps its size; only the origin moves and the y axis flips, so the bottom edge
// of a y-up rectangle is the bottom edge of the same pixels on the X server.

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>

namespace tvx {

class CoordinateSpace {
 public:
  CoordinateSpace() = default;
  // `mainScreen` is the main screen's rectangle in X server coordinates.
  explicit CoordinateSpace(const QRect& mainScreen) : main_(mainScreen) {}

  const QRect& mainScreenInServer() const { return main_; }
  // The main screen's frame in global coordinates: always at the origin.
  QRectF mainScreenFrame() const { return QRectF(0, 0, main_.width(), main_.height()); }

  // X server (root-window) coordinates -> global (y-up).
  QPointF toGlobal(const QPointF& serverPoint) const;
  QRectF toGlobal(const QRectF& serverRect) const;
  QRectF toGlobal(const QRect& serverRect) const { return toGlobal(QRectF(serverRect)); }

  // Global (y-up) -> X server. The integral forms round each edge to the nearest pixel
  // boundary, so adjacent rectangles stay adjacent.
  QPointF toServer(const QPointF& globalPoint) const;
  QRectF toServerF(const QRectF& globalRect) const;
  QRect toServer(const QRectF& globalRect) const;

  // X server coordinates <-> window-server coordinates (top-left of the main screen, y down).
  QRectF serverToWindowServer(const QRectF& serverRect) const {
    return serverRect.translated(-main_.x(), -main_.y());
  }
  QRectF windowServerToGlobal(const QRectF& wsRect) const;

 private:
  // The main screen's bottom edge in X coordinates: global y = bottom() - server y.
  double bottom() const { return double(main_.y()) + main_.height(); }
  QRect main_;
};

}  // namespace tvx
