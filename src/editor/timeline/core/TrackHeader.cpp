/*
 * Lays out the lanes of the track header and handles presses on their icons. The geometry derives
 * each icon's rectangle from its lane's, and drawing positions, tool tips and hit tests rest on
 * the same rectangles. A press toggles a track at once or arms a lane drag, which starts only
 * after enough pointer movement; cancelOperation resets the ruler's neighbour state here and in
 * the host.
 */
#include "editor/timeline/core/TrackHeader.h"

#include <algorithm>
#include <cmath>

#include "composition/CompositionObjectsContainer.h"

namespace tvx::timeline {

namespace {
Rect centredHorizontally(const Rect& lane, Size s, float y) {
  return Rect(lane.x() + (lane.width() - s.width) / 2, y, s.width, s.height);
}
}  // namespace

// Lane 0 starts right below the band when unscrolled; scrolling by vy_ moves every lane up by that
// amount.
Rect TrackHeaderGeometry::rectForTrack(int id) const {
  return Rect(0, kLaneHeight * float(id) - vy_ + band_, size_.width, kLaneHeight);
}

Rect TrackHeaderGeometry::enabledImageRectForTrackID(int id) const {
  const Rect lane = rectForTrack(id);
  return centredHorizontally(lane, images_.eye, lane.minY() + 10);
}

Rect TrackHeaderGeometry::trackLockedImageRectForTrackID(int id) const {
  const Rect lane = rectForTrack(id);
  return centredHorizontally(lane, images_.padlock, lane.maxY() - 10 - images_.padlock.height);
}

Rect TrackHeaderGeometry::dragHandleRectForTrackID(int id) const {
  const Rect lane = rectForTrack(id);
  return centredHorizontally(lane, images_.handle, lane.minY() + (lane.height() - images_.handle.height) / 2);
}

int TrackHeaderGeometry::trackAtPoint(Point p) const {
  const float lane = (p.y + vy_ - band_) / kLaneHeight;
  // Converting a non-finite value to int is undefined, so it becomes -1, which mouseDown rejects.
  return std::isfinite(lane) ? int(lane) : -1;
}

std::pair<int, int> TrackHeaderGeometry::visibleLanes(int maxTrackID) const {
  const int first = std::max(0, int(vy_ / kLaneHeight));
  // The 2 extra lanes cover those cut off at either edge. A height of 3.5 lanes scrolled by 0.75
  // gives 0 to 5, capped at maxTrackID; a maxTrackID of -1 gives an empty range.
  const int last = std::min(maxTrackID, int(size_.height / kLaneHeight + 2 + float(first)));
  return {first, last};
}

QString TrackHeaderGeometry::toolTipKeyAtPoint(int id, Point p, bool disabled, bool locked) const {
  if (dragHandleRectForTrackID(id).contains(p)) return kDragHandleToolTipKey;
  if (enabledImageRectForTrackID(id).contains(p)) return disabled ? kDisabledToolTipKey : kEnabledToolTipKey;
  if (trackLockedImageRectForTrackID(id).contains(p)) return locked ? kLockedToolTipKey : kUnlockedToolTipKey;
  return {};
}

void TrackHeader::mouseDown(const TrackHeaderGeometry& g, Point p) {
  dragStarted_ = false;
  dragStartTrackID_ = -1;
  const int id = g.trackAtPoint(p);
  const auto c = host_.container();
  // Below the last lane (and above the first) there is nothing to press.
  if (!c || id < 0 || id > c->maxTrackID()) return;
  if (g.enabledImageRectForTrackID(id).contains(p)) {
    c->toggleTrackDisabled(id);
    host_.setNeedsDisplay();
  }
  if (g.trackLockedImageRectForTrackID(id).contains(p)) {
    c->toggleTrackLocked(id);
    host_.setNeedsDisplay();
  }
  // A press on the handle only arms the drag; mouseDraggedStartsLaneDrag decides when it begins,
  // measuring from dragStartPoint_.
  if (g.dragHandleRectForTrackID(id).contains(p)) {
    dragStartTrackID_ = id;
    host_.setDragStartTrackID(id);
  }
  dragStartPoint_ = p;
  host_.makeSequencerFirstResponder();
}

// Returns true at most once per press, when the straight-line distance first exceeds the
// threshold, so the caller starts a single drag.
bool TrackHeader::mouseDraggedStartsLaneDrag(Point p) {
  if (dragStartTrackID_ == -1 || dragStarted_) return false;
  if (std::hypot(p.x - dragStartPoint_.x, p.y - dragStartPoint_.y) <= kLaneDragThreshold) return false;
  dragStarted_ = true;
  return true;
}

// Here -1 means no lane, so both the armed lane and the host's drop target are cleared before the
// redraw.
void TrackHeader::cancelOperation() {
  dragStartTrackID_ = -1;
  dragStarted_ = false;
  host_.setDragStartTrackID(-1);
  host_.setDragDropReorderTargetTrack(-1);
  host_.setNeedsDisplay();
}

}  // namespace tvx::timeline
