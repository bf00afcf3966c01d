#include "platform/ui/PaintedView.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform/graphics/GraphicsContext.h"

namespace tvx {

PaintedView::PaintedView(QWidget* parent) : QWidget(parent) {}

QRect PaintedView::toWidget(const Rect& r) const {
  const Rect i = r.integral();
  return QRect(int(i.x()), int(height() - i.maxY()), int(i.width()), int(i.height()));
}

void PaintedView::setNeedsDisplayInRect(const Rect& r) {
  if (r.isZero()) update();
  else if (!r.isEmpty()) update(toWidget(r));
}

void PaintedView::drawIntoBuffer(const Rect& dirty) {
  const float dpr = float(devicePixelRatioF());
  if (!buffer_.isValid() || buffer_.size() != bounds().size) {
    buffer_ = Image(bounds().size, dpr);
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
  const Rect dirty = resized ? bounds()
                             : Rect(float(r.x()), float(height() - r.y() - r.height()), float(r.width()),
                                    float(r.height()));
  drawIntoBuffer(dirty);
  if (!buffer_.isValid()) return;
  const qreal dpr = devicePixelRatioF();
  QImage pixels = buffer_.qimage();
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(r, pixels, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
}

}  // namespace tvx
