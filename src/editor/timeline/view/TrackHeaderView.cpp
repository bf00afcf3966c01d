/*
 * Paints the column of lanes and turns clicks, tool tips, wheel turns and lane drags into calls on
 * the header's state object, the geometry and the pane controller. Every handler asks geometry()
 * afresh, because the result depends on the timeline's current scroll position. A left press goes
 * to header_, a later move asks header_ whether a lane drag begins, and runLaneDrag then blocks
 * until that drag ends. Meanwhile the drag's own events come back to this widget and reach the
 * pane as lane positions. The view and the pane can go away first, so each use tests them.
 */
#include "editor/timeline/view/TrackHeaderView.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionUndoManager.h"
#include "composition/Geometry.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/timeline/core/CompositionSequencerViewController.h"
#include "editor/timeline/view/SequencerView.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx {

namespace {

// A picture of resources/images, marked flipped so that it stands upright in the flipped header.
Image flippedHeaderImage(const QString& file) {
  Image image = Image::fromFile(resourcePath(QStringLiteral("images/") + file));
  if (image.isValid()) image.setFlipped(true);
  return image;
}

// The lane separators and the band's lower edge: white 0.95 blended half with black.
const Color& lineColor() {
  static const Color c = Color::deviceWhite(0.95f * 0.5f);
  return c;
}

// Added on both sides of the widest picture in preferredWidth().
constexpr int kSideMargin = 6;

const QString kEditorWindowTable = QStringLiteral("EditorWindow");

}  // namespace

// Each accessor gets its own static, so a picture is read from disk once and the returned
// reference stays valid. A picture that fails to load is kept as well and is not tried again.
#define TVX_HEADER_IMAGE(fn, file)                           \
  const Image& TrackHeaderView::fn() {                       \
    static const Image image = flippedHeaderImage(file);     \
    return image;                                            \
  }
TVX_HEADER_IMAGE(enabledTrackImage, QStringLiteral("eye_on.png"))
TVX_HEADER_IMAGE(disabledTrackImage, QStringLiteral("eye_off.png"))
TVX_HEADER_IMAGE(lockedTrackImage, QStringLiteral("lock_on.png"))
TVX_HEADER_IMAGE(unlockedTrackImage, QStringLiteral("lock_off.png"))
TVX_HEADER_IMAGE(trackHandleImage, QStringLiteral("trackHandle.png"))
#undef TVX_HEADER_IMAGE

TrackHeaderView::TrackHeaderView(SequencerView* view, const Ref<CompositionSequencerViewController>& pane,
                                 QWidget* parent)
    : TimelineFlippedView(parent), view_(view), pane_(pane), header_(*this) {
  setObjectName(QStringLiteral("SequencerTrackRulerView"));
  // Qt then leaves the background unerased before a paint. That holds only as long as drawFlipped
  // covers the whole bounds, which its gradient does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAcceptDrops(true);

  toolsButton_ = new QToolButton(this);
  toolsButton_->setObjectName(QStringLiteral("toolsMenuButton"));
  toolsButton_->setPopupMode(QToolButton::InstantPopup);
  toolsButton_->setAutoRaise(true);
  toolsButton_->setArrowType(Qt::DownArrow);
  // A click on the button leaves the keyboard focus where it was.
  toolsButton_->setFocusPolicy(Qt::NoFocus);
  auto* menu = new QMenu(toolsButton_);
  // The connected lambda keeps the bare `command` pointer long after the constructor has returned,
  // so only string literals may be passed here.
  const auto add = [this, menu](const char* command, const char* titleKey) {
    QAction* action = menu->addAction(localizedString(QString::fromLatin1(titleKey), kEditorWindowTable));
    action->setData(QString::fromLatin1(command));
    connect(action, &QAction::triggered, this, [this, command] {
      if (auto p = pane_.lock()) p->performCommand(QString::fromLatin1(command));
    });
  };
  add("showChapterMarks:", "Menu_ChapterMarks");
  add("scaleAudio:", "Menu_ScaleAudio");
  add("insertEmptyTrack:", "Menu_InsertEmptyTrack");
  // Enabled states are worked out each time the menu is about to open, so nothing has to track
  // them in between. With the pane gone every entry is disabled.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    const auto p = pane_.lock();
    for (QAction* a : menu->actions()) a->setEnabled(p && p->canPerformCommand(a->data().toString()));
  });
  toolsButton_->setMenu(menu);
  // The button is placed by hand after the resize, because its place is taken from width() and Qt
  // holds back the resize event of a widget that isn't visible yet.
  resize(preferredWidth(), height());
  placeToolsButton();
}

