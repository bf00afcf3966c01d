/*
 * Builds the inspector groups for transitions and shapes and moves values between their controls
 * and the selected object. The registered view builders create the controls under outlet names,
 * and the controllers fetch them by the same names, connecting them in nibDidLoad and filling them
 * in takeValuesFromObject. User edits go through the change methods to the object's setters; the
 * shape groups then read the object again so that dependent controls follow. A control whose
 * outlet is not found is skipped without a message, so a name has to be changed in the builder and
 * the controller together.
 */
#include "editor/inspector/view/ShapeTransitionPanels.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <cmath>

#include "clips/Effects.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionShapeState.h"
#include "composition/CompositionTransition.h"
#include "composition/Helpers.h"
#include "editor/controls/view/ValueControls.h"
#include "editor/inspector/view/GroupNibBuilder.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

TVX_DEFINE_CLASS(TransitionPropertiesViewController) {}
TVX_DEFINE_CLASS(TransitionFilterPropertiesViewController) {}
TVX_DEFINE_CLASS(CopyMachineTransitionPropertiesViewController) {}
TVX_DEFINE_CLASS(CurlTransitionPropertiesViewController) {}
TVX_DEFINE_CLASS(RippleTransitionPropertiesViewController) {}
TVX_DEFINE_CLASS(ShapePropertiesViewController) {}
TVX_DEFINE_CLASS(PolygonShapePropertiesViewController) {}

namespace {

const QString kTable = QStringLiteral("PropertyInspectors");

QString text(const char* key) { return localizedString(QString::fromLatin1(key), kTable); }

// A slider over the filter input's own slider range.
FloatSlider* inputSlider(GroupNibBuilder& g, const QString& outlet, const QString& label, const QString& filter,
                         const QString& input) {
  auto* s = new FloatSlider;
  // The range comes from the filter's own description of the input. Where the description has no
  // slider minimum or maximum, that end falls back to 0 or 1.
  const QVariantMap d = effectAttributeDescription(input, filter);
  s->setFloatRange(d.value(QStringLiteral("CIAttributeSliderMin"), 0.0).toFloat(),
                   d.value(QStringLiteral("CIAttributeSliderMax"), 1.0).toFloat());
  return g.addRow(outlet, s, label);
}

// A filter input that is unset or not a number reads as 0, so the slider still gets a defined
// position.
float floatOf(const QVariant& v) {
  bool ok = false;
  const float f = v.toFloat(&ok);
  return ok ? f : 0.0f;
}

}  // namespace

