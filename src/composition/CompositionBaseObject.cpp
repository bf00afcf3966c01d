#include "composition/CompositionBaseObject.h"

#include <QUuid>
#include <algorithm>
#include <cmath>

#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/Helpers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"

namespace tvx {

namespace {
const QString kResetViewName = QStringLiteral("CompositionInspectorReset.nib");

bool finite(CompositionTime t) { return std::isfinite(t.seconds()); }
}  // namespace

using C = CompositionBaseObject;

TVX_DEFINE_CLASS(CompositionBaseObject) {
  b.computed(
       "startTime", [](const C& o) { return QVariant(o.startTime().seconds()); },
       [](C& o, const QVariant& v) { o.setStartTime(CompositionTime(v.toDouble())); })
      .computed(
          "endTime", [](const C& o) { return QVariant(o.endTime().seconds()); },
          [](C& o, const QVariant& v) { o.setEndTime(CompositionTime(v.toDouble())); })
      .computed(
          "snapStartTime", [](const C& o) { return QVariant(o.snapStartTime().seconds()); },
          [](C& o, const QVariant& v) { o.setSnapStartTime(CompositionTime(v.toDouble())); })
      .computed("snapEndTime", [](const C& o) { return QVariant(o.snapEndTime().seconds()); })
      .computed(
          "owningTrack", [](const C& o) { return toVariant(o.owningTrack()); },
          [](C& o, const QVariant& v) { o.setOwningTrack(objectFromVariant<CompositionBaseObject>(v)); })
      .computed(
          "containerTrack", [](const C& o) { return toVariant(o.containerTrack()); },
          [](C& o, const QVariant& v) { o.setContainerTrack(objectFromVariant<CompositionObjectsContainerTrack>(v)); })
      .toMany<Ref<CompositionBaseObject>>(
          "dependentTracks", [](const C& o) { return o.countOfDependentTracks(); },
          [](const C& o, qsizetype i) { return o.dependentTracks().at(i); },
          [](C& o, const Ref<CompositionBaseObject>& v, qsizetype i) { o.insertObjectInDependentTracksAtIndex(v, i); },
          [](C& o, qsizetype i) { o.removeObjectFromDependentTracksAtIndex(i); })
      .toMany<ObjectRef>(
          "triggeredStates", [](const C& o) { return o.countOfTriggeredStates(); },
          [](const C& o, qsizetype i) { return o.triggeredStates().at(i); },
          [](C& o, const ObjectRef& v, qsizetype i) { o.insertObjectInTriggeredStatesAtIndex(v, i); },
          [](C& o, qsizetype i) { o.removeObjectFromTriggeredStatesAtIndex(i); })
      .toMany<Ref<CompositionBaseState>>(
          "states", [](const C& o) { return o.countOfStates(); },
          [](const C& o, qsizetype i) { return o.states().at(i); },
          [](C& o, const Ref<CompositionBaseState>& v, qsizetype i) { o.insertObjectInStatesAtIndex(v, i); },
          [](C& o, qsizetype i) { o.removeObjectFromStatesAtIndex(i); })
      .property("animationEnabled", &C::isAnimationEnabled, &C::setAnimationEnabled)
      .property("name", &C::name, &C::setName)
      .computed("propertyNames", [](const C& o) { return QVariant(o.propertyNames()); })
      .computed("properties", [](const C& o) { return QVariant(o.propertyNames()); })
      .computed("uniqueID", [](const C& o) { return QVariant(o.uniqueID()); })
      .computed(
          "noneAnimationState", [](const C& o) { return toVariant(o.noneAnimationState()); },
          [](C& o, const QVariant& v) { o.setNoneAnimationState(objectFromVariant<CompositionBaseState>(v)); });
}

CompositionBaseObject::CompositionBaseObject() = default;
CompositionBaseObject::~CompositionBaseObject() = default;

// ---- construction ---------------------------------------------------------------------------------

void CompositionBaseObject::initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) {
  initWithCompositionObjectsContainer(container, nullptr);
}

