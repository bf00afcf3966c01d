/*
 * Connects the export code to the editor: it registers the view builders and audio renderer, sets
 * the start hook and adds two File menu commands. Both commands find or create their per-window
 * object when they are triggered, so nothing is built for a window that never exports.
 */
#include "export/ExportRegistration.h"

#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/window/core/DocumentEditingActions.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "editor/window/view/EditorCommandRouter.h"
#include "editor/window/view/EditorServices.h"
#include "export/CompositionDocumentYouTubeExport.h"
#include "export/CompositionMainWindowControllerExport.h"

namespace tvx {

namespace {
// Enables both commands; a window without a controller counts as having nothing to export.
bool compositionHasObjects(CompositionMainWindow& window) {
  return window.controller() && editing::canExport(*window.controller());
}
}  // namespace

void registerExportServices() {
  registerExportViewBuilders();
  registerYouTubeViewBuilders();
  registerExportAudioRenderer();
  editorExportHooks().startExport = [](CompositionMainWindow& window) {
    CompositionMainWindowControllerExport::forWindow(window)->startExport();
  };
  EditorCommandRouter::shared().addCommand(
      EditorMenu::File,
      {QStringLiteral("exportComposition:"), QStringLiteral("Menu_Export"), QKeySequence(Qt::CTRL | Qt::Key_E),
       [](CompositionMainWindow& window) {
         // The hook is looked up at each trigger, so a hook replaced later takes effect and an
         // empty one makes the command do nothing.
         if (editorExportHooks().startExport) editorExportHooks().startExport(window);
       },
       compositionHasObjects});
  EditorCommandRouter::shared().addCommand(
      EditorMenu::File,
      {QStringLiteral("uploadCompositionToYouTube:"), QStringLiteral("Menu_UploadToYouTube"), QKeySequence(),
       [](CompositionMainWindow& window) {
         CompositionDocumentYouTubeExport::forWindow(window)->uploadCompositionToYouTube();
       },
       compositionHasObjects});
}

}  // namespace tvx