void registerShapeAndTransitionPanels() {
  static bool registered = false;
  if (registered) return;
  // Set before the work starts, so a later call returns at once and the builders are registered a
  // single time.
  registered = true;
  // The body throws the pointer away; what counts is that staticClass() is called for the listed
  // classes while the list is built.
  for (const ClassInfo* cls :
       {&TransitionPropertiesViewController::staticClass(), &TransitionFilterPropertiesViewController::staticClass(),
        &CopyMachineTransitionPropertiesViewController::staticClass(),
        &CurlTransitionPropertiesViewController::staticClass(), &RippleTransitionPropertiesViewController::staticClass(),
        &ShapePropertiesViewController::staticClass(), &PolygonShapePropertiesViewController::staticClass()})
    (void)cls;

  ui::registerViewBuilder(QStringLiteral("TransitionProperties"), [](Object*) {
    GroupNibBuilder g;
    auto* popup = new QComboBox;
    // Item index = transition type.
    for (const char* key : {"_TransitionType_Mix", "_TransitionType_CopyMachine", "_TransitionType_PageCurl",
                            "_TransitionType_Ripple", "_TransitionType_WhiteFlash"})
      popup->addItem(text(key));
    // The order of the titles is part of the stored data: transitionChosen passes the row number
    // straight to setTransitionType. Choosing the ripple title, row 3, stores type 3, so a new
    // title inserted above it would change the meaning of the rows below.
    g.addRow(QStringLiteral("transitionTypePopup"), popup, text("_TransitionType_Label"));
    return g.finish();
  });
  ui::registerViewBuilder(QStringLiteral("CopyMachineTransition"), [](Object*) {
    GroupNibBuilder g;
    const QString filter = QStringLiteral("CICopyMachineTransition");
    // The colour has its own control and its own handlers in the controller, because
    // sliderInputs() covers numeric inputs alone.
    auto* well = new ColorWell;
    well->setFixedSize(44, 22);
    g.addRow(QStringLiteral("colorWell"), well, text("_TransitionInput_Color"));
    // The outlet and input names here are paired again in
    // CopyMachineTransitionPropertiesViewController::sliderInputs(); the two lists have to agree,
    // or a slider appears that reads and writes nothing.
    inputSlider(g, QStringLiteral("opacitySlider"), text("_TransitionInput_Opacity"), filter, QStringLiteral("inputOpacity"));
    inputSlider(g, QStringLiteral("angleSlider"), text("_TransitionInput_Angle"), filter, QStringLiteral("inputAngle"));
    inputSlider(g, QStringLiteral("widthSlider"), text("_TransitionInput_Width"), filter, QStringLiteral("inputWidth"));
    return g.finish();
  });
  ui::registerViewBuilder(QStringLiteral("CurlTransition"), [](Object*) {
    GroupNibBuilder g;
    const QString filter = QStringLiteral("CIPageCurlTransition");
    // The range is looked up per filter, so this angle slider can span other values than the
    // copy-machine one although the input name is the same.
    inputSlider(g, QStringLiteral("angleSlider"), text("_TransitionInput_Angle"), filter, QStringLiteral("inputAngle"));
    inputSlider(g, QStringLiteral("radiusSlider"), text("_TransitionInput_Radius"), filter, QStringLiteral("inputRadius"));
    return g.finish();
  });
  ui::registerViewBuilder(QStringLiteral("RippleTransition"), [](Object*) {
    GroupNibBuilder g;
    const QString filter = QStringLiteral("CIRippleTransition");
    inputSlider(g, QStringLiteral("widthSlider"), text("_TransitionInput_Width"), filter, QStringLiteral("inputWidth"));
    inputSlider(g, QStringLiteral("scaleSlider"), text("_TransitionInput_Scale"), filter, QStringLiteral("inputScale"));
    return g.finish();
  });
  ui::registerViewBuilder(QStringLiteral("ShapePropertiesView"), [](Object*) {
    GroupNibBuilder g;
    // The check box carries its own title, so the row's label is left empty.
    g.addRow(QStringLiteral("filledButton"), new QCheckBox(text("_Shape_Filled")), QString());
    auto* well = new ColorWell;
    well->setFixedSize(44, 22);
    g.addRow(QStringLiteral("fillColorWell"), well, text("_Shape_FillColor"));
    g.addRow(QStringLiteral("fillAroundButton"), new QCheckBox(text("_Shape_FillAround")), QString());
    return g.finish();
  });
  ui::registerViewBuilder(QStringLiteral("PolygonShapePropertiesView"), [](Object*) {
    GroupNibBuilder g;
    auto* corners = new FloatSlider;
    // This limits the slider, not the shape: a number arriving from the field is capped by
    // CompositionShapeState::kMaximumNumberOfCorners in numberCornersChanged.
    corners->setFloatRange(3, 20);
    g.addRow(QStringLiteral("numberCornersSlider"), corners, text("_Polygon_Corners"));
    auto* cornersField = new NumberField;
    // Decimals are shown because the corner count can lie between two whole numbers, such as 4.5,
    // at a time inside an animation; an edit is still cut to a whole number.
    cornersField->setDecimals(2);
    g.addRow(QStringLiteral("numberCornersField"), cornersField, QStringLiteral(" "));
    g.addRow(QStringLiteral("isStarButton"), new QCheckBox(text("_Polygon_Star")), QString());
    auto* inset = new FloatSlider;
    inset->setFloatRange(0, 1);
    g.addRow(QStringLiteral("rayInsetSlider"), inset, text("_Polygon_RayInset"));
    auto* insetField = new NumberField;
    insetField->setDecimals(2);
    g.addRow(QStringLiteral("rayInsetField"), insetField, QStringLiteral(" "));
    return g.finish();
  });
}

// ---- transition type ---------------------------------------------------------------------------

QComboBox* TransitionPropertiesViewController::transitionTypePopup() const {
  return outlet<QComboBox>(QStringLiteral("transitionTypePopup"));
}

void TransitionPropertiesViewController::nibDidLoad() {
  // The pop-up is also the context object of the connection, so Qt drops the connection when the
  // widget is destroyed. The activated signal comes from a user's choice, not from
  // setCurrentIndex.
  if (QComboBox* popup = transitionTypePopup())
    QObject::connect(popup, &QComboBox::activated, popup, [this](int index) { transitionChosen(index); });
}

