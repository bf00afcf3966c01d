/*
 * Carries one window's upload from login to the sent movie, driven by the messages of two helpers:
 * the upload client and the movie exporter. After the login the client shows its upload panel;
 * generateVideo() then exports into a temporary file, and exportDone() returns control to the
 * client for the sending. uploader_ is set for the whole flow and exporter_ only while a movie is
 * being made, so the two tell which stage is running. Success, cancelling and errors end in
 * endFlow(), which drops both and removes the file.
 */
#include "export/CompositionDocumentYouTubeExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>
#include <cerrno>

#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "export/CompositionDocumentExport.h"
#include "export/MovieExportSheetController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace tvx {

namespace {
QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

// Let go in a later pass: the object sends its last message from inside itself.
template <class T> void releaseLater(Ref<T> object) { QTimer::singleShot(0, [object] {}); }
}  // namespace

// The window is the parent: it deletes the flow with itself, and forWindow() finds the flow among
// its children.
CompositionDocumentYouTubeExport::CompositionDocumentYouTubeExport(CompositionMainWindow& window)
    : QObject(&window), window_(&window), document_(window.document()) {
  setObjectName(QStringLiteral("CompositionDocumentYouTubeExport"));
}

// The exporter is detached before it is cancelled, so the cancelling cannot call back into an
// object that is being destroyed. The file goes last, after the export was told to stop.
CompositionDocumentYouTubeExport::~CompositionDocumentYouTubeExport() {
  if (Ref<MovieExporter> running = std::move(exporter_)) {
    running->detachDelegate();
    running->cancelExport();
  }
  if (uploader_) uploader_->setDelegate(nullptr);
  uploader_.reset();
  cleanUpTempFile();
}

// Searches the direct children by type, so a window gets one flow, made at the first request and
// used again for later uploads.
CompositionDocumentYouTubeExport* CompositionDocumentYouTubeExport::forWindow(CompositionMainWindow& window) {
  auto* flow = window.findChild<CompositionDocumentYouTubeExport*>(QString(), Qt::FindDirectChildrenOnly);
  return flow ? flow : new CompositionDocumentYouTubeExport(window);
}

void CompositionDocumentYouTubeExport::uploadCompositionToYouTube() {
  auto doc = exportDocument();
  // A set uploader_ means an upload is already under way; a second request is ignored.
  if (!doc || uploader_) return;
  uploader_ = alloc<YouTubeUploader>();
  uploader_->initWithDelegate(this);
  uploader_->showLoginPanelForWindow(window_.data());
  // Only the last suffix is dropped: "Trip.v2.abc" gives "Trip.v2". A document never saved goes by
  // the localized "Untitled".
  const QString name = doc->filePath().isEmpty() ? localizedString(QStringLiteral("Untitled"), QStringLiteral("EditorWindow")) : QFileInfo(doc->filePath()).completeBaseName();
  uploader_->setDocumentName(name);
}

// Can be called at any stage, since an empty name means there is nothing to remove. The name is
// cleared even when the removal fails, so that failure is logged once and not tried again.
void CompositionDocumentYouTubeExport::cleanUpTempFile() {
  if (temporaryFilename_.isEmpty()) return;
  if (QFileInfo::exists(temporaryFilename_) && !QFile::remove(temporaryFilename_))
    logLine(QStringLiteral("Can't remove the temporary upload movie %1").arg(temporaryFilename_));
  temporaryFilename_.clear();
}

// The exporter goes first because releaseExporter() still sets the client's cancel action. The
// client is moved out of uploader_ before its panel is hidden, so a call that comes back in here
// meanwhile finds nothing to end, and a new upload can start afterwards.
void CompositionDocumentYouTubeExport::endFlow() {
  releaseExporter();
  if (Ref<YouTubeUploader> client = std::move(uploader_)) {
    client->hideCurrentPanel();
    client->setDelegate(nullptr);
    releaseLater(client);
  }
  cleanUpTempFile();
}

// Used both when an export is done and when the whole flow ends. The new cancel action holds a
// plain pointer to the client, because a Ref inside the client's own action could keep it alive
// for good.
void CompositionDocumentYouTubeExport::releaseExporter() {
  if (Ref<MovieExporter> finished = std::move(exporter_)) {
    finished->detachDelegate();
    releaseLater(finished);
  }
  // No control keeps pointing at the export's progress controller once the export is over.
  if (uploader_) uploader_->setCancelAction([client = uploader_.get()] { client->cancelUpload(); });
}

// ---- the client's delegate ---------------------------------------------------------------------

void CompositionDocumentYouTubeExport::loginSucceeded(YouTubeUploader* uploader) {
  uploader->showUploadPanel();
  uploader->loadCategories();
}

void CompositionDocumentYouTubeExport::communicationFailed(YouTubeUploader*) {
  runAlertPanel(text("_YouTube_Export_Communication_Error_Title"), text("_YouTube_Export_Communication_Error_Message"),
                text("_YouTube_Export_Communication_Error_OK"));
  endFlow();
}

