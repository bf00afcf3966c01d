/*
 * Shows a composition's timeline in a scroll area and turns Qt's events into the timeline's own
 * pointer, wheel and drag records for an event handler, a drop target and a delegate. Binding a
 * document registers observers, whose callbacks recompute the size, follow the playhead or request
 * a redraw; they must be removed before the bound references change. Document coordinates run y
 * down and equal viewport coordinates plus the scroll bar values. Painting goes through a buffer
 * that keeps its pixels between paints, so only the dirty part is redrawn. The flag buttonDown_
 * links press, drag, release, Escape, focus loss and the drag loop, and decides whether a move
 * belongs to a gesture.
 */
#include "editor/timeline/view/SequencerView.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTriggeredStates.h"
#include "editor/timeline/core/SequencerDropTarget.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

namespace {
// Registration and removal use these same constants, so each observer is found again under its
// key.
const QString kCurrentTime = QStringLiteral("currentTime");
const QString kSelectedObjects = QStringLiteral("selectedObjects");
const QString kObjects = QStringLiteral("objects");
const QString kStates = QStringLiteral("states");
const QString kName = QStringLiteral("name");

// Unscoped, so the values convert to the int that pointerEvent() takes.
enum PointerKind { Press, Drag, Release, Move };

timeline::SequencerModifiers modifiersOf(Qt::KeyboardModifiers m) {
  return {bool(m & Qt::ControlModifier), bool(m & Qt::AltModifier), bool(m & Qt::ShiftModifier)};
}

Qt::CursorShape cursorShape(timeline::SequencerCursor c) {
  switch (c) {
    case timeline::SequencerCursor::ResizeLeftRight:
      return Qt::SizeHorCursor;
    case timeline::SequencerCursor::Crosshair:
      return Qt::CrossCursor;
    case timeline::SequencerCursor::OpenHand:
      return Qt::OpenHandCursor;
    case timeline::SequencerCursor::ClosedHand:
      return Qt::ClosedHandCursor;
    // Leaves the switch for the common return, which also catches a value outside the enumeration.
    case timeline::SequencerCursor::Arrow:
      break;
  }
  return Qt::ArrowCursor;
}
}  // namespace

SequencerView::SequencerView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("SequencerView"));
  setViewportMargins(sideColumn_, kTopMargin, 0, 0);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Qt no longer erases the background before a paint, so paintEvent() has to cover every dirty
  // pixel itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, moves arrive only while a button is held, and hover cursors would not
  // change.
  viewport()->setMouseTracking(true);
  viewport()->setAcceptDrops(true);
  viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);
  setFocusPolicy(Qt::StrongFocus);
  recalculateSize();
}

SequencerView::~SequencerView() {
  // A redraw that arrives from here on draws nothing.
  tearingDown_ = true;
  stopAnimationTimer();
  removeObservers();
  while (pushedCursors_ > 0) popCursor();
}

// ---- binding -------------------------------------------------------------------------------------

Ref<CompositionObjectsContainer> SequencerView::container() const { return observedContainer_.lock(); }

