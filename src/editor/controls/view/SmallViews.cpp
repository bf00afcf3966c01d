/*
 * Draws plain window backgrounds, separators and lines, keeps the keyboard on an overlay once it
 * has it, and makes two kinds of picture in memory. The views share no state: a colour setter
 * stores its value and asks for a repaint, and drawRect reads it back. Coordinates in drawRect
 * grow upward, so maxY is the top edge. An overlay that loses the focus takes it back in
 * focusOutEvent, except from a popup or another window.
 */
#include "editor/controls/view/SmallViews.h"

#include <QApplication>
#include <QChildEvent>
#include <QFocusEvent>

#include "composition/BezierPathAdditions.h"
#include "composition/Geometry.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

OneColorBackgroundView::OneColorBackgroundView(QWidget* parent) : PaintedView(parent) {}

void OneColorBackgroundView::setBackgroundColor(const Color& c) {
  backgroundColor_ = c;
  update();
}

void OneColorBackgroundView::drawRect(GraphicsContext& ctx, const Rect& dirty) {
  ctx.setFillColor(backgroundColor_);
  ctx.fillRect(dirty);
}

ButtonBarBackgroundView::ButtonBarBackgroundView(QWidget* parent) : PaintedView(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ButtonBarBackgroundView::drawRect(GraphicsContext& ctx, const Rect& dirty) {
  // A failed load leaves the image invalid, so the next drawing tries, and logs, again.
  if (!backgroundImage_.isValid()) {
    backgroundImage_ = Image::fromFile(resourcePath(QStringLiteral("images/buttonbar_background.png")));
    if (!backgroundImage_.isValid()) {
      logLine(QStringLiteral("ButtonBarBackgroundView: buttonbar_background.png does not load"));
      return;
    }
  }
  // Only the dirty width is drawn, but the picture's full height from y 0, so its vertical
  // placement does not depend on what is dirty.
  ctx.drawImage(backgroundImage_, Rect(dirty.x(), 0, dirty.width(), backgroundImage_.size().height), Rect(),
                CompositingOperation::SourceOver, 1);
}

void MainWindowFooterView::drawRect(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  GraphicsContextScope scope(ctx);
  fillPathWithGradient(Path::withRect(b), Color::deviceWhite(160.0f / 255), Color::deviceWhite(212.0f / 255));
  ctx.setFillColor(Color::deviceWhite(61.0f / 255));
  // The lines come after the gradient, which would cover them. At a height of 20 the dark one
  // fills y 19 to 20 and the light one 18 to 19.
  ctx.fillRect(Rect(b.x(), b.maxY() - 1, b.width(), 1), CompositingOperation::SourceOver);
  ctx.setFillColor(Color::deviceWhite(0.9f, 0.8f));
  ctx.fillRect(Rect(b.x(), b.maxY() - 2, b.width(), 1), CompositingOperation::SourceOver);
}

void VerticalSeparatorView::drawRect(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  // Kept as a float so that the black left part and the white right part meet without a gap: a
  // width of 5 gives 2.5 each.
  const float half = b.width() / 2;
  GraphicsContextScope scope(ctx);
  fillPathWithGradient(Path::withRect({b.x(), b.y(), half, b.height()}), Color::deviceRGB(0, 0, 0, 0.65f),
                       Color::deviceRGB(0, 0, 0, 0), false);
  fillPathWithGradient(Path::withRect({b.x() + half, b.y(), half, b.height()}), Color::deviceRGB(1, 1, 1, 0.75f),
                       Color::deviceRGB(1, 1, 1, 0), false);
}

LightGradientBackgroundView::LightGradientBackgroundView(QWidget* parent) : PaintedView(parent) {
  // Qt does not clear the background under this attribute, so the gradient has to cover the full
  // bounds, in opaque colours.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void LightGradientBackgroundView::setDarkColor(const Color& c) {
  darkColor_ = c;
  update();
}

void LightGradientBackgroundView::setLightColor(const Color& c) {
  lightColor_ = c;
  update();
}

void LightGradientBackgroundView::drawRect(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  GraphicsContextScope scope(ctx);
  // Dark at the top, light at the bottom (the shared fill puts its first colour at the bottom).
  fillPathWithGradient(Path::withRect(b), lightColor_, darkColor_);
  Path bottom;
  // Half a unit in, a one-unit line covers exactly one row; on the edge itself half of it would
  // fall outside. At a height of 40 the lines lie at 0.5 and 39.5.
  bottom.moveTo(b.minX(), b.minY() + 0.5f);
  bottom.lineTo(b.maxX(), b.minY() + 0.5f);
  ctx.setStrokeColor(Color::calibratedWhite(2.0f / 3.0f, 0.3f));
  ctx.strokePath(bottom);
  Path top;
  top.moveTo(b.minX(), b.maxY() - 0.5f);
  top.lineTo(b.maxX(), b.maxY() - 0.5f);
  ctx.setStrokeColor(Color::calibratedWhite(1.0f / 3.0f, 0.3f));
  ctx.strokePath(top);
}

void WhiteLine::drawRect(GraphicsContext& ctx, const Rect&) {
  ctx.setFillColor(Color::whiteColor());
  ctx.fillRect(bounds());
}

// ---- OverlayView ----------------------------------------------------------------------------

OverlayView::OverlayView(OverlayController* controller, QWidget* parent)
    : QWidget(parent), overlayController_(controller) {
  setFocusPolicy(Qt::StrongFocus);
}

void OverlayView::setDimAmount(float amount) {
  dimAmount_ = amount;
  update();
}

void OverlayView::keepFocus() {
  if (window()->isVisible() && !hasFocus()) setFocus(Qt::OtherFocusReason);
}

// A popup such as a menu may also take the focus; other reasons, such as Tab or a click on another
// widget, lead to keepFocus.
void OverlayView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // Once first responder the overlay keeps the keyboard while its window shows; leaving the
  // window (another window activated) is not taken from it here.
  if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) keepFocus();
}

