#pragma once
// The video clip of the editor: one video track of a movie file, placed on the canvas like any
// rectangular object and trimmed like any track clip. While the editor previews, a grabber
// thread of the clip decodes the frame for the current time (the canvas draws the frame decoded
// last and is asked to redraw when the new one is there); export and thumbnails decode
// synchronously on their own thread. The clip also makes the strip of timeline thumbnails on a
// background thread (one clip at a time in the program) and draws it.
//
// Decoding (the FrameExtract methods): a clip time c is read at track time c + trackOffset; the
// sample shown there is decoded by the record's frame decoder, which starts at the sync sample
// before it and goes on from where it stands when the target lies ahead. Each record has a
// request lock (one decode at a time) and a short bitmap lock held for the swap of the decoded
// frame and for every read of it, so drawing never waits for a decode. A record's bitmap is an
// opaque view of a pooled frame buffer (the alpha byte of 32-bit tracks is ignored), handed out
// with the buffer's reference.
//
// Threads: the grabber and the thumbnail worker each hold a strong reference to the clip,
// released on the main thread, so deleting or closing mid-decode never frees what they use.
// Thumbnails are an immutable shared list that only the main thread replaces.

#include <QImage>
#include <QList>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "clips/CompositionTrackObject.h"
#include "clips/ExtractionQueue.h"
#include "clips/RecordedEventMetadata.h"

namespace tvx {

class FrameBuffer;
class FrameBufferPool;
class MouseVisualization;
class CompositionEventTriggeredState;
struct Notification;

// Decodes frames of one video track; the clip's records use one each. Tests give fakes.
class ClipFrameDecoder {
 public:
  virtual ~ClipFrameDecoder() = default;
  // The frame shown at a media display time into `out` (scaled to its size); `shownAt` gets
  // the display time of the frame decoded.
  virtual bool frameAtMediaTime(int64_t mediaTime, FrameBuffer* out, int64_t* shownAt, QString* error) = 0;
  // Samples fed to the codec so far.
  virtual uint64_t samplesDecoded() const = 0;
  // Asks for frames with alpha 255; false when the decoder leaves alpha as the track has it.
  virtual bool makeFramesOpaque() { return false; }
  // The frame shown at a media display time in a buffer of the decoder's own, at the track's
  // size, which it never writes while someone holds it (no copy); nullptr with the reason when
  // it cannot be had. Only for decoders whose sharesFrames() says so.
  virtual bool sharesFrames() const { return false; }
  virtual std::shared_ptr<FrameBuffer> sharedFrameAtMediaTime(int64_t mediaTime, int64_t* shownAt, QString* error) {
    if (error) *error = QStringLiteral("this decoder shares no frames");
    return nullptr;
  }
};
using ClipFrameDecoderFactory = std::function<std::unique_ptr<ClipFrameDecoder>(const MovieTrack&, QString* error)>;
// The factory every new record uses; empty means the movie layer's VideoFrameReader.
ClipFrameDecoderFactory& clipFrameDecoderFactory();

// A decoded frame: an opaque read-only view of a frame buffer (pooled, or the decoder's own).
// The buffer (and so the view) stays valid and unchanged, and out of the pool, for as long as
// any copy of the frame lives.
struct ClipFrame {
  std::shared_ptr<FrameBuffer> buffer;
  QImage image;
  uint64_t serial = 0;  // names the decoded picture: a pooled buffer is reused for new frames
  bool isNull() const { return image.isNull(); }
  QSize size() const { return image.size(); }
};

// One decoding state of a clip: the preview's (filled by the grabber) or the synchronous one
// (export and thumbnails).
class MovieFrameExtract {
 public:
  MovieFrameExtract();
  ~MovieFrameExtract();
  // The frame decoded last (taken under the bitmap lock).
  ClipFrame bitmap() const;
  QSize bitmapSize() const;
  uint64_t samplesDecoded() const;

  std::atomic<bool> lastSampleValid{false};        // preview record: the composition plays
  std::atomic<bool> validateFrameValidity{false};  // preview record: the last render wants a redraw

 private:
  friend class CompositionMovieTrackObject;
  void setBitmap(ClipFrame frame);
  void reset();  // forgets the decoder and the frame (a new track was bound)

