/*
 * Draws the canvas's rulers and corner, lays out the pane around the canvas and runs helper-line
 * drags. The container computes one layout from its size and the canvas's required size, then
 * passes frames, lengths and scale to the canvas, rulers and corner and rebuilds the shadow image
 * from the same result. Dragging out of a ruler or the corner asks that view for its records and
 * starts a drag with them; while it is over the surround, the container shows the lines itself,
 * and a drop there clears them. Drawing and layout use y-up coordinates, which are flipped where a
 * Qt widget rectangle is needed.
 */
#include "editor/canvas/view/PreviewRulers.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "composition/Geometry.h"
#include "editor/canvas/view/PreviewView.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

using canvas::HelperLine;

namespace {

// The least room between two ruler labels, in points.
constexpr float kRulerLabelGap = 6;

Color white(float a) { return Color::deviceWhite(1, a); }

// Two dashed strokes of one line, white then black, so the dashes alternate.
void strokeDashedLine(Point a, Point b, float width, float phase) {
  Path path;
  path.moveTo(a);
  path.lineTo(b);
  path.setLineWidth(width);
  // Draws into the current context, so one must be set up by the caller; without it nothing is
  // drawn.
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) return;
  path.setLineDash({10, 10}, phase);
  ctx->setStrokeColor(Color::whiteColor());
  ctx->strokePath(path);
  // The pattern repeats every 20 points, and shifting it by 10 puts black into white's gaps: with
  // phase 0, white covers 0 to 10 and black 10 to 20.
  path.setLineDash({10, 10}, phase + 10);
  ctx->setStrokeColor(Color::blackColor());
  ctx->strokePath(path);
}

}  // namespace

// ---- PreviewRulerDragView ------------------------------------------------------------------------

PreviewRulerDragView::PreviewRulerDragView(QWidget* parent) : PaintedView(parent) {}

// The empty list makes mouseMoveEvent give up, so a subclass that doesn't override this starts no
// drag.
QVariantList PreviewRulerDragView::dragData() const {
  logLine(QStringLiteral("- [PreviewRulerDragView dragData] called. Implement me in a concrete subclass."));
  return {};
}

void PreviewRulerDragView::paintEvent(QPaintEvent* event) {
  // drawRect's output goes into the back buffer first, and the buffer is then stretched over the
  // whole widget. An invalid buffer leaves the widget unpainted.
  drawIntoBuffer(bounds());
  const Image& buffer = backBuffer();
  if (!buffer.isValid()) return;
  QPainter painter(this);
  painter.drawImage(QRectF(rect()), buffer.qimage());
  (void)event;
}

void PreviewRulerDragView::mousePressEvent(QMouseEvent* event) {
  // Re-arms the drag: one press can start at most one.
  hasWrittenToPasteboard_ = false;
  event->accept();
}

void PreviewRulerDragView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || hasWrittenToPasteboard_) return;
  // Set before the drag runs, because QDrag::exec returns only when the drag is over and a move
  // handled meanwhile must not start a second. It also stays set when there are no records, so
  // nothing is retried until the next press.
  hasWrittenToPasteboard_ = true;
  const QVariantList records = dragData();
  if (records.isEmpty()) return;
  runHelperLineDrag(this, records, QStringLiteral("canvas ruler"));
}

// Runs the whole drag and returns when it ends. Records that can't be encoded give an empty
// payload, which is logged under the name in who, and no drag starts.
void runHelperLineDrag(QWidget* source, const QVariantList& records, const QString& who) {
  QString error;
  const QByteArray payload = pasteboard::encodeHelperLines(records, &error);
  if (payload.isEmpty()) {
    logLine(QStringLiteral("%1: helper-line drag not started: %2").arg(who, error));
    return;
  }
  auto* mime = new QMimeData;
  pasteboard::setPayload(*mime, pasteboard::kHelperLineType, payload);
  auto* drag = new QDrag(source);
  // The drag takes ownership of the mime data.
  drag->setMimeData(mime);
  // A single transparent pixel replaces the drag picture, since the view under the pointer draws
  // the lines themselves.
  QPixmap empty(1, 1);
  empty.fill(Qt::transparent);
  drag->setPixmap(empty);
  drag->setHotSpot(QPoint(0, 0));
  drag->exec(kHelperLineDropAction | Qt::CopyAction, kHelperLineDropAction);
}

// ---- PreviewRulerView ----------------------------------------------------------------------------

PreviewRulerView::PreviewRulerView(QWidget* parent) : PreviewRulerDragView(parent) {
  setObjectName(QStringLiteral("PreviewRulerView"));
}

