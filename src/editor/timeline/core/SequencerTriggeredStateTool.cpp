// The triggered-state tool: making, resizing and moving the event-triggered states of movie
// clips and the mute phases of sound clips in their clip's top band.

#include <algorithm>

#include "clips/CompositionMovieTrackObject.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionTriggeredStates.h"
#include "editor/timeline/core/SequencerEditingTools.h"
#include "editor/timeline/core/TimelinePopupOpener.h"

namespace tvx::timeline {

namespace {

double minimumDurationOfNewStates(const CompositionBaseObject& clip) {
  const auto prototype = std::dynamic_pointer_cast<CompositionBaseTriggeredState>(clip.triggeredStateClass().instantiate());
  return prototype ? prototype->minimumDuration() : 0.0;
}

bool isMovieClip(const Ref<CompositionBaseObject>& clip) {
  return bool(std::dynamic_pointer_cast<CompositionMovieTrackObject>(clip));
}

}  // namespace

bool SequencerEditingTools::canCreateTriggeredStateByDragging(const CompositionBaseObject& clip, double t0, double t) {
  if (!clip.allowsAddingTriggeredStates()) return false;
  // The step resizes the new state to the pointer, and the state keeps its minimum length from
  // the edge that stays at t0.
  const double minimum = minimumDurationOfNewStates(clip);
  const double a = t0 > t ? std::min(t, t0 - minimum) : t0;
  const double b = t0 > t ? t0 : std::max(t, t0 + minimum);
  if (a < clip.snapStartTime().seconds() || b > clip.snapEndTime().seconds()) return false;
  return clip.wouldFitTriggeredStateAtObjectTime(a - clip.startTime().seconds(), b - a);
}

void SequencerEditingTools::handleMouseDownForTriggeredStateTool(const SequencerPointerEvent& e) {
  auto& s = host_.state();
  const double t = geometry().timeForPointX(e.location.x);
  s.mouseDownPoint = e.location;
  setDragStartTime(t);
  needsToShowEffectConfiguration_ = false;
  s.triggeredStateInTheWay.reset();
  stateDragOffset_ = 0;
  stateCursorPushed_ = false;
  pressClickCount_ = e.clickCount;
  if (const PointerArea* handle = currentEventTriggeredStateHandle()) {
    host_.setSelectedTriggeredState(handle->triggeredState.lock());
  } else if (const auto c = s.currentEventTriggeredStateClip.lock()) {
    const double local = t - c->startTime().seconds();
    const auto state = c->triggeredStateAtObjectTime(local);
    host_.setSelectedTriggeredState(state);
    if (state) stateDragOffset_ = local - state->startTime();
  } else {
    host_.setSelectedTriggeredState(nullptr);
  }
  host_.setNeedsDisplay();
}

void SequencerEditingTools::handleMouseDraggedForTriggeredStateTool(const SequencerPointerEvent& e) {
  auto& s = host_.state();
  const SequencerGeometry g = geometry();
  const bool first = !needToCreateNewStateChecked();
  if (first) {
    // The whole gesture, a creation included, is one undo step.
    beginUndoGroupingForGesture();
    const bool moving = !s.selectedTriggeredState.expired() && !currentEventTriggeredStateHandle();
    host_.pushCursor(moving ? SequencerCursor::ClosedHand : SequencerCursor::ResizeLeftRight);
    stateCursorPushed_ = true;
    setNewEventTriggeredStateNeedsToBeCreated(false);
    setNeedToCreateNewStateChecked(true);
  }
  const double t0 = g.timeForPointX(s.mouseDownPoint.x);
  const double t = g.timeForPointX(e.location.x);
  s.isCurrentlyInDrag = true;
  s.triggeredStateInTheWay.reset();

  auto selected = s.selectedTriggeredState.lock();
  if (!selected) {
    // Creating by dragging, over free time inside the clip only.
    const auto c = s.currentEventTriggeredStateClip.lock();
    if (c && canCreateTriggeredStateByDragging(*c, t0, t)) {
      if (auto made = c->addNewTriggeredStateAtGlobalStartTime(std::min(t0, t), std::max(t0, t))) {
        host_.setSelectedTriggeredState(made);
        PointerArea record;
        record.kind = AreaKind::StateHandle;
        record.tracking = true;
        record.triggeredState = made;
        record.beginning = t0 > t;  // the edge that follows the pointer
        record.startTime = made->globalStartTime();
        record.endTime = made->globalEndTime();
        setCurrentEventTriggeredStateHandle(record);
        needsToShowEffectConfiguration_ = true;
        selected = made;
      }
    }
  }

  if (const PointerArea* handle = currentEventTriggeredStateHandle()) {
    // Resizing: the grabbed edge goes to the pointer when the clip allows the span.
    const auto state = handle->triggeredState.lock();
    const auto object = state ? state->object() : nullptr;
    if (state && object) {
      const double start = handle->beginning ? t : handle->startTime;
      const double end = handle->beginning ? handle->endTime : t;
      Ref<CompositionBaseTriggeredState> inTheWay;
      if (object->eventTriggeredStateCanBeDragged(state.get(), start, end, &inTheWay)) {
        if (handle->beginning)
          state->setGlobalStartTime(t);
        else
          state->setGlobalEndTime(t);
      } else {
        s.triggeredStateInTheWay = inTheWay;
      }
    }
  } else if (selected) {
    // Moving: the state keeps its length and follows the pointer's displacement since the
    // press, stopping 0.01 s short of a state in its way.
    const auto object = selected->object();
    s.mouseDownPoint = e.location;
    if (object) {
      const double start = t - stateDragOffset_;
      const double end = start + selected->duration();
      const double delta = start - selected->globalStartTime();
      Ref<CompositionBaseTriggeredState> inTheWay;
      if (object->eventTriggeredStateCanBeDragged(selected.get(), start, end, &inTheWay)) {
        selected->shiftStateBy(delta);
      } else if (inTheWay) {
        const double length = end - start;
        const double s2 = delta > 0 ? inTheWay->globalStartTime() - kStateGap - length : inTheWay->globalEndTime() + kStateGap;
        if (object->eventTriggeredStateCanBeDragged(selected.get(), s2, s2 + length, nullptr))
          selected->shiftStateBy(s2 - selected->globalStartTime());
        else
          s.triggeredStateInTheWay = inTheWay;
      }
    }
  }
  host_.setNeedsDisplay();
}

void SequencerEditingTools::handleMouseUpForTriggeredStateTool(const SequencerPointerEvent& e) {
  auto& s = host_.state();
  s.triggeredStateInTheWay.reset();
  s.draggingEventTriggeredStateDictionaryWouldInsertState = false;
  host_.setNeedsDisplay();
  if (s.isCurrentlyInDrag && stateCursorPushed_) host_.popCursor();
  stateCursorPushed_ = false;

  const auto clip = s.currentEventTriggeredStateClip.lock();
  if (newEventTriggeredStateNeedsToBeCreated() && clip) {
    // A click makes a 2-second state where one fits.
    const double r = dragStartTime() - clip->startTime().seconds();
    if (clip->wouldFitTriggeredStateAtObjectTime(r, kClickStateDuration)) {
      const double start = clip->startTime().seconds() + r;
      if (auto made = clip->addNewTriggeredStateAtGlobalStartTime(start, start + kClickStateDuration)) {
        host_.setSelectedTriggeredState(made);
        needsToShowEffectConfiguration_ = true;
        s.isCurrentlyInDrag = true;
      }
    }
  }
  const auto selected = s.selectedTriggeredState.lock();
  TimelinePopupOpener* opener = host_.popupOpener();
  // Mute phases have no configuration: only a movie clip's new state opens one.
  if (s.isCurrentlyInDrag && isMovieClip(clip) && needsToShowEffectConfiguration_ && selected && opener)
    opener->openTriggeredStateInspectorWindowForState(selected);
  s.isCurrentlyInDrag = false;
  if (std::max(e.clickCount, pressClickCount_) == 2 && selected && isMovieClip(clip) && opener)
    opener->openTriggeredStateInspectorWindowForState(selected);
  if (selected)
    if (const auto object = selected->object()) object->sortTriggeredStates();
}

}  // namespace tvx::timeline
