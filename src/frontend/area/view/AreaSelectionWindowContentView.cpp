/*
 * Paints a selection rectangle over a shaded screen and changes it with the mouse. A left press
 * finds the zone under the pointer and starts a drag record; each move runs that record through
 * applyDrag, stores the result in selectedRect_ and reports to host and observer; the release ends
 * the drag and rebuilds the hover areas. Painting reads the same selectedRect_, but a drag step
 * requests no repaint itself, so the new rectangle shows at the next animateOneStep or other
 * update.
 */
#include "frontend/area/view/AreaSelectionWindowContentView.h"

#include <QMouseEvent>
#include <cmath>

#include "platform/foundation/Strings.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

using namespace area;

namespace {

// The dash pattern repeats every 24 units. The black pass starts 12 further into it, so black
// fills exactly the gaps of white: at phase 0 white covers 0 to 12 and black 12 to 24. The shift
// must follow the dash length.
void strokeAnts(GraphicsContext& ctx, const Rect& r, float width, float phase) {
  Path path = Path::withRect(r);
  path.setLineWidth(width);
  path.setLineDash({12, 12}, phase);
  ctx.setStrokeColor(Color::whiteColor());
  ctx.strokePath(path);
  path.setLineDash({12, 12}, phase + 12);
  ctx.setStrokeColor(Color::blackColor());
  ctx.strokePath(path);
}

// Under the even-odd rule a point inside both rectangles is left unfilled, so only the band
// between them is coloured. A part of inner that sticks out of outer would be filled too.
void fillBand(GraphicsContext& ctx, const Rect& outer, const Rect& inner, const Color& color) {
  Path band = Path::withRect(outer);
  band.appendRect(inner);
  band.setWindingRule(WindingRule::EvenOdd);
  ctx.setFillColor(color);
  ctx.fillPath(band);
}

}  // namespace

AreaSelectionWindowContentView::AreaSelectionWindowContentView(const Rect& frame, const Rect& selection,
                                                               QWidget* parent)
    : PaintedView(parent), selectedRect_(selection) {
  // The selection and the screen picture are in the screen's pixels, and so is the view.
  setWorksInDevicePixels(true);
  const float u = unitsPerPoint();
  // setGeometry takes Qt's logical units: at 1.5 pixels per unit a frame 1366 wide gives 910.67,
  // which lround makes 911 where a plain cast would give 910.
  setGeometry(0, 0, int(std::lround(frame.width() / u)), int(std::lround(frame.height() / u)));
  // Without tracking, Qt sends moves only while a button is held, and no hover cursor would
  // appear.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  dragHandleImage_ = Image::fromFile(resourcePath(QStringLiteral("images/dragAreaHandle.png")));
  dragHandleImageSize_ = dragHandleImage_.size();
}

// A null picture drops both images, and drawRect goes back to its translucent band.
void AreaSelectionWindowContentView::setBackdrop(const QImage& screenPicture) {
  backdrop_ = screenPicture.isNull() ? Image() : Image::fromQImage(screenPicture, bounds().size);
  shadedBackdrop_ = Image();
  if (backdrop_.isValid()) {
    // The shade over the picture is drawn once: each frame then copies the shaded picture and,
    // inside the frame, the plain one.
    shadedBackdrop_ = Image(backdrop_.size(), 1);
    if (shadedBackdrop_.isValid()) {
      GraphicsContext ctx(shadedBackdrop_);
      const Rect all(Point(0, 0), backdrop_.size());
      ctx.drawImage(backdrop_, all, {}, CompositingOperation::Copy, 1);
      // The same colour as the band in drawRect, so both ways of shading look alike: a channel of
      // 0.8 becomes 0.65.
      ctx.setFillColor(Color::calibratedWhite(0.5f, 0.5f));
      ctx.fillRect(all);
    }
  }
  update();
}

void AreaSelectionWindowContentView::notify() {
  if (observer_) observer_(selectedRect_);
}

void AreaSelectionWindowContentView::setSelectedRect(const Rect& r) {
  selectedRect_ = r;
  redoTrackingAreas();
  update();
  notify();
}

void AreaSelectionWindowContentView::animateOneStep() {
  currentPhase_ = nextAntsPhase(currentPhase_);
  update();
}

void AreaSelectionWindowContentView::redoTrackingAreas(bool) {
  // The areas decide the hover cursor; a mouse already inside gets its cursor at the next move.
  trackingAreas_ = trackingAreas(selectedRect_);
}

void AreaSelectionWindowContentView::drawHandleAtPoint(GraphicsContext& ctx, Point p) {
  if (!dragHandleImage_.isValid()) return;
  const Size s = dragHandleImageSize_;
  ctx.drawImage(dragHandleImage_, {p.x - s.width / 2, p.y - s.height / 2, s.width, s.height}, {},
                CompositingOperation::SourceOver, 1);
}

