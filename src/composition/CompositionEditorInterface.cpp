#include "composition/CompositionEditorInterface.h"

namespace tvx {

CompositionServices& compositionServices() {
  static CompositionServices services;
  return services;
}

void systemBeep() {
  if (const auto& beep = compositionServices().beep) beep();
}

}  // namespace tvx
