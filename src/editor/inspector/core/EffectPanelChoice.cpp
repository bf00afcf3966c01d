/*
 * Matches a filter to its value panel and describes that panel's sliders. The choice takes class
 * and nib from the effect tables, derives the slider count from the class, and falls back to the
 * panel without values when the filter's numeric inputs disagree. The slider descriptions are
 * built by a separate call that counts the same inputs again.
 */
#include "editor/inspector/core/EffectPanelChoice.h"

#include "clips/Effects.h"

#include <QDebug>

namespace tvx::inspector {

EffectPanel noValuesPanel() {
  return {QStringLiteral("EffectGroupViewController"), QStringLiteral("SimpleEffectNoValues"), 0};
}

int sliderCountOfPanelClass(const QString& controllerClass) {
  if (controllerClass == QLatin1String("SimpleEffectOneValueViewController")) return 1;
  if (controllerClass == QLatin1String("SimpleEffectTwoValuesViewController")) return 2;
  if (controllerClass == QLatin1String("SimpleEffectThreeValuesViewController")) return 3;
  if (controllerClass == QLatin1String("EffectGroupViewController")) return 0;
  return -1;
}

EffectPanel effectPanelForFilter(const QString& filterName) {
  if (!isKnownEffectFilter(filterName)) {
    qWarning().noquote() << "Effect" << filterName << "has an unknown filter; its panel shows no values";
    return noValuesPanel();
  }
  EffectPanel panel{propertyInspectorClassNameForEffectNamed(filterName), nibNameForEffectNamed(filterName), 0};
  panel.sliderCount = sliderCountOfPanelClass(panel.controllerClass);
  // Must come before the comparison below: -1 can never equal a number of inputs, so such a panel
  // would be swapped for the one without values.
  if (panel.sliderCount < 0) return panel;
  const qsizetype numeric = effectAttributeNamesOfClass(QStringLiteral("NSNumber"), filterName, false).size();
  if (numeric != panel.sliderCount) {
    qWarning().noquote() << "Effect" << filterName << "has" << numeric << "numeric inputs but its panel"
                         << panel.controllerClass << "has" << panel.sliderCount << "sliders; it shows no values";
    return noValuesPanel();
  }
  return panel;
}

std::optional<QList<EffectSlider>> effectSliders(const QString& filterName, int count) {
  const QStringList keys = effectAttributeNamesOfClass(QStringLiteral("NSNumber"), filterName, false);
  const QStringList labels = effectAttributeNamesOfClass(QStringLiteral("NSNumber"), filterName, true);
  // Keys and labels are paired by position below, so their lengths must agree. Spare inputs are
  // allowed here: with three keys and a count of 2, the first two become sliders.
  if (keys.size() < count || labels.size() != keys.size()) {
    qWarning().noquote() << "Effect" << filterName << "has" << keys.size() << "numeric inputs; a panel of" << count
                         << "sliders cannot show it";
    return std::nullopt;
  }
  QList<EffectSlider> sliders;
  for (int i = 0; i < count; ++i) {
    const QVariantMap d = effectAttributeDescription(keys[i], filterName);
    EffectSlider slider;
    slider.attribute = keys[i];
    // An input without slider limits gets the range 0 to 1; a missing default reads as 0.
    slider.minimum = d.value(QStringLiteral("CIAttributeSliderMin"), 0.0).toFloat();
    slider.maximum = d.value(QStringLiteral("CIAttributeSliderMax"), 1.0).toFloat();
    slider.defaultValue = d.value(QStringLiteral("CIAttributeDefault")).toFloat();
    slider.label = labels[i];
    sliders.append(slider);
  }
  return sliders;
}

}  // namespace tvx::inspector
