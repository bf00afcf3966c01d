/*
 * Builds, on first use, the table that ties each inspector control to a getter and a setter of the
 * composition model. Small factory functions turn member-function pointers into `read` and `write`
 * closures; makeTables() groups them by controller class, and valueGroupTable() hands out pointers
 * into the finished list. The closures hold no object: the caller passes the object and the time
 * on every call, so one table serves all objects. A `write` first casts the object to the kind it
 * needs and answers false, without touching it, when that fails.
 */
#include "editor/inspector/core/ValueGroups.h"

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "platform/graphics/Color.h"

namespace tvx::inspector {

namespace {

using Rectangular = CompositionRectangularObject;

// A dynamic_cast of a null pointer gives null, so the one test after it covers both no object and
// an object of another kind.
template <class T> const T* as(const Object* o) { return dynamic_cast<const T*>(o); }
template <class T> T* as(Object& o) { return dynamic_cast<T*>(&o); }

// Wraps the colour as its own type, so that `value<Color>()` in the write closures gets the same
// type back.
QVariant colourValue(const Color& c) { return QVariant::fromValue(c); }

// A float value of a rectangular object read and written for a time.
ValueBinding number(const char* label, const char* control, const char* field, float min, float max,
                    float (Rectangular::*get)(CompositionTime) const, void (Rectangular::*set)(float, CompositionTime),
                    NumberControl kind = NumberControl::Slider, const char* enabledBy = "") {
  // The closures below capture the member-function pointers by value, so the binding stays usable
  // after this function returns.
  ValueBinding b;
  b.label = QString::fromLatin1(label);
  b.kind = ValueKind::Number;
  // The order matters: the slider or stepper comes first and the number field second, as
  // ValueBinding::outlets requires.
  b.outlets = {QString::fromLatin1(control), QString::fromLatin1(field)};
  b.control = kind;
  // The limits are only carried as data. `write` does not compare with them, so a value outside
  // the range reaches the setter unchanged.
  b.minimum = min;
  b.maximum = max;
  b.enabledBy = QString::fromLatin1(enabledBy);
  b.read = [get](const Object* o, CompositionTime t) {
    const auto* r = as<Rectangular>(o);
    return QVariant(r ? (r->*get)(t) : 0.0f);
  };
  // The answer true means that the setter was called; the setter itself reports nothing back.
  b.write = [set](Object& o, const QVariant& v, CompositionTime t) {
    auto* r = as<Rectangular>(o);
    if (!r) return false;
    (r->*set)(v.toFloat(), t);
    return true;
  };
  return b;
}

ValueBinding flag(const char* label, const char* outlet, bool (Rectangular::*get)(CompositionTime) const,
                  void (Rectangular::*set)(bool, CompositionTime)) {
  ValueBinding b;
  b.label = QString::fromLatin1(label);
  // The kind has to be set here because a new binding starts as ValueKind::Number. The limits keep
  // their defaults, which mean nothing for a check box.
  b.kind = ValueKind::Flag;
  b.outlets = {QString::fromLatin1(outlet)};
  b.read = [get](const Object* o, CompositionTime t) {
    const auto* r = as<Rectangular>(o);
    return QVariant(r ? (r->*get)(t) : false);
  };
  b.write = [set](Object& o, const QVariant& v, CompositionTime t) {
    auto* r = as<Rectangular>(o);
    if (!r) return false;
    (r->*set)(v.toBool(), t);
    return true;
  };
  return b;
}

ValueBinding colour(const char* label, const char* outlet, Color (Rectangular::*get)(CompositionTime) const,
                    void (Rectangular::*set)(const Color&, CompositionTime), const char* enabledBy) {
  ValueBinding b;
  b.label = QString::fromLatin1(label);
  b.kind = ValueKind::Colour;
  b.outlets = {QString::fromLatin1(outlet)};
  b.enabledBy = QString::fromLatin1(enabledBy);
  // Without a rectangular object the result is an invalid QVariant, so a reader can tell "no
  // colour" from a real colour such as black.
  b.read = [get](const Object* o, CompositionTime t) {
    const auto* r = as<Rectangular>(o);
    return r ? colourValue((r->*get)(t)) : QVariant();
  };
  b.write = [set](Object& o, const QVariant& v, CompositionTime t) {
    auto* r = as<Rectangular>(o);
    // Without the canConvert test, a variant of another type would turn into a default-constructed
    // Color and overwrite the object's colour.
    if (!r || !v.canConvert<Color>()) return false;
    (r->*set)(v.value<Color>(), t);
    return true;
  };
  return b;
}

// One side of the size: a side below the minimum is refused; the origin and the other side stay.
ValueBinding side(const char* label, const char* stepper, const char* field, bool width) {
  // The kind stays at the default, ValueKind::Number. `width` chooses the side and is captured by
  // both closures, so the two bindings of the size group share this code.
  ValueBinding b;
  b.label = QString::fromLatin1(label);
  b.outlets = {QString::fromLatin1(stepper), QString::fromLatin1(field)};
  b.control = NumberControl::Stepper;
  b.minimum = 0;
  b.maximum = 100000;
  b.read = [width](const Object* o, CompositionTime t) {
    const auto* r = as<Rectangular>(o);
    if (!r) return QVariant(0.0f);
    const Rect rect = r->rectForTime(t);
    return QVariant(width ? rect.width() : rect.height());
  };
  b.write = [width](Object& o, const QVariant& v, CompositionTime t) {
    auto* r = as<Rectangular>(o);
    const float value = v.toFloat();
    // The comparison is negated so that NaN is refused too, since NaN >= 2 is false. 1.9 is
    // refused and 2 is taken; a variant that is not a number converts to 0 and is refused.
    if (!r || !(value >= kMinimumEditedSide)) return false;
    // The model takes a whole rectangle, so the current one for this time is read, one side
    // replaced and the result written back. Width 400 on a 300 x 200 rectangle gives 400 x 200 at
    // the same origin.
    Rect rect = r->rectForTime(t);
    (width ? rect.size.width : rect.size.height) = value;
    r->setRectForTime(rect, t);
    return true;
  };
  return b;
}

// A double of a rectangular object shown as a float.
ValueBinding ratioLike(const char* label, const char* slider, const char* field, float min, float max,
                       double (Rectangular::*get)(CompositionTime) const, void (Rectangular::*set)(double, CompositionTime)) {
  // Kind and control stay at their defaults, a number with a slider.
  ValueBinding b;
  b.label = QString::fromLatin1(label);
  b.outlets = {QString::fromLatin1(slider), QString::fromLatin1(field)};
  b.minimum = min;
  b.maximum = max;
  b.read = [get](const Object* o, CompositionTime t) {
    const auto* r = as<Rectangular>(o);
    return QVariant(r ? float((r->*get)(t)) : 0.0f);
  };
  // The edit passes through float before it is widened, so an entered 0.1 reaches the model as
  // about 0.1000000015.
  b.write = [set](Object& o, const QVariant& v, CompositionTime t) {
    auto* r = as<Rectangular>(o);
    if (!r) return false;
    (r->*set)(double(v.toFloat()), t);
    return true;
  };
  return b;
}

// `first` chooses between the container's two colours. The time argument of both closures is
// ignored, because these colours have no value per time.
ValueBinding backgroundColour(const char* label, const char* outlet, bool first) {
  ValueBinding b;
  b.label = QString::fromLatin1(label);
  b.kind = ValueKind::Colour;
  b.outlets = {QString::fromLatin1(outlet)};
  b.read = [first](const Object* o, CompositionTime) {
    const auto* c = as<CompositionObjectsContainer>(o);
    return c ? colourValue(first ? c->backgroundColor1() : c->backgroundColor2()) : QVariant();
  };
  b.write = [first](Object& o, const QVariant& v, CompositionTime) {
    auto* c = as<CompositionObjectsContainer>(o);
    if (!c || !v.canConvert<Color>()) return false;
    if (first)
      c->setBackgroundColor1(v.value<Color>());
    else
      c->setBackgroundColor2(v.value<Color>());
    return true;
  };
  return b;
}

// Each block fills one group and appends a copy of it, so a group must be complete before its
// append. The order of the bindings within a group is the order in which a reader of the table
// meets them.
QList<ValueGroupTable> makeTables() {
  const NumberControl stepper = NumberControl::Stepper;
  QList<ValueGroupTable> t;

  ValueGroupTable translation{QStringLiteral("TranslationPropertiesViewController"),
                              QStringLiteral("TranslationPropertiesView.nib")};
  // The last argument replaces the default slider by a stepper for both coordinates.
  translation.bindings = {
      number("X", "xStepper", "xText", -100000, 100000, &Rectangular::xPositionForTime, &Rectangular::setXPositionForTime, stepper),
      number("Y", "yStepper", "yText", -100000, 100000, &Rectangular::yPositionForTime, &Rectangular::setYPositionForTime, stepper)};
  t.append(translation);

  ValueGroupTable frame{QStringLiteral("ObjectFramePropertiesViewController"),
                        QStringLiteral("ObjectFramePropertiesView.nib")};
  frame.bindings = {
      number("Rotation", "rotationSlider", "rotationField", -360, 360, &Rectangular::rotationForTime, &Rectangular::setRotationForTime),
      number("Opacity", "opacitySlider", "opacityField", 0, 1, &Rectangular::opacityForTime, &Rectangular::setOpacityForTime)};
  t.append(frame);

  ValueGroupTable size{QStringLiteral("ObjectFrameRectPropertiesViewController"),
                       QStringLiteral("ObjectFrameRectProperties.nib")};
  size.bindings = {side("Width", "widthStepper", "widthField", true), side("Height", "heightStepper", "heightField", false)};
  t.append(size);

  ValueGroupTable scaling{QStringLiteral("ObjectScalingPropertiesViewController"), QStringLiteral("ObjectScaling.nib")};
  // Both lower limits lie above zero, so neither range includes a factor of 0.
  scaling.bindings = {
      ratioLike("Scaling", "scalingSlider", "scalingField", 0.01f, 10, &Rectangular::scalingFactorForTime, &Rectangular::setScalingFactorForTime),
      ratioLike("Ratio", "ratioSlider", "ratioField", 0.1f, 10, &Rectangular::ratioForTime, &Rectangular::setRatioForTime)};
  t.append(scaling);

  ValueGroupTable corner{QStringLiteral("ObjectCornerRadiusPropertyViewController"),
                         QStringLiteral("ObjectCornerRadiusPropertyView.nib")};
  // The group holds a single value, so an edit has no second value here that would need to be read
  // again.
  corner.refreshesAfterEdit = false;
  corner.bindings = {number("Radius", "radiusSlider", "radiusField", 0, 200, &Rectangular::cornerRadiusForTime,
                            &Rectangular::setCornerRadiusForTime)};
  t.append(corner);

  ValueGroupTable drawing{QStringLiteral("ObjectFrameDrawingPropertiesViewController"),
                          QStringLiteral("ObjectFrameDrawingPropertiesView.nib")};
  // "drawsFrameButton" is the outlet of the flag and also the `enabledBy` of the other two
  // bindings. The names are matched as text, so renaming one without the others breaks the link.
  drawing.bindings = {
      flag("Draw frame", "drawsFrameButton", &Rectangular::drawsFrameAtTime, &Rectangular::setDrawsFrameForTime),
      number("Thickness", "frameThicknessSlider", "frameThicknessField", 0, 50, &Rectangular::frameThicknessForTime,
             &Rectangular::setFrameThicknessForTime, NumberControl::Slider, "drawsFrameButton"),
      colour("Color", "frameColorWell", &Rectangular::frameColorForTime, &Rectangular::setFrameColorForTime, "drawsFrameButton")};
  t.append(drawing);

  ValueGroupTable shadow{QStringLiteral("ObjectFrameShadowPropertiesViewController"),
                         QStringLiteral("ObjectFrameShadowPropertiesView.nib")};
  // One constant serves as the flag's outlet and as the `enabledBy` of the bindings after it,
  // which keeps the names equal.
  const char* on = "drawsShadowButton";
  shadow.bindings = {
      flag("Draw shadow", on, &Rectangular::drawsShadowAtTime, &Rectangular::setDrawsShadowForTime),
      colour("Color", "shadowColorWell", &Rectangular::shadowColorForTime, &Rectangular::setShadowColorForTime, on),
      number("Opacity", "shadowOpacitySlider", "shadowOpacityField", 0, 1, &Rectangular::shadowOpacityForTime,
             &Rectangular::setShadowOpacityForTime, NumberControl::Slider, on),
      number("Radius", "shadowRadiusSlider", "shadowRadiusField", 0, 50, &Rectangular::shadowRadiusForTime,
             &Rectangular::setShadowRadiusForTime, NumberControl::Slider, on),
      number("Distance", "shadowDistanceSlider", "shadowDistanceField", 0, 100, &Rectangular::shadowDistanceForTime,
             &Rectangular::setShadowDistanceForTime, NumberControl::Slider, on),
      number("Angle", "shadowAngleSlider", "shadowAngleField", -360, 360, &Rectangular::shadowAngleForTime,
             &Rectangular::setShadowAngleForTime, NumberControl::Slider, on)};
  t.append(shadow);

  ValueGroupTable image{QStringLiteral("ImagePropertiesViewController"), QStringLiteral("ImagePropertiesView.nib")};
  image.refreshesAfterEdit = false;
  ValueBinding rop;
  rop.label = QStringLiteral("Compositing");
  rop.kind = ValueKind::Choice;
  rop.outlets = {QStringLiteral("imageROP")};
  // The value is an index into this list, so `read` can return the stored operation number
  // unchanged as the item to show.
  rop.choices = compositingOperationTitles();
  rop.read = [](const Object* o, CompositionTime) {
    const auto* i = as<CompositionImageObject>(o);
    return QVariant(i ? int(i->rop()) : 0);
  };
  rop.write = [](Object& o, const QVariant& v, CompositionTime) {
    auto* i = as<CompositionImageObject>(o);
    if (!i) return false;
    // Item 7 stores operation 7; -1, no choice, and anything above 12 store 1.
    i->setROP(compositingOperationForItem(v.toInt()));
    return true;
  };
  image.bindings = {rop};
  t.append(image);

  ValueGroupTable background{QStringLiteral("CompositionBackgroundPropertiesViewController"),
                             QStringLiteral("CompositionBackgroundPropertiesView")};
  // The colours are read without a time, so a move of the editor's time cannot change what this
  // group shows.
  background.followsTime = false;
  background.refreshesAfterEdit = false;
  background.bindings = {backgroundColour("Top", "backgroundColor1Well", true),
                         backgroundColour("Bottom", "backgroundColor2Well", false)};
  t.append(background);

  ValueGroupTable reset{QStringLiteral("InspectorGroupResetPropertiesViewController"),
                        QStringLiteral("CompositionInspectorReset.nib")};
  reset.refreshesAfterEdit = false;
  ValueBinding resetButton;
  resetButton.label = QStringLiteral("Reset");
  resetButton.kind = ValueKind::Action;
  resetButton.outlets = {QStringLiteral("resetButton")};
  // An action sets no `read`, and calling an empty std::function throws, so code that walks the
  // bindings must test `read` first. The value and the time are ignored.
  resetButton.write = [](Object& o, const QVariant&, CompositionTime) {
    auto* b = as<CompositionBaseObject>(o);
    if (!b) return false;
    b->reset();
    return true;
  };
  reset.bindings = {resetButton};
  t.append(reset);
  return t;
}

}  // namespace

const QStringList& compositingOperationTitles() {
  // The position is the stored number: "Clear" is 0, "Source Over" 2, "XOR" 9 and "Plus Lighter"
  // 12. Moving a title would make the menu write a different operation from the one it names.
  static const QStringList titles = {
      QStringLiteral("Clear"),           QStringLiteral("Copy"),           QStringLiteral("Source Over"),
      QStringLiteral("Source In"),       QStringLiteral("Source Out"),     QStringLiteral("Source Atop"),
      QStringLiteral("Destination Over"), QStringLiteral("Destination In"), QStringLiteral("Destination Out"),
      QStringLiteral("XOR"),             QStringLiteral("Plus Darker"),    QStringLiteral("Highlight"),
      QStringLiteral("Plus Lighter")};
  return titles;
}

const QList<ValueGroupTable>& valueGroupTables() {
  // A function-local static is built at the first call, once even with several threads, and stays
  // unchanged afterwards.
  static const QList<ValueGroupTable> tables = makeTables();
  return tables;
}

const ValueGroupTable* valueGroupTable(const QString& controllerClass) {
  // The loop variable must be a reference: the returned pointer then refers to the static list's
  // own element, which stays valid while the program runs. With a copy it would dangle. An unknown
  // class name gives null.
  for (const auto& t : valueGroupTables())
    if (t.controllerClass == controllerClass) return &t;
  return nullptr;
}

}  // namespace tvx::inspector
