#include "composition/CompositionSnapping.h"

namespace tvx {

namespace {

enum class Axis { X, Y };

QList<SnappingGuide> guidesAtTime(const Ref<CompositionRectangularObject>& object, CompositionTime t, Axis axis) {
  QList<SnappingGuide> guides;
  if (!object) return guides;
  const Rect e = object->enclosingRectAtTime(t);
  const float origin = axis == Axis::X ? e.x() : e.y();
  const float extent = axis == Axis::X ? e.width() : e.height();
  guides.reserve(7);
  for (float p : {origin, origin + 0.5f * extent, origin + extent})
    guides.append(SnappingGuide::guideWithPositionObject(p, object));
  if (object->rotationForTime(t) != 0.0f)
    for (const Point& c : object->rotatedHandlePositionsAtTime(t))
      guides.append(SnappingGuide::guideWithPositionObject(axis == Axis::X ? c.x : c.y, object));
  return guides;
}

}  // namespace

QList<SnappingGuide> horizontalSnappingGuidesAtTime(const Ref<CompositionRectangularObject>& object,
                                                    CompositionTime t) {
  return guidesAtTime(object, t, Axis::X);
}

QList<SnappingGuide> verticalSnappingGuidesAtTime(const Ref<CompositionRectangularObject>& object,
                                                  CompositionTime t) {
  return guidesAtTime(object, t, Axis::Y);
}

QList<float> hypotheticalHorizontalSnappingGuides(const CompositionRectangularObject& object, int handle,
                                                  Point delta, bool proportional, const Rect& fromRect,
                                                  const AffineTransform&) {
  const Rect r = object.rectForResizeWithHandle(handle, delta, proportional, fromRect);
  return {r.x(), r.x() + 0.5f * r.width(), r.x() + r.width()};
}

QList<float> hypotheticalVerticalSnappingGuides(const CompositionRectangularObject& object, int handle, Point delta,
                                                bool proportional, const Rect& fromRect, const AffineTransform&) {
  const Rect r = object.rectForResizeWithHandle(handle, delta, proportional, fromRect);
  return {r.y(), r.y() + 0.5f * r.height(), r.y() + r.height()};
}

}  // namespace tvx