QString CompositionDocumentYouTubeExport::youTubeKey(YouTubeUploader*) { return youtube::developerKey(); }

void CompositionDocumentYouTubeExport::uploadSucceeded(YouTubeUploader*) { endFlow(); }

void CompositionDocumentYouTubeExport::uploaderCancelled(YouTubeUploader*) { endFlow(); }

// Reserves the path by creating an empty file under a fresh UUID name; the exporter is then given
// the same path.
bool CompositionDocumentYouTubeExport::createTemporaryFile() {
  // Qt answers an empty path for a temporary folder that does not exist; a relative name would
  // then land in the working folder.
  const QString folder = QDir::tempPath();
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
    logLine(QStringLiteral("The temporary folder for the upload movie does not exist"));
    return false;
  }
  temporaryFilename_ = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
  const QByteArray path = QFile::encodeName(temporaryFilename_);
  // Exclusive: never a file or link someone else put there; 0600: the movie is the user's alone.
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    logCallError("open", errno);
    // Forgets the name, so that cleanUpTempFile() cannot delete a file this flow did not create.
    temporaryFilename_.clear();
    return false;
  }
  ::close(fd);
  return true;
}

void CompositionDocumentYouTubeExport::generateVideo(YouTubeUploader* uploader) {
  // One export at a time: a repeated request while one runs is dropped.
  if (exporter_) return;
  exporter_ = alloc<MovieExporter>();
  exporter_->initWithDelegate(this);
  // Lets exportDone() and disableCancelButton() check that the export belongs to the client still
  // in use.
  exporter_->setContext(uploader);
  exporter_->configureForYouTubeWithMaxSize(uploader->maxExportSize());
  // Shows the export's progress in the client's own controls.
  Ref<MovieExportSheetController> progress = MovieExportSheetController::initWithExporter(
      exporter_.get(), uploader->exportProgressIndicator(), uploader->remainingTimeTextField(),
      uploader->timeRemainingStaticLabel(), uploader->activityTextField(), uploader->cancelButton());
  // The movie is only asked for once the file exists. If either step fails, endFlow() also removes
  // a file already made.
  if (!createTemporaryFile() || !exporter_->createMovieAtPath(temporaryFilename_)) {
    runAlertPanel(text("Movie_Export_Error_Title"), text("Movie_Export_Error_StorageCreation"), text("OK"));
    endFlow();
    return;
  }
  uploader->showExportPanel();
  // Held weakly so that the client's cancel action does not keep the progress controller alive; a
  // cancel after it has gone does nothing.
  WeakRef<MovieExportSheetController> weak = progress;
  uploader->setCancelAction([weak] {
    if (auto controller = weak.lock()) controller->cancelExport();
  });
  // The export may end inside the start call and empty exporter_; this reference keeps the object
  // alive until the call returns.
  Ref<MovieExporter> running = exporter_;
  running->startExportSessionWithExportSheetController(progress.get());
}

// ---- the exporter's delegate -------------------------------------------------------------------

void CompositionDocumentYouTubeExport::setExportProgress(double fraction) {
  if (auto doc = exportDocument()) CompositionDocumentExport::setExportProgress(*doc, fraction);
}

void CompositionDocumentYouTubeExport::exportDone(MovieExporter* exporter) {
  // Read before releaseExporter() lets the exporter go.
  auto* client = static_cast<YouTubeUploader*>(exporter->context());
  releaseExporter();
  if (auto doc = exportDocument()) CompositionDocumentExport::setExportProgress(*doc, 1.0);
  if (!client || client != uploader_.get()) return;
  // Keeps the client alive through both calls, even if the upload ends at once and endFlow()
  // empties uploader_.
  Ref<YouTubeUploader> keep = uploader_;
  keep->showUploadPanel();
  keep->performActualUpload();
}

void CompositionDocumentYouTubeExport::exportCancelled(MovieExporter*) {
  // A cancelled export also reports 1.0, as a failed one does, so the document is not left at a
  // partial value such as 0.4.
  if (auto doc = exportDocument()) CompositionDocumentExport::setExportProgress(*doc, 1.0);
  endFlow();
}

void CompositionDocumentYouTubeExport::exportFailed(MovieExporter*) {
  if (auto doc = exportDocument()) CompositionDocumentExport::setExportProgress(*doc, 1.0);
  endFlow();
}

void CompositionDocumentYouTubeExport::disableCancelButton(MovieExporter* exporter) {
  auto* client = static_cast<YouTubeUploader*>(exporter->context());
  // The pointers are compared before use, so a client that has been replaced or let go is never
  // touched.
  if (client && client == uploader_.get())
    if (QAbstractButton* cancel = client->cancelButton()) cancel->setEnabled(false);
}

QObject* CompositionDocumentYouTubeExport::previewViewController() {
  return window_ ? window_->hostView(EditorPaneKind::Canvas) : nullptr;
}

}  // namespace tvx
