// The movie clip's recorded events: reading them when a track is bound, the lookups by clip
// time, the five overlay switches in its key frames, the spans in which clicks are drawn and
// the event-triggered states that follow the events.

#include <algorithm>

#include "clips/CompositionMovieTrackObject.h"
#include "clips/CompositionMovieTrackState.h"
#include "clips/MouseVisualization.h"
#include "clips/TextVisualization.h"
#include "composition/CompositionTriggeredStates.h"

namespace tvx {

// ---- binding ------------------------------------------------------------------------------------------------------

void CompositionMovieTrackObject::bindRecordedEvents() {
  // Has to come first, because the style choice, the inspector groups, the triggered states and
  // the click cache below are all derived from the lists just read.
  events_ = readRecordedEventLists(track());
  // Styles and inspector groups for what was recorded.
  if (hasMouseClicks() && !mouseVisualization_) {
    // Reached only when the clip has clicks and no style yet, so a style set earlier survives
    // binding. Without a shared controller or any styles the clip stays without one, and
    // drawMouseEventsAtTime then draws nothing.
    if (auto controller = MouseVisualizationController::sharedInstance()) {
      const auto& styles = controller->availableVisualizations();
      if (!styles.isEmpty()) setMouseVisualization(std::dynamic_pointer_cast<MouseVisualization>(styles.first()));
    }
  }
  if (!events_.mouseLocations.empty()) addPropertyName(QStringLiteral("MouseVisualization.nib"));
  if (events_.hasCharactersList) addPropertyName(QStringLiteral("KeyVisualization.nib"));
  if (events_.hasCharactersList || events_.hasModifiersList) {
    const QString key = QStringLiteral("modifierTextVisualization");
    // The lookup is typed: a stored value that is not a text style counts as missing and is
    // replaced by the first available style. drawKeysAndModifiersAtTime reads the same key and
    // draws no typed keys without it.
    if (!objectFromVariant<TextVisualization>(metaDataObjectForKey(key))) {
      if (auto controller = TextVisualizationController::sharedInstance()) {
        const auto& styles = controller->availableVisualizations();
        if (!styles.isEmpty()) setMetaDataObject(toVariant(styles.first()), key);
      }
    }
  }
  // Triggered states do not look into the clip's lists themselves; they are handed the clicks and
  // window rectangles. Code that replaces events_ must therefore repeat these two calls. States of
  // another class are passed over.
  for (const ObjectRef& o : triggeredStates()) {
    if (auto* s = dynamic_cast<CompositionEventTriggeredState*>(o.get())) {
      s->setMouseEvents(events_.mouseClicks);
      s->setFocusEvents(events_.focusedWindowRects);
    }
  }
  // The cached clicks are filtered from events_, so they are stale as soon as the lists change.
  recacheMouseEventsToVisualize();
}

// Swaps in other lists and refreshes what depends on them, the triggered states and the click
// cache. Unlike binding, it neither picks styles nor adds inspector groups.
void CompositionMovieTrackObject::setRecordedEvents(const RecordedEventLists& events) {
  events_ = events;
  for (const ObjectRef& o : triggeredStates()) {
    if (auto* s = dynamic_cast<CompositionEventTriggeredState*>(o.get())) {
      s->setMouseEvents(events_.mouseClicks);
      s->setFocusEvents(events_.focusedWindowRects);
    }
  }
  recacheMouseEventsToVisualize();
}

// ---- lookups ------------------------------------------------------------------------------------------------------

Point CompositionMovieTrackObject::mouseLocationAtTime(double c, bool* valid) const {
  const qsizetype i = indexOfTime(c, events_.mouseLocations);
  // The flag tells a clip time without an entry from a genuine location at the origin, since both
  // return a point of zeros.
  if (valid) *valid = i >= 0;
  return i >= 0 ? events_.mouseLocations[size_t(i)].point : Point();
}

// A result of 0 can mean that no modifier was held or that there is no entry for the time; callers
// that care pass valid.
quint64 CompositionMovieTrackObject::modifiersAtTime(double c, bool* valid) const {
  const qsizetype i = indexOfTime(c, events_.modifiers);
  if (valid) *valid = i >= 0;
  return i >= 0 ? events_.modifiers[size_t(i)].modifiers : 0;
}

QString CompositionMovieTrackObject::modifiersStringAtTime(double c) const {
  bool valid = false;
  const quint64 flags = modifiersAtTime(c, &valid);
  return valid ? modifiersStringFromInt(flags) : QString();
}

QString CompositionMovieTrackObject::pressedKeysStringAtTime(double c) const {
  return pressedKeysString(events_.pressedKeys, c);
}

// Searches the cached clicks and not the recorded ones, so clicks in spans where drawing is
// switched off are not returned. The mask selects by the bits of the event type.
std::vector<MouseClickEvent> CompositionMovieTrackObject::mouseEvents(int mask, double t1, double t2) const {
  std::vector<MouseClickEvent> out;
  // A start before the clip is raised to 0. With c = 0.2 and a ring duration of 0.5, the drawing
  // code asks from -0.3 and the search starts at 0.
  const qsizetype a = indexOfTime(std::max(t1, 0.0), mouseEventsToVisualize_);
  const qsizetype b = indexOfTime(t2, mouseEventsToVisualize_);
  // A negative index means that no entry was found; as size_t it would become a huge subscript in
  // the loop.
  if (a < 0 || b < 0 || a > b) return out;
  for (qsizetype i = a; i <= b; ++i) {
    const MouseClickEvent& e = mouseEventsToVisualize_[size_t(i)];
    if (e.eventType & mask) out.push_back(e);
  }
  return out;
}

// ---- switches -----------------------------------------------------------------------------------------------------

const ClassInfo& CompositionMovieTrackObject::stateClass() const { return CompositionMovieTrackState::staticClass(); }

// Reads a switch from the first of the states found around the time, without blending, as an
// on/off value has nothing in between. The fallback applies when there is no state or it is of
// another class.
template <class V, class F> V CompositionMovieTrackObject::switchAtTime(CompositionTime t, V fallback, F get) const {
  const QList<Ref<CompositionBaseState>> states = findStatesToInterpolateForTime(objectTimeFor(t));
  if (states.isEmpty()) return fallback;
  auto* s = dynamic_cast<const CompositionMovieTrackState*>(states.first().get());
  return s ? V(get(*s)) : fallback;
}

// With animation on, edits the key frame at this time or creates one; with animation off, edits
// the single state that holds for the whole clip. If no state of the movie track class results,
// nothing changes.
template <class F> void CompositionMovieTrackObject::changeSwitchForTime(CompositionTime t, F change) {
  Ref<CompositionMovieTrackState> target;
  if (isAnimationEnabled()) {
    const ObjectTime local = objectTimeFor(t);
    target = std::dynamic_pointer_cast<CompositionMovieTrackState>(stateForTime(local, false));
    if (!target) {
      target = std::dynamic_pointer_cast<CompositionMovieTrackState>(createNewStateForTime(local));
      if (target) {
        // Changed before it is added, so that addNewState already sees the new value.
        change(*target);
        addNewState(target);
        return;
      }
    }
  } else {
    target = std::dynamic_pointer_cast<CompositionMovieTrackState>(noneAnimationState());
  }
  if (target) change(*target);
}

void CompositionMovieTrackObject::setVisualizesMouseCursorForTime(bool on, CompositionTime t) {
  changeSwitchForTime(t, [on](CompositionMovieTrackState& s) { s.setVisualizesMouseCursor(on); });
  invalidate();
}

bool CompositionMovieTrackObject::visualizesMouseCursorAtTime(CompositionTime t) const {
  return switchAtTime(t, true, [](const CompositionMovieTrackState& s) { return s.visualizesMouseCursor(); });
}

void CompositionMovieTrackObject::setMouseCursorKindForTime(int kind, CompositionTime t) {
  changeSwitchForTime(t, [kind](CompositionMovieTrackState& s) { s.setMouseCursorKind(kind); });
  invalidate();
}

int CompositionMovieTrackObject::mouseCursorKindAtTime(CompositionTime t) const {
  return switchAtTime(t, 1, [](const CompositionMovieTrackState& s) { return s.mouseCursorKind(); });
}

void CompositionMovieTrackObject::setVisualizesMouseEventsForTime(bool on, CompositionTime t) {
  changeSwitchForTime(t, [on](CompositionMovieTrackState& s) { s.setVisualizesMouseEvents(on); });
  // The click switch is the one switch the cached click list depends on, so this setter alone
  // rebuilds it, after the key frame has changed.
  recacheMouseEventsToVisualize();
  invalidate();
}

bool CompositionMovieTrackObject::visualizesMouseEventsAtTime(CompositionTime t) const {
  return switchAtTime(t, true, [](const CompositionMovieTrackState& s) { return s.visualizesMouseEvents(); });
}

void CompositionMovieTrackObject::setVisualizesModifiersForTime(bool on, CompositionTime t) {
  changeSwitchForTime(t, [on](CompositionMovieTrackState& s) { s.setVisualizesModifiers(on); });
  invalidate();
}

bool CompositionMovieTrackObject::visualizesModifiersAtTime(CompositionTime t) const {
  return switchAtTime(t, true, [](const CompositionMovieTrackState& s) { return s.visualizesModifiers(); });
}

void CompositionMovieTrackObject::setVisualizesKeyStrokesForTime(bool on, CompositionTime t) {
  changeSwitchForTime(t, [on](CompositionMovieTrackState& s) { s.setVisualizesKeyStrokes(on); });
  invalidate();
}

bool CompositionMovieTrackObject::visualizesKeyStrokesAtTime(CompositionTime t) const {
  return switchAtTime(t, true, [](const CompositionMovieTrackState& s) { return s.visualizesKeyStrokes(); });
}

// Takes the clip's own five values from the key frames in force at the time, then leaves the rest
// to the base class. With animation off the five are left as they are in the given state.
void CompositionMovieTrackObject::fillStateWithInterpolatedValuesForTime(CompositionBaseState& state, CompositionTime t) {
  if (isAnimationEnabled()) {
    if (auto* s = dynamic_cast<CompositionMovieTrackState*>(&state)) {
      s->setVisualizesMouseCursor(visualizesMouseCursorAtTime(t));
      s->setMouseCursorKind(mouseCursorKindAtTime(t));
      s->setVisualizesMouseEvents(visualizesMouseEventsAtTime(t));
      s->setVisualizesKeyStrokes(visualizesKeyStrokesAtTime(t));
      s->setVisualizesModifiers(visualizesModifiersAtTime(t));
    }
  }
  CompositionTrackObject::fillStateWithInterpolatedValuesForTime(state, t);
}

// Needs a new run whenever the clicks or a click switch change, since mouseEvents reads only its
// result. Without animation the one state decides for all clicks together.
void CompositionMovieTrackObject::recacheMouseEventsToVisualize() {
  mouseEventsToVisualize_.clear();
  const auto& clicks = events_.mouseClicks;
  if (!isAnimationEnabled()) {
    auto s = std::dynamic_pointer_cast<CompositionMovieTrackState>(noneAnimationState());
    if (s && s->visualizesMouseEvents()) mouseEventsToVisualize_ = clicks;
    return;
  }
  // Spans of click drawing along the key frames, in time order.
  std::vector<std::pair<double, double>> spans;
  // The sort works on a local list and leaves the clip's own order alone; key frames at equal
  // times keep their relative order.
  QList<Ref<CompositionBaseState>> ordered = states();
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a->time().seconds() < b->time().seconds(); });
  // Drawing counts as on from time 0 until a key frame turns it off, in line with the fallback of
  // visualizesMouseEventsAtTime. In a clip of 10 seconds with key frames off at 2 and on at 5, the
  // spans are 0 to 2 and 5 to 10, so a click at 3 is dropped.
  bool open = true;
  double start = 0;
  for (const auto& base : ordered) {
    auto* s = dynamic_cast<const CompositionMovieTrackState*>(base.get());
    if (!s) continue;
    const double t = s->time().seconds();
    if (open && !s->visualizesMouseEvents()) {
      // A key frame at 0 that switches drawing off leaves no span; a span from 0 to 0 would still
      // let a click at time 0 through, as both ends are inclusive.
      if (t > 0) spans.emplace_back(start, t);
      open = false;
    } else if (!open && s->visualizesMouseEvents()) {
      start = t;
      open = true;
    }
  }
  // A span still open runs to the end of the clip. Without key frames this is the only one and
  // covers the whole clip.
  if (open) spans.emplace_back(start, duration());
  for (const MouseClickEvent& c : clicks)
    for (const auto& span : spans)
      if (c.time >= span.first && c.time <= span.second) {
        mouseEventsToVisualize_.push_back(c);
        // Off and on at the same time give spans that touch, and a click on that border lies in
        // both; stopping at the first match adds it once. The outer loop keeps the recorded order,
        // on which the index range in mouseEvents relies.
        break;
      }
}

// ---- triggered states ---------------------------------------------------------------------------------------------

const ClassInfo& CompositionMovieTrackObject::triggeredStateClass() const {
  return CompositionEventTriggeredState::staticClass();
}

Ref<CompositionBaseTriggeredState> CompositionMovieTrackObject::addNewTriggeredStateAtGlobalStartTime(double globalStart,
                                                                                                     double globalEnd) {
  auto made = CompositionTrackObject::addNewTriggeredStateAtGlobalStartTime(globalStart, globalEnd);
  auto state = std::dynamic_pointer_cast<CompositionEventTriggeredState>(made);
  // A state of another class is handed back as the base class made it, without event lists.
  if (!state) return made;
  state->setMouseEvents(events_.mouseClicks);
  state->setFocusEvents(events_.focusedWindowRects);
  // Without clicks there is nothing for a click-driven state to follow, so the new state follows
  // the focused window instead.
  if (!hasMouseClicks()) state->setKind(CompositionEventTriggeredState::kFocusZoom);
  // Comes after the lists and the kind are set, so that the state's cached events are built from
  // them.
  state->recacheMouseEnterLeaveEvents();
  invalidate();
  return state;
}

}  // namespace tvx