  std::mutex requestLock_;  // one decode request at a time
  std::unique_ptr<ClipFrameDecoder> decoder_;
  bool decoderFailed_ = false;
  bool decoderOpaque_ = false;  // the decoder gives frames with alpha 255
  std::shared_ptr<FrameBufferPool> pool_;
  std::shared_ptr<FrameBufferPool> scaledPool_;  // frames asked for at another size
  mutable std::mutex bitmapLock_;
  ClipFrame bitmap_;
};

using ThumbnailList = std::shared_ptr<const QList<QImage>>;

// Posted on the main thread when a clip published thumbnails: object = the clip's container,
// user info {"track": the clip}.
extern const QString kThumbnailsPartiallyGeneratedNotification;

class CompositionMovieTrackObject : public CompositionTrackObject, public ThumbnailQueueClient {
  TVX_OBJECT(CompositionMovieTrackObject, CompositionTrackObject)
 public:
  static constexpr int kNoMediaAtTime = -2015;  // the sample lookup's "no media at that time"
  static constexpr int kMaximumTrackDimension = 16384;

  CompositionMovieTrackObject();
  ~CompositionMovieTrackObject() override;

  void initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  Ref<CompositionBaseObject> copy() const override;

  // ---- the track
  // The track clip's binding, then the track's size, sample count and depth; a clip with an
  // empty rectangle is fitted into the canvas.
  void setTrackIndex(unsigned index) override;
  Size size() const { return size_; }
  Size originalSize() const override { return size_; }
  uint32_t numberOfSamplesInMedia() const { return numberOfSamplesInMedia_; }
  // Pixel depth of the track's sample description (24 or 32 in practice).
  uint32_t bitDepth() const { return bitDepth_; }
  // Fits the clip into the canvas, keeping the movie's proportions, where the track's matrix
  // places it in the movie (a recording's camera over its screen; other tracks at the origin).
  void setNoneAnimationStateFromTrackMatrix();
  // Whether the track's matrix mirrors its picture (a scale of -1 on an axis, no rotation): the
  // decoded frames are mirrored so, for the canvas, thumbnails and export alike.
  bool mirrorsHorizontally() const { return mirrorH_; }
  bool mirrorsVertically() const { return mirrorV_; }

  // ---- frame extraction (clip times in seconds)
  // Preview request on the preview record: YES when the frame is the one decoded last or was
  // decoded now; NO on failure.
  bool getFrameAtTime(double clipTime);
  // Request on the synchronous record; the frame also goes to `frame` when given, so callers
  // sharing the record never read each other's frame. `precise` picks the sample whose display
  // time lies nearest the time. With `outputSize` the frame is converted straight to that size
  // (the thumbnails), else it has the track's pixel size.
  bool synchronousFrameAtTime(double clipTime, bool precise, ClipFrame* frame = nullptr, QSize outputSize = {});
  // The track's pixel size (its dimensions rounded): the size of decoded frames.
  QSize pixelSize() const { return pixelSize_; }
  // The sample lookup of a track time: 0, kNoMediaAtTime, or another error; `sample` gets the
  // sample number and `mediaTime` the media display time.
  int sampleForTrackTime(double trackTime, uint64_t* sample, int64_t* mediaTime) const;
  MovieFrameExtract& normalFrameExtract() { return *normalFrameExtract_; }
  MovieFrameExtract& thumbFrameExtract() { return *thumbFrameExtract_; }
  // The sample last decoded by the preview; all bits set when none.
  uint32_t curFrIndex() const { return curFrIndex_.load(); }

  // ---- grabber
  void launchGrabberThreadWhenPossible();
  bool isGrabberRunning() const { return grabberStarted_.load(); }
  // Blocks until no grabber runs (the grabber never waits for the calling thread then).
  void waitUntilGrabberIdle();
  // Grabber and thumbnail threads of all clips that have not ended yet (their last step hands
  // the clip to the main thread); shutting down waits for none.
  static int runningThreads();

  // ---- the object family
  void prepareForPlayBackAtTime(CompositionTime t) override;
  void donePlayBackAtTime(CompositionTime t) override;
  bool invalidate() override;
  void sequencerLightColor(Color* light, Color* dark) const override;
  void setIsExporting(bool flag) override;
  bool isExporting() const { return isExporting_.load(); }
  // Draws the frame for composition time t: outside the visible span YES and nothing drawn;
  // no frame to be had (export extraction failed, nothing decoded yet) NO. The fast preview
  // draws the bitmap straight with low interpolation; full quality makes at most one picture
  // for corners, frame, spotlight, shadow or opacity. Cursor and clicks are drawn inside the
  // clip's transform, the keys in canvas coordinates.
  bool renderToCompositionRectForExport(const Rect& rect, CompositionTime t, bool forExport, int mode,
                                        bool invalidateAfterExtracting) override;

