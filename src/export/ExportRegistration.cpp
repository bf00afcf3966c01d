#include "export/ExportRegistration.h"

#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "editor/window/view/EditorCommandRouter.h"
#include "editor/window/view/EditorServices.h"
#include "export/CompositionMainWindowControllerExport.h"

namespace tvx {

void registerExportServices() {
  registerExportViewBuilders();
  registerExportAudioRenderer();
  editorExportHooks().startExport = [](CompositionMainWindow& window) {
    CompositionMainWindowControllerExport::forWindow(window)->startExport();
  };
  EditorCommandRouter::shared().addCommand(
      EditorMenu::File,
      {QStringLiteral("exportComposition:"), QStringLiteral("Menu_Export"), QKeySequence(Qt::CTRL | Qt::Key_E),
       [](CompositionMainWindow& window) {
         if (editorExportHooks().startExport) editorExportHooks().startExport(window);
       },
       [](CompositionMainWindow& window) {
         auto doc = window.document();
         return doc && !doc->compositionObjectContainer()->cachedOnlyObjects().isEmpty();
       }});
}

}  // namespace tvx
