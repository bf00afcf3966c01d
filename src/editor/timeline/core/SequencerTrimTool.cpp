// The crop tool: trimming one edge of a clip, with snapping, whole-second lengths, the duration
// read-out, and the transition made when the edge was dragged into one other clip.

#include <cmath>

#include "clips/CompositionTrackObject.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionTransition.h"
#include "editor/timeline/core/ClipMoveAndCopy.h"
#include "editor/timeline/core/SequencerEditingTools.h"
#include "editor/timeline/core/TimelinePopupOpener.h"
#include "platform/foundation/Log.h"

namespace tvx::timeline {

namespace {

// The clip has a transition on that edge already.
bool edgeHasTransition(const CompositionBaseObject& clip, bool startEdge) {
  const auto* r = dynamic_cast<const CompositionRectangularObject*>(&clip);
  if (!r) return false;
  return startEdge ? r->hasFromTransition() : r->hasToTransition();
}

}  // namespace

Ref<CompositionBaseObject> SequencerEditingTools::transitionCandidatesForObject(
    const CompositionObjectsContainer& container, const CompositionBaseObject& o, double t) {
  if (!o.transitionsToOtherObjects()) return nullptr;
  const auto track = o.containerTrack();
  Ref<CompositionBaseObject> found;
  for (const auto& x : container.cachedOnlyObjects()) {
    if (!x || x.get() == &o || x->containerTrack() != track || !x->transitionsToOtherObjects()) continue;
    if (!(x->snapEndTime().seconds() > t && x->snapStartTime().seconds() < t)) continue;
    if (found) return nullptr;  // several: none of them
    found = x;
  }
  return found;
}

void SequencerEditingTools::handleMouseDownForCropTool(const SequencerPointerEvent& e) {
  auto& s = host_.state();
  const PointerArea* record = currentDraggingHandle();
  pendingTransition_.reset();
  const auto clip = record ? record->track.lock() : nullptr;
  if (!clip) {
    s.isCurrentlyInTimeCropDrag = false;
    return;
  }
  // The areas were built before the edge gained a transition: that edge is no longer trimmed.
  if (edgeHasTransition(*clip, record->beginning)) {
    host_.beep();
    clearCurrentDraggingHandle();
    s.isCurrentlyInTimeCropDrag = false;
    return;
  }
  s.isCurrentlyInTimeCropDrag = true;
  s.lastMouseDragPoint = e.location;
}

void SequencerEditingTools::handleMouseDraggedForCropTool(const SequencerPointerEvent& e) {
  auto& s = host_.state();
  const PointerArea* record = currentDraggingHandle();
  const auto c = record ? record->track.lock() : nullptr;
  const auto container = host_.container();
  if (!c || !container) return;
  const bool startEdge = record->beginning;
  beginUndoGroupingForGesture();

  const SequencerGeometry g = geometry();
  const double t = g.timeForPointX(e.location.x);
  const double snapStart = c->snapStartTime().seconds(), snapEnd = c->snapEndTime().seconds();
  const double e0 = startEdge ? snapStart : snapEnd;
  s.timesToSnapTo.clear();
  s.snapToTracks.clear();
  const SequencerModifiers keys = host_.keyboardModifiers();

  double edge = t, playhead = t;
  if (keys.option) {
    // A whole number of seconds long; a length that rounds to nothing follows the pointer.
    const double d = startEdge ? snapEnd - t : t - snapStart;
    const double r = std::round(d);
    if (r > 0) edge = startEdge ? snapEnd - r : snapStart + r;
  } else {
    // 2 points to either side, the edges included (a pointer exactly 2 points away snaps; the
    // small allowance keeps that when the pointer's time is not exact in binary).
    const double reach = kClipSnapTolerancePoints / g.pixelsPerSecond() + 1e-9;
    const auto inWindow = [&](double x) { return std::abs(x - t) <= reach; };
    bool startTaken = false, endTaken = false;
    for (const auto& o : container->allObjects()) {
      if (!o || o == c || !inWindow(o->snapStartTime().seconds())) continue;
      s.snapToTracks.add(o);
      if (!keys.shift && !startTaken) {
        edge = o->snapStartTime().seconds();
        s.timesToSnapTo.append(edge);
        startTaken = true;
      }
    }
    for (const auto& o : container->allObjects()) {
      if (!o || o == c || !inWindow(o->snapEndTime().seconds())) continue;
      s.snapToTracks.add(o);
      if (!keys.shift && !endTaken) {
        s.timesToSnapTo.append(o->snapEndTime().seconds());
        endTaken = true;
        // Starts win over ends.
        if (!startTaken) edge = o->snapEndTime().seconds();
      }
    }
    playhead = edge;
  }
  if (const auto window = host_.windowController()) window->setCurrentTime(CompositionTime(std::max(0.0, playhead)));

  // Clips backed by a track move their in or out point in their own time; the model keeps them
  // inside the source and the clip at its minimum length.
  if (auto* track = dynamic_cast<CompositionTrackObject*>(c.get())) {
    const double local = edge - c->startTime().seconds();
    if (startEdge)
      track->setMovieStartTime(local);
    else
      track->setMovieEndTime(local);
  } else if (startEdge) {
    c->setStartTime(CompositionTime(edge));
  } else {
    c->setEndTime(CompositionTime(edge));
  }

  if (!edgeHasTransition(*c, startEdge)) {
    if (const auto k = transitionCandidatesForObject(*container, *c, e0))
      pendingTransition_ = startEdge ? PendingTransition{k, c} : PendingTransition{c, k};
  }

  if (TimelinePopupOpener* opener = host_.popupOpener()) {
    opener->showClipDragDuration(c, startEdge, c->snapDuration());
    durationPopupOpen_ = true;
  }
  s.lastMouseDragPoint = e.location;
  host_.setNeedsDisplay();
}

void SequencerEditingTools::closeDurationPopup() {
  if (!durationPopupOpen_) return;
  durationPopupOpen_ = false;
  if (TimelinePopupOpener* opener = host_.popupOpener()) opener->closeClipDragDuration();
}

void SequencerEditingTools::handleMouseUpForCropTool(const SequencerPointerEvent&) {
  auto& s = host_.state();
  s.isCurrentlyInDrag = false;
  s.isCurrentlyInTimeCropDrag = false;
  closeDurationPopup();
  s.snapToTracks.clear();
  s.timesToSnapTo.clear();
  s.draggingHighlightTracks.clear();
  s.highlightCurrentHighlightTime = false;
  clearCurrentDraggingHandle();

  if (pendingTransition_) {
    const auto from = std::dynamic_pointer_cast<CompositionRectangularObject>(pendingTransition_->from.lock());
    const auto to = std::dynamic_pointer_cast<CompositionRectangularObject>(pendingTransition_->to.lock());
    pendingTransition_.reset();
    const auto container = to ? to->objectsContainer() : nullptr;
    // The two clips must still overlap (the edge may have been dragged back out) and neither
    // side may have gained a transition meanwhile: a transition over no overlap has no length.
    const bool overlap = from && to && from->snapEndTime().seconds() > to->snapStartTime().seconds() &&
                         to->snapEndTime().seconds() > from->snapStartTime().seconds();
    if (container && overlap && !from->hasToTransition() && !to->hasFromTransition()) {
      auto transition = alloc<CompositionTransition>();
      transition->initWithStartObjectAndEndObject(from, to, container);
      transition->setupTimes();
      transition->setContainerTrack(to->containerTrack());
      container->addObjectAndAssignFreeTrackID(transition, false);
    } else if (from && to) {
      logLine(QStringLiteral("[SequencerView handleMouseUpForCropTool:] no transition from %1 to %2: they no longer overlap")
                  .arg(from->name(), to->name()));
    }
  }
  host_.setNeedsDisplay();
}

}  // namespace tvx::timeline
