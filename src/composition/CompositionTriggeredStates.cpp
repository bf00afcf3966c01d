/*
 * Keeps timed effect spans on a composition object and answers which of them apply at a given
 * moment. A span is stored in seconds relative to its object's start; the editing setters limit it
 * to the object's snap extent, while the plain stores take finite values as given. Each store of a
 * time calls timesChanged, through which an event-triggered state rebuilds the clicks, focus
 * rectangles and enter/leave entries that matter for its span. The object side inserts states by
 * ascending start, and the drag check relies on that order. The pop-up logic at the end offers the
 * kinds that the object's recorded data allows.
 */
#include "composition/CompositionTriggeredStates.h"

#include <algorithm>
#include <cmath>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace tvx {

namespace {
// The two time keys serve as archive keys and as the names announced to observers, so renaming one
// would break both stored documents and observation.
const QString kStartTimeKey = QStringLiteral("startTime");
const QString kEndTimeKey = QStringLiteral("endTime");
const QString kObjectKey = QStringLiteral("key_triggeredStateObject");
const QString kKindKey = QStringLiteral("key_triggeredStateKind");
const QString kSuspensionKey = QStringLiteral("key_triggeredStateSuspensionBehaviour");
const QString kFollowKey = QStringLiteral("key_triggeredStateFollowBehaviour");
}  // namespace

using B = CompositionBaseTriggeredState;
// Writing a time by key goes to the plain stores, not to the limiting setters. An undone value
// therefore comes back exactly, even if the object's snap extent has become smaller in the
// meantime.
TVX_DEFINE_CLASS(CompositionBaseTriggeredState) {
  b.computed(
       "startTime", [](const B& s) { return QVariant(s.startTime()); },
       [](B& s, const QVariant& v) { s.storeStartTime(v.toDouble()); })
      .computed(
          "endTime", [](const B& s) { return QVariant(s.endTime()); },
          [](B& s, const QVariant& v) { s.storeEndTime(v.toDouble()); })
      .computed(
          "object", [](const B& s) { return toVariant(s.object()); },
          [](B& s, const QVariant& v) { s.setObject(objectFromVariant<CompositionBaseObject>(v)); });
}

TVX_DEFINE_CLASS(CompositionAudioTrackMutePhase) {}

using E = CompositionEventTriggeredState;
// These three go through the ordinary setters, so writing a kind or suspension behaviour by key
// also rebuilds the enter/leave entries.
TVX_DEFINE_CLASS(CompositionEventTriggeredState) {
  b.property("kind", &E::kind, &E::setKind)
      .property("suspensionBehaviour", &E::suspensionBehaviour, &E::setSuspensionBehaviour)
      .property("followBehaviour", &E::followBehaviour, &E::setFollowBehaviour);
}

// ---- the base state ----------------------------------------------------------------------------------------------

void CompositionBaseTriggeredState::initWithStartTimeEndTime(double start, double end) {
  // Stores the times without limits, notification or a rebuild of derived lists; the state has no
  // object yet.
  init();
  startTime_ = start;
  endTime_ = end;
}

void CompositionBaseTriggeredState::setStartTimeEndTimeObject(double start, double end,
                                                              const Ref<CompositionBaseObject>& object) {
  startTime_ = start;
  endTime_ = end;
  object_ = object;
}

double CompositionBaseTriggeredState::globalStartTime() const {
  // Without an object the local time is returned unchanged. With an object starting at 10 s, a
  // local start of 2 gives 12.
  auto o = object();
  return startTime_ + (o ? o->startTime().seconds() : 0.0);
}

double CompositionBaseTriggeredState::globalEndTime() const {
  auto o = object();
  return endTime_ + (o ? o->startTime().seconds() : 0.0);
}

void CompositionBaseTriggeredState::invalidateObject() const {
  if (auto o = object()) o->invalidate();
}

