#pragma once
// The finishing overlay: while the recorder writes the movie after a recording, the main
// window is covered by a dark translucent layer with a spinning progress indicator and a large
// white message. It takes every click and mouse move over it, so nothing underneath can be
// used meanwhile.
//
// Geometry is on the y-up plane of the view (origin bottom-left); the children are placed
// through PaintedView::toWidget, the one conversion to Qt's widget coordinates.

#include <QPointer>
#include <QString>

#include "platform/ui/PaintedView.h"

class QProgressBar;

namespace tvx {

class ProgressView : public PaintedView {
 public:
  // Builds the view with the frame's size, its spinner centred (lower-left corner at the middle)
  // and the localised "WaitWhileFinish" message. `frame` is y-up in the parent's coordinates
  // (a parent-less view takes only its size).
  explicit ProgressView(const Rect& frame, QWidget* parent = nullptr);
  ~ProgressView() override;

  // Starts or stops the indicator's animation.
  void enableAnimation(bool on);
  const QString& text() const { return text_; }
  void setText(const QString& text);
  // A smaller second line under the message (none when empty).
  const QString& detail() const { return detail_; }
  void setDetail(const QString& detail);
  // The spinner, or the bar after showDeterminateProgressBar.
  QWidget* progressIndicator() const { return progressIndicator_; }
  // Replaces the spinner by a determinate bar (0 to 100) and answers it.
  QProgressBar* showDeterminateProgressBar();
  // The indicator's frame on the view's y-up plane.
  Rect indicatorFrame() const { return indicatorFrame_; }

  // Where a message of `textSize` is drawn in `bounds`: centred across, 64 points above the
  // middle (y-up).
  static Point messageOrigin(Size bounds, Size textSize);
  static QFont messageFont();

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void placeIndicator();

  QPointer<QWidget> progressIndicator_;  // a child of the view
  QString text_;
  QString detail_;
  Rect indicatorFrame_;
  // The spinner keeps its size and, on each axis, the share of the free space below / left of
  // it that it had when the view was built (flexible margins on all four sides).
  float marginShareX_ = 0.5f;
  float marginShareY_ = 0.5f;
  bool spinner_ = true;
  int parentHeight_ = -1;  // the parent's height last seen; the view follows it in height only
};

}  // namespace tvx