void SequencerView::setDocument(const Ref<CompositionDocument>& document,
                                const Ref<CompositionMainWindowController>& windowController) {
  // Must run while the weak references still name the old binding: removeObservers() finds the
  // objects to detach from through them.
  removeObservers();
  document_ = document;
  windowController_.reset();
  observedContainer_.reset();
  if (!document) {
    recalculateSize();
    setNeedsDisplay();
    return;
  }
  Ref<CompositionMainWindowController> wc = windowController;
  // Without a window controller from the caller, the document's own is used if it is a main window
  // controller; otherwise none is observed and the playhead is not followed.
  if (!wc) wc = std::dynamic_pointer_cast<CompositionMainWindowController>(document->compositionMainWindowController());
  windowController_ = wc;
  const auto container = document->compositionObjectContainer();
  observedContainer_ = container;
  if (wc) {
    wc->addObserver(this, kCurrentTime, ObservingNew, nullptr,
                    [this](const QString&, Object*, const KeyValueChange&, void*) { currentTimeChanged(); });
    wc->addObserver(this, kSelectedObjects, ObservingNew, nullptr,
                    [this](const QString&, Object*, const KeyValueChange&, void*) {
                      if (delegate_) delegate_->selectedObjectsChanged();
                    });
  }
  auto& center = NotificationCenter::defaultCenter();
  if (container) {
    container->addObserver(this, kObjects, ObservingNew, nullptr,
                           [this](const QString&, Object*, const KeyValueChange&, void*) { objectsChanged(); });
    // Registered for this container as sender, so other documents' object changes do not trigger a
    // resize here.
    center.addObserver(this, kObjectChangedNotification, container.get(),
                       [this](const Notification&) { objectChanged(); });
  }
  center.addObserver(this, kDidStartPlayNotification, nullptr, [this](const Notification&) { playPause(true); });
  center.addObserver(this, kDidStopPlayNotification, nullptr, [this](const Notification&) { playPause(false); });
  recalculateSize();
  setNeedsDisplay();
}

