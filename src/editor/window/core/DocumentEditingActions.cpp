/*
 * Turns the window controller's selection and playhead into edits of composition objects, and
 * answers beforehand whether such an edit has anything to work on. No state is kept here between
 * calls: questions and commands read the selection and the playhead afresh, and related pairs
 * share the private filters below, so a command does not depend on its question having been asked.
 * Removal and the guides are passed on to the timeline and canvas panes, and a missing pane makes
 * the question false and the command do nothing.
 */
#include "editor/window/core/DocumentEditingActions.h"

#include <cmath>
#include <limits>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionUndoManager.h"
#include "editor/timeline/core/CompositionSequencerViewController.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/UndoManager.h"

namespace tvx::editing {

namespace {

const QString kTransition = QStringLiteral("CompositionTransition");
const QString kAudioClip = QStringLiteral("CompositionAudioTrackObject");
const QString kMovieClip = QStringLiteral("CompositionMovieTrackObject");

bool isTransition(const CompositionBaseObject& o) { return o.isKindOfClass(kTransition); }
bool isAudio(const CompositionBaseObject& o) { return o.isKindOfClass(kAudioClip); }
// Objects that carry their own animation: neither transitions nor sound clips.
bool isAnimatable(const CompositionBaseObject& o) { return !isTransition(o) && !isAudio(o); }

// Null when the window has no document; callers hand the result to UndoGrouping as it is.
UndoManager* undoManagerOf(const CompositionMainWindowController& wc) {
  auto doc = wc.document();
  return doc ? doc->undoManager() : nullptr;
}

// Only sound clips are dropped. A selected transition stays in the list, and its own
// canCreateStateAtTime decides about it.
ObjectList keyFrameCandidates(const CompositionMainWindowController& wc) {
  ObjectList out = selectedVisibleObjects(wc, kKeyFrameTolerance);
  out.removeIf([](const Ref<CompositionBaseObject>& o) { return isAudio(*o); });
  return out;
}

ObjectList audioClipsForPhases(const CompositionMainWindowController& wc) {
  ObjectList out = selectedVisibleObjects(wc, kPhaseTolerance);
  out.removeIf([](const Ref<CompositionBaseObject>& o) { return !isAudio(*o); });
  return out;
}

ObjectList movieClipsWithClicks(const CompositionMainWindowController& wc) {
  ObjectList out = selectedVisibleObjects(wc, kPhaseTolerance);
  out.removeIf([](const Ref<CompositionBaseObject>& o) { return !o->isKindOfClass(kMovieClip) || !o->hasMouseClicks(); });
  return out;
}

// The fit is asked in the clip's own time, but the phase is added in composition time. With the
// playhead at 12 and a clip starting at 10, the question is about 2 s from object time 2, and the
// phase runs from 12 to 14. A clip where it does not fit is passed over without holding up the
// others.
void addPhases(const CompositionMainWindowController& wc, const ObjectList& clips) {
  const double t = wc.currentTimeSeconds();
  for (const auto& c : clips)
    if (c->wouldFitTriggeredStateAtObjectTime(t - c->startTime().seconds(), kPhaseDuration))
      c->addNewTriggeredStateAtGlobalStartTime(t, t + kPhaseDuration);
}

// The earliest time `object` could start on its track: the snap end of the nearest earlier clip
// there that is not itself selected (0 when there is none).
double earliestFreeTimeBefore(const CompositionBaseObject& object, const ObjectList& selection) {
  const auto track = object.containerTrack();
  if (!track) return 0;
  double earliest = 0;
  // The loop ends at the object itself, so it relies on the track's chronological order to see
  // just the earlier clips. The maximum is kept because an earlier clip may end after a later one.
  for (const auto& clip : track->chronologicallySortedClips()) {
    if (clip.get() == &object) break;
    if (clip && !selection.contains(clip)) earliest = std::max(earliest, clip->snapEndTime().seconds());
  }
  return earliest;
}

// The cast gives null both for a missing pane and for one of another class, so callers test the
// result.
CompositionSequencerViewController* timelineOf(const CompositionMainWindowController& wc) {
  return dynamic_cast<CompositionSequencerViewController*>(wc.pane(EditorPaneKind::Timeline));
}

}  // namespace

ObjectList selectedVisibleObjects(const CompositionMainWindowController& wc, double tolerance) {
  ObjectList out;
  const double t = wc.currentTimeSeconds();
  for (const auto& o : wc.selectedObjects())
    if (o && o->snapStartTime().seconds() < t - tolerance && o->snapEndTime().seconds() > t + tolerance) out.append(o);
  return out;
}

bool canRevertAll(const CompositionMainWindowController& wc) {
  for (const auto& o : wc.selectedObjects())
    if (o && !isTransition(*o)) return true;
  return false;
}

bool canEnableAnimations(const CompositionMainWindowController& wc) {
  for (const auto& o : wc.selectedObjects())
    if (o && isAnimatable(*o)) return true;
  return false;
}

// One animated object is enough, so a mixed selection counts as on.
bool animationsAreEnabled(const CompositionMainWindowController& wc) {
  for (const auto& o : wc.selectedObjects())
    if (o && isAnimatable(*o) && o->isAnimationEnabled()) return true;
  return false;
}

// Looks at the playhead's place in the clips, not at whether a whole phase still fits; addPhases
// decides that for each clip.
bool canAddMutePhase(const CompositionMainWindowController& wc) { return !audioClipsForPhases(wc).isEmpty(); }

bool canAddSmartZoomPhase(const CompositionMainWindowController& wc) { return !movieClipsWithClicks(wc).isEmpty(); }

bool canSplit(const CompositionMainWindowController& wc) { return !selectedVisibleObjects(wc, kPhaseTolerance).isEmpty(); }

bool canRemoveSelectedObjects(const CompositionMainWindowController& wc) {
  auto* timeline = timelineOf(wc);
  return timeline && timeline->paneView() && timeline->paneView()->canRemoveSelection();
}

// Every candidate must accept a state, while addAnimationMarks skips those that do not. The empty
// check is needed because the loop would answer true for no objects.
bool canAddAnimationMarks(const CompositionMainWindowController& wc) {
  const ObjectList list = keyFrameCandidates(wc);
  if (list.isEmpty()) return false;
  const CompositionTime t(wc.currentTimeSeconds());
  for (const auto& o : list)
    if (!o->canCreateStateAtTime(toObjectTime(t, o->startTime()))) return false;
  return true;
}

bool canExport(const CompositionMainWindowController& wc) {
  auto container = wc.container();
  return container && !container->cachedOnlyObjects().isEmpty();
}

bool canMoveSelectedForward(const CompositionMainWindowController& wc) { return !wc.selectedObjects().isEmpty(); }

bool guidesCurrentlyVisible(const CompositionMainWindowController& wc) {
  const EditorPane* canvas = wc.pane(EditorPaneKind::Canvas);
  return canvas && canvas->guidesCurrentlyVisible();
}

void enableAnimations(CompositionMainWindowController& wc) {
  UndoGrouping group(undoManagerOf(wc));
  // Read once before the loop, since the first change could alter the answer. With one of three
  // objects animated, this call turns all three off and the next turns all on.
  const bool on = !animationsAreEnabled(wc);
  for (const auto& o : wc.selectedObjects())
    if (o && isAnimatable(*o)) o->setAnimationEnabled(on);
}

// The playhead goes to revertAtTime unconverted, unlike in addAnimationMarks, which converts to
// object time.
void revertAll(CompositionMainWindowController& wc) {
  const CompositionTime t(wc.currentTimeSeconds());
  for (const auto& o : wc.selectedObjects())
    if (o && !isTransition(*o)) o->revertAtTime(t);
}

void removeSelectedObjects(CompositionMainWindowController& wc) {
  if (auto* timeline = timelineOf(wc); timeline && timeline->paneView()) timeline->paneView()->removeSelection();
}

void addAnimationMarks(CompositionMainWindowController& wc) {
  const ObjectList list = keyFrameCandidates(wc);
  const CompositionTime t(wc.currentTimeSeconds());
  UndoGrouping group(undoManagerOf(wc));
  for (const auto& o : list) {
    const ObjectTime r = toObjectTime(t, o->startTime());
    // Tested before animation is switched on, so an object that cannot take a state here keeps its
    // setting.
    if (!o->canCreateStateAtTime(r)) continue;
    if (!o->isAnimationEnabled()) o->setAnimationEnabled(true);
    if (auto state = o->createNewStateForTime(r)) {
      state->setTime(r);
      o->addNewState(state);
    }
  }
}

void addMutePhase(CompositionMainWindowController& wc) {
  addPhases(wc, audioClipsForPhases(wc));
  if (auto doc = wc.document()) doc->updateSequencerView();
}

// Returns before grouping when no clip qualifies, so no undo group is opened for nothing.
void addSmartZoomPhase(CompositionMainWindowController& wc) {
  const ObjectList clips = movieClipsWithClicks(wc);
  if (clips.isEmpty()) return;
  UndoGrouping group(undoManagerOf(wc));
  addPhases(wc, clips);
}

// The tolerance leaves more than 0.25 s of each clip's snap interval on either side of the cut.
void split(CompositionMainWindowController& wc) {
  const ObjectList list = selectedVisibleObjects(wc, kPhaseTolerance);
  auto container = wc.container();
  if (list.isEmpty() || !container) return;
  container->splitObjectsAtTime(list, CompositionTime(wc.currentTimeSeconds()));
}

void moveSelectedForward(CompositionMainWindowController& wc) {
  ObjectList selection = wc.selectedObjects();
  // The loops below dereference every entry.
  selection.removeAll(nullptr);
  if (selection.isEmpty()) return;
  double earliest = 0;
  double start = std::numeric_limits<double>::infinity();
  for (const auto& o : selection) {
    earliest = std::max(earliest, earliestFreeTimeBefore(*o, selection));
    start = std::min(start, o->snapStartTime().seconds());
  }
  // One shared distance keeps the selection's spacing: the earliest start less the latest limit.
  // With starts 10 and 14 and limits 4 and 6, the gap is 4 and the objects move to 6 and 10.
  const double gap = start - earliest;
  // The negated test also stops a NaN gap, and isfinite an infinite one.
  if (!(gap > 0) || !std::isfinite(gap)) return;
  UndoGrouping group(undoManagerOf(wc));
  for (const auto& o : selection) o->moveSnapStartTimeByTimeValue(-gap);
}

void toggleGuidesVisibility(CompositionMainWindowController& wc) {
  if (EditorPane* canvas = wc.pane(EditorPaneKind::Canvas)) canvas->toggleGuidesVisible();
}

}  // namespace tvx::editing
