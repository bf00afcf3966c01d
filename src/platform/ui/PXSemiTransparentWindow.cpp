/*
 * Shows a speech-bubble window whose content view draws the outline and which follows the moves of
 * a parent window. The window turns a size, an origin point and a direction into its frame,
 * creates the content view and places the caller's view inside that. Outline changes travel back
 * from the content view to the window, which rebuilds its mask when there is no compositing
 * manager. initWithContentView has to run before any call that reaches the content view;
 * addAsChildToWindow then installs the event filter through which the parent's moves and resizes
 * arrive.
 */
#include "platform/ui/PXSemiTransparentWindow.h"

#include <QEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QPainterPath>
#include <QRegion>

#include "platform/graphics/Gradient.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx {

// ---- PXSemiTransparentWindowContentView -----------------------------------------------------

PXSemiTransparentWindowContentView::PXSemiTransparentWindowContentView(QWidget* parent, int direction)
    : PaintedView(parent), direction_(direction) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void PXSemiTransparentWindowContentView::moveTriangleXBy(float dx) {
  pointer_.xTriangleDelta += dx;
  outlineChanged();
  update();
}

void PXSemiTransparentWindowContentView::setDrawsCloseWidget(bool on) {
  if (on == drawsCloseWidget_) return;
  drawsCloseWidget_ = on;
  // The close widget lies partly outside the outline, so switching it changes the window's mask as
  // well as the picture.
  outlineChanged();
  update();
}

void PXSemiTransparentWindowContentView::resizeEvent(QResizeEvent* event) {
  PaintedView::resizeEvent(event);
  outlineChanged();
}

void PXSemiTransparentWindowContentView::outlineChanged() {
  // Inside any other kind of window there is no mask to rebuild, and the failed cast makes this a
  // no-op.
  if (auto* w = qobject_cast<PXSemiTransparentWindow*>(window())) w->updateShape();
}

void PXSemiTransparentWindowContentView::drawRect(GraphicsContext& ctx, const Rect&) {
  // The clip-trim read-out's look: orange, outlined in blue.
  Path p = path();
  p.setLineWidth(2);
  ctx.setFillColor(Color::calibratedRGB(1, 0.5f, 0));
  ctx.fillPath(p);
  ctx.setStrokeColor(Color::blueColor());
  ctx.strokePath(p);
}

// ---- PXInspectorWindowContentView -----------------------------------------------------------

PXInspectorWindowContentView::PXInspectorWindowContentView(QWidget* parent, int direction)
    : PXSemiTransparentWindowContentView(parent, direction) {}

void PXInspectorWindowContentView::setGradientStartColor(const Color& c) {
  gradientStartColor_ = c;
  update();
}

void PXInspectorWindowContentView::setGradientEndColor(const Color& c) {
  gradientEndColor_ = c;
  update();
}

void PXInspectorWindowContentView::drawRect(GraphicsContext& ctx, const Rect&) {
  const Path outline = path();
  const Rect cf = contentFrame();
  // These bounds include a top or bottom pointer, so the gradient runs through the tip as well.
  const Rect outlineBounds = outline.bounds();
  {
    // Vertical gradient over the outline, the start colour at the top.
    GraphicsStateSaver saver(ctx);
    ctx.clipToPath(outline);
    ctx.drawLinearGradient(Gradient(gradientStartColor_, gradientEndColor_), {0, outlineBounds.maxY()},
                           {0, outlineBounds.minY()}, 0);
  }
  // Stroked after the clip is released, because the clip would cut off the outer half of the
  // 2-wide line.
  Path stroke = outline;
  stroke.setLineWidth(2);
  ctx.setStrokeColor(Color::darkGrayColor());
  ctx.strokePath(stroke);
  {
    // Gloss: a band 28 high under the top edge whose lower corners curve up.
    GraphicsStateSaver saver(ctx);
    ctx.clipToPath(outline);
    ctx.setFillColor(Color::calibratedWhite(1, 0.4f));
    // The rect is as tall as the content frame but starts 28 below its top, so the rest of it lies
    // above the body. With a content frame 88 high it reaches 60 past the top edge, which keeps
    // its upper rounded corners out of the clipped area.
    ctx.fillPath(Path::withRoundedRect({cf.minX(), cf.maxY() - 28, cf.width(), cf.height()}, 28, 28));
  }
  if (drawsCloseWidget()) {
    const Rect circle = disclosureWidgetRect().insetBy(3, 3);
    Path ring = Path::withOvalInRect(circle);
    ring.setLineWidth(2);
    ctx.setFillColor(Color::blackColor());
    ctx.fillPath(ring);
    ctx.setStrokeColor(Color::whiteColor());
    ctx.strokePath(ring);
    // A quarter off each side leaves half the circle: a width of 16.8 gives a cross 8.4 wide.
    const Rect cross = circle.insetBy(circle.width() / 4, circle.height() / 4);
    Path diagonals;
    diagonals.moveTo(cross.minX(), cross.maxY());
    diagonals.lineTo(cross.maxX(), cross.minY());
    diagonals.moveTo(cross.minX(), cross.minY());
    diagonals.lineTo(cross.maxX(), cross.maxY());
    diagonals.setLineWidth(2);
    ctx.strokePath(diagonals);
  }
}

// The ring's circle is inset by 3 and its 2-wide stroke reaches 1 further out, to an inset of 2.
// The mask oval is inset by only 1, so one unit is spare and the ring's edge is not cut.
Rect PXInspectorWindowContentView::shapeExtra() const {
  return drawsCloseWidget() ? disclosureWidgetRect().insetBy(1, 1) : Rect();
}

