// The composition export: the save panel, the movie file, the compression session and the frame
// loop that draws the composition frame by frame into the video track.

#include "export/MovieExporter.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QStandardPaths>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "editor/controls/view/Controls.h"
#include "export/MovieExportSheetController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SandboxHelper.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/Yuv420Converter.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

using M = MovieExporter;

namespace {
// A size field's setter: an emptied or mistyped field arrives as no number.
std::function<void(M&, const QVariant&)> sizeSetter(const char* key, void (M::*set)(uint32_t)) {
  const QString name = QString::fromLatin1(key);
  return [name, set](M& m, const QVariant& v) {
    bool ok = false;
    const uint value = v.toUInt(&ok);
    if (!v.isValid() || !ok) m.setNilValueForKey(name);
    else (m.*set)(value);
  };
}
}  // namespace

TVX_DEFINE_CLASS(MovieExporter) {
  b.computed("exportSizeWidth", [](const M& m) { return QVariant(m.exportSizeWidth()); },
             sizeSetter("exportSizeWidth", &M::setExportSizeWidth));
  b.computed("exportSizeHeight", [](const M& m) { return QVariant(m.exportSizeHeight()); },
             sizeSetter("exportSizeHeight", &M::setExportSizeHeight));
}

namespace {

QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

// Our encoder behind a stage of its own, so that the next frame is drawn while this one is
// encoded. H.264 and MPEG-4: the frame is converted to 4:2:0 on the caller's thread (in bands on
// the filter threads) into a picture of the session's, and the source is released at once; the
// session's thread hands the picture to the encoder, which has taken what it needs of it when
// that call returns and encodes it on its own threads. Animation: the frame is copied and
// encoded on the session's thread. Encoded samples come back in order on the caller's thread,
// at the next frame or at the end; a frame that fails refuses the next one (or the end).
class EncoderSession : public ExportCompressionSession {
 public:
  EncoderSession(std::unique_ptr<VideoEncoder> encoder, Callbacks callbacks)
      : encoder_(std::move(encoder)), callbacks_(std::move(callbacks)), worker_([this] { work(); }) {}
  ~EncoderSession() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  QByteArray sampleDescription() const override { return encoder_->sampleDescription(); }
  int encodeFrame(const FrameBuffer& frame, int64_t displayTime, int64_t) override {
    deliver();
    {
      // Room for one more frame first: its picture is one nobody else uses then.
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return failed_ || jobs_.size() < queuedFrames(); });
      if (failed_) return kExportEncodeFailure;
    }
    Job job;
    job.displayTime = displayTime;
    if (encoder_->takesPictures()) {
      job.picture = takePicture();
      if (!job.picture || !encoder_->convertPicture(frame, *job.picture)) return kExportEncodeFailure;
    } else {
      if (!pool_ || pool_->width() != frame.width() || pool_->height() != frame.height())
        pool_ = FrameBufferPool::create(frame.width(), frame.height(), 0, frame.isBottomUp());
      job.frame = pool_->take();
      if (!job.frame) return kExportEncodeFailure;
      job.frame->setBottomUp(frame.isBottomUp());
      for (int y = 0; y < frame.height(); ++y)
        std::memcpy(job.frame->scanLine(y), frame.scanLine(y), size_t(frame.width()) * 4);
    }
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
    // The session has what it needs of the frame: the caller may draw the next one into it.
    if (callbacks_.sourceTracking) callbacks_.sourceTracking(kSourceFrameReleased);
    return 0;
  }
  int completeFrames(int64_t endTime) override {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return jobs_.empty() && !busy_; });
    }
    deliver();
    if (failed_) return kExportEncodeFailure;
    std::vector<EncodedSample> out;
    const bool ok = encoder_->complete(endTime, &out);
    for (const auto& sample : out)
      if (callbacks_.encodedFrame) callbacks_.encodedFrame(0, &sample);
    return ok ? 0 : kExportEncodeFailure;
  }

 private:
  // Frames waiting for the encoder's thread at most (besides the one it encodes). A 4:2:0 picture
  // (3 MB at 1080p) more lets the drawing get a frame ahead, so that a slow frame to draw (a sync
  // sample of the recording, a pass of the event loop taken by something else) does not leave the
  // encoder without its next picture; Animation frames are copied whole (8 MB) and wait alone.
  size_t queuedFrames() const { return encoder_->takesPictures() ? 2 : 1; }
  struct Job {
    std::shared_ptr<Yuv420Picture> picture;  // H.264, MPEG-4
    FrameBufferRef frame;                    // Animation
    int64_t displayTime = 0;
  };

  std::shared_ptr<Yuv420Picture> takePicture() {
    {
      std::lock_guard lock(mutex_);
      if (!freePictures_.empty()) {
        auto p = std::move(freePictures_.back());
        freePictures_.pop_back();
        return p;
      }
    }
    return encoder_->makePicture();
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
      if (quit_) return;  // frames still waiting go with the session
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
      lock.unlock();
      std::vector<EncodedSample> out;
      bool ok = !failed_.load();
      if (ok) {
        ok = job.picture ? encoder_->encodePicture(*job.picture, job.displayTime, false, &out)
                         : encoder_->encode(*job.frame, job.displayTime, false, &out);
      }
      job.frame.reset();
      lock.lock();
      if (job.picture) freePictures_.push_back(std::move(job.picture));
      busy_ = false;
      for (auto& sample : out) ready_.push_back(std::move(sample));
      if (!ok) failed_ = true;
      changed_.notify_all();
    }
  }
  // The samples encoded so far, to the caller (on its thread, in order).
  void deliver() {
    std::vector<EncodedSample> ready;
    {
      std::lock_guard lock(mutex_);
      ready.swap(ready_);
    }
    for (const auto& sample : ready)
      if (callbacks_.encodedFrame) callbacks_.encodedFrame(0, &sample);
  }

  std::unique_ptr<VideoEncoder> encoder_;
  Callbacks callbacks_;
  std::shared_ptr<FrameBufferPool> pool_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  std::vector<std::shared_ptr<Yuv420Picture>> freePictures_;
  std::vector<EncodedSample> ready_;
  bool busy_ = false, quit_ = false;
  std::atomic<bool> failed_{false};
  std::thread worker_;  // last: it starts once the rest is made
};

