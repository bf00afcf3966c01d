#pragma once
// What the editor's window layer gives the rest of the program: the window controller factory
// and the alerts the composition model asks for (registered in compositionServices()), opening a
// package in its window, and the hooks later pieces fill (pane factories, the media importer).

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "composition/CompositionDocumentPackage.h"
#include "editor/window/core/EditorPane.h"
#include "platform/foundation/Object.h"

class QWidget;

class QMenu;

namespace tvx {

class CompositionDocument;
class CompositionMainWindow;

// Registers makeWindowController (one editor window a document), beep, runAlert and the
// enlarge-canvas question in compositionServices(). Once, after the application object exists.
void registerEditorServices();

// The pane controller a window makes for a kind; a kind without a factory gets an empty pane,
// whose host view stays empty.
using EditorPaneFactory = std::function<std::shared_ptr<EditorPane>()>;
void registerEditorPaneFactory(EditorPaneKind kind, EditorPaneFactory factory);

// What the import panel asks of the document: which files it offers, and adding the chosen ones
// at the playhead. It starts as the document's own import; without addFiles the Import Media item
// is disabled.
struct EditorMediaImporter {
  std::function<bool(CompositionDocument&, const QString& path)> canAddFile;
  std::function<void(CompositionDocument&, const QStringList& paths, double time)> addFiles;
};
EditorMediaImporter& editorMediaImporter();

// What the export (a layer above the editor) does for an editor window: File ▸ Export… and the
// toolbar's Export call startExport with the window; without it nothing is exported.
struct EditorExportHooks {
  std::function<void(CompositionMainWindow&)> startExport;
};
EditorExportHooks& editorExportHooks();

// What the recorder (a layer above the editor) offers in the toolbar's Record menu: it fills the
// menu each time the menu opens. Without it the Record item is disabled.
struct EditorRecordHooks {
  std::function<void(CompositionMainWindow&, QMenu&)> fillRecordMenu;
};
EditorRecordHooks& editorRecordHooks();

// The editor window of a document, or nullptr.
CompositionMainWindow* editorWindowForDocument(const CompositionDocument& document);

// Opens the package at `path` (its folder or its "composition" file) in its window, or brings
// the window of the already open document to the front. When it cannot be read, shows the
// error (window-modal on `parent`, else on its own) and answers null: no window opens.
Ref<CompositionDocument> openCompositionPackage(const QString& path, QWidget* parent = nullptr);

// The folder a Save panel of a document that has none yet starts in: that of the document
// opened or saved last in this run, else the user's documents folder (the home folder when
// there is none). With `makeDocumentsFolder` a documents folder that does not exist yet (a new
// user's) is made and answered; the home folder only when it cannot be made.
QString folderForNewDocuments(bool makeDocumentsFolder = false);
// A package was opened or saved at `packagePath`: its folder is the one new documents start in.
void noteDocumentFolder(const QString& packagePath);

// A document error in a message box: its description as the text, its reason as the detail.
// Window-modal on `parent`; with no parent a box of its own. Opened, not run: the caller goes
// on, and `done` runs when the user dismissed it.
void showDocumentError(const DocumentError& error, QWidget* parent, std::function<void()> done = {});

}  // namespace tvx
