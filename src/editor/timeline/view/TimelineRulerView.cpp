#include "editor/timeline/view/TimelineRulerView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include "composition/BezierPathAdditions.h"
#include "composition/CompositionChapterMark.h"
#include "composition/CompositionDocument.h"
#include "composition/Geometry.h"
#include "editor/timeline/core/CompositionSequencerViewController.h"
#include "editor/timeline/view/SequencerView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {

namespace {
const QString kCurrentTime = QStringLiteral("currentTime");

// Runs `draw` in a y-up space whose rectangle `box` covers the same pixels as in the flipped
// view, so that text comes out upright.
template <class F> void inUprightBox(GraphicsContext& ctx, const Rect& box, F&& draw) {
  GraphicsStateSaver saver(ctx);
  ctx.concatTransform(AffineTransform(1, 0, 0, -1, 0, double(box.minY()) + double(box.maxY())));
  draw();
}

void drawTick(GraphicsContext& ctx, int x, float H, float height) {
  static const Color dark = Color::deviceWhite(0, 0.7f);
  static const Color light = Color::deviceWhite(1, 0.7f);
  ctx.setFillColor(dark);
  ctx.fillRect(Rect(float(x) - 0.75f, H - height, 0.75f, height), CompositingOperation::SourceOver);
  ctx.setFillColor(light);
  ctx.fillRect(Rect(float(x), H - height, 0.75f, height), CompositingOperation::SourceOver);
}

void drawScale(GraphicsContext& ctx, const Rect& R, const TimelineRulerPicture& p) {
  const float H = p.size.height;
  const QFont& font = timeline::rulerLabelFont();
  const Color white = Color::deviceWhite(1);
  const Color black = Color::blackColor();
  for (const auto& m : timeline::rulerMarks(p.pixelsPerSecond, p.visibleOriginX, p.size.width, R.minX(), R.maxX())) {
    drawTick(ctx, m.majorX, H, timeline::kMajorTickHeight);
    for (int x : m.minorX) drawTick(ctx, x, H, timeline::kMinorTickHeight);
    const float w = timeline::rulerLabelSize(m.text).width;
    // A light line under a dark label.
    const Rect shadowBox(m.x - w / 2, 4, w, 15);
    const Rect labelBox(m.x - w / 2, 3, w, 15);
    inUprightBox(ctx, shadowBox, [&] { ctx.drawText(m.text, font, white, shadowBox, Qt::AlignHCenter); });
    inUprightBox(ctx, labelBox, [&] { ctx.drawText(m.text, font, black, labelBox, Qt::AlignHCenter); });
  }
}

void drawChapterMarks(GraphicsContext& ctx, const Rect& R, const TimelineRulerPicture& p) {
  const float H = p.size.height;
  const Color flag = Color::deviceWhite(0.5f);
  const Color plateTop = Color::deviceWhite(0.5f);
  const Color plateBottom = Color::deviceWhite(0.8f);
  const Color white = Color::whiteColor();
  for (const auto& mark : p.marks.cachedChapterMarks) {
    const Rect r = p.marks.rectForMark(*mark);
    if (!r.insetBy(-2, -2).intersects(R) && !Rect(r.x(), r.maxY(), H / 3, H / 3).intersects(R)) continue;
    const auto f = timeline::chapterMarkFlag(r, H);
    Path triangle;
    triangle.moveTo(f[0]);
    triangle.lineTo(f[1]);
    triangle.lineTo(f[2]);
    triangle.closePath();
    ctx.setFillColor(flag);
    ctx.fillPath(triangle);
    const Rect plate = r.insetBy(-2, -2);
    {
      GraphicsStateSaver saver(ctx);
      ctx.clipToPath(bezierpathWithRoundedCornersInRect(plate, 2));
      // Flipped: the lower colour of the ramp (at its minimum y) is at the top.
      drawGradientInRect(plate, ctx, plateBottom, plateTop);
    }
    const QString name = timeline::rulerElidedName(mark->name(), r.width());
    inUprightBox(ctx, r, [&] { ctx.drawText(name, timeline::rulerLabelFont(), white, r, Qt::AlignHCenter); });
  }
}

void drawPlayhead(GraphicsContext& ctx, const TimelineRulerPicture& p) {
  const auto t = timeline::playheadTriangle(p.pixelsPerSecond, p.currentTime, p.visibleOriginX, p.size.height);
  Path triangle;
  triangle.moveTo(t[0]);
  triangle.lineTo(t[1]);
  triangle.lineTo(t[2]);
  triangle.closePath();
  {
    GraphicsStateSaver saver(ctx);
    ctx.setShadow(Shadow{Size(0, -2), 3, Color::deviceWhite(0, 0.75f)});
    ctx.setFillColor(Color::blackColor());
    ctx.fillPath(triangle);
  }
  fillPathWithGradient(triangle, Color::calibratedRGB(1.0f, 0.4f, 0.4f), Color::calibratedRGB(0.7f, 0, 0));
  const auto edge = [&](Point a, Point b, const Color& c) {
    Path line;
    line.moveTo(a);
    line.lineTo(b);
    line.setLineWidth(1);
    ctx.setStrokeColor(c);
    ctx.strokePath(line);
  };
  edge(t[0], t[1], Color::deviceWhite(1, 0.2f));
  edge(t[1], t[2], Color::deviceWhite(1, 0.4f));
  edge(t[0], t[2], Color::deviceWhite(0, 0.4f));
}

}  // namespace

