#pragma once
// Records what the editor later needs to show the mouse: pointer positions, button events,
// the cursor's images as it changes shape and (in full-screen recordings) the rectangles of the
// front window. At the end they go into the screen track's metadata as "mouseLocations",
// "mouseClicks", "mouseCursorImages" and "focusRect". With the mouse layer on it also draws the
// transparent track "TavoluxMouseTrack": the cursor, click rings, click counts, button names
// and wheel arrows in the style of the recording's click preset.
//
// Threads: mouse events arrive on the main thread (the global input monitor); a timer thread
// samples the pointer and the cursor at the frame rate, draws the layer frames and runs the
// frame-rate rule every second; the front-window reports come on the reader's thread. The
// timer thread waits on Clock::current(), so tests step it with a fake clock.
//
// Points are in recording pixels relative to the capture rectangle's origin at the time of the
// event, y up; hot spots in image pixels from the image's top left.

#include <QFont>
#include <QList>
#include <QPointF>
#include <QVariantList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "clips/MouseVisualization.h"
#include "platform/display/Cursor.h"
#include "platform/display/InputMonitor.h"
#include "platform/graphics/Image.h"
#include "recorder/PixelBufferRecorder.h"
#include "recorder/WindowFrameReader.h"

namespace tvx::recorder {

// The mouse events and the cursor, from the display or from a test.
class PointerSource {
 public:
  virtual ~PointerSource() = default;
  // Main thread: mouse events (down, up, moved, dragged, wheel) reach `callback` on the main
  // thread until stopMonitoring. False when monitoring cannot start.
  virtual bool startMonitoring(std::function<void(const InputEvent&)> callback) = 0;
  virtual bool stopMonitoring() = 0;
  // Any thread: the serial of the current cursor image (cheap), and the image itself.
  virtual quint32 cursorSerial() = 0;
  virtual std::optional<CursorImage> cursorImage() = 0;
  // Where the pointer is now (global coordinates, y up); nothing when that cannot be had.
  virtual std::optional<QPointF> pointerPosition() { return std::nullopt; }
  // A source that was to give the pointer apart from the picture (which then shows none) and
  // did not within a second of the first picture: when it first came, in seconds after that
  // picture, or never. Nothing when it came in time, or when the pointer is not its to give.
  struct MissingPointer {
    std::optional<double> cameAfter;
  };
  virtual std::optional<MissingPointer> missingPointer() { return std::nullopt; }
};
// The display's pointer: the input monitor and the cursor of the X server.
std::shared_ptr<PointerSource> createX11PointerSource();

// One click or wheel step shown on the layer.
struct MouseClick {
  enum Kind : quint32 { ButtonDown = 1, ButtonUp = 2, Wheel = 10 };
  static constexpr quint16 kWheelButton = 65535;
  QPointF point;      // relative to the capture rectangle's origin at the time of the event
  double time = 0;    // Clock time of its creation
  quint32 eventType = ButtonDown;
  quint16 button = 1;  // 1 left, 2 right, 3 middle; kWheelButton for wheel steps
  qint32 wheelX = 0, wheelY = 0;
  quint32 clickCount = 1;  // raised for quick repeats; 0 for wheel steps

  // YES when the two wheel steps have the same sign (negative, zero, positive) on both axes.
  static bool wheelOfEventEquals(const MouseClick& a, const MouseClick& b);
};

// A point read and written whole from any thread (two floats in one atomic word).
class AtomicPoint {
 public:
  QPointF load() const;
  void store(const QPointF& p);

 private:
  std::atomic<quint64> bits_{0};
};

class MouseRecorder : public PixelBufferRecorder, public FrontWindowObserver {
  TVX_OBJECT(MouseRecorder, PixelBufferRecorder)
 public:
  // A press of the same button within this time of the previous one counts one more click.
  static constexpr double kMultiClickInterval = 0.2;

  MouseRecorder() = default;
  ~MouseRecorder() override;
  // The display's pointer source, the system font of 14 points for the labels, no layer.
  void init() override;

  void setPointerSource(std::shared_ptr<PointerSource> source) { pointer_ = std::move(source); }
  const std::shared_ptr<PointerSource>& pointerSource() const { return pointer_; }
  // Where the pointer is now (global coordinates, y up), from the pointer source.
  std::optional<QPointF> currentPointerPosition() { return pointer_ ? pointer_->pointerPosition() : std::nullopt; }
  // The style of the clicks; the labels take its font.
  void setMouseVisualization(const Ref<MouseVisualization>& style);
  const Ref<MouseVisualization>& mouseVisualization() const { return mouseVisualization_; }
  void setRecordMouseTrack(bool on) { recordMouseTrack_ = on; }
  // Where the wheel arrows "arrow-up.png", "arrow-down.png", "arrow-left.png" and
  // "arrow-right.png" are read from (the resources' images folder); a missing one is not drawn.
  void setImagesFolder(const QString& folder) { imagesFolder_ = folder; }
  bool recordMouseTrack() const { return recordMouseTrack_; }
  // The coordinator moves the area (mode 3): the layer is redrawn while the flag is set.
  void setCaptureRectChanged(bool changed) { captureRectChanged_ = changed; }
  // Moves the capture rectangle (any thread; unaligned).
  void moveCaptureRect(const QRectF& rect);
  QPointF captureOrigin() const;