// The encoder, opened on a thread of the batch policy, which libx264's threads (and the Animation
// encoder's) inherit as they are made: they take the cores as much as before, but a thread of the
// drawing that wakes (the main thread with the next frame, a filter thread with its band of the
// conversion) takes its turn at once instead of waiting behind them. On cores all busy with
// encoding, the frames were otherwise drawn in the gaps the encoder's threads left, and the
// encoder waited for its next picture. The calling thread keeps its own policy.
std::unique_ptr<VideoEncoder> createEncoderOnBatchThreads(const VideoEncoderSettings& settings, QString* error) {
  std::unique_ptr<VideoEncoder> encoder;
  std::thread([&] {
    sched_param normal{};
    normal.sched_priority = 0;
    // Refused, the encoder's threads keep the normal policy: the export is the same.
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &normal);
    encoder = VideoEncoder::create(settings, error);
  }).join();
  return encoder;
}

QString displayNameWithoutExtension(const CompositionDocument& document) {
  if (document.filePath().isEmpty()) return localizedString(QStringLiteral("Untitled"), QStringLiteral("EditorWindow"));
  return QFileInfo(document.filePath()).completeBaseName();
}

}  // namespace

ExportCompressionSessionFactory& exportCompressionSessionFactory() {
  static ExportCompressionSessionFactory factory;
  if (!factory) {
    factory = [](const VideoEncoderSettings& settings, ExportCompressionSession::Callbacks callbacks,
                 int* status) -> std::unique_ptr<ExportCompressionSession> {
      QString error;
      auto encoder = createEncoderOnBatchThreads(settings, &error);
      if (!encoder) {
        logLine(QStringLiteral("VideoEncoder::create: %1").arg(error));
        if (status) *status = kExportEncodeFailure;
        return nullptr;
      }
      if (status) *status = 0;
      return std::make_unique<EncoderSession>(std::move(encoder), std::move(callbacks));
    };
  }
  return factory;
}

ExportAudioServices& exportAudioServices() {
  static ExportAudioServices services;
  return services;
}

// ---- life --------------------------------------------------------------------------------------

