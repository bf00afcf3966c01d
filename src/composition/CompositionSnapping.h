#pragma once
// What the canvas snaps a moved or resized object to: for a visible object at a time, the left
// edge, centre and right edge (x axis) and the bottom edge, centre and top edge (y axis) of its
// enclosing rect (the bounds of the rotated and scaled object), and for a rotated object also
// its four corners; during a resize drag, the same three positions of the rect the drag would
// give. Which guide is near enough to snap to is the canvas's decision.

#include <QList>

#include "composition/CompositionRectangularObject.h"

namespace tvx {

// One guide: a position along one axis of the canvas and the object it belongs to (not owned).
struct SnappingGuide {
  float position = 0;
  WeakRef<CompositionBaseObject> object;

  static SnappingGuide guideWithPositionObject(float position, const Ref<CompositionBaseObject>& object) {
    return SnappingGuide{position, object};
  }
};

// Enclosing rect min x, centre x, max x, in this order; then, when the rotation at t is not
// exactly 0, the x of the four rotated corners (order of pointsFromRect). Every guide names the
// object.
QList<SnappingGuide> horizontalSnappingGuidesAtTime(const Ref<CompositionRectangularObject>& object,
                                                    CompositionTime t);
// The same on the y axis: min y, centre y, max y, then the corners' y when rotated.
QList<SnappingGuide> verticalSnappingGuidesAtTime(const Ref<CompositionRectangularObject>& object,
                                                  CompositionTime t);

// x, x + 0.5 × width, x + width of the rect that rectForResizeWithHandle gives for the drag
// (handle −1 moves the rect). The transform is not used.
QList<float> hypotheticalHorizontalSnappingGuides(const CompositionRectangularObject& object, int handle,
                                                  Point delta, bool proportional, const Rect& fromRect,
                                                  const AffineTransform& transform);
// y, y + 0.5 × height, y + height of that rect.
QList<float> hypotheticalVerticalSnappingGuides(const CompositionRectangularObject& object, int handle, Point delta,
                                                bool proportional, const Rect& fromRect,
                                                const AffineTransform& transform);

}  // namespace tvx
