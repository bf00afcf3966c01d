#pragma once
// The ten value groups (position, frame, size, scaling, corner radius, frame drawing, shadow,
// image compositing, canvas background, reset), each a group controller under its literal class
// name over one row of the binding table (inspector/core/ValueGroups.h). Their nibs are built
// from the same table: one row per binding with a label and its controls.
//
// Every edit goes through the binding's setter at the group's time and, for the groups that
// refresh, is read back; an edit the model refuses (a size below 2) is read back too, so the
// field never keeps a value the object does not have. The background group reads the colours
// when its object is set and whenever the container's colours change (undo and redo included),
// not on time changes.

#include <QList>
#include <QPointer>

class QCheckBox;
class QComboBox;

#include "editor/inspector/core/ValueGroups.h"
#include "editor/inspector/view/InspectorGroupViewController.h"

namespace tvx {

class ColorWell;
class FloatSlider;
class NumberField;
class Stepper;

class ValueGroupViewController : public InspectorGroupViewController {
  TVX_OBJECT(ValueGroupViewController, InspectorGroupViewController)
 public:
  const inspector::ValueGroupTable* table() const { return table_; }
  void nibDidLoad() override;
  void takeValuesFromObject() override;
  void currentTimeChanged() override;
  void installObjectObservers() override;
  void removeObservers() override;
  ~ValueGroupViewController() override;

  // An edit of binding `index` with the control's value, as the control's action does.
  void valueEdited(int index, const QVariant& value);

 private:
  void stopObservingContainer();
  // The controls of each binding, found once when the nib loads (a re-read runs at every tick).
  struct Controls {
    QPointer<FloatSlider> slider;
    QPointer<Stepper> stepper;
    QPointer<NumberField> field;
    QPointer<QCheckBox> check;
    QPointer<ColorWell> well;
    QPointer<QComboBox> menu;
    QList<QPointer<QWidget>> all;
    int enabledBy = -1;  // the binding whose flag enables these controls
  };
  QList<Controls> controls_;
  const inspector::ValueGroupTable* table_ = nullptr;
  WeakRef<Object> observedContainer_;
};

#define TVX_VALUE_GROUP(Name)                                  \
  class Name : public ValueGroupViewController {               \
    TVX_OBJECT(Name, ValueGroupViewController)                 \
  };
TVX_VALUE_GROUP(TranslationPropertiesViewController)
TVX_VALUE_GROUP(ObjectFramePropertiesViewController)
TVX_VALUE_GROUP(ObjectFrameRectPropertiesViewController)
TVX_VALUE_GROUP(ObjectScalingPropertiesViewController)
TVX_VALUE_GROUP(ObjectCornerRadiusPropertyViewController)
TVX_VALUE_GROUP(ObjectFrameDrawingPropertiesViewController)
TVX_VALUE_GROUP(ObjectFrameShadowPropertiesViewController)
TVX_VALUE_GROUP(ImagePropertiesViewController)
TVX_VALUE_GROUP(CompositionBackgroundPropertiesViewController)
TVX_VALUE_GROUP(InspectorGroupResetPropertiesViewController)
#undef TVX_VALUE_GROUP

// Registers the value groups' classes and the builders of their nibs (once, at start-up; again
// is harmless).
void registerValueGroups();

}  // namespace tvx