void OverlayView::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  // Only direct widget children are watched: a grandchild announces itself to its own parent.
  if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
}

bool OverlayView::eventFilter(QObject* watched, QEvent* event) {
  // Child views never take the focus from the overlay.
  if (event->type() == QEvent::FocusIn && watched != this && hasFocus()) {
    keepFocus();
  }
  return QWidget::eventFilter(watched, event);
}

// ---- pictures -------------------------------------------------------------------------------

Image progressImage(Size size, float inset, float fraction, const Color& background, const Color& start,
                    const Color& end) {
  Image image(size, 1);
  if (!image.isValid()) return image;
  GraphicsContext ctx(image);
  GraphicsContextScope scope(ctx);
  const float radius = size.height / 2;
  ctx.setFillColor(background);
  ctx.fillPath(pathWithRectWithRoundEdges(Rect({0, 0}, size), radius));
  const Rect inner = Rect({0, 0}, size).insetBy(inset, inset);
  ctx.saveGraphicsState();
  ctx.clipToPath(pathWithRectWithRoundEdges(inner, radius));
  // Values outside 0 to 1 are cut to that range. A 100 by 10 picture with inset 2 has a 96 by 6
  // inner bar, and a fraction of 0.25 fills 24 of its width.
  const float f = std::clamp(fraction, 0.0f, 1.0f);
  drawGradientInRect(Rect(inner.x(), inner.y(), inner.width() * f, inner.height()), ctx, start, end);
  ctx.restoreGraphicsState();
  return image;
}

Image imageRotatedByDegrees(const Image& image, float degrees) {
  if (!image.isValid()) return {};
  Image rotated(image.size(), 1);
  if (!rotated.isValid()) return rotated;
  GraphicsContext ctx(rotated);
  const Size s = image.size();
  // The steps reach the picture in reverse order: its centre goes to the origin, it is turned, and
  // it goes back. A 100 by 50 picture turned by 90 degrees loses 25 at each end.
  ctx.translate(s.width / 2, s.height / 2);
  ctx.rotateByDegrees(degrees);
  ctx.translate(-s.width / 2, -s.height / 2);
  ctx.drawImageAtPoint(image, {0, 0}, Rect(), CompositingOperation::SourceOver, 1);
  return rotated;
}

}  // namespace tvx