void PreviewRulerView::setIsVertical(bool vertical) {
  isVertical_ = vertical;
  update();
}
void PreviewRulerView::setDocumentSize(float size) {
  documentSize_ = size;
  update();
}
void PreviewRulerView::setScalingFactor(float s) {
  scalingFactor_ = s;
  update();
}
void PreviewRulerView::setCurrentMousePosition(float position) {
  if (currentMousePosition_ == position) return;
  currentMousePosition_ = position;
  update();
}

// One record, whose flag follows the ruler's own orientation.
QVariantList PreviewRulerView::dragData() const { return {QVariantMap{{QStringLiteral("vertical"), isVertical_}}}; }

void PreviewRulerView::drawRect(GraphicsContext& ctx, const Rect&) {
  ctx.saveGraphicsState();
  float T = bounds().height();
  if (isVertical_) {
    // Drawn as a horizontal ruler turned a quarter turn: its length runs up the left edge.
    T = bounds().width();
    // After the move and the turn, a local point (x, y) lands at (width - y, x). Marks drawn from
    // y = 0 therefore grow leftwards from the right edge, and the code below needs no vertical
    // case.
    ctx.translate(bounds().width(), 0);
    ctx.rotateByDegrees(90);
  }
  const float L = documentSize_;
  const float s = scalingFactor_;
  ctx.setShadow(Shadow{Size(2, -2), 2, Color::deviceWhite(0.1f, 0.75f)});
  QFont font = systemFontOfSize(9);
  font.setBold(true);
  const canvas::RulerMarks marks = canvas::rulerMarks(L, s);
  // Labels on every n-th major mark, so that the widest keeps a gap to the next.
  float widest = 0;
  for (const auto& major : marks.majors)
    widest = std::max(widest, GraphicsContext::sizeOfText(QString::number(major.label), font).width);
  // The step comes from the on-screen length of 100 canvas units, which is 50 points at a scale of
  // 0.5. It serves as a divisor below, so it must never be 0.
  const int every = canvas::rulerLabelEvery(100.0f * s, widest, kRulerLabelGap);
  for (int i = 0; i < marks.majors.size(); ++i) {
    const auto& major = marks.majors.at(i);
    ctx.setFillColor(white(0.75f));
    // The tick is drawn for every major mark, before the test that may skip its label.
    ctx.fillRect(Rect(major.position + 2, 0, 1, 7));
    if (i % every != 0) continue;
    const QString label = QString::number(major.label);
    const Size size = GraphicsContext::sizeOfText(label, font);
    // Centres the label on the tick's right edge: at position 100 the tick covers 102 to 103, and
    // a label 20 wide runs from 93 to 113.
    ctx.drawText(label, font, white(0.75f), Point(3 - size.width / 2 + major.position, T - size.height));
  }
  ctx.setFillColor(Color::whiteColor());
  for (int q : marks.minors) ctx.fillRect(Rect(float(q), 0, 1, 4));
  const QString label = QString::number(currentMousePosition_, 'f', 0);
  const Size labelSize = GraphicsContext::sizeOfText(label, font);
  // Drawn last, so the pointer's mark and label cover the ticks and numbers beneath. Without a
  // marker for the position, nothing is drawn.
  if (auto marker = canvas::rulerMarker(currentMousePosition_, L, s, labelSize.width)) {
    const Color red = Color::deviceRGB(1, 0, 0, 1);
    ctx.setFillColor(red);
    ctx.fillRect(Rect(marker->markX, 0, 2, 7));
    const Rect labelRect(marker->labelX, (T - labelSize.height) / 2, labelSize.width, labelSize.height);
    ctx.setFillColor(white(0.8f));
    // The negative inset grows the backing by 3 on each side: a 20 by 10 label gets a 26 by 16
    // plate.
    ctx.fillPath(Path::withRoundedRect(labelRect.insetBy(-3, -3), 3, 3));
    ctx.drawText(label, font, red, labelRect.origin);
  }
  ctx.restoreGraphicsState();
}

// ---- PreviewDiagonalDragView ---------------------------------------------------------------------

PreviewDiagonalDragView::PreviewDiagonalDragView(QWidget* parent) : PreviewRulerDragView(parent) {
  setObjectName(QStringLiteral("PreviewDiagonalDragView"));
}

// Two records, so one drag from the corner carries a vertical and a horizontal line together.
QVariantList PreviewDiagonalDragView::dragData() const {
  return {QVariantMap{{QStringLiteral("vertical"), true}}, QVariantMap{{QStringLiteral("vertical"), false}}};
}

