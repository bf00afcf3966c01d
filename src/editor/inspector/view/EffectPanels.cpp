/*
 * Builds the small control panels for effects and moves values between their controls and the
 * selected composition object. A panel is pointed at an effect by setCurrentObjectEffectName,
 * which sets up the controls for the name before it hands over the object. The slider panels get
 * their inputs, ranges and labels from inspector::effectSliders and copy values by slider index,
 * while the chroma key panel joins its three controls to key-value properties through bindings.
 * Both kinds write through ObjectEffects at the panel's current time. registerEffectPanels must
 * have run before a panel's nib is asked for by name.
 */
#include "editor/inspector/view/EffectPanels.h"

#include <QLabel>
#include <tuple>

#include "clips/EffectsObject.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "editor/controls/view/ValueControls.h"
#include "editor/inspector/view/GroupNibBuilder.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

TVX_DEFINE_CLASS(EffectGroupViewController) {}
TVX_DEFINE_CLASS(EffectValuesViewController) {}
TVX_DEFINE_CLASS(SimpleEffectOneValueViewController) {}
TVX_DEFINE_CLASS(SimpleEffectTwoValuesViewController) {}
TVX_DEFINE_CLASS(SimpleEffectThreeValuesViewController) {}
TVX_DEFINE_CLASS(ChromaKeySettingsViewController) {
  // These keys are used again as plain strings in the setters, in the bindings and in
  // takeValuesFromObject. A key renamed in one place alone would cut its control off from the
  // property.
  b.property("threshold", &ChromaKeySettingsViewController::threshold, &ChromaKeySettingsViewController::setThreshold)
      .property("smoothing", &ChromaKeySettingsViewController::smoothing, &ChromaKeySettingsViewController::setSmoothing)
      .property("color", &ChromaKeySettingsViewController::color, &ChromaKeySettingsViewController::setColor);
}

namespace {

// These are the filter's input names, which go to the model and are compared with the attributes
// from effectSliders. They differ from the property keys: "inputThreshold" is the input behind the
// key "threshold".
const QString kThreshold = QStringLiteral("inputThreshold");
const QString kSmoothing = QStringLiteral("inputSmoothing");
const QString kColor = QStringLiteral("inputColor");
// The labels are named when the panel's effect is set.
ui::NibContents slidersNib(const QStringList& sliderOutlets, const QStringList& labelOutlets) {
  // The two lists run in parallel, so there must be a label outlet for each slider outlet. The
  // outlet name is what lets nameLabels reach the field later and write the input's name into it.
  GroupNibBuilder panel;
  for (qsizetype i = 0; i < sliderOutlets.size(); ++i)
    panel.addRow(sliderOutlets[i], new FloatSlider, QStringLiteral(""), labelOutlets[i]);
  return panel.finish();
}

// Counts from 1, so numbered("label", 3) gives label1, label2 and label3. The nib builders and the
// outlet lookups of the panels both rely on this numbering.
QStringList numbered(const char* stem, int count) {
  QStringList names;
  for (int i = 1; i <= count; ++i) names << QString::fromLatin1(stem) + QString::number(i);
  return names;
}

}  // namespace