// Leaves the document, window controller and container references as they are, so container() can
// still answer afterwards. It can run again for the same binding, from the pane's teardown and
// then from the view's destructor.
void SequencerView::removeObservers() {
  removeObserverForObservedObjects();
  if (auto wc = windowController_.lock()) {
    wc->removeObserver(this, kCurrentTime);
    wc->removeObserver(this, kSelectedObjects);
  }
  if (auto c = observedContainer_.lock()) c->removeObserver(this, kObjects);
  // Drops the object-changed registration and both play registrations in one call.
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Adds to the objects already observed; to replace them, call removeObserverForObservedObjects()
// first. Null entries are skipped.
void SequencerView::observeStatesOfObjects(const QList<Ref<CompositionBaseObject>>& objects) {
  for (const auto& o : objects) {
    if (!o) continue;
    const auto redraw = [this](const QString&, Object*, const KeyValueChange&, void*) { setNeedsDisplay(); };
    o->addObserver(this, kStates, ObservingNew, nullptr, redraw);
    o->addObserver(this, kName, ObservingNew, nullptr, redraw);
    observedObjects_.append(o);
  }
}

void SequencerView::removeObserverForObservedObjects() {
  for (const auto& w : observedObjects_) {
    // The list holds weak references: an object that has died in the meantime needs no removal.
    if (auto o = w.lock()) {
      o->removeObserver(this, kStates);
      o->removeObserver(this, kName);
    }
  }
  observedObjects_.clear();
}

QList<Ref<CompositionBaseObject>> SequencerView::observedObjects() const {
  QList<Ref<CompositionBaseObject>> out;
  for (const auto& w : observedObjects_)
    if (auto o = w.lock()) out.append(o);
  return out;
}

void SequencerView::setSideColumnWidth(int width) {
  sideColumn_ = std::max(0, width);
  setViewportMargins(sideColumn_, kTopMargin, 0, 0);
  // The margin changes the viewport's width, from which the frame and the scroll ranges are
  // derived.
  recalculateSize();
}

// ---- reactions -----------------------------------------------------------------------------------

void SequencerView::objectChanged() {
  recalculateSize();
  setNeedsDisplay();
}

void SequencerView::currentTimeChanged() {
  followPlayhead();
  setNeedsDisplay();
}

void SequencerView::objectsChanged() {
  recalculateSize();
  // During a drag the pointer areas stay as they are, so they are not rebuilt under the running
  // gesture.
  if (!state_.isCurrentlyInDrag && delegate_) delegate_->resetCursorRects();
  setNeedsDisplay();
  // Comes after recalculateSize(), so a listener that asks for missingYToFit() gets the new
  // height.
  if (delegate_) delegate_->noteSizeMightHaveChanged();
}

void SequencerView::playPause(bool started) {
  state_.isPlaying = started;
  // Stopping clears only the flag; the two lists keep their content until the next start replaces
  // them.
  if (!started) return;
  // While playing, the clips keep the drawing order of the selection as it was at the start.
  QList<Ref<CompositionBaseObject>> list;
  const auto c = container();
  const auto wc = windowController();
  // Without a window controller nothing counts as selected. With clips A, B, C and B selected, the
  // unselected list becomes A, C in the container's order and the selected list B.
  const auto selected = wc ? wc->selectedObjects() : QList<Ref<CompositionBaseObject>>();
  if (c)
    for (const auto& o : c->objectsIgnoringVisibility())
      if (o && !selected.contains(o)) list.append(o);
  state_.unselectedTracksForPlayback.assign(list);
  state_.selectedTracksForPlayback.assign(selected);
}

void SequencerView::followPlayhead() {
  const auto wc = windowController();
  if (!wc) return;
  const auto edge = timeline::followPlayheadLeftEdge(geometry().base(), wc->currentTimeSeconds(),
                                                     documentVisibleRect(), frame_.width, state_.isPlaying);
  // An unset edge means the position stays. Only the horizontal position follows; the vertical one
  // is passed back unchanged.
  if (edge) scrollToPoint({*edge, documentVisibleRect().y()});
}

void SequencerView::setSelectedTriggeredState(const Ref<CompositionBaseTriggeredState>& s) {
  // Returning early on the same state also ends the round should the delegate set it again in
  // response.
  if (state_.selectedTriggeredState.lock() == s) return;
  state_.selectedTriggeredState = s;
  if (delegate_) delegate_->selectedTriggeredStateChanged();
  setNeedsDisplay();
}

void SequencerView::setDragDropReorderTargetTrack(int lane) {
  state_.dragDropReorderTargetTrack = lane;
  setNeedsDisplay();
}

// ---- zoom, size and scrolling --------------------------------------------------------------------

bool SequencerView::setPixelsPerSecond(double v) {
  // Taken before the zoom changes, because the new left edge is worked out from what was visible
  // at the old scale.
  const Rect visible = documentVisibleRect();
  const Size visibleSize = visible.size;
  const auto c = container();
  // The edge depends on the frame's width at the new zoom, so that size is computed before
  // anything is changed. A zoom that is not accepted is replaced by the current one for this
  // calculation.
  const Size required = c ? timeline::SequencerGeometry(timeline::isAcceptedZoom(v) ? v : pps_).requiredSize(*c)
                          : Size(float(timeline::kRightMargin), 2 * timeline::kLaneHeight);
  const auto edge = timeline::zoomedLeftEdge(pps_, v, visible, timeline::frameSize(visibleSize, required).width);
  // No edge means the zoom was refused: scale, size and position are untouched and the caller gets
  // false.
  if (!edge) return false;
  pps_ = v;
  // Must precede the scrolling, as a scroll bar limits its value to its range: with an old maximum
  // of 500, a wanted edge of 800 would end at 500.
  recalculateSize();
  scrollToPoint({*edge, visible.y()});
  setNeedsDisplay();
  // The pointer areas are document rectangles, which move with the scale.
  if (delegate_) delegate_->resetCursorRects();
  return true;
}

Size SequencerView::requiredSize() const {
  const auto c = container();
  if (!c) return timeline::Geometry(pps_).requiredSize(0, 0);
  return geometry().requiredSize(*c);
}

void SequencerView::recalculateSize() {
  // The frame depends on the viewport size, the zoom and the container's content, so a change to
  // one of them has to end in a call here.
  const QSize vp = viewport()->size();
  frame_ = timeline::frameSize(Size(float(vp.width()), float(vp.height())), requiredSize());
  updateScrollBars();
}

void SequencerView::updateScrollBars() {
  const QSize vp = viewport()->size();
  // Rounded up so that a fractional last point can still be reached: a frame 1200.4 wide in an 800
  // wide viewport gives a range of 0 to 401. A frame smaller than the viewport gives 0, no
  // scrolling.
  const int maxX = std::max(0, int(std::ceil(frame_.width)) - vp.width());
  const int maxY = std::max(0, int(std::ceil(frame_.height)) - vp.height());
  horizontalScrollBar()->setRange(0, maxX);
  // At least 1, even while the viewport has no size yet.
  horizontalScrollBar()->setPageStep(std::max(1, vp.width()));
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setRange(0, maxY);
  verticalScrollBar()->setPageStep(std::max(1, vp.height()));
  verticalScrollBar()->setSingleStep(20);
}

Rect SequencerView::documentVisibleRect() const {
  const QSize vp = viewport()->size();
  return {float(horizontalScrollBar()->value()), float(verticalScrollBar()->value()), float(vp.width()),
          float(vp.height())};
}

float SequencerView::missingYToFit() const {
  return timeline::missingYToFit(frame_.height, float(viewport()->height()));
}

// Rounds to whole points (12.6 becomes 13). The scroll bars limit the value to their range, so a
// point outside the document stops at its edge.
void SequencerView::scrollToPoint(Point p) {
  horizontalScrollBar()->setValue(int(std::lround(p.x)));
  verticalScrollBar()->setValue(int(std::lround(p.y)));
}

// With the bars at 300 and 106, viewport point (10, 5) is document point (310, 111);
// viewportPoint() is the inverse.
Point SequencerView::documentPoint(QPointF v) const {
  return {float(v.x() + horizontalScrollBar()->value()), float(v.y() + verticalScrollBar()->value())};
}

QPointF SequencerView::viewportPoint(Point d) const {
  return {d.x - double(horizontalScrollBar()->value()), d.y - double(verticalScrollBar()->value())};
}

void SequencerView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  recalculateSize();
}

