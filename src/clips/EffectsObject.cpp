#include "clips/EffectsObject.h"

#include <QHash>
#include <QSet>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "clips/Effects.h"
#include "clips/EffectsState.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/Interpolation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"

namespace tvx {

// ---- filter instances ------------------------------------------------------------------------------

namespace {

const QString kRectangularClass = QStringLiteral("CompositionRectangularObject");
const QString kAudioClipClass = QStringLiteral("CompositionAudioTrackObject");

struct FilterCache {
  WeakRef<const Object> owner;  // tells a live entry from one of a dead object at the same address
  QHash<QString, FilterRef> filters;
  QSet<QString> missing;  // names already reported as unknown
};

std::mutex gCachesMutex;
std::unordered_map<const Object*, FilterCache>& caches() {
  static std::unordered_map<const Object*, FilterCache> table;
  return table;
}

// The cache of a live object, made on first use; caches of objects that are gone are dropped
// whenever a new one is made. Called with gCachesMutex held.
FilterCache& cacheFor(const CompositionBaseObject& object) {
  auto& table = caches();
  const Object* key = &object;
  auto it = table.find(key);
  if (it != table.end()) {
    if (it->second.owner.lock().get() == key) return it->second;
    table.erase(it);
  }
  for (auto i = table.begin(); i != table.end();) i = i->second.owner.expired() ? table.erase(i) : std::next(i);
  FilterCache& made = table[key];
  made.owner = object.weak_from_this();
  return made;
}

}  // namespace

FilterRef effectFilterForObject(const CompositionBaseObject& object, const QString& filterName) {
  std::lock_guard lock(gCachesMutex);
  FilterCache& cache = cacheFor(object);
  auto it = cache.filters.constFind(filterName);
  if (it != cache.filters.constEnd()) return it.value();
  FilterRef filter = filterName.isEmpty() ? nullptr : Filter::filterWithName(filterName);
  if (!filter) {
    // An unknown name comes from a document, not from a programming error: report and go on.
    if (!cache.missing.contains(filterName)) {
      cache.missing.insert(filterName);
      logLine(QStringLiteral("Filter was nil! (no filter named \"%1\")").arg(filterName));
    }
    return nullptr;
  }
  cache.filters.insert(filterName, filter);
  return filter;
}

void forgetEffectFiltersOfObject(const CompositionBaseObject& object) {
  std::lock_guard lock(gCachesMutex);
  caches().erase(&object);
}

// ---- descriptions -----------------------------------------------------------------------------------------

ObjectEffects::ObjectEffects(CompositionBaseObject& object) : object_(object) { installEffectSupport(); }

bool ObjectEffects::isVisibleKind() const {
  return object_.isKindOfClass(kRectangularClass) && !object_.isKindOfClass(kAudioClipClass);
}

bool ObjectEffects::filterWithNameHasAttributeNamed(const QString& filterName, const QString& attributeName) const {
  FilterRef filter = filterWithName(filterName);
  return filter && filter->attributes().contains(attributeName);
}

QStringList ObjectEffects::attributeNamesOfClassNamed(const QString& className, const QString& filterName,
                                                      bool preferLocalized) const {
  return effectAttributeNamesOfClass(className, filterName, preferLocalized);
}

QStringList ObjectEffects::floatAttributeNamesForFilterWithName(const QString& filterName, bool preferLocalized) const {
  return attributeNamesOfClassNamed(QString::fromLatin1(FilterAttribute::ClassNumber), filterName, preferLocalized);
}

float ObjectEffects::defaultFloatValueForEffectNamed(const QString& effectName, const QString& attributeName) const {
  return effectAttributeDefault(attributeName, effectName).toFloat();
}

Color ObjectEffects::defaultColorValueForEffectNamed(const QString& effectName, const QString& attributeName) const {
  return colorFromEffectValue(effectAttributeDefault(attributeName, effectName));
}

QString ObjectEffects::localizedNameForEffect(const QString& effectName) const {
  if (object_.isKindOfClass(kRectangularClass)) return Filter::localizedNameForFilterName(effectName);
  return QStringLiteral("Not localized");
}

QString ObjectEffects::classNameForPropertyInspectorForEffectNamed(const QString& effectName) const {
  return propertyInspectorClassNameForEffectNamed(effectName);
}

QString ObjectEffects::nibNameForEffectNamed(const QString& effectName) const {
  return tvx::nibNameForEffectNamed(effectName);
}

void ObjectEffects::setDefaultValuesForEffect(const QVariant& description, CompositionBaseState& state) {
  if (!isVisibleKind() || isAudioEffect(description)) return;
  const QString name = effectName(description);
  FilterRef filter = filterWithName(name);
  if (!filter) return;
  filter->setDefaults();
  const QVariantMap attributes = filter->attributes();
  const QString classKey = QString::fromLatin1(FilterAttribute::Class);
  QVariantMap values;
  for (auto it = attributes.begin(); it != attributes.end(); ++it) {
    if (it.value().typeId() != QMetaType::QVariantMap) continue;
    const QString cls = it.value().toMap().value(classKey).toString();
    if (cls == QLatin1String(FilterAttribute::ClassNumber))
      values.insert(it.key(), effectNumberValue(defaultFloatValueForEffectNamed(name, it.key())));
    else if (cls == QLatin1String(FilterAttribute::ClassColor))
      values.insert(it.key(), effectColorValue(defaultColorValueForEffectNamed(name, it.key())));
  }
  StateEffects(state).setEffectValuesForEffectNamed(values, name);
}

// ---- the governing key frame ----------------------------------------------------------------------------------

Ref<CompositionBaseState> ObjectEffects::refOf(CompositionBaseState* state) const {
  if (!state) return nullptr;
  return std::static_pointer_cast<CompositionBaseState>(state->weak_from_this().lock());
}

Ref<CompositionBaseState> ObjectEffects::stateForEffectsAtTime(ObjectTime t) const {
  return refOf(object_.statesToInterpolate(t).first);
}

QVariantList ObjectEffects::effectsAtTime(CompositionTime t) const {
  auto state = stateForEffectsAtTime(object_.objectTimeFor(t));
  return state ? state->effects() : QVariantList();
}

bool ObjectEffects::hasEffectsAtTime(CompositionTime t) const {
  auto state = stateForEffectsAtTime(object_.objectTimeFor(t));
  return state && state->countOfEffects() > 0;
}

Ref<CompositionBaseState> ObjectEffects::nextStateAfterState(const CompositionBaseState* state) const {
  if (!state) return nullptr;
  const auto& states = object_.states();
  for (qsizetype i = 0; i < states.size(); ++i)
    if (states.at(i).get() == state) return i + 1 < states.size() ? states.at(i + 1) : nullptr;
  return nullptr;
}

// ---- editing the list at a time -------------------------------------------------------------------------------

void ObjectEffects::removeEffectAtIndex(qsizetype index, CompositionTime t) {
  auto state = stateForEffectsAtTime(object_.objectTimeFor(t));
  if (!state) return;
  UndoGrouping group(object_.undoManager());
  StateEffects(*state).removeEffectAtIndex(index);
}

void ObjectEffects::moveEffect(const QString& effectName, qsizetype index, CompositionTime t) {
  auto state = stateForEffectsAtTime(object_.objectTimeFor(t));
  if (!state) return;
  UndoGrouping group(object_.undoManager());
  StateEffects(*state).moveEffect(effectName, index);
}

void ObjectEffects::setEffects(const QVariantList& effects, CompositionTime t) {
  auto state = stateForEffectsAtTime(object_.objectTimeFor(t));
  if (!state) return;
  UndoGrouping group(object_.undoManager());
  StateEffects(*state).setEffects(effects);
  object_.recacheStateDifferences();
  object_.updateAfterUndo();
}

bool ObjectEffects::canAddEffect(const QVariant& description, CompositionTime t) const {
  // Transitions take no effects.
  if (isAudioEffect(description) || CompositionObjectsContainer::isTransition(object_)) return false;
  auto state = stateForEffectsAtTime(object_.objectTimeFor(t));
  return state && StateEffects(*state).canAddEffect(description);
}

void ObjectEffects::addEffect(const QVariant& description, CompositionTime t) {
  if (isAudioEffect(description) && isVisibleKind()) {
    logLine(QStringLiteral("%1: an audio effect cannot be added to a visible object").arg(object_.className()));
    return;
  }
  UndoGrouping group(object_.undoManager());
  Ref<CompositionBaseState> target;
  if (!object_.isAnimationEnabled()) {
    target = object_.noneAnimationState();
    if (!target) return;
    StateEffects(*target).addEffect(description);
  } else {
    const ObjectTime u = object_.objectTimeFor(t);
    target = object_.stateForTime(u, false);
    if (target) {
      StateEffects(*target).addEffect(description);
    } else {
      // A new key frame at t with the values there; outside the object none can be made.
      target = object_.createNewStateForTime(u);
      if (!target) {
        logLine(QStringLiteral("%1: no key frame can be made at %2 for an effect")
                    .arg(object_.className())
                    .arg(t.seconds()));
        return;
      }
      StateEffects(*target).addEffect(description);
      object_.addNewState(target);
    }
  }
  setDefaultValuesForEffect(description, *target);
  object_.updateAfterUndo();
}

void ObjectEffects::addEffectAtPreciseTime(const QVariant& description, CompositionTime t, double) {
  if (isAudioEffect(description) && isVisibleKind()) {
    logLine(QStringLiteral("%1: an audio effect cannot be added to a visible object").arg(object_.className()));
    return;
  }
  UndoGrouping group(object_.undoManager());
  Ref<CompositionBaseState> target;
  if (object_.isAnimationEnabled()) {
    // The window is fixed: the timeline's tolerance only decides what its drag check shows.
    const double u = object_.objectTimeFor(t).seconds();
    for (const auto& s : object_.states()) {
      const double st = s->time().seconds();
      if (st >= u - CompositionBaseObject::kMinimumStateSpacing && st <= u + CompositionBaseObject::kMinimumStateSpacing)
        target = s;
    }
    if (!target) {
      target = object_.createNewStateForTime(ObjectTime(u));
      if (target) object_.addNewState(target);
    }
  }
  if (!target) target = object_.noneAnimationState();
  if (!target) return;
  StateEffects(*target).addEffect(description);
  setDefaultValuesForEffect(description, *target);
  object_.invalidate();
}

bool ObjectEffects::canAddEffect(const QVariant& description, CompositionTime t, CompositionTime* from,
                                 CompositionTime* to, double tolerance, Ref<CompositionBaseState>* doubleInState) const {
  if (isAudioEffect(description) || CompositionObjectsContainer::isTransition(object_)) return false;
  const double u = object_.objectTimeFor(t).seconds();
  Ref<CompositionBaseState> candidate;
  bool existing = false;
  if (object_.isAnimationEnabled()) {
    for (const auto& s : object_.states()) {
      const double st = s->time().seconds();
      if (st >= u - tolerance && st <= u) candidate = s;
    }
    existing = bool(candidate);
    if (!candidate) candidate = stateForEffectsAtTime(ObjectTime(u));
    if (!candidate) candidate = object_.noneAnimationState();
  } else {
    candidate = object_.noneAnimationState();
    existing = true;
  }
  if (!candidate) return false;
  const bool allowed = StateEffects(*candidate).canAddEffect(description);
  if (allowed) {
    if (from) *from = existing ? object_.compositionTimeFor(candidate->time()) : object_.compositionTimeFor(ObjectTime(u));
    if (to) {
      auto next = object_.isAnimationEnabled() ? nextStateAfterState(candidate.get()) : nullptr;
      *to = next ? object_.compositionTimeFor(next->time()) : object_.endTime();
    }
  } else if (doubleInState) {
    *doubleInState = candidate;
  }
  return allowed;
}

// ---- values at a time -------------------------------------------------------------------------------------------

namespace {

// The interpolation fraction between the two states around t.
double fractionBetween(const CompositionBaseObject& o, const CompositionBaseState& a, const CompositionBaseState& b,
                       CompositionTime t) {
  const double ta = o.startTime().seconds() + a.time().seconds();
  const double tb = o.startTime().seconds() + b.time().seconds();
  return (t.seconds() - ta) / (tb - ta);
}

}  // namespace

float ObjectEffects::floatForEffectNamed(const QString& effectName, const QString& attributeName,
                                         CompositionTime t) const {
  const InterpolationStates s = object_.statesToInterpolate(object_.objectTimeFor(t));
  if (!s.first) return defaultFloatValueForEffectNamed(effectName, attributeName);
  const float a = StateEffects(*s.first).floatForEffectName(effectName, attributeName);
  if (!s.second) return a;
  const float b = StateEffects(*s.second).floatForEffectName(effectName, attributeName);
  return interpolateFloat(a, b, fractionBetween(object_, *s.first, *s.second, t));
}

Color ObjectEffects::colorForEffectNamed(const QString& effectName, const QString& attributeName,
                                         CompositionTime t) const {
  const InterpolationStates s = object_.statesToInterpolate(object_.objectTimeFor(t));
  if (!s.first) return defaultColorValueForEffectNamed(effectName, attributeName);
  const Color a = StateEffects(*s.first).colorForEffectName(effectName, attributeName);
  if (!s.second) return a;
  const Color b = StateEffects(*s.second).colorForEffectName(effectName, attributeName);
  return blendColor(a, b, double(float(fractionBetween(object_, *s.first, *s.second, t))));
}

QRectF ObjectEffects::maskForEffect(const QString& effectName, CompositionTime t) const {
  const InterpolationStates s = object_.statesToInterpolate(object_.objectTimeFor(t));
  if (!s.first) return kWholeEffectMask;
  const QRectF a = StateEffects(*s.first).maskForEffectNamed(effectName);
  if (!s.second) return a;
  const QRectF b = StateEffects(*s.second).maskForEffectNamed(effectName);
  return interpolateRect(a, b, fractionBetween(object_, *s.first, *s.second, t));
}

QPointF ObjectEffects::centerForEffect(const QString& effectName, CompositionTime t) const {
  const InterpolationStates s = object_.statesToInterpolate(object_.objectTimeFor(t));
  if (!s.first) return kMiddleEffectCenter;
  const QPointF a = StateEffects(*s.first).centerForEffectNamed(effectName);
  if (!s.second) return a;
  const QPointF b = StateEffects(*s.second).centerForEffectNamed(effectName);
  const double f = fractionBetween(object_, *s.first, *s.second, t);
  return QPointF(interpolateFloat(float(a.x()), float(b.x()), f), interpolateFloat(float(a.y()), float(b.y()), f));
}

Ref<CompositionBaseState> ObjectEffects::stateToWriteAt(CompositionTime t, bool* made) const {
  *made = false;
  if (!object_.isAnimationEnabled()) return object_.noneAnimationState();
  const ObjectTime u = object_.objectTimeFor(t);
  if (auto near = object_.stateForTime(u, false)) return near;
  auto fresh = object_.createNewStateForTime(u);
  *made = bool(fresh);
  return fresh;
}

template <class Write> void ObjectEffects::writeAt(CompositionTime t, Write write) {
  bool made = false;
  auto state = stateToWriteAt(t, &made);
  if (!state) return;
  write(StateEffects(*state));
  if (made) object_.addNewState(state);
}

void ObjectEffects::setFloat(float value, const QString& effectName, const QString& attributeName, CompositionTime t) {
  UndoGrouping group(object_.undoManager());
  bool wrote = false;
  writeAt(t, [&](StateEffects s) {
    s.setFloat(value, effectName, attributeName);
    wrote = true;
  });
  if (!wrote) return;
  auto container = object_.objectsContainer();
  NotificationCenter::defaultCenter().post(kObjectChangedNotification, container.get());
  object_.invalidate();
}

void ObjectEffects::setColor(const Color& color, const QString& effectName, const QString& attributeName,
                             CompositionTime t) {
  UndoGrouping group(object_.undoManager());
  bool wrote = false;
  writeAt(t, [&](StateEffects s) {
    s.setColor(color, effectName, attributeName);
    wrote = true;
  });
  if (wrote) object_.invalidate();
}

void ObjectEffects::setMask(const QRectF& fractions, const QString& effectName, CompositionTime t) {
  // A mask that would be ignored makes no key frame either.
  if (!StateEffects::clampedMask(fractions)) return;
  UndoGrouping group(object_.undoManager());
  bool wrote = false;
  writeAt(t, [&](StateEffects s) {
    s.setMask(fractions, effectName);
    wrote = true;
  });
  if (wrote) object_.invalidate();
}

void ObjectEffects::setCenter(const QPointF& fractions, const QString& effectName, CompositionTime t) {
  if (!std::isfinite(fractions.x()) || !std::isfinite(fractions.y())) return;
  UndoGrouping group(object_.undoManager());
  bool wrote = false;
  writeAt(t, [&](StateEffects s) {
    s.setCenter(fractions, effectName);
    wrote = true;
  });
  if (wrote) object_.invalidate();
}

}  // namespace tvx
