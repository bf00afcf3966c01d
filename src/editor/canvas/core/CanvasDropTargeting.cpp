#include "editor/canvas/core/CanvasDropTargeting.h"

#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionRectangularObject.h"
#include "editor/canvas/core/CanvasGeometry.h"

namespace tvx::canvas {

bool isOnLockedTrack(const CompositionBaseObject& object) {
  const auto track = object.containerTrack();
  return track && track->trackLocked();
}

Ref<CompositionRectangularObject> objectUnderPointForDrop(const CompositionObjectsContainer& container,
                                                          CompositionTime t, Point p, bool unlockedOnly) {
  const auto& objects = container.cachedOnlyObjects();
  for (qsizetype i = objects.size() - 1; i >= 0; --i) {
    const auto& o = objects[i];
    if (!o || o->snapStartTime() > t || o->snapEndTime() < t) continue;
    auto r = std::dynamic_pointer_cast<CompositionRectangularObject>(o);
    if (!r || !r->drawsInPreviewView()) continue;
    if (!rectContainsPoint(r->rectForTime(t), p)) continue;
    if (unlockedOnly && isOnLockedTrack(*r)) continue;
    return r;
  }
  return nullptr;
}

}  // namespace tvx::canvas
