#pragma once
// The effect operations of one key frame: its ordered effect list and the parameter values of
// its effects (Effects.h gives the forms). A StateEffects is a view on a state; it keeps no data
// of its own, so any number of them may exist for one state.
//
//   StateEffects(state).addEffect(imageEffectDescription("CIBloom"));
//   StateEffects(state).setFloat(3, "CIBloom", "inputRadius");
//
// Undo: the state's "effects" and "effectValues" are recorded automatically (they are undo key
// paths of every state), so each change here is undone exactly, also where the state held no
// value before; each operation that changes the list is one undo group. Removing an effect posts the will-be-deleted notification first, and so do the
// undo and redo steps that take an effect out of the list again.
//
// Lookup of a value (objectForEffectName): the value this state stores; else, while the
// object's animation is on and the state is a key frame after the first, the value of the
// nearest earlier key frame that stores one; else the filter's default. Reading never stores.
//
// Main thread only, like the states themselves.

#include <QPointF>
#include <QRectF>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionBaseState.h"
#include "platform/graphics/Color.h"

namespace tvx {

class StateEffects {
 public:
  explicit StateEffects(CompositionBaseState& state) : state_(state) {}

  // ---- the list
  QVariantList effects() const { return state_.effects(); }
  // Replaces the list as given, then the state's updateAfterUndo.
  void setEffects(const QVariantList& effects);
  bool hasEffects() const { return state_.countOfEffects() > 0; }
  qsizetype countOfEffects() const { return state_.countOfEffects(); }
  QVariant objectInEffectsAtIndex(qsizetype index) const;
  // Inserts, then invalidates the object. An index beyond the list is refused (logged).
  void insertObjectInEffectsAtIndex(const QVariant& description, qsizetype index);
  // Posts the will-be-deleted notification, removes the description, invalidates the object.
  void removeObjectFromEffectsAtIndex(qsizetype index);
  // False when an image effect of the same name is in the list; audio effects never match.
  bool canAddEffect(const QVariant& description) const;
  // Appends when canAddEffect allows it, then updateAfterUndo; otherwise nothing.
  void addEffect(const QVariant& description);
  // Removes the description and the values stored under its name, then updateAfterUndo.
  void removeEffectAtIndex(qsizetype index);
  // Moves the first effect of that name so that it lands before the element that was at
  // `index` (positions counted before the move; the count moves it to the end). An unknown
  // name logs "effect not found."; an index beyond the list is refused.
  void moveEffect(const QString& effectName, qsizetype index);

  // ---- values
  QVariantMap allEffectValue() const { return state_.effectValues(); }
  void setAllEffectValues(const QVariantMap& values);
  // The attribute dictionary of the effect (empty when none is stored).
  QVariantMap effectValuesForEffectNamed(const QString& effectName) const;
  void setEffectValuesForEffectNamed(const QVariantMap& values, const QString& effectName);
  QVariant objectForEffectName(const QString& effectName, const QString& attributeName) const;
  float floatForEffectName(const QString& effectName, const QString& attributeName) const;
  void setFloat(float value, const QString& effectName, const QString& attributeName);
  // The same, then the object's updateAfterUndo.
  void undoSetFloat(float value, const QString& effectName, const QString& attributeName);
  void setColor(const Color& color, const QString& effectName, const QString& attributeName);
  // No colour when neither this state, an earlier key frame nor the filter gives one.
  Color colorForEffectName(const QString& effectName, const QString& attributeName) const;
  QVariant defaultObjectValueForEffectNamed(const QString& effectName, const QString& attributeName) const;
  float defaultFloatValueForEffectNamed(const QString& effectName, const QString& attributeName) const;
  Color defaultColorValueForEffectNamed(const QString& effectName, const QString& attributeName) const;

  // ---- mask and centre (fractions of the object's width and height)
  QRectF maskForEffectNamed(const QString& effectName) const;
  bool hasMaskForEffectNamed(const QString& effectName) const;
  // Clamps the rect into the object; one narrower or lower than 0.05 after that (or with a
  // component that is not a number) is ignored and the previous mask stays.
  void setMask(const QRectF& fractions, const QString& effectName);
  // The rect setMask would store; none when it would be ignored.
  static std::optional<QRectF> clampedMask(const QRectF& fractions);
  // Stores the rect as given (no clamping), then invalidates the object.
  void undoSetMask(const QRectF& fractions, const QString& effectName);
  QPointF centerForEffectNamed(const QString& effectName) const;
  // Stores the point (ignored when not a number), then invalidates the object.
  void setCenter(const QPointF& fractions, const QString& effectName);
  void undoSetCenter(const QPointF& fractions, const QString& effectName) { setCenter(fractions, effectName); }

 private:
  void storeValue(const QVariant& value, const QString& effectName, const QString& attributeName);
  void invalidateObject();
  CompositionBaseState& state_;
};

}  // namespace tvx
