// Keyed archiving of the composition model: the container, its tracks, the objects and their
// key-frame states. Decoding checks every value: a time that is not finite or is negative, an
// end before the start, a key frame that belongs to another object, or a value of the wrong
// type ends the decoding with an error for the document instead of a broken model.

#include <QRandomGenerator>
#include <QSet>
#include <QUuid>
#include <cmath>

#include "clips/BaseVisualization.h"
#include "clips/CompositionQTMovie.h"
#include "composition/CompositionArchiving.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionChapterMark.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionTransition.h"
#include "composition/CoreClasses.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"

namespace tvx {

namespace {

// A decoded time is usable when finite and not negative.
bool usableTime(double t) { return std::isfinite(t) && t >= 0; }

}  // namespace

void registerCompositionValueCodecs() {
  // Colours and fonts are archived by the graphics layer's codecs, filter colours by the effects'.
  registerCoreClasses();
}

QList<const ClassInfo*> compositionArchiveClasses() {
  registerCoreClasses();
  // Every model class descends from these; other kinds are allowed through their base. The
  // styles the container and its objects keep are archived with them, and the movie file
  // wrappers the clips share.
  return {&CompositionUndoObject::staticClass(), &BaseVisualization::staticClass(), &CompositionQTMovie::staticClass()};
}

// ---- key-frame states ----------------------------------------------------------------------------------

namespace {
// Whether every object inside the value (dictionaries and lists looked into) is of `allowed`
// (none: the value holds no objects at all).
bool holdsOnlyObjectsOf(const QVariant& value, const ClassInfo* allowed, int depth = 0) {
  if (depth > 64) return false;
  if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
      if (!holdsOnlyObjectsOf(it.value(), allowed, depth + 1)) return false;
    return true;
  }
  if (value.metaType() == QMetaType::fromType<QVariantList>()) {
    for (const QVariant& v : value.toList())
      if (!holdsOnlyObjectsOf(v, allowed, depth + 1)) return false;
    return true;
  }
  if (value.metaType() == QMetaType::fromType<Dictionary>()) {
    for (const Dictionary::Entry& e : value.value<Dictionary>())
      if (!holdsOnlyObjectsOf(e.first, allowed, depth + 1) || !holdsOnlyObjectsOf(e.second, allowed, depth + 1))
        return false;
    return true;
  }
  if (const ObjectRef o = objectFromVariant(value)) return allowed && o->isKindOfClass(*allowed);
  return true;
}
}  // namespace

void CompositionBaseState::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionUndoObject::encodeWithCoder(coder);
  coder.encodeObject(baseObject(), QStringLiteral("object"));
  coder.encodeDouble(time_.seconds(), QStringLiteral("time"));
  coder.encodeBool(disabled_, QStringLiteral("isDisabled"));
  coder.encodeDictionary(effectValues_, QStringLiteral("key_effectValues"));
  coder.encodeArray(effects_, QStringLiteral("key_effects"));
}

bool CompositionBaseState::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionUndoObject::initWithCoder(coder)) return false;
  object_ = coder.decodeObjectOfClassForKey<CompositionBaseObject>(QStringLiteral("object"));
  const double t = coder.decodeDoubleForKey(QStringLiteral("time"));
  if (!usableTime(t)) {
    coder.failWithError(QStringLiteral("a key frame has the time %1").arg(t));
    return false;
  }
  time_ = ObjectTime(t);
  disabled_ = coder.decodeBoolForKey(QStringLiteral("isDisabled"));
  effects_ = coder.decodeArrayForKey(QStringLiteral("key_effects"));
  const QVariantMap values = coder.decodeDictionaryForKey(QStringLiteral("key_effectValues"));
  // Effects are descriptions and values: an object kept there could own the key frame's object.
  if (!holdsOnlyObjectsOf(QVariant(effects_), nullptr) || !holdsOnlyObjectsOf(QVariant(values), nullptr)) {
    coder.failWithError(QStringLiteral("the effects of a key frame hold an object"));
    return false;
  }
  effectValues_.clear();
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it.value().metaType().id() != QMetaType::QVariantMap) {
      coder.failWithError(QStringLiteral("the values of effect \"%1\" are not a dictionary").arg(it.key()));
      return false;
    }
    effectValues_.insert(it.key(), it.value().toMap());
  }
  return !coder.hasError();
}

