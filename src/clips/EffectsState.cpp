#include "clips/EffectsState.h"

#include <cmath>

#include "clips/Effects.h"
#include "composition/CompositionObjectsContainer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"

namespace tvx {

namespace {

void postRemovalNotice(const CompositionBaseState& state) {
  auto object = state.baseObject();
  auto container = object ? object->objectsContainer() : nullptr;
  NotificationCenter::defaultCenter().post(kEffectWillBeDeletedNotification, container.get());
}

// Undo and redo take effects out of a list through the plain list operations, which post
// nothing. This registers a step member that posts the notice when `posts` is set and, each
// time undo or redo performs it, registers its opposite for the way back. Registered after an
// insertion it runs before the undo that removes the effect again; registered before a removal
// it lands, on the redo stack, after the re-insertion, so it runs before the redo's removal.
void registerRemovalNotice(CompositionBaseState& state, bool posts) {
  UndoManager* um = state.undoManager();
  if (!um || !um->isUndoRegistrationEnabled()) return;
  auto self = std::static_pointer_cast<CompositionBaseState>(state.weak_from_this().lock());
  if (!self) return;
  CompositionBaseState* s = self.get();  // kept alive by the action's target
  um->registerUndo(self, [s, posts] {
    if (posts) postRemovalNotice(*s);
    registerRemovalNotice(*s, !posts);
  });
}

bool finite(double v) { return std::isfinite(v); }

}  // namespace

// ---- the list -------------------------------------------------------------------------------------

void StateEffects::setEffects(const QVariantList& effects) { state_.setEffects(effects); }

QVariant StateEffects::objectInEffectsAtIndex(qsizetype index) const {
  return index >= 0 && index < state_.countOfEffects() ? state_.effects().at(index) : QVariant();
}

void StateEffects::insertObjectInEffectsAtIndex(const QVariant& description, qsizetype index) {
  if (index < 0 || index > state_.countOfEffects()) {
    logLine(QStringLiteral("insertObject:inEffectsAtIndex: index %1 beyond %2 effects").arg(index).arg(state_.countOfEffects()));
    return;
  }
  UndoGrouping group(state_.undoManager());
  state_.insertEffect(description, index);
  registerRemovalNotice(state_, true);
  invalidateObject();
}

void StateEffects::removeObjectFromEffectsAtIndex(qsizetype index) {
  if (index < 0 || index >= state_.countOfEffects()) {
    logLine(QStringLiteral("removeObjectFromEffectsAtIndex: index %1 beyond %2 effects").arg(index).arg(state_.countOfEffects()));
    return;
  }
  UndoGrouping group(state_.undoManager());
  postRemovalNotice(state_);
  registerRemovalNotice(state_, false);
  state_.removeEffectAtIndex(index);
  invalidateObject();
}

bool StateEffects::canAddEffect(const QVariant& description) const {
  if (isAudioEffect(description)) return true;
  const QString name = effectName(description);
  if (name.isEmpty()) return true;
  for (const QVariant& e : state_.effects())
    if (!isAudioEffect(e) && effectName(e) == name) return false;
  return true;
}

void StateEffects::addEffect(const QVariant& description) {
  if (!canAddEffect(description)) return;
  insertObjectInEffectsAtIndex(description, state_.countOfEffects());
  state_.updateAfterUndo();
}

void StateEffects::removeEffectAtIndex(qsizetype index) {
  if (index < 0 || index >= state_.countOfEffects()) {
    logLine(QStringLiteral("removeEffectAtIndex: index %1 beyond %2 effects").arg(index).arg(state_.countOfEffects()));
    return;
  }
  UndoGrouping group(state_.undoManager());
  const QString name = effectName(state_.effects().at(index));
  removeObjectFromEffectsAtIndex(index);
  if (!name.isEmpty() && state_.effectValues().contains(name)) {
    QVariantMap values = state_.effectValues();
    values.remove(name);
    state_.setEffectValues(values);
  }
  state_.updateAfterUndo();
}

void StateEffects::moveEffect(const QString& name, qsizetype k) {
  QVariantList list = state_.effects();
  qsizetype i = -1;
  for (qsizetype j = 0; j < list.size(); ++j)
    if (effectName(list.at(j)) == name) {
      i = j;
      break;
    }
  if (i < 0) {
    logLine(QStringLiteral("effect not found."));
    return;
  }
  if (k < 0 || k > list.size()) {
    logLine(QStringLiteral("moveEffect:toIndex: index %1 beyond %2 effects").arg(k).arg(list.size()));
    return;
  }
  const QVariant description = list.at(i);
  list.insert(k, description);
  list.removeAt(i > k ? i + 1 : i);
  state_.setEffects(list);  // announces the change of "effects", then updateAfterUndo
}

// ---- values -----------------------------------------------------------------------------------------

void StateEffects::setAllEffectValues(const QVariantMap& values) {
  QVariantMap copy;
  for (auto it = values.begin(); it != values.end(); ++it)
    if (it.value().typeId() == QMetaType::QVariantMap) copy.insert(it.key(), it.value());
  state_.setEffectValues(copy);
}

QVariantMap StateEffects::effectValuesForEffectNamed(const QString& effectName) const {
  return state_.effectValues().value(effectName).toMap();
}

void StateEffects::setEffectValuesForEffectNamed(const QVariantMap& values, const QString& effectName) {
  QVariantMap all = state_.effectValues();
  all.insert(effectName, values);
  state_.setEffectValues(all);
}

QVariant StateEffects::objectForEffectName(const QString& effectName, const QString& attributeName) const {
  QVariant v = state_.effectValue(effectName, attributeName);
  if (v.isValid()) return v;
  if (auto object = state_.baseObject(); object && object->isAnimationEnabled()) {
    const auto& states = object->states();
    qsizetype i = -1;
    for (qsizetype j = 0; j < states.size(); ++j)
      if (states.at(j).get() == &state_) {
        i = j;
        break;
      }
    for (qsizetype j = i - 1; j >= 0; --j) {
      v = states.at(j)->effectValue(effectName, attributeName);
      if (v.isValid()) return v;
    }
  }
  return defaultObjectValueForEffectNamed(effectName, attributeName);
}

float StateEffects::floatForEffectName(const QString& effectName, const QString& attributeName) const {
  const QVariant v = objectForEffectName(effectName, attributeName);
  bool ok = false;
  const float f = v.toFloat(&ok);
  return ok && std::isfinite(f) ? f : 0.0f;
}

void StateEffects::storeValue(const QVariant& value, const QString& effectName, const QString& attributeName) {
  state_.setEffectValue(value, effectName, attributeName);
}

void StateEffects::setFloat(float value, const QString& effectName, const QString& attributeName) {
  storeValue(effectNumberValue(value), effectName, attributeName);
}

void StateEffects::undoSetFloat(float value, const QString& effectName, const QString& attributeName) {
  setFloat(value, effectName, attributeName);
  if (auto object = state_.baseObject()) object->updateAfterUndo();
}

void StateEffects::setColor(const Color& color, const QString& effectName, const QString& attributeName) {
  storeValue(effectColorValue(color), effectName, attributeName);
}

Color StateEffects::colorForEffectName(const QString& effectName, const QString& attributeName) const {
  return colorFromEffectValue(objectForEffectName(effectName, attributeName));
}

QVariant StateEffects::defaultObjectValueForEffectNamed(const QString& effectName, const QString& attributeName) const {
  return effectAttributeDefault(attributeName, effectName);
}

float StateEffects::defaultFloatValueForEffectNamed(const QString& effectName, const QString& attributeName) const {
  return defaultObjectValueForEffectNamed(effectName, attributeName).toFloat();
}

Color StateEffects::defaultColorValueForEffectNamed(const QString& effectName, const QString& attributeName) const {
  return colorFromEffectValue(defaultObjectValueForEffectNamed(effectName, attributeName));
}

// ---- mask and centre -----------------------------------------------------------------------------------

QRectF StateEffects::maskForEffectNamed(const QString& effectName) const {
  return maskFromEffectValue(objectForEffectName(effectName, kEffectMaskKey)).value_or(kWholeEffectMask);
}

bool StateEffects::hasMaskForEffectNamed(const QString& effectName) const {
  auto mask = maskFromEffectValue(objectForEffectName(effectName, kEffectMaskKey));
  return mask && *mask != kWholeEffectMask;
}

std::optional<QRectF> StateEffects::clampedMask(const QRectF& r) {
  if (!finite(r.x()) || !finite(r.y()) || !finite(r.width()) || !finite(r.height())) return std::nullopt;
  // In single precision, as the fractions are kept.
  float x = std::max(float(r.x()), 0.0f);
  float y = std::max(float(r.y()), 0.0f);
  float w = float(r.width());
  float h = float(r.height());
  if (x + w > 1) w = w - (x + w - 1);
  if (y + h > 1) h = h - (y + h - 1);
  if (double(w) < 0.05 || double(h) < 0.05) return std::nullopt;
  return QRectF(x, y, w, h);
}

void StateEffects::setMask(const QRectF& r, const QString& effectName) {
  if (auto mask = clampedMask(r)) undoSetMask(*mask, effectName);
}

void StateEffects::undoSetMask(const QRectF& r, const QString& effectName) {
  if (!finite(r.x()) || !finite(r.y()) || !finite(r.width()) || !finite(r.height())) return;
  storeValue(effectMaskValue(r), effectName, kEffectMaskKey);
  invalidateObject();
}

QPointF StateEffects::centerForEffectNamed(const QString& effectName) const {
  return centerFromEffectValue(objectForEffectName(effectName, kEffectCenterKey)).value_or(kMiddleEffectCenter);
}

void StateEffects::setCenter(const QPointF& p, const QString& effectName) {
  if (!finite(p.x()) || !finite(p.y())) return;
  storeValue(effectCenterValue(p), effectName, kEffectCenterKey);
  invalidateObject();
}

void StateEffects::invalidateObject() {
  if (auto object = state_.baseObject()) object->invalidate();
}

}  // namespace tvx
