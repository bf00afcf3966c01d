#pragma once
// The track header without its widget: the column left of the timeline's lanes, as tall as the
// timeline with its ruler band. Each lane shows an eye (enabled or disabled) near its top, a drag
// handle in its middle and a padlock (locked or unlocked) near its bottom. The header draws
// flipped (y down from its top edge); lane n lies 106 n - Vy + T from the top, Vy being the
// timeline's vertical scroll position and T the ruler band's 24 points, so it follows the
// timeline's vertical scrolling.
//
// `TrackHeaderGeometry` gives the rectangles, the lane under a point, the visible lanes and the
// tool tips; `TrackHeader` carries out a press (toggling the eye or the padlock, arming a lane
// drag on the handle) and decides when a drag of the handle starts the lane drag.

#include <QString>
#include <utility>

#include "editor/timeline/core/TimelineGeometry.h"
#include "editor/timeline/core/TimelineRuler.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class CompositionObjectsContainer;

namespace timeline {

// A press must move this far (Euclidean) before the lane drag starts.
inline constexpr float kLaneDragThreshold = 4;
inline const QString kDragHandleToolTipKey = QStringLiteral("SequencerTrackRuler_DragHandle");
inline const QString kDisabledToolTipKey = QStringLiteral("SequencerTrackRuler_DisableHandle_Disabled");
inline const QString kEnabledToolTipKey = QStringLiteral("SequencerTrackRuler_DisableHandle_Enabled");
inline const QString kLockedToolTipKey = QStringLiteral("SequencerTrackRuler_LockHandle_Locked");
inline const QString kUnlockedToolTipKey = QStringLiteral("SequencerTrackRuler_LockHandle_Unlocked");

// The sizes of the header's pictures: the eye, the padlock and the handle.
struct TrackHeaderImageSizes {
  Size eye;
  Size padlock;
  Size handle;
};

class TrackHeaderGeometry {
 public:
  TrackHeaderGeometry(Size headerSize, float visibleOriginY, TrackHeaderImageSizes images,
                      float bandHeight = kRulerThickness)
      : size_(headerSize), vy_(visibleOriginY), images_(images), band_(bandHeight) {}

  // (0, 106 id - Vy + T, width, 106).
  Rect rectForTrack(int id) const;
  // The eye centred horizontally 10 below the lane's top, the padlock 10 above its bottom, the
  // handle centred both ways.
  Rect enabledImageRectForTrackID(int id) const;
  Rect trackLockedImageRectForTrackID(int id) const;
  Rect dragHandleRectForTrackID(int id) const;
  // The lane at a point, truncated toward zero: a point in the top band belongs to the lane
  // scrolled under it (lane 0 when the timeline is not scrolled).
  int trackAtPoint(Point p) const;
  // The timeline's document y level with a header y (the lanes' coordinates).
  float laneY(float headerY) const { return headerY + vy_ - band_; }
  // First and last lane to draw (both included): the lanes the header's height can show.
  std::pair<int, int> visibleLanes(int maxTrackID) const;
  // The tool tip's string key for a point of lane `id` (handle, then eye, then padlock); empty
  // outside the three controls.
  QString toolTipKeyAtPoint(int id, Point p, bool disabled, bool locked) const;

  Size size() const { return size_; }
  float bandHeight() const { return band_; }

 private:
  Size size_;
  float vy_;
  TrackHeaderImageSizes images_;
  float band_;
};

// What the header asks of the timeline pane around it.
class TrackHeaderHost {
 public:
  virtual ~TrackHeaderHost() = default;
  virtual Ref<CompositionObjectsContainer> container() const = 0;
  // The pane controller's lane drag start (-1: none).
  virtual void setDragStartTrackID(int id) = 0;
  virtual void setDragDropReorderTargetTrack(int lane) = 0;
  virtual void makeSequencerFirstResponder() = 0;
  virtual void setNeedsDisplay() = 0;
};

class TrackHeader {
 public:
  explicit TrackHeader(TrackHeaderHost& host) : host_(host) {}

  // A press at p (header coordinates): below the last lane nothing; on the eye the lane's track
  // is enabled or disabled, on the padlock locked or unlocked (each one undo step); on the handle
  // a lane drag is armed. Then the timeline takes the keyboard focus.
  void mouseDown(const TrackHeaderGeometry& g, Point p);
  // Whether this drag event starts the lane drag: armed, not yet started and more than 4 points
  // from the press. Answering true marks the drag as started.
  bool mouseDraggedStartsLaneDrag(Point p);
  // The lane drag ended or left the header: nothing armed, no lane marked.
  void cancelOperation();

  int dragStartTrackID() const { return dragStartTrackID_; }
  Point dragStartPoint() const { return dragStartPoint_; }
  bool dragStarted() const { return dragStarted_; }

 private:
  TrackHeaderHost& host_;
  int dragStartTrackID_ = -1;
  Point dragStartPoint_;
  bool dragStarted_ = false;
};

}  // namespace timeline
}  // namespace tvx
