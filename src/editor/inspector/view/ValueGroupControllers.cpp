/*
 * Builds and runs inspector groups whose rows come from a table of bindings, so one controller
 * class serves ten groups that differ only in class name. A builder registered for each table
 * makes the widgets and publishes them as named outlets; nibDidLoad finds them by those names and
 * connects them. Values flow from the object through a binding's read into the controls, and back
 * through valueEdited into its write. The binding's index ties the table, controls_ and the
 * handlers together, so the table must not change while a group uses it.
 */
#include "editor/inspector/view/ValueGroupControllers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVarLengthArray>

#include "composition/CompositionObjectsContainer.h"
#include "editor/controls/view/ValueControls.h"
#include "platform/graphics/Color.h"

namespace tvx {

TVX_DEFINE_CLASS(ValueGroupViewController) {}
TVX_DEFINE_CLASS(TranslationPropertiesViewController) {}
TVX_DEFINE_CLASS(ObjectFramePropertiesViewController) {}
TVX_DEFINE_CLASS(ObjectFrameRectPropertiesViewController) {}
TVX_DEFINE_CLASS(ObjectScalingPropertiesViewController) {}
TVX_DEFINE_CLASS(ObjectCornerRadiusPropertyViewController) {}
TVX_DEFINE_CLASS(ObjectFrameDrawingPropertiesViewController) {}
TVX_DEFINE_CLASS(ObjectFrameShadowPropertiesViewController) {}
TVX_DEFINE_CLASS(ImagePropertiesViewController) {}
TVX_DEFINE_CLASS(CompositionBackgroundPropertiesViewController) {}
TVX_DEFINE_CLASS(InspectorGroupResetPropertiesViewController) {}

namespace {

using inspector::NumberControl;
using inspector::ValueBinding;
using inspector::ValueKind;

constexpr int kRowHeight = 26;

// The nib of a value group: one row per binding.
ui::NibContents buildValueGroupNib(const inspector::ValueGroupTable& table) {
  // The outlet names set here are the ones nibDidLoad looks up, so both must use the same
  // positions in b.outlets: 0 for the main control, 1 for the number field.
  ui::NibContents nib;
  auto* view = new QWidget;
  view->setObjectName(table.controllerClass);
  auto* grid = new QGridLayout(view);
  grid->setContentsMargins(12, 4, 10, 4);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  int row = 0;
  for (const ValueBinding& b : table.bindings) {
    QWidget* first = nullptr;
    switch (b.kind) {
      case ValueKind::Number: {
        if (b.control == NumberControl::Slider) {
          auto* slider = new FloatSlider;
          slider->setFloatRange(b.minimum, b.maximum);
          first = slider;
        } else {
          auto* stepper = new Stepper;
          stepper->setFloatRange(b.minimum, b.maximum);
          stepper->setIncrement(b.increment);
          first = stepper;
        }
        auto* field = new NumberField;
        field->setDecimals(b.decimals);
        nib.outlets[b.outlets.value(1)] = field;
        grid->addWidget(field, row, 2);
        break;
      }
      case ValueKind::Flag:
        first = new QCheckBox;
        break;
      case ValueKind::Colour:
        first = new ColorWell;
        break;
      case ValueKind::Choice: {
        auto* menu = new QComboBox;
        menu->addItems(b.choices);
        first = menu;
        break;
      }
      case ValueKind::Action:
        first = new QPushButton(b.label);
        break;
    }
    first->setObjectName(b.outlets.value(0));
    nib.outlets[b.outlets.value(0)] = first;
    if (b.kind != ValueKind::Action) grid->addWidget(new QLabel(b.label + QLatin1Char(':')), row, 0);
    grid->addWidget(first, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // Left alignment would hold the slider at its preferred width; clearing it lets the slider
    // fill column 1, which takes the spare width.
    if (b.kind == ValueKind::Number && b.control == NumberControl::Slider) grid->itemAtPosition(row, 1)->setAlignment({});
    for (int i = 0; i < b.outlets.size(); ++i)
      if (QWidget* w = nib.outlets.value(b.outlets[i])) w->setObjectName(b.outlets[i]);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  // The 8 is the top and bottom margin of 4 each. Three bindings give 8 + 26 * 3 = 86, and an
  // empty table still gets one row, 34.
  view->resize(240, 8 + kRowHeight * std::max(1, int(table.bindings.size())));
  nib.topLevel = view;
  nib.outlets[QStringLiteral("nibView")] = view;
  return nib;
}

}  // namespace

// The observers call back through this group's pointer, so they have to be gone before the group
// is.
ValueGroupViewController::~ValueGroupViewController() { stopObservingContainer(); }

void ValueGroupViewController::nibDidLoad() {
  // A class name without a table leaves table_ null; the group then connects no control, takes no
  // values and drops edits.
  table_ = inspector::valueGroupTable(className());
  if (!table_) return;
  controls_.resize(table_->bindings.size());
  for (int i = 0; i < table_->bindings.size(); ++i) {
    const ValueBinding& b = table_->bindings[i];
    Controls& c = controls_[i];
    const QString& name = b.outlets.value(0);
    for (const QString& o : b.outlets)
      if (QWidget* w = outlet<QWidget>(o)) c.all.append(w);
    // Turns the name in enabledBy into a binding index, so a re-read needs no string search. The
    // whole table is searched because the flag may come after the rows it controls. An empty or
    // unknown name leaves -1, and no flag then switches these controls.
    for (int j = 0; j < table_->bindings.size(); ++j)
      if (!b.enabledBy.isEmpty() && table_->bindings[j].outlets.value(0) == b.enabledBy) c.enabledBy = j;
    switch (b.kind) {
      case ValueKind::Number:
        // The same outlet name is tried as a slider and as a stepper, and the one that does not
        // fit is skipped. The number field reports to the same index, so both controls of a row
        // edit one value.
        if ((c.slider = outlet<FloatSlider>(name)))
          QObject::connect(c.slider, &FloatSlider::floatValueChanged, c.slider, [this, i](float v) { valueEdited(i, v); });
        if ((c.stepper = outlet<Stepper>(name)))
          QObject::connect(c.stepper, &Stepper::floatValueChanged, c.stepper, [this, i](float v) { valueEdited(i, v); });
        if ((c.field = outlet<NumberField>(b.outlets.value(1))))
          QObject::connect(c.field, &NumberField::committed, c.field, [this, i](float v) { valueEdited(i, v); });
        break;
      case ValueKind::Flag:
        // Unlike toggled, clicked is not emitted by setChecked, so a re-read does not start an
        // edit. The menu's activated signal below is chosen with the same effect.
        if (QCheckBox* box = (c.check = outlet<QCheckBox>(name)))
          QObject::connect(box, &QCheckBox::clicked, box, [this, i, box] { valueEdited(i, box->isChecked()); });
        break;
      case ValueKind::Colour:
        if ((c.well = outlet<ColorWell>(name)))
          QObject::connect(c.well, &ColorWell::colorChanged, c.well,
                           [this, i](const Color& color) { valueEdited(i, QVariant::fromValue(color)); });
        break;
      case ValueKind::Choice:
        if ((c.menu = outlet<QComboBox>(name)))
          QObject::connect(c.menu, &QComboBox::activated, c.menu, [this, i](int item) { valueEdited(i, item); });
        break;
      case ValueKind::Action:
        // An action has no value, so its write function receives an invalid QVariant.
        if (auto* p = outlet<QPushButton>(name))
          QObject::connect(p, &QPushButton::clicked, p, [this, i] { valueEdited(i, {}); });
        break;
    }
  }
}

void ValueGroupViewController::takeValuesFromObject() {
  if (!table_) return;
  const ObjectRef object = currentObject();
  const CompositionTime t(currentTime());
  // Flags are gathered in the first pass and applied in the second, since a flag's row may follow
  // the controls it enables. A flag without a read function stays false, which disables its
  // dependents.
  QVarLengthArray<bool, 12> flags(table_->bindings.size(), false);
  for (int i = 0; i < table_->bindings.size(); ++i) {
    const ValueBinding& b = table_->bindings[i];
    if (!b.read) continue;
    const Controls& c = controls_[i];
    // There may be no current object, and the call is made regardless, so a read function has to
    // accept null.
    const QVariant v = b.read(object.get(), t);
    switch (b.kind) {
      case ValueKind::Number: {
        const float f = v.toFloat();
        if (c.slider) c.slider->setFloatValue(f);
        if (c.stepper) c.stepper->setFloatValue(f);
        if (c.field) c.field->setFloatValue(f);
        break;
      }
      case ValueKind::Flag:
        flags[i] = v.toBool();
        if (c.check) c.check->setChecked(flags[i]);
        break;
      case ValueKind::Colour:
        if (c.well) c.well->setColor(v.canConvert<Color>() ? v.value<Color>() : Color());
        break;
      case ValueKind::Choice:
        if (c.menu) c.menu->setCurrentIndex(v.toInt());
        break;
      case ValueKind::Action:
        break;
    }
  }
  // Controls that a flag switches off still show their values.
  for (const Controls& c : controls_) {
    if (c.enabledBy < 0) continue;
    for (const auto& w : c.all)
      if (w) w->setEnabled(flags[c.enabledBy]);
  }
}

void ValueGroupViewController::valueEdited(int index, const QVariant& value) {
  if (!table_ || index < 0 || index >= table_->bindings.size()) return;
  const ValueBinding& b = table_->bindings[index];
  // The edit may rebuild the inspector, which lets go of this group: it stays until the end.
  const ObjectRef keep = self();
  const ObjectRef object = currentObject();
  // Object and time are taken at the moment of the edit, not when the controls were filled. With
  // no object or no write function the edit counts as refused.
  const bool applied = object && b.write && b.write(*object, value, CompositionTime(currentTime()));
  // A refused value is read back, so the controls show what the object has.
  if (table_->refreshesAfterEdit || !applied) takeValuesFromObject();
}

void ValueGroupViewController::currentTimeChanged() {
  // Groups left out here are the ones that installObjectObservers serves with observers instead.
  if (table_ && !table_->followsTime) return;
  InspectorGroupViewController::currentTimeChanged();
}

void ValueGroupViewController::installObjectObservers() {
  if (!table_ || table_->followsTime) return;
  // The canvas background: the container's colours, whoever changes them (undo and redo too).
  auto container = currentObjectAs<CompositionObjectsContainer>();
  if (!container) return;
  // Dropping earlier observers first keeps a second call from registering twice, and lets go of
  // the former container when the object has changed.
  stopObservingContainer();
  observedContainer_ = container;
  const auto reread = [this](const QString&, Object*, const KeyValueChange&, void*) { takeValuesFromObject(); };
  container->addObserver(this, QStringLiteral("backgroundColor1"), ObservingNew, nullptr, reread);
  container->addObserver(this, QStringLiteral("backgroundColor2"), ObservingNew, nullptr, reread);
}

void ValueGroupViewController::stopObservingContainer() {
  // The reference is weak, so a container already gone leaves nothing to remove. The reset makes a
  // repeated call harmless, which matters because removeObservers and the destructor both come
  // here.
  if (auto c = observedContainer_.lock()) {
    c->removeObserver(this, QStringLiteral("backgroundColor1"));
    c->removeObserver(this, QStringLiteral("backgroundColor2"));
  }
  observedContainer_.reset();
}

void ValueGroupViewController::removeObservers() {
  stopObservingContainer();
  InspectorGroupViewController::removeObservers();
}

void registerValueGroups() {
  // What counts is the staticClass() call for each entry; the body has nothing to do. A new group
  // must be added to this list as well as to the header.
  for (const ClassInfo* c :
       {&ValueGroupViewController::staticClass(), &TranslationPropertiesViewController::staticClass(),
        &ObjectFramePropertiesViewController::staticClass(), &ObjectFrameRectPropertiesViewController::staticClass(),
        &ObjectScalingPropertiesViewController::staticClass(), &ObjectCornerRadiusPropertyViewController::staticClass(),
        &ObjectFrameDrawingPropertiesViewController::staticClass(),
        &ObjectFrameShadowPropertiesViewController::staticClass(), &ImagePropertiesViewController::staticClass(),
        &CompositionBackgroundPropertiesViewController::staticClass(),
        &InspectorGroupResetPropertiesViewController::staticClass()})
    (void)c;
  for (const auto& table : inspector::valueGroupTables()) {
    // The builder keeps a pointer into the table list, so the list must stay in place for as long
    // as the builder is registered.
    const inspector::ValueGroupTable* t = &table;
    ui::registerViewBuilder(table.nibName, [t](Object*) { return buildValueGroupNib(*t); });
  }
}

}  // namespace tvx
