/*
 * Supplies the composition layer with the editor's window factory, beep and alerts, and keeps the
 * small table of factories from which a window's panes are made. When a document needs a window
 * controller, the factory builds controller, panes and window in turn and returns one shared
 * pointer that holds them together. Pane factories, hooks, importer and last folder are
 * function-local statics shared by the whole program, so what one piece assigns, the others see.
 * Opening a package goes through the shared document controller and then finds the window by way
 * of the document.
 */
#include "editor/window/view/EditorServices.h"

#include "editor/window/view/ControllerBarPane.h"

#include "editor/inspector/view/CompositionInspectorViewController.h"
#include "editor/timeline/view/SequencerPane.h"
#include "editor/canvas/core/CanvasEditTool.h"
#include "editor/canvas/core/CompositionPreviewViewController.h"
#include "editor/canvas/view/CanvasPane.h"

#include <QApplication>
#include <QStandardPaths>
#include <QFileInfo>
#include <QDir>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "composition/CompositionDocument.h"
#include "composition/CompositionDocumentController.h"
#include "composition/CompositionEditorInterface.h"
#include "editor/inspector/view/CompositionEffectsLibraryViewController.h"
#include "editor/inspector/view/AudioGroupControllers.h"
#include "editor/inspector/view/CompositionAnimationMarkerGroupInspectorViewController.h"
#include "editor/inspector/view/CompositionEffectsInspectorWindow.h"
#include "editor/inspector/view/StylePresetGroupControllers.h"
#include "editor/inspector/view/EffectPanels.h"
#include "editor/inspector/view/ShapeTransitionPanels.h"
#include "editor/library/view/CompositionObjectsLibraryViewController.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace tvx {

