#include "composition/CompositionDocumentController.h"

#include <QFileInfo>

#include "composition/CompositionDocument.h"
#include "platform/foundation/NotificationCenter.h"

namespace tvx {

namespace {
Ref<CompositionDocumentController>& sharedController() {
  // Never destroyed: at exit its documents' destructors would run after statics they use.
  static auto* controller = new Ref<CompositionDocumentController>();
  return *controller;
}

QString canonicalPackagePath(const QString& path) {
  const QFileInfo info(packageFolderForPath(path));
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}
}  // namespace

TVX_DEFINE_CLASS(CompositionDocumentController) {
  b.readOnly("documents", &CompositionDocumentController::documents);
}

CompositionDocumentController::CompositionDocumentController() = default;
CompositionDocumentController::~CompositionDocumentController() = default;

void CompositionDocumentController::init() {
  Object::init();
  documents_.clear();
  currentlyExportingDocuments_.clear();
}

Ref<CompositionDocumentController> CompositionDocumentController::sharedDocumentController() {
  Ref<CompositionDocumentController>& controller = sharedController();
  if (!controller) controller = create<CompositionDocumentController>();
  return controller;
}

void CompositionDocumentController::setSharedDocumentController(const Ref<CompositionDocumentController>& controller) {
  sharedController() = controller;
}

void CompositionDocumentController::postCountChanged() {
  NotificationCenter::defaultCenter().post(kCompositionDocumentControllerDocumentCountChangedNotification, this);
}

void CompositionDocumentController::addDocument(const Ref<CompositionDocument>& document) {
  if (!document || documents_.contains(document)) return;
  documents_.append(document);
  postCountChanged();
}

void CompositionDocumentController::removeDocument(const Ref<CompositionDocument>& document) {
  if (!document || !documents_.contains(document)) return;
  // Keeps the document alive through the notices.
  Ref<CompositionDocument> keep = document;
  documents_.removeAll(document);
  const bool wasExporting = currentlyExportingDocuments_.removeAll(document) > 0;
  postCountChanged();
  if (wasExporting) reportExportProgress();
}

Ref<CompositionDocument> CompositionDocumentController::openUntitledDocument() {
  auto document = create<CompositionDocument>();
  document->makeWindowControllers();
  addDocument(document);
  return document;
}

Ref<CompositionDocument> CompositionDocumentController::documentForPath(const QString& path) const {
  const QString wanted = canonicalPackagePath(path);
  for (const auto& d : documents_)
    if (!d->filePath().isEmpty() && canonicalPackagePath(d->filePath()) == wanted) return d;
  return nullptr;
}

Ref<CompositionDocument> CompositionDocumentController::openDocumentWithContentsOfURL(const QString& path,
                                                                                   DocumentError* error) {
  if (auto open = documentForPath(path)) return open;
  auto document = create<CompositionDocument>();
  if (!document->readFromURL(path, error)) {
    document->close();
    return nullptr;
  }
  document->makeWindowControllers();
  addDocument(document);
  return document;
}

void CompositionDocumentController::closeDocument(const Ref<CompositionDocument>& document) {
  if (!document) return;
  Ref<CompositionDocument> keep = document;
  document->close();  // which removes it
  removeDocument(document);
}

// ---- export progress ------------------------------------------------------------------------------

void CompositionDocumentController::exportStateChanged(const Ref<CompositionDocument>& document) {
  if (!document) return;
  const bool listed = currentlyExportingDocuments_.contains(document);
  const bool exporting = document->isCurrentlyInExport();
  if (!listed && exporting) currentlyExportingDocuments_.append(document);
  else if (listed && !exporting) currentlyExportingDocuments_.removeAll(document);
  reportExportProgress();
}

void CompositionDocumentController::reportExportProgress() {
  if (!exportProgressReceiver_) return;
  if (currentlyExportingDocuments_.isEmpty()) {
    exportProgressReceiver_(0.0, false);
    return;
  }
  double sum = 0;
  for (const auto& d : currentlyExportingDocuments_) sum += d->currentExportProgress();
  const double mean = sum / double(currentlyExportingDocuments_.size());
  exportProgressReceiver_(mean, mean < 1.0);
}

}  // namespace tvx