void registerEffectPanels() {
  // Later calls return at once, so the builders are registered a single time however many callers
  // ask for them.
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The classes a panel name makes; documents and the inspector name them.
  for (const ClassInfo* cls : {&EffectGroupViewController::staticClass(), &EffectValuesViewController::staticClass(),
                               &SimpleEffectOneValueViewController::staticClass(),
                               &SimpleEffectTwoValuesViewController::staticClass(),
                               &SimpleEffectThreeValuesViewController::staticClass(),
                               &ChromaKeySettingsViewController::staticClass()})
    (void)cls;
  ui::registerViewBuilder(QStringLiteral("SimpleEffectNoValues"), [](Object*) { return GroupNibBuilder().finish(); });
  // The outlet names here must equal those that the matching controller class looks up. With a
  // different name the lookup finds no slider or label, and that row stays without a function.
  ui::registerViewBuilder(QStringLiteral("SimpleEffectOneValue"),
                          [](Object*) { return slidersNib({QStringLiteral("valueSlider")}, {QStringLiteral("label")}); });
  ui::registerViewBuilder(QStringLiteral("SimpleEffectTwoValues"),
                          [](Object*) { return slidersNib(numbered("valueSlider", 2), numbered("label", 2)); });
  // Three rows make this panel 3 * 26 + 8 = 86 high, which is the height the inspector group
  // starts from.
  ui::registerViewBuilder(QStringLiteral("SimpleEffectThreeValues"),
                          [](Object*) { return slidersNib(numbered("valueSlider", 3), numbered("label", 3)); });
  ui::registerViewBuilder(QStringLiteral("ChromaKeySettings"), [](Object*) {
    GroupNibBuilder panel;
    // The well has no parent yet; addRow gives it to the nib's top-level widget, which then owns
    // it.
    auto* well = new ColorWell;
    well->setFixedSize(44, 22);
    panel.addRow(QStringLiteral("colorWell"), well,
                 localizedString(QStringLiteral("_ChromaKey_Color"), QStringLiteral("PropertyInspectors")));
    // Each tuple holds the outlet name, the key of the localized label and the filter input whose
    // range the slider takes.
    for (const auto& [outlet, key, input] :
         {std::tuple{"thresholdSlider", "_ChromaKey_Threshold", kThreshold},
          std::tuple{"smoothingSlider", "_ChromaKey_Smoothing", kSmoothing}}) {
      auto* slider = new FloatSlider;
      // The filter's own range of the input.
      const auto sliders = inspector::effectSliders(QStringLiteral("ChromaKey"), 2);
      // The range 0 to 1 holds when effectSliders returns nothing or lists no entry for this
      // input. Otherwise the entry with the same attribute replaces it.
      slider->setFloatRange(0, 1);
      if (sliders)
        for (const auto& s : *sliders)
          if (s.attribute == input) slider->setFloatRange(s.minimum, s.maximum);
      panel.addRow(QString::fromLatin1(outlet), slider,
                   localizedString(QString::fromLatin1(key), QStringLiteral("PropertyInspectors")));
    }
    return panel.finish();
  });
}

// ---- EffectGroupViewController -----------------------------------------------------------------

void EffectGroupViewController::setCurrentObjectEffectName(const ObjectRef& object, const QString& name) {
  // The order of these three calls matters. The subclasses' setEffectName already reads values
  // through effectName(), so the base must have stored the name by then, and the object comes last
  // so that it is read with the new effect's inputs.
  InspectorGroupViewController::setCurrentObjectEffectName(nullptr, name);
  setEffectName(name);
  setCurrentObject(object);
}

// Does nothing unless there is a document and the current object is a CompositionBaseObject. The
// effect name goes along because one object can carry several effects.
void EffectGroupViewController::editCenter() {
  const auto object = currentObjectAs<CompositionBaseObject>();
  if (const auto doc = document(); doc && object) doc->editCenterForObject(object, effectName());
}

void EffectGroupViewController::editMask() {
  const auto object = currentObjectAs<CompositionBaseObject>();
  if (const auto doc = document(); doc && object) doc->editMaskForObject(object, effectName());
}

// ---- EffectValuesViewController ----------------------------------------------------------------

QList<FloatSlider*> EffectValuesViewController::valueSliders() const {
  // A slider that has been destroyed stays in the list as a null entry. The positions must not
  // shift, because index i here is also index i in setups_.
  QList<FloatSlider*> sliders;
  sliders.reserve(sliders_.size());
  for (const QPointer<FloatSlider>& slider : sliders_) sliders << slider.data();
  return sliders;
}

void EffectValuesViewController::nibDidLoad() {
  // An outlet that is not found is still appended, as null, to keep the later indexes right. The
  // list is appended to without being cleared, so this must run once per controller.
  for (const QString& name : sliderOutletNames()) sliders_ << outlet<FloatSlider>(name);
  for (int i = 0; i < sliders_.size(); ++i) {
    if (!sliders_[i]) continue;
    // The lambda captures the index by value, so each slider reports its own position and
    // valueChanged can look up the input it edits.
    QObject::connect(sliders_[i], &FloatSlider::floatValueChanged, sliders_[i], [this, i](float v) { valueChanged(i, v); });
  }
}