void CompositionBaseObject::initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container,
                                                                const Ref<CompositionBaseState>& baseState) {
  CompositionUndoObject::init();
  container_ = container;
  name_ = localizedString(QStringLiteral("_CompositionBaseObject_Unnamed"));
  if (baseState) {
    noneAnimationState_ = baseState;
    baseState->setBaseObject(selfAs<CompositionBaseObject>());
  } else {
    noneAnimationState_ = createNewStateForTime(ObjectTime(0));
  }
  compositionObjectHash_ = container ? quint32(container->countOfObjects()) : 0;
  uniqueID_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

const ClassInfo& CompositionBaseObject::stateClass() const { return CompositionBaseState::staticClass(); }

Ref<CompositionBaseObject> CompositionBaseObject::copy() const {
  auto made = std::dynamic_pointer_cast<CompositionBaseObject>(objectClass().instantiate());
  if (!made) {
    logLine(QStringLiteral("%1: cannot make a copy of this class").arg(className()));
    return nullptr;
  }
  Ref<CompositionBaseState> baseCopy = noneAnimationState_ ? noneAnimationState_->copy() : nullptr;
  made->initWithCompositionObjectsContainer(objectsContainer(), baseCopy);
  made->setStartTimeEndTime(startTime_, endTime_);
  made->setName(name_ + localizedString(QStringLiteral("_Copy_Suffix")));
  QList<Ref<CompositionBaseState>> stateCopies;
  stateCopies.reserve(states_.size());
  for (const auto& s : states_) {
    Ref<CompositionBaseState> c = s->copy();
    c->setBaseObject(made);
    stateCopies.append(c);
  }
  made->setPropertyNames(propertyNames_);
  made->pendingContainerTrack_ = containerTrack_.expired() ? pendingContainerTrack_ : containerTrack_;
  QList<ObjectRef> triggeredCopies;
  triggeredCopies.reserve(triggeredStates_.size());
  for (const ObjectRef& state : triggeredStates_) {
    const auto* copying = dynamic_cast<const Copying*>(state.get());
    ObjectRef c = copying ? copying->copyObject() : nullptr;
    if (!c) {
      logLine(QStringLiteral("%1: a triggered state of class %2 cannot be copied; the copy goes without it")
                  .arg(className(), state ? state->className() : QStringLiteral("(null)")));
      continue;
    }
    if (c->objectClass().property(QStringLiteral("object"))) c->setValueForKey(toVariant(made), QStringLiteral("object"));
    triggeredCopies.append(c);
  }
  made->setStatesTriggeredStates(stateCopies, triggeredCopies);
  if (animationEnabled_) made->enableAnimations();
  made->setOriginalObjectUniqueID(originalObjectUniqueID_.isEmpty() ? uniqueID_ : originalObjectUniqueID_);
  return made;
}

// ---- undo ---------------------------------------------------------------------------------------------

QStringList CompositionBaseObject::undoKeyPaths() const {
  static const QStringList paths{"startTime",       "endTime", "snapStartTime",    "snapEndTime",
                                 "owningTrack",     "dependentTracks", "triggeredStates", "states",
                                 "animationEnabled", "name",    "containerTrack"};
  return paths;
}

UndoManager* CompositionBaseObject::undoManager() const {
  auto c = container_.lock();
  return c ? c->undoManager() : nullptr;
}

void CompositionBaseObject::updateAfterUndo() {
  invalidate();
  if (auto c = container_.lock()) c->updateAfterUndo();
}

void CompositionBaseObject::prepareForDeletion() {
  removeFromContainerTrack();
  const auto dependents = dependentTracks_;
  for (const auto& d : dependents) d->setOwningTrack(nullptr);
  if (auto owner = owningTrack_.lock()) owner->removeSubtrack(this);
}

void CompositionBaseObject::setObjectsContainer(const Ref<CompositionObjectsContainer>& container) {
  container_ = container;
}

// ---- time span --------------------------------------------------------------------------------------

void CompositionBaseObject::setStartTime(CompositionTime t) {
  if (!finite(t)) {
    logLine(QStringLiteral("%1: setStartTime: ignores a time that is not finite").arg(className()));
    return;
  }
  CompositionTime value = std::max(t, CompositionTime(0));
  if (value == startTime_) return;
  setAndNotify(startTime_, value, QStringLiteral("startTime"));
  invalidate();
}

void CompositionBaseObject::setEndTime(CompositionTime t) {
  if (!finite(t)) {
    logLine(QStringLiteral("%1: setEndTime: ignores a time that is not finite").arg(className()));
    return;
  }
  setAndNotify(endTime_, std::max(t, startTime_), QStringLiteral("endTime"));
  invalidate();
}

void CompositionBaseObject::setStartTimeEndTime(CompositionTime start, CompositionTime end) {
  if (!finite(start) || !finite(end)) {
    logLine(QStringLiteral("%1: setStartTime:endTime: ignores times that are not finite").arg(className()));
    return;
  }
  start = std::max(start, CompositionTime(0));
  end = std::max(end, start);
  willChangeValueForKey(QStringLiteral("startTime"));
  willChangeValueForKey(QStringLiteral("endTime"));
  startTime_ = start;
  endTime_ = end;
  didChangeValueForKey(QStringLiteral("endTime"));
  didChangeValueForKey(QStringLiteral("startTime"));
  invalidate();
}

void CompositionBaseObject::moveSnapStartTimeTo(CompositionTime t) {
  if (!finite(t)) return;
  double d = snapStartTime() - t;
  CompositionTime start = startTime_ - d;
  CompositionTime end = endTime_ - d;
  if (start < CompositionTime(0)) {
    end = end - start.seconds();
    start = CompositionTime(0);
  }
  setStartTimeEndTime(start, end);
}

void CompositionBaseObject::moveSnapStartTimeByTimeValue(double d) {
  if (!std::isfinite(d)) return;
  if (alsoWantsEndSetWhenMovingInTime()) {
    d = std::max(d, -startTime_.seconds());
    setAndNotify(startTime_, startTime_ + d, QStringLiteral("startTime"));
    setAndNotify(endTime_, endTime_ + d, QStringLiteral("endTime"));
  } else {
    CompositionTime start = std::clamp(startTime_ + d, CompositionTime(0), std::max(endTime_, CompositionTime(0)));
    setAndNotify(startTime_, start, QStringLiteral("startTime"));
  }
  invalidate();
}

bool CompositionBaseObject::timeOverlapsObject(const CompositionBaseObject& other) const {
  return snapStartTime() <= other.snapEndTime() && other.snapStartTime() <= snapEndTime();
}

bool CompositionBaseObject::canBeSplitAtGlobalTime(CompositionTime t) const {
  return snapStartTime() < t && t < snapEndTime();
}

// ---- animation switch -----------------------------------------------------------------------------------

void CompositionBaseObject::setAnimationEnabled(bool on) {
  if (on && !animationEnabled_) {
    if (!propertyNames_.contains(kResetViewName)) {
      willChangeValueForKey(QStringLiteral("properties"));
      propertyNames_.prepend(kResetViewName);
      didChangeValueForKey(QStringLiteral("properties"));
    }
    if (states_.isEmpty() && noneAnimationState_) addNewState(noneAnimationState_);
    invalidate();
  } else if (!on && animationEnabled_) {
    if (!propertyNames_.isEmpty() && propertyNames_.first() == kResetViewName) {
      willChangeValueForKey(QStringLiteral("properties"));
      propertyNames_.removeFirst();
      didChangeValueForKey(QStringLiteral("properties"));
    }
    invalidate();
  }
  if (on != animationEnabled_) setAndNotify(animationEnabled_, on, QStringLiteral("animationEnabled"));
  auto container = container_.lock();
  NotificationCenter::defaultCenter().post(kObjectAnimationEnabledChangedNotification, container.get());
}

void CompositionBaseObject::enableAnimations() {
  if (!animationEnabled_) setAnimationEnabled(true);
}

void CompositionBaseObject::disableAnimations() {
  if (animationEnabled_) setAnimationEnabled(false);
}

void CompositionBaseObject::toggleAnimationEnabled() {
  if (animationEnabled_)
    disableAnimations();
  else
    enableAnimations();
}

void CompositionBaseObject::reset() {
  if (!animationEnabled_) return;
  auto state = std::dynamic_pointer_cast<CompositionBaseState>(stateClass().instantiate());
  if (!state) return;
  state->initWithCompositionBaseObject(selfAs<CompositionBaseObject>());
  fillStateWithInterpolatedValuesForTime(*state, CompositionTime(0));
  state->setTime(currentMovieTime_);
  addNewState(state);
}

// ---- names ---------------------------------------------------------------------------------------------

void CompositionBaseObject::setName(const QString& name) {
  setNameField(name);
  invalidate();
}

void CompositionBaseObject::setPropertyNames(const QStringList& names) {
  willChangeValueForKey(QStringLiteral("properties"));
  propertyNames_ = names;
  didChangeValueForKey(QStringLiteral("properties"));
}

void CompositionBaseObject::addPropertyName(const QString& name) {
  if (propertyNames_.contains(name)) return;
  willChangeValueForKey(QStringLiteral("properties"));
  propertyNames_.append(name);
  didChangeValueForKey(QStringLiteral("properties"));
}

// ---- track ----------------------------------------------------------------------------------------------

void CompositionBaseObject::setContainerTrack(const Ref<CompositionObjectsContainerTrack>& track) {
  pendingContainerTrack_.reset();
  if (auto old = containerTrack_.lock()) old->removeClip(this);
  willChangeValueForKey(QStringLiteral("containerTrack"));
  containerTrack_ = track;
  didChangeValueForKey(QStringLiteral("containerTrack"));
  if (track) track->addClip(selfAs<CompositionBaseObject>());
}

void CompositionBaseObject::removeFromContainerTrack() {
  if (auto t = containerTrack_.lock()) t->removeClip(this);
}

// ---- ownership ------------------------------------------------------------------------------------------

void CompositionBaseObject::setOwningTrack(const Ref<CompositionBaseObject>& owner) {
  willChangeValueForKey(QStringLiteral("owningTrack"));
  owningTrack_ = owner;
  didChangeValueForKey(QStringLiteral("owningTrack"));
}

void CompositionBaseObject::insertObjectInDependentTracksAtIndex(const Ref<CompositionBaseObject>& object,
                                                                 qsizetype index) {
  if (!object) return;
  if (insertAndNotify(dependentTracks_, object, index, QStringLiteral("dependentTracks")))
    object->setOwningTrack(selfAs<CompositionBaseObject>());
}

void CompositionBaseObject::addDependentTrack(const Ref<CompositionBaseObject>& object) {
  insertObjectInDependentTracksAtIndex(object, dependentTracks_.size());
}

void CompositionBaseObject::removeObjectFromDependentTracksAtIndex(qsizetype index) {
  if (!removeAndNotify(dependentTracks_, index, QStringLiteral("dependentTracks"))) return;
  if (auto c = container_.lock()) c->noteSubtrackRemoved();
}

void CompositionBaseObject::removeSubtrack(const CompositionBaseObject* object) {
  for (qsizetype i = 0; i < dependentTracks_.size(); ++i)
    if (dependentTracks_.at(i).get() == object) {
      removeObjectFromDependentTracksAtIndex(i);
      return;
    }
}

bool CompositionBaseObject::isDependentTrack(const CompositionBaseObject* object) const {
  return std::any_of(dependentTracks_.begin(), dependentTracks_.end(),
                     [object](const Ref<CompositionBaseObject>& d) { return d.get() == object; });
}

// ---- metadata and identity --------------------------------------------------------------------------------

QVariant CompositionBaseObject::metaDataObjectForKey(const QString& key) const {
  return metaData_ ? metaData_->value(key) : QVariant();
}

void CompositionBaseObject::setMetaDataObject(const QVariant& value, const QString& key) {
  if (!metaData_) metaData_.emplace();
  metaData_->insert(key, value);
  invalidate();
}

void CompositionBaseObject::setOriginalObjectUniqueID(const QString& id) {
  if (!originalObjectUniqueID_.isEmpty()) logLine(QStringLiteral("originalObjectUniqueID was not nil. Overwriting anyway."));
  originalObjectUniqueID_ = id;
}

// ---- triggered states -------------------------------------------------------------------------------------

ObjectRef CompositionBaseObject::objectInTriggeredStatesAtIndex(qsizetype index) const {
  return index >= 0 && index < triggeredStates_.size() ? triggeredStates_.at(index) : nullptr;
}

void CompositionBaseObject::insertObjectInTriggeredStatesAtIndex(const ObjectRef& state, qsizetype index) {
  if (insertAndNotify(triggeredStates_, state, index, QStringLiteral("triggeredStates"))) invalidate();
}

void CompositionBaseObject::removeObjectFromTriggeredStatesAtIndex(qsizetype index) {
  if (removeAndNotify(triggeredStates_, index, QStringLiteral("triggeredStates"))) invalidate();
}

// ---- key frames -------------------------------------------------------------------------------------------

Ref<CompositionBaseState> CompositionBaseObject::objectInStatesAtIndex(qsizetype index) const {
  return index >= 0 && index < states_.size() ? states_.at(index) : nullptr;
}

void CompositionBaseObject::insertObjectInStatesAtIndex(const Ref<CompositionBaseState>& state, qsizetype index) {
  if (!state) return;
  lookupValid_ = false;
  if (!insertAndNotify(states_, state, index, QStringLiteral("states"))) return;
  lookupValid_ = false;
  stateAdded(*state);
  invalidate();  // which recaches every key frame's differences
}

void CompositionBaseObject::removeObjectFromStatesAtIndex(qsizetype index) {
  lookupValid_ = false;
  if (!removeAndNotify(states_, index, QStringLiteral("states"))) return;
  lookupValid_ = false;
  invalidate();
}

void CompositionBaseObject::setStates(const QList<Ref<CompositionBaseState>>& states) {
  states_ = states;
  states_.removeAll(nullptr);
  lookupValid_ = false;
}

void CompositionBaseObject::setStatesTriggeredStates(const QList<Ref<CompositionBaseState>>& states,
                                                     const QList<ObjectRef>& triggered) {
  setStates(states);
  triggeredStates_ = triggered;
}

void CompositionBaseObject::rebuildLookup() const {
  const qsizetype n = states_.size();
  allTimes_.resize(size_t(n));
  enabledIndexes_.clear();
  enabledTimes_.clear();
  for (qsizetype i = 0; i < n; ++i) {
    const CompositionBaseState& s = *states_.at(i);
    allTimes_[size_t(i)] = s.time().seconds();
    if (!s.isDisabled()) {
      enabledIndexes_.push_back(int(i));
      enabledTimes_.push_back(s.time().seconds());
    }
  }
  lookupSorted_ = std::is_sorted(allTimes_.begin(), allTimes_.end());
  lookupValid_ = true;
}

qsizetype CompositionBaseObject::indexForState(const CompositionBaseState& state) const {
  if (states_.isEmpty()) return 0;
  if (!lookupValid_) rebuildLookup();
  double t = state.time().seconds();
  if (lookupSorted_) return std::upper_bound(allTimes_.begin(), allTimes_.end(), t) - allTimes_.begin();
  for (qsizetype i = 0; i < states_.size(); ++i)
    if (states_.at(i)->time().seconds() > t) return i;
  return states_.size();
}

void CompositionBaseObject::addNewState(const Ref<CompositionBaseState>& state) {
  if (!state) return;
  insertObjectInStatesAtIndex(state, indexForState(*state));
}

void CompositionBaseObject::removeState(const CompositionBaseState* state) {
  qsizetype i = -1;
  for (qsizetype k = 0; k < states_.size(); ++k)
    if (states_.at(k).get() == state) {
      i = k;
      break;
    }
  if (i <= 0) return;  // not in the list, or the first key frame
  removeObjectFromStatesAtIndex(i);
}

void CompositionBaseObject::removeAndReinsertState(const Ref<CompositionBaseState>& state) {
  if (!state) return;
  qsizetype i = states_.indexOf(state);
  if (i >= 0) removeObjectFromStatesAtIndex(i);
  addNewState(state);
}

bool CompositionBaseObject::canMoveState(const CompositionBaseState* state) const {
  return !(states_.size() > 0 && states_.first().get() == state);
}

void CompositionBaseObject::setNoneAnimationState(const Ref<CompositionBaseState>& state) {
  noneAnimationState_ = state;
}

Ref<CompositionBaseState> CompositionBaseObject::noneAnimationStateOrFirstAnimationState() const {
  if (animationEnabled_ && !states_.isEmpty()) return states_.first();
  return noneAnimationState_;
}

Ref<CompositionBaseState> CompositionBaseObject::firstNoneAnimationStateState() const {
  if (states_.isEmpty()) return nullptr;
  if (states_.first() != noneAnimationState_) return states_.first();
  return states_.size() > 1 ? states_.at(1) : nullptr;
}

Ref<CompositionBaseState> CompositionBaseObject::createNewStateForTime(ObjectTime t) {
  if (!(t >= ObjectTime(0)) || t.seconds() > length()) return nullptr;
  auto state = std::dynamic_pointer_cast<CompositionBaseState>(stateClass().instantiate());
  if (!state) {
    logLine(QStringLiteral("%1: state class %2 cannot be made").arg(className(), stateClass().name()));
    return nullptr;
  }
  state->initWithCompositionBaseObject(selfAs<CompositionBaseObject>());
  fillStateWithInterpolatedValuesForTime(*state, compositionTimeFor(t));
  return state;
}

bool CompositionBaseObject::canCreateStateAtTime(ObjectTime t) const { return !stateForTime(t, false); }

Ref<CompositionBaseState> CompositionBaseObject::stateForTime(ObjectTime t, bool useExactTime) const {
  if (states_.isEmpty()) return nullptr;
  if (!lookupValid_) rebuildLookup();
  const double x = t.seconds();
  auto matches = [&](double time) { return useExactTime ? time == x : std::abs(time - x) < kMinimumStateSpacing; };
  if (lookupSorted_) {
    // Candidates lie in a window around t; the first match in it is the first in list order.
    double from = useExactTime ? x : x - 2 * kMinimumStateSpacing;
    double to = useExactTime ? x : x + 2 * kMinimumStateSpacing;
    auto it = std::lower_bound(allTimes_.begin(), allTimes_.end(), from);
    for (; it != allTimes_.end() && *it <= to; ++it)
      if (matches(*it)) return states_.at(it - allTimes_.begin());
    return nullptr;
  }
  for (const auto& s : states_)
    if (matches(s->time().seconds())) return s;
  return nullptr;
}

InterpolationStates CompositionBaseObject::statesToInterpolate(ObjectTime t) const {
  if (!animationEnabled_) return {noneAnimationState_.get(), nullptr};
  if (states_.isEmpty()) return {};
  if (!lookupValid_) rebuildLookup();
  const double x = t.seconds();
  if (lookupSorted_) {
    auto exact = std::lower_bound(allTimes_.begin(), allTimes_.end(), x);
    if (exact != allTimes_.end() && *exact == x) return {states_.at(exact - allTimes_.begin()).get(), nullptr};
    size_t k = size_t(std::upper_bound(enabledTimes_.begin(), enabledTimes_.end(), x) - enabledTimes_.begin());
    if (k < enabledTimes_.size()) {
      CompositionBaseState* after = states_.at(enabledIndexes_[k]).get();
      if (k > 0) return {states_.at(enabledIndexes_[k - 1]).get(), after};
      return {after, nullptr};
    }
    if (!enabledIndexes_.empty()) return {states_.at(enabledIndexes_.back()).get(), nullptr};
    return {noneAnimationState_.get(), nullptr};
  }
  // The list is out of order (a move not yet re-sorted): walk it as the rule reads.
  for (const auto& s : states_)
    if (s->time().seconds() == x) return {s.get(), nullptr};
  CompositionBaseState* before = nullptr;
  for (const auto& s : states_) {
    if (s->isDisabled()) continue;
    if (s->time().seconds() <= x) {
      before = s.get();
    } else {
      return before ? InterpolationStates{before, s.get()} : InterpolationStates{s.get(), nullptr};
    }
  }
  for (auto it = states_.crbegin(); it != states_.crend(); ++it)
    if (!(*it)->isDisabled()) return {it->get(), nullptr};
  return {noneAnimationState_.get(), nullptr};
}

QList<Ref<CompositionBaseState>> CompositionBaseObject::findStatesToInterpolateForTime(ObjectTime t) const {
  InterpolationStates s = statesToInterpolate(t);
  QList<Ref<CompositionBaseState>> out;
  auto ref = [this](CompositionBaseState* p) -> Ref<CompositionBaseState> {
    if (p == noneAnimationState_.get()) return noneAnimationState_;
    for (const auto& st : states_)
      if (st.get() == p) return st;
    return nullptr;
  };
  if (s.first) out.append(ref(s.first));
  if (s.second) out.append(ref(s.second));
  return out;
}

QVariantMap CompositionBaseObject::attributeDescriptionForAttribute(const QString& attributeName,
                                                                    const QString& filterName) const {
  const auto& describe = compositionServices().attributeDescription;
  return describe ? describe(attributeName, filterName) : QVariantMap();
}

float CompositionBaseObject::floatForEffectNamed(const QString& effectName, const QString& attributeName,
                                                 CompositionTime t) const {
  float fallback = attributeDescriptionForAttribute(attributeName, effectName)
                       .value(QStringLiteral("CIAttributeDefault"))
                       .toFloat();
  auto get = [&](const CompositionBaseState& s) {
    QVariant v = s.effectValue(effectName, attributeName);
    return v.isValid() ? v.toFloat() : fallback;
  };
  return valueForTime<CompositionBaseState, float>(
      t, get, [](float a, float b, double f) { return interpolateFloat(a, b, f); }, fallback);
}

Color CompositionBaseObject::colorForEffectNamed(const QString& effectName, const QString& attributeName,
                                                  CompositionTime t) const {
  auto get = [&](const CompositionBaseState& s) { return s.colorForEffectName(effectName, attributeName); };
  Color fallback = attributeDescriptionForAttribute(attributeName, effectName)
                        .value(QStringLiteral("CIAttributeDefault"))
                        .value<Color>();
  return valueForTime<CompositionBaseState, Color>(
      t, get, [](const Color& a, const Color& b, double f) { return blendColor(a, b, f); }, fallback);
}

void CompositionBaseObject::fillStateWithInterpolatedValuesForTime(CompositionBaseState& state, CompositionTime t) {
  state.setTime(objectTimeFor(t));
  Ref<CompositionBaseState> reference = noneAnimationState_;
  if (animationEnabled_) {
    InterpolationStates s = statesToInterpolate(objectTimeFor(t));
    if (s.first) {
      for (const auto& st : states_)
        if (st.get() == s.first) reference = st;
    }
  }
  if (!reference) return;
  // The effect list and values are plain values, so copies of them are deep copies.
  state.setEffects(reference->effects());
  const QVariantMap values = reference->effectValues();
  for (auto effect = values.begin(); effect != values.end(); ++effect) {
    const QVariantMap attributes = effect.value().toMap();
    for (auto attr = attributes.begin(); attr != attributes.end(); ++attr) {
      QString cls = attributeDescriptionForAttribute(attr.key(), effect.key())
                        .value(QStringLiteral("CIAttributeClass"))
                        .toString();
      if (cls == QLatin1String("NSNumber"))
        state.setEffectValue(floatForEffectNamed(effect.key(), attr.key(), t), effect.key(), attr.key());
      else if (cls == QLatin1String("CIColor"))
        state.setColor(colorForEffectNamed(effect.key(), attr.key(), t), effect.key(), attr.key());
    }
  }
}

ObjectTime CompositionBaseObject::timeForStateBeforeState(const CompositionBaseState& n) const {
  if (states_.isEmpty()) return n.time();
  qsizetype j = -1;
  for (qsizetype k = 0; k < states_.size(); ++k)
    if (states_.at(k).get() == &n) j = k;
  if (j < 0) return n.time();
  double result;
  for (;;) {
    if (j == 0) {
      auto first = firstNoneAnimationStateState();
      result = (first ? first->time().seconds() : 0.0) - kMinimumStateSpacing;
      break;
    }
    double kt = states_.at(j)->time().seconds();
    double qt = states_.at(j - 1)->time().seconds();
    if (kt - qt > 2 * kMinimumStateSpacing) {
      result = kt - kMinimumStateSpacing;
      break;
    }
    --j;
  }
  double lower = snapStartTime() - startTime_;
  return ObjectTime(std::max(result, lower));
}

ObjectTime CompositionBaseObject::timeForStateAfterState(const CompositionBaseState& p) const {
  if (states_.isEmpty()) return p.time();
  qsizetype j = -1;
  for (qsizetype k = 0; k < states_.size(); ++k)
    if (states_.at(k).get() == &p) j = k;
  if (j < 0) return p.time();
  const qsizetype last = states_.size() - 1;
  double result;
  for (;;) {
    double kt = states_.at(j)->time().seconds();
    if (j == last) {
      result = kt + kMinimumStateSpacing;
      break;
    }
    double rt = states_.at(j + 1)->time().seconds();
    if (rt - kt > 2 * kMinimumStateSpacing) {
      result = kt + kMinimumStateSpacing;
      break;
    }
    ++j;
  }
  double upper = snapEndTime() - startTime_;
  return ObjectTime(std::min(result, upper));
}

void CompositionBaseObject::validateTimeForState(const Ref<CompositionBaseState>& s) {
  if (!s || s == noneAnimationState_ || states_.isEmpty()) return;
  qsizetype i = states_.indexOf(s);
  if (i < 0) return;
  const double t = s->time().seconds();
  double c1 = t, d1 = 0, c2 = t, d2 = 0;
  if (i + 1 < states_.size()) {
    const auto& n = *states_.at(i + 1);
    if (n.time().seconds() - t < kMinimumStateSpacing) {
      c1 = timeForStateBeforeState(n).seconds();
      d1 = c1 - t;
    }
  }
  if (i > 0) {
    const auto& p = *states_.at(i - 1);
    if (t - p.time().seconds() < kMinimumStateSpacing) {
      c2 = timeForStateAfterState(p).seconds();
      d2 = t - c2;
    }
  }
  if (d1 != 0) {
    if (d2 != 0 && float(std::abs(d1)) >= float(std::abs(d2)))
      s->setTime(ObjectTime(c2));
    else
      s->setTime(ObjectTime(c1));
  } else if (d2 != 0) {
    s->setTime(ObjectTime(c2));
  }
}

// ---- change ---------------------------------------------------------------------------------------------

bool CompositionBaseObject::invalidate() {
  if (auto c = container_.lock()) {
    ObjectRef self = weak_from_this().lock();
    NotificationCenter::defaultCenter().post(kObjectChangedNotification, c.get(),
                                             {{kChangedObjectKey, self ? toVariant(self) : QVariant()}});
  }
  recacheStateDifferences();
  return true;
}

void CompositionBaseObject::recacheStateDifferences() {
  const qsizetype n = states_.size();
  bool noneInList = false;
  for (qsizetype i = 0; i < n; ++i) {
    const auto& s = states_.at(i);
    if (s == noneAnimationState_) noneInList = true;
    s->recacheDifferences(i + 1 < n ? states_.at(i + 1).get() : nullptr);
  }
  if (noneAnimationState_ && !noneInList) noneAnimationState_->recacheDifferences(nullptr);
}

QString CompositionBaseObject::description() const {
  auto track = containerTrack();
  QString text = QStringLiteral("<%1: %2> from %3 to %4 on track %5")
                     .arg(className())
                     .arg(quintptr(this), 0, 16)
                     .arg(snapStartTime().seconds(), 0, 'f', 6)
                     .arg(snapEndTime().seconds(), 0, 'f', 6)
                     .arg(track ? track->description() : QStringLiteral("(null)"));
  for (qsizetype i = 0; i < states_.size(); ++i)
    text += QStringLiteral("\n -> State %1: %2").arg(i).arg(states_.at(i)->description());
  for (qsizetype i = 0; i < triggeredStates_.size(); ++i)
    text += QStringLiteral("\n -> Triggered State %1: %2").arg(i).arg(triggeredStates_.at(i)->className());
  return text;
}

void CompositionBaseObject::sequencerLightColor(Color* light, Color* dark) const {
  if (light) *light = Color::whiteColor();
  if (dark) *dark = Color::blackColor();
}

}  // namespace tvx
