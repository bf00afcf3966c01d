#pragma once
// The upload of one composition to the video site, run from its editor window: the upload
// client's panel on the window, the export of the composition into a temporary movie with the
// video-site preset (its progress in the panel), the upload of that file, and the removal of
// the file at every end of the flow. It answers the client as its YouTubeUploaderDelegate and
// the exporter as its MovieExporterDelegate.
//
// One per window, a child of it; it holds the client from the Upload command until the flow
// ends, and the exporter while the temporary export runs.

#include <QObject>
#include <QPointer>
#include <QString>

#include "export/MovieExporter.h"
#include "export/YouTubeUploader.h"

namespace tvx {

class CompositionMainWindow;

class CompositionDocumentYouTubeExport : public QObject, public YouTubeUploaderDelegate, public MovieExporterDelegate {
  Q_OBJECT
 public:
  static CompositionDocumentYouTubeExport* forWindow(CompositionMainWindow& window);
  // A window that closes mid-flow ends it: the export stops and the temporary movie goes.
  ~CompositionDocumentYouTubeExport() override;

  // File ▸ Upload…: the client's login panel on the window, the document's name as the title.
  void uploadCompositionToYouTube();
  // Removes the temporary movie, when there is one.
  void cleanUpTempFile();

  YouTubeUploader* uploader() const { return uploader_.get(); }
  MovieExporter* exporter() const { return exporter_.get(); }
  QString temporaryFilename() const { return temporaryFilename_; }

  // YouTubeUploaderDelegate
  void loginSucceeded(YouTubeUploader* uploader) override;
  void communicationFailed(YouTubeUploader* uploader) override;
  void generateVideo(YouTubeUploader* uploader) override;
  QString pathToVideoToSend(YouTubeUploader*) override { return temporaryFilename_; }
  QString youTubeKey(YouTubeUploader*) override;
  void uploadSucceeded(YouTubeUploader* uploader) override;
  void uploaderCancelled(YouTubeUploader* uploader) override;
  void cancelExport(YouTubeUploader*) override {}

  // MovieExporterDelegate
  Ref<CompositionDocument> exportDocument() override { return document_.lock(); }
  QWidget* sheetWindow() override { return nullptr; }
  void setExportProgress(double fraction) override;
  void exportDone(MovieExporter* exporter) override;
  void exportCancelled(MovieExporter* exporter) override;
  void exportFailed(MovieExporter* exporter) override;
  void disableCancelButton(MovieExporter* exporter) override;
  bool hasChapterMarks() override { return false; }
  QList<Ref<CompositionChapterMark>> chronologicallySortedChapterMarks() override { return {}; }
  bool optionallyPlaysSoundWhenExportFinished() override { return false; }
  bool fakeMuteAtStart() override { return true; }
  QObject* previewViewController() override;

 private:
  explicit CompositionDocumentYouTubeExport(CompositionMainWindow& window);
  // Ends the flow: panel closed, client released, temporary file removed.
  void endFlow();
  void releaseExporter();
  // Creates the empty temporary movie, exclusively and readable by the user alone.
  bool createTemporaryFile();

  QPointer<CompositionMainWindow> window_;
  WeakRef<CompositionDocument> document_;
  Ref<YouTubeUploader> uploader_;
  Ref<MovieExporter> exporter_;
  QString temporaryFilename_;
};

}  // namespace tvx