TrackHeaderView::~TrackHeaderView() = default;

int TrackHeaderView::preferredWidth() {
  // Only the "on" pictures count, since drawTrack scales the other states to the same size. The
  // floor of 16 gives a width of at least 16 + 2 * 6 = 28; a widest picture of 20.5 gives 21 + 12
  // = 33.
  const float widest = std::max({enabledTrackImage().size().width, lockedTrackImage().size().width,
                                 trackHandleImage().size().width, 16.0f});
  return int(std::ceil(widest)) + 2 * kSideMargin;
}

timeline::TrackHeaderGeometry TrackHeaderView::geometry() const {
  // The top of the visible part of the timeline serves as the vertical scroll offset; without a
  // view the lanes count as unscrolled.
  const float vy = view_ ? view_->documentVisibleRect().y() : 0;
  return timeline::TrackHeaderGeometry(bounds().size, vy,
                                       {enabledTrackImage().size(), lockedTrackImage().size(),
                                        trackHandleImage().size()});
}

void TrackHeaderView::placeToolsButton() {
  // Centred in the band level with the ruler, the whole width less a point on each side.
  const QSize hint = toolsButton_->sizeHint();
  // At least a point stays free above and below: in a band of 24 a hint of 30 is cut to 22 and
  // placed at y = 1.
  const int h = std::min(hint.height(), int(timeline::kRulerThickness) - 2);
  toolsButton_->setGeometry(1, (int(timeline::kRulerThickness) - h) / 2, std::max(0, width() - 2), h);
}

void TrackHeaderView::resizeEvent(QResizeEvent* event) {
  TimelineFlippedView::resizeEvent(event);
  placeToolsButton();
}

Point TrackHeaderView::pointForToolsMenuInScreenCoordinates() const {
  return screen::fromQt(toolsButton_->mapToGlobal(toolsButton_->rect().center()));
}

// ---- the model -----------------------------------------------------------------------------------

Ref<CompositionObjectsContainer> TrackHeaderView::container() const { return view_ ? view_->container() : nullptr; }

// This and the next two callbacks hand header_'s requests on to the pane, and do nothing once it
// is gone.
void TrackHeaderView::setDragStartTrackID(int id) {
  if (auto p = pane_.lock()) p->setDragStartTrackID(id);
}

void TrackHeaderView::setDragDropReorderTargetTrack(int lane) {
  if (auto p = pane_.lock()) p->setDragDropReorderTargetTrack(lane);
}

void TrackHeaderView::makeSequencerFirstResponder() {
  if (auto p = pane_.lock()) p->makeSequencerFirstResponder();
}

// ---- drawing -------------------------------------------------------------------------------------

void TrackHeaderView::drawFlipped(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  const float T = timeline::kRulerThickness;
  // Comes first because it covers the whole header, whatever part was dirty; the lines and lanes
  // go on top.
  drawGradientHorizontalInRect(b, ctx, Color::deviceWhite(243 / 255.f), Color::deviceWhite(220 / 255.f));
  ctx.setFillColor(lineColor());
  ctx.fillRect(Rect(0, T - 1, b.width(), 1));
  ctx.setFillColor(Color::deviceWhite(0.6f, 0.5f));
  ctx.fillRect(Rect(b.maxX() - 1, b.minY(), 1, b.height()), CompositingOperation::SourceOver);
  const auto c = container();
  // Without a composition the header still shows its background and lines.
  if (!c) return;
  GraphicsStateSaver saver(ctx);
  // A lane scrolled partly under the band would otherwise paint over the band and its lower edge.
  ctx.clipToRect(Rect(0, T, b.width(), b.height() - T));
  const auto g = geometry();
  // Both ends are included, so the loop runs to `last` itself.
  const auto [first, last] = g.visibleLanes(c->maxTrackID());
  for (int id = first; id <= last; ++id) drawTrack(ctx, g, id);
}

