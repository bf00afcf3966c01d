#pragma once
// Moving and copying clips dragged inside the timeline: whether the clips may go to the lanes and
// times under the pointer, how their edges snap to the edges of other clips, and carrying out the
// move or the copy with the transitions the new positions call for.
//
// Collision rules, for a clip K that would span [s, e] on a lane (comparisons include equality):
// an object on the lane lying inside [s, e] or covering it blocks; an object whose extent holds s
// or e blocks unless both it and K are visual (they may overlap at their ends and blend through a
// transition). So an audio clip can neither touch nor overlap anything on its lane, and no clip
// may contain another. A lane that does not exist yet counts as empty (hovering creates no lanes;
// the drop makes them inside its undo group); a lane above lane 0 (a negative number) is refused
// like a collision, without a blocking object. No clip may start before time 0: a clip's start
// time is where its source time 0 lies and the model keeps it at 0 or later, so for a trimmed
// clip the bound is its start time, which lies before its visible start.
//
// Snapping: within 2 points of the current zoom (open on both sides) the dragged clips' edges snap
// to the edges of the clips that are not dragged, on every lane.
//
// Transitions of moved clips: a transition whose two clips still overlap on one lane after the
// move, in the same order, is kept with its type and settings and re-fitted to the new overlap;
// every other transition of a moved clip goes. Each moved or copied clip then gets the transitions
// its new position calls for (one visual clip alone under either end of it, without a transition
// on that side).

#include <QList>
#include <QSet>

#include "platform/foundation/Object.h"

namespace tvx {

class CompositionBaseObject;
class CompositionObjectsContainer;
class UndoManager;

namespace timeline {

using ObjectList = QList<Ref<CompositionBaseObject>>;

// The snapping tolerance in points.
inline constexpr double kClipSnapTolerancePoints = 2.0;

// The clips a drag of the selection moves: the selected objects, then the dependents of those that
// have dependents (each once, in order) at the end, without any transition.
ObjectList clipsToDrag(const ObjectList& selection);
// The dragged clips that are not dependents of another dragged clip.
ObjectList independentDraggingClips(const ObjectList& dragged);
// Every object of the container that is not a transition and not dragged.
ObjectList nonDraggingClips(const CompositionObjectsContainer& container, const ObjectList& dragged);

// The lane of an object: its track's number (0 for an object without a track, where the timeline
// draws it).
int laneNumberOf(const CompositionBaseObject& object);
// The smallest time offset that keeps every clip at time 0 or later.
double earliestTimeDelta(const ObjectList& clips);

// One clip moved by `timeDelta` onto lane `lane`, against the objects on that lane that are not
// ignored. NO with the first blocking object in `inTheWay` (when given; none for a lane below 0).
bool canDragClipToLane(const CompositionObjectsContainer& container, const CompositionBaseObject& clip, int lane,
                       double timeDelta, const QSet<const CompositionBaseObject*>& ignore,
                       Ref<CompositionBaseObject>* inTheWay = nullptr);

// All clips moved (or, with `copy`, copied: the originals stay and count) by `trackDelta` lanes
// and `timeDelta` seconds. Every clip is tested even after a refusal, so that every blocking
// object is collected into `inTheWay` (when given; each once). Also NO when a clip would start
// before 0 or reach a lane above lane 0.
bool canDragClips(const CompositionObjectsContainer& container, const ObjectList& clips, int trackDelta,
                  double timeDelta, bool copy, ObjectList* inTheWay = nullptr);

// The outcome of snapping a time offset.
struct TimeSnapping {
  bool snapped = false;
  // The own edge lies `correction` after the partner's edge: offset − correction puts it on it.
  double correction = 0;
  QList<double> timesToSnapTo;  // the partner edges snapped to (at most one start, one end)
  ObjectList snapToTracks;      // every partner within reach
};
// Per clip of `independent` in order, four tests in this order, each matching the partners whose
// edge lies strictly within the tolerance of the own edge: end to partner start, start to partner
// end, start to partner start, end to partner end. The first match of each kind (start, end)
// over all clips gives a snap time and sets the correction; the correction answered is the one
// set last.
TimeSnapping snapTimeDelta(const ObjectList& independent, const ObjectList& partners, double timeDelta,
                           double pixelsPerSecond);

// Carries out the move or copy inside one undo group of `undo` (none: no group) and answers the
// clips that moved: the copies, or the dragged clips. A copy keeps the dragged clips' ownership
// among themselves: the copy of a dependent becomes a dependent of its owner's copy.
ObjectList dragClips(CompositionObjectsContainer& container, UndoManager* undo, const ObjectList& clips,
                     int trackDelta, double timeDelta, bool copy);
// Puts one clip on lane `lane` (made when missing) and shifts its times by `timeDelta`.
void moveClip(CompositionObjectsContainer& container, const Ref<CompositionBaseObject>& clip, int lane,
              double timeDelta);
// Creates the transitions the visual clip's position calls for: from the one visual clip on its
// lane that strictly holds its visible start (when that clip has no outgoing transition and this
// one no incoming), and to the one that strictly holds its visible end (likewise). Two or more
// candidates at one end make nothing there.
void insertIfNecessaryTransitionForClip(CompositionObjectsContainer& container, const Ref<CompositionBaseObject>& clip);

}  // namespace timeline
}  // namespace tvx
