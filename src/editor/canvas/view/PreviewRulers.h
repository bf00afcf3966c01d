#pragma once
// The canvas container ("PreviewViewContainerView") and its rulers. The container scales the
// canvas down to fit (never above 100 %), centres it with 6 points of margin round the
// canvas-with-rulers block, frames it with a drop shadow, paints the grey surround and shows
// helper lines while they are dragged over the surround. The rulers ("PreviewRulerView") run
// along the canvas's top edge (horizontal) and left edge (vertical); the corner piece
// ("PreviewDiagonalDragView") sits where they meet. Pressing and dragging a ruler or the corner
// starts a drag of new helper lines ("dragType_HelperLine").

#include <QList>
#include <QPointer>
#include <QVariant>

#include "editor/canvas/core/CanvasGeometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/PaintedView.h"

class QMimeData;
class QWidget;

namespace tvx {

// The private drag operation of helper lines: Qt's move action stands in for it.
inline constexpr Qt::DropAction kHelperLineDropAction = Qt::MoveAction;

// Starts a drag of helper-line records from `source` (a ruler, the corner piece or a line on the
// canvas) and returns when it ends. Records that cannot be encoded start nothing and are logged
// under `who`. The drag has no picture: the lines drawn under the pointer are its image.
void runHelperLineDrag(QWidget* source, const QVariantList& records, const QString& who);

class PreviewView;
class PreviewRulerView;

// What a press on a ruler or the corner drags out: the helper-line records it puts on the drag
// pasteboard.
class PreviewRulerDragView : public PaintedView {
  Q_OBJECT
 public:
  explicit PreviewRulerDragView(QWidget* parent = nullptr);
  bool hasWrittenToPasteboard() const { return hasWrittenToPasteboard_; }
  // The records of the drag; the base has none (and says so in the log).
  virtual QVariantList dragData() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  // The ruler draws no background of its own: its picture goes over the container's.
  void paintEvent(QPaintEvent* event) override;
  // The base draws nothing.
  void drawRect(GraphicsContext&, const Rect&) override {}

 private:
  bool hasWrittenToPasteboard_ = false;
};

class PreviewRulerView : public PreviewRulerDragView {
  Q_OBJECT
 public:
  static constexpr int kThickness = 18;
  explicit PreviewRulerView(QWidget* parent = nullptr);

  bool isVertical() const { return isVertical_; }
  void setIsVertical(bool vertical);
  float documentSize() const { return documentSize_; }
  void setDocumentSize(float size);
  float scalingFactor() const { return scalingFactor_; }
  void setScalingFactor(float s);
  float currentMousePosition() const { return currentMousePosition_; }
  void setCurrentMousePosition(float position);
  // A ruler along the left edge gives a vertical line, one along the top a horizontal one.
  QVariantList dragData() const override;

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;

 private:
  bool isVertical_ = false;
  float documentInset_ = 0;
  float documentSize_ = 0;
  float scalingFactor_ = 1;
  float currentMousePosition_ = -1;
};

class PreviewDiagonalDragView : public PreviewRulerDragView {
  Q_OBJECT
 public:
  explicit PreviewDiagonalDragView(QWidget* parent = nullptr);
  // One vertical and one horizontal line.
  QVariantList dragData() const override;

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
};

class PreviewViewContainerView : public PaintedView {
  Q_OBJECT
 public:
  explicit PreviewViewContainerView(QWidget* parent = nullptr);
  ~PreviewViewContainerView() override;

  void setCenterView(PreviewView* view);
  PreviewView* centerView() const { return centerView_; }
  void setRulers(PreviewRulerView* horizontal, PreviewRulerView* vertical, PreviewDiagonalDragView* corner);
  PreviewRulerView* horizontalRuler() const { return horizontalRuler_; }
  PreviewRulerView* verticalRuler() const { return verticalRuler_; }
  PreviewDiagonalDragView* cornerView() const { return corner_; }

  // Follows the window's resizing (the pane controller starts and stops it with its document).
  void registerForNotifications();
  void deregisterNotifications();
  bool isRegisteredForNotifications() const { return registered_; }
  // Lays the canvas and the rulers out for the current size (nothing without a canvas).
  void noteCenterViewBoundsChanged();
  // The last layout, in the container's y-up coordinates.
  const canvas::CanvasLayout& currentLayout() const { return layout_; }
  const QList<canvas::HelperLine>& currentlyDraggingHelperLines() const { return dragging_; }
  const Image& shadowImage() const { return shadow_; }

  // ---- helper-line drags over the surround (container coordinates, y up)
  Qt::DropAction dragUpdatedWith(const QMimeData& data, Point containerPoint);
  void dragExitedWith(const QMimeData* data);
  bool performDropWith(const QMimeData& data);

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void layoutFor(Size size);
  void redoShadowImage();
  QRect widgetRect(const Rect& r) const;

  QPointer<PreviewView> centerView_;
  QPointer<PreviewRulerView> horizontalRuler_;
  QPointer<PreviewRulerView> verticalRuler_;
  QPointer<PreviewDiagonalDragView> corner_;
  QList<canvas::HelperLine> dragging_;
  Image shadow_;
  canvas::CanvasLayout layout_;
  bool registered_ = false;
  QPointer<QWidget> watchedWindow_;
};

}  // namespace tvx