void AreaSelectionWindowContentView::drawRect(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  const Rect f = selectionFrame(selectedRect_);
  if (backdrop_.isValid() && shadedBackdrop_.isValid()) {
    ctx.drawImage(shadedBackdrop_, b, {}, CompositingOperation::Copy, 1);
    // One rectangle serves as source and target, because the backdrop was made at the view's size;
    // the clipping keeps it inside the picture.
    const Rect clear = f.intersected(b);
    if (!clear.isEmpty()) ctx.drawImage(backdrop_, clear, clear, CompositingOperation::Copy, 1);
  } else {
    fillBand(ctx, b, f, Color::calibratedWhite(0.5f, 0.5f));
  }

  if (showActionTitleSafeAreas_) {
    const Rect a = safeAreaRect(f, actionSafeSize_);
    const Rect t = safeAreaRect(f, titleSafeSize_);
    fillBand(ctx, f, a, Color::calibratedRGB(1, 0, 0, 0.5f));
    fillBand(ctx, a, t, Color::calibratedRGB(0, 1, 0, 0.5f));
    strokeAnts(ctx, a, 1, currentPhase_);
    strokeAnts(ctx, t, 1, currentPhase_);
  }

  strokeAnts(ctx, f, 2, currentPhase_);

  if (!isCurrentlyInDrag_) {
    for (Point p : handlePoints(f)) drawHandleAtPoint(ctx, p);
  } else if (clickedHandle_ == ZoneMove) {
    ctx.setStrokeColor(Color::grayColor());
    for (const Rect& sq : moveCornerSquares(selectedRect_)) {
      Path path = Path::withRect(sq);
      path.setLineWidth(1);
      ctx.strokePath(path);
    }
  }
}

void AreaSelectionWindowContentView::setCursorShape(AreaCursor c) {
  switch (c) {
    case AreaCursor::OpenHand: setCursor(Qt::OpenHandCursor); break;
    case AreaCursor::ClosedHand: setCursor(Qt::ClosedHandCursor); break;
    case AreaCursor::Crosshair: setCursor(Qt::CrossCursor); break;
    case AreaCursor::ResizeUpDown: setCursor(Qt::SizeVerCursor); break;
    case AreaCursor::ResizeLeftRight: setCursor(Qt::SizeHorCursor); break;
    case AreaCursor::None: unsetCursor(); break;
  }
}

void AreaSelectionWindowContentView::mouseDownAt(Point p) {
  // Set even when the press hits no zone: the moves are then ignored, and mouseUp resets the flag
  // without telling the host.
  isCurrentlyInDrag_ = true;
  const bool freeSize = host_ && host_->allowsUserDefinedSize();
  clickedHandle_ = zoneAtPoint(p, selectedRect_, freeSize);
  drag_ = {selectedRect_, p, clickedHandle_, p};
  if (clickedHandle_ == ZoneNone) return;
  if (host_) {
    host_->mouseDownInSelectionViewAtPoint(p);
    if (clickedHandle_ == ZoneMove) host_->mouseDraggedInSelectionViewToRect(p, selectedRect_);
    else host_->mouseDraggedInSelectionView(p);
  }
  setCursorShape(cursorForZone(clickedHandle_));
  cursorPushed_ = true;
}

void AreaSelectionWindowContentView::mouseDraggedTo(Point p) {
  if (!isCurrentlyInDrag_ || clickedHandle_ == ZoneNone) return;
  // A new rectangle stays on this screen (its drag is kept inside the view); a moved or resized
  // one that is dragged onto another screen goes there.
  if (host_ && clickedHandle_ != ZoneNew) {
    const Rect screen = host_->screenFrame();
    // p is relative to this screen's corner: with the screen's origin at x 1920 and a width of
    // 1920, a drag to x 2000 is 3920 globally, past the right edge at 3840. The host is then asked
    // to switch, and this step does not resize or move the rectangle.
    const Point g = p + screen.origin;
    if (!screen.contains(g)) {
      host_->reselectDisplayWithPoint(g);
      return;
    }
  }
  DragSettings settings;
  settings.bounds = bounds();
  if (host_) {
    settings.lockAspectRatio = host_->lockAspectRatio();
    settings.aspectRatioType = host_->aspectRatioType();
  }
  // Reloaded at each step, since setSelectedRect may have changed the rectangle after the last
  // one.
  drag_.selection = selectedRect_;
  applyDrag(drag_, p, settings);
  selectedRect_ = drag_.selection;
  if (host_) {
    if (clickedHandle_ == ZoneMove) host_->mouseDraggedInSelectionViewToRect(p, selectedRect_);
    else host_->mouseDraggedInSelectionView(p);
  }
  notify();
}

void AreaSelectionWindowContentView::mouseUp() {
  if (!isCurrentlyInDrag_) return;
  const bool tracked = clickedHandle_ != ZoneNone;
  // Cleared before the host is told, so a host that asks isCurrentlyInDrag gets false.
  // clickedHandle_ keeps its last zone.
  isCurrentlyInDrag_ = false;
  if (tracked && host_) host_->mouseUpInSelectionView();
  if (cursorPushed_) {
    unsetCursor();
    cursorPushed_ = false;
  }
  // Drag steps leave the tracking areas alone, so they are brought up to date here.
  redoTrackingAreas(true);
  update();
}

void AreaSelectionWindowContentView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  mouseDownAt(toYUp(event->position()));
}

void AreaSelectionWindowContentView::mouseMoveEvent(QMouseEvent* event) {
  const Point p = toYUp(event->position());
  if (event->buttons() & Qt::LeftButton) {
    mouseDraggedTo(p);
    return;
  }
  AreaCursor hover = AreaCursor::None;
  // The first area that holds the point wins, so the order of the list decides where areas
  // overlap.
  for (const TrackingArea& a : trackingAreas_) {
    if (a.rect.contains(p)) {
      hover = a.cursor;
      break;
    }
  }
  setCursorShape(hover);
}

void AreaSelectionWindowContentView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  mouseUp();
}

}  // namespace tvx