MovieExporter::MovieExporter() : queue_(std::make_unique<QObject>()) {}

MovieExporter::~MovieExporter() {
  // An exporter let go before its export ended leaves no partial file behind.
  session_.reset();
  if (movie_) {
    movie_->abandon();
    movie_.reset();
    removeMovieFile();
  }
  if (inExport_)
    if (auto c = container()) c->setIsInExport(false);
  // An exporter can be let go while the closing application frees its last queued calls, under
  // the lock that posting an event takes: nothing may be posted then, and the process ends anyway.
  if (QCoreApplication::closingDown()) return;
  if (auxView_) auxView_->deleteLater();
  if (savePanel_) savePanel_->deleteLater();
}

Ref<CompositionDocument> MovieExporter::document() const {
  return delegate_ ? delegate_->exportDocument() : nullptr;
}

Ref<CompositionObjectsContainer> MovieExporter::container() const {
  auto doc = document();
  return doc ? doc->compositionObjectContainer() : nullptr;
}

void MovieExporter::initWithDelegate(MovieExporterDelegate* delegate) {
  Object::init();
  delegate_ = delegate;
  timeScale_ = 600;
  auto doc = document();
  movieLength_ = doc ? float(doc->documentDuration()) : 0;
  auto c = container();
  const QSizeF canvas = c ? c->canvasSize() : QSizeF();
  originalWidth_ = width_ = truncatedSide(float(canvas.width()));
  originalHeight_ = height_ = truncatedSide(float(canvas.height()));
  currentTime_ = 0;
  frameCounter_ = 0;
  numberImagesInQueue_ = 0;
  fillASBD_ = false;
  isLastFrame_ = false;
  renderOnMainThread_ = false;
  loadAuxView();
  if (!c || c->activeUncachedAudioTracks().isEmpty()) {
    if (audioButton_) audioButton_->setEnabled(false);
    if (audioDescription_) audioDescription_->setText(text("Movie_Export_No_Audio"));
  } else {
    configureAudioSettings(true);
  }
}

void MovieExporter::loadAuxView() {
  auto nib = ui::loadNibNamed(QStringLiteral("CompositionExportSettingsAuxView"), this);
  if (!nib) return;
  auxView_ = nib->topLevel;
  tabView_ = nib->outlet<QTabWidget>(QStringLiteral("exportConfigurationTabView"));
  presetChooser_ = nib->outlet<QComboBox>(QStringLiteral("presetChooserPopupButton"));
  videoDescription_ = nib->outlet<QLabel>(QStringLiteral("videoDescriptionTextField"));
  audioDescription_ = nib->outlet<QLabel>(QStringLiteral("audioDescriptionTextField"));
  audioButton_ = nib->outlet<QAbstractButton>(QStringLiteral("configureAudioSettingsButton"));
  widthField_ = nib->outlet<QLineEdit>(QStringLiteral("exportSizeWidthField"));
  heightField_ = nib->outlet<QLineEdit>(QStringLiteral("exportSizeHeightField"));
  bindSizeFields();
}

void MovieExporter::bindSizeFields() {
  WeakRef<MovieExporter> weak = selfAs<MovieExporter>();
  auto bind = [weak](QLineEdit* field, const QString& key) {
    if (!field) return;
    QObject::connect(field, &QLineEdit::editingFinished, field, [weak, field, key] {
      auto self = weak.lock();
      if (!self) return;
      const QString typed = field->text().trimmed();
      self->setValueForKey(typed.isEmpty() ? QVariant() : QVariant(typed), key);
    });
  };
  bind(widthField_, QStringLiteral("exportSizeWidth"));
  bind(heightField_, QStringLiteral("exportSizeHeight"));
  refreshSizeFields();
}

void MovieExporter::scheduleOnMainLoop(std::function<void()> fn) {
  QTimer::singleShot(0, queue_.get(), std::move(fn));
}

// ---- save panel --------------------------------------------------------------------------------