void TransitionPropertiesViewController::takeValuesFromObject() {
  const auto transition = currentObjectAs<CompositionTransition>();
  QComboBox* popup = transitionTypePopup();
  if (!transition || !popup) return;
  const QSignalBlocker quiet(popup);
  // A type without a row shows as no selection: with the five titles of the builder, type 4
  // selects the last row and type 5 gives -1.
  popup->setCurrentIndex(transition->transitionType() < popup->count() ? int(transition->transitionType()) : -1);
}

// Replaces the type between two notifications, so the groups shown for the old type are gone
// before the change and the new ones are built from the changed transition.
void TransitionPropertiesViewController::transitionChosen(int index) {
  const auto transition = currentObjectAs<CompositionTransition>();
  if (!transition || index < 0) return;
  // The inspector drops every group, this one too, while this runs: stay alive until the end.
  const ObjectRef keepAlive = self();
  // Fetched once and used for both notifications, so that emptying and filling name the same
  // container as their sender.
  const auto container = transition->objectsContainer();
  auto& center = NotificationCenter::defaultCenter();
  // Has to come before setTransitionType: which filter group belongs in the inspector depends on
  // the type, and a group left standing would read inputs of a filter that is no longer in use.
  center.post(kEmptyInspectorNotification, container.get());
  transition->setTransitionType(index);
  center.post(kFillInspectorNotification, container.get());
}

// ---- transition filters ------------------------------------------------------------------------

void TransitionFilterPropertiesViewController::nibDidLoad() {
  // The type pop-up is not in these groups.
  for (const auto& [outletName, input] : sliderInputs()) {
    // The slider is looked up by the subclass's outlet name; a pair without a matching slider is
    // passed over and the rest are still connected.
    FloatSlider* slider = outlet<FloatSlider>(outletName);
    if (!slider) continue;
    // The lambda lives on after the loop, while the list returned by sliderInputs() is a temporary
    // that ends with it, so the handler needs a string of its own.
    const QString key = input;
    QObject::connect(slider, &FloatSlider::floatValueChanged, slider, [this, key](float v) { sliderChanged(key, v); });
  }
}

// Shared by the filter groups: the subclass's pairs decide which input goes to which slider. With
// no transition selected the sliders keep their last positions.
void TransitionFilterPropertiesViewController::takeValuesFromObject() {
  const auto transition = currentObjectAs<CompositionTransition>();
  if (!transition) return;
  for (const auto& [outletName, input] : sliderInputs())
    if (FloatSlider* slider = outlet<FloatSlider>(outletName)) slider->setFloatValue(floatOf(transition->filterValueForKey(input)));
}

// Infinite and NaN values are dropped before they reach the filter. The value is stored as a float
// variant, which floatOf reads back in takeValuesFromObject.
void TransitionFilterPropertiesViewController::sliderChanged(const QString& input, float value) {
  if (const auto transition = currentObjectAs<CompositionTransition>(); transition && std::isfinite(value))
    transition->setFilterValueForKey(QVariant(value), input);
}

// The outlet name comes first and the filter input second. Both base methods walk this list, so
// adding a pair here connects the slider and also keeps it up to date, provided the builder
// creates it.
QList<std::pair<QString, QString>> CopyMachineTransitionPropertiesViewController::sliderInputs() const {
  return {{QStringLiteral("opacitySlider"), QStringLiteral("inputOpacity")},
          {QStringLiteral("angleSlider"), QStringLiteral("inputAngle")},
          {QStringLiteral("widthSlider"), QStringLiteral("inputWidth")}};
}

// These names match the "CurlTransition" builder. The outlet "angleSlider" also exists in the
// copy-machine group, without conflict, because a controller looks up outlets of its own view.
QList<std::pair<QString, QString>> CurlTransitionPropertiesViewController::sliderInputs() const {
  return {{QStringLiteral("angleSlider"), QStringLiteral("inputAngle")},
          {QStringLiteral("radiusSlider"), QStringLiteral("inputRadius")}};
}

// These names match the "RippleTransition" builder; width and scale are plain numbers, so the base
// class does all the work for this group.
QList<std::pair<QString, QString>> RippleTransitionPropertiesViewController::sliderInputs() const {
  return {{QStringLiteral("widthSlider"), QStringLiteral("inputWidth")},
          {QStringLiteral("scaleSlider"), QStringLiteral("inputScale")}};
}

ColorWell* CopyMachineTransitionPropertiesViewController::colorWell() const {
  return outlet<ColorWell>(QStringLiteral("colorWell"));
}

