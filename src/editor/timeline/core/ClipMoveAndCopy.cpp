/*
 * Works out and carries out a drag of clips on the timeline. A selection is widened to the clips
 * that go along, and the edges of the independent ones are snapped to the clips that stay. An
 * offset in lanes and seconds is tested against the collision rules, then applied by dragClips, as
 * a move or as copies, together with the transitions. dragClips makes no collision test of its
 * own, so a caller has to ask canDragClips first with the same clips, offsets and copy flag. The
 * steps share no state except the container; positions come from clipSpanOf.
 */
#include "editor/timeline/core/ClipMoveAndCopy.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <vector>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionTransition.h"
#include "editor/timeline/core/SequencerModelGeometry.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UndoManager.h"

namespace tvx::timeline {

namespace {

bool isVisual(const CompositionBaseObject& o) { return o.transitionsToOtherObjects(); }

// One object of a lane as the collision rules read it.
struct LaneEntry {
  // Points at the Ref inside the list the entry was read from and owns nothing, so an entry must
  // not outlive that list or a change to it.
  const Ref<CompositionBaseObject>* object;
  double start;
  double end;
  bool visual;
};
using Lane = std::vector<LaneEntry>;

// Every object on the timeline has a track (the reader gives one to an object that comes
// without, decision of the container): one without is a programming error here.
int laneOfOtherClip(const CompositionBaseObject& o) {
  // laneNumberOf answers 0 for an object without a track, which would quietly count it among the
  // clips of lane 0; hence the assertion before it.
  TVX_ASSERT(o.containerTrack(), "other clip's track was nil");
  return laneNumberOf(o);
}
// The lane a dragged clip goes from, which names its target lane.
int laneOfDraggedClip(const CompositionBaseObject& o) {
  TVX_ASSERT(o.containerTrack(), "track was nil");
  return laneNumberOf(o);
}

LaneEntry entryOf(const Ref<CompositionBaseObject>& o) {
  const ClipSpan span = clipSpanOf(*o);
  return {&o, span.snapStart, span.snapEnd, isVisual(*o)};
}

// The objects of the container's two lists, by lane, in list order.
struct LaneIndex {
  QHash<int, Lane> solid;  // objectsIgnoringVisibility: every object but the transitions
  QHash<int, Lane> all;    // allObjects: transitions included