void MovieExporter::startExport() {
  QWidget* window = delegate_ ? delegate_->sheetWindow() : nullptr;
  QFileDialog* panel = SandboxHelper::isRunningInSandbox() ? new QFileDialog(window)
                                                           : new InputValidatingSavepanel(window);
  panel->setObjectName(QStringLiteral("exportSavePanel"));
  panel->setOption(QFileDialog::DontUseNativeDialog);
  panel->setAcceptMode(QFileDialog::AcceptSave);
  panel->setFileMode(QFileDialog::AnyFile);
  panel->setDefaultSuffix(QStringLiteral("mov"));
  panel->setNameFilter(QStringLiteral("QuickTime movie (*.mov)"));
  panel->setLabelText(QFileDialog::Accept, text("Movie_Export_SaveButton_Title"));
  // In the last export's folder, else the videos folder.
  panel->setDirectory(exportFolder());
  if (auto doc = document()) panel->selectFile(displayNameWithoutExtension(*doc));
  if (auxView_) {
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
      grid->addWidget(auxView_, grid->rowCount(), 0, 1, grid->columnCount());
    } else if (panel->layout()) {
      panel->layout()->addWidget(auxView_);
    }
  }
  panel->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  savePanel_ = panel;
  WeakRef<MovieExporter> weak = selfAs<MovieExporter>();
  QObject::connect(panel, &QFileDialog::finished, queue_.get(), [weak, panel](int result) {
    auto self = weak.lock();
    if (!self) return;
    const QStringList files = panel->selectedFiles();
    // The accessory view stays with the exporter for the next panel.
    if (self->auxView_) self->auxView_->setParent(nullptr);
    panel->deleteLater();
    self->didEndSaveSheet(result == QDialog::Accepted && !files.isEmpty(), files.value(0));
  });
  panel->open();
}

QString MovieExporter::exportFolder() {
  const QString last = UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("lastExportFolder"));
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  if (!videos.isEmpty() && QFileInfo(videos).isDir()) return videos;
  return QDir::homePath();
}

void MovieExporter::didEndSaveSheet(bool ok, const QString& path) {
  if (ok) UserDefaults::standardUserDefaults().setString(QFileInfo(path).absolutePath(), QStringLiteral("lastExportFolder"));
  if (!ok) {
    // The export ends here; nothing was created, and the delegate lets the exporter go.
    auto keep = selfAs<MovieExporter>();
    if (delegate_) delegate_->exportCancelled(this);
    return;
  }
  if (tabView_ && tabView_->currentIndex() == 1 && presetChooser_)
    configureForPresetWithIndex(presetChooser_->currentIndex());
  WeakRef<MovieExporter> weak = selfAs<MovieExporter>();
  scheduleOnMainLoop([weak, path] {
    if (auto self = weak.lock()) self->startExportSettingsDialog(path);
  });
}

void MovieExporter::startExportSettingsDialog(const QString& path) {
  auto keep = selfAs<MovieExporter>();
  const QSize size = sizeForCodec(QSize(int(width_), int(height_)), codecType_);
  if (size.width() <= 100 || size.height() <= 100) {
    logLine(QStringLiteral("export size %1x%2 refused: each side must be more than 100 pixels")
                .arg(size.width()).arg(size.height()));
    reportMovieExportError(kExportParameterError);
    if (delegate_) delegate_->exportFailed(this);
    return;
  }
  if (!createMovieAtPath(path)) {
    runAlertPanel(text("Movie_Export_Error_Title"), text("Movie_Export_Error_StorageCreation"), text("OK"));
    if (delegate_) delegate_->exportFailed(this);
    return;
  }
  startExportSessionWithExportSheetController(nullptr);
}

// ---- the movie ---------------------------------------------------------------------------------

bool MovieExporter::createMovieAtPath(const QString& path) {
  oneFrameInTimeScale_ = frameDurationInTimeScale(frameRate_);
  moviePath_ = path;
  if (path.isEmpty()) {
    logLine(QStringLiteral("Can't create movie reference."));
    return false;
  }
  QString error;
  MovieWriterOptions options;
  options.timeScale = uint32_t(timeScale_);
  movie_ = MovieWriter::create(path, options, &error);
  if (!movie_) {
    logLine(QStringLiteral("Can't create movie storage. (%1)").arg(error));
    return false;
  }
  track_ = nullptr;
  return true;
}

void MovieExporter::removeMovieFile() {
  if (!moviePath_.isEmpty() && QFileInfo::exists(moviePath_) && !QFile::remove(moviePath_))
    logLine(QStringLiteral("Can't remove the movie file %1").arg(moviePath_));
  moviePath_.clear();
}