void TrackHeaderView::drawTrack(GraphicsContext& ctx, const timeline::TrackHeaderGeometry& g, int id) {
  const auto c = container();
  const Rect lane = g.rectForTrack(id);
  ctx.setFillColor(lineColor());
  // The separator takes the last point inside the lane, so neighbouring lanes don't draw over each
  // other's line.
  ctx.fillRect(Rect(lane.x(), lane.maxY() - 1, lane.width(), 1));
  ctx.drawImage(trackHandleImage(), g.dragHandleRectForTrackID(id), Rect(), CompositingOperation::SourceOver, 1);
  // Both states of a control are drawn at the size of its "on" picture, centred on its place.
  const auto drawCentred = [&ctx](const Image& image, const Rect& place, Size size) {
    // A place with its middle at x = 20 and a size of 16 gives a left edge of 12.
    const Rect r(place.midX() - size.width / 2, place.midY() - size.height / 2, size.width, size.height);
    ctx.drawImage(image, r, Rect(), CompositingOperation::SourceOver, 1);
  };
  // The size comes from the enabled picture in both cases, so the eye neither jumps nor changes
  // size when the lane is toggled. The padlock below follows the same rule.
  drawCentred(c && c->trackIsDisabled(id) ? disabledTrackImage() : enabledTrackImage(),
              g.enabledImageRectForTrackID(id), enabledTrackImage().size());
  drawCentred(c && c->trackIsLocked(id) ? lockedTrackImage() : unlockedTrackImage(),
              g.trackLockedImageRectForTrackID(id), lockedTrackImage().size());
}

// ---- tool tips -----------------------------------------------------------------------------------

QString TrackHeaderView::toolTipAt(Point p) const {
  const auto c = container();
  if (!c || p.y < timeline::kRulerThickness) return {};
  const auto g = geometry();
  const int id = g.trackAtPoint(p);
  const auto [first, last] = g.visibleLanes(c->maxTrackID());
  // A point can lie on a lane number that isn't shown, such as below the last lane, and gets no
  // tip.
  if (id < first || id > last) return {};
  // The lane's present flags go into the choice of key, so the text can differ between the two
  // states of a control.
  const QString key = g.toolTipKeyAtPoint(id, p, c->trackIsDisabled(id), c->trackIsLocked(id));
  return key.isEmpty() ? QString() : localizedString(key);
}

// Tips are looked up when Qt asks for one, because the text depends on the lane and control under
// the pointer and not on the widget as a whole.
bool TrackHeaderView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = toolTipAt(Point(float(help->pos().x()), float(help->pos().y())));
    if (text.isEmpty()) {
      QToolTip::hideText();
      // An ignored tool tip event is offered to the parent widget next, even though true is
      // returned.
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
  }
  return TimelineFlippedView::event(event);
}

// ---- pointer -------------------------------------------------------------------------------------

void TrackHeaderView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    // Leaves other buttons to the parent widget.
    event->ignore();
    return;
  }
  header_.mouseDown(geometry(), Point(float(event->position().x()), float(event->position().y())));
  event->accept();
}

void TrackHeaderView::mouseMoveEvent(QMouseEvent* event) {
  // Move events report the held buttons in buttons(); button() is empty for them.
  if (!(event->buttons() & Qt::LeftButton)) return;
  const Point p(float(event->position().x()), float(event->position().y()));
  // header_ decides from its armed state and the pointer whether the drag starts now. The call to
  // runLaneDrag returns only after the drop or cancellation.
  if (header_.mouseDraggedStartsLaneDrag(p)) runLaneDrag(p);
  event->accept();
}

