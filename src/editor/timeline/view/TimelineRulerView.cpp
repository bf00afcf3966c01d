#include "editor/timeline/view/TimelineRulerView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <vector>

#include "composition/BezierPathAdditions.h"
#include "composition/CompositionChapterMark.h"
#include "composition/CompositionDocument.h"
#include "composition/Geometry.h"
#include "editor/timeline/core/CompositionSequencerViewController.h"
#include "editor/timeline/view/SequencerPane.h"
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

// One repaint draws tens of ticks and labels and up to hundreds of marks: things of one colour go
// down as one path, texts of one row under one flip, plates of one row under one clip and ramp.

void drawScale(GraphicsContext& ctx, const Rect& R, const TimelineRulerPicture& p) {
  const float H = p.size.height;
  const QList<timeline::RulerMark> marks =
      timeline::rulerMarks(p.pixelsPerSecond, p.visibleOriginX, p.size.width, R.minX(), R.maxX());
  if (marks.isEmpty()) return;
  Path dark, light;
  const auto tick = [&](int x, float height) {
    dark.appendRect(Rect(float(x) - 0.75f, H - height, 0.75f, height));
    light.appendRect(Rect(float(x), H - height, 0.75f, height));
  };
  for (const auto& m : marks) {
    tick(m.majorX, timeline::kMajorTickHeight);
    for (int x : m.minorX) tick(x, timeline::kMinorTickHeight);
  }
  ctx.setFillColor(Color::deviceWhite(0, 0.7f));
  ctx.fillPath(dark);
  ctx.setFillColor(Color::deviceWhite(1, 0.7f));
  ctx.fillPath(light);
  // A light line under a dark label: the label boxes (x - w / 2, 4 or 3, w, 15).
  const QFont& font = timeline::rulerLabelFont();
  for (const auto& pass : {std::pair{4.0f, Color::deviceWhite(1)}, std::pair{3.0f, Color::blackColor()}}) {
    const float top = pass.first;  // plain names: clang 14 cannot capture structured bindings
    const Color& color = pass.second;
    inUprightBox(ctx, Rect(0, top, 1, 15), [&] {
      for (const auto& m : marks) {
        const float w = timeline::rulerLabelSize(m.text).width;
        ctx.drawText(m.text, font, color, Rect(m.x - w / 2, top, w, 15), Qt::AlignHCenter);
      }
    });
  }
}

// The ramp from grey 0.5 at the top to 0.8 at the bottom inside the plates of one row. A clip of
// hundreds of rounded outlines costs far more than filling them, so the plates are filled into a
// layer of the row's size, the ramp goes in over them only (source in), and the layer goes down.
void drawPlates(GraphicsContext& ctx, const Path& plates, const Rect& row) {
  const Image target = ctx.image();
  const float scale =
      target.isValid() && target.size().width > 0 ? float(target.pixelSize().width()) / target.size().width : 1;
  Image layer(row.size, scale);
  if (!layer.isValid()) return;
  {
    GraphicsContext lctx(layer);
    // The row in the ruler's flipped coordinates.
    lctx.concatTransform(AffineTransform(1, 0, 0, -1, -row.x(), row.maxY()));
    lctx.setFillColor(Color::whiteColor());
    lctx.fillPath(plates);
    lctx.setCompositingOperation(CompositingOperation::SourceIn);
    // Flipped: the ramp's lower colour (at its minimum y) is at the top.
    drawGradientInRect(row, lctx, Color::deviceWhite(0.8f), Color::deviceWhite(0.5f));
  }
  // Its rows run top first, as the ruler's do.
  layer.setFlipped(true);
  ctx.drawImage(layer, row, Rect(), CompositingOperation::SourceOver, 1);
}

void drawChapterMarks(GraphicsContext& ctx, const Rect& R, const TimelineRulerPicture& p) {
  const float H = p.size.height;
  struct Shown {
    Rect label;
    const CompositionChapterMark* mark;
  };
  std::vector<Shown> shown;
  shown.reserve(size_t(p.marks.cachedChapterMarks.size()));
  Path flags;
  for (const auto& mark : p.marks.cachedChapterMarks) {
    const Rect r = p.marks.rectForMark(*mark);
    if (!r.insetBy(-2, -2).intersects(R) && !Rect(r.x(), r.maxY(), H / 3, H / 3).intersects(R)) continue;
    const auto f = timeline::chapterMarkFlag(r, H);
    flags.moveTo(f[0]);
    flags.lineTo(f[1]);
    flags.lineTo(f[2]);
    flags.closePath();
    shown.push_back({r, mark.get()});
  }
  if (shown.empty()) return;
  ctx.setFillColor(Color::deviceWhite(0.5f));
  ctx.fillPath(flags);
  // The labels share their row unless their texts differ in height: one clip and ramp per row.
  std::stable_sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) {
    return std::pair(a.label.y(), a.label.height()) < std::pair(b.label.y(), b.label.height());
  });
  const Color white = Color::whiteColor();
  for (size_t i = 0; i < shown.size();) {
    size_t j = i;
    Path plates;
    float minX = shown[i].label.x(), maxX = shown[i].label.maxX();
    for (; j < shown.size() && shown[j].label.y() == shown[i].label.y() &&
           shown[j].label.height() == shown[i].label.height();
         ++j) {
      plates.appendPath(bezierpathWithRoundedCornersInRect(shown[j].label.insetBy(-2, -2), 2));
      minX = std::min(minX, shown[j].label.x());
      maxX = std::max(maxX, shown[j].label.maxX());
    }
    const Rect row = Rect(minX, shown[i].label.y(), maxX - minX, shown[i].label.height()).insetBy(-2, -2);
    drawPlates(ctx, plates, row);
    inUprightBox(ctx, shown[i].label, [&] {
      for (size_t k = i; k < j; ++k) {
        const Rect& r = shown[k].label;
        const QString name = timeline::rulerElidedName(shown[k].mark->name(), r.width());
        ctx.drawText(name, timeline::rulerLabelFont(), white, r, Qt::AlignHCenter);
      }
    });
    i = j;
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
  // Between marks there is no menu, neither the ruler's nor one of the widgets around it.
  event->accept();
  if (!menu) return;
  QMenu popup(this);
  popup.setTitle(menu->title);
  fillContextMenu(popup, *menu);
  popup.exec(event->globalPos());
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