// ---- session -----------------------------------------------------------------------------------

void MovieExporter::startExportSessionWithExportSheetController(MovieExportSheetController* controller) {
  std::lock_guard lock(lock_);
  if (controller) {
    sheetController_ = controller->shared();
  } else {
    sheetController_ = MovieExportSheetController::initWithExporter(this);
  }
  sheetController_->setMovieLength(movieLength_);
  if (QWidget* window = delegate_ ? delegate_->sheetWindow() : nullptr) sheetController_->showSheetInWindow(window);
  stopped_ = false;
  oneFrameInTimeScale_ = frameDurationInTimeScale(frameRate_);

  // Codecs of 4:2:0 pictures take even sides only: the track, the buffer and the fields agree.
  const QSize even = sizeForCodec(QSize(int(width_), int(height_)), codecType_);
  if (even != QSize(int(width_), int(height_))) applyExportSize(even);
  if (width_ <= 100 || height_ <= 100) {
    logLine(QStringLiteral("export size %1x%2 refused: each side must be more than 100 pixels").arg(width_).arg(height_));
    failExport(kExportParameterError);
    return;
  }
  if (!movie_) {
    logLine(QStringLiteral("Can't create movie storage."));
    failExport(kExportParameterError);
    return;
  }
  if (!createCompressionSession()) return;

  exportWidthScale_ = width_ == originalWidth_ ? 1.0f : float(width_) / float(originalWidth_);
  exportHeightScale_ = height_ == originalHeight_ ? 1.0f : float(height_) / float(originalHeight_);
  if (exportWidthScale_ != 1.0f || exportHeightScale_ != 1.0f) {
    exportTransform_ = AffineTransform::scaling(exportWidthScale_, exportHeightScale_);
  } else {
    exportTransform_.reset();
  }
  // The one picture every frame is drawn into and read from, made once.
  canvas_ = Image(Size(float(width_), float(height_)));
  if (!canvas_) {
    logLine(QStringLiteral("Can't create pixel buffer from NSImage."));
    reportMovieExportError(kExportParameterError);
    return;
  }
  if (auto c = container()) c->setIsInExport(true);
  inExport_ = true;
  sheetController_->setActivityTo(text("Movie_Export_No_Pass"), true, false);
  renderNextFrame();
}

bool MovieExporter::createCompressionSession() {
  WeakRef<MovieExporter> weak = selfAs<MovieExporter>();
  ExportCompressionSession::Callbacks callbacks;
  callbacks.encodedFrame = [weak](int status, const EncodedSample* sample) {
    if (auto self = weak.lock()) self->storeCompressedFrame(status, sample);
  };
  callbacks.sourceTracking = [weak](unsigned flags) {
    if (auto self = weak.lock()) self->compressDone(flags);
  };
  int status = 0;
  session_ = exportCompressionSessionFactory()(encoderSettings(), std::move(callbacks), &status);
  if (!session_) {
    logLine(QStringLiteral("ICMCompressionSessionCreate failed"));
    logLine(QStringLiteral("Can't create compression session."));
    reportMovieExportError(status ? status : kExportEncodeFailure);
    return false;
  }
  return true;
}

void MovieExporter::releaseSession() {
  std::lock_guard lock(lock_);
  session_.reset();
}

// ---- frames ------------------------------------------------------------------------------------