namespace {

// Returns a reference, so one function serves both to read a slot and to fill it. The enum value
// is the index: the four slots cover the values 0 to 3, and a further kind needs a longer array.
// An unregistered slot is an empty std::function.
EditorPaneFactory& paneFactory(EditorPaneKind kind) {
  static EditorPaneFactory factories[4];
  return factories[int(kind)];
}

// What a document holds as its window controller: the controller and its window. The window
// goes first, when the document lets go; it is deleted on the next pass of the event loop, since
// the last reference may drop inside one of its own handlers (closing it).
struct EditorWindowOwner {
  // Members are released only after the destructor body has run, so the controller is still alive
  // while the window detaches from it.
  Ref<CompositionMainWindowController> controller;
  // Becomes null by itself if Qt deletes the window first; the destructor then has nothing left to
  // do.
  QPointer<CompositionMainWindow> window;
  ~EditorWindowOwner() {
    if (!window) return;
    // Must come first: the window lives on until the event loop deletes it, while the controller
    // may go as soon as this owner does.
    window->detachFromController();
    window->hide();
    window->deleteLater();
  }
};

// The panes are made before the document is set, and the window comes last, on a controller that
// already has both.
std::shared_ptr<CompositionWindowController> makeWindowController(CompositionDocument& document) {
  auto controller = create<CompositionMainWindowController>();
  controller->createPanes([](EditorPaneKind kind) -> std::shared_ptr<EditorPane> {
    const EditorPaneFactory& make = paneFactory(kind);
    // Calling an empty std::function would throw, so a kind without a factory is answered with
    // null here.
    return make ? make() : nullptr;
  });
  controller->setDocument(document.selfAs<CompositionDocument>());
  auto owner = std::make_shared<EditorWindowOwner>();
  owner->controller = controller;
  owner->window = new CompositionMainWindow(controller);
  owner->window->show();
  owner->window->raise();
  owner->window->activateWindow();
  // The returned pointer points at the controller but shares the owner's count, so dropping its
  // last copy runs ~EditorWindowOwner and closes the window. Returning `controller` alone would
  // destroy the owner at the end of this function, and the window with it.
  return std::shared_ptr<CompositionWindowController>(owner, controller.get());
}

// Blocks until the user answers, then returns two flags: whether to enlarge, and whether to stop
// asking. Escape counts as the "don't increase" button, so Escape with the box ticked gives
// {false, true}.
EnlargeCanvasAnswer askToEnlarge(CompositionDocument& document, bool withSuppressionBox) {
  const auto key = [](const char* k) { return localizedString(QString::fromLatin1(k)); };
  QMessageBox box(editorWindowForDocument(document));
  box.setObjectName(QStringLiteral("enlargeCanvasQuestion"));
  box.setWindowModality(Qt::WindowModal);
  box.setIcon(QMessageBox::Question);
  box.setText(key("_CompositionDocument_AddTrack_IncreaseCanvasSize_Title"));
  box.setInformativeText(key("_CompositionDocument_AddTrack_IncreaseCanvasSize_Msg"));
  QPushButton* increase = box.addButton(key("_CompositionDocument_AddTrack_IncreaseCanvasSize_Increase"),
                                        QMessageBox::AcceptRole);
  QPushButton* keep = box.addButton(key("_CompositionDocument_AddTrack_IncreaseCanvasSize_DontIncrease"),
                                    QMessageBox::RejectRole);
  increase->setObjectName(QStringLiteral("increase"));
  keep->setObjectName(QStringLiteral("dontIncrease"));
  box.setDefaultButton(increase);
  box.setEscapeButton(keep);
  QCheckBox* dontAsk = nullptr;
  if (withSuppressionBox) {
    dontAsk = new QCheckBox(localizedString(QStringLiteral("DontAskAgain"), QStringLiteral("EditorWindow")));
    box.setCheckBox(dontAsk);
  }
  box.exec();
  // Both are read while the box still exists, since it owns the buttons and the check box. Without
  // a suppression box the second flag is false.
  return {box.clickedButton() == increase, dontAsk && dontAsk->isChecked()};
}

// Blocks until dismissed. With no active window the box simply has no parent, and an empty button
// title falls back to the localized OK.
void runAlert(const QString& title, const QString& message, const QString& button) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  box.setIcon(QMessageBox::Warning);
  box.setText(title);
  box.setInformativeText(message);
  box.addButton(button.isEmpty() ? localizedString(QStringLiteral("OK")) : button, QMessageBox::AcceptRole);
  box.exec();
}

}  // namespace

void registerEditorServices() {
  CompositionServices& services = compositionServices();
  services.makeWindowController = makeWindowController;
  services.beep = [] { QApplication::beep(); };
  services.runAlert = runAlert;
  services.askToEnlargeCanvas = askToEnlarge;
  registerInspectorPane();
  // The inspector groups made by class name: effect panels, shape and transition groups; the
  // objects library and effects tabs.
  registerEffectPanels();
  registerShapeAndTransitionPanels();
  registerObjectsLibraryTab();
  registerEffectsLibraryTab();
  registerEffectsInspectorWindow();
  registerAnimationGroupsTab();
  registerAudioGroups();
  registerStylePresetGroups();
  registerTimelinePane();
  registerControllerBarPane();
  // Each call makes a new controller, so two windows never share one.
  registerEditorPaneFactory(EditorPaneKind::Canvas, [] { return create<CompositionPreviewViewController>(); });
  registerCanvasPane();
  // Every canvas edits through the pointer, key and gesture tool.
  canvas::setCanvasInteractionFactory(
      [](canvas::CanvasEditHost& host) { return std::make_unique<canvas::CanvasEditTool>(host); });
}

// Handed out by reference: the export layer assigns its function here and the toolbar looks it up
// at each click. A hook set after a window opened therefore works there too, once validateItems()
// has enabled the item.
EditorExportHooks& editorExportHooks() {
  static EditorExportHooks hooks;
  return hooks;
}

EditorRecordHooks& editorRecordHooks() {
  static EditorRecordHooks hooks;
  return hooks;
}