// Marks the whole viewport dirty instead of shifting pixels: the buffer still shows the old
// position, and paintEvent() redraws only what is dirty.
void SequencerView::scrollContentsBy(int, int) { viewport()->update(); }

// ---- redrawing -----------------------------------------------------------------------------------

void SequencerView::setNeedsDisplay() { viewport()->update(); }

void SequencerView::setNeedsDisplayInRect(const Rect& r) {
  if (r.isEmpty()) return;
  const QPointF o = viewportPoint(r.origin);
  // Made whole before the int casts, which would otherwise truncate fractional edges and leave a
  // stale sliver.
  const Rect v = Rect(float(o.x()), float(o.y()), r.width(), r.height()).integral();
  viewport()->update(QRect(int(v.x()), int(v.y()), int(v.width()), int(v.height())));
}

void SequencerView::setNeedsDisplayForObject(const CompositionBaseObject& object) {
  setNeedsDisplayInRect(geometry().rectForObject(object, false));
}

// Draws document rectangle r into a context whose y runs up: document y maps to r.maxY() - y. For
// r from y 100 to 150, y 100 lands at 50, the top, and y 150 at 0. The saver restores the caller's
// transform and clip on return.
void SequencerView::drawDocumentRect(GraphicsContext& ctx, const Rect& r) {
  GraphicsStateSaver saver(ctx);
  // Flipped: document y grows downward from r's top edge, which lies at the target's top.
  ctx.concatTransform(AffineTransform(1, 0, 0, -1, -r.x(), r.maxY()));
  // A target larger than r (a strip redrawn into a whole buffer) is cut to r; one of r's own
  // size needs no clip, which keeps every later clip of the pass a single one.
  const Rect reach = ctx.clipBoundingBox();
  // The clip box is compared in document coordinates; the 0.01 absorbs float rounding from the
  // transform, so an exact fit is not taken for a larger target.
  if (!(reach.minX() >= r.minX() - 0.01f && reach.maxX() <= r.maxX() + 0.01f && reach.minY() >= r.minY() - 0.01f &&
        reach.maxY() <= r.maxY() + 0.01f))
    ctx.clipToRect(r);
  GraphicsContextScope scope(ctx);
  drawRect(ctx, r);
}