  // ---- recorded events (clip times; see RecordedEventMetadata.h)
  const RecordedEventLists& recordedEvents() const { return events_; }
  const std::vector<MouseClickEvent>& mouseClicks() const { return events_.mouseClicks; }
  const std::vector<FocusRectEvent>& focusedWindowRects() const { return events_.focusedWindowRects; }
  const std::vector<MouseLocationEvent>& mouseLocationsArray() const override { return events_.mouseLocations; }
  // The recorded position current at c; (0, 0) and invalid without positions.
  Point mouseLocationAtTime(double c, bool* valid = nullptr) const;
  quint64 modifiersAtTime(double c, bool* valid = nullptr) const;
  // Null when no modifier states were recorded.
  QString modifiersStringAtTime(double c) const;
  QString pressedKeysStringAtTime(double c) const;
  // The clicks to draw from the one current at max(t1, 0) to the one current at t2, both
  // included, whose event type shares a bit with `mask`; empty when there is none.
  std::vector<MouseClickEvent> mouseEvents(int mask, double t1, double t2) const;
  bool hasMouseClicks() const override { return !events_.mouseClicks.empty(); }
  bool hasFocusWindowRects() const override { return !events_.focusedWindowRects.empty(); }
  bool canVisualizeKeystrokes() const { return !events_.pressedKeys.empty(); }
  bool canVisualizeModifiers() const { return !events_.modifiers.empty(); }
  bool hasRecordedMouseCursorImages() const { return !events_.mouseCursorImages.empty(); }
  // Replaces the recorded events (binding a track reads them; copies take their source's).
  void setRecordedEvents(const RecordedEventLists& events);

  // ---- overlay switches (composition times; not interpolated: the earlier key frame holds)
  const ClassInfo& stateClass() const override;
  void fillStateWithInterpolatedValuesForTime(CompositionBaseState& state, CompositionTime t) override;
  void setVisualizesMouseCursorForTime(bool on, CompositionTime t);
  bool visualizesMouseCursorAtTime(CompositionTime t) const;
  void setMouseCursorKindForTime(int kind, CompositionTime t);
  int mouseCursorKindAtTime(CompositionTime t) const;
  void setVisualizesMouseEventsForTime(bool on, CompositionTime t);
  bool visualizesMouseEventsAtTime(CompositionTime t) const;
  void setVisualizesModifiersForTime(bool on, CompositionTime t);
  bool visualizesModifiersAtTime(CompositionTime t) const;
  void setVisualizesKeyStrokesForTime(bool on, CompositionTime t);
  bool visualizesKeyStrokesAtTime(CompositionTime t) const;
  // The clicks inside the spans where click drawing is on, by time.
  const std::vector<MouseClickEvent>& mouseEventsToVisualize() const { return mouseEventsToVisualize_; }
  void recacheMouseEventsToVisualize();

  // ---- overlay drawing into the current context (clip time c)
  void drawMousePointerAtTime(double c, Point offset, float opacity);
  void drawMouseEventsAtTime(double c, Point offset);
  // In canvas coordinates.
  void drawKeysAndModifiersAtTime(bool keys, bool modifiers, double c);

  // ---- triggered states (event-triggered zoom phases)
  const ClassInfo& triggeredStateClass() const override;
  bool allowsAddingTriggeredStates() const override { return hasMouseClicks() || hasFocusWindowRects(); }
  Ref<CompositionBaseTriggeredState> addNewTriggeredStateAtGlobalStartTime(double globalStart, double globalEnd) override;

  // ---- drawing
  // At t the clip lays its opaque frame unturned, unzoomed, without corners, frame, shadow,
  // effects or transparency over a rectangle of whole points holding all of the canvas.
  bool coversCanvasOpaquelyAtTime(CompositionTime t, const Rect& canvas) const override;
  // The rotation about the rectangle's centre after the zooms of the active phases (the last
  // listed applies first), then the move to the rectangle's place.
  AffineTransform rotateAndScaleAtTime(CompositionTime t, const Rect& rect) const override;
  // The zoom of a phase at clip time c for the drawing area R (see EventTriggeredZoom.h).
  std::optional<AffineTransform> eventTransformForTime(double c, const CompositionEventTriggeredState& state,
                                                       const Rect& R, Point* point = nullptr,
                                                       float* factor = nullptr) const;
  // The spotlight into `picture`: all but a circle of radius 20 around the centre darkened by
  // half the zoom fraction (R = the picture's area); only within `shown` when that is given.
  void drawEventHighlightOverImage(const Image& picture, const Rect& R, const CompositionEventTriggeredState& state,
                                   double c, const Rect& shown = Rect()) const;