void CopyMachineTransitionPropertiesViewController::nibDidLoad() {
  // The base call connects the three sliders; without it only the colour well would respond.
  TransitionFilterPropertiesViewController::nibDidLoad();
  if (ColorWell* well = colorWell())
    QObject::connect(well, &ColorWell::colorChanged, well, [this](const Color& c) { colorChanged(c); });
}

void CopyMachineTransitionPropertiesViewController::takeValuesFromObject() {
  TransitionFilterPropertiesViewController::takeValuesFromObject();
  const auto transition = currentObjectAs<CompositionTransition>();
  ColorWell* well = colorWell();
  if (!transition || !well) return;
  // The input holds a FilterColor, not a Color, so it is converted on the way in here and on the
  // way out in colorChanged. If the stored variant cannot be converted, the well keeps the colour
  // it shows.
  const QVariant stored = transition->filterValueForKey(QStringLiteral("inputColor"));
  if (stored.canConvert<FilterColor>()) well->setColor(colorFromCIColor(stored.value<FilterColor>()));
}

void CopyMachineTransitionPropertiesViewController::colorChanged(const Color& color) {
  const auto transition = currentObjectAs<CompositionTransition>();
  // An invalid colour is dropped, so the filter keeps the colour it has.
  if (!transition || !color.isValid()) return;
  transition->setFilterValueForKey(QVariant::fromValue(ciColor(color)), QStringLiteral("inputColor"));
}

// ---- shape -------------------------------------------------------------------------------------

QCheckBox* ShapePropertiesViewController::filledButton() const { return outlet<QCheckBox>(QStringLiteral("filledButton")); }
ColorWell* ShapePropertiesViewController::fillColorWell() const { return outlet<ColorWell>(QStringLiteral("fillColorWell")); }
QCheckBox* ShapePropertiesViewController::fillAroundButton() const {
  return outlet<QCheckBox>(QStringLiteral("fillAroundButton"));
}

void ShapePropertiesViewController::nibDidLoad() {
  // Fill colours may be translucent.
  ColorWell::sharedColorPanel()->setOption(QColorDialog::ShowAlphaChannel, true);
  // The check boxes use clicked, which setChecked does not emit. That lets takeValuesFromObject
  // set them without writing the value back into the shape.
  if (QCheckBox* box = filledButton())
    QObject::connect(box, &QCheckBox::clicked, box, [this](bool on) { filledChanged(on); });
  if (ColorWell* well = fillColorWell())
    QObject::connect(well, &ColorWell::colorChanged, well, [this](const Color& c) { fillColorChanged(c); });
  if (QCheckBox* box = fillAroundButton())
    QObject::connect(box, &QCheckBox::clicked, box, [this](bool on) { fillAroundChanged(on); });
}

void ShapePropertiesViewController::takeValuesFromObject() {
  const auto shape = currentObjectAs<CompositionShapeObject>();
  if (!shape) return;
  const CompositionTime t(currentTime());
  // Read once, because it drives three things: the state of the first check box and whether the
  // colour well and the fill-around box can be used. An unfilled shape leaves both disabled,
  // though they still show its values.
  const bool filled = shape->isFilledForTime(t);
  if (QCheckBox* box = filledButton()) box->setChecked(filled);
  if (ColorWell* well = fillColorWell()) {
    well->setColor(shape->colorForTime(t));
    well->setEnabled(filled);
  }
  if (QCheckBox* box = fillAroundButton()) {
    // Unlike the filled state and the colour, this value is read and written without a time.
    box->setChecked(shape->fillsAround());
    box->setEnabled(filled);
  }
}

void ShapePropertiesViewController::filledChanged(bool on) {
  if (const auto shape = currentObjectAs<CompositionShapeObject>()) shape->setFilledForTime(on, CompositionTime(currentTime()));
  // The refresh is what enables or disables the colour well and the fill-around box right after
  // the click.
  takeValuesFromObject();
}

// An invalid colour is not written, but the refresh still runs and puts the shape's own colour
// back into the well.
void ShapePropertiesViewController::fillColorChanged(const Color& color) {
  if (const auto shape = currentObjectAs<CompositionShapeObject>(); shape && color.isValid())
    shape->setColorForTime(color, CompositionTime(currentTime()));
  takeValuesFromObject();
}

void ShapePropertiesViewController::fillAroundChanged(bool on) {
  if (const auto shape = currentObjectAs<CompositionShapeObject>()) shape->setFillsAround(on);
  takeValuesFromObject();
}

// ---- polygon -----------------------------------------------------------------------------------