Image SequencerView::renderDocumentRect(const Rect& r) {
  // Scale 1 gives one pixel per point. If the image cannot be made it is returned invalid, so
  // callers have to check.
  Image image(r.size, 1);
  if (!image.isValid()) return image;
  GraphicsContext ctx(image);
  drawDocumentRect(ctx, r);
  return image;
}

void SequencerView::paintEvent(QPaintEvent* event) {
  const QSize vp = viewport()->size();
  if (vp.isEmpty()) return;
  const float dpr = float(viewport()->devicePixelRatioF());
  const Size size(float(vp.width()), float(vp.height()));
  QRect dirty = event->rect();
  // A new buffer holds nothing yet, so the dirty area grows to the whole viewport. Otherwise the
  // previous paint's pixels outside the dirty area are reused.
  if (!buffer_.isValid() || buffer_.size() != size) {
    buffer_ = Image(size, dpr);
    if (!buffer_.isValid()) return;
    dirty = QRect(QPoint(0, 0), vp);
  }
  const Rect visible = documentVisibleRect();
  {
    // The inner block ends the drawing context before the buffer is read as a QImage.
    GraphicsContext ctx(buffer_);
    GraphicsContextScope scope(ctx);
    // Puts the visible part at the buffer's top: for a viewport 300 high scrolled to 106, document
    // y 106 maps to 300, the top edge, and 406 maps to 0.
    ctx.concatTransform(AffineTransform(1, 0, 0, -1, -visible.x(), size.height + visible.y()));
    const Rect r(visible.x() + float(dirty.x()), visible.y() + float(dirty.y()), float(dirty.width()),
                 float(dirty.height()));
    // Keeps a partial redraw inside its strip, since painting beyond it would go over pixels that
    // are being kept. A full redraw needs no clip.
    if (dirty != QRect(QPoint(0, 0), vp)) ctx.clipToRect(r);
    drawRect(ctx, r);
  }
  QPainter painter(viewport());
  // Copies the pixels instead of blending them, because nothing has cleared the viewport
  // underneath.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  const QImage pixels = buffer_.qimage();
  // The target is in points, the source in pixels: at a ratio of 2, a strip at x 10 and 50 wide is
  // read from x 20, 100 wide.
  painter.drawImage(QRectF(dirty), pixels,
                    QRectF(dirty.x() * dpr, dirty.y() * dpr, dirty.width() * dpr, dirty.height() * dpr));
}

// ---- the drop-target animation -------------------------------------------------------------------

void SequencerView::startHighlightingTrack(const Ref<CompositionBaseObject>& clip) {
  const auto current = state_.highlightTrack.lock();
  // The same clip again leaves the running animation undisturbed.
  if (clip && current == clip) return;
  // A null clip still goes on when only the timer runs, so it also stops an animation started
  // through startAnimationTimer() without a highlighted clip.
  if (!clip && !current && !animationTimerRunning()) return;
  state_.highlightTrack = clip;
  if (clip) startAnimationTimer();
  else stopAnimationTimer();
  setNeedsDisplay();
}

void SequencerView::startAnimationTimer() {
  if (animationTimerRunning()) return;
  QPointer<SequencerView> self(this);
  // Ticks 20 times a second until invalidated. The guarded pointer makes a tick that comes after
  // the view's deletion do nothing.
  animation_ = Timer::scheduled(0.05, true, [self](Timer&) {
    if (self) self->animationTimerTimed();
  });
}

void SequencerView::stopAnimationTimer() {
  if (animation_) animation_->invalidate();
  animation_.reset();
}

bool SequencerView::animationTimerRunning() const { return animation_ && animation_->isValid(); }

void SequencerView::animationTimerTimed() {
  state_.dragDropAnimationProgress = float(timeline::advanceAnimationProgress(state_.dragDropAnimationProgress));
  setNeedsDisplay();
}

// ---- events --------------------------------------------------------------------------------------