// ---- TimelineFlippedView -------------------------------------------------------------------------

void TimelineFlippedView::drawRect(GraphicsContext& ctx, const Rect& dirty) {
  const float H = bounds().height();
  GraphicsStateSaver saver(ctx);
  ctx.concatTransform(AffineTransform(1, 0, 0, -1, 0, H));
  drawFlipped(ctx, Rect(dirty.x(), H - dirty.maxY(), dirty.width(), dirty.height()));
}

// ---- drawing -------------------------------------------------------------------------------------

void drawTimelineRuler(GraphicsContext& ctx, const Rect& dirty, const TimelineRulerPicture& p) {
  const float H = p.size.height;
  const Rect R(dirty.x(), 0, dirty.width(), H);
  // Flipped: 218/255 at the top, 243/255 at the bottom.
  drawGradientInRect(R, ctx, Color::calibratedWhite(243 / 255.f), Color::calibratedWhite(218 / 255.f));
  drawScale(ctx, R, p);
  drawChapterMarks(ctx, R, p);
  drawPlayhead(ctx, p);
  ctx.setFillColor(Color::deviceWhite(0.7f));
  ctx.fillRect(Rect(R.x(), H - 1, R.width(), 1));
}

// ---- TimelineRulerView ---------------------------------------------------------------------------