  // Sorts both lists by lane once, so that canDragClips can test many clips without walking the
  // container again for each.
  explicit LaneIndex(const CompositionObjectsContainer& c) {
    for (const auto& o : c.objectsIgnoringVisibility())
      if (o) solid[laneOfOtherClip(*o)].push_back(entryOf(o));
    for (const auto& o : c.allObjects())
      if (o) all[laneOfOtherClip(*o)].push_back(entryOf(o));
  }
};

const Lane& laneOrEmpty(const QHash<int, Lane>& lanes, int lane) {
  // The static empty lane gives a missing lane something to refer to, and with no objects in it
  // nothing can block there.
  static const Lane empty;
  auto it = lanes.constFind(lane);
  return it == lanes.constEnd() ? empty : *it;
}

// The collision rules for clip K spanning [s, e] against one lane's objects.
bool canPlace(double s, double e, bool visualK, const Lane& solid, const Lane& all,
              const QSet<const CompositionBaseObject*>& ignore, Ref<CompositionBaseObject>* inTheWay) {
  // Ignored objects are treated as absent: in a move these are the dragged clips, which leave
  // their old places.
  auto counts = [&](const LaneEntry& x) { return !ignore.contains(x.object->get()); };
  auto block = [&](const LaneEntry& x) {
    if (inTheWay) *inTheWay = *x.object;
    return false;
  };
  // Equality makes touching a hit: K over [2, 5] and an object over [5, 8] meet at 5. That is
  // allowed when both are visual and blocks otherwise.
  auto holdsAnEnd = [&](const LaneEntry& x) { return (x.start <= s && s <= x.end) || (x.start <= e && e <= x.end); };
  // Containment either way.
  for (const LaneEntry& x : solid)
    if (counts(x) && ((x.start >= s && x.end <= e) || (x.start <= s && x.end >= e))) return block(x);
  // Overlap at an end: the first object of the whole list (transitions included) decides first.
  for (const LaneEntry& x : all)
    if (counts(x) && holdsAnEnd(x)) {
      if (!(x.visual && visualK)) return block(x);
      // A visual pair at the first hit ends this walk, so the entries behind it are left to the
      // next loop, which reads the list without transitions.
      break;
    }
  // Finds a blocker standing behind a visual hit: with a visual K over [2, 5], a visual clip over
  // [0, 3] passes, but an audio clip over [4, 8] later in the list still refuses the place.
  for (const LaneEntry& x : solid)
    if (counts(x) && holdsAnEnd(x) && !(x.visual && visualK)) return block(x);
  return true;
}

// Filters one lane out of a list, which is enough for the single clip of canDragClipToLane;
// canDragClips uses LaneIndex instead.
Lane laneOf(const CompositionObjectsContainer::ObjectList& list, int lane) {
  Lane out;
  for (const auto& o : list)
    if (o && laneOfOtherClip(*o) == lane) out.push_back(entryOf(o));
  return out;
}

}  // namespace

// ---- the dragged clips -------------------------------------------------------------------------

ObjectList clipsToDrag(const ObjectList& selection) {
  ObjectList dragged;
  QSet<const CompositionBaseObject*> seen;
  auto take = [&](const Ref<CompositionBaseObject>& o) {
    if (o && !seen.contains(o.get())) {
      seen.insert(o.get());
      dragged.append(o);
    }
  };
  for (const auto& o : selection) take(o);
  // The list grows while it is walked, so dependents of dependents come along too, and the seen
  // set ends the walk even if two clips name each other. Appending could invalidate iterators,
  // hence the index.
  for (qsizetype i = 0; i < dragged.size(); ++i) {
    // A Ref of its own, because take may append to the list and move its storage while the
    // dependents of this object are still being read.
    const Ref<CompositionBaseObject> o = dragged.at(i);
    for (const auto& dependent : o->dependentTracks()) take(dependent);
  }
  // Transitions leave last, so whatever depends on a selected one has been taken by then.
  // dragClips deals with the transitions of moved clips itself.
  dragged.removeIf([](const Ref<CompositionBaseObject>& o) { return CompositionObjectsContainer::isTransition(*o); });
  return dragged;
}

ObjectList independentDraggingClips(const ObjectList& dragged) {
  // The dependents are gathered in a first pass, so it makes no difference whether an owner stands
  // before or after its dependent. The list must hold no null entry, which clipsToDrag ensures.
  QSet<const CompositionBaseObject*> dependents;
  for (const auto& o : dragged)
    for (const auto& dependent : o->dependentTracks()) dependents.insert(dependent.get());
  ObjectList out;
  for (const auto& o : dragged)
    if (!dependents.contains(o.get())) out.append(o);
  return out;
}

ObjectList nonDraggingClips(const CompositionObjectsContainer& container, const ObjectList& dragged) {
  QSet<const CompositionBaseObject*> set;
  for (const auto& o : dragged) set.insert(o.get());
  ObjectList out;
  for (const auto& o : container.objectsIgnoringVisibility())
    if (o && !set.contains(o.get())) out.append(o);
  return out;
}

int laneNumberOf(const CompositionBaseObject& object) {
  const auto track = object.containerTrack();
  return track ? track->trackNumber() : 0;
}

double earliestTimeDelta(const ObjectList& clips) {
  // Clips starting at 3 s and 5 s give the bounds -3 and -5, and the larger one, -3, holds for
  // both. Without clips the answer is minus infinity, which limits nothing.
  double lowest = -INFINITY;
  for (const auto& c : clips)
    if (c) lowest = std::max(lowest, -c->startTime().seconds());
  return lowest;
}

// ---- validation ----------------------------------------------------------------------------------

bool canDragClipToLane(const CompositionObjectsContainer& container, const CompositionBaseObject& clip, int lane,
                       double timeDelta, const QSet<const CompositionBaseObject*>& ignore,
                       Ref<CompositionBaseObject>* inTheWay) {
  // Cleared before the first refusal, so that a lane below 0 does not leave the blocking object of
  // an earlier call behind.
  if (inTheWay) inTheWay->reset();
  if (lane < 0 || !std::isfinite(timeDelta)) return false;
  const ClipSpan span = clipSpanOf(clip);
  // The bound at time 0 is not tested here, unlike in canDragClips.
  return canPlace(span.snapStart + timeDelta, span.snapEnd + timeDelta, isVisual(clip),
                  laneOf(container.objectsIgnoringVisibility(), lane), laneOf(container.allObjects(), lane), ignore,
                  inTheWay);
}

bool canDragClips(const CompositionObjectsContainer& container, const ObjectList& clips, int trackDelta,
                  double timeDelta, bool copy, ObjectList* inTheWay) {
  if (inTheWay) inTheWay->clear();
  if (clips.isEmpty() || !std::isfinite(timeDelta)) return false;
  const LaneIndex index(container);
  QSet<const CompositionBaseObject*> ignore;
  // Moved clips ignore one another and their own old places. For a copy the set stays empty, so a
  // copy with no offset at all is refused: its original covers the same span.
  if (!copy)
    for (const auto& c : clips) ignore.insert(c.get());
  QSet<const CompositionBaseObject*> collected;
  bool allowed = true;
  for (const auto& c : clips) {
    if (!c) continue;
    const int lane = laneOfDraggedClip(*c) + trackDelta;
    // There is no object to name above lane 0, so the clip only marks the refusal and the loop
    // goes on to the blockers of the remaining clips.
    if (lane < 0) {
      allowed = false;
      continue;
    }
    const ClipSpan span = clipSpanOf(*c);
    Ref<CompositionBaseObject> blocking;
    if (!canPlace(span.snapStart + timeDelta, span.snapEnd + timeDelta, isVisual(*c), laneOrEmpty(index.solid, lane),
                  laneOrEmpty(index.all, lane), ignore, &blocking))
      allowed = false;
    // canPlace stops at the first blocker it finds, so one clip adds at most one object here, and
    // an object that blocks two clips is added once.
    if (blocking && inTheWay && !collected.contains(blocking.get())) {
      collected.insert(blocking.get());
      inTheWay->append(blocking);
    }
    // Tests the start time and not the visible start: a trimmed clip with start time 1 and visible
    // start 2 is refused at an offset of -1.5, because its start time would be -0.5 although it
    // would show from 0.5.
    if (c->startTime().seconds() + timeDelta < 0) allowed = false;
  }
  return allowed;
}

// ---- snapping ------------------------------------------------------------------------------------

TimeSnapping snapTimeDelta(const ObjectList& independent, const ObjectList& partners, double timeDelta,
                           double pixelsPerSecond) {
  TimeSnapping out;
  // The negated comparison turns away NaN along with zero and negative zooms, ahead of the
  // division.
  if (!(pixelsPerSecond > 0) || !std::isfinite(timeDelta)) return out;
  // Converts the tolerance to seconds: 2 points at 50 pixels per second are 0.04 s, so the reach
  // in time shrinks as the zoom grows.
  const double r = kClipSnapTolerancePoints / pixelsPerSecond;
  struct Edges {
    const Ref<CompositionBaseObject>* object;
    double start, end;
  };
  std::vector<Edges> edges;
  edges.reserve(size_t(partners.size()));
  for (const auto& p : partners)
    if (p) {
      const ClipSpan span = clipSpanOf(*p);
      edges.push_back({&p, span.snapStart, span.snapEnd});
    }
  QSet<const CompositionBaseObject*> outlined;
  // Both flags last over all the independent clips, so a clip early in the list settles a kind for
  // those after it.
  bool startTaken = false, endTaken = false;
  // One test: the partners whose chosen edge lies strictly within r of x.
  auto test = [&](double x, bool partnerStart, bool endKind) {
    bool first = true;
    for (const Edges& p : edges) {
      const double edge = partnerStart ? p.start : p.end;
      if (!(x - r < edge && edge < x + r)) continue;
      // Done before the flags are looked at, so a partner within reach is reported even when
      // another edge already gave the snap.
      if (!outlined.contains(p.object->get())) {
        outlined.insert(p.object->get());
        out.snapToTracks.append(*p.object);
      }
      bool& taken = endKind ? endTaken : startTaken;
      // The first partner in list order wins, not the nearest: at 50 pixels per second an own edge
      // at 10.00 with partner edges at 10.03 and then 10.01 snaps to 10.03.
      if (first && !taken) {
        taken = true;
        out.timesToSnapTo.append(edge);
        // Replaces a correction set by the other kind. An own edge at 10.03 against a partner edge
        // at 10.00 gives 0.03, and the offset less 0.03 makes them meet.
        out.correction = x - edge;
      }
      first = false;
    }
  };
  for (const auto& c : independent) {
    if (!c) continue;
    const ClipSpan span = clipSpanOf(*c);
    const double s = span.snapStart + timeDelta, e = span.snapEnd + timeDelta;
    // Within one clip, meeting a partner is tried before aligning with it: the end looks for a
    // partner's start first, and the start for a partner's end.
    test(e, true, true);
    test(s, false, false);
    test(s, true, false);
    test(e, false, true);
  }
  out.snapped = startTaken || endTaken;
  return out;
}

// ---- carrying out --------------------------------------------------------------------------------

void moveClip(CompositionObjectsContainer& container, const Ref<CompositionBaseObject>& clip, int lane,
              double timeDelta) {
  if (!clip || lane < 0) return;
  const auto track = container.trackByNumber(lane);
  TVX_ASSERT(track, "track was nil");
  if (track != clip->containerTrack()) clip->setContainerTrack(track);
  // Both ends shift by the same amount, so the clip keeps its length.
  clip->setStartTimeEndTime(clip->startTime() + timeDelta, clip->endTime() + timeDelta);
}

void insertIfNecessaryTransitionForClip(CompositionObjectsContainer& container, const Ref<CompositionBaseObject>& clip) {
  auto k = std::dynamic_pointer_cast<CompositionRectangularObject>(clip);
  if (!k || !isVisual(*k) || CompositionObjectsContainer::isTransition(*k)) return;
  const int lane = laneNumberOf(*k);
  const ClipSpan span = clipSpanOf(*k);
  // The one visual clip on the lane strictly holding x, or none.
  auto onlyHolder = [&](double x) -> Ref<CompositionRectangularObject> {
    Ref<CompositionRectangularObject> found;
    int count = 0;
    for (const auto& o : container.objectsIgnoringVisibility()) {
      if (!o || o == clip || !isVisual(*o) || laneNumberOf(*o) != lane) continue;
      const ClipSpan other = clipSpanOf(*o);
      // Strict on both sides, so clips that merely touch get no transition. K over [4, 9] has its
      // start inside a clip over [0, 5], which makes that clip the holder of 4.
      if (other.snapStart < x && x < other.snapEnd) {
        found = std::dynamic_pointer_cast<CompositionRectangularObject>(o);
        ++count;
      }
    }
    // Also null when the single holder is not a rectangular object, since the cast then left
    // nothing in found.
    return count == 1 ? found : nullptr;
  };
  const auto self = container.selfAs<CompositionObjectsContainer>();
  // setupTimes takes no arguments, so the transition has to know its two clips before the call.
  auto make = [&](const Ref<CompositionRectangularObject>& from, const Ref<CompositionRectangularObject>& to) {
    auto t = alloc<CompositionTransition>();
    t->initWithStartObjectAndEndObject(from, to, self);
    t->setupTimes();
    t->setContainerTrack(k->containerTrack());
    container.addObjectAndAssignFreeTrackID(t, false);
  };
  // Both clips must be free on the side concerned, so a transition that dragClips kept gets no
  // second one beside it. The search is over before make adds to the container, so the list does
  // not change under the walk.
  if (!k->hasFromTransition())
    if (auto x = onlyHolder(span.snapStart); x && !x->hasToTransition()) make(x, k);
  if (!k->hasToTransition())
    if (auto y = onlyHolder(span.snapEnd); y && !y->hasFromTransition()) make(k, y);
}

namespace {

// Where a clip lies after the move: dragged clips go by the offsets, the others stay.
struct Placement {
  int lane;
  double start, end;
};
Placement placementAfterMove(const CompositionBaseObject& o, bool dragged, int trackDelta, double timeDelta) {
  // Reads the present span and changes nothing, so dragClips can judge the outcome before a clip
  // has moved.
  const ClipSpan span = clipSpanOf(o);
  if (!dragged) return {span.trackNumber, span.snapStart, span.snapEnd};
  return {span.trackNumber + trackDelta, span.snapStart + timeDelta, span.snapEnd + timeDelta};
}

// A transition of a moved clip that its clips keep after the move.
struct KeptTransition {
  Ref<CompositionTransition> transition;
  bool bothMoved;  // its clips moved together: its edges stay where they are on them
  double start, end;
};

}  // namespace

ObjectList dragClips(CompositionObjectsContainer& container, UndoManager* undo, const ObjectList& clips,
                     int trackDelta, double timeDelta, bool copy) {
  if (clips.isEmpty() || !std::isfinite(timeDelta)) return {};
  // Opened after the early return, so a call with nothing to do leaves no empty group, and held to
  // the end of the function, so removals, moves and new transitions undo together.
  UndoGrouping group(undo);
  QSet<const CompositionBaseObject*> dragged;
  for (const auto& c : clips) dragged.insert(c.get());

  // A move first decides, from where the clips will lie, which of their transitions stay.
  std::vector<KeptTransition> kept;
  if (!copy) {
    // A transition between two dragged clips turns up from both of them and is listed once.
    // Removal waits until the list is complete.
    QList<Ref<CompositionTransition>> transitions;
    for (const auto& c : clips) {
      auto r = std::dynamic_pointer_cast<CompositionRectangularObject>(c);
      if (!r) continue;
      for (const auto& t : {r->toTransition(), r->fromTransition()})
        if (auto tr = std::dynamic_pointer_cast<CompositionTransition>(t); tr && !transitions.contains(tr))
          transitions.append(tr);
    }
    for (const auto& t : transitions) {
      const auto from = t->fromObject(), to = t->toObject();
      if (!from || !to) continue;
      const bool fromMoves = dragged.contains(from.get()), toMoves = dragged.contains(to.get());
      const Placement f = placementAfterMove(*from, fromMoves, trackDelta, timeDelta);
      const Placement g = placementAfterMove(*to, toMoves, trackDelta, timeDelta);
      // Asks for a partial overlap in the old order. With clips over [0, 5] and [4, 9], moving the
      // second by 0.5 gives 0 < 4.5 < 5 < 9.5 and keeps the transition; moving it by 1 makes them
      // only touch at 5, and it is removed.
      if (f.lane == g.lane && f.start < g.start && g.start < f.end && f.end < g.end)
        kept.push_back({t, fromMoves && toMoves, t->transitionStartTime(), t->transitionEndTime()});
      else
        container.removeObject(t.get());
    }
  }

  // Runs index for index with clips until the copies of dependents have found their owners.
  ObjectList working;
  if (copy) {
    for (const auto& c : clips) {
      Ref<CompositionBaseObject> made = c->copy();
      if (!made) {
        logLine(QStringLiteral("timeline: a clip of class %1 cannot be copied; the copy goes without it")
                    .arg(c->className()));
        // The null holds the place, so that later copies keep the index of their originals.
        working.append(nullptr);
        continue;
      }
      // The copy starts on its original's track because the move below adds trackDelta to the lane
      // the clip is on.
      made->setContainerTrack(c->containerTrack());
      container.addObjectAndAssignFreeTrackID(made, false);
      working.append(made);
    }
  } else {
    working = clips;
  }

  // Every clip is placed before a transition is fitted or made, since both steps read where the
  // two clips finally lie.
  for (const auto& c : working)
    if (c) moveClip(container, c, laneOfDraggedClip(*c) + trackDelta, timeDelta);

  // Kept transitions follow their clips onto their lane and fit the new overlap; moved together,
  // their edges keep their places on the clips.
  for (const KeptTransition& k : kept) {
    const auto from = k.transition->fromObject();
    if (!from) continue;
    if (from->containerTrack() != k.transition->containerTrack()) k.transition->setContainerTrack(from->containerTrack());
    k.transition->setupTimes();
    if (k.bothMoved) {
      // Has to follow setupTimes, which would otherwise replace the edges noted before the move.
      k.transition->setTransitionStartTime(k.start);
      k.transition->setTransitionEndTime(k.end);
    }
    k.transition->invalidate();
  }

  // Comes after the kept transitions are settled and sees all clips in their new places, so
  // neighbours that moved together are judged by their new spans.
  for (const auto& c : working)
    if (c) insertIfNecessaryTransitionForClip(container, c);

  if (copy) {
    // Copies of dependents become dependents of their owner's copy.
    for (qsizetype i = 0; i < clips.size(); ++i) {
      const auto& owner = clips.at(i);
      const auto& ownerCopy = working.at(i);
      if (!ownerCopy) continue;
      for (const auto& dependent : owner->dependentTracks()) {
        // The drag start puts every dependent into the dragged list.
        const qsizetype at = clips.indexOf(dependent);
        TVX_ASSERT(at >= 0, "dependent clip not found in copies");
        if (const auto& dependentCopy = working.at(at)) ownerCopy->addDependentTrack(dependentCopy);
      }
    }
    // The placeholders may go now that the index pairing is no longer needed, and the caller gets
    // a list without nulls.
    working.removeAll(nullptr);
  }
  container.recacheObjectsAndTransitions();
  return working;
}

}  // namespace tvx::timeline