void registerEditorPaneFactory(EditorPaneKind kind, EditorPaneFactory factory) {
  paneFactory(kind) = std::move(factory);
}

EditorMediaImporter& editorMediaImporter() {
  // The document's own import: the files it can add, added at the playhead.
  static EditorMediaImporter importer{
      [](CompositionDocument& document, const QString& path) { return document.canAddFileFromURL(path); },
      [](CompositionDocument& document, const QStringList& paths, double time) {
        document.addFilesFromPaths(paths, CompositionTime(time));
      }};
  return importer;
}

// Both casts pass null through, so the answer is null when the document has no window controller,
// has one of another kind, or its host is not an editor window.
CompositionMainWindow* editorWindowForDocument(const CompositionDocument& document) {
  auto* controller = dynamic_cast<CompositionMainWindowController*>(document.compositionMainWindowController().get());
  return controller ? dynamic_cast<CompositionMainWindow*>(controller->host()) : nullptr;
}

Ref<CompositionDocument> openCompositionPackage(const QString& path, QWidget* parent) {
  DocumentError error;
  auto document = CompositionDocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(path, &error);
  if (!document) {
    // The open can fail without filling in the error; a general code and text keep the message box
    // from coming up blank.
    if (!error.isError()) {
      error.code = kDocumentUnreadableError;
      error.localizedDescription = localizedString(QStringLiteral("DOCUMENT_OPEN_FAILED_LOCALIZED_DESC"));
    }
    showDocumentError(error, parent);
    return nullptr;
  }
  // Takes the document's own path, not the argument: that may name the "composition" file inside
  // the package, whose folder would be the package itself.
  noteDocumentFolder(document->filePath());
  if (CompositionMainWindow* window = editorWindowForDocument(*document)) {
    window->show();
    window->raise();
    window->activateWindow();
  }
  return document;
}

namespace {
// Empty until a document is opened or saved, and kept in memory only, so each run starts without
// one.
QString& lastDocumentFolder() {
  static QString folder;
  return folder;
}
}  // namespace

QString folderForNewDocuments(bool makeDocumentsFolder) {
  // Checked on the disk at each call, because the folder may have been removed or its volume
  // unmounted since it was noted.
  if (!lastDocumentFolder().isEmpty() && QFileInfo(lastDocumentFolder()).isDir()) return lastDocumentFolder();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  if (makeDocumentsFolder && !documents.isEmpty()) {
    if (QDir().mkpath(documents)) return documents;
    logLine(QStringLiteral("the documents folder %1 could not be made").arg(documents));
  }
  return QDir::homePath();
}

// Keeps the folder around the package: "/films/Trip" notes "/films". An empty path, as of a
// document never saved, leaves the earlier folder in place.
void noteDocumentFolder(const QString& packagePath) {
  if (!packagePath.isEmpty()) lastDocumentFolder() = QFileInfo(packagePath).absolutePath();
}

void showDocumentError(const DocumentError& error, QWidget* parent, std::function<void()> done) {
  logLine(QStringLiteral("document error %1 %2: %3 %4")
              .arg(error.domain)
              .arg(error.code)
              .arg(error.localizedDescription, error.localizedFailureReason));
  // On the heap because this function returns while the box is still open; WA_DeleteOnClose frees
  // it after it is dismissed.
  auto* box = new QMessageBox(parent);
  box->setObjectName(QStringLiteral("documentError"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  box->setIcon(QMessageBox::Warning);
  box->setText(error.localizedDescription);
  box->setInformativeText(error.localizedFailureReason);
  box->addButton(localizedString(QStringLiteral("OK")), QMessageBox::AcceptRole);
  // `done` is captured by copy, since the parameter is gone by the time the box finishes.
  if (done) QObject::connect(box, &QMessageBox::finished, box, [done](int) { done(); });
  box->open();
}

}  // namespace tvx