// ---- objects ------------------------------------------------------------------------------------------------

void CompositionBaseObject::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionUndoObject::encodeWithCoder(coder);
  coder.encodeObject(objectsContainer(), QStringLiteral("compositionObjectsContainer"));
  coder.encodeString(name_, QStringLiteral("name"));
  coder.encodeDouble(startTime_.seconds(), QStringLiteral("startTime"));
  coder.encodeDouble(endTime_.seconds(), QStringLiteral("endTime"));
  coder.encodeObject(containerTrack(), QStringLiteral("key_containerTrack"));
  coder.encodeObject(noneAnimationState_, QStringLiteral("noneAnimationState"));
  QVariantList states;
  for (const auto& s : states_) states.append(toVariant(s));
  coder.encodeArray(states, QStringLiteral("states"));
  coder.encodeArray(QVariantList(propertyNames_.begin(), propertyNames_.end()), QStringLiteral("propertyNames"));
  QVariantList dependents;
  for (const auto& d : dependentTracks_) dependents.append(toVariant(d));
  coder.encodeArray(dependents, QStringLiteral("dependentTracks"));
  coder.encodeObject(owningTrack(), QStringLiteral("owningTrack"));
  coder.encodeBool(animationEnabled_, QStringLiteral("key_animationEnabled"));
  coder.encodeInt64(qint64(compositionObjectHash_), QStringLiteral("key_compositionObjectHash"));
  coder.encodeString(uniqueID_, QStringLiteral("key_uniqueID"));
  if (!triggeredStates_.isEmpty()) {
    QVariantList triggered;
    for (const auto& t : triggeredStates_) triggered.append(toVariant(t));
    coder.encodeArray(triggered, QStringLiteral("key_triggeredStates"));
  }
  if (metaData_) coder.encodeDictionary(*metaData_, QStringLiteral("key_metaData"));
}

namespace {
// The elements of an archived array as objects of class T; false (after failing the coder) when
// one is not.
template <class T>
bool objectsOf(KeyedUnarchiver& coder, const QVariantList& list, const QString& what, QList<Ref<T>>* out) {
  for (const QVariant& v : list) {
    auto o = std::dynamic_pointer_cast<T>(objectFromVariant(v));
    if (!o) {
      coder.failWithError(QStringLiteral("%1 holds an element that is not a %2").arg(what, T::staticClass().name()));
      return false;
    }
    out->append(o);
  }
  return true;
}

// Whether `target` is among the objects, their dependents, their dependents' dependents, ...
bool dependentsReach(const QList<Ref<CompositionBaseObject>>& start, const CompositionBaseObject* target) {
  QSet<const CompositionBaseObject*> seen;
  QList<const CompositionBaseObject*> pending;
  for (const auto& o : start) pending.append(o.get());
  while (!pending.isEmpty()) {
    const CompositionBaseObject* o = pending.takeLast();
    if (o == target) return true;
    if (!o || seen.contains(o)) continue;
    seen.insert(o);
    for (const auto& d : o->dependentTracks()) pending.append(d.get());
  }
  return false;
}
}  // namespace

