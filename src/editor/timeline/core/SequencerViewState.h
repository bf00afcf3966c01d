#pragma once
// What the timeline view keeps between events and reads when it draws: the pointer positions of
// the gesture under way, the drag and playback flags, the clips and key frames it marks
// (highlighted, snapped to, in the way, connected, selected key frames), the time lines and lane
// tints of a drag, the rubber band and the phases of the two animations.
//
// Every reference to a model object is weak: an object that an undo deletes while the pointer
// is over it is never reached through this state. `clearModelReferences` drops them all at once
// (the container announces a deletion without saying which object goes).
//
// The pointer tools (areas, tracker, router, selection) write this state; drawing only reads it.
// It holds no widgets, so the tools are tested without a display.

#include <QList>
#include <algorithm>
#include <set>

#include "platform/foundation/Object.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class CompositionBaseObject;
class CompositionBaseState;
class CompositionBaseTriggeredState;

namespace timeline {

// An ordered list of weak references with set-like helpers (expired entries never match).
template <class T> class WeakList {
 public:
  bool contains(const T* object) const {
    if (!object) return false;
    return std::any_of(items_.begin(), items_.end(), [object](const WeakRef<T>& w) { return w.lock().get() == object; });
  }
  void add(const Ref<T>& object) {
    if (object && !contains(object.get())) items_.append(object);
  }
  void remove(const T* object) {
    items_.removeIf([object](const WeakRef<T>& w) {
      auto o = w.lock();
      return !o || o.get() == object;
    });
  }
  void toggle(const Ref<T>& object) {
    if (contains(object.get())) remove(object.get());
    else add(object);
  }
  void clear() { items_.clear(); }
  bool isEmpty() const { return live().isEmpty(); }
  // The objects still alive, in the order added.
  QList<Ref<T>> live() const {
    QList<Ref<T>> out;
    for (const auto& w : items_)
      if (auto o = w.lock()) out.append(o);
    return out;
  }
  void assign(const QList<Ref<T>>& objects) {
    items_.clear();
    for (const auto& o : objects) add(o);
  }

 private:
  QList<WeakRef<T>> items_;
};

struct SequencerViewState {
  // ---- the gesture under way (view coordinates: flipped document space)
  Point mouseDownPoint;
  Point lastMouseDragPoint;
  bool isPlaying = false;
  bool isCurrentlyInDrag = false;          // a clip move
  bool isCurrentlyInTimeCropDrag = false;  // a trim
  // The clip whose top band is under the pointer (the "track" of the band record), and the movie
  // clip being scrubbed over its thumbnails.
  WeakRef<CompositionBaseObject> currentEventTriggeredStateClip;
  WeakRef<CompositionBaseObject> currentThumbScrubClip;
  // YES while a click at the pointer would create a triggered state: drawing shows the preview.
  bool draggingEventTriggeredStateDictionaryWouldInsertState = false;

  // ---- marks
  double currentHighlightTime = 0;
  bool highlightCurrentHighlightTime = false;
  WeakList<CompositionBaseState> selectedStates;
  WeakRef<CompositionBaseState> stateForWhichToHighlightButton;
  WeakRef<CompositionBaseObject> highlightTrack;  // the drop or connection target
  Rect additionalDragDropHighlightRect;            // width 0: none
  WeakList<CompositionBaseObject> snapToTracks;
  WeakList<CompositionBaseObject> objectsInTheWay;
  WeakRef<CompositionBaseTriggeredState> triggeredStateInTheWay;
  WeakRef<CompositionBaseTriggeredState> selectedTriggeredState;
  WeakRef<CompositionBaseObject> connectFromObject;
  WeakRef<CompositionBaseObject> connectToObject;
  QList<double> timesToSnapTo;     // blue lines
  QList<double> timesToHighlight;  // orange lines
  std::set<int> draggingHighlightTracks;
  int dragDropReorderTargetTrack = -1;

  // ---- a clip drag: the dragged clips that are no other dragged clip's dependents, every other
  // object but the transitions (the snap partners), and the snapped time offset of the last hover
  QList<WeakRef<CompositionBaseObject>> independentDraggingClips;
  QList<WeakRef<CompositionBaseObject>> nonDraggingClips;
  double dragDropTimeDeltaOverride = 0;
  bool dragDropTimeOverrideValid = false;

  // ---- rubber band
  bool isInDragSelection = false;
  Rect dragSelectionRect;
  float dragSelectionProgress = 0;

  // ---- the drop-target animation's phase, 0 to below 1
  float dragDropAnimationProgress = 0;

  // ---- the drawing order while playing, fixed when playback starts: the clips that were not
  // selected, then those that were (on top)
  WeakList<CompositionBaseObject> unselectedTracksForPlayback;
  WeakList<CompositionBaseObject> selectedTracksForPlayback;

  // Drops every reference to a model object (the container is about to delete one).
  void clearModelReferences() {
    currentEventTriggeredStateClip.reset();
    currentThumbScrubClip.reset();
    selectedStates.clear();
    stateForWhichToHighlightButton.reset();
    highlightTrack.reset();
    snapToTracks.clear();
    objectsInTheWay.clear();
    triggeredStateInTheWay.reset();
    selectedTriggeredState.reset();
    connectFromObject.reset();
    connectToObject.reset();
    independentDraggingClips.clear();
    nonDraggingClips.clear();
  }
};

}  // namespace timeline
}  // namespace tvx
