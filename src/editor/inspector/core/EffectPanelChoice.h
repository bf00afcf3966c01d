#pragma once
// Which value panel shows an effect. The panel table of the effects gives a controller class and
// nib per filter; a panel has one slider per numeric input of its filter. An effect whose filter
// is unknown (a document from elsewhere) or whose numeric inputs do not fit its panel gets the
// panel without values, and one log line says why.

#include <QString>

namespace tvx::inspector {

struct EffectPanel {
  QString controllerClass;
  QString nibName;
  int sliderCount = 0;  // -1: a panel of its own kind (chroma key), not a row of sliders
};

// The panel without values.
EffectPanel noValuesPanel();
// The slider count of a panel class; -1 for a panel that is not a row of sliders.
int sliderCountOfPanelClass(const QString& controllerClass);
EffectPanel effectPanelForFilter(const QString& filterName);

}  // namespace tvx::inspector
