#pragma once
// A key frame of a composition object: its object time, whether it is disabled (skipped by
// interpolation), its effects (an ordered list of effect descriptions) and the effect parameter
// values (effect name -> attribute name -> value). Subclasses add the values they animate.

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "composition/CompositionTime.h"
#include "composition/CompositionUndoObject.h"
#include "platform/graphics/Color.h"

namespace tvx {

class CompositionBaseObject;

class CompositionBaseState : public CompositionUndoObject {
  TVX_OBJECT(CompositionBaseState, CompositionUndoObject)
 public:
  // Time 0, enabled, no effects.
  virtual void initWithCompositionBaseObject(const Ref<CompositionBaseObject>& object);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  // A new state of the same class for the same object with copies of the effects, the effect
  // values, the time (as setTime accepts it) and the disabled flag. Subclasses add their fields.
  virtual Ref<CompositionBaseState> copy() const;

  QStringList undoKeyPaths() const override;
  UndoManager* undoManager() const override;
  void updateAfterUndo() override;

  ObjectTime time() const { return time_; }
  // Stores t only when 0 < t <= the object's length; other values are ignored. Neither
  // invalidates the object nor re-sorts its list.
  virtual void setTime(ObjectTime t);
  bool isDisabled() const { return disabled_; }
  // Stores the flag and invalidates the object.
  void setDisabled(bool disabled);
  Ref<CompositionBaseObject> baseObject() const { return object_.lock(); }
  void setBaseObject(const Ref<CompositionBaseObject>& object);

  // ---- effects
  const QVariantList& effects() const { return effects_; }
  qsizetype countOfEffects() const { return effects_.size(); }
  void insertEffect(const QVariant& effect, qsizetype index);
  void removeEffectAtIndex(qsizetype index);
  // Replaces the list's contents (recorded for undo as one removal and one insertion), then
  // updateAfterUndo.
  void setEffects(const QVariantList& effects);
  const QVariantMap& effectValues() const { return effectValues_; }
  void setEffectValues(const QVariantMap& values) { setAndNotify(effectValues_, values, QStringLiteral("effectValues")); }
  QVariant effectValue(const QString& effectName, const QString& attributeName) const;
  void setEffectValue(const QVariant& value, const QString& effectName, const QString& attributeName);
  void setColor(const Color& color, const QString& effectName, const QString& attributeName);
  // The stored colour; when none is stored, the filter's default (invalid when unknown).
  Color colorForEffectName(const QString& effectName, const QString& attributeName) const;

  // What differs from the next key frame, shown by the timeline.
  const QStringList& differencesToNextState() const { return differencesToNextState_; }
  bool hasAnyDifferencesToDescribe() const { return !differencesToNextState_.isEmpty(); }
  // The base answers the display name of each of this state's effects.
  virtual QStringList differencesToState(const CompositionBaseState* next) const;
  void recacheDifferences(const CompositionBaseState* next);

  QString description() const;

 protected:
  // Stores and announces the time without the check of setTime.
  void storeTime(ObjectTime t) { setAndNotify(time_, t, QStringLiteral("time")); }

 private:
  ObjectTime time_;
  WeakRef<CompositionBaseObject> object_;
  QVariantList effects_;
  QVariantMap effectValues_;
  bool disabled_ = false;
  QStringList differencesToNextState_;
};

}  // namespace tvx