void PreviewDiagonalDragView::drawRect(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  // The square is split along the diagonal from top left to bottom right. This half has its right
  // angle at the top right, the other at the bottom left, and each takes a gradient in its own
  // direction.
  Path upper;
  upper.moveTo(b.minX(), b.maxY());
  upper.lineTo(b.maxX(), b.maxY());
  upper.lineTo(b.maxX(), b.minY());
  upper.closePath();
  ctx.saveGraphicsState();
  ctx.clipToPath(upper);
  drawGradientInRect(b, ctx, Color::deviceRGB(0.2f, 0.2f, 0.2f, 0.2f), Color::deviceRGB(0.8f, 0.8f, 0.8f, 0.8f));
  // Drops the first clip. Clips intersect, so the second triangle would otherwise have almost
  // nothing left to paint.
  ctx.restoreGraphicsState();
  Path lower;
  lower.moveTo(b.minX(), b.maxY());
  lower.lineTo(b.minX(), b.minY());
  lower.lineTo(b.maxX(), b.minY());
  lower.closePath();
  ctx.saveGraphicsState();
  ctx.clipToPath(lower);
  drawGradientHorizontalInRect(b, ctx, Color::deviceRGB(0.8f, 0.8f, 0.8f, 0.8f),
                               Color::deviceRGB(0.2f, 0.2f, 0.2f, 0.2f));
  ctx.restoreGraphicsState();
}

// ---- PreviewViewContainerView --------------------------------------------------------------------

PreviewViewContainerView::PreviewViewContainerView(QWidget* parent) : PaintedView(parent) {
  setObjectName(QStringLiteral("PreviewViewContainerView"));
  // Qt doesn't clear the background for this widget, so drawRect must cover all of it; its
  // gradient does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAcceptDrops(true);
}

PreviewViewContainerView::~PreviewViewContainerView() { deregisterNotifications(); }

void PreviewViewContainerView::setCenterView(PreviewView* view) {
  centerView_ = view;
  if (view) {
    view->setParent(this);
    view->setContainerView(this);
  }
}

void PreviewViewContainerView::setRulers(PreviewRulerView* horizontal, PreviewRulerView* vertical,
                                         PreviewDiagonalDragView* corner) {
  horizontalRuler_ = horizontal;
  verticalRuler_ = vertical;
  corner_ = corner;
  for (QWidget* w : {static_cast<QWidget*>(horizontal), static_cast<QWidget*>(vertical), static_cast<QWidget*>(corner)})
    if (w) w->setParent(this);
  // layoutFor reads the rulers' thickness back from these sizes, so they must be set before the
  // first layout. The length of 100 is replaced by that layout.
  if (horizontal) horizontal->resize(100, PreviewRulerView::kThickness);
  if (vertical) vertical->resize(PreviewRulerView::kThickness, 100);
}

void PreviewViewContainerView::registerForNotifications() {
  // Drops an earlier filter first, so a repeated call follows the window the pane is in now. A
  // pane that is its own window installs none, as resizeEvent covers it.
  deregisterNotifications();
  if (QWidget* w = window(); w && w != this) {
    watchedWindow_ = w;
    w->installEventFilter(this);
  }
  registered_ = true;
}

void PreviewViewContainerView::deregisterNotifications() {
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_.clear();
  registered_ = false;
}

bool PreviewViewContainerView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) noteCenterViewBoundsChanged();
  // Returning false lets the window go on to handle the event itself.
  return false;
}

void PreviewViewContainerView::noteCenterViewBoundsChanged() {
  if (!centerView_) return;
  layoutFor(bounds().size);
}

void PreviewViewContainerView::resizeEvent(QResizeEvent* event) {
  PaintedView::resizeEvent(event);
  if (centerView_) layoutFor(bounds().size);
}

// Turns a y-up rectangle into Qt's y-down one, rounded to whole pixels. In a container 400 high, a
// rectangle at y 20 with height 300 has its top at 320, so it lands 80 from the top.
QRect PreviewViewContainerView::widgetRect(const Rect& r) const {
  return QRect(int(std::lround(r.x())), int(std::lround(height() - r.maxY())), int(std::lround(r.width())),
               int(std::lround(r.height())));
}

// Needs a centre view, which both callers check. Missing rulers count as 0 thick, so the canvas
// gets their room.
void PreviewViewContainerView::layoutFor(Size size) {
  const float v = verticalRuler_ ? float(verticalRuler_->width()) : 0;
  const float h = horizontalRuler_ ? float(horizontalRuler_->height()) : 0;
  layout_ = canvas::layoutCanvas(size, centerView_->requiredSize(), v, h);
  centerView_->setBoundsSize(layout_.canvasBounds);
  centerView_->setGeometry(widgetRect(layout_.canvasFrame));
  if (verticalRuler_) {
    verticalRuler_->setGeometry(widgetRect(layout_.verticalRulerFrame));
    // A ruler's length is the canvas's size on screen, not in canvas units; the scale passed next
    // relates the two.
    verticalRuler_->setDocumentSize(layout_.canvasFrame.height());
    verticalRuler_->setScalingFactor(layout_.scale);
  }
  if (horizontalRuler_) {
    horizontalRuler_->setGeometry(widgetRect(layout_.horizontalRulerFrame));
    horizontalRuler_->setDocumentSize(layout_.canvasFrame.width());
    horizontalRuler_->setScalingFactor(layout_.scale);
  }
  if (corner_) {
    const Rect& f = layout_.canvasFrame;
    // The corner fills the gap left of and above the canvas, between the rulers' ends. With
    // 20-point rulers and a canvas at x 20 whose top is at 320, it gets x 0, y 320, 20 by 20.
    corner_->setGeometry(widgetRect(Rect(f.x() - v, f.maxY(), v, h)));
    corner_->raise();
  }
  // Reads layout_, so it has to follow the new layout.
  redoShadowImage();
  update();
  centerView_->update();
}