void TrackHeaderView::runLaneDrag(Point pointer) {
  const int lane = header_.dragStartTrackID();
  const auto pane = pane_.lock();
  // The drag carries its own data: the clipboard keeps what the user copied.
  auto* mime = new QMimeData;
  // The type alone marks the drag as a lane drag, and the receiving handlers test nothing else.
  // The payload can stay empty because the drop passes the pane just a position, not a lane
  // number.
  pasteboard::setPayload(*mime, pasteboard::kTrackDragDropType, QByteArray());
  // Neither object is deleted here: the drag owns its data, and Qt disposes of the drag after
  // exec.
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  const Image picture = pane ? pane->dragImageForTrack(lane) : Image();
  if (picture.isValid()) {
    // The lane's clips lie over the lanes, right of the header, level with the pointer.
    const QPixmap pixmap = QPixmap::fromImage(picture.qimage());
    drag->setPixmap(pixmap);
    const float laneTop = geometry().rectForTrack(lane).minY();
    // The hot spot is the pointer's place relative to the picture's top left corner. With a header
    // 40 wide and the pointer at x = 10 it is -30, which puts the picture's left edge 30 to the
    // right of the pointer, just at the header's edge. A pointer at y = 100 in a lane starting at
    // 84 gives 16.
    drag->setHotSpot(QPoint(int(pointer.x) - width(), int(pointer.y - laneTop)));
  }
  // Override cursors form a stack, so this needs the matching restore after exec.
  QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
  // Runs a nested event loop in which this widget's own drag handlers are called. The track is
  // moved in dropEvent, so the result isn't needed here.
  drag->exec(Qt::MoveAction, Qt::MoveAction);
  QGuiApplication::restoreOverrideCursor();
  // Dropped, refused or cancelled: the drag has returned and nothing stays armed or marked.
  header_.cancelOperation();
}

void TrackHeaderView::wheelEvent(QWheelEvent* event) {
  // The wheel over the header scrolls the timeline.
  if (!view_) return;
  // The viewport starts below the band, so a wheel turn at header y = 124 arrives at viewport y =
  // 100 with a band of 24. The header lies beside the viewport, hence x = 0.
  QWheelEvent forwarded(QPointF(0, event->position().y() - timeline::kRulerThickness), event->globalPosition(),
                        event->pixelDelta(), event->angleDelta(), event->buttons(), event->modifiers(), event->phase(),
                        event->inverted(), event->source());
  // sendEvent delivers at once, which is why the event may live on the stack.
  QApplication::sendEvent(view_->viewport(), &forwarded);
  event->accept();
}

// ---- the lane drag over the header ---------------------------------------------------------------

void TrackHeaderView::dragEnterEvent(QDragEnterEvent* event) {
  if (!pasteboard::hasType(*event->mimeData(), pasteboard::kTrackDragDropType)) {
    event->ignore();
    return;
  }
  // An enter event is also a move event, so the target lane is marked as soon as the drag comes
  // in.
  dragMoveEvent(event);
}

void TrackHeaderView::dragMoveEvent(QDragMoveEvent* event) {
  const auto pane = pane_.lock();
  if (!pane || !pasteboard::hasType(*event->mimeData(), pasteboard::kTrackDragDropType)) {
    event->ignore();
    return;
  }
  // The position is converted with the current scroll offset on each move, so it stays right if
  // the timeline scrolls during the drag.
  pane->trackDraggingUpdated(geometry().laneY(float(event->position().y())));
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void TrackHeaderView::dragLeaveEvent(QDragLeaveEvent*) {
  // Only the marker goes: the drag may come back, and its start lane stays until it returns.
  setDragDropReorderTargetTrack(-1);
}

void TrackHeaderView::dropEvent(QDropEvent* event) {
  const auto pane = pane_.lock();
  if (!pane || !pasteboard::hasType(*event->mimeData(), pasteboard::kTrackDragDropType)) {
    event->ignore();
    return;
  }
  bool moved = false;
  {
    // Declared before the group so that the document, and with it the undo manager, is held until
    // the group has closed.
    const auto document = pane->document();
    UndoGrouping group(document ? document->undoManager() : nullptr);
    moved = pane->performTrackDragDropOperation(geometry().laneY(float(event->position().y())));
  }
  if (moved) {
    event->setDropAction(Qt::MoveAction);
    event->accept();
  } else {
    event->ignore();
  }
  // The whole header is redrawn, as the eyes and padlocks belong to lanes whose order may have
  // changed.
  update();
}

}  // namespace tvx