  // ---- click style
  Ref<MouseVisualization> mouseVisualization() const { return mouseVisualization_; }
  // Nil is ignored; otherwise the style is kept (the document gets its project copy of it),
  // observed, and the clip invalidated. Any change of an observed style key redraws the clip.
  void setMouseVisualization(const Ref<MouseVisualization>& style);
  // The style keys a clip redraws for.
  static const QStringList& observedProperties();
  void observeValueForKeyPath(const QString& keyPath, Object* object, const KeyValueChange& change,
                              void* context) override;

  // ---- thumbnails
  // Starts the worker when this clip has no thumbnails, did not fail, and no clip extracts.
  void generateThumbnails() override;
  ThumbnailList previewThumbnails() const { return previewThumbnails_; }
  bool previewThumbnailsGenerated() const override { return previewThumbnailsGenerated_; }
  // The first frame had no size: the extraction queue passes over this clip.
  bool thumbnailExtractionFailed() const override { return thumbnailExtractionFailed_; }
  // Main thread: keeps the list, marks the thumbnails present and announces them.
  void setPreviewThumbnails(const ThumbnailList& thumbnails);
  // Takes the thumbnails of the clip this one was copied from.
  void otherObjectThumbnailsGenerated(const Notification& notification);
  // Draws the strip into the clip's lane of the current context (see ThumbnailStrip.h).
  void drawThumbsWithSize(Size laneSize, double firstSecond, double duration, double pixelsPerSecond, Point origin,
                          double scrubTime) const;

 protected:
  void extractionCancelled() override;

 private:
  void setUpRecords();
  // Runs `work` on a new detached thread that holds the clip and gives it back to the main thread.
  void startThread(void (CompositionMovieTrackObject::*work)());
  void observeThumbnailNotification();
  void grabberThread();
  void loadMediaAround(double clipTime);
  void generateThumbnailsOnThread();
  // Lookup with the retries the request allows; `retryBeforeTrackStart` for the synchronous one.
  int lookupWithRetries(double clipTime, bool synchronous, uint64_t* sample, int64_t* mediaTime, double* trackTime);
  bool withinRetryReach(double trackTime) const;
  bool decodeSample(uint64_t sample, MovieFrameExtract& record, ClipFrame* frame, QSize outputSize = {});
  bool ensureDecoder(MovieFrameExtract& record);

  std::unique_ptr<MovieFrameExtract> normalFrameExtract_;
  std::unique_ptr<MovieFrameExtract> thumbFrameExtract_;
  std::atomic<uint32_t> curFrIndex_{0xffffffffu};
  std::atomic<bool> grabberStarted_{false};
  std::mutex grabberMutex_;
  std::condition_variable grabberIdle_;
  Size size_;
  QSize pixelSize_;
  uint32_t numberOfSamplesInMedia_ = 0;
  uint32_t bitDepth_ = 0;
  bool mirrorH_ = false, mirrorV_ = false;  // set with the track, before any decode
  int64_t mediaDisplayStart_ = 0, mediaDisplayEnd_ = 0;  // the media's shown span
  std::vector<uint32_t> displayOrder_;  // sample numbers in display order
  std::vector<uint32_t> displayRank_;   // [sample − 1] → its place in displayOrder_
  std::atomic<bool> isExporting_{false};
  std::mutex exportMutex_;
  std::condition_variable exportEnded_;
  void addStyleObservers();
  void removeStyleObservers();
  Ref<MouseVisualization> mouseVisualization_;
  bool observingStyle_ = false;
  ThumbnailList previewThumbnails_;
  bool previewThumbnailsGenerated_ = false;
  bool thumbnailExtractionFailed_ = false;
  bool observingThumbnails_ = false;
  double lastMediaLoadTime_ = 0, nextMediaLoadTime_ = 0;  // grabber thread only
  RecordedEventLists events_;
  std::vector<MouseClickEvent> mouseEventsToVisualize_;
  // The picture of the frame drawn last, kept until another frame is drawn.
  Image framePicture(const ClipFrame& frame);
  std::mutex framePictureLock_;
  uint64_t framePictureSerial_ = 0;
  Image framePicture_;
  // The picture a full-quality render builds the clip's look in, kept for the next render
  // (a new one of a whole frame's size faults in its pages every time).
  // Only `shown` is cleared; outside it the picture keeps what the last render left.
  Image takeWorkPicture(Size size, bool cleared, const Rect& shown);
  void keepWorkPicture(Image picture);
  Image workPicture_;
  void bindRecordedEvents();
  template <class V, class F> V switchAtTime(CompositionTime t, V fallback, F get) const;
  template <class F> void changeSwitchForTime(CompositionTime t, F change);
};

}  // namespace tvx
