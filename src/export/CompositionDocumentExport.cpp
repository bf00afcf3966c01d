/*
 * Hands an export's progress to its document as it came, neither clamped nor rounded.
 */
#include "export/CompositionDocumentExport.h"

#include "composition/CompositionDocument.h"

namespace tvx {

void CompositionDocumentExport::setExportProgress(CompositionDocument& document, double progress) {
  document.setCurrentExportProgress(progress);
}

}  // namespace tvx
