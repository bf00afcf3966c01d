#pragma once
// The editor window's split views: 1-point dividers in dark grey, the divider limits of
// SplitViewLimits.h reapplied on every move and every resize, extra room going to the first
// pane, and a wider grab strip (the controller bar's top edge, or the inspector's left edge)
// caught by an event filter. No pane collapses.

#include <QPointer>
#include <QSplitter>
#include <functional>

namespace tvx {

class CompositionMainWindowSplitView : public QSplitter {
  Q_OBJECT
 public:
  // `range` answers the divider's range for the window as it is now.
  CompositionMainWindowSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);

  // The divider's position: the first pane's height (horizontal divider) or width.
  int dividerPosition() const;
  // Moves the divider as a drag would, within its limits.
  void moveDividerTo(int position);
  // Limits the divider by the window's frame as it is now.
  void applyLimits();
  // The view whose edge widens the grab area (the controller bar's host for the horizontal
  // divider); for the vertical one the inspector (second pane) is used.
  void setAdditionalResizeView(QWidget* view);

 protected:
  QSplitterHandle* createHandle() override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QRectF grabStrip() const;

  QPointer<QWidget> additionalResizeView_;
  bool dragging_ = false;
  int dragOffset_ = 0;
};

}  // namespace tvx