void PXInspectorWindowContentView::mousePressEvent(QMouseEvent* event) {
  const Point p = toYUp(event->position());
  if (drawsCloseWidget() && disclosureWidgetRect().contains(p)) {
    if (auto* w = qobject_cast<PXSemiTransparentWindow*>(window())) {
      // The base implementation closes a WA_DeleteOnClose window, whose deletion waits for the
      // event loop, so this view still exists when the event is accepted.
      w->closeCurrentInspector(this);
      event->accept();
      return;
    }
  }
  PXSemiTransparentWindowContentView::mousePressEvent(event);
}

// ---- PXSemiTransparentWindow ----------------------------------------------------------------

PXSemiTransparentWindow::PXSemiTransparentWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  // Read once; translucent_ then decides for the life of the window between real transparency and
  // a mask.
  translucent_ = screen::hasCompositingManager();
  if (translucent_) setAttribute(Qt::WA_TranslucentBackground);
}

PXSemiTransparentWindow::~PXSemiTransparentWindow() { detachFromParent(); }

PXSemiTransparentWindowContentView* PXSemiTransparentWindow::makeContentView(int direction) {
  return new PXSemiTransparentWindowContentView(this, direction);
}

// Kept out of the constructor because makeContentView is virtual and a subclass's override could
// not be reached from there. The order matters: the content view takes its size from the window,
// and the caller's view takes its own from the content frame. Size 200 by 100, origin (500, 400)
// and direction 4 give the frame (500, 350, 216, 100), in which the caller's view gets (22, 6,
// 188, 88).
void PXSemiTransparentWindow::initWithContentView(QWidget* view, Size size, Point origin, int direction) {
  direction = popover::normalizedDirection(direction);
  const Rect f = popover::windowFrame(size, origin, direction);
  initialOriginPoint_ = origin;
  mySize_ = f.size;
  setFrame(f);
  myContentView_ = makeContentView(direction);
  myContentView_->setGeometry(0, 0, width(), height());
  if (view) setTransparentContentView(view);
  updateShape();
}

void PXSemiTransparentWindow::setTransparentContentView(QWidget* view) {
  // Reparenting hands the view's ownership to the content view and also hides it, hence the show()
  // at the end.
  view->setParent(myContentView_);
  view->setGeometry(myContentView_->toWidget(myContentView_->contentFrame()));
  view->show();
}

Rect PXSemiTransparentWindow::frame() const { return screen::fromQt(QRect(pos(), size())); }

void PXSemiTransparentWindow::setFrame(const Rect& f) {
  const QRect g = screen::toQt(f);
  setGeometry(g);
  if (myContentView_) myContentView_->setGeometry(0, 0, g.width(), g.height());
}

// Starts from the current frame, so an earlier shift of the position is kept, while the size goes
// back to mySize_. Code that resizes the window for good has to update mySize_ too, or the next
// move undoes it.
void PXSemiTransparentWindow::moveOriginPointTo(Point p, bool) {
  const Point d = p - initialOriginPoint_;
  Rect f = frame();
  f.origin = f.origin + d;
  f.size = mySize_;
  setFrame(f);
  initialOriginPoint_ = p;
}

void PXSemiTransparentWindow::updateShape() {
  if (translucent_ || !myContentView_) return;
  // Without a compositing manager the outline (and what is drawn outside it) is the shape.
  const QTransform flip(1, 0, 0, -1, 0, height());
  // The outline is y-up and the mask y-down, so flip maps y to height() - y.
  QRegion region;
  for (const QPolygonF& polygon : flip.map(myContentView_->path().toQPainterPath()).toFillPolygons())
    region = region.united(QRegion(polygon.toPolygon()));
  const Rect extra = myContentView_->shapeExtra();
  if (!extra.isEmpty()) region = region.united(QRegion(myContentView_->toWidget(extra), QRegion::Ellipse));
  setMask(region);
}

void PXSemiTransparentWindow::addAsChildToWindow(QWidget* parent) {
  QWidget* top = parent ? parent->window() : nullptr;
  // Changing the parent or the window flags hides the window and can reset its position, so the
  // geometry is saved here and restored once both are done, before show().
  const QRect g = geometry();
  setParent(top, windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
  if (!canBecomeKeyWindow()) setAttribute(Qt::WA_ShowWithoutActivating), setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  setGeometry(g);
  parentWindow_ = top;
  if (top) {
    parentPosition_ = top->pos();
    top->installEventFilter(this);
  }
  show();
  raise();
  if (canBecomeKeyWindow()) activateWindow();
}

void PXSemiTransparentWindow::detachFromParent() {
  if (parentWindow_) parentWindow_->removeEventFilter(this);
  parentWindow_ = nullptr;
}

bool PXSemiTransparentWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWindow_) {
    if (event->type() == QEvent::Move) {
      const QPoint now = parentWindow_->pos();
      const QPoint delta = now - parentPosition_;
      // Recorded even for moves the pop-over made itself; otherwise the next foreign move would
      // include the skipped distance. A parent going from (100, 100) to (130, 90) shifts the
      // pop-over by (30, -10).
      parentPosition_ = now;
      // No window manager moves child windows here: the pop-over follows its parent itself,
      // except for the moves that it made to get out of the way.
      if (!isOwnParentMove(now) && !delta.isNull()) move(pos() + delta);
    } else if (event->type() == QEvent::Resize) {
      const auto* resize = static_cast<QResizeEvent*>(event);
      // A widget's first resize event carries an invalid old size and is no change the pop-over
      // has to react to.
      if (resize->oldSize().isValid() && resize->oldSize() != resize->size()) parentResized();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PXSemiTransparentWindow::closeCurrentInspector(QObject*) {
  // Detached first, so that parent events arriving before the deferred deletion no longer move the
  // pop-over.
  detachFromParent();
  close();
}

}  // namespace tvx