void CompositionBaseTriggeredState::storeStartTime(double t) {
  // NaN and infinities are dropped here and in the other time setters, because they would defeat
  // the range comparisons and make the archive unreadable on decoding.
  if (!std::isfinite(t)) return;
  setAndNotify(startTime_, t, kStartTimeKey);
  // Must follow the store: an event-triggered state reads the new time back while rebuilding its
  // lists.
  timesChanged();
}

void CompositionBaseTriggeredState::storeEndTime(double t) {
  if (!std::isfinite(t)) return;
  setAndNotify(endTime_, t, kEndTimeKey);
  timesChanged();
}

void CompositionBaseTriggeredState::setEndTime(double t) {
  if (!std::isfinite(t)) return;
  if (auto o = object()) {
    // The snap end is a global time, so the object's start is subtracted to get a local limit. An
    // object starting at 10 with its snap end at 15 gives 5.
    const double limit = o->snapEndTime().seconds() - o->startTime().seconds();
    if (t > limit) t = limit;
  }
  // Applied after the extent limit so that the minimum duration wins. With a limit of 5, a start
  // of 4.5 and a minimum of 1, a requested end of 9 first becomes 5 and then 5.5, past the
  // object's snap end.
  if (!(t > startTime_ + minimumDuration())) t = startTime_ + minimumDuration();
  storeEndTime(t);
  invalidateObject();
}

void CompositionBaseTriggeredState::setStartTime(double t) {
  if (!std::isfinite(t)) return;
  if (auto o = object()) {
    // Negative when the snap start lies before the object's start, so a local start below zero can
    // be valid.
    const double limit = o->snapStartTime().seconds() - o->startTime().seconds();
    if (limit > t) t = limit;
  }
  // The start gives way here, never the end. With a limit of 2, an end of 2.5 and a minimum of 1,
  // a requested 0 is raised to 2 and then lowered to 1.5.
  if (t >= endTime_ - minimumDuration()) t = endTime_ - minimumDuration();
  storeStartTime(t);
  invalidateObject();
}

void CompositionBaseTriggeredState::setGlobalStartTime(double t) {
  auto o = object();
  // Only converts to local time; the extent and minimum duration limits are applied by
  // setStartTime.
  setStartTime(t - (o ? o->startTime().seconds() : 0.0));
}

void CompositionBaseTriggeredState::setGlobalEndTime(double t) {
  auto o = object();
  setEndTime(t - (o ? o->startTime().seconds() : 0.0));
}

void CompositionBaseTriggeredState::shiftStateBy(double d) {
  if (!std::isfinite(d)) return;
  // Both changes are opened before either field moves and closed afterwards in reverse order, and
  // the lists are rebuilt once from the final span. Using the setters in turn would distort the
  // move: for a base state at 2 to 4 shifted by 5, setStartTime(7) would stop at 3.5, the end
  // minus the minimum of 0.5.
  willChangeValueForKey(kStartTimeKey);
  willChangeValueForKey(kEndTimeKey);
  startTime_ += d;
  endTime_ += d;
  didChangeValueForKey(kEndTimeKey);
  didChangeValueForKey(kStartTimeKey);
  timesChanged();
  invalidateObject();
}

QStringList CompositionBaseTriggeredState::undoKeyPaths() const {
  // These strings must match the keys registered in the class definition above, since undo reads
  // and writes the values by key.
  static const QStringList paths{"startTime", "endTime"};
  return paths;
}

UndoManager* CompositionBaseTriggeredState::undoManager() const {
  auto o = object();
  // A state has no undo manager of its own, so without an object there is none to record its
  // changes.
  return o ? o->undoManager() : nullptr;
}

void CompositionBaseTriggeredState::updateAfterUndo() {
  if (auto o = object()) o->updateAfterUndo();
}