void SequencerView::pointerEvent(QMouseEvent* event, int kind) {
  // An ignored mouse event is offered to the parent widget instead.
  if (!handler_) {
    event->ignore();
    return;
  }
  timeline::SequencerPointerEvent e;
  e.location = documentPoint(event->position());
  e.modifiers = modifiersOf(event->modifiers());
  // button() names only the button that changed and is empty during moves, so the held buttons are
  // tested too. On release it is the other way round: the button is in button() but no longer
  // among those held.
  e.rightButton = event->button() == Qt::RightButton || (event->buttons() & Qt::RightButton);
  switch (kind) {
    case Press:
      e.clickCount = 1;
      handler_->mouseDown(e);
      break;
    case Drag:
      handler_->mouseDragged(e);
      break;
    case Release:
      handler_->mouseUp(e);
      break;
    case Move:
      handler_->mouseMoved(e);
      // Asked for after mouseMoved(), so the cursor reflects what the move changed. Only hovering
      // gets here; drags leave the cursor alone.
      viewport()->setCursor(cursorShape(handler_->cursorAt(e.location)));
      break;
  }
  event->accept();
}

void SequencerView::mousePressEvent(QMouseEvent* event) {
  buttonDown_ = true;
  pointerEvent(event, Press);
}

// Qt delivers the second press of a double click here instead of to mousePressEvent(). The handler
// thus sees a press with count 1, its release, then a press with count 2, whose release arrives
// the usual way.
void SequencerView::mouseDoubleClickEvent(QMouseEvent* event) {
  buttonDown_ = true;
  if (!handler_) return;
  timeline::SequencerPointerEvent e;
  e.location = documentPoint(event->position());
  e.modifiers = modifiersOf(event->modifiers());
  e.clickCount = 2;
  e.rightButton = event->button() == Qt::RightButton;
  handler_->mouseDown(e);
  event->accept();
}

void SequencerView::mouseMoveEvent(QMouseEvent* event) {
  // Escape, focus loss and the drag loop clear buttonDown_ while the button may still be held.
  // Later moves then count as hovering and do not revive the ended gesture.
  pointerEvent(event, (event->buttons() != Qt::NoButton && buttonDown_) ? Drag : Move);
}

void SequencerView::mouseReleaseEvent(QMouseEvent* event) {
  // The release is passed on even after a cancelled gesture, so the handler has to cope with one
  // that ends nothing.
  buttonDown_ = false;
  pointerEvent(event, Release);
}

void SequencerView::wheelEvent(QWheelEvent* event) {
  if (handler_) {
    timeline::SequencerWheelEvent e;
    e.location = documentPoint(event->position());
    e.modifiers = modifiersOf(event->modifiers());
    // angleDelta() counts 120 per usual wheel notch, so the deltas are in notches: (0, -240) gives
    // deltaY -2. With Alt held, (120, 0) gives deltaY 1 and deltaX is not set.
    const QPoint a = event->angleDelta();
    // Qt turns the vertical wheel horizontal while Alt is held: read it back as vertical.
    if (e.modifiers.option && a.y() == 0) {
      e.deltaY = a.x() / 120.0;
    } else {
      e.deltaY = a.y() / 120.0;
      e.deltaX = a.x() / 120.0;
    }
    // A handler that answers false leaves the event to the scroll area, which scrolls as usual.
    if (handler_->scrollWheel(e)) {
      event->accept();
      return;
    }
  }
  QAbstractScrollArea::wheelEvent(event);
}

void SequencerView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      // Escape ends a gesture under way as its release would.
      if (buttonDown_ && handler_) {
        buttonDown_ = false;
        handler_->cancelGesture();
        event->accept();
        return;
      }
      QAbstractScrollArea::keyPressEvent(event);
      return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      if (delegate_) delegate_->removeSelection();
      event->accept();
      return;
    // Ignoring these keys sends them on to the parent; the base class would use the arrows to
    // scroll.
    case Qt::Key_Space:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      // The window plays and steps with these.
      event->ignore();
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