FloatSlider* PolygonShapePropertiesViewController::numberCornersSlider() const {
  return outlet<FloatSlider>(QStringLiteral("numberCornersSlider"));
}
NumberField* PolygonShapePropertiesViewController::numberCornersField() const {
  return outlet<NumberField>(QStringLiteral("numberCornersField"));
}
QCheckBox* PolygonShapePropertiesViewController::isStarButton() const {
  return outlet<QCheckBox>(QStringLiteral("isStarButton"));
}
FloatSlider* PolygonShapePropertiesViewController::rayInsetSlider() const {
  return outlet<FloatSlider>(QStringLiteral("rayInsetSlider"));
}
NumberField* PolygonShapePropertiesViewController::rayInsetField() const {
  return outlet<NumberField>(QStringLiteral("rayInsetField"));
}

void PolygonShapePropertiesViewController::nibDidLoad() {
  // The slider and the number field for one value lead to the same handler, whose refresh brings
  // the other control into line with the one that was used.
  if (FloatSlider* s = numberCornersSlider())
    QObject::connect(s, &FloatSlider::floatValueChanged, s, [this](float v) { numberCornersChanged(v); });
  if (NumberField* f = numberCornersField())
    QObject::connect(f, &NumberField::committed, f, [this](float v) { numberCornersChanged(v); });
  if (QCheckBox* box = isStarButton())
    QObject::connect(box, &QCheckBox::clicked, box, [this](bool on) { isStarChanged(on); });
  if (FloatSlider* s = rayInsetSlider())
    QObject::connect(s, &FloatSlider::floatValueChanged, s, [this](float v) { rayInsetChanged(v); });
  if (NumberField* f = rayInsetField())
    QObject::connect(f, &NumberField::committed, f, [this](float v) { rayInsetChanged(v); });
}

void PolygonShapePropertiesViewController::takeValuesFromObject() {
  const auto shape = currentObjectAs<CompositionShapeObject>();
  if (!shape) return;
  const CompositionTime t(currentTime());
  const float corners = shape->numberOfCornersAtTime(t);  // fractional while animated
  const bool star = shape->isStarAtTime(t);
  const float inset = float(shape->rayInsetAtTime(t));
  // Both controls get the same count. The field can show it beyond the slider's end of 20.
  if (FloatSlider* s = numberCornersSlider()) s->setFloatValue(corners);
  if (NumberField* f = numberCornersField()) f->setFloatValue(corners);
  if (QCheckBox* box = isStarButton()) box->setChecked(star);
  if (FloatSlider* s = rayInsetSlider()) {
    s->setFloatValue(inset);
    // The inset belongs to stars, so its slider and field are disabled for a plain polygon while
    // still showing the stored number.
    s->setEnabled(star);
  }
  if (NumberField* f = rayInsetField()) {
    f->setFloatValue(inset);
    f->setEnabled(star);
  }
}

void PolygonShapePropertiesViewController::numberCornersChanged(double value) {
  const auto shape = currentObjectAs<CompositionShapeObject>();
  // The finite test has to precede the arithmetic: NaN would pass both the comparison with 3 and
  // std::min, and converting it to quint32 is undefined.
  if (!shape || !std::isfinite(value)) return;
  const double whole = std::trunc(value);
  if (whole < 3) return;  // no polygon has fewer corners; the controls keep what was typed
  // The limit is applied while the number is still a double, so a huge entry is reduced before the
  // conversion to quint32 instead of overflowing in it.
  const double limited = std::min<double>(whole, CompositionShapeState::kMaximumNumberOfCorners);
  shape->setNumberOfCornersForTime(quint32(limited), CompositionTime(currentTime()));
  takeValuesFromObject();
}

void PolygonShapePropertiesViewController::isStarChanged(bool on) {
  if (const auto shape = currentObjectAs<CompositionShapeObject>()) shape->setIsStarForTime(on, CompositionTime(currentTime()));
  // Needed after the write because the star state decides whether the inset slider and field are
  // enabled.
  takeValuesFromObject();
}

// In contrast to numberCornersChanged, the refresh runs even when the value was refused, so a
// non-finite entry is replaced by the shape's current inset.
void PolygonShapePropertiesViewController::rayInsetChanged(double value) {
  if (const auto shape = currentObjectAs<CompositionShapeObject>(); shape && std::isfinite(value))
    shape->setRayInsetForTime(value, CompositionTime(currentTime()));
  takeValuesFromObject();
}

}  // namespace tvx