ObjectRef CompositionBaseTriggeredState::copyObject() const {
  auto made = alloc<CompositionBaseTriggeredState>();
  made->init();
  // The copy refers to the same object but is not entered in that object's list; the caller has to
  // add it.
  made->setStartTimeEndTimeObject(startTime_, endTime_, object());
  return made;
}

void CompositionBaseTriggeredState::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionUndoObject::encodeWithCoder(coder);
  coder.encodeDouble(startTime_, kStartTimeKey);
  coder.encodeDouble(endTime_, kEndTimeKey);
  coder.encodeObject(toVariant(object()), kObjectKey);
}

bool CompositionBaseTriggeredState::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionUndoObject::initWithCoder(coder)) return false;
  const double start = coder.decodeDoubleForKey(kStartTimeKey);
  const double end = coder.decodeDoubleForKey(kEndTimeKey);
  // Checked before the fields are assigned, so a bad span leaves them as they were. The failure is
  // recorded in the coder as well as returned.
  if (!std::isfinite(start) || !std::isfinite(end)) {
    coder.failWithError(QStringLiteral("a triggered state has the time span %1 to %2").arg(start).arg(end));
    return false;
  }
  // Assigned directly, without timesChanged, so decoding rebuilds no derived lists.
  startTime_ = start;
  endTime_ = end;
  object_ = coder.decodeObjectOfClassForKey<CompositionBaseObject>(kObjectKey);
  return !coder.hasError();
}

QString CompositionBaseTriggeredState::description() const {
  return QStringLiteral("<%1: %2>, object: %3 from %4 to %5")
      .arg(className())
      .arg(quintptr(this), 0, 16)
      .arg(quintptr(object().get()), 0, 16)
      .arg(startTime_, 0, 'f', 6)
      .arg(endTime_, 0, 'f', 6);
}

// Overridden because the base version allocates a plain base state, which would lose the mute
// phase's class.
ObjectRef CompositionAudioTrackMutePhase::copyObject() const {
  auto made = alloc<CompositionAudioTrackMutePhase>();
  made->init();
  made->setStartTimeEndTimeObject(startTime(), endTime(), object());
  return made;
}

// ---- the event-triggered state -----------------------------------------------------------------------------------

QStringList CompositionEventTriggeredState::undoKeyPaths() const {
  // Extends the base list, so a time key added there is recorded for event-triggered states too.
  static const QStringList paths =
      CompositionBaseTriggeredState::undoKeyPaths() + QStringList{"kind", "suspensionBehaviour", "followBehaviour"};
  return paths;
}

void CompositionEventTriggeredState::setKind(int kind) {
  setAndNotify(kind_, kind, QStringLiteral("kind"));
  recacheMouseEnterLeaveEvents();
  invalidateObject();
}

void CompositionEventTriggeredState::setSuspensionBehaviour(int behaviour) {
  setAndNotify(suspensionBehaviour_, behaviour, QStringLiteral("suspensionBehaviour"));
  recacheMouseEnterLeaveEvents();
}

void CompositionEventTriggeredState::setFollowBehaviour(int behaviour) {
  // Stored and announced only: none of the cached lists is built from this value.
  setAndNotify(followBehaviour_, behaviour, QStringLiteral("followBehaviour"));
}

void CompositionEventTriggeredState::setMouseEvents(const std::vector<MouseClickEvent>& events) {
  events_ = events;
  recacheRelevantEvents();
}

void CompositionEventTriggeredState::setFocusEvents(const std::vector<FocusRectEvent>& events) {
  focusEvents_ = events;
  recacheRelevantEvents();
}

void CompositionEventTriggeredState::setStartTime(double t) {
  CompositionBaseTriggeredState::setStartTime(t);  // the store recomputes the lists
}

void CompositionEventTriggeredState::setEndTime(double t) { CompositionBaseTriggeredState::setEndTime(t); }

void CompositionEventTriggeredState::shiftStateBy(double d) { CompositionBaseTriggeredState::shiftStateBy(d); }

