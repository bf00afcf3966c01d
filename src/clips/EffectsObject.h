#pragma once
// The effect operations of a composition object that work at a time: which key frame governs
// the effects at a time, adding, removing and moving effects there (making a key frame where
// the rules ask for one), reading parameters interpolated between key frames and writing them
// at a time. Also the object's filter instances: one per effect name, made on first request,
// shared by all its key frames, kept while the object lives and never archived.
//
// Times: arguments named `t` are composition times; ObjectTime arguments are object times.
//
// Interpolation: between two key frames a and b around t the fraction is
// f = (t − Ta) / (Tb − Ta) (double precision, Ta and Tb the key frames' composition times);
// numbers give a + (b − a)·f (difference in single precision, result rounded to it), colours
// blend by f rounded to single precision, masks and centres interpolate each component. With
// one key frame its value holds; with none, the filter's default (the whole object for the
// mask, its middle for the centre). There is no easing.
//
// Undo: each operation that changes the model is one undo group of the object's undo manager;
// what it changes is recorded by the states' and the object's automatic undo, so undo puts
// back exactly what was there (a key frame the operation made goes away again).
//
// Main thread only.

#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionBaseState.h"
#include "platform/graphics/Color.h"
#include "platform/imaging/Filter.h"

namespace tvx {

// The object's filter instance for an effect name, made on first request. Null for a name no
// filter is registered under (a document from a newer program, for instance): that is logged
// once per object and name ("Filter was nil!"), and the effect is left out of the drawing.
FilterRef effectFilterForObject(const CompositionBaseObject& object, const QString& filterName);
// Drops the object's filter instances (they hold the last picture drawn).
void forgetEffectFiltersOfObject(const CompositionBaseObject& object);

class ObjectEffects {
 public:
  explicit ObjectEffects(CompositionBaseObject& object);

  // ---- filters and their descriptions
  FilterRef filterWithName(const QString& filterName) const { return effectFilterForObject(object_, filterName); }
  bool filterWithNameHasAttributeNamed(const QString& filterName, const QString& attributeName) const;
  QStringList attributeNamesOfClassNamed(const QString& className, const QString& filterName,
                                         bool preferLocalized = false) const;
  QStringList floatAttributeNamesForFilterWithName(const QString& filterName, bool preferLocalized = false) const;
  float defaultFloatValueForEffectNamed(const QString& effectName, const QString& attributeName) const;
  Color defaultColorValueForEffectNamed(const QString& effectName, const QString& attributeName) const;
  // "Not localized" for the base kind; visible (rectangular) objects answer the filter's
  // display name.
  QString localizedNameForEffect(const QString& effectName) const;
  QString classNameForPropertyInspectorForEffectNamed(const QString& effectName) const;
  QString nibNameForEffectNamed(const QString& effectName) const;
  // Visible objects store the filter's defaults for every number and colour input in the
  // state, replacing what the state held for the effect (mask and centre included); the base
  // kind, sound clips and audio descriptions store nothing.
  void setDefaultValuesForEffect(const QVariant& description, CompositionBaseState& state);

  // ---- the governing key frame
  // The first of the states interpolated at the object time; null when there is none.
  Ref<CompositionBaseState> stateForEffectsAtTime(ObjectTime t) const;
  QVariantList effectsAtTime(CompositionTime t) const;
  bool hasEffectsAtTime(CompositionTime t) const;
  Ref<CompositionBaseState> nextStateAfterState(const CompositionBaseState* state) const;

  // ---- editing the list at a time
  void removeEffectAtIndex(qsizetype index, CompositionTime t);
  void moveEffect(const QString& effectName, qsizetype index, CompositionTime t);
  // Sets the governing key frame's list, then every key frame recomputes its differences.
  void setEffects(const QVariantList& effects, CompositionTime t);
  // False for audio descriptions (visible objects draw image effects only) and where no key
  // frame governs t; otherwise the governing key frame's canAddEffect.
  bool canAddEffect(const QVariant& description, CompositionTime t) const;
  // Adds to the key frame within 0.1 s of t (making one at t when there is none and t lies in
  // the object), or to the none-animation state while animation is off; then sets the
  // effect's defaults there, also for a name the key frame already had. Audio descriptions are
  // refused (logged).
  void addEffect(const QVariant& description, CompositionTime t);
  // The timeline drop: the last key frame within [u − 0.1, u + 0.1] of the object time u
  // (both ends included), else a new key frame at u, else the none-animation state.
  void addEffectAtPreciseTime(const QVariant& description, CompositionTime t, double tolerance);
  // The timeline's drag check. When it answers true, `from` and `to` (each optional) receive
  // the span the effect would cover; when false, `doubleInState` receives the key frame that
  // already holds an effect of that name.
  bool canAddEffect(const QVariant& description, CompositionTime t, CompositionTime* from, CompositionTime* to,
                    double tolerance, Ref<CompositionBaseState>* doubleInState) const;

  // ---- values at a time
  float floatForEffectNamed(const QString& effectName, const QString& attributeName, CompositionTime t) const;
  Color colorForEffectNamed(const QString& effectName, const QString& attributeName, CompositionTime t) const;
  QRectF maskForEffect(const QString& effectName, CompositionTime t) const;
  QPointF centerForEffect(const QString& effectName, CompositionTime t) const;
  // Writes into the key frame within 0.1 s of t, or into a new key frame at t (nothing outside
  // the object), or into the none-animation state while animation is off. The number setter
  // posts "objectChanged" before invalidating the object.
  void setFloat(float value, const QString& effectName, const QString& attributeName, CompositionTime t);
  void setColor(const Color& color, const QString& effectName, const QString& attributeName, CompositionTime t);
  void setMask(const QRectF& fractions, const QString& effectName, CompositionTime t);
  void setCenter(const QPointF& fractions, const QString& effectName, CompositionTime t);

  CompositionBaseObject& object() const { return object_; }

 private:
  bool isVisibleKind() const;
  // The state a per-time setter writes into; `made` is set when it is a new key frame that the
  // caller adds after writing.
  Ref<CompositionBaseState> stateToWriteAt(CompositionTime t, bool* made) const;
  template <class Write> void writeAt(CompositionTime t, Write write);
  Ref<CompositionBaseState> refOf(CompositionBaseState* state) const;

  CompositionBaseObject& object_;
};

}  // namespace tvx
