#pragma once
// Turns one composition document into a QuickTime movie: every frame of the composition is
// drawn into one picture at the frame's time, copied into one frame buffer and handed to the
// compression session; the encoded frames become the video track. The active audio clips are
// rendered offline and mixed into one sound track on a thread of their own, beside the video
// once its track exists (their end is taken up when the video is done); then the chapter marks
// become a chapter text track, the movie is closed and the delegate is told.
//
// Everything runs on the main thread. A frame is handed over only after the session released
// the buffer of the one before (one frame in flight), and the next frame is drawn in a later
// pass of the event loop, so the progress sheet and its Cancel stay live between frames.
//
// The exporter lives as long as its creator holds it; the delegate lets it go in exportDone,
// exportCancelled or exportFailed, each the last message the exporter sends.

#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "export/ExportSettings.h"
#include "platform/audio/AudioTypes.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Image.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

namespace tvx {

class CompositionBaseObject;
class CompositionChapterMark;
class CompositionDocument;
class CompositionObjectsContainer;
class MovieExportSheetController;
class MovieExporter;
class MovieTrackWriter;
class MovieWriter;

// Status codes of the export.
constexpr int kCompressorNotThreadSafe = -2098;  // the session asks for frames on the main thread
constexpr int kExportRenderFailure = -1;         // an object could not draw its frame
constexpr int kExportEncodeFailure = -8960;      // the encoder refused a frame
constexpr int kExportParameterError = -50;       // an export size of 100 pixels or less

class MovieExporterDelegate {
 public:
  virtual ~MovieExporterDelegate() = default;
  virtual Ref<CompositionDocument> exportDocument() = 0;
  // The window the save panel and the progress sheet go on; none: no panel, no sheet.
  virtual QWidget* sheetWindow() = 0;
  virtual void setExportProgress(double fraction) = 0;
  virtual void exportDone(MovieExporter* exporter) = 0;
  virtual void exportCancelled(MovieExporter* exporter) = 0;
  // Optional: the export ended with a failure (shown already) and the file was removed.
  virtual void exportFailed(MovieExporter*) {}
  virtual void disableCancelButton(MovieExporter* exporter) = 0;
  virtual bool hasChapterMarks() = 0;
  virtual QList<Ref<CompositionChapterMark>> chronologicallySortedChapterMarks() = 0;
  virtual bool optionallyPlaysSoundWhenExportFinished() = 0;
  virtual bool fakeMuteAtStart() = 0;
  virtual QObject* previewViewController() = 0;
};

// ---- seams -------------------------------------------------------------------------------------

// The compression session: frames in, encoded samples out. The session reports each encoded
// frame (cbStoreCompressedFrame) and each release of a source buffer (source-tracking flags,
// bit 2: released) through the callbacks, on the thread that calls it.
class ExportCompressionSession {
 public:
  static constexpr unsigned kSourceFrameReleased = 1u << 2;
  struct Callbacks {
    std::function<void(int status, const EncodedSample* sample)> encodedFrame;
    std::function<void(unsigned flags)> sourceTracking;
  };
  virtual ~ExportCompressionSession() = default;
  // The sample description of the frames (the image description), once a frame came out.
  virtual QByteArray sampleDescription() const = 0;
  // 0, or the status that refused the frame.
  virtual int encodeFrame(const FrameBuffer& frame, int64_t displayTime, int64_t displayDuration) = 0;
  // Every pending frame comes out; the last lasts until `endTime`.
  virtual int completeFrames(int64_t endTime) = 0;
};
using ExportCompressionSessionFactory = std::function<std::unique_ptr<ExportCompressionSession>(
    const VideoEncoderSettings& settings, ExportCompressionSession::Callbacks callbacks, int* status)>;
// Our encoders (VideoEncoder); tests put a fake in place.
ExportCompressionSessionFactory& exportCompressionSessionFactory();

// The offline renderer of the composition's sound (the audio engine's AudioTrackExporter): each
// clip rendered as it would be alone (its effects, mute phases and place in time), all of them
// summed and clipped into ONE sound track of the export movie from time 0 for the composition's
// length. It calls back on the main thread, without waiting, when the track is done or failed.
class ExportAudioMixRenderer {
 public:
  struct Request {
    QList<Ref<CompositionBaseObject>> clips;  // the clips to hear, in the container's order
    MovieWriter* toMovie = nullptr;
    double length = 0;  // of the composition, seconds
    AudioStreamBasicDescription outFormat;
    uint32_t channelLayoutTag = kStereoChannelLayoutTag;
    bool autofillASBD = false;
  };
  virtual ~ExportAudioMixRenderer() = default;
  // Starts the render; `finished` gets the status (0 done). A failed render leaves no track.
  virtual int exportTrack(const Request& request, std::function<void(int status)> finished) = 0;
  virtual int failureStatus() const = 0;
  // After a failure: the index (into the request's clips) of the clip it belongs to, or -1.
  virtual int failedClip() const { return -1; }
  // Stops a running render; it then calls back with a failure.
  virtual void cancel() {}
};
struct ExportAudioServices {
  std::function<std::unique_ptr<ExportAudioMixRenderer>()> makeRenderer;
  std::function<bool(const CompositionBaseObject&)> isMuted;
  std::function<void(CompositionBaseObject&)> stopMoviePreview;
};
ExportAudioServices& exportAudioServices();

// The standard compression dialogs.
class ExportSettingsDialogs {
 public:
  enum class Result { Confirmed, Cancelled, Failed };
  virtual ~ExportSettingsDialogs() = default;
  virtual Result runVideoSettingsDialog(VideoCompressionSettings& settings, QWidget* parent) = 0;
  virtual Result runSoundSettingsDialog(SoundCompressionSettings& settings, QWidget* parent) = 0;
};
// The Qt dialogs unless a test set others (nullptr restores them).
ExportSettingsDialogs& exportSettingsDialogs();
void setExportSettingsDialogs(ExportSettingsDialogs* dialogs);

// Defaults keys of the stored custom settings.
inline constexpr const char* kCompositionVideoPresetKey = "CompositionVideoPreset";
inline constexpr const char* kCompositionAudioPresetKey = "CompositionAudioPreset";

// ---- the exporter ------------------------------------------------------------------------------

class MovieExporter : public Object {
  TVX_OBJECT(MovieExporter, Object)
 public:
  MovieExporter();
  ~MovieExporter() override;

