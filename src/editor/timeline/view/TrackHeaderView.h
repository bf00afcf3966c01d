#pragma once
// The track header's widget ("SequencerTrackRulerView"): the column beside the timeline's lanes,
// from the top of the ruler band to the bottom of the viewport, redrawn when the timeline scrolls
// vertically or its lanes change. It draws each visible lane's eye, handle and padlock, toggles a
// lane's disabled and locked flags on a click, and drags a lane by its handle to another position.
//
// A lane drag is a QDrag of its own QMimeData (the type "kTavoluxTrackDragDropType" with an empty
// payload); the clipboard is left alone. The drag's picture is the lane's clips, lying over the
// lanes level with the pointer. Over the header the pane controller marks the target lane and a
// drop moves the track; when the drag returns (dropped anywhere or cancelled) the header is idle
// again. The tools button in the top band opens the chapter marks, the audio scaling and the
// empty-track commands.

#include <QPointer>

#include "editor/timeline/core/TrackHeader.h"
#include "editor/timeline/view/TimelineRulerView.h"
#include "platform/graphics/Image.h"

class QToolButton;

namespace tvx {

class CompositionSequencerViewController;
class SequencerView;

class TrackHeaderView : public TimelineFlippedView, private timeline::TrackHeaderHost {
  Q_OBJECT
 public:
  TrackHeaderView(SequencerView* view, const Ref<CompositionSequencerViewController>& pane, QWidget* parent = nullptr);
  ~TrackHeaderView() override;

  // The header's width: its pictures with a margin.
  static int preferredWidth();
  timeline::TrackHeaderGeometry geometry() const;
  timeline::TrackHeader& header() { return header_; }
  QToolButton* toolsMenuButton() const { return toolsButton_; }
  // The centre of the tools button on the y-up screen plane (where the tools' pop-ups open).
  Point pointForToolsMenuInScreenCoordinates() const;
  // The localised tool tip at a point of the header; empty for none.
  QString toolTipAt(Point p) const;

  // Shared pictures, loaded on first use and kept (flipped: upright in this view).
  static const Image& enabledTrackImage();
  static const Image& disabledTrackImage();
  static const Image& lockedTrackImage();
  static const Image& unlockedTrackImage();
  static const Image& trackHandleImage();

 protected:
  void drawFlipped(GraphicsContext& ctx, const Rect& dirty) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // ---- TrackHeaderHost
  Ref<CompositionObjectsContainer> container() const override;
  void setDragStartTrackID(int id) override;
  void setDragDropReorderTargetTrack(int lane) override;
  void makeSequencerFirstResponder() override;
  void setNeedsDisplay() override { update(); }

  void drawTrack(GraphicsContext& ctx, const timeline::TrackHeaderGeometry& g, int id);
  // Runs the lane drag of the armed lane and returns when it ends.
  void runLaneDrag(Point pointer);
  void placeToolsButton();

  QPointer<SequencerView> view_;
  WeakRef<CompositionSequencerViewController> pane_;
  timeline::TrackHeader header_;
  QToolButton* toolsButton_ = nullptr;
};

}  // namespace tvx