void SequencerView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  if (!delegate_) return;
  // Stays unset for a menu opened from the keyboard, which tells the delegate that no place was
  // clicked.
  std::optional<Point> at;
  // A click's menu event comes through the viewport, in its coordinates.
  if (event->reason() != QContextMenuEvent::Keyboard) at = documentPoint(event->pos());
  delegate_->contextMenuRequested(at, event->globalPos());
}

bool SequencerView::event(QEvent* event) {
  // Both delete keys remove the timeline's selection while it has the keyboard, before the
  // window's Delete shortcut takes the key.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Accepting the override makes Qt deliver the key as a normal press, which keyPressEvent()
    // turns into the removal. With a modifier held, a shortcut may still take it.
    if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && key->modifiers() == Qt::NoModifier) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void SequencerView::focusOutEvent(QFocusEvent* event) {
  // The window went to the background (or another widget took the keyboard) with a button
  // held: no release will come here, so the gesture ends now. A pop-up opened by the gesture
  // itself does not end it, nor does the drag loop of a clip drag.
  if (buttonDown_ && handler_ && !inDragSession_ && event->reason() != Qt::PopupFocusReason) {
    // Cleared before the call, so a further focus change caused by ending the gesture does not end
    // it a second time.
    buttonDown_ = false;
    handler_->cancelGesture();
  }
  QAbstractScrollArea::focusOutEvent(event);
}

// Takes ownership of the payload, passes it to the QDrag and blocks until the drop or its
// cancellation. A null payload starts no drag.
Qt::DropAction SequencerView::runDrag(QMimeData* payload, const Image& image, const Rect& imageRect) {
  if (!payload) return Qt::IgnoreAction;
  // This view is the drag's source, by which dragInfo() recognises a drag from this timeline.
  auto* drag = new QDrag(this);
  drag->setMimeData(payload);
  // The hot spot is the pointer relative to the picture's corner: a corner at (100, 40) and a
  // pointer at (130, 60) give (30, 20).
  const QPointF corner = viewportPoint(imageRect.origin);
  const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
  QPixmap picture;
  if (image.isValid()) picture = QPixmap::fromImage(image.qimage());
  // Without a usable picture one transparent pixel is set, as Qt would otherwise show a default
  // drag picture.
  if (picture.isNull()) {
    picture = QPixmap(1, 1);
    picture.fill(Qt::transparent);
    drag->setHotSpot(QPoint(0, 0));
  } else {
    // The picture keeps the clips where they are drawn: the pointer holds it where it pressed.
    drag->setHotSpot(pointer - corner.toPoint());
  }
  drag->setPixmap(picture);
  // Read by focusOutEvent(), so losing the focus during the drag does not cancel the gesture.
  inDragSession_ = true;
  const QPointer<SequencerView> self(this);
  const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  // exec() runs a nested event loop in which the view can be deleted; no member may be touched
  // after that.
  if (!self) return action;
  inDragSession_ = false;
  // The drag loop took the button's release.
  buttonDown_ = false;
  return action;
}

// Override cursors form one stack for the whole application, so pushes must be matched by pops.
// The count lets the destructor take back what is still pushed.
void SequencerView::pushCursor(timeline::SequencerCursor cursor) {
  QGuiApplication::setOverrideCursor(QCursor(cursorShape(cursor)));
  ++pushedCursors_;
}

void SequencerView::popCursor() {
  // A surplus pop is dropped here; passed on, it could remove an override cursor set by someone
  // else.
  if (pushedCursors_ <= 0) return;
  --pushedCursors_;
  QGuiApplication::restoreOverrideCursor();
}

bool SequencerView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip: {
      auto* help = static_cast<QHelpEvent*>(event);
      const QString text = handler_ ? handler_->toolTipAt(documentPoint(help->pos())) : QString();
      if (text.isEmpty()) QToolTip::hideText();
      else QToolTip::showText(help->globalPos(), text, viewport());
      // Reported as handled even without a text, after hiding a tip still showing from the
      // previous place.
      return true;
    }
    case QEvent::NativeGesture: {
      auto* g = static_cast<QNativeGestureEvent*>(event);
      if (g->gestureType() == Qt::ZoomNativeGesture && handler_) {
        // For a pinch, value() is the change in scale since the last event, not the total.
        handler_->magnify(g->value());
        return true;
      }
      break;
    }
    case QEvent::Leave:
      if (handler_) handler_->mouseExitedView();
      // Leaves the switch instead of returning, so the base class sees the event as well.
      break;
    default:
      break;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

