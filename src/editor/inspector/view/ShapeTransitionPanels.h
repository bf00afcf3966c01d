#pragma once
// The inspector groups of shapes and transitions:
//   TransitionPropertiesViewController             "TransitionProperties": the type pop-up
//   CopyMachineTransitionPropertiesViewController  "CopyMachineTransition": colour, opacity,
//                                                  angle, width of the copy-machine filter
//   CurlTransitionPropertiesViewController         "CurlTransition": angle, radius
//   RippleTransitionPropertiesViewController       "RippleTransition": width, scale
//   ShapePropertiesViewController                  "ShapePropertiesView": filled, fill colour,
//                                                  fill around
//   PolygonShapePropertiesViewController           "PolygonShapePropertiesView": corners, star,
//                                                  ray inset
//
// Each group reads its object at the inspector's time in takeValuesFromObject and writes every
// edit through the object's setters at that time. The filter groups write the transition's
// filter inputs (numbers as floats, the colour as the filter's colour); those inputs are not
// archived, so they last until the type changes or the document is reopened.

#include "editor/inspector/view/InspectorGroupViewController.h"
#include "platform/graphics/Color.h"

class QCheckBox;
class QComboBox;

namespace tvx {

class ColorWell;
class FloatSlider;
class NumberField;

// Registers the group classes under their names and the view builders of their nibs (once).
void registerShapeAndTransitionPanels();

class TransitionPropertiesViewController : public InspectorGroupViewController {
  TVX_OBJECT(TransitionPropertiesViewController, InspectorGroupViewController)
 public:
  void takeValuesFromObject() override;
  // The pop-up's action: the inspector drops its groups (this one included), the transition
  // takes the chosen type and the inspector builds the groups of the new type.
  void transitionChosen(int index);
  QComboBox* transitionTypePopup() const;

 protected:
  void nibDidLoad() override;
};

// The base of the three filter groups: one control per filter input.
class TransitionFilterPropertiesViewController : public TransitionPropertiesViewController {
  TVX_OBJECT(TransitionFilterPropertiesViewController, TransitionPropertiesViewController)
 public:
  void takeValuesFromObject() override;
  // Writes a number input from its slider.
  void sliderChanged(const QString& input, float value);

 protected:
  void nibDidLoad() override;
  // Slider outlet -> filter input, in the group's order.
  virtual QList<std::pair<QString, QString>> sliderInputs() const { return {}; }
};

class CopyMachineTransitionPropertiesViewController : public TransitionFilterPropertiesViewController {
  TVX_OBJECT(CopyMachineTransitionPropertiesViewController, TransitionFilterPropertiesViewController)
 public:
  void takeValuesFromObject() override;
  void colorChanged(const Color& color);
  ColorWell* colorWell() const;

 protected:
  void nibDidLoad() override;
  QList<std::pair<QString, QString>> sliderInputs() const override;
};

class CurlTransitionPropertiesViewController : public TransitionFilterPropertiesViewController {
  TVX_OBJECT(CurlTransitionPropertiesViewController, TransitionFilterPropertiesViewController)
 protected:
  QList<std::pair<QString, QString>> sliderInputs() const override;
};

class RippleTransitionPropertiesViewController : public TransitionFilterPropertiesViewController {
  TVX_OBJECT(RippleTransitionPropertiesViewController, TransitionFilterPropertiesViewController)
 protected:
  QList<std::pair<QString, QString>> sliderInputs() const override;
};

class ShapePropertiesViewController : public InspectorGroupViewController {
  TVX_OBJECT(ShapePropertiesViewController, InspectorGroupViewController)
 public:
  void takeValuesFromObject() override;
  void filledChanged(bool on);
  void fillColorChanged(const Color& color);
  void fillAroundChanged(bool on);
  QCheckBox* filledButton() const;
  ColorWell* fillColorWell() const;
  QCheckBox* fillAroundButton() const;

 protected:
  void nibDidLoad() override;
};

class PolygonShapePropertiesViewController : public InspectorGroupViewController {
  TVX_OBJECT(PolygonShapePropertiesViewController, InspectorGroupViewController)
 public:
  void takeValuesFromObject() override;
  // From the slider or the field: the whole part of the value; below 3 nothing changes and the
  // controls are not refreshed.
  void numberCornersChanged(double value);
  void isStarChanged(bool on);
  void rayInsetChanged(double value);
  FloatSlider* numberCornersSlider() const;
  NumberField* numberCornersField() const;
  QCheckBox* isStarButton() const;
  FloatSlider* rayInsetSlider() const;
  NumberField* rayInsetField() const;

 protected:
  void nibDidLoad() override;
};

}  // namespace tvx
