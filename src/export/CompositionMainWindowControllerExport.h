#pragma once
// The editor window's side of the composition export: it starts the export of the window's
// document and answers the exporter as its delegate. It lives as a child of the window and holds
// the running exporter until the exporter reports its end.

#include <QObject>
#include <QPointer>

#include "export/MovieExporter.h"

namespace tvx {

class CompositionMainWindow;

class CompositionMainWindowControllerExport : public QObject, public MovieExporterDelegate {
  Q_OBJECT
 public:
  // The export side of a window, made on first use.
  static CompositionMainWindowControllerExport* forWindow(CompositionMainWindow& window);

  // A new exporter with the stored custom settings (no dialog), then its save panel.
  void startExport();
  MovieExporter* exporter() const { return exporter_.get(); }
  // Asks the desktop's file manager to show `path` selected (its folder where it cannot).
  static void showInFileManager(const QString& path);

  // MovieExporterDelegate
  Ref<CompositionDocument> exportDocument() override;
  QWidget* sheetWindow() override;
  void setExportProgress(double fraction) override;
  void exportDone(MovieExporter* exporter) override;
  void exportCancelled(MovieExporter* exporter) override;
  void exportFailed(MovieExporter* exporter) override;
  void disableCancelButton(MovieExporter*) override {}
  bool hasChapterMarks() override;
  QList<Ref<CompositionChapterMark>> chronologicallySortedChapterMarks() override;
  bool optionallyPlaysSoundWhenExportFinished() override { return true; }
  bool fakeMuteAtStart() override { return false; }
  QObject* previewViewController() override;

 private:
  explicit CompositionMainWindowControllerExport(CompositionMainWindow& window);
  void releaseExporter();
  // The export is done: the movie's name and a way to it, as a sheet of the window.
  void tellExportDone(const QString& moviePath);

  QPointer<CompositionMainWindow> window_;
  // Kept apart from the window: an exporter that goes with a closing window still reaches its
  // document.
  WeakRef<CompositionDocument> document_;
  Ref<MovieExporter> exporter_;
};

}  // namespace tvx