// Rebuilds every derived list from the full event lists and the current span, so narrowing and
// widening a span again loses no events. Both ends of the span are inclusive.
void CompositionEventTriggeredState::recacheRelevantEvents() {
  const double s = startTime(), e = endTime();
  relevantEvents_.clear();
  for (const MouseClickEvent& c : events_)
    if (c.time >= s && c.time <= e) relevantEvents_.push_back(c);
  relevantFocusEvents_.clear();
  qsizetype firstMatch = -1;
  for (size_t i = 0; i < focusEvents_.size(); ++i) {
    const FocusRectEvent& f = focusEvents_[i];
    if (f.time >= s && f.time <= e) {
      if (firstMatch < 0) firstMatch = qsizetype(i);
      relevantFocusEvents_.push_back(f);
    }
  }
  if (!focusEvents_.empty()) {
    // The focus event before the first match gives the rectangle already in force when the span
    // begins. For events at 2, 5 and 9, a span of 4 to 6 yields 2 and 5. When the first match is
    // the very first event, nothing precedes it.
    if (firstMatch > 0) {
      relevantFocusEvents_.insert(relevantFocusEvents_.begin(), focusEvents_[size_t(firstMatch) - 1]);
    } else if (firstMatch < 0) {
      // No event lies inside the span, so the rectangle set last before it holds throughout. For
      // events at 2, 5 and 9, a span of 6 to 8 yields just 5; a span that ends before 2 yields
      // nothing.
      for (auto it = focusEvents_.rbegin(); it != focusEvents_.rend(); ++it)
        if (it->time < s) {
          relevantFocusEvents_.push_back(*it);
          break;
        }
    }
  }
  recacheMouseEnterLeaveEvents();
}

// Walks both lists once in step, so both must be in ascending time order. For one rectangle in
// force from 0 to 10 and positions at 1 (inside), 2 (inside), 3 (outside) and 5 (inside), the walk
// records an enter at 1, a leave at 3 and an enter at 5.
std::vector<EnterLeaveEvent> mouseEnterLeaveEvents(const std::vector<MouseLocationEvent>& locations,
                                                   const std::vector<FocusRectEvent>& focus, double lastPeriodEnd) {
  std::vector<EnterLeaveEvent> out;
  size_t i = 0, j = 0;
  bool prevInside = false;
  while (i < locations.size() && j < focus.size()) {
    const double tL = locations[i].time;
    const double end = j + 1 < focus.size() ? focus[j + 1].time : lastPeriodEnd;
    // Only the period's end is tested: a position exactly at the end belongs to the next period,
    // and one before the first focus event is measured against the first rectangle. Positions at
    // or after the last period's end run out of periods and are dropped.
    if (end > tL) {
      const Rect& r = focus[j].focusRect;
      const Point p = locations[i].point;
      // The platform's point-in-rect test: half-open on the maximum edges.
      const bool inside = p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
      // The first position is recorded even when it is outside, so the list states where the
      // pointer began; after that only changes are. A leave carries an empty rectangle.
      if (out.empty() || inside != prevInside) out.push_back({tL, inside, inside ? r : Rect()});
      ++i;
      prevInside = inside;
    } else {
      ++j;
    }
  }
  if (out.empty()) return out;
  // Short excursions: a leave followed within 1 s by a re-entry into the same rectangle goes,
  // with the re-entry (a re-entry that is the last entry goes alone).
  double tPrev = out[0].time;
  Rect rPrev = out[0].focusRect;
  size_t k = 1;
  while (k < out.size()) {
    const EnterLeaveEvent& entry = out[k];
    if (!entry.inside) {
      // Remembers when the pointer left, so the next enter can be measured against it. The
      // rectangle in rPrev is kept, since a leave has none of its own.
      tPrev = entry.time;
      ++k;
      continue;
    }
    // Entering a different rectangle is a real change and stays however short the gap was; it
    // becomes the rectangle that later re-entries are compared with.
    if (entry.focusRect != rPrev) rPrev = entry.focusRect;
    else if (entry.time - tPrev < 1.0) {
      const bool last = k == out.size() - 1;
      out.erase(out.begin() + qsizetype(k));
      if (!last) {
        out.erase(out.begin() + qsizetype(k) - 1);
      }
      continue;
    }
    tPrev = entry.time;
    ++k;
  }
  return out;
}

