/*
 * Handles what is dragged over and dropped on the timeline: its own clips, effects, media, track
 * lanes and animation groups. The pasteboard is decoded once per drag into a cached payload, and
 * entering, hovering and dropping all branch on its classification. Hovering writes feedback into
 * the host's view state, and for clips it also leaves the snapped time, the objects in the way and
 * a refusal flag that the drop reads back. A drop therefore clears the marks first but keeps those
 * results until they are used. Leaving resets everything, so a drag that comes back starts afresh.
 */
#include "editor/timeline/core/SequencerDropTarget.h"

#include <QMimeData>
#include <algorithm>
#include <cmath>

#include "clips/CompositionAudioTrackObject.h"
#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "composition/CompositionAnimationGroups.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/timeline/core/ClipMoveAndCopy.h"
#include "editor/timeline/core/SequencerModelGeometry.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UndoManager.h"

namespace tvx::timeline {

namespace pb = pasteboard;

namespace {

// What a drag is, by the first matching case of the hover and of the drop.
enum class HoverKind { None, Clips, Effect, Lane, AnimationGroup, Other };
// Kept apart from HoverKind because the two are tested in a different order and detail: hovering
// treats movies, images and files alike and looks for a lane before them, while the drop tells
// them apart and tests them before a lane.
enum class DropKind { None, Clips, Effect, Movie, Image, Files, Lane, AnimationGroup };

// Objects that have gone since the list was made are left out, so the result can be shorter than
// the input and positions in the two need not match.
template <class T> QList<Ref<T>> liveObjects(const QList<WeakRef<T>>& list) {
  QList<Ref<T>> out;
  out.reserve(list.size());
  for (const auto& w : list)
    if (auto o = w.lock()) out.append(o);
  return out;
}

template <class T> QList<WeakRef<T>> weakObjects(const QList<Ref<T>>& list) {
  QList<WeakRef<T>> out;
  out.reserve(list.size());
  for (const auto& o : list) out.append(o);
  return out;
}

}  // namespace

// The drag's pasteboard as read once at its first event: which types it offers and their checked
// values. `valid` is NO when the payload the drag would use fails its checks.
struct SequencerDropTarget::Payload {
  // These flags say only that a type is present on the pasteboard, not that its data passed a
  // check. They are kept beside the two kinds because later decisions, such as copying, depend on
  // the combination.
  bool clipType = false, copyType = false, laneType = false;
  HoverKind hover = HoverKind::None;
  DropKind drop = DropKind::None;
  bool hoverValid = false, dropValid = false;
  // Filled only by a successful decode, so they stay empty for a kind that was refused or not
  // looked at.
  QVariantMap effect, group;
  QStringList paths;
};

SequencerDropTarget::SequencerDropTarget(SequencerDropHost& host) : host_(host) {}
// Defined in this file because the owned Payload is complete only here, and destroying it needs
// the full type.
SequencerDropTarget::~SequencerDropTarget() = default;

// Clip indexes alone do not count as an offer: a pasteboard holding just the copy-and-paste type
// answers false. File names are looked up by their plain MIME type, unlike the others.
bool SequencerDropTarget::offersRegisteredType(const QMimeData& data) {
  for (const QString& type : {pb::kMovieType, pb::kImageType, pb::kEffectType, pb::kTrackDragDropType,
                              pb::kClipDragDropType, pb::kAnimationGroupType})
    if (pb::hasType(data, type)) return true;
  return data.hasFormat(pb::kFileNamesMimeType);
}

// Decodes at the first call of a drag and then answers from the cache, so a refusal is logged once
// and not at every pointer move. The cache is recognised by the pasteboard's address alone, which
// is why entering, leaving and dropping clear it. The returned reference is good until the cache
// is replaced or cleared.
const SequencerDropTarget::Payload& SequencerDropTarget::payloadOf(const QMimeData& data) {
  if (payload_ && payloadSource_ == &data) return *payload_;
  payloadSource_ = &data;
  payload_ = std::make_unique<Payload>();
  Payload& p = *payload_;
  p.clipType = pb::hasType(data, pb::kClipDragDropType);
  p.copyType = pb::hasType(data, pb::kCopyPasteTypeTrack);
  p.laneType = pb::hasType(data, pb::kTrackDragDropType);
  const bool effect = pb::hasType(data, pb::kEffectType);
  const bool group = pb::hasType(data, pb::kAnimationGroupType);
  const bool movie = pb::hasType(data, pb::kMovieType);
  const bool image = pb::hasType(data, pb::kImageType);
  const bool files = data.hasFormat(pb::kFileNamesMimeType);

  QString error;
  // Reads the shared `error` that the failed decoder has just filled, so it has to be called
  // straight after the decode. It returns false so that a validator can return its result
  // directly.
  auto refuse = [&](const QString& type) {
    logLine(QStringLiteral("timeline: the dragged \"%1\" is refused: %2").arg(type, error));
    return false;
  };
  // Clips: the drag of this timeline's own clips; the indexes beside them must be well formed.
  auto clipsValid = [&] {
    // The indexes are optional beside the clip marker: a drag without them is valid, and one with
    // malformed indexes is not. The decoded list is not kept, since the clips moved are taken from
    // the window's selection.
    if (!p.copyType) return true;
    if (pb::decodeClipIndexes(pb::payload(data, pb::kCopyPasteTypeTrack), &error)) return true;
    return refuse(pb::kCopyPasteTypeTrack);
  };
  auto effectValid = [&] {
    if (auto e = pb::decodeEffect(pb::payload(data, pb::kEffectType), &error)) {
      p.effect = *e;
      return true;
    }
    return refuse(pb::kEffectType);
  };
  auto groupValid = [&] {
    if (auto g = pb::decodeAnimationGroup(pb::payload(data, pb::kAnimationGroupType), &error)) {
      p.group = *g;
      return true;
    }
    return refuse(pb::kAnimationGroupType);
  };
  auto pathsValid = [&](const QString& type) {
    if (auto list = pb::decodePaths(pb::payload(data, type), &error); list && !list->isEmpty()) {
      p.paths = *list;
      return true;
    }
    // A list that decodes properly but is empty leaves no error text, so one is supplied for the
    // log.
    if (error.isEmpty()) error = QStringLiteral("no paths");
    return refuse(type);
  };
  auto filesValid = [&] {
    if (auto list = pb::fileNames(data, &error)) {
      p.paths = *list;
      return true;
    }
    return refuse(pb::kFileNamesMimeType);
  };

  // The first matching type wins and only its data is checked. A drag that offers both a movie and
  // a lane is dropped as a movie; a lane carries nothing that needs decoding and is valid as soon
  // as its type is chosen.
  if (p.clipType) {
    p.drop = DropKind::Clips;
    p.dropValid = clipsValid();
  } else if (effect) {
    p.drop = DropKind::Effect;
    p.dropValid = effectValid();
  } else if (movie) {
    p.drop = DropKind::Movie;
    p.dropValid = pathsValid(pb::kMovieType);
  } else if (image) {
    p.drop = DropKind::Image;
    p.dropValid = pathsValid(pb::kImageType);
  } else if (files) {
    p.drop = DropKind::Files;
    p.dropValid = filesValid();
  } else if (p.laneType) {
    p.drop = DropKind::Lane;
    p.dropValid = true;
  } else if (group) {
    p.drop = DropKind::AnimationGroup;
    p.dropValid = groupValid();
  }

  // The copy type alone is enough to class the hover as clips, but it is then invalid, because
  // without the clip marker the drag is not one of clips being moved.
  if (p.clipType || p.copyType) {
    p.hover = HoverKind::Clips;
    p.hoverValid = p.clipType && p.drop == DropKind::Clips && p.dropValid;
  } else if (effect) {
    // With no clip marker present the effect was also the drop's choice, so dropValid already
    // holds the result of its check.
    p.hover = HoverKind::Effect;
    p.hoverValid = p.dropValid;
  } else if (p.laneType) {
    // If the same drag also offers a movie, image or files, the drop will use those, so the lane
    // hover is valid only when that data is.
    p.hover = HoverKind::Lane;
    p.hoverValid = p.drop == DropKind::Lane || p.dropValid;
  } else if (group) {
    p.hover = HoverKind::AnimationGroup;
    // When the drop has chosen media instead, the group has not been decoded yet. Checking it here
    // also fills p.group, which the hover needs to draw its highlight.
    p.hoverValid = p.drop == DropKind::AnimationGroup ? p.dropValid : groupValid();
  } else if (p.drop != DropKind::None) {
    // Only movies, images and files can get here, as the other kinds were caught above.
    p.hover = HoverKind::Other;
    p.hoverValid = p.dropValid;
  }
  return p;
}

// ---- helpers -------------------------------------------------------------------------------------

Ref<CompositionBaseObject> SequencerDropTarget::objectAtPoint(Point p, bool ignoreKeyFrameHeight) const {
  const auto c = host_.container();
  return c ? SequencerGeometry(host_.pixelsPerSecond()).objectAtPoint(*c, p, ignoreKeyFrameHeight) : nullptr;
}

int SequencerDropTarget::trackDeltaAt(Point p) const {
  const auto& s = host_.state();
  return int(std::trunc(p.y / float(kLaneHeight))) - int(std::trunc(s.mouseDownPoint.y / float(kLaneHeight)));
}

// Measured from mouseDownPoint, which the start of a clip drag moves to the place where the drag
// threshold was passed, so the distance travelled before that is not part of the move.
double SequencerDropTarget::timeDeltaAt(Point p) const {
  const SequencerGeometry g(host_.pixelsPerSecond());
  return g.timeForPointX(p.x) - g.timeForPointX(host_.state().mouseDownPoint.x);
}

// The key is read at each call, so the answer can change during a drag and again between the last
// hover and the drop.
bool SequencerDropTarget::copyingClips(const Payload& payload) const {
  return payload.copyType && host_.optionKeyHeld();
}

QList<Ref<CompositionBaseObject>> SequencerDropTarget::draggedClips() {
  const auto wc = host_.windowController();
  const auto c = host_.container();
  if (!wc || !c) return {};
  const ObjectList clips = clipsToDrag(wc->selectedObjects());
  auto& s = host_.state();
  // The start of the drag fills these lists, but leaving the view empties them. They are rebuilt
  // here when the same drag comes back, as snapping needs to know which clips lead and which stay.
  if (s.independentDraggingClips.isEmpty() && !clips.isEmpty()) {
    s.independentDraggingClips = weakObjects(independentDraggingClips(clips));
    s.nonDraggingClips = weakObjects(nonDraggingClips(*c, clips));
  }
  return clips;
}

// Leaves the snapped time and the lists of dragged clips alone: these belong to the drag as a
// whole, not to a single hover step.
void SequencerDropTarget::clearClipFeedback() {
  auto& s = host_.state();
  s.objectsInTheWay.clear();
  s.timesToSnapTo.clear();
  s.timesToHighlight.clear();
  s.snapToTracks.clear();
  s.draggingHighlightTracks.clear();
  s.additionalDragDropHighlightRect = Rect();
}

void SequencerDropTarget::clearDraggedClipLists() {
  auto& s = host_.state();
  s.independentDraggingClips.clear();
  s.nonDraggingClips.clear();
}

void SequencerDropTarget::closeEffectMessage() { host_.showEffectNameCantBeAddedToState(QString(), nullptr); }

// ---- entering ------------------------------------------------------------------------------------

DragOperation SequencerDropTarget::draggingEntered(const DragInfo& info) {
  // A new drag's pasteboard could lie at the address of the previous one, so the cache is dropped
  // here and not trusted to notice the change.
  lastHoverRefused_ = false;
  payload_.reset();
  payloadSource_ = nullptr;
  if (!info.pasteboard) return DragOperation::None;
  const auto wc = host_.windowController();
  // Playback stops before the payload is looked at, so it also ends for a drag that is then
  // refused.
  if (host_.state().isPlaying || (wc && wc->isPlaying())) host_.stopPlaying();
  const Payload& p = payloadOf(*info.pasteboard);
  if (!p.hoverValid) return DragOperation::None;
  if (p.hover == HoverKind::Clips) {
    // Clips are moved through this window's selection and the point of its own press, neither of
    // which says anything about a drag from another timeline.
    if (!info.fromThisTimeline) return DragOperation::None;
    return copyingClips(p) ? DragOperation::Copy : DragOperation::Private;
  }
  host_.startAnimationTimer();
  auto& s = host_.state();
  // The time under the pointer is marked only for media, which are inserted at that time; the
  // other kinds have highlights of their own.
  s.highlightCurrentHighlightTime =
      !(p.laneType || p.hover == HoverKind::Effect || p.hover == HoverKind::AnimationGroup);
  // Whether an effect fits depends on the clip under the pointer, so entering answers None and
  // leaves the decision to draggingUpdated.
  if (p.hover == HoverKind::Effect) return DragOperation::None;
  if (p.hover == HoverKind::Lane || p.drop == DropKind::Files) return DragOperation::Private;
  return DragOperation::Copy;
}

// ---- hovering ------------------------------------------------------------------------------------

DragOperation SequencerDropTarget::draggingUpdated(const DragInfo& info) {
  if (!info.pasteboard) return DragOperation::None;
  auto& s = host_.state();
  // Set before the branches because the effect and animation group hovers below read the time from
  // the state.
  s.currentHighlightTime = SequencerGeometry(host_.pixelsPerSecond()).timeForPointX(info.location.x);
  const Payload& p = payloadOf(*info.pasteboard);
  lastHoverRefused_ = false;
  DragOperation answer = DragOperation::None;
  if (!p.hoverValid) {
    answer = DragOperation::None;
  } else if (p.hover == HoverKind::Clips) {
    answer = info.fromThisTimeline ? updateClipDrag(info, p) : DragOperation::None;
  } else if (p.hover == HoverKind::Effect) {
    answer = updateEffectDrag(info, p);
  } else if (p.hover == HoverKind::Lane) {
    const int op = host_.trackDraggingUpdated(info.location.y);
    // The host answers with a plain number; a value other than Copy or Private is taken as a
    // refusal.
    answer = op == int(DragOperation::Copy) ? DragOperation::Copy
             : op == int(DragOperation::Private) ? DragOperation::Private
                                                 : DragOperation::None;
  } else if (p.hover == HoverKind::AnimationGroup) {
    answer = updateAnimationGroupDrag(info, p);
  } else {
    host_.setNeedsDisplay();
    answer = DragOperation::Copy;
  }
  // Remembered for the drop, where it turns away clips. Effects, lanes and animation groups do not
  // consult it and are decided anew there.
  if (answer == DragOperation::None) lastHoverRefused_ = true;
  return answer;
}

// Checks whether all dragged clips fit at the pointer's lane and time offset, then looks for a
// snapped time close by and records it for the drop. The state is rebuilt at each step, so marks
// from an earlier pointer position do not linger.
DragOperation SequencerDropTarget::updateClipDrag(const DragInfo& info, const Payload& payload) {
  auto& s = host_.state();
  clearClipFeedback();
  const int dT = trackDeltaAt(info.location);
  const double d = timeDeltaAt(info.location);
  const bool copy = copyingClips(payload);
  const auto c = host_.container();
  const ObjectList clips = draggedClips();
  ObjectList inTheWay;
  // A refusal leaves the colliding objects in the state, where dropClips takes them as a reason to
  // refuse too. The snapped time is switched off, so that one from an earlier step cannot be used.
  if (!c || clips.isEmpty() || !canDragClips(*c, clips, dT, d, copy, &inTheWay)) {
    for (const auto& o : inTheWay) s.objectsInTheWay.add(o);
    s.dragDropTimeOverrideValid = false;
    host_.setNeedsDisplay();
    return DragOperation::None;
  }
  // The leading clips are compared with those that stay behind; clips that are themselves moving
  // are no use as snap targets.
  TimeSnapping snap =
      snapTimeDelta(liveObjects(s.independentDraggingClips), liveObjects(s.nonDraggingClips), d, host_.pixelsPerSecond());
  // A snapped place where the clips would collide is not offered: the drop goes where they are.
  if (snap.snapped && !canDragClips(*c, clips, dT, d - snap.correction, copy)) snap = TimeSnapping();
  s.dragDropTimeOverrideValid = snap.snapped;
  // The correction is subtracted from the pointer's offset: an offset of 2.3 s with a correction
  // of 0.1 s is stored as 2.2 s. dropClips uses this value in place of the pointer's own offset.
  if (snap.snapped) s.dragDropTimeDeltaOverride = d - snap.correction;
  s.timesToSnapTo = snap.timesToSnapTo;
  for (const auto& o : snap.snapToTracks) s.snapToTracks.add(o);
  for (const auto& clip : clips) {
    const ClipSpan span = clipSpanOf(*clip);
    // A clip on lane 2 dragged down by one lane lights up lane 3, its destination.
    s.draggingHighlightTracks.insert(span.trackNumber + dT);
    s.timesToHighlight << span.snapStart + d << span.snapEnd + d;
  }
  host_.setNeedsDisplay();
  return copy ? DragOperation::Copy : DragOperation::Private;
}

namespace {

// The effect check of the clip under the pointer: the span f to g of the key frame that would
// take the effect, or the key frame that already holds it.
struct EffectCheck {
  bool allowed = false;
  CompositionTime from, to;
  Ref<CompositionBaseState> holder;
};

// Sound clips have a check of their own, and other clips are asked through ObjectEffects. The span
// and the holder come back through pointers into `out`, so they mean something only as far as the
// check filled them. The tolerance is in seconds.
EffectCheck checkEffect(CompositionBaseObject& clip, const QVariantMap& effect, CompositionTime t, double tolerance) {
  EffectCheck out;
  if (auto* audio = dynamic_cast<CompositionAudioTrackObject*>(&clip))
    out.allowed = audio->canAddEffect(effect, t, &out.from, &out.to, tolerance, &out.holder);
  else
    out.allowed = ObjectEffects(clip).canAddEffect(effect, t, &out.from, &out.to, tolerance, &out.holder);
  return out;
}

}  // namespace

DragOperation SequencerDropTarget::updateEffectDrag(const DragInfo& info, const Payload& payload) {
  auto& s = host_.state();
  const auto clip = objectAtPoint(info.location, true);
  if (!clip) {
    s.additionalDragDropHighlightRect = Rect();
    host_.startHighlightingTrack(nullptr);
    host_.setNeedsDisplay();
    return DragOperation::None;
  }
  const double pps = host_.pixelsPerSecond();
  // The tolerance is a fixed distance on screen turned into seconds, so doubling the zoom halves
  // the time it covers.
  const EffectCheck check =
      checkEffect(*clip, payload.effect, CompositionTime(s.currentHighlightTime), kEffectTolerancePoints / pps);
  if (!check.allowed) {
    // The holder may be null when the refusal has another cause than a key frame already holding
    // the effect; passing null closes a bubble left from an earlier step.
    host_.showEffectNameCantBeAddedToState(payload.effect.value(kEffectDisplayNameKey).toString(), check.holder);
    s.additionalDragDropHighlightRect = Rect();
    host_.startHighlightingTrack(nullptr);
    host_.setNeedsDisplay();
    return DragOperation::None;
  }
  closeEffectMessage();
  s.additionalDragDropHighlightRect = Rect();
  if (clip->isKindOf<CompositionRectangularObject>()) {
    host_.startHighlightingTrack(clip);
    // With animation on, the effect goes to one key frame, so the clip's body rectangle is
    // narrowed to that key frame's span. Without it, highlighting the clip's track is all that is
    // shown.
    if (clip->isAnimationEnabled()) {
      const SequencerGeometry g(pps);
      Rect body = g.rectForObject(*clip, true);
      body.origin.x = g.xForTime(check.from.seconds());
      // The length of the span goes through the same conversion as a point in time, which gives a
      // width as long as time 0 lies at x 0.
      body.size.width = g.xForTime(check.to - check.from);
      s.additionalDragDropHighlightRect = body;
    }
  }
  host_.setNeedsDisplay();
  return DragOperation::Copy;
}

// Answers Copy even where no clip takes the group, so it is the highlight that shows whether a
// drop would add something.
DragOperation SequencerDropTarget::updateAnimationGroupDrag(const DragInfo& info, const Payload& payload) {
  auto& s = host_.state();
  const auto rect = std::dynamic_pointer_cast<CompositionRectangularObject>(objectAtPoint(info.location, true));
  const QVariantList steps = payload.group.value(QStringLiteral("Steps")).toList();
  // The test for empty steps protects the first() and last() below, which need at least one entry.
  if (rect && rect->acceptsAnimationGroups() && !steps.isEmpty()) {
    const CompositionTime at(s.currentHighlightTime);
    const double t1 = timeForAnimationGroupStep(*rect, payload.group, steps.first().toMap(), at).seconds();
    const double t2 = timeForAnimationGroupStep(*rect, payload.group, steps.last().toMap(), at).seconds();
    const SequencerGeometry g(host_.pixelsPerSecond());
    const Rect r = g.rectForObject(*rect, true);
    const float x1 = g.xForTime(t1), x2 = g.xForTime(t2);
    // The last step may lie before the first, so the left edge is the smaller x and the width is
    // the absolute difference: 200 and 140 give a rectangle from 140 that is 60 wide.
    s.additionalDragDropHighlightRect = Rect(std::min(x1, x2), r.y(), std::fabs(x2 - x1), r.height());
    host_.startHighlightingTrack(rect);
  } else {
    s.additionalDragDropHighlightRect = Rect();
    host_.startHighlightingTrack(nullptr);
  }
  host_.setNeedsDisplay();
  return DragOperation::Copy;
}

// ---- dropping ------------------------------------------------------------------------------------

bool SequencerDropTarget::performDragOperation(const DragInfo& info) {
  // The marks are removed whatever becomes of the drop, but objectsInTheWay and the snapped time
  // are left in place because dropClips still has to read them.
  auto& s = host_.state();
  closeEffectMessage();
  s.timesToSnapTo.clear();
  s.timesToHighlight.clear();
  s.snapToTracks.clear();
  s.draggingHighlightTracks.clear();
  clearDraggedClipLists();
  host_.startHighlightingTrack(nullptr);
  s.highlightTrack.reset();
  s.additionalDragDropHighlightRect = Rect();
  s.highlightCurrentHighlightTime = false;
  host_.stopAnimationTimer();
  // Saved and reset before the first return, so a refusal does not carry over into the next drag
  // whichever way this one ends.
  const bool refused = lastHoverRefused_;
  lastHoverRefused_ = false;
  if (!info.pasteboard) return false;
  const Payload& p = payloadOf(*info.pasteboard);
  // Drops the cached payload on the way out. The drop functions run as its argument and so finish
  // before the payload goes; `p` must not be used after this call.
  const auto finish = [this](bool done) {
    payload_.reset();
    payloadSource_ = nullptr;
    return done;
  };
  if (!p.dropValid) {
    s.objectsInTheWay.clear();
    return finish(false);
  }
  const CompositionTime t(SequencerGeometry(host_.pixelsPerSecond()).timeForPointX(info.location.x));
  switch (p.drop) {
    case DropKind::Clips:
      // A clip drop needs an accepting last hover, since it relies on what that hover left in the
      // state.
      if (refused || !info.fromThisTimeline) {
        s.objectsInTheWay.clear();
        return finish(false);
      }
      return finish(dropClips(info, p));
    case DropKind::Effect:
      return finish(dropEffect(info, p));
    // An empty path list has already been refused while decoding, so first() has an entry to
    // return.
    case DropKind::Movie:
      // Only the first recording of a drag is added.
      return finish(importAt(t, [&](CompositionDocument& d) { d.addMovieFromPath(p.paths.first(), t, true); }));
    case DropKind::Image:
      return finish(importAt(t, [&](CompositionDocument& d) { d.addImagesFromPaths(p.paths, t); }));
    case DropKind::Files:
      return finish(importAt(t, [&](CompositionDocument& d) { d.addFilesFromPaths(p.paths, t); }));
    case DropKind::Lane: {
      // Opened here so that all the changes the host makes for one reorder are undone together.
      UndoGrouping group(host_.undoManager());
      return finish(host_.performTrackDragDropOperation(info.location.y));
    }
    case DropKind::AnimationGroup: {
      UndoGrouping group(host_.undoManager());
      const auto rect = std::dynamic_pointer_cast<CompositionRectangularObject>(objectAtPoint(info.location, true));
      // The drop counts as done even when no clip at the point accepts the group; nothing is added
      // then.
      if (rect && rect->acceptsAnimationGroups()) addAnimationGroupFromDictionary(*rect, p.group, t);
      return finish(true);
    }
    case DropKind::None:
      break;
  }
  return finish(false);
}

// Moves or copies the clips to the place last offered, after checking it against the current
// state. The snapped offset is preferred and the pointer's own offset is the fallback; if neither
// fits, nothing is changed and false is returned.
bool SequencerDropTarget::dropClips(const DragInfo& info, const Payload& payload) {
  auto& s = host_.state();
  if (!s.objectsInTheWay.isEmpty()) {
    s.objectsInTheWay.clear();
    return false;
  }
  const auto c = host_.container();
  const auto wc = host_.windowController();
  if (!c || !wc) return false;
  const ObjectList clips = clipsToDrag(wc->selectedObjects());
  if (clips.isEmpty()) return false;
  // The lower limit for the move in time. With a limit of -2 s, a pointer offset of -3.5 s becomes
  // -2 s, so the group stops there as a whole and keeps its spacing.
  const double earliest = earliestTimeDelta(clips);
  const double unsnapped = std::max(timeDeltaAt(info.location), earliest);
  double d = s.dragDropTimeOverrideValid ? std::max(s.dragDropTimeDeltaOverride, earliest) : unsnapped;
  // Used up here, so the next drag cannot inherit the snapped time.
  s.dragDropTimeOverrideValid = false;
  const int dT = trackDeltaAt(info.location);
  const bool copy = copyingClips(payload);
  // Alt may have changed since the last hover: the place is checked again for what happens now.
  if (!canDragClips(*c, clips, dT, d, copy)) {
    // Trying again makes sense only if the first attempt used a different, snapped offset; when
    // the two are equal the answer would be the same.
    if (d == unsnapped || !canDragClips(*c, clips, dT, unsnapped, copy)) return false;
    d = unsnapped;
  }
  dragClips(*c, host_.undoManager(), clips, dT, d, copy);
  host_.setNeedsDisplay();
  c->recacheObjectsAndTransitions();
  host_.noteSizeMightHaveChanged();
  return true;
}

// Asks the clip again at the drop point and does not rely on the last hover. The result is true
// even if no clip took the effect, so the drag ends as accepted with nothing changed.
bool SequencerDropTarget::dropEffect(const DragInfo& info, const Payload& payload) {
  const CompositionTime t(SequencerGeometry(host_.pixelsPerSecond()).timeForPointX(info.location.x));
  const auto clip = objectAtPoint(info.location, true);
  if (clip && clip->isKindOf<CompositionRectangularObject>()) {
    // A sound clip is checked and given the effect through its own methods, at the plain drop
    // time. Other clips add it with the same on-screen tolerance that the hover used.
    if (auto* audio = dynamic_cast<CompositionAudioTrackObject*>(clip.get())) {
      if (audio->canAddEffect(payload.effect, t)) audio->addEffect(payload.effect, t);
    } else {
      ObjectEffects effects(*clip);
      if (effects.canAddEffect(payload.effect, t))
        effects.addEffectAtPreciseTime(payload.effect, t, kEffectTolerancePoints / host_.pixelsPerSecond());
    }
  }
  if (!payload.effect.value(kEffectAudioKey).toBool()) host_.setNeedsDisplay();
  return true;
}

// Runs an import as one undo step and judges its success by whether the number of objects in the
// container has changed, as the import itself returns nothing.
bool SequencerDropTarget::importAt(CompositionTime t, const std::function<void(CompositionDocument&)>& import) {
  const auto document = host_.document();
  const auto c = host_.container();
  if (!document || !c) return false;
  const qsizetype before = c->countOfObjects();
  {
    // The inner block closes the undo group before the count is compared and the playhead moved,
    // so neither falls inside the import's undo step.
    UndoGrouping group(host_.undoManager());
    import(*document);
  }
  // Nothing imported (the import told the user why): nothing changes.
  if (c->countOfObjects() == before) return false;
  // The playhead goes to the drop time only after something was really added; a failed import
  // leaves it where it was.
  if (auto wc = host_.windowController()) wc->setCurrentTime(t);
  host_.setNeedsDisplay();
  return true;
}

// ---- leaving and concluding ------------------------------------------------------------------------

void SequencerDropTarget::draggingExited() {
  // Undoes what hovering put into the state, since no drop or further hover may follow. The
  // payload and clip lists go as well and are rebuilt if the drag returns. The flag for a running
  // clip drag is left set, because the drag itself goes on outside the view.
  auto& s = host_.state();
  closeEffectMessage();
  // The lane drag's start stays: the drag may go on over the track header, and its own end
  // (drop or cancel there) clears it. Only the target mark goes.
  host_.setDragDropReorderTargetTrack(-1);
  clearClipFeedback();
  s.highlightCurrentHighlightTime = false;
  host_.startHighlightingTrack(nullptr);
  s.highlightTrack.reset();
  clearDraggedClipLists();
  s.dragDropTimeOverrideValid = false;
  host_.stopAnimationTimer();
  lastHoverRefused_ = false;
  payload_.reset();
  payloadSource_ = nullptr;
  host_.setNeedsDisplay();
}

void SequencerDropTarget::concludeDragOperation() {
  // startClipDrag does nothing while this flag is set, so it has to be cleared before another clip
  // drag can begin.
  host_.state().isCurrentlyInDrag = false;
  host_.resetCursorRects();
}

}  // namespace tvx::timeline