void PreviewViewContainerView::redoShadowImage() {
  const Rect f = layout_.canvasFrame;
  // Reaches from the container's origin to 4 points past the canvas's right and top edges. A
  // canvas at (20, 20) of 400 by 300 gives 424 by 324.
  const Size size(f.x() + f.width() + 4, f.y() + f.height() + 4);
  // Written as negations so that a NaN size is rejected along with zero and negative ones.
  if (!(size.width > 0) || !(size.height > 0)) {
    shadow_ = Image();
    return;
  }
  shadow_ = Image(size, float(devicePixelRatioF()));
  if (!shadow_.isValid()) return;
  GraphicsContext ctx(shadow_);
  GraphicsContextScope scope(ctx);
  ctx.setShadow(Shadow{Size(2, -2), 2, Color::deviceWhite(0, 0.5f)});
  ctx.setFillColor(Color::blackColor());
  // The black rectangle is there to cast the shadow; the canvas widget covers the same frame, so
  // just the shadow's edge shows.
  ctx.fillRect(f);
}

void PreviewViewContainerView::drawRect(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  drawGradientInRect(b, ctx, Color::deviceRGB(113 / 255.f, 121 / 255.f, 128 / 255.f),
                     Color::deviceRGB(140 / 255.f, 146 / 255.f, 153 / 255.f));
  // The image starts at the container's origin, so it is drawn there unscaled and its shadow lines
  // up with the canvas.
  if (shadow_.isValid())
    ctx.drawImage(shadow_, Rect(Point(0, 0), shadow_.size()), Rect(), CompositingOperation::SourceOver, 1);
  const float zoom = centerView_ ? float(centerView_->zoomFactor()) : 1.0f;
  for (const HelperLine& line : dragging_) {
    const auto [a, e] = canvas::helperLineEnds(line, b.size);
    strokeDashedLine(a, e, 1.5f * zoom, 0);
  }
}

Qt::DropAction PreviewViewContainerView::dragUpdatedWith(const QMimeData& data, Point p) {
  if (!pasteboard::hasType(data, pasteboard::kHelperLineType)) return Qt::IgnoreAction;
  const auto records = pasteboard::decodeHelperLines(pasteboard::payload(data, pasteboard::kHelperLineType));
  // The lines are replaced on each move, not added to. A payload that can't be decoded counts as
  // an empty list, yet the drag is still accepted.
  dragging_ = canvas::helperLinesAt(
      canvas::draggedHelperLineDirections(records.value_or(QVariantList()), QStringLiteral("a drag")), p);
  update();
  return kHelperLineDropAction;
}

// Null means the type is unknown, as Qt's leave event carries no data, and the lines are cleared.
// A drag known to be of another type leaves them alone.
void PreviewViewContainerView::dragExitedWith(const QMimeData* data) {
  if (data && !pasteboard::hasType(*data, pasteboard::kHelperLineType)) return;
  dragging_.clear();
  update();
}

bool PreviewViewContainerView::performDropWith(const QMimeData& data) {
  if (!pasteboard::hasType(data, pasteboard::kHelperLineType)) return false;
  // A drop on the surround places no line: the lines shown under the pointer go.
  dragging_.clear();
  update();
  return true;
}

void PreviewViewContainerView::dragEnterEvent(QDragEnterEvent* event) {
  if (pasteboard::hasType(*event->mimeData(), pasteboard::kHelperLineType)) {
    // Qt sends move and drop events only after the enter event has been accepted.
    event->setDropAction(kHelperLineDropAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void PreviewViewContainerView::dragMoveEvent(QDragMoveEvent* event) {
  // Qt's pointer position is y down, so it is flipped before the lines are placed.
  const Qt::DropAction a = dragUpdatedWith(*event->mimeData(), toYUp(event->position()));
  if (a == Qt::IgnoreAction) {
    event->ignore();
    return;
  }
  event->setDropAction(a);
  event->accept();
}

void PreviewViewContainerView::dragLeaveEvent(QDragLeaveEvent*) { dragExitedWith(nullptr); }

void PreviewViewContainerView::dropEvent(QDropEvent* event) {
  if (performDropWith(*event->mimeData())) {
    // Accepted with no action, so the drag source sees that nothing was placed.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace tvx