// ---- drag and drop -------------------------------------------------------------------------------

namespace {

// The toolkit's action for the drop target's answer. The private operation is a move only for
// drags from inside this program: another program offered a move would delete what it dragged.
Qt::DropAction toolkitAction(timeline::DragOperation op, const QDropEvent& event) {
  Qt::DropAction action = Qt::IgnoreAction;
  switch (op) {
    case timeline::DragOperation::None:
      return Qt::IgnoreAction;
    case timeline::DragOperation::Copy:
      action = Qt::CopyAction;
      break;
    case timeline::DragOperation::Private:
      action = event.source() ? Qt::MoveAction : Qt::CopyAction;
      break;
  }
  // If the source does not offer the chosen action, its proposed one is used: a source allowing
  // only copies is not answered with a move.
  if (!(event.possibleActions() & action)) action = event.proposedAction();
  return action;
}

}  // namespace

timeline::DragInfo SequencerView::dragInfo(const QDropEvent& event) const {
  timeline::DragInfo info;
  info.pasteboard = event.mimeData();
  info.location = documentPoint(event.position());
  // source() is null for a drag from another program. runDrag() names the view as source; the
  // viewport is accepted too.
  info.fromThisTimeline = event.source() && (event.source() == this || event.source() == viewport());
  return info;
}

void SequencerView::dragEnterEvent(QDragEnterEvent* event) {
  // A refused enter keeps Qt from sending this drag's moves and drop here, so the types need
  // checking only once.
  if (!dropTarget_ || !event->mimeData() || !timeline::SequencerDropTarget::offersRegisteredType(*event->mimeData())) {
    event->ignore();
    return;
  }
  // Forgets the previous drag's answer, so that a drop without an accepted move does not reuse it.
  lastDropAction_ = Qt::IgnoreAction;
  const timeline::DragOperation op = dropTarget_->draggingEntered(dragInfo(*event));
  // The drag is taken so that its moves arrive here: each move answers for itself.
  if (op != timeline::DragOperation::None) event->setDropAction(toolkitAction(op, *event));
  event->accept();
}

void SequencerView::dragMoveEvent(QDragMoveEvent* event) {
  if (!dropTarget_) {
    event->ignore();
    return;
  }
  const timeline::DragOperation op = dropTarget_->draggingUpdated(dragInfo(*event));
  const Qt::DropAction action = toolkitAction(op, *event);
  // A refused move leaves lastDropAction_ at the last accepted answer, and the next move is asked
  // afresh.
  if (action == Qt::IgnoreAction) {
    event->ignore();
    return;
  }
  lastDropAction_ = action;
  event->setDropAction(action);
  event->accept();
}

void SequencerView::dragLeaveEvent(QDragLeaveEvent* event) {
  // Qt sends either a leave or a drop at the end, so the target has to clear its drag state on
  // both paths.
  if (dropTarget_) dropTarget_->draggingExited();
  event->accept();
}

void SequencerView::dropEvent(QDropEvent* event) {
  if (!dropTarget_) {
    event->ignore();
    return;
  }
  if (dropTarget_->performDragOperation(dragInfo(*event))) {
    // The drag's source learns what the last move answered (a copy or a move of its clips).
    if (lastDropAction_ != Qt::IgnoreAction && (event->possibleActions() & lastDropAction_))
      event->setDropAction(lastDropAction_);
    event->accept();
  } else {
    event->ignore();
  }
  // Runs whether or not the drop succeeded, and after the event has been answered, so the target
  // can finish in both cases.
  dropTarget_->concludeDragOperation();
}

}  // namespace tvx
