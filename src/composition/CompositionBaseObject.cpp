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

// ---- change ---------------------------------------------------------------------------------------------

bool CompositionBaseObject::invalidate() {
  // Observers of the notice read the key frames' differences, so they are brought up to date first.
  recacheStateDifferences();
  postObjectChanged();
  return true;
}

void CompositionBaseObject::postObjectChanged() {
  if (auto c = container_.lock()) {
    ObjectRef self = weak_from_this().lock();
    NotificationCenter::defaultCenter().post(kObjectChangedNotification, c.get(),
                                             {{kChangedObjectKey, self ? toVariant(self) : QVariant()}});
  }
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
