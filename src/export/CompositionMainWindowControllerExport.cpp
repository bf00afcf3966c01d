#include "export/CompositionMainWindowControllerExport.h"

#include <QTimer>

#include "composition/CompositionChapterMark.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "export/CompositionDocumentExport.h"

namespace tvx {

CompositionMainWindowControllerExport::CompositionMainWindowControllerExport(CompositionMainWindow& window)
    : QObject(&window), window_(&window), document_(window.document()) {
  setObjectName(QStringLiteral("CompositionMainWindowControllerExport"));
}

CompositionMainWindowControllerExport* CompositionMainWindowControllerExport::forWindow(CompositionMainWindow& window) {
  auto* side = window.findChild<CompositionMainWindowControllerExport*>(QString(), Qt::FindDirectChildrenOnly);
  return side ? side : new CompositionMainWindowControllerExport(window);
}

void CompositionMainWindowControllerExport::startExport() {
  if (!exportDocument()) return;
  exporter_ = alloc<MovieExporter>();
  exporter_->initWithDelegate(this);
  exporter_->configureVideoSettings(true);
  exporter_->startExport();
}

void CompositionMainWindowControllerExport::releaseExporter() {
  // The exporter sends its last message from inside itself: it goes in a later pass.
  Ref<MovieExporter> finished = std::move(exporter_);
  if (finished) finished->detachDelegate();
  QTimer::singleShot(0, [finished] {});
  if (auto doc = exportDocument()) CompositionDocumentExport::setExportProgress(*doc, 1.0);
}

Ref<CompositionDocument> CompositionMainWindowControllerExport::exportDocument() { return document_.lock(); }

QWidget* CompositionMainWindowControllerExport::sheetWindow() { return window_.data(); }

void CompositionMainWindowControllerExport::setExportProgress(double fraction) {
  if (auto doc = exportDocument()) CompositionDocumentExport::setExportProgress(*doc, fraction);
}

void CompositionMainWindowControllerExport::exportDone(MovieExporter*) { releaseExporter(); }
void CompositionMainWindowControllerExport::exportCancelled(MovieExporter*) { releaseExporter(); }
void CompositionMainWindowControllerExport::exportFailed(MovieExporter*) { releaseExporter(); }

bool CompositionMainWindowControllerExport::hasChapterMarks() {
  auto doc = exportDocument();
  return doc && doc->compositionObjectContainer()->hasChapterMarks();
}

QList<Ref<CompositionChapterMark>> CompositionMainWindowControllerExport::chronologicallySortedChapterMarks() {
  auto doc = exportDocument();
  return doc ? doc->compositionObjectContainer()->chronologicallySortedChapterMarks()
             : QList<Ref<CompositionChapterMark>>();
}

QObject* CompositionMainWindowControllerExport::previewViewController() {
  return window_ ? window_->hostView(EditorPaneKind::Canvas) : nullptr;
}

}  // namespace tvx