void CompositionEventTriggeredState::recacheMouseEnterLeaveEvents() {
  // The positions and the duration come from the object, so without one the old entries are
  // cleared rather than left stale.
  auto o = object();
  if (!o) {
    enterLeave_.clear();
    return;
  }
  // The last focus period lasts to the end of the recording.
  enterLeave_ = mouseEnterLeaveEvents(o->mouseLocationsArray(), focusEvents_, o->duration());
}

ObjectRef CompositionEventTriggeredState::copyObject() const {
  auto made = alloc<CompositionEventTriggeredState>();
  made->init();
  // The times and object are set first and the click list last, because setMouseEvents rebuilds
  // all derived lists from what the copy holds at that point. The focus events are assigned
  // directly to avoid rebuilding twice.
  made->setStartTimeEndTimeObject(startTime(), endTime(), object());
  made->kind_ = kind_;
  made->suspensionBehaviour_ = suspensionBehaviour_;
  made->followBehaviour_ = followBehaviour_;
  made->focusEvents_ = focusEvents_;
  made->setMouseEvents(events_);
  return made;
}

void CompositionEventTriggeredState::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionBaseTriggeredState::encodeWithCoder(coder);
  coder.encodeInt32(kind_, kKindKey);
  coder.encodeInt32(suspensionBehaviour_, kSuspensionKey);
  coder.encodeInt32(followBehaviour_, kFollowKey);
}

bool CompositionEventTriggeredState::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionBaseTriggeredState::initWithCoder(coder)) return false;
  // Written as 32-bit integers and read through the 64-bit decoder, then narrowed to int.
  kind_ = int(coder.decodeInt64ForKey(kKindKey));
  suspensionBehaviour_ = int(coder.decodeInt64ForKey(kSuspensionKey));
  followBehaviour_ = int(coder.decodeInt64ForKey(kFollowKey));
  return !coder.hasError();
}

// ---- the object's list ---------------------------------------------------------------------------------------------

const ClassInfo& CompositionBaseObject::triggeredStateClass() const { return CompositionBaseTriggeredState::staticClass(); }

const std::vector<MouseLocationEvent>& CompositionBaseObject::mouseLocationsArray() const {
  // Static, so the returned reference stays valid after the call. With no positions the
  // enter/leave walk yields nothing.
  static const std::vector<MouseLocationEvent> none;
  return none;
}

// Creates a state of the class the object asks for and returns null when states are not allowed or
// that class is not a triggered state. The global times are only made local, not limited: for an
// object starting at 10, 12 to 15 becomes 2 to 5.
Ref<CompositionBaseTriggeredState> CompositionBaseObject::addNewTriggeredStateAtGlobalStartTime(double globalStart,
                                                                                               double globalEnd) {
  if (!allowsAddingTriggeredStates()) return nullptr;
  auto state = std::dynamic_pointer_cast<CompositionBaseTriggeredState>(triggeredStateClass().instantiate());
  if (!state) return nullptr;
  const double s = startTime().seconds();
  state->initWithStartTimeEndTime(globalStart - s, globalEnd - s);
  addTriggeredState(state);
  return state;
}

// Returns the place before the first state that starts later, so equal starts keep their order of
// insertion. For starts 1, 3, 3 and 7, a new state at 3 gets index 3.
qsizetype CompositionBaseObject::indexForTriggeredState(const CompositionBaseTriggeredState& state) const {
  for (qsizetype i = 0; i < triggeredStates_.size(); ++i) {
    auto* other = dynamic_cast<const CompositionBaseTriggeredState*>(triggeredStates_.at(i).get());
    if (other && other->startTime() > state.startTime()) return i;
  }
  return triggeredStates_.size();
}