void EffectValuesViewController::setEffectName(const QString& name) {
  EffectGroupViewController::setEffectName(name);
  // Cleared first, so that a name that does not fit the panel leaves nothing of the previous
  // effect behind. A two-slider panel without setups ends with both sliders disabled and both
  // labels empty.
  setups_.clear();
  if (sliderCount() > 0) {
    // A panel that does not fit its filter shows no sliders (logged by effectSliders).
    if (auto sliders = inspector::effectSliders(name, sliderCount())) setups_ = *sliders;
  }
  const QList<FloatSlider*> sliders = valueSliders();
  for (int i = 0; i < sliders.size(); ++i) {
    if (!sliders[i]) continue;
    // Sliders beyond the setups are disabled but keep their old range. The ranges are set before
    // takeValuesFromObject below, so that the values arrive on the new input's scale.
    const bool used = i < setups_.size();
    sliders[i]->setEnabled(used);
    if (used) sliders[i]->setFloatRange(setups_[i].minimum, setups_[i].maximum);
  }
  takeValuesFromObject();
  nameLabels();
}

void EffectValuesViewController::takeValuesFromObject() {
  // Without setups or without an object the sliders keep what they show.
  if (setups_.isEmpty()) return;
  const auto object = currentObjectAs<CompositionBaseObject>();
  if (!object) return;
  const CompositionTime t(currentTime());
  // Bounded by both lists, since setups_ is empty when the effect does not fit. The setup's own
  // default goes along as the fallback value for the read.
  for (int i = 0; i < sliders_.size() && i < setups_.size(); ++i)
    if (FloatSlider* slider = sliders_[i])
      slider->setFloatValue(object->floatForEffectNamed(effectName(), setups_[i].attribute, t, setups_[i].defaultValue));
}

void EffectValuesViewController::valueChanged(int slider, float value) {
  const auto object = currentObjectAs<CompositionBaseObject>();
  // The range check also stops writes while no effect is set up: setups_ is then empty and even
  // index 0 is refused.
  if (!object || slider < 0 || slider >= setups_.size()) return;
  ObjectEffects(*object).setFloat(value, effectName(), setups_[slider].attribute, CompositionTime(currentTime()));
}

void EffectValuesViewController::nameLabels() {
  const QList<QLabel*> fields = labels();
  // Fields without a setup are emptied, so a label of the former effect does not linger.
  for (int i = 0; i < fields.size(); ++i)
    if (fields[i]) fields[i]->setText(i < setups_.size() ? setups_[i].label : QString());
}

QList<QLabel*> SimpleEffectOneValueViewController::labels() const { return {outlet<QLabel>(QStringLiteral("label"))}; }

QString SimpleEffectOneValueViewController::oneValueName() const {
  // The attribute the single slider edits, or a null string while no fitting effect is set.
  return sliderSetups().isEmpty() ? QString() : sliderSetups().first().attribute;
}

QStringList SimpleEffectTwoValuesViewController::sliderOutletNames() const { return numbered("valueSlider", 2); }
QStringList SimpleEffectTwoValuesViewController::labelOutletNames() const { return numbered("label", 2); }
// The order must follow the sliders, because nameLabels pairs field i with setup i.
QList<QLabel*> SimpleEffectTwoValuesViewController::labels() const {
  return {outlet<QLabel>(QStringLiteral("label1")), outlet<QLabel>(QStringLiteral("label2"))};
}

QStringList SimpleEffectThreeValuesViewController::sliderOutletNames() const { return numbered("valueSlider", 3); }
QStringList SimpleEffectThreeValuesViewController::labelOutletNames() const { return numbered("label", 3); }
QList<QLabel*> SimpleEffectThreeValuesViewController::labels() const {
  return {outlet<QLabel>(QStringLiteral("label1")), outlet<QLabel>(QStringLiteral("label2")),
          outlet<QLabel>(QStringLiteral("label3"))};
}

// ---- ChromaKeySettingsViewController -----------------------------------------------------------

ChromaKeySettingsViewController::ChromaKeySettingsViewController() = default;
ChromaKeySettingsViewController::~ChromaKeySettingsViewController() = default;

ColorWell* ChromaKeySettingsViewController::colorWell() const { return outlet<ColorWell>(QStringLiteral("colorWell")); }
FloatSlider* ChromaKeySettingsViewController::thresholdSlider() const {
  return outlet<FloatSlider>(QStringLiteral("thresholdSlider"));
}
FloatSlider* ChromaKeySettingsViewController::smoothingSlider() const {
  return outlet<FloatSlider>(QStringLiteral("smoothingSlider"));
}

// Gives 0 without an object. Unlike the slider panels it passes no default of its own to the read.
float ChromaKeySettingsViewController::floatInput(const QString& input) const {
  const auto object = currentObjectAs<CompositionBaseObject>();
  return object ? object->floatForEffectNamed(effectName(), input, CompositionTime(currentTime())) : 0.0f;
}

