/*
 * Adapts AVCompressor to the media library pane's export interface. Calls from the pane go
 * straight to the compressor, while its end comes back through a separate forwarder object, which
 * can outlive the export when that is released mid-run. Registration puts the factory and the
 * component query into the shared services object.
 */
#include "frontend/library/AVCompressorExport.h"

#include "export/library/AVCompressor.h"
#include "frontend/library/MediaLibraryExport.h"
#include "platform/movie/MovieFile.h"

namespace tvx {

namespace {

// The compressor's end, passed on to the pane (main thread).
struct EndForwarder : AVCompressorProtocol {
  MediaLibraryExportDelegate* delegate = nullptr;
  bool ended = false;
  void exportFinished(AVCompressor*) override { end([](auto* d) { d->exportFinished(); }); }
  void exportCanceled(AVCompressor*) override { end([](auto* d) { d->exportCanceled(); }); }
  void exportError(AVCompressor*, int32_t error) override { end([error](auto* d) { d->exportError(error); }); }
  // Sets ended before telling the delegate: if the delegate destroys the export in its callback,
  // the destructor sees ended and deletes this forwarder. For the same reason nothing may touch a
  // member after tell.
  template <class F> void end(F tell) {
    ended = true;
    if (delegate) tell(delegate);
  }
};

// One export through a compressor.
class CompressorExport : public MediaLibraryExport {
 public:
  CompressorExport(const QString& source, const QString& destination, MediaLibraryExportDelegate* delegate)
      : forwarder_(new EndForwarder) {
    forwarder_->delegate = delegate;
    compressor_ = alloc<AVCompressor>();
    compressor_->initWithSourceMovie(source, destination, forwarder_);
  }
  ~CompressorExport() override {
    if (forwarder_->ended) {
      delete forwarder_;
      return;
    }
    // Released while it runs (its pane went away): the export is cancelled and may still
    // report its end, to a forwarder that tells no one.
    forwarder_->delegate = nullptr;
    // Comes after the delegate is cleared, so that an end reported from inside cancel() reaches no
    // one. The forwarder stays allocated because the compressor was given its address.
    compressor_->cancel();
  }
  bool doExportForTarget(int target) override { return compressor_->doExportForTarget(target); }
  bool doExportWithComponentDescriptionData(const QByteArray& description) override {
    return compressor_->doExportWithComponentDescriptionData(description);
  }
  QString fileExtension() override { return compressor_->fileExtension(); }
  QString fileExtensionForComponent(const QByteArray& description) override {
    return AVCompressor::fileExtensionForComponentDescriptionData(description);
  }
  void setProgressBar(QProgressBar* bar, QAbstractButton* cancelButton) override {
    compressor_->setProgressBar(bar, cancelButton);
  }
  void setDialogParent(QWidget* parent) override { compressor_->setDialogParent(parent); }
  void cancel() override { compressor_->cancel(); }

 private:
  EndForwarder* forwarder_;
  Ref<AVCompressor> compressor_;
};

}  // namespace

void registerMediaLibraryExport() {
  // Taken by reference so that the assignments change the shared object; a copy would be lost on
  // return.
  auto& services = mediaLibraryExportServices();
  services.create = [](const QString& source, const QString& destination, MediaLibraryExportDelegate* delegate) {
    return std::unique_ptr<MediaLibraryExport>(new CompressorExport(source, destination, delegate));
  };
  services.availableComponents = [](const QString& moviePath) {
    // A movie that cannot be opened gives an empty list.
    auto movie = MovieFile::open(moviePath);
    return movie ? AVCompressor::availableComponentsForMovie(*movie) : QVariantList();
  };
}

}  // namespace tvx