void CompositionBaseObject::addTriggeredState(const Ref<CompositionBaseTriggeredState>& state) {
  if (!state) return;
  // The index is worked out from the state's current start, so the times must be set before the
  // state is added.
  insertObjectInTriggeredStatesAtIndex(state, indexForTriggeredState(*state));
  state->setObject(selfAs<CompositionBaseObject>());
  invalidate();
}

void CompositionBaseObject::removeTriggeredState(const CompositionBaseTriggeredState* state) {
  qsizetype index = -1;
  // Matched by identity, not by times: two states with equal spans are still distinct.
  for (qsizetype i = 0; i < triggeredStates_.size(); ++i)
    if (triggeredStates_.at(i).get() == state) index = i;
  TVX_ASSERT(index >= 0, "removeTriggeredState: the state belongs to this object");
  if (index < 0) return;
  removeObjectFromTriggeredStatesAtIndex(index);
  invalidate();
}

namespace {
// Gives null for an empty reference or an object of another class; callers skip such entries.
const CompositionBaseTriggeredState* asTriggered(const ObjectRef& o) {
  return dynamic_cast<const CompositionBaseTriggeredState*>(o.get());
}
}  // namespace

void CompositionBaseObject::sortTriggeredStates() {
  // Sorts a copy so that observers are notified only when the order really changes. The sort is
  // stable, so states with equal starts do not swap places.
  QList<ObjectRef> sorted = triggeredStates_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const ObjectRef& a, const ObjectRef& b) {
    const auto *x = asTriggered(a), *y = asTriggered(b);
    return x && y && x->startTime() < y->startTime();
  });
  if (sorted == triggeredStates_) return;
  willChangeValueForKey(QStringLiteral("triggeredStates"));
  triggeredStates_ = sorted;
  didChangeValueForKey(QStringLiteral("triggeredStates"));
}

bool CompositionBaseObject::wouldFitTriggeredStateAtObjectTime(double t, double d) const {
  // The candidate span is closed at both ends, so merely touching counts as a collision. A state
  // at 3 to 4 refuses t = 2 with d = 1. The three tests cover a state that ends inside the
  // candidate, starts inside it or spans it completely.
  const double a = t, b = t + d;
  for (const ObjectRef& o : triggeredStates_) {
    const auto* s = asTriggered(o);
    if (!s) continue;
    if ((s->endTime() >= a && s->endTime() <= b) || (s->startTime() >= a && s->startTime() <= b) ||
        (s->startTime() <= a && s->endTime() >= b))
      return false;
  }
  return true;
}

Ref<CompositionBaseTriggeredState> CompositionBaseObject::triggeredStateAtObjectTime(double t) const {
  for (const ObjectRef& o : triggeredStates_) {
    const auto* s = asTriggered(o);
    // Both ends are inclusive and the first match in the list wins: with states at 1 to 3 and 3 to
    // 5, time 3 returns the earlier one.
    if (s && s->startTime() <= t && t <= s->endTime()) return std::dynamic_pointer_cast<CompositionBaseTriggeredState>(o);
  }
  return nullptr;
}

QList<Ref<CompositionBaseTriggeredState>> CompositionBaseObject::triggeredStatesAtObjectTime(double t) const {
  QList<Ref<CompositionBaseTriggeredState>> out;
  auto container = objectsContainer();
  const bool exporting = container && container->isInExport();
  // An export gets its states whatever the preview mode is; otherwise a container in preview mode
  // 0 gets none. An object without a container counts as previewing.
  const bool preview = hasTriggeredStates() && (!container || container->previewRenderMode() != 0);
  if (!preview && !exporting) return out;
  for (const ObjectRef& o : triggeredStates_) {
    const auto* s = asTriggered(o);
    // The window is wider than the instant itself, so states about to begin or just over are
    // included. At t = 10 it takes those that start by 10.5 and end no earlier than 7.5.
    if (s && s->startTime() <= t + 0.5 && s->endTime() >= t - 2.5)
      out.append(std::dynamic_pointer_cast<CompositionBaseTriggeredState>(o));
  }
  return out;
}