TimelineRulerView::TimelineRulerView(SequencerView* view, const Ref<CompositionSequencerViewController>& pane,
                                     QWidget* parent)
    : TimelineFlippedView(parent), view_(view), pane_(pane),
      ruler_(std::make_unique<timeline::TimelineRuler>(static_cast<timeline::TimelineRulerHost&>(*this))) {
  setObjectName(QStringLiteral("SequencerScrollerTimelineRulerView"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(width(), int(timeline::kRulerThickness));
}

TimelineRulerView::~TimelineRulerView() {
  removeObservers();
  ruler_.reset();  // closes an open drag's undo group
}

void TimelineRulerView::setDocument(const Ref<CompositionDocument>& document,
                                    const Ref<CompositionMainWindowController>& windowController) {
  removeObservers();
  if (!document) return;
  windowController_ = windowController;
  if (windowController)
    windowController->addObserver(this, kCurrentTime, ObservingNew, nullptr,
                                  [this](const QString&, Object*, const KeyValueChange&, void*) { update(); });
  ruler_->registerObservers(document);
  update();
}

void TimelineRulerView::removeObservers() {
  ruler_->cancelTracking();
  tracking_ = false;
  if (auto wc = windowController_.lock()) wc->removeObserver(this, kCurrentTime);
  windowController_.reset();
  ruler_->removeObservers();
}

Ref<CompositionDocument> TimelineRulerView::document() const { return view_ ? view_->document() : nullptr; }

double TimelineRulerView::pixelsPerSecond() const { return view_ ? view_->pixelsPerSecond() : 60.0; }

float TimelineRulerView::visibleOriginX() const { return view_ ? view_->documentVisibleRect().x() : 0; }

double TimelineRulerView::currentTime() const {
  const auto wc = windowController_.lock();
  return wc ? wc->currentTimeSeconds() : 0;
}

void TimelineRulerView::setCurrentTimeManually(double seconds) {
  if (auto wc = windowController_.lock()) wc->setCurrentTime(std::max(0.0, seconds), true);
}

void TimelineRulerView::showChapterMarkInspectorForMark(const Ref<CompositionChapterMark>& mark) {
  if (auto p = pane_.lock()) p->showEditorForChapterMark(mark);
}

TimelineRulerPicture TimelineRulerView::picture() const {
  TimelineRulerPicture p;
  p.pixelsPerSecond = pixelsPerSecond();
  p.visibleOriginX = visibleOriginX();
  p.size = bounds().size;
  p.currentTime = currentTime();
  p.marks = ruler_->layout(p.size.height);
  return p;
}

void TimelineRulerView::drawFlipped(GraphicsContext& ctx, const Rect& dirty) {
  drawTimelineRuler(ctx, dirty, picture());
}

// ---- pointer -------------------------------------------------------------------------------------

void TimelineRulerView::watchWindow() {
  QWidget* w = window();
  if (w == watchedWindow_) return;
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = w;
  if (w && w != this) w->installEventFilter(this);
}

void TimelineRulerView::press(QMouseEvent* event, int clickCount) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  watchWindow();
  tracking_ = true;
  ruler_->mouseDown(float(event->position().x()), clickCount);
  event->accept();
}

void TimelineRulerView::mousePressEvent(QMouseEvent* event) { press(event, 1); }

void TimelineRulerView::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 2); }

void TimelineRulerView::mouseMoveEvent(QMouseEvent* event) {
  if (!tracking_ || !(event->buttons() & Qt::LeftButton)) return;
  ruler_->mouseDragged(float(event->position().x()));
  event->accept();
}

void TimelineRulerView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !tracking_) return;
  tracking_ = false;
  ruler_->mouseUp();
  event->accept();
}

void TimelineRulerView::contextMenuEvent(QContextMenuEvent* event) {
  const auto menu = ruler_->menuForX(float(event->pos().x()));
  if (!menu) {
    event->ignore();
    return;
  }
  QMenu popup(this);
  popup.setTitle(menu->title);
  for (const MenuItemDescription& item : menu->items) {
    QAction* action = popup.addAction(item.title);
    action->setEnabled(item.enabled);
    connect(action, &QAction::triggered, this, [item] { item.perform(); });
  }
  popup.exec(event->globalPos());
  event->accept();
}

bool TimelineRulerView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && tracking_) {
    switch (event->type()) {
      case QEvent::WindowDeactivate:
      case QEvent::Close:
      case QEvent::Hide:
        // No release comes any more: the drag ends where it is, as one undo step.
        tracking_ = false;
        ruler_->cancelTracking();
        break;
      default:
        break;
    }
  }
  return false;
}

void TimelineRulerView::hideEvent(QHideEvent* event) {
  if (tracking_) {
    tracking_ = false;
    ruler_->cancelTracking();
  }
  TimelineFlippedView::hideEvent(event);
}

}  // namespace tvx
