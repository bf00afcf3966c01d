#pragma once
// Which object a drag over the canvas targets: an effect or an animation group dropped on the
// canvas lands on the object under the pointer, the topmost one that draws on the canvas.

#include "composition/CompositionTime.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class CompositionBaseObject;
class CompositionObjectsContainer;
class CompositionRectangularObject;

namespace canvas {

// Whether the object's track is locked (an object on no track is not).
bool isOnLockedTrack(const CompositionBaseObject& object);

// The container's cachedOnlyObjects visible at t (snapStartTime ≤ t ≤ snapEndTime), scanned
// from the last to the first: the first rectangular object that draws on the canvas and whose
// unrotated rectangle at t holds p (lower and left edges inside). With `unlockedOnly`, objects on
// locked tracks are passed over, so the next one below can take the drop.
Ref<CompositionRectangularObject> objectUnderPointForDrop(const CompositionObjectsContainer& container,
                                                          CompositionTime t, Point p, bool unlockedOnly);

}  // namespace canvas
}  // namespace tvx