bool CompositionBaseObject::eventTriggeredStateCanBeDragged(const CompositionBaseTriggeredState* state,
                                                            double globalStart, double globalEnd,
                                                            Ref<CompositionBaseTriggeredState>* inTheWay) const {
  // The target must lie wholly within the object's snap extent. On this refusal inTheWay is left
  // untouched, so callers cannot take it as set whenever the answer is false.
  if (snapStartTime().seconds() > globalStart || snapEndTime().seconds() < globalEnd) return false;
  const double s = globalStart - startTime().seconds(), e = globalEnd - startTime().seconds();
  QList<Ref<CompositionBaseTriggeredState>> blocking;
  for (const ObjectRef& o : triggeredStates_) {
    const auto* x = asTriggered(o);
    if (!x || x == state) continue;
    const double a = x->startTime(), b = x->endTime();
    // Strict comparisons let neighbours touch, unlike wouldFitTriggeredStateAtObjectTime: a target
    // of 3 to 5 is not blocked by a state at 1 to 3, but is by one at 1 to 4.
    if ((a < s && b > s) || (a < e && b > e) || (a < s && b > e) || (a > s && b < e))
      blocking.append(std::dynamic_pointer_cast<CompositionBaseTriggeredState>(o));
  }
  if (blocking.isEmpty()) return true;
  // Picks the blocker met first in the direction of the drag, which relies on the list being in
  // start order: the leftmost when moving right, otherwise the rightmost.
  if (inTheWay) *inTheWay = state && s > state->startTime() ? blocking.first() : blocking.last();
  return false;
}

// ---- the configuration pop-up --------------------------------------------------------------------------------------

TriggeredStateConfiguration::TriggeredStateConfiguration(const Ref<CompositionEventTriggeredState>& state)
    : state_(state) {
  // The items are worked out once, here, and do not follow later changes to the object's recorded
  // data. Without a state or an object the list stays empty.
  auto o = state ? state->object() : nullptr;
  const bool clicks = o && o->hasMouseClicks();
  const bool focus = o && o->hasFocusWindowRects();
  if (clicks) {
    items_.append({CompositionEventTriggeredState::kClickZoom, localizedString(QStringLiteral("TriggeredState_ClickZoom"))});
    items_.append({CompositionEventTriggeredState::kSpotlight, localizedString(QStringLiteral("TriggeredState_Spotlight"))});
  }
  if (focus)
    items_.append({CompositionEventTriggeredState::kFocusZoom, localizedString(QStringLiteral("TriggeredState_FocusZoom"))});
}

TriggeredStateConfiguration::~TriggeredStateConfiguration() { close(); }

// After close this is -1, which matches none of the kinds offered.
int TriggeredStateConfiguration::selectedKind() const { return state_ ? state_->kind() : -1; }

bool TriggeredStateConfiguration::selectKind(int kind) {
  if (!state_) return false;
  for (const Item& item : items_)
    if (item.kind == kind) {
      // Choosing the current kind again succeeds without calling the setter, so nothing is
      // announced, rebuilt or redrawn.
      if (state_->kind() != kind) state_->setKind(kind);
      return true;
    }
  return false;
}

bool TriggeredStateConfiguration::showsMouseSuspensionPopup() const {
  // False once closed; the focus counterpart tests the state as well, so neither pop-up shows
  // then.
  return state_ && state_->kind() != CompositionEventTriggeredState::kFocusZoom;
}

void TriggeredStateConfiguration::close() { state_.reset(); }

}  // namespace tvx