bool CompositionBaseObject::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionUndoObject::initWithCoder(coder)) return false;
  auto self = selfAs<CompositionBaseObject>();
  container_ = coder.decodeObjectOfClassForKey<CompositionObjectsContainer>(QStringLiteral("compositionObjectsContainer"));
  name_ = coder.decodeStringForKey(QStringLiteral("name"));
  const double start = coder.decodeDoubleForKey(QStringLiteral("startTime"));
  const double end = coder.decodeDoubleForKey(QStringLiteral("endTime"));
  if (!usableTime(start) || !usableTime(end) || end < start) {
    coder.failWithError(QStringLiteral("an object has the time span %1 to %2").arg(start).arg(end));
    return false;
  }
  setTimesUnchecked(CompositionTime(start), CompositionTime(end));
  containerTrack_ = coder.decodeObjectOfClassForKey<CompositionObjectsContainerTrack>(QStringLiteral("key_containerTrack"));

  // Every state is of the object's state class and belongs to this object.
  auto checkState = [&](const Ref<CompositionBaseState>& s) {
    if (!s->isKindOfClass(stateClass())) {
      coder.failWithError(QStringLiteral("a key frame of %1 is a %2, not a %3")
                              .arg(className(), s->className(), stateClass().name()));
      return false;
    }
    if (s->baseObject() != self) {
      coder.failWithError(QStringLiteral("a key frame of %1 belongs to another object").arg(className()));
      return false;
    }
    return true;
  };
  noneAnimationState_ = coder.decodeObjectOfClassForKey<CompositionBaseState>(QStringLiteral("noneAnimationState"));
  if (coder.hasError()) return false;
  if (noneAnimationState_ && !checkState(noneAnimationState_)) return false;
  QList<Ref<CompositionBaseState>> states;
  if (!objectsOf(coder, coder.decodeArrayForKey(QStringLiteral("states")), QStringLiteral("the key frames"), &states))
    return false;
  for (const auto& s : states)
    if (!checkState(s)) return false;
  states_ = states;
  lookupValid_ = false;

  propertyNames_.clear();
  for (const QVariant& v : coder.decodeArrayForKey(QStringLiteral("propertyNames"))) {
    if (v.metaType().id() != QMetaType::QString) {
      coder.failWithError(QStringLiteral("the property view names hold a value that is not a string"));
      return false;
    }
    propertyNames_.append(v.toString());
  }
  QList<Ref<CompositionBaseObject>> dependents;
  if (!objectsOf(coder, coder.decodeArrayForKey(QStringLiteral("dependentTracks")), QStringLiteral("the dependents"),
                 &dependents))
    return false;
  // Dependents are owned: an object that is its own dependent, directly or further down, would
  // keep itself alive for ever.
  if (dependentsReach(dependents, this)) {
    coder.failWithError(QStringLiteral("%1 is among its own dependents").arg(className()));
    return false;
  }
  dependentTracks_ = dependents;
  owningTrack_ = coder.decodeObjectOfClassForKey<CompositionBaseObject>(QStringLiteral("owningTrack"));
  if (owningTrack_.lock() == self) {
    coder.failWithError(QStringLiteral("%1 is its own owner").arg(className()));
    return false;
  }
  animationEnabled_ = coder.decodeBoolForKey(QStringLiteral("key_animationEnabled"));
  if (coder.containsValueForKey(QStringLiteral("key_compositionObjectHash")))
    compositionObjectHash_ = quint32(coder.decodeInt64ForKey(QStringLiteral("key_compositionObjectHash")));
  else
    compositionObjectHash_ = QRandomGenerator::global()->generate();
  uniqueID_ = coder.decodeStringForKey(QStringLiteral("key_uniqueID"));
  if (uniqueID_.isEmpty()) uniqueID_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
  triggeredStates_.clear();
  for (const QVariant& v : coder.decodeArrayForKey(QStringLiteral("key_triggeredStates"))) {
    ObjectRef o = objectFromVariant(v);
    if (!o) {
      coder.failWithError(QStringLiteral("the triggered states hold a value that is not an object"));
      return false;
    }
    auto* t = dynamic_cast<CompositionBaseTriggeredState*>(o.get());
    if (!t) {
      coder.failWithError(QStringLiteral("the triggered states of %1 hold a %2").arg(className(), o->className()));
      return false;
    }
    if (t->object() != self) {
      coder.failWithError(QStringLiteral("a triggered state of %1 belongs to another object").arg(className()));
      return false;
    }
    triggeredStates_.append(o);
  }
  if (coder.containsValueForKey(QStringLiteral("key_metaData"))) {
    metaData_ = coder.decodeDictionaryForKey(QStringLiteral("key_metaData"));
    // Metadata keeps plain values and styles; any other object there could own this object.
    if (!holdsOnlyObjectsOf(QVariant(*metaData_), &BaseVisualization::staticClass())) {
      coder.failWithError(QStringLiteral("the metadata of %1 hold an object that is not a style").arg(className()));
      return false;
    }
  }
  if (coder.hasError()) return false;
  if (!noneAnimationState_) {
    noneAnimationState_ = createNewStateForTime(ObjectTime(0));
    if (!noneAnimationState_) return false;
  }
  recacheStateDifferences();
  return true;
}

// ---- tracks ---------------------------------------------------------------------------------------------------

