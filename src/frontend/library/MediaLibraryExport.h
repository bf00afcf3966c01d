#pragma once
// What the media library pane uses of a library movie export (the compressor): the preset and
// component exports, the exporter's file extension, the progress bar, cancel, and the end of
// the export reported on the main thread exactly once. The program registers the real export;
// tests register their own.

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

class QAbstractButton;
class QProgressBar;
class QWidget;

namespace tvx {

class MediaLibraryExportDelegate {
 public:
  virtual ~MediaLibraryExportDelegate() = default;
  virtual void exportFinished() = 0;
  virtual void exportCanceled() = 0;
  virtual void exportError(int32_t code) = 0;
};

class MediaLibraryExport {
 public:
  virtual ~MediaLibraryExport() = default;
  // Target 3 (favourite: the settings dialog first) or 2 (video site); true once started.
  virtual bool doExportForTarget(int target) = 0;
  virtual bool doExportWithComponentDescriptionData(const QByteArray& description) = 0;
  virtual QString fileExtension() = 0;
  // The extension of a component's files, known before its export starts.
  virtual QString fileExtensionForComponent(const QByteArray& description) = 0;
  virtual void setProgressBar(QProgressBar* bar, QAbstractButton* cancelButton) = 0;
  virtual void setDialogParent(QWidget* parent) = 0;
  virtual void cancel() = 0;
};

struct MediaLibraryExportServices {
  // An export of the movie at `source` into `destination`, ending at `delegate`.
  std::function<std::unique_ptr<MediaLibraryExport>(const QString& source, const QString& destination,
                                                    MediaLibraryExportDelegate* delegate)>
      create;
  // The component list entries ("componentDescription", "name") for the movie at the path.
  std::function<QVariantList(const QString& moviePath)> availableComponents;
};

MediaLibraryExportServices& mediaLibraryExportServices();

}  // namespace tvx