void ChromaKeySettingsViewController::setFloatInput(float value, const QString& input, const QString& key) {
  const auto object = currentObjectAs<CompositionBaseObject>();
  if (!object) return;
  // The write has to lie between the two announcements: bound controls read the property again on
  // the second one and must find the new value. The key names the property and the input names the
  // filter's value, so both are needed.
  willChangeValueForKey(key);
  ObjectEffects(*object).setFloat(value, effectName(), input, CompositionTime(currentTime()));
  didChangeValueForKey(key);
}

float ChromaKeySettingsViewController::threshold() const { return floatInput(kThreshold); }
void ChromaKeySettingsViewController::setThreshold(float value) { setFloatInput(value, kThreshold, QStringLiteral("threshold")); }
float ChromaKeySettingsViewController::smoothing() const { return floatInput(kSmoothing); }
void ChromaKeySettingsViewController::setSmoothing(float value) { setFloatInput(value, kSmoothing, QStringLiteral("smoothing")); }

Color ChromaKeySettingsViewController::color() const {
  const auto object = currentObjectAs<CompositionBaseObject>();
  return object ? object->colorForEffectNamed(effectName(), kColor, CompositionTime(currentTime())) : Color();
}

void ChromaKeySettingsViewController::setColor(const Color& value) {
  const auto object = currentObjectAs<CompositionBaseObject>();
  // An invalid colour is dropped before anything is announced, so the model keeps its colour and
  // the bound well is not told of a change.
  if (!object || !value.isValid()) return;
  willChangeValueForKey(QStringLiteral("color"));
  ObjectEffects(*object).setColor(value, effectName(), kColor, CompositionTime(currentTime()));
  didChangeValueForKey(QStringLiteral("color"));
}

void ChromaKeySettingsViewController::setEffectName(const QString& name) {
  EffectGroupViewController::setEffectName(name);
  // This method runs for each effect name the panel is given, but the controls may be wired only
  // once. A second round would connect the signals again, and one slider move would then be
  // written twice.
  if (!bound_) {
    bound_ = true;
    const Ref<Object> me = self();
    const QString value = QStringLiteral("value");
    if (FloatSlider* slider = thresholdSlider()) {
      // For each control, expose says how a model value is put into it, the connection sends the
      // user's change the other way, and bind ties both to a property of this controller. A
      // threshold slider moved to 0.4 thus ends in setThreshold(0.4), which writes the filter
      // input.
      thresholdBinding_.expose(value, [slider](const QVariant& v) { slider->setFloatValue(v.toFloat()); });
      QObject::connect(slider, &FloatSlider::floatValueChanged, slider,
                       [this](float v) { thresholdBinding_.pushValue(QStringLiteral("value"), v); });
      thresholdBinding_.bind(value, me, QStringLiteral("threshold"));
    }
    if (FloatSlider* slider = smoothingSlider()) {
      smoothingBinding_.expose(value, [slider](const QVariant& v) { slider->setFloatValue(v.toFloat()); });
      QObject::connect(slider, &FloatSlider::floatValueChanged, slider,
                       [this](float v) { smoothingBinding_.pushValue(QStringLiteral("value"), v); });
      smoothingBinding_.bind(value, me, QStringLiteral("smoothing"));
    }
    if (ColorWell* well = colorWell()) {
      colorBinding_.expose(value, [well](const QVariant& v) {
        // A value that is not a colour, such as an empty variant, leaves the well as it is.
        if (v.canConvert<Color>()) well->setColor(v.value<Color>());
      });
      QObject::connect(well, &ColorWell::colorChanged, well,
                       [this](const Color& c) { colorBinding_.pushValue(QStringLiteral("value"), QVariant::fromValue(c)); });
      colorBinding_.bind(value, me, QStringLiteral("color"));
    }
  }
  // Outside the wiring block, so that a later change of the effect also refreshes controls that
  // are already bound.
  takeValuesFromObject();
}

void ChromaKeySettingsViewController::takeValuesFromObject() {
  // Nothing is assigned between the two calls, because the values live in the object and change
  // there when the effect, object or time changes. The pair only makes the bound controls read
  // them again.
  for (const char* key : {"threshold", "smoothing", "color"}) {
    willChangeValueForKey(QString::fromLatin1(key));
    didChangeValueForKey(QString::fromLatin1(key));
  }
  EffectGroupViewController::takeValuesFromObject();
}

}  // namespace tvx