void CompositionObjectsContainerTrack::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionUndoObject::encodeWithCoder(coder);
  coder.encodeObject(objectsContainer(), QStringLiteral("compositionObjectsContainer"));
  QVariantList clips;
  for (const auto& c : clips_) clips.append(toVariant(c));
  coder.encodeSet(clips, QStringLiteral("key_clips"));
  coder.encodeInt32(trackNumber_, QStringLiteral("trackID"));
  coder.encodeBool(disabled_, QStringLiteral("key_disabled"));
  coder.encodeBool(trackLocked_, QStringLiteral("key_trackLocked"));
}

bool CompositionObjectsContainerTrack::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionUndoObject::initWithCoder(coder)) return false;
  QList<Ref<CompositionBaseObject>> clips;
  if (!objectsOf(coder, coder.decodeSetForKey(QStringLiteral("key_clips")), QStringLiteral("a track's clips"), &clips))
    return false;
  clips_.clear();
  for (const auto& c : clips)
    if (!containsClip(c.get())) clips_.append(c);
  disabled_ = coder.decodeBoolForKey(QStringLiteral("key_disabled"));
  trackNumber_ = coder.decodeInt32ForKey(QStringLiteral("trackID"));
  if (trackNumber_ < 0) {
    coder.failWithError(QStringLiteral("a track has the number %1").arg(trackNumber_));
    return false;
  }
  container_ = coder.decodeObjectOfClassForKey<CompositionObjectsContainer>(QStringLiteral("compositionObjectsContainer"));
  trackLocked_ = coder.decodeBoolForKey(QStringLiteral("key_trackLocked"));
  return !coder.hasError();
}

// ---- container ---------------------------------------------------------------------------------------------------

void CompositionObjectsContainer::encodeWithCoder(KeyedArchiver& coder) const {
  registerCompositionValueCodecs();
  CompositionUndoObject::encodeWithCoder(coder);
  auto list = [](const auto& items) {
    QVariantList out;
    for (const auto& i : items) out.append(toVariant(i));
    return out;
  };
  coder.encodeArray(list(objects_), QStringLiteral("objects"));
  coder.encodeSize(canvasSize_, QStringLiteral("canvasSize"));
  coder.encodeArray(list(projectMouseVisualizations_), QStringLiteral("key_projectMouseVisualizations"));
  coder.encodeArray(list(projectTextVisualizations_), QStringLiteral("key_projectTextVisualizations"));
  coder.encodeArray(list(tracks_), QStringLiteral("key_containerTracks"));
  coder.encodeObject(backgroundColor1_.isValid() ? QVariant::fromValue(backgroundColor1_) : QVariant(),
                     QStringLiteral("key_backgroundColor1"));
  coder.encodeObject(backgroundColor2_.isValid() ? QVariant::fromValue(backgroundColor2_) : QVariant(),
                     QStringLiteral("key_backgroundColor2"));
  coder.encodeFloat(audioExtentScale_, QStringLiteral("key_audioExtentScaling"));
  coder.encodeArray(list(chapterMarks_), QStringLiteral("key_chapterMarks"));
}

