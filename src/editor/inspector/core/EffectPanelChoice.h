#pragma once
// Which value panel shows an effect. The panel table of the effects gives a controller class and
// nib per filter; a panel has one slider per numeric input of its filter. An effect whose filter
// is unknown (a document from elsewhere) or whose numeric inputs do not fit its panel gets the
// panel without values, and one log line says why.

#include <QList>
#include <QString>
#include <optional>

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

// What one slider of a value panel edits: the n-th numeric input of the filter (inputs in key
// order), the input's slider range and the label shown beside it (the input's display name
// where the filter gives one, else its key).
struct EffectSlider {
  QString attribute;
  float minimum = 0;
  float maximum = 1;
  float defaultValue = 0;  // the filter's default, shown where no key frame holds a value
  QString label;
};
// The sliders of a panel with `count` sliders for the filter: its first `count` numeric inputs.
// Nothing, with one log line, when the filter has fewer (a panel that does not fit its filter
// shows no sliders rather than stopping the program).
std::optional<QList<EffectSlider>> effectSliders(const QString& filterName, int count);

}  // namespace tvx::inspector
