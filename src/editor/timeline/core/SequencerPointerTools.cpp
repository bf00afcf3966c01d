/*
 * Turns pointer events on the timeline into hover state, selection and gestures. Moves run through
 * the area table, whose enter and exit calls fill the handle records and the band clip, and a
 * press reads these to choose the triggered-state, crop or normal tool. Drags and the release
 * choose the tool anew from the state as it then stands. A gesture lasts from mouseDown to
 * endGesture, which runs the tool's release step, closes the undo group and rebuilds the areas.
 * The table and the tracker's indexes into it have to be replaced together.
 */
#include "editor/timeline/core/SequencerPointerTools.h"

#include <algorithm>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionTransition.h"
#include "composition/CompositionTriggeredStates.h"
#include "editor/timeline/core/TimelinePopupOpener.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"

namespace tvx::timeline {

namespace {

// Side of the square around a transition end that takes a press, so a press may miss the end by
// about 5 on either axis.
constexpr float kTransitionEndSquare = 10;

// Half the side comes off each coordinate: centre (100, 40) with side 10 gives a rectangle
// starting at (95, 35).
Rect squareCentredOn(Point c, float side) { return Rect(c.x - side / 2, c.y - side / 2, side, side); }

// Skips nulls and duplicates and keeps the order of arrival, so the first entry of a new selection
// is the first thing the press hit.
void appendOnce(QList<Ref<CompositionBaseObject>>& list, const Ref<CompositionBaseObject>& o) {
  if (o && !list.contains(o)) list.append(o);
}

}  // namespace

void SequencerToolHost::beep() { systemBeep(); }

SequencerPointerTools::SequencerPointerTools(SequencerToolHost& host) : host_(host) {}

// The timer and the deletion observer both call back into this object, so both have to end here.
// Stopping the band also writes the host's state, so the host must outlive the tools.
SequencerPointerTools::~SequencerPointerTools() {
  stopRubberBand();
  NotificationCenter::defaultCenter().removeObserver(this);
}

void SequencerPointerTools::setDocument(const Ref<CompositionDocument>& document) {
  // Removing first keeps a repeated call from leaving two registrations. A null document ends with
  // the references dropped and nothing observed.
  NotificationCenter::defaultCenter().removeObserver(this);
  document_ = document;
  dropModelReferences();
  if (document)
    NotificationCenter::defaultCenter().addObserver(this, kObjectWillBeDeletedNotification, document.get(),
                                                    [this](const Notification&) { dropModelReferences(); });
}

void SequencerPointerTools::dropModelReferences() {
  st().clearModelReferences();
  dragHandle_.reset();
  stateHandle_.reset();
  mouseDownState_.reset();
  selectedStatesTimes_.clear();
  selectedInfo_.clear();
  draggingTransition_.reset();
  // The areas name model objects too; the "objects" change after the deletion rebuilds them.
  areas_.clear();
  // The tracker holds indexes into the table just emptied; kept, they would be out of range at the
  // next exit.
  tracker_.reset();
  host_.cursorAreasChanged();
}

// ---- areas -------------------------------------------------------------------------------------

PointerAreaInputs SequencerPointerTools::areaInputs(const SequencerGeometry& g) const {
  PointerAreaInputs in;
  auto c = host_.container();
  // A raw pointer that does not keep the container alive: the caller must hold its own reference
  // until the table is built. The geometry is likewise the caller's object.
  in.container = c.get();
  in.geometry = &g;
  in.visible = host_.documentVisibleRect();
  if (auto w = host_.windowController()) in.selectedObjects = w->selectedObjects();
  in.isCurrentlyInDrag = host_.state().isCurrentlyInDrag;
  return in;
}

void SequencerPointerTools::resetCursorRects() {
  // While playing, the old table and its records stay as they are. After a rebuild the handle
  // records come back only through the next move, because the new table starts with nothing
  // entered.
  if (st().isPlaying) return;
  // The band record stays (the pointer may still be over the band); the others go with their areas.
  dragHandle_.reset();
  stateHandle_.reset();
  st().currentThumbScrubClip.reset();
  const auto c = host_.container();  // kept alive while the table is built
  const SequencerGeometry g = geometry();
  areas_ = c ? buildPointerAreas(areaInputs(g)) : PointerAreaTable{};
  tracker_.reset();
  host_.cursorAreasChanged();
}

// Unlike the full rebuild, this also runs during playback and leaves the handle records and the
// entered areas alone.
void SequencerPointerTools::redoTooltips() {
  const auto c = host_.container();
  const SequencerGeometry g = geometry();
  replaceToolTipAreas(areas_, c ? buildToolTipAreas(areaInputs(g)) : PointerAreaTable{});
  // Tool-tip areas carry no tracking; the entered indexes shift only when tracking areas follow
  // them, which they never do (tool tips are last).
}

SequencerCursor SequencerPointerTools::cursorAt(Point p) { return timeline::cursorAt(areas_, p); }

QString SequencerPointerTools::toolTipAt(Point p) {
  const int i = toolTipAreaAt(areas_, p);
  return i < 0 ? QString() : toolTipText(areas_[size_t(i)], geometry());
}

// ---- following the pointer ---------------------------------------------------------------------

void SequencerPointerTools::mouseEntered(const PointerArea& a) {
  auto& s = st();
  if (s.isPlaying || s.isCurrentlyInDrag || s.isCurrentlyInTimeCropDrag) return;
  // Each entry forgets both handles, so the order of entries matters: a clip's body comes first
  // and clears them, then the trim handle on its edge sets its record. The other way round, the
  // body would wipe out the handle.
  dragHandle_.reset();
  stateHandle_.reset();
  switch (a.kind) {
    case AreaKind::EffectButtonHighlight:
      s.stateForWhichToHighlightButton = a.state;
      host_.setNeedsDisplay();
      break;
    case AreaKind::DragHandle: dragHandle_ = a; break;
    case AreaKind::MouseHighlight:
      s.currentEventTriggeredStateClip = a.track;
      host_.setNeedsDisplay();
      break;
    case AreaKind::StateHandle: stateHandle_ = a; break;
    case AreaKind::ThumbScrub: s.currentThumbScrubClip = a.track; break;
    default: break;
  }
  host_.makeFirstResponder();
}

void SequencerPointerTools::mouseExited(const PointerArea& a) {
  auto& s = st();
  // Exits are ignored during a drag, so the handle that began a trim stays recorded when the
  // pointer runs off it. Playback does not block exits, only entries.
  if (s.isCurrentlyInDrag || s.isCurrentlyInTimeCropDrag) return;
  switch (a.kind) {
    case AreaKind::ThumbScrub: s.currentThumbScrubClip.reset(); break;
    case AreaKind::EffectButtonHighlight: s.stateForWhichToHighlightButton.reset(); break;
    case AreaKind::StateHandle: stateHandle_.reset(); break;
    case AreaKind::MouseHighlight: s.currentEventTriggeredStateClip.reset(); break;
    case AreaKind::DragHandle: dragHandle_.reset(); break;
    default: break;
  }
  host_.setNeedsDisplay();
}

void SequencerPointerTools::mouseMoved(const SequencerPointerEvent& e) {
  auto& s = st();
  // Entering and leaving areas first, as the window delivers them before the move itself.
  const PointerTracker::Step step = tracker_.move(areas_, e.location);
  // The records are taken first: a handler may rebuild the table.
  std::vector<PointerArea> exited, entered;
  for (int i : step.exited) exited.push_back(areas_[size_t(i)]);
  for (int i : step.entered) entered.push_back(areas_[size_t(i)]);
  for (const auto& a : exited) mouseExited(a);
  // Objects may have died since the table was built, or during the exit calls just made; such
  // areas are not entered.
  for (const auto& a : entered)
    if (a.isLive()) mouseEntered(a);
  if (s.isCurrentlyInDrag || s.isCurrentlyInTimeCropDrag) return;
  s.lastMouseDragPoint = e.location;
  if (auto c = s.currentEventTriggeredStateClip.lock()) {
    // Timeline time becomes time within the clip: a pointer at 12 s over a clip that starts at 10
    // s asks about 2 s.
    const double t = geometry().timeForPointX(e.location.x) - c->startTime().seconds();
    s.draggingEventTriggeredStateDictionaryWouldInsertState = c->wouldFitTriggeredStateAtObjectTime(t, 2.0);
    host_.setNeedsDisplay();
  } else if (!s.currentThumbScrubClip.expired()) {
    host_.setNeedsDisplay();
  }
}

void SequencerPointerTools::mouseExitedView() {
  // This empties the tracker at once, so the next move enters areas afresh even where mouseExited
  // ignored the exit because of a drag.
  const PointerTracker::Step step = tracker_.leaveAll();
  std::vector<PointerArea> exited;
  for (int i : step.exited) exited.push_back(areas_[size_t(i)]);
  for (const auto& a : exited) mouseExited(a);
}

// ---- zoom --------------------------------------------------------------------------------------

bool SequencerPointerTools::scrollWheel(const SequencerWheelEvent& e) {
  if (!e.modifiers.option) return false;
  // One unit of wheel travel is one pixel per second. The host ignores values outside its range
  // instead of clamping them: at 98, a delta of 5 asks for 103 and the zoom stays at 98.
  host_.setPixelsPerSecond(host_.pixelsPerSecond() + e.deltaY);
  return true;
}

void SequencerPointerTools::magnify(double magnification) {
  // NaN fails every comparison, so it could slip through a range check further on.
  if (!std::isfinite(magnification)) return;
  // The step is the same at every zoom: a magnification of 0.5 adds 5 pixels per second.
  host_.setPixelsPerSecond(host_.pixelsPerSecond() + 10 * magnification);
}

// ---- routing -----------------------------------------------------------------------------------

bool SequencerPointerTools::bandHolds(Point p) const {
  auto c = host_.state().currentEventTriggeredStateClip.lock();
  if (!c) return false;
  Rect band = geometry().rectForObject(*c, false);
  // Cuts the clip's rectangle down to its top strip. The point is tested again because the band
  // clip stays recorded across rebuilds and drags, when the pointer may have left the strip.
  band.size.height = kTopBarHeight;
  return band.contains(p);
}

SequencerTool SequencerPointerTools::toolForDrag(Point p) const {
  const auto& s = host_.state();
  // A selected triggered state or a recorded handle keeps the gesture with this tool wherever the
  // pointer goes; the band counts only while it holds the point. All three come before a running
  // trim.
  if (bandHolds(p) || !s.selectedTriggeredState.expired() || stateHandle_) return SequencerTool::TriggeredState;
  if (s.isCurrentlyInTimeCropDrag) return SequencerTool::Crop;
  return SequencerTool::Normal;
}

void SequencerPointerTools::mouseDown(const SequencerPointerEvent& e) {
  // The secondary button asks for the context menu, which is not a tool's gesture.
  if (e.rightButton) return;
  // A press while a gesture is still open (its release never came) ends that gesture first.
  if (inGesture_) cancelGesture();
  // Set after the cancel above, whose endGesture clears it.
  inGesture_ = true;
  lastEvent_ = e;
  if (st().isPlaying || (host_.windowController() && host_.windowController()->isPlaying())) host_.stopPlaying();
  newTriggeredStateNeeded_ = true;
  newStateChecked_ = false;
  if (bandHolds(e.location) || stateHandle_) {
    lastTool_ = SequencerTool::TriggeredState;
    handleMouseDownForTriggeredStateTool(e);
    // Cleared after the tool has run, so its press step still sees the selected key frames.
    st().selectedStates.clear();
    return;
  }
  // Must go before the other tools run: while a triggered state is selected, toolForDrag sends
  // every drag and the release to the triggered-state tool.
  host_.setSelectedTriggeredState(nullptr);
  stateHandle_.reset();
  lastTool_ = SequencerTool::Crop;
  handleMouseDownForCropTool(e);
  // The crop tool has first call on the press and claims it by setting this flag; otherwise the
  // normal tool takes it.
  if (!st().isCurrentlyInTimeCropDrag) {
    lastTool_ = SequencerTool::Normal;
    handleMouseDownForNormalTool(e);
  }
}

void SequencerPointerTools::mouseDragged(const SequencerPointerEvent& e) {
  // After a cancel the button may still be held: its drags and release belong to no gesture.
  if (e.rightButton || !inGesture_) return;
  lastEvent_ = e;
  lastTool_ = toolForDrag(e.location);
  switch (lastTool_) {
    case SequencerTool::TriggeredState: handleMouseDraggedForTriggeredStateTool(e); break;
    case SequencerTool::Crop: handleMouseDraggedForCropTool(e); break;
    default: handleMouseDraggedForNormalTool(e); break;
  }
}

void SequencerPointerTools::mouseUp(const SequencerPointerEvent& e) {
  if (e.rightButton || !inGesture_) return;
  endGesture(e, toolForDrag(e.location));
}

void SequencerPointerTools::cancelGesture() {
  if (!inGesture_ || inDragSession_) return;
  // Cancelling is a release at the last known point: changes made so far stay and nothing is
  // rolled back.
  endGesture(lastEvent_, toolForDrag(lastEvent_.location));
}

void SequencerPointerTools::endGesture(const SequencerPointerEvent& e, SequencerTool tool) {
  // Cleared first, so a cancel that arrives while the release steps run finds no gesture to end a
  // second time.
  inGesture_ = false;
  stopRubberBand();
  lastTool_ = tool;
  switch (lastTool_) {
    case SequencerTool::TriggeredState: handleMouseUpForTriggeredStateTool(e); break;
    case SequencerTool::Crop: handleMouseUpForCropTool(e); break;
    default: handleMouseUpForNormalTool(e); break;
  }
  st().objectsInTheWay.clear();
  if (hasBegunUndoGrouping_) {
    // The level is checked so that a group already closed elsewhere is not ended twice.
    if (UndoManager* um = host_.undoManager(); um && um->groupingLevel() > 0) um->endUndoGrouping();
    hasBegunUndoGrouping_ = false;
  }
  resetCursorRects();
  host_.setNeedsDisplay();
}

void SequencerPointerTools::beginUndoGroupingForGesture() {
  // Drag steps may call this repeatedly; only the first call opens a group, which matches the
  // single end in endGesture.
  if (hasBegunUndoGrouping_) return;
  // The flag marks the gesture's first edit step also where there is no undo manager.
  hasBegunUndoGrouping_ = true;
  if (UndoManager* um = host_.undoManager()) um->beginUndoGrouping();
}

// ---- the normal tool ---------------------------------------------------------------------------

void SequencerPointerTools::handleMouseDownForNormalTool(const SequencerPointerEvent& e) {
  auto& s = st();
  const Point p = e.location;
  const auto window = host_.windowController();
  const auto c = host_.container();
  const SequencerGeometry g = geometry();
  s.isCurrentlyInDrag = false;
  s.mouseDownPoint = p;
  s.lastMouseDragPoint = p;
  // The playhead at the press, which the release restores after a drag.
  dragStartTime_ = window ? window->currentTime().seconds() : 0;
  s.connectFromObject.reset();
  if (dragHandle_) return;
  if (auto t = draggingTransition_.lock()) {
    // Pressing again on the transition end picked before keeps the transition and the selection.
    // The square lies to one side of the point: for a start at y 60 it is centred on 55 and covers
    // 50 to 60, for an end at 60 it covers 60 to 70.
    const Point end = draggingTransitionStart_ ? g.startPointForTransition(*t) : g.endPointForTransition(*t);
    const Point centre(end.x, draggingTransitionStart_ ? end.y - 5 : end.y + 5);
    if (squareCentredOn(centre, kTransitionEndSquare).contains(p)) return;
  }
  if (!c || !window) return;

  const auto L = c->transitionsAndObjectsIgnoringVisibility();
  const QList<Ref<CompositionBaseObject>> S = window->selectedObjects();
  // N collects the new selection in order: the clip of the pressed key frame, the clip body, or
  // else a transition; the old selection S may be added at the end.
  QList<Ref<CompositionBaseObject>> N;

  // A key frame: the first marker holding the press.
  Ref<CompositionBaseState> k;
  for (const auto& item : L) {
    if (!item) continue;
    for (const auto& state : item->states())
      if (state && g.rectForState(*state).contains(p)) {
        k = state;
        break;
      }
    if (k) break;
  }
  const Ref<CompositionBaseObject> kObject = k ? k->baseObject() : nullptr;
  if (k && kObject) {
    appendOnce(N, kObject);
    if (e.clickCount == 2) {
      // Key-frame times count from the clip's start: a key frame at 2.5 s in a clip starting at 10
      // s puts the playhead at 12.5 s.
      const double t = kObject->startTime().seconds() + k->time().seconds();
      window->setCurrentTime(CompositionTime(t));
      dragStartTime_ = t;
      return;
    }
    // Selected key frames belong to one clip at a time, so those of other clips go first.
    for (const auto& selected : s.selectedStates.live())
      if (selected->baseObject() != kObject) s.selectedStates.remove(selected.get());
    // With Command the key frame is toggled. Without it, an unselected one replaces the selection,
    // while one already selected leaves it whole so that the group can be dragged.
    if (host_.commandKeyHeld())
      s.selectedStates.toggle(k);
    else if (!s.selectedStates.contains(k.get()))
      s.selectedStates.assign({k});
  }
  mouseDownState_ = k;

  // A clip: the first body holding the press.
  bool wasSelected = false;
  for (const auto& item : L) {
    if (!item || !g.rectForObject(*item, true).contains(p)) continue;
    // A clip already selected is not added here; the flag brings back the whole old selection
    // below. With A and B selected, a press on B keeps both.
    if (S.contains(item))
      wasSelected = true;
    else
      appendOnce(N, item);
    break;
  }
  if (!k) s.selectedStates.clear();

  // The effects icon of a key frame with effects opens its editor.
  if (auto iconState = g.stateEffectsIconAtPoint(*c, p, host_.documentVisibleRect());
      iconState && iconState->countOfEffects() > 0) {
    if (TimelinePopupOpener* opener = host_.popupOpener()) opener->openEffectsEditorForState(iconState);
  }

  // A transition end, when nothing else was hit.
  draggingTransition_.reset();
  if (N.isEmpty()) {
    for (const auto& item : L) {
      auto t = std::dynamic_pointer_cast<CompositionTransition>(item);
      if (!t) continue;
      // The start is tested first, so it wins when a transition is so short that both squares hold
      // the press.
      bool start = squareCentredOn(g.startPointForTransition(*t), kTransitionEndSquare).contains(p);
      bool end = !start && squareCentredOn(g.endPointForTransition(*t), kTransitionEndSquare).contains(p);
      if (!start && !end) continue;
      draggingTransition_ = t;
      draggingTransitionStart_ = start;
      N = {t};
      break;
    }
  }

  // A connection from the one selected clip, unless it is itself a dependent clip.
  if (S.size() == 1 && e.modifiers.command && S.first() && !S.first()->isSubtrack()) s.connectFromObject = S.first();

  // Option duplicates the pressed key frame; the drag then moves the copy.
  if (k && kObject && e.modifiers.option) {
    if (auto copy = k->copy()) {
      // Only the copy is selected, so the times recorded below are the copy's and the original
      // stays put. If no copy is made, the original remains selected.
      kObject->addNewState(copy);
      s.selectedStates.assign({copy});
    }
  }

  if (e.modifiers.shift || wasSelected)
    for (const auto& o : S) appendOnce(N, o);
  window->setSelectedObjects(N);

  if (e.clickCount == 2 && !k && !N.isEmpty() && N.first() && g.nameRectForObject(*N.first()).contains(p)) {
    if (TimelinePopupOpener* opener = host_.popupOpener()) opener->renameTrack(N.first());
  }

  // Taken after any duplication and selection change, so the list matches the key frames a drag
  // would move.
  selectedStatesTimes_.clear();
  for (const auto& state : s.selectedStates.live()) selectedStatesTimes_.push_back({state, state->time().seconds()});

  // The rubber band needs an empty new selection: a shift press on empty ground keeps the selected
  // clips and so starts none.
  if (N.isEmpty()) {
    s.isInDragSelection = true;
    s.dragSelectionRect = rubberBandAtPress(p);
  }
}

void SequencerPointerTools::handleMouseDraggedForNormalTool(const SequencerPointerEvent& e) {
  auto& s = st();
  if (!s.isInDragSelection) {
    handleMouseDraggedForNormalToolMove(e);
    return;
  }
  // Started by the first drag, so a click without movement runs no timer.
  if (!rubberBandTimer_) startRubberBand();
  s.lastMouseDragPoint = e.location;
  s.dragSelectionRect = rubberBand(s.mouseDownPoint, e.location);
  const auto c = host_.container();
  const auto window = host_.windowController();
  if (!c || !window) return;
  const SequencerGeometry g = geometry();
  const auto& objects = c->objects();
  std::vector<Rect> bodies;
  bodies.reserve(size_t(objects.size()));
  // A null object gets an empty rectangle to keep both lists in step, since the band test answers
  // with indexes into them.
  for (const auto& o : objects) bodies.push_back(o ? g.rectForObject(*o, true) : Rect{});
  QList<Ref<CompositionBaseObject>> selection;
  for (int i : bodiesTouchedByBand(bodies, s.dragSelectionRect))
    if (objects.at(i)) selection.append(objects.at(i));
  // The selection is replaced on each drag, so clips the band no longer touches drop out again.
  window->setSelectedObjects(selection);
  host_.setNeedsDisplay();
}

void SequencerPointerTools::startRubberBand() {
  rubberBandTimer_ = Timer::scheduled(kRubberBandInterval, true, [this](Timer&) { dragSelectionTimerFired(); });
}

void SequencerPointerTools::stopRubberBand() {
  // Invalidated before it is let go, so it cannot fire again even if something else still holds
  // it.
  if (rubberBandTimer_) rubberBandTimer_->invalidate();
  rubberBandTimer_.reset();
  host_.state().isInDragSelection = false;
}

bool SequencerPointerTools::rubberBandTimerRunning() const { return rubberBandTimer_ && rubberBandTimer_->isValid(); }

void SequencerPointerTools::dragSelectionTimerFired() {
  auto& s = st();
  // Only the drawn progress moves here; the selection changes in the drag step.
  s.dragSelectionProgress = float(advanceRubberBandProgress(s.dragSelectionProgress));
  host_.setNeedsDisplay();
}

void SequencerPointerTools::handleMouseUpForNormalTool(const SequencerPointerEvent&) {
  auto& s = st();
  const auto window = host_.windowController();
  // A plain click leaves the cursor stack and the playhead alone.
  if (s.isCurrentlyInDrag) {
    host_.popCursor();
    if (window) window->setCurrentTime(CompositionTime(dragStartTime_));
  }
  s.snapToTracks.clear();
  s.timesToSnapTo.clear();
  s.draggingHighlightTracks.clear();
  s.highlightCurrentHighlightTime = false;
  s.isCurrentlyInDrag = false;
  s.isCurrentlyInTimeCropDrag = false;
  dragHandle_.reset();
  s.currentEventTriggeredStateClip.reset();
  selectedStatesTimes_.clear();

  // A connection drawn onto another clip makes that clip its origin's dependent, when ownership
  // allows it (one level deep, no cycles).
  const auto from = s.connectFromObject.lock();
  const auto to = s.connectToObject.lock();
  if (from && to && from != to) {
    if (from->canBecomeOwnerOfObject(*to))
      from->addDependentTrack(to);
    else
      logLine(QStringLiteral("[SequencerView handleMouseUpForNormalTool:] %1 cannot own %2").arg(from->name(), to->name()));
  }
  host_.startHighlightingTrack(nullptr);
  s.connectFromObject.reset();
  s.connectToObject.reset();

  // The drag may have changed these times, so each key frame is taken out of its clip and put back
  // before its time is validated.
  for (const auto& k : s.selectedStates.live()) {
    if (auto o = k->baseObject()) {
      o->removeAndReinsertState(k);
      o->validateTimeForState(k);
    }
  }
  // Comes before the size and the areas are worked out, as the area table is built from the
  // container's clips and transitions.
  if (auto c = host_.container()) c->recacheObjectsAndTransitions();
  s.independentDraggingClips.clear();
  s.nonDraggingClips.clear();
  host_.recalculateSize();
  host_.noteSizeMightHaveChanged();
  resetCursorRects();
}

// ---- selection ---------------------------------------------------------------------------------

void SequencerPointerTools::selectedObjectsChanged() {
  host_.removeObserverForObservedObjects();
  selectedInfo_.clear();
  const auto window = host_.windowController();
  QList<Ref<CompositionBaseObject>> selected = window ? window->selectedObjects() : QList<Ref<CompositionBaseObject>>{};
  // The sort and the loops below dereference every entry.
  selected.removeAll(nullptr);
  const auto trackNumber = [](const Ref<CompositionBaseObject>& o) {
    const auto t = o->containerTrack();
    // A clip without a track sorts as track 0.
    return t ? t->trackNumber() : 0;
  };
  // Stable, so clips on the same track keep their selection order: tracks 2a, 1, 2b become 1, 2a,
  // 2b.
  std::stable_sort(selected.begin(), selected.end(),
                   [&](const auto& a, const auto& b) { return trackNumber(a) < trackNumber(b); });
  host_.observeStatesOfObjects(selected);
  for (const auto& o : selected)
    selectedInfo_.push_back({o, o->startTime().seconds(), o->snapStartTime().seconds(), o->containerTrack()});
  host_.setNeedsDisplay();
  // The areas depend on the selection: a transition has crosshairs only while selected.
  resetCursorRects();
}

}  // namespace tvx::timeline
