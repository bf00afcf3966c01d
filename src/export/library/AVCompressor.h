#pragma once
// Converts one recording of the movie library into a new movie file through an export
// component (ExportComponents.h): with the user's favourite settings (confirmed in the
// exporter's dialog on every use and kept under "favorite-export"), with the video-site preset
// (H.264 and AAC, at most 1920 × 1080 after the size warning), or with a component chosen
// from availableComponentsForMovie.
//
// The export runs on a thread of its own and writes to the file the caller named (a temporary
// file, created 0600 when missing); the caller moves it where the user wants it. The end
// reaches the delegate on the main thread exactly once: exportFinished, exportCanceled or
// exportError with the code. Cancel has its own flag: an export the user cancelled ends in
// exportCanceled even when the conversion completed at the same moment.
//
// One compressor per export; the caller holds it until the end has been reported (the export
// thread holds it as well while it runs).

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "export/library/ExportComponents.h"
#include "platform/foundation/Object.h"

class QAbstractButton;
class QProgressBar;
class QWidget;

namespace tvx {

class AVCompressor;
class MovieFile;

// Export targets of doExportForTarget.
constexpr int kExportTargetVideoSite = 2;
constexpr int kExportTargetFavorite = 3;

class AVCompressorProtocol {
 public:
  virtual ~AVCompressorProtocol() = default;
  virtual void exportFinished(AVCompressor* compressor) = 0;
  virtual void exportCanceled(AVCompressor* compressor) = 0;
  virtual void exportError(AVCompressor* compressor, int32_t error) = 0;
};

// The size warning of the video-site preset: answers true for the default button (scale down)
// and false for the alternate (leave as is). Tests put their own answer in place; an empty
// function restores the alert.
using SizeWarningAlert = std::function<bool(const QString& title, const QString& message,
                                            const QString& defaultButton, const QString& alternateButton,
                                            QWidget* parent)>;
void setSizeWarningAlert(SizeWarningAlert alert);

class AVCompressor : public Object {
  TVX_OBJECT(AVCompressor, Object)
 public:
  AVCompressor();
  ~AVCompressor() override;

  void initWithSourceMovie(const QString& sourcePath, const QString& targetFileName, AVCompressorProtocol* delegate);

  static QVariantList availableComponentsForMovie(const MovieFile& movie);
  static QVariantList availableComponentsForComponentSubType(FourCC subType, const MovieFile& movie);

  // Target 3 (favourite) or 2 (video site); YES when the export thread was started.
  bool doExportForTarget(int target);
  // The "componentDescription" data of a component list entry; YES when started.
  bool doExportWithComponentDescriptionData(const QByteArray& description);
  // The exporter's file name extension ("mov" when it has none).
  QString fileExtension();
  // The file name extension of the component a component list entry's "componentDescription"
  // names, before any export with it has started ("mov" when it has none or is not found).
  static QString fileExtensionForComponentDescriptionData(const QByteArray& description);

  void setProgressBar(QProgressBar* bar, QAbstractButton* cancelButton);
  // The window the settings dialogs and the size warning belong to.
  void setDialogParent(QWidget* parent) { dialogParent_ = parent; }
  // Asks a running export to stop; its end is then exportCanceled.
  void cancel();
  // The bar's value (0..100); from the export thread it is handed to the main thread.
  void setPercent(int percent);
  void disableExportCancelButton();

  // Forward to the delegate (main thread), once per export.
  void exportFinished();
  void exportCanceled();
  void exportError(int32_t code);

  // Accessors used by the export routine.
  std::shared_ptr<const MovieFile> movieHandle() const { return movieHandle_; }
  bool finished() const { return finished_.load(); }
  void setFinished(bool finished) { finished_.store(finished); }
  bool cancelled() const { return cancelled_.load(); }
  const QTAtomContainer& gExportSettings() const { return gExportSettings_; }
  QString inputDataRef() const { return inputDataRef_; }
  FourCC inputDataRefType() const { return inputDataRefType_; }
  QString inputFile() const { return inputFile_; }
  QString tempFile() const { return tempFile_; }
  bool isExportingOnMainThread() const { return isExportingOnMainThread_; }
  int percent() const { return percent_; }

 private:
  friend int exportTheMovie(AVCompressor* compressor);
  bool openSource();
  bool setExportSettingsFavorite();
  bool setExportSettingsYouTube();
  bool setExportSettingWithComponent(const ComponentDescription& description);
  bool openExporter(const std::shared_ptr<const ExportComponent>& component);
  bool startExport();
  void queryState();
  void deliverEnd(int code);

  std::atomic<bool> finished_{false};
  std::atomic<bool> cancelled_{false};
  bool ended_ = false;  // the delegate was told (main thread)
  std::shared_ptr<const MovieFile> movieHandle_;
  QTAtomContainer gExportSettings_;
  std::shared_ptr<const MovieFile> qtMovie_;
  QString inputDataRef_;
  FourCC inputDataRefType_ = 0;
  QPointer<QProgressBar> barRef_;
  QPointer<QAbstractButton> cancelButton_;
  QTAtomContainer exportSettings_;
  std::unique_ptr<ExportComponentInstance> exporter_;
  std::shared_ptr<const ExportComponent> component_;  // the one the export thread opens
  QString inputFile_;
  QString tempFile_;
  bool isExportingOnMainThread_ = false;
  AVCompressorProtocol* delegate_ = nullptr;
  QPointer<QWidget> dialogParent_;
  int percent_ = 0;
  std::atomic<int> pendingPercent_{-1};  // the last value handed to the main thread
};

// The export of the export thread: 0, or the code the thread acts on.
int exportTheMovie(AVCompressor* compressor);
// The exporter's progress procedure: sets the percentage; -128 (stop) once the export was
// cancelled or has finished, else 0.
int progressBarCallback(int32_t fraction, AVCompressor* compressor);

}  // namespace tvx
