/*
 * Builds one slider row per parameter of an effect unit and keeps sliders, labels and unit in
 * step. A moved slider is converted to a value, written to the unit and read back for the label;
 * refresh() goes from the unit to the sliders. Rows are matched to the unit's parameters by index,
 * so their order must not change. The unit is not owned and is used on each of these paths.
 */
#include "platform/ui/GenericEffectView.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <cmath>

#include "platform/audio/effects/EffectUnit.h"

namespace tvx {

using audio::EffectParameter;

GenericEffectView::GenericEffectView(audio::EffectUnit* unit, QWidget* parent) : QWidget(parent), unit_(unit) {
  auto* form = new QFormLayout(this);
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  for (const EffectParameter& p : unit->parameters()) {
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, kSteps);
    slider->setAccessibleName(QString::fromUtf8(p.name));
    auto* value = new QLabel(this);
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("-00000.00 cents")));
    auto* row = new QHBoxLayout;
    row->addWidget(slider, 1);
    row->addWidget(value);
    form->addRow(QString::fromUtf8(p.name), row);
    // The handler captures the index because rows_ can move its elements as it grows.
    const size_t index = rows_.size();
    rows_.push_back({p.id, slider, value});
    connect(slider, &QSlider::valueChanged, this, [this, index](int position) {
      // refresh() also triggers this signal. Without the check it would write values rounded to
      // slider steps back into the unit.
      if (updating_) return;
      unit_->setParameter(rows_[index].id, valueForPosition(index, position));
      showValue(index);
    });
  }
  refresh();
}

float GenericEffectView::valueForPosition(size_t row, int position) const {
  const EffectParameter& p = unit_->parameters()[row];
  const double t = double(position) / kSteps;
  // Equal steps multiply the value by equal factors: from 20 to 20000, position 500 gives 20 *
  // 1000^0.5, about 632.
  if (p.logarithmic && p.minValue > 0)
    return float(p.minValue * std::pow(double(p.maxValue) / p.minValue, t));
  // With a maximum of 10, low is 0.01: position 0 gives 0 and position 500 about 0.316.
  if (p.logarithmic && p.minValue == 0) {  // from zero: logarithmic above a thousandth of the range
    const double low = p.maxValue / 1000.0;
    return t == 0 ? 0.0f : float(low * std::pow(double(p.maxValue) / low, t));
  }
  return float(p.minValue + (p.maxValue - p.minValue) * t);
}

int GenericEffectView::positionForValue(size_t row, float value) const {
  const EffectParameter& p = unit_->parameters()[row];
  double t;
  if (p.logarithmic && p.minValue > 0)
    t = std::log(double(value) / p.minValue) / std::log(double(p.maxValue) / p.minValue);
  else if (p.logarithmic && p.minValue == 0) {
    const double low = p.maxValue / 1000.0;
    t = value <= low ? 0 : std::log(value / low) / std::log(p.maxValue / low);
  } else
    t = (value - p.minValue) / (p.maxValue - p.minValue);
  // The inverse of valueForPosition(), rounded to the nearest step. Values outside the range land
  // on an end of the slider.
  return int(std::lround(std::clamp(t, 0.0, 1.0) * kSteps));
}

void GenericEffectView::showValue(size_t row) {
  const EffectParameter& p = unit_->parameters()[row];
  const float v = unit_->parameter(p.id);
  // Larger values get fewer decimals: 440 shows as "440", 2.5 as "2.50" and 0.25 as "0.250".
  const int decimals = std::fabs(v) >= 100 ? 0 : std::fabs(v) >= 1 ? 2 : 3;
  rows_[row].value->setText(QStringLiteral("%1 %2").arg(double(v), 0, 'f', decimals).arg(audio::parameterUnitName(p.unit)).trimmed());
}

void GenericEffectView::refresh() {
  updating_ = true;
  for (size_t i = 0; i < rows_.size(); ++i) {
    rows_[i].slider->setValue(positionForValue(i, unit_->parameter(rows_[i].id)));
    showValue(i);
  }
  updating_ = false;
}

}  // namespace tvx