  // ---- hooks
  FourCC codecType() const override { return fourCC("rle "); }
  int trackLayer() const override;
  bool needsOwnBufferPool() const override { return recordMouseTrack_; }
  bool isAVideoRecorder() const override { return true; }
  int minimumNumberOfPixelBuffers() const override { return 2; }
  int maximumNumberOfPixelBuffers() const override { return maxFrameRate() / 2; }
  QSizeF recordingSize() const override { return originalSize(); }
  QString trackName() const override;

  // ---- the recorder protocol
  // The layer's track only when the layer is drawn.
  void prepareForRecordWithMovie(MovieWriter& movie) override;
  // Takes the pointer's position from the server (so the first records and layer frames show
  // it where it rests), installs the mouse monitor and starts the timer thread.
  void startRecord() override;
  // Removes the monitor and ends the timer thread (joined).
  void stopRecord() override;
  // Also ticks at once, so the layer's first frame and the first records are made at the start.
  void setWriteToMovie() override;
  void finalizeRecord() override;

  // ---- events
  // The monitor's event (main thread): the position, and a click for presses, releases and
  // wheel steps.
  void dispatchMouseEvent(const InputEvent& event);
  // Updates the button-event records and the clicks shown (main thread).
  void handleMouseEvent(const MouseClick& click);
  void rectOfFrontWindowChangedTo(const QRectF& rect) override;
  // The pointer in global coordinates: where the server had it at the start, then as the events
  // move it.
  QPointF mousePosition() const { return mousePosition_.load(); }
  QPointF recordableMousePosition() const { return mousePosition() - captureOrigin(); }

  // ---- the timer's work
  // One tick: the start report, the position record, the cursor image, the layer frame. The
  // first tick that records writes the position and the cursor as the samples at time 0.
  void renderMouse();
  // One layer frame at Clock time `now`: removes the expired clicks and, when something visible
  // changed (clicks shown or just expired, the cursor, the pointer, a moved area), draws the
  // frame into a cleared buffer from `takeBuffer` and answers it; none when nothing changed or
  // no buffer could be had.
  FrameBufferRef drawLayerFrame(double now, bool cursorChanged, bool positionChanged,
                                const std::function<FrameBufferRef()>& takeBuffer);
  // The layer's picture (clicks, labels, arrows, cursor) at Clock time `now` into the current
  // graphics context; the caller holds no lock.
  void drawLayerContents(double now);
  // Frames queued for the layer so far.
  int layerFramesDrawn() const { return layerFramesDrawn_; }
  QList<MouseClick> mouseClicks() const;

  // ---- drawing helpers (current graphics context)
  static float alphaFromProgress(float progress);
  void drawClickCount(int count, const QPointF& point, double progress, float clickSize) const;
  void drawButtonName(const QString& name, const QPointF& point, double progress) const;
  void drawMouseWheel(float wheelX, float wheelY, const QPointF& point, double progress) const;

  // ---- the lists
  QVariantList mousePositions() const;
  QVariantList mouseEvents() const;
  QVariantList mouseCursorImages() const;
  QVariantList focusWindowRects() const;
  // Writes "mouseLocations" (always) and the other three lists when not empty.
  void writePositionsToTrack(MovieTrackWriter& screenTrack) const;

 private:
  bool recording() const { return isRunning() && writeToMovie() && !paused(); }
  double recordTime() const;
  // Appends with "time" = `time`, or the recording time now.
  void appendRecord(QVariantList& list, QVariantMap record, std::optional<double> time = std::nullopt);
  void recordMouseCursorTIFFData(const QByteArray& tiff, const QPointF& hotSpot, std::optional<double> time);
  // Answers whether the cursor changed; nothing when it has no area (no frame in this tick).
  std::optional<bool> updateCursor(std::optional<double> recordTime);
  // The layer's frame of the state a tick took at `sampledAt` (seconds from the time origin).
  void renderLayerFrame(bool cursorChanged, bool positionChanged, double sampledAt);
  void drawLayerContentsLocked(double now);
  void timerThreadBody();

  std::shared_ptr<PointerSource> pointer_;
  Ref<MouseVisualization> mouseVisualization_;
  QFont labelFont_;
  QString imagesFolder_;
  bool recordMouseTrack_ = false;
  std::atomic<bool> captureRectChanged_{false};
  AtomicPoint mousePosition_;
  std::atomic<bool> positionKnown_{false};  // from the server at the start, or from an event
  std::optional<QPointF> lastRecordedMousePosition_;  // timer thread; none before the first record
  bool firstRecords_ = true;  // timer thread: the next recording tick writes the samples at time 0

  mutable std::mutex originMutex_;  // the capture rectangle between the threads

  mutable std::mutex clicksMutex_;  // the clicks shown, and the cursor while a frame is drawn
  QList<MouseClick> mouseClicks_;
  Image cursorImage_;
  QSizeF cursorRect_;
  QPointF hotSpot_;
  std::optional<quint32> currentCursorId_;

  mutable std::mutex recordsMutex_;
  QVariantList mousePositions_, mouseEvents_, mouseCursorImages_, focusWindowRects_;

  std::mutex threadMutex_;
  std::condition_variable threadCv_;
  bool tickDue_ = false;  // under threadMutex_: the real start came, the timer ticks now
  std::thread timerThread_;
  bool monitoring_ = false;
  std::atomic<int> layerFramesDrawn_{0};
};

}  // namespace tvx::recorder
