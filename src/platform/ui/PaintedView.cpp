/*
 * Paints a widget through a retained back buffer, so a paint event redraws only its dirty area and
 * copies that to the screen. paintEvent converts the area to y-up view units, drawIntoBuffer
 * clears and redraws it through the subclass's drawRect, and the matching pixels are then put on
 * the widget. renderWhole takes the same drawRect to a separate picture and leaves the buffer
 * alone.
 */
#include "platform/ui/PaintedView.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform/graphics/GraphicsContext.h"

namespace tvx {

PaintedView::PaintedView(QWidget* parent) : QWidget(parent) {}

void PaintedView::setWorksInDevicePixels(bool on) {
  devicePixels_ = on;
  // Dropping the buffer makes the next paint event allocate one at the new scale and redraw
  // everything.
  buffer_ = Image();
  update();
}

float PaintedView::unitsPerPoint() const { return devicePixels_ ? float(devicePixelRatioF()) : 1.0f; }

// In a view 100 high with two units per point, (20, 40, 60, 80) becomes (10, 20, 30, 40) in points
// and then y = 100 - 60 = 40 from the top.
QRect PaintedView::toWidget(const Rect& r) const {
  const float u = unitsPerPoint();
  const Rect i = Rect(r.x() / u, r.y() / u, r.width() / u, r.height() / u).integral();
  return QRect(int(i.x()), int(height() - i.maxY()), int(i.width()), int(i.height()));
}

void PaintedView::setNeedsDisplayInRect(const Rect& r) {
  if (r.isZero()) update();
  else if (!r.isEmpty()) update(toWidget(r));
}

void PaintedView::drawIntoBuffer(const Rect& dirty) {
  const float dpr = float(devicePixelRatioF());
  // A new buffer is drawn only inside `dirty`, so after a size change the caller has to pass the
  // full bounds, as paintEvent does.
  if (!buffer_.isValid() || buffer_.size() != bounds().size) {
    // Points at the screen's scale; a view in device pixels has one pixel per unit.
    buffer_ = Image(bounds().size, devicePixels_ ? 1.0f : dpr);
    if (!buffer_.isValid()) return;
  }
  GraphicsContext ctx(buffer_);
  GraphicsContextScope scope(ctx);
  // What is redrawn starts clear: a view that is not opaque composites over nothing.
  ctx.fillRect(dirty, CompositingOperation::Clear);
  ctx.clipToRect(dirty);
  drawRect(ctx, dirty);
}

Image PaintedView::renderWhole() {
  Image whole(bounds().size, 1);
  if (!whole.isValid()) return whole;
  GraphicsContext ctx(whole);
  GraphicsContextScope scope(ctx);
  drawRect(ctx, bounds());
  return whole;
}

void PaintedView::paintEvent(QPaintEvent* event) {
  const QRect r = event->rect();
  const bool resized = !buffer_.isValid() || buffer_.size() != bounds().size;
  const float u = unitsPerPoint();
  const Rect dirty = resized ? bounds()
                             : Rect(float(r.x()) * u, float(height() - r.y() - r.height()) * u, float(r.width()) * u,
                                    float(r.height()) * u);
  drawIntoBuffer(dirty);
  if (!buffer_.isValid()) return;
  const qreal dpr = devicePixelRatioF();
  QImage pixels = buffer_.qimage();
  QPainter painter(this);
  // Source mode replaces the pixels instead of blending, so cleared parts of the buffer end up
  // transparent on the widget.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(r, pixels, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
}

}  // namespace tvx
