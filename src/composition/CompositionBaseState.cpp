#include "composition/CompositionBaseState.h"

#include "composition/CompositionBaseObject.h"

namespace tvx {

using S = CompositionBaseState;

TVX_DEFINE_CLASS(CompositionBaseState) {
  b.computed(
       "time", [](const S& s) { return QVariant(s.time().seconds()); },
       [](S& s, const QVariant& v) { s.setTime(ObjectTime(v.toDouble())); })
      .property("effectValues", &S::effectValues, &S::setEffectValues)
      .property("disabled", &S::isDisabled, &S::setDisabled)
      .computed(
          "baseObject", [](const S& s) { return toVariant(s.baseObject()); },
          [](S& s, const QVariant& v) { s.setBaseObject(objectFromVariant<CompositionBaseObject>(v)); })
      .toMany<QVariant>(
          "effects", [](const S& s) { return s.countOfEffects(); },
          [](const S& s, qsizetype i) { return s.effects().at(i); },
          [](S& s, const QVariant& v, qsizetype i) { s.insertEffect(v, i); },
          [](S& s, qsizetype i) { s.removeEffectAtIndex(i); });
}

void CompositionBaseState::initWithCompositionBaseObject(const Ref<CompositionBaseObject>& object) {
  CompositionUndoObject::init();
  object_ = object;
}

Ref<CompositionBaseState> CompositionBaseState::copy() const {
  auto made = std::dynamic_pointer_cast<CompositionBaseState>(objectClass().instantiate());
  if (!made) {
    logLine(QStringLiteral("%1: cannot make a copy of this class").arg(className()));
    return nullptr;
  }
  made->initWithCompositionBaseObject(baseObject());
  made->setEffects(effects_);
  made->setEffectValues(effectValues_);
  made->setTime(time_);
  made->setDisabled(disabled_);
  return made;
}

QStringList CompositionBaseState::undoKeyPaths() const {
  static const QStringList paths{"time", "effectValues", "disabled", "baseObject", "effects"};
  return paths;
}

UndoManager* CompositionBaseState::undoManager() const {
  auto o = object_.lock();
  return o ? o->undoManager() : nullptr;
}

void CompositionBaseState::updateAfterUndo() {
  if (auto o = object_.lock()) o->updateAfterUndo();
}

void CompositionBaseState::setTime(ObjectTime t) {
  auto o = object_.lock();
  double length = o ? o->length() : 0.0;
  if (!(t.seconds() > 0 && t.seconds() <= length)) return;
  setAndNotify(time_, t, QStringLiteral("time"));
  o->noteStateTimingChanged();
}

void CompositionBaseState::setDisabled(bool disabled) {
  setAndNotify(disabled_, disabled, QStringLiteral("disabled"));
  if (auto o = object_.lock()) {
    o->noteStateTimingChanged();
    o->invalidate();
  }
}

void CompositionBaseState::setBaseObject(const Ref<CompositionBaseObject>& object) {
  willChangeValueForKey(QStringLiteral("baseObject"));
  object_ = object;
  didChangeValueForKey(QStringLiteral("baseObject"));
}

void CompositionBaseState::insertEffect(const QVariant& effect, qsizetype index) {
  insertAndNotify(effects_, effect, index, QStringLiteral("effects"));
}

void CompositionBaseState::removeEffectAtIndex(qsizetype index) {
  removeAndNotify(effects_, index, QStringLiteral("effects"));
}

void CompositionBaseState::setEffects(const QVariantList& effects) {
  if (!effects_.isEmpty()) {
    IndexSet all = IndexSet::range(0, effects_.size());
    willChange(KeyValueChangeKind::Removal, all, QStringLiteral("effects"));
    effects_.clear();
    didChange(KeyValueChangeKind::Removal, all, QStringLiteral("effects"));
  }
  if (!effects.isEmpty()) {
    IndexSet all = IndexSet::range(0, effects.size());
    willChange(KeyValueChangeKind::Insertion, all, QStringLiteral("effects"));
    effects_ = effects;
    didChange(KeyValueChangeKind::Insertion, all, QStringLiteral("effects"));
  }
  updateAfterUndo();
}

QVariant CompositionBaseState::effectValue(const QString& effectName, const QString& attributeName) const {
  auto it = effectValues_.constFind(effectName);
  if (it == effectValues_.constEnd()) return {};
  return it.value().toMap().value(attributeName);
}

void CompositionBaseState::setEffectValue(const QVariant& value, const QString& effectName,
                                          const QString& attributeName) {
  QVariantMap values = effectValues_;
  QVariantMap attributes = values.value(effectName).toMap();
  attributes.insert(attributeName, value);
  values.insert(effectName, attributes);
  setEffectValues(values);
}

void CompositionBaseState::setColor(const Color& color, const QString& effectName, const QString& attributeName) {
  setEffectValue(QVariant::fromValue(color), effectName, attributeName);
}

Color CompositionBaseState::colorForEffectName(const QString& effectName, const QString& attributeName) const {
  QVariant v = effectValue(effectName, attributeName);
  if (v.isValid()) return v.value<Color>();
  if (auto o = object_.lock())
    return o->attributeDescriptionForAttribute(attributeName, effectName)
        .value(QStringLiteral("CIAttributeDefault"))
        .value<Color>();
  return {};
}

QStringList CompositionBaseState::differencesToState(const CompositionBaseState*) const {
  QStringList names;
  for (const QVariant& e : effects_) {
    QString name = e.toMap().value(QStringLiteral("displayName")).toString();
    if (!name.isEmpty()) names.append(name);
  }
  return names;
}

void CompositionBaseState::recacheDifferences(const CompositionBaseState* next) {
  // Without a next key frame only the key frame's own effects are told.
  differencesToNextState_ = differencesToState(next);
}

QString CompositionBaseState::description() const {
  return QStringLiteral("<%1: %2>, object: %3 at time: %4")
      .arg(className())
      .arg(quintptr(this), 0, 16)
      .arg(quintptr(object_.lock().get()), 0, 16)
      .arg(time_.seconds(), 0, 'f', 6);
}

}  // namespace tvx
