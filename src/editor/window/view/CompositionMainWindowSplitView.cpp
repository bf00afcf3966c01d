/*
 * Keeps the divider of a two-pane splitter within limits that depend on the size of the whole
 * window. Drags of the handle, drags begun in the wider grab strip and resizes end in
 * applyLimits(), which reads the divider's position back and corrects it. The grab strip's drag
 * state lives from the left press to the left release.
 */
#include "editor/window/view/CompositionMainWindowSplitView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "editor/window/core/SplitViewLimits.h"

namespace tvx {

namespace {

class DividerHandle : public QSplitterHandle {
 public:
  using QSplitterHandle::QSplitterHandle;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0.275f, 0.275f, 0.275f, 1.0f));
  }
};

}  // namespace

CompositionMainWindowSplitView::CompositionMainWindowSplitView(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent) {
  setHandleWidth(split_views::kDividerThickness);
  setChildrenCollapsible(false);
  setOpaqueResize(true);
  // setSizes() emits no splitterMoved, so the correction made in applyLimits() does not come back
  // into this slot.
  connect(this, &QSplitter::splitterMoved, this, [this] { applyLimits(); });
  // Presses on the grab strip land on the panes' own widgets; a filter on the application sees
  // them first.
  qApp->installEventFilter(this);
}

QSplitterHandle* CompositionMainWindowSplitView::createHandle() { return new DividerHandle(orientation(), this); }

int CompositionMainWindowSplitView::dividerPosition() const {
  const QList<int> s = sizes();
  return s.isEmpty() ? 0 : s.first();
}

void CompositionMainWindowSplitView::moveDividerTo(int position) {
  // Handle 1 lies between the two panes; QSplitter keeps handle 0 hidden.
  moveSplitter(position, 1);
  applyLimits();
}

// Vertical orientation stacks the panes, so its divider is horizontal and its range follows the
// frame's height. The result is also cut to the splitter's own room: with a total of 500, a wanted
// 620 becomes 500.
void CompositionMainWindowSplitView::applyLimits() {
  if (count() != 2 || !window()) return;
  const QRect frame = window()->frameGeometry();
  const split_views::DividerRange range = orientation() == Qt::Vertical
                                              ? split_views::horizontalDividerRange(frame.height())
                                              : split_views::verticalDividerRange(frame.width());
  const int total = (orientation() == Qt::Vertical ? height() : width()) - handleWidth();
  const int now = dividerPosition();
  const int wanted = int(std::lround(split_views::constrainDivider(now, range)));
  const int first = std::clamp(wanted, 0, std::max(total, 0));
  if (first != now) setSizes({first, total - first});
}

void CompositionMainWindowSplitView::resizeEvent(QResizeEvent* event) {
  // The second pane keeps its size; the first takes the change.
  const QList<int> before = sizes();
  // The sizes must be read before the base class spreads the change over both panes. With a
  // 1-point handle, panes of 300 and 200 at height 501 become 400 and 200 at 601.
  QSplitter::resizeEvent(event);
  if (before.size() == 2 && before.at(1) > 0) {
    const int total = (orientation() == Qt::Vertical ? height() : width()) - handleWidth();
    const int second = std::min(before.at(1), std::max(total, 0));
    setSizes({total - second, second});
  }
  applyLimits();
}

void CompositionMainWindowSplitView::setAdditionalResizeView(QWidget* view) { additionalResizeView_ = view; }

QRectF CompositionMainWindowSplitView::grabStrip() const {
  if (orientation() == Qt::Vertical) {
    if (!additionalResizeView_) return {};
    const QPoint origin = additionalResizeView_->mapTo(this, QPoint(0, 0));
    return split_views::horizontalGrabStrip(QRectF(origin, additionalResizeView_->size()));
  }
  if (count() != 2) return {};
  return split_views::verticalGrabStrip(QRectF(widget(1)->geometry()));
}

bool CompositionMainWindowSplitView::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
    return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != window() || !isVisible()) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPointF p = mapFromGlobal(mouse->globalPosition());
  const int along = orientation() == Qt::Vertical ? int(p.y()) : int(p.x());
  if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && !dragging_ &&
      grabStrip().contains(p) && rect().contains(p.toPoint())) {
    dragging_ = true;
    // The offset stops the divider from jumping to the pointer: pressed at 405 with the divider at
    // 400, a move to 430 puts it at 425.
    dragOffset_ = along - dividerPosition();
    return true;
  }
  if (!dragging_) return false;
  if (type == QEvent::MouseMove) {
    moveDividerTo(along - dragOffset_);
    return true;
  }
  if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
    dragging_ = false;
    return true;
  }
  return false;
}

}  // namespace tvx
