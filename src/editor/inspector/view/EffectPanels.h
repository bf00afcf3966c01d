#pragma once
// The value panels of effects in the properties inspector, one group per effect of the key frame
// that applies at the current time:
//   EffectGroupViewController              no values ("SimpleEffectNoValues"); the base of all
//   EffectValuesViewController             the labelled sliders of the three panels below
//   SimpleEffectOneValueViewController     "SimpleEffectOneValue": the first numeric input
//   SimpleEffectTwoValuesViewController    "SimpleEffectTwoValues": the first two
//   SimpleEffectThreeValuesViewController  "SimpleEffectThreeValues": the first three
//   ChromaKeySettingsViewController        "ChromaKeySettings": colour, threshold, smoothing
//
// A panel keeps no value: each control reads the object's value at the inspector's time and a
// change is written back at that time, where the model edits the key frame within 0.1 s, makes
// one, or edits the state without animation, and records the undo. The n-th slider edits the
// filter's n-th numeric input (inputs in key order) over that input's own slider range.

#include <QList>
#include <QPointer>

#include "editor/inspector/core/EffectPanelChoice.h"
#include "editor/inspector/view/InspectorGroupViewController.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Bindings.h"

class QLabel;

namespace tvx {

class ColorWell;
class FloatSlider;

// Registers the panel classes under their names and the view builders of their nibs (once).
void registerEffectPanels();

class EffectGroupViewController : public InspectorGroupViewController {
  TVX_OBJECT(EffectGroupViewController, InspectorGroupViewController)
 public:
  // The object and the filter name of the effect the panel shows: the name and the controls
  // for it first, so that the first read of the object already knows what to read.
  void setCurrentObjectEffectName(const ObjectRef& object, const QString& effectName) override;
  // Sets the controls up for the filter (the name is already stored).
  virtual void setEffectName(const QString& /*name*/) {}

  // The group's centre and mask buttons: the canvas edits this effect's centre or mask.
  void editCenter() override;
  void editMask() override;
};

class EffectValuesViewController : public EffectGroupViewController {
  TVX_OBJECT(EffectValuesViewController, EffectGroupViewController)
 public:
  // The label fields, in slider order (none here).
  virtual QList<QLabel*> labels() const { return {}; }
  // Writes the inputs' display names into the label fields.
  void nameLabels();

  void setEffectName(const QString& name) override;
  void takeValuesFromObject() override;

  // What each slider edits (empty until an effect name that fits is set).
  const QList<inspector::EffectSlider>& sliderSetups() const { return setups_; }
  // The slider outlets, found once when the nib loaded.
  QList<FloatSlider*> valueSliders() const;
  // A slider's action: writes its value for its input at the current time.
  void valueChanged(int slider, float value);

 protected:
  // The number of sliders and the names of the slider outlets, in order.
  virtual int sliderCount() const { return 0; }
  virtual QStringList sliderOutletNames() const { return {}; }
  virtual QStringList labelOutletNames() const { return {}; }
  void nibDidLoad() override;

 private:
  QList<inspector::EffectSlider> setups_;
  QList<QPointer<FloatSlider>> sliders_;
};

class SimpleEffectOneValueViewController : public EffectValuesViewController {
  TVX_OBJECT(SimpleEffectOneValueViewController, EffectValuesViewController)
 public:
  QList<QLabel*> labels() const override;
  QString oneValueName() const;

 protected:
  int sliderCount() const override { return 1; }
  QStringList sliderOutletNames() const override { return {QStringLiteral("valueSlider")}; }
  QStringList labelOutletNames() const override { return {QStringLiteral("label")}; }
};

class SimpleEffectTwoValuesViewController : public EffectValuesViewController {
  TVX_OBJECT(SimpleEffectTwoValuesViewController, EffectValuesViewController)
 public:
  QList<QLabel*> labels() const override;

 protected:
  int sliderCount() const override { return 2; }
  QStringList sliderOutletNames() const override;
  QStringList labelOutletNames() const override;
};

class SimpleEffectThreeValuesViewController : public EffectValuesViewController {
  TVX_OBJECT(SimpleEffectThreeValuesViewController, EffectValuesViewController)
 public:
  QList<QLabel*> labels() const override;

 protected:
  int sliderCount() const override { return 3; }
  QStringList sliderOutletNames() const override;
  QStringList labelOutletNames() const override;
};

class ChromaKeySettingsViewController : public EffectGroupViewController {
  TVX_OBJECT(ChromaKeySettingsViewController, EffectGroupViewController)
 public:
  ChromaKeySettingsViewController();
  ~ChromaKeySettingsViewController() override;

  // Key-value properties the controls are bound to ("threshold", "smoothing", "color"); each
  // reads or writes the effect's input at the current time.
  float threshold() const;
  void setThreshold(float value);
  float smoothing() const;
  void setSmoothing(float value);
  Color color() const;
  void setColor(const Color& value);

  void setEffectName(const QString& name) override;
  // Announces a change of the three properties, so that the bound controls read the model again.
  void takeValuesFromObject() override;

  ColorWell* colorWell() const;
  FloatSlider* thresholdSlider() const;
  FloatSlider* smoothingSlider() const;

 private:
  float floatInput(const QString& input) const;
  void setFloatInput(float value, const QString& input, const QString& key);
  // The controls' side of the bindings.
  ui::Bindings thresholdBinding_, smoothingBinding_, colorBinding_;
  bool bound_ = false;
};

}  // namespace tvx