void MovieExporter::renderNextFrame() {
  auto keep = selfAs<MovieExporter>();
  std::lock_guard lock(lock_);
  if (stopped_ || !session_) return;
  if (currentTime_ > movieLength_) {
    if (numberImagesInQueue_ == 0) doneExportSession();
    return;
  }
  {
    Image image = render();
    if (!image) {
      stopped_ = true;
      doneExportSessionWithError(kExportRenderFailure);
      return;
    }
    TVX_ASSERT(image.pixelSize().width() > 100, "weird width of image while rendering");
    TVX_ASSERT(image.pixelSize().height() > 100, "weird height of image while rendering");
    pixelBufferFromImage(image);
  }
  if (!exportPixelBuffer_) {
    failExport(kExportParameterError);
    return;
  }
  numberImagesInQueue_ += 1;
  const int status = session_->encodeFrame(*exportPixelBuffer_, int64_t(frameCounter_), oneFrameInTimeScale_);
  // The session has read the picture (or copied it): the buffer over the canvas goes, so that
  // the next frame is drawn into the canvas itself, not into a copy of it.
  exportPixelBuffer_.reset();
  if (status != 0) {
    numberImagesInQueue_ -= 1;  // the refused frame is not in flight
    if (status == kCompressorNotThreadSafe && !renderOnMainThread_) {
      renderOnMainThread_ = true;
      if (delegate_) delegate_->disableCancelButton(this);
      WeakRef<MovieExporter> weak = keep;
      scheduleOnMainLoop([weak] {
        if (auto self = weak.lock()) self->renderNextFrame();
      });
      return;
    }
    logLine(QStringLiteral("ICMCompressionSessionEncodeFrame failed with error %1").arg(status));
    failExport(status);
    return;
  }
  frameCounter_ += uint64_t(oneFrameInTimeScale_);
  currentTime_ = float(double(frameCounter_) / 600.0);
  if (currentTime_ > movieLength_ && !isLastFrame_) {
    isLastFrame_ = true;
    currentTime_ = movieLength_;
  }
  if (sheetController_) sheetController_->advanceProgressBy(1.0 / double(frameRate_));
  if (delegate_) delegate_->setExportProgress(movieLength_ > 0 ? std::min(1.0, double(currentTime_) / movieLength_) : 1.0);
}

Image MovieExporter::render() {
  std::lock_guard lock(lock_);
  auto c = container();
  if (!c) return Image();
  if (!canvas_) canvas_ = Image(Size(float(width_), float(height_)));
  Image image = canvas_;
  if (!image) return image;
  const CompositionTime t(currentTime_);
  std::vector<Ref<CompositionRectangularObject>> drawn;
  for (const auto& o : c->transitionsAndObjects()) {
    if (!o->needsToDrawAtTime(t)) continue;
    if (auto visible = std::dynamic_pointer_cast<CompositionRectangularObject>(o)) drawn.push_back(std::move(visible));
  }
  ImageFocus focus(image);
  GraphicsContext* ctx = GraphicsContext::current();
  ctx->saveGraphicsState();
  ctx->setImageInterpolation(ImageInterpolation::High);
  // The canvas holds the frame before: it starts transparent again, then the background,
  // unless the first object lays opaque pixels over all of it at the export's own size (a
  // recording over the whole canvas), which hides both.
  const Rect whole(0, 0, float(originalWidth_), float(originalHeight_));
  if (exportTransform_ || drawn.empty() || !drawn.front()->coversCanvasOpaquelyAtTime(t, whole)) {
    ctx->setFillColor(Color::clearColor());
    rectFillUsingOperation(Rect(0, 0, float(width_), float(height_)), CompositingOperation::Copy);
    c->drawBackground();
  }
  if (exportTransform_) ctx->concatTransform(*exportTransform_);
  for (const auto& visible : drawn) {
    if (!visible->synchronouslyRenderToRect(visible->rectForTime(t), t)) {
      logLine(QStringLiteral("%1 could not draw its frame at %2 s").arg(visible->className()).arg(double(currentTime_)));
      ctx->restoreGraphicsState();
      return Image();
    }
  }
  ctx->restoreGraphicsState();
  return image;
}

// The frame buffer the session reads: the canvas's own pixels, without a copy. Alpha is not part
// of the movie: the picture lies over black, as premultiplied pixels do.
void MovieExporter::pixelBufferFromImage(const Image& image) {
  exportPixelBuffer_ = FrameBuffer::viewOf(image.qimage());
  if (!exportPixelBuffer_) logLine(QStringLiteral("Can't create context."));
}

void MovieExporter::compressDone(unsigned flags) {
  if (!(flags & ExportCompressionSession::kSourceFrameReleased)) return;
  if (numberImagesInQueue_ > 0) numberImagesInQueue_ -= 1;
  WeakRef<MovieExporter> weak = selfAs<MovieExporter>();
  scheduleOnMainLoop([weak] {
    if (auto self = weak.lock()) self->renderNextFrame();
  });
}

