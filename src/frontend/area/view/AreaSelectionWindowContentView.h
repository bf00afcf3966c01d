#pragma once
// The content view of the area-selection window: it covers one whole screen, shades
// everything outside the selected rectangle, draws the marching-ants frame, the handles and
// the safe areas, and moves or resizes the rectangle with the mouse; with a free size a drag
// that starts outside the rectangle draws a new one. Every change of the
// rectangle is told to its observer; mouse down, drag and up are told to its host (the
// window), which shows the magnifier. The rules live in area/core/AreaSelectionGeometry.
//
// View coordinates are y-up with the origin at the screen's lower-left corner.

#include <QImage>
#include <functional>
#include <optional>

#include "frontend/area/core/AreaSelectionGeometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/PaintedView.h"

class QMouseEvent;

namespace tvx {

// What the content view asks of and tells its window.
class AreaSelectionViewHost {
 public:
  virtual ~AreaSelectionViewHost() = default;
  virtual bool allowsUserDefinedSize() const = 0;
  virtual bool lockAspectRatio() const = 0;
  virtual int aspectRatioType() const = 0;
  // The covered screen's frame in global coordinates.
  virtual Rect screenFrame() const = 0;
  virtual void mouseDownInSelectionViewAtPoint(Point p) = 0;
  virtual void mouseDraggedInSelectionView(Point p) = 0;
  virtual void mouseDraggedInSelectionViewToRect(Point p, const Rect& selection) = 0;
  virtual void mouseUpInSelectionView() = 0;
  virtual void reselectDisplayWithPoint(Point global) = 0;
};

class AreaSelectionWindowContentView : public PaintedView {
  Q_OBJECT
 public:
  AreaSelectionWindowContentView(const Rect& frame, const Rect& selection, QWidget* parent = nullptr);

  void setHost(AreaSelectionViewHost* host) { host_ = host; }
  // Told of every change of the selection, also of those made during a drag.
  void setSelectedRectObserver(std::function<void(const Rect&)> observer) { observer_ = std::move(observer); }

  const Rect& selectedRect() const { return selectedRect_; }
  // Stores the selection, rebuilds the tracking areas, redraws and tells the observer.
  void setSelectedRect(const Rect& r);
  float currentPhase() const { return currentPhase_; }
  bool isCurrentlyInDrag() const { return isCurrentlyInDrag_; }
  int clickedHandle() const { return clickedHandle_; }

  // Neither redraws by itself; the next animation step does.
  void setShowActionTitleSafeAreas(bool on) { showActionTitleSafeAreas_ = on; }
  void setActionSafeSize(Size action, Size title) {
    actionSafeSize_ = action;
    titleSafeSize_ = title;
  }
  bool showsActionTitleSafeAreas() const { return showActionTitleSafeAreas_; }

  // Advances the ants and redraws.
  void animateOneStep();
  void redoTrackingAreas(bool assumeInside = false);
  const QList<area::TrackingArea>& trackingAreaList() const { return trackingAreas_; }

  // The picture drawn under the shade where no compositor shows the screen through the
  // window: the screen as it was when the window opened (top row first).
  void setBackdrop(const QImage& screenPicture);

  // The mouse steps in view coordinates, as the widget's events call them.
  void mouseDownAt(Point p);
  void mouseDraggedTo(Point p);
  void mouseUp();

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void drawHandleAtPoint(GraphicsContext& ctx, Point p);
  void setCursorShape(area::AreaCursor cursor);
  void notify();

  AreaSelectionViewHost* host_ = nullptr;
  std::function<void(const Rect&)> observer_;
  Rect selectedRect_;
  float currentPhase_ = 0;
  area::DragState drag_;
  int clickedHandle_ = area::ZoneNone;
  bool isCurrentlyInDrag_ = false;
  bool showActionTitleSafeAreas_ = false;
  bool cursorPushed_ = false;
  Image dragHandleImage_;
  Size dragHandleImageSize_;
  Size actionSafeSize_;
  Size titleSafeSize_;
  QList<area::TrackingArea> trackingAreas_;
  Image backdrop_;
  Image shadedBackdrop_;
};

}  // namespace tvx
