#include "composition/CompositionDefaults.h"

namespace tvx {

TVX_DEFINE_CLASS(CompositionDefaults) {
  b.property("numberOfUndoSteps", &CompositionDefaults::numberOfUndoSteps, &CompositionDefaults::setNumberOfUndoSteps);
}

CompositionDefaults& CompositionDefaults::shared() {
  static Ref<CompositionDefaults> defaults = create<CompositionDefaults>();
  return *defaults;
}

}  // namespace tvx
