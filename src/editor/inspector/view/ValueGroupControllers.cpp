#include "editor/inspector/view/ValueGroupControllers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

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
    if (b.kind == ValueKind::Number && b.control == NumberControl::Slider) grid->itemAtPosition(row, 1)->setAlignment({});
    for (int i = 0; i < b.outlets.size(); ++i)
      if (QWidget* w = nib.outlets.value(b.outlets[i])) w->setObjectName(b.outlets[i]);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  view->resize(240, 8 + kRowHeight * std::max(1, int(table.bindings.size())));
  nib.topLevel = view;
  nib.outlets[QStringLiteral("nibView")] = view;
  return nib;
}

}  // namespace

ValueGroupViewController::~ValueGroupViewController() { stopObservingContainer(); }

void ValueGroupViewController::nibDidLoad() {
  table_ = inspector::valueGroupTable(className());
  if (!table_) return;
  for (int i = 0; i < table_->bindings.size(); ++i) {
    const ValueBinding& b = table_->bindings[i];
    const QString& name = b.outlets.value(0);
    switch (b.kind) {
      case ValueKind::Number:
        if (auto* s = outlet<FloatSlider>(name))
          QObject::connect(s, &FloatSlider::floatValueChanged, s, [this, i](float v) { valueEdited(i, v); });
        if (auto* s = outlet<Stepper>(name))
          QObject::connect(s, &Stepper::floatValueChanged, s, [this, i](float v) { valueEdited(i, v); });
        if (auto* f = outlet<NumberField>(b.outlets.value(1)))
          QObject::connect(f, &NumberField::committed, f, [this, i](float v) { valueEdited(i, v); });
        break;
      case ValueKind::Flag:
        if (auto* c = outlet<QCheckBox>(name))
          QObject::connect(c, &QCheckBox::clicked, c, [this, i, c] { valueEdited(i, c->isChecked()); });
        break;
      case ValueKind::Colour:
        if (auto* w = outlet<ColorWell>(name))
          QObject::connect(w, &ColorWell::colorChanged, w,
                           [this, i](const Color& c) { valueEdited(i, QVariant::fromValue(c)); });
        break;
      case ValueKind::Choice:
        if (auto* m = outlet<QComboBox>(name))
          QObject::connect(m, &QComboBox::activated, m, [this, i](int item) { valueEdited(i, item); });
        break;
      case ValueKind::Action:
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
  QHash<QString, bool> flags;
  for (const ValueBinding& b : table_->bindings) {
    if (!b.read) continue;
    const QVariant v = b.read(object.get(), t);
    const QString& name = b.outlets.value(0);
    switch (b.kind) {
      case ValueKind::Number:
        if (auto* s = outlet<FloatSlider>(name)) s->setFloatValue(v.toFloat());
        if (auto* s = outlet<Stepper>(name)) s->setFloatValue(v.toFloat());
        if (auto* f = outlet<NumberField>(b.outlets.value(1))) f->setFloatValue(v.toFloat());
        break;
      case ValueKind::Flag:
        flags.insert(name, v.toBool());
        if (auto* c = outlet<QCheckBox>(name)) c->setChecked(v.toBool());
        break;
      case ValueKind::Colour:
        if (auto* w = outlet<ColorWell>(name)) w->setColor(v.canConvert<Color>() ? v.value<Color>() : Color());
        break;
      case ValueKind::Choice:
        if (auto* m = outlet<QComboBox>(name)) m->setCurrentIndex(v.toInt());
        break;
      case ValueKind::Action:
        break;
    }
  }
  // Controls that a flag switches off still show their values.
  for (const ValueBinding& b : table_->bindings) {
    if (b.enabledBy.isEmpty()) continue;
    const bool on = flags.value(b.enabledBy, false);
    for (const QString& name : b.outlets)
      if (QWidget* w = outlet<QWidget>(name)) w->setEnabled(on);
  }
}

void ValueGroupViewController::valueEdited(int index, const QVariant& value) {
  if (!table_ || index < 0 || index >= table_->bindings.size()) return;
  const ValueBinding& b = table_->bindings[index];
  const ObjectRef object = currentObject();
  const bool applied = object && b.write && b.write(*object, value, CompositionTime(currentTime()));
  // A refused value is read back, so the controls show what the object has.
  if (table_->refreshesAfterEdit || !applied) takeValuesFromObject();
}

void ValueGroupViewController::currentTimeChanged() {
  if (table_ && !table_->followsTime) return;
  InspectorGroupViewController::currentTimeChanged();
}

void ValueGroupViewController::installObjectObservers() {
  if (!table_ || table_->followsTime) return;
  // The canvas background: the container's colours, whoever changes them (undo and redo too).
  auto container = currentObjectAs<CompositionObjectsContainer>();
  if (!container) return;
  stopObservingContainer();
  observedContainer_ = container;
  const auto reread = [this](const QString&, Object*, const KeyValueChange&, void*) { takeValuesFromObject(); };
  container->addObserver(this, QStringLiteral("backgroundColor1"), ObservingNew, nullptr, reread);
  container->addObserver(this, QStringLiteral("backgroundColor2"), ObservingNew, nullptr, reread);
}

void ValueGroupViewController::stopObservingContainer() {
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
    const inspector::ValueGroupTable* t = &table;
    ui::registerViewBuilder(table.nibName, [t](Object*) { return buildValueGroupNib(*t); });
  }
}

}  // namespace tvx
