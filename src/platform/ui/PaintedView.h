#pragma once
// A widget that draws on the y-up plane: each paint event draws the dirty area through a
// GraphicsContext (origin bottom-left, points) into a back buffer that is then put on the
// screen. Subclasses implement drawRect with the dirty rect in their own y-up coordinates.

#include <QWidget>

#include "platform/graphics/GeometryTypes.h"
#include "platform/graphics/Image.h"

namespace tvx {

class GraphicsContext;

class PaintedView : public QWidget {
  Q_OBJECT
 public:
  explicit PaintedView(QWidget* parent = nullptr);

  // Views that show the screen's own pixels (the area selection over a screen picture) draw and
  // take the pointer in device pixels, the units of their geometry rules, rather than in Qt's
  // logical pixels; the two differ where the screen is scaled (QT_SCALE_FACTOR=2).
  void setWorksInDevicePixels(bool on);
  // View units per logical pixel: 1, or the device pixel ratio for a view in device pixels.
  float unitsPerPoint() const;

  // The bounds on the y-up plane: (0, 0, width, height) in view units.
  Rect bounds() const { return {0, 0, float(width()) * unitsPerPoint(), float(height()) * unitsPerPoint()}; }
  // y-up view coordinates of a widget position and back.
  Point toYUp(QPointF widgetPoint) const {
    const float u = unitsPerPoint();
    return {float(widgetPoint.x()) * u, float(height() - widgetPoint.y()) * u};
  }
  QRect toWidget(const Rect& r) const;
  // Marks a y-up rect for redrawing (the whole view for the zero rect).
  void setNeedsDisplayInRect(const Rect& r);
  // The back buffer as last drawn (what the screen shows of this view).
  const Image& backBuffer() const { return buffer_; }
  // Draws the whole view into a new picture, as a full repaint would.
  Image renderWhole();

 protected:
  virtual void drawRect(GraphicsContext& ctx, const Rect& dirty) = 0;
  void paintEvent(QPaintEvent* event) override;
  // Redraws `dirty` (y-up) into the back buffer only.
  void drawIntoBuffer(const Rect& dirty);

 private:
  Image buffer_;
  bool devicePixels_ = false;
};

}  // namespace tvx