bool CompositionObjectsContainer::initWithCoder(KeyedUnarchiver& coder) {
  registerCompositionValueCodecs();
  if (!CompositionUndoObject::initWithCoder(coder)) return false;
  setUpFreshLists();
  observeTimeChanges();
  renderMode_ = 0;
  backgroundReflects_ = false;
  auto objects = [&](const QString& key, QList<ObjectRef>* out) {
    for (const QVariant& v : coder.decodeArrayForKey(key)) {
      ObjectRef o = objectFromVariant(v);
      if (!o) {
        coder.failWithError(QStringLiteral("\"%1\" holds a value that is not an object").arg(key));
        return false;
      }
      out->append(o);
    }
    return true;
  };
  // Kept only once checked: a refused list held by the container (the container among its own
  // styles, say) would keep it alive for ever.
  QList<ObjectRef> mouseStyles, textStyles;
  if (!objects(QStringLiteral("key_projectMouseVisualizations"), &mouseStyles) ||
      !objects(QStringLiteral("key_projectTextVisualizations"), &textStyles))
    return false;
  // The composition's styles are styles: anything else kept there could own the container.
  for (const auto* list : {&mouseStyles, &textStyles})
    for (const ObjectRef& o : *list)
      if (!o->isKindOfClass(BaseVisualization::staticClass())) {
        coder.failWithError(QStringLiteral("the composition's styles hold a %1").arg(o->className()));
        return false;
      }
  projectMouseVisualizations_ = mouseStyles;
  projectTextVisualizations_ = textStyles;
  if (!objectsOf(coder, coder.decodeArrayForKey(QStringLiteral("key_containerTracks")), QStringLiteral("the tracks"),
                 &tracks_))
    return false;
  if (!objectsOf(coder, coder.decodeArrayForKey(QStringLiteral("objects")), QStringLiteral("the objects"), &objects_))
    return false;
  const QSizeF size = coder.decodeSizeForKey(QStringLiteral("canvasSize"));
  if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() < 0 || size.height() < 0) {
    coder.failWithError(QStringLiteral("the canvas has the size %1 x %2").arg(size.width()).arg(size.height()));
    return false;
  }
  canvasSize_ = QSizeF(float(size.width()), float(size.height()));
  auto color = [&](const QString& key) {
    const QVariant v = coder.decodeObjectForKey(key);
    if (!v.isValid()) return Color();
    if (v.metaType() != QMetaType::fromType<Color>()) {
      coder.failWithError(QStringLiteral("\"%1\" is not a colour").arg(key));
      return Color();
    }
    return v.value<Color>();
  };
  backgroundColor1_ = color(QStringLiteral("key_backgroundColor1"));
  backgroundColor2_ = color(QStringLiteral("key_backgroundColor2"));
  audioExtentScale_ = coder.decodeFloatForKey(QStringLiteral("key_audioExtentScaling"));
  QList<Ref<CompositionChapterMark>> marks;
  if (!objectsOf(coder, coder.decodeArrayForKey(QStringLiteral("key_chapterMarks")), QStringLiteral("the chapter marks"),
                 &marks))
    return false;
  for (const auto& mark : marks)  // a set: each mark once
    if (!chapterMarks_.contains(mark)) chapterMarks_.append(mark);
  if (coder.hasError()) return false;
  removeDamagedTransitions();
  return true;
}

void CompositionObjectsContainer::giveTracksToObjectsWithoutOne() {
  // The timeline's rules take every object's track for granted: an object that a damaged or
  // foreign archive left without a track of this composition goes on the first lane.
  int placed = 0;
  for (const auto& object : objects_) {
    const auto track = object->containerTrack();
    if (track && tracks_.contains(track)) continue;
    object->setContainerTrack(trackByNumber(0));
    ++placed;
  }
  if (placed > 0)
    logLine(QStringLiteral("%1 object(s) of the composition had no track of it; they were put on the first lane").arg(placed));
}

void CompositionObjectsContainer::removeDamagedTransitions() {
  auto inHere = [&](const Ref<CompositionRectangularObject>& clip) {
    return clip && !isTransition(*clip) && objects_.contains(std::static_pointer_cast<CompositionBaseObject>(clip));
  };
  for (qsizetype i = objects_.size() - 1; i >= 0; --i) {
    auto transition = std::dynamic_pointer_cast<CompositionTransition>(objects_.at(i));
    if (!transition) continue;
    const auto from = transition->fromObject(), to = transition->toObject();
    if (inHere(from) && inHere(to) && from != to) continue;
    logLine(QStringLiteral("A transition without both of its clips in the composition was removed (%1)")
                .arg(transition->uniqueID()));
    objects_.removeAt(i);
    for (const auto& track : tracks_) track->removeClip(transition.get());
    if (from && from->toTransition() == transition) from->setCompositionToTransition(nullptr);
    if (to && to->fromTransition() == transition) to->setCompositionFromTransition(nullptr);
  }
  // A clip's link counts only when the transition links the clip back.
  for (const auto& object : objects_) {
    auto clip = std::dynamic_pointer_cast<CompositionRectangularObject>(object);
    if (!clip || isTransition(*clip)) continue;
    if (auto incoming = clip->fromTransition()) {
      auto t = std::dynamic_pointer_cast<CompositionTransition>(incoming);
      if ((t && t->toObject() != clip) || !objects_.contains(std::static_pointer_cast<CompositionBaseObject>(incoming)))
        clip->setCompositionFromTransition(nullptr);
    }
    if (auto outgoing = clip->toTransition()) {
      auto t = std::dynamic_pointer_cast<CompositionTransition>(outgoing);
      if ((t && t->fromObject() != clip) || !objects_.contains(std::static_pointer_cast<CompositionBaseObject>(outgoing)))
        clip->setCompositionToTransition(nullptr);
    }
  }
}

}  // namespace tvx