  void initWithDelegate(MovieExporterDelegate* delegate);
  MovieExporterDelegate* delegate() const { return delegate_; }
  // The delegate goes (it let the exporter go): nothing is sent to it any more.
  void detachDelegate() { delegate_ = nullptr; }
  void setContext(void* context) { context_ = context; }
  void* context() const { return context_; }

  // ---- settings (MovieExporterSettings.cpp)
  // `fromExporter`: the exporter loads the stored settings itself, without a dialog.
  void configureVideoSettings(bool fromExporter);
  void configureAudioSettings(bool fromExporter);
  void configureForPresetWithIndex(int index);
  void configureForYouTubeWithMaxSize(QSizeF maximum);
  uint32_t exportSizeWidth() const { return width_; }
  uint32_t exportSizeHeight() const { return height_; }
  void setExportSizeWidth(uint32_t width);
  void setExportSizeHeight(uint32_t height);
  // An emptied size field: beeps, nothing changes.
  void setNilValueForKey(const QString& key);
  void setValueForUndefinedKey(const QVariant& value, const QString& key) override;
  void updateVideoCodecDescription();
  void updateAudioCodecDescription();

  // ---- the export (MovieExporter.cpp)
  // Opens the save panel as a sheet on the delegate's window.
  void startExport();
  bool createMovieAtPath(const QString& path);
  void startExportSessionWithExportSheetController(MovieExportSheetController* controller);
  void cancelExport();

  // ---- what the export holds (for its windows and tests)
  FourCC codecType() const { return codecType_; }
  float frameRate() const { return frameRate_; }
  const VideoCompressionSettings& videoSettings() const { return video_; }
  const CompressionSessionOptions& sessionOptions() const { return options_; }
  bool hasSessionOptions() const { return hasOptions_; }
  const AudioStreamBasicDescription& asbd() const { return asbd_; }
  uint32_t channelLayoutTag() const { return channelLayoutTag_; }
  bool fillASBD() const { return fillASBD_; }
  QSize originalSize() const { return QSize(int(originalWidth_), int(originalHeight_)); }
  int32_t oneFrameInTimeScale() const { return oneFrameInTimeScale_; }
  float movieLength() const { return movieLength_; }
  QString moviePath() const { return moviePath_; }
  bool isStopped() const { return stopped_; }
  bool rendersOnMainThread() const { return renderOnMainThread_; }
  uint64_t numberImagesInQueue() const { return numberImagesInQueue_; }
  MovieExportSheetController* exportSheetController() const { return sheetController_.get(); }
  // The encoder settings the session gets (ExportSettings.h).
  VideoEncoderSettings encoderSettings() const;

  // The accessory view of the save panel and its outlets.
  QWidget* auxView() const { return auxView_; }
  QTabWidget* exportConfigurationTabView() const { return tabView_; }
  QComboBox* presetChooserPopupButton() const { return presetChooser_; }
  QLabel* videoDescriptionTextField() const { return videoDescription_; }
  QLabel* audioDescriptionTextField() const { return audioDescription_; }
  QAbstractButton* configureAudioSettingsButton() const { return audioButton_; }
  QLineEdit* exportSizeWidthField() const { return widthField_; }
  QLineEdit* exportSizeHeightField() const { return heightField_; }
  QFileDialog* currentSavePanel() const { return savePanel_; }