void MovieExporter::storeCompressedFrame(int status, const EncodedSample* sample) {
  if (status != 0) {
    logLine(QStringLiteral("cbStoreCompressedFrame error %1").arg(status));
    logLine(QStringLiteral("FrameOutputCallback with error %1.").arg(status));
  }
  if (!sample || !session_) return;
  const QByteArray description = session_->sampleDescription();
  if (description.isEmpty()) {
    logLine(QStringLiteral("Can't get image description %1.").arg(kExportEncodeFailure));
    reportMovieExportError(kExportEncodeFailure);
    return;
  }
  if (stopped_ || !movie_) return;
  if (!track_) {
    track_ = movie_->addTrack(TrackKind::Video, uint32_t(timeScale_));
    if (!track_) {
      logLine(QStringLiteral("Can't create track."));
      reportMovieExportError(kExportEncodeFailure);
      return;
    }
    track_->setDimensions(width_, height_);
    track_->setVolume(0);
    trackDescription_ = track_->addSampleDescription(description);
    WeakRef<MovieExporter> weak = selfAs<MovieExporter>();
    scheduleOnMainLoop([weak] {
      if (auto self = weak.lock()) self->startAudioWithTheVideo();
    });
  }
  if (!appendEncodedSamples(track_, {*sample}, trackDescription_))
    logLine(QStringLiteral("Adding sample failed: error %1").arg(movie_->errorString()));
}

void MovieExporter::doneExportSession() {
  std::lock_guard lock(lock_);
  if (session_) {
    const int status = session_->completeFrames(int64_t(frameCounter_));
    if (status != 0) logLine(QStringLiteral("ICMCompressionSessionCompleteFrames failed with error %1").arg(status));
  }
  releaseSession();
  exportPixelBuffer_.reset();
  canvas_ = Image();
  videoFinished_ = true;
  if (auto c = container()) c->setIsInExport(false);
  inExport_ = false;
  auto c = container();
  if (currentAudioTrackExporter_ || (c && !c->activeUncachedAudioTracks().isEmpty())) {
    startAudioPhase();
  } else {
    audioExportComplete();
  }
}

// ---- ends --------------------------------------------------------------------------------------

void MovieExporter::closeSheet() {
  if (sheetController_) {
    sheetController_->closeSheet();
    sheetController_.reset();
  }
}

void MovieExporter::cancelExport() {
  auto keep = selfAs<MovieExporter>();
  if (currentAudioTrackExporter_ && videoFinished_) {
    // The movie goes once the stopped render has called back.
    cancelAfterAudioClip_ = true;
    currentAudioTrackExporter_->cancel();
    return;
  }
  stopAudioBesideTheVideo();
  {
    std::lock_guard lock(lock_);
    stopped_ = true;
    session_.reset();
  }
  if (movie_) {
    movie_->abandon();
    movie_.reset();
  }
  removeMovieFile();
  exportPixelBuffer_.reset();
  canvas_ = Image();
  if (auto c = container()) c->setIsInExport(false);
  inExport_ = false;
  closeSheet();
  if (delegate_) delegate_->exportCancelled(this);
}

void MovieExporter::doneExportSessionWithError(int status) { failExport(status); }

void MovieExporter::stopAudioBesideTheVideo() {
  // Destroying the renderer stops and joins its thread: nothing writes to the movie after this.
  currentAudioTrackExporter_.reset();
  pendingAudioStatus_.reset();
  audioClipsInRender_.clear();
}

void MovieExporter::failExport(int status) {
  auto keep = selfAs<MovieExporter>();
  stopAudioBesideTheVideo();
  {
    std::lock_guard lock(lock_);
    stopped_ = true;
    session_.reset();
  }
  if (auto c = container()) c->setIsInExport(false);
  inExport_ = false;
  exportPixelBuffer_.reset();
  canvas_ = Image();
  closeSheet();
  if (movie_) {
    movie_->abandon();
    movie_.reset();
  }
  removeMovieFile();
  reportMovieExportError(status);
  if (delegate_) delegate_->exportFailed(this);
}

void MovieExporter::reportMovieExportError(int status) {
  runAlertPanel(text("Movie_Export_Error_Title"), formatString(text("Movie_Export_Error_MSG_Code"), {status}),
                text("OK"));
}

}  // namespace tvx
