/*
 * Runs a composition export for one editor window and answers the exporter's delegate questions
 * from the document, which is held weakly. startExport creates and holds the exporter; from then
 * on control comes back through the delegate calls: progress is passed to the document, and each
 * of the three endings goes through releaseExporter. Only a finished export goes on to
 * tellExportDone, whose sheet offers showInFileManager. Window and document can both disappear
 * while an export runs, so the methods that need one check it before use.
 */
#include "export/CompositionMainWindowControllerExport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "composition/CompositionChapterMark.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "export/CompositionDocumentExport.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace tvx {

CompositionMainWindowControllerExport::CompositionMainWindowControllerExport(CompositionMainWindow& window)
    : QObject(&window), window_(&window), document_(window.document()) {
  setObjectName(QStringLiteral("CompositionMainWindowControllerExport"));
}

// The window itself is the registry: the search goes by type among its direct children, the empty
// name standing for any name. A missing side is created with the window as parent, so the window
// owns it and a second call finds the same object.
CompositionMainWindowControllerExport* CompositionMainWindowControllerExport::forWindow(CompositionMainWindow& window) {
  auto* side = window.findChild<CompositionMainWindowControllerExport*>(QString(), Qt::FindDirectChildrenOnly);
  return side ? side : new CompositionMainWindowControllerExport(window);
}

// Does nothing once the document is gone. The delegate is set before the settings and the start,
// since the exporter gets its document and sheet window through it.
void CompositionMainWindowControllerExport::startExport() {
  if (!exportDocument()) return;
  exporter_ = alloc<MovieExporter>();
  exporter_->initWithDelegate(this);
  exporter_->configureVideoSettings(true);
  exporter_->startExport();
}

// Shared by all three endings. The member is emptied first, so exporter() answers null from here
// on, while the local reference keeps the object alive.
void CompositionMainWindowControllerExport::releaseExporter() {
  // The exporter sends its last message from inside itself: it goes in a later pass.
  Ref<MovieExporter> finished = std::move(exporter_);
  // Detached before the wait, so that the exporter no longer has this object as its delegate
  // during the time it outlives the export.
  if (finished) finished->detachDelegate();
  // The empty lambda does its work by holding a reference, which is dropped when the event loop
  // has run it. The timer has no context object, so this does not depend on the window's side
  // still existing.
  QTimer::singleShot(0, [finished] {});
  // Progress is set to 1.0 after a cancelled or failed export too, not only after a complete one.
  if (auto doc = exportDocument()) CompositionDocumentExport::setExportProgress(*doc, 1.0);
}

Ref<CompositionDocument> CompositionMainWindowControllerExport::exportDocument() { return document_.lock(); }

QWidget* CompositionMainWindowControllerExport::sheetWindow() { return window_.data(); }

void CompositionMainWindowControllerExport::setExportProgress(double fraction) {
  if (auto doc = exportDocument()) CompositionDocumentExport::setExportProgress(*doc, fraction);
}

// The path is read before the release, so nothing after it needs the exporter. The sheet appears
// only if the path is not empty and the file is really on disk.
void CompositionMainWindowControllerExport::exportDone(MovieExporter* exporter) {
  const QString path = exporter ? exporter->moviePath() : QString();
  releaseExporter();
  if (!path.isEmpty() && QFileInfo::exists(path)) tellExportDone(path);
}

// Returns at once: open() shows the window-modal sheet without blocking, and the box deletes
// itself on closing. The static showInFileManager gets a copy of the path, so the button needs
// neither this object nor the exporter.
void CompositionMainWindowControllerExport::tellExportDone(const QString& moviePath) {
  if (!window_) return;
  const QFileInfo movie(moviePath);
  auto* box = new QMessageBox(window_);
  box->setObjectName(QStringLiteral("exportDoneAlert"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Information);
  box->setText(formatString(localizedString(QStringLiteral("Movie_Export_Done_Title")), {movie.fileName()}));
  box->setInformativeText(
      formatString(localizedString(QStringLiteral("Movie_Export_Done_MSG")), {movie.absolutePath()}));
  QPushButton* show = box->addButton(localizedString(QStringLiteral("Movie_Export_Done_Show")), QMessageBox::ActionRole);
  show->setObjectName(QStringLiteral("showInFileManagerButton"));
  QPushButton* ok = box->addButton(localizedString(QStringLiteral("OK")), QMessageBox::AcceptRole);
  ok->setObjectName(QStringLiteral("okButton"));
  box->setDefaultButton(ok);
  const QString path = movie.absoluteFilePath();
  connect(show, &QPushButton::clicked, box, [path] { showInFileManager(path); });
  box->open();
}

// The fallback captures the folder by value because it may run after this function has returned,
// when the bus reply comes in.
void CompositionMainWindowControllerExport::showInFileManager(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  auto openFolder = [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
  // The desktop's file manager shows the file selected (org.freedesktop.FileManager1), where one
  // answers on the session bus; otherwise the folder is opened.
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QString service = QStringLiteral("org.freedesktop.FileManager1");
  // A file manager that is not running still counts if the bus can start it on demand, hence the
  // second question about activatable names. Without a session bus the answer is no.
  auto offered = [&] {
    if (!bus.isConnected() || !bus.interface()) return false;
    if (bus.interface()->isServiceRegistered(service).value()) return true;
    const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(service);
  };
  if (!offered()) {
    openFolder();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
                                                     QStringLiteral("ShowItems"));
  // ShowItems takes a list of URIs, not plain paths, and a startup id, left empty here.
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  // The call is asynchronous, so a slow file manager does not hold up the editor. The watcher has
  // no parent and must delete itself, after success as well as after an error.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, openFolder] {
    if (watcher->isError()) {
      logLine(QStringLiteral("the file manager did not show the movie: %1").arg(watcher->error().message()));
      openFolder();
    }
    watcher->deleteLater();
  });
}
// Cancelling and failing release the exporter in the same way and show no message from here.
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

// Null once the window is gone; otherwise the host view of the canvas pane.
QObject* CompositionMainWindowControllerExport::previewViewController() {
  return window_ ? window_->hostView(EditorPaneKind::Canvas) : nullptr;
}

}  // namespace tvx