  // ---- offline audio callbacks (MovieExporterSound.cpp)
  void audioExportDone(ExportAudioMixRenderer* renderer);
  void audioExportFailed(ExportAudioMixRenderer* renderer);

  // The chime's player; tests replace it (nullptr restores the default-sink player).
  static void setCompletionSoundPlayer(std::function<void(const QString& soundName)> player);

 private:
  friend class MovieExporterTestAccess;
  // settings
  void applyVideoSettings(const VideoCompressionSettings& settings, ExportSettingsSource source);
  void applyExportSize(QSize size);
  void loadAuxView();
  void bindSizeFields();
  void refreshSizeFields();
  // save panel
  void didEndSaveSheet(bool ok, const QString& path);
  // Where the save panel opens: the last export's folder, else the videos folder, else home.
  static QString exportFolder();
  void startExportSettingsDialog(const QString& path);
  // session
  bool createCompressionSession();
  void renderNextFrame();
  Image render();
  void pixelBufferFromImage(const Image& image);
  void storeCompressedFrame(int status, const EncodedSample* sample);
  void compressDone(unsigned flags);
  void doneExportSession();
  void doneExportSessionWithError(int status);
  void reportMovieExportError(int status);
  void releaseSession();
  void closeSheet();
  void removeMovieFile();
  void scheduleOnMainLoop(std::function<void()> fn);
  // sound, chapters, closing
  void startAudioPhase();
  void startAudioWithTheVideo();
  void exportAudio();
  bool startAudioRender();
  void finishAudioRender(int status);
  void releaseAudioRenderer();
  void stopAudioBesideTheVideo();
  void audioExportComplete();
  void createAndWriteChapterMarks();
  bool closeMovie(QString* error);
  void failExport(int status);
  void playCompletionSoundIfWanted();

  Ref<CompositionDocument> document() const;
  Ref<CompositionObjectsContainer> container() const;

  MovieExporterDelegate* delegate_ = nullptr;
  void* context_ = nullptr;

  // accessory view
  QPointer<QWidget> auxView_;
  QPointer<QTabWidget> tabView_;
  QPointer<QComboBox> presetChooser_;
  QPointer<QLabel> videoDescription_;
  QPointer<QLabel> audioDescription_;
  QPointer<QAbstractButton> audioButton_;
  QPointer<QLineEdit> widthField_;
  QPointer<QLineEdit> heightField_;
  QPointer<QFileDialog> savePanel_;
  std::unique_ptr<QObject> queue_;  // context of the calls queued for later passes

  std::shared_ptr<MovieExportSheetController> sheetController_;

  // output
  std::unique_ptr<MovieWriter> movie_;
  QString moviePath_;
  MovieTrackWriter* track_ = nullptr;
  uint32_t trackDescription_ = 0;

  // compression
  std::unique_ptr<ExportCompressionSession> session_;
  VideoCompressionSettings video_ = customStartVideoSettings();
  CompressionSessionOptions options_;
  bool hasOptions_ = false;
  FourCC codecType_ = fourCC("mp4v");
  float frameRate_ = 24;
  int32_t timeScale_ = 600;
  uint32_t width_ = 0, height_ = 0;
  uint32_t originalWidth_ = 0, originalHeight_ = 0;
  float exportWidthScale_ = 1, exportHeightScale_ = 1;
  std::optional<AffineTransform> exportTransform_;
  Image canvas_;                    // every frame is drawn into it
  FrameBufferRef exportPixelBuffer_;  // the canvas's pixels while the session takes a frame

  // progress
  float movieLength_ = 0;
  float currentTime_ = 0;
  uint64_t frameCounter_ = 0;
  int32_t oneFrameInTimeScale_ = 25;
  uint64_t numberImagesInQueue_ = 0;
  bool stopped_ = false;
  bool isLastFrame_ = false;
  bool renderOnMainThread_ = false;
  bool videoFinished_ = false;
  bool inExport_ = false;
  std::recursive_mutex lock_;

  // sound
  AudioStreamBasicDescription asbd_;
  uint32_t channelLayoutTag_ = kStereoChannelLayoutTag;
  bool fillASBD_ = false;
  QList<Ref<CompositionBaseObject>> audioClipsInRender_;  // the running render's clips
  QList<Ref<CompositionBaseObject>> excludedAudioClips_;  // failed: the mix goes on without them
  std::unique_ptr<ExportAudioMixRenderer> currentAudioTrackExporter_;
  bool audioStarted_ = false;
  std::optional<int> pendingAudioStatus_;  // a render that ended before the video did
  bool cancelAfterAudioClip_ = false;
};

}  // namespace tvx
