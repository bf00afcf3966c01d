/*
 * Builds and drives the parts of one recording on the display: the recorders, the sound, the
 * front-window reader, the red frame, the desktop cover, the key-stroke capture and the display
 * inhibition. A single object keeps them between calls, and makeRecorders has to succeed first,
 * because the later calls reach the recorders through the members it fills. Calls that find their
 * part missing mostly do nothing, so optional parts need no flags. While recording, area changes
 * are passed on to the screen, the mouse and the frame, and the collected events are journalled to
 * the screen's track. At the end the events are written to that same track, so this has to happen
 * before the recorders are released.
 */
#include "recorder/RecordingParts.h"

#include <QCoreApplication>

#include "clips/MouseVisualization.h"
#include "platform/display/SleepInhibitor.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/CameraRecorder.h"
#include "recorder/ChapterMarkRecorder.h"
#include "recorder/DesktopOverlay.h"
#include "recorder/GrabberRecordingSound.h"
#include "recorder/MouseRecorder.h"
#include "recorder/PortalScreenSource.h"
#include "recorder/RecordedMovie.h"
#include "recorder/RecordAreaOverlayWindow.h"
#include "recorder/RecordingCoordinator.h"
#include "recorder/RecordingPlan.h"
#include "recorder/ScreenRecorder.h"
#include "recorder/WindowFrameReader.h"

namespace tvx::recorder {

namespace {

// The recorders are shared with the list handed to the caller, so they can outlive the members
// here. The frame, cover and key-stroke capture are owned by this object alone.
class DisplayRecordingParts : public RecordingParts {
 public:
  explicit DisplayRecordingParts(const QByteArray& displayName) : display_(displayName) {}
  ~DisplayRecordingParts() override {
    // Normally gone at the end of stopping; here for a coordinator that never got that far.
    stopKeyStrokes();
    stopFrontWindowReader();
  }

  // Only a screen that cannot be opened is fatal: the list comes back empty, the reason is in
  // `error`, and screen_ is cleared so that the guarded calls skip it. An unreadable mouse style
  // or an absent camera is logged and the recording goes on without it.
  QList<Ref<BaseRecorder>> makeRecorders(const RecordingPlan& plan, QString* error) override {
    const RecordRequest& r = plan.request;
    screen_ = alloc<ScreenRecorder>();
    std::shared_ptr<ScreenSource> source;
    std::shared_ptr<PointerSource> pointer;
    if (plan.screenCast) {
      // A Wayland session: the picture (and the pointer, where the desktop sends it apart from
      // the picture) come from the screen-cast stream the GUI program started.
      logLine(QStringLiteral("screen capture: the desktop's screen-cast stream (node %1)").arg(plan.screenCast->node));
      // One stream serves both the picture and the pointer source, which is why it is opened once
      // here and shared.
      std::shared_ptr<ScreenCastStream> stream = openScreenCastStream(*plan.screenCast, r.frameRate);
      if (!stream) {
        if (error) *error = QStringLiteral("the screen-cast stream cannot be opened");
        screen_ = nullptr;
        return {};
      }
      // toSize() rounds to the nearest whole pixel: a planned 1279.6 by 720.2 becomes 1280 by 720.
      source = createScreenCastSource(stream, *plan.screenCast, plan.originalRecordSize.toSize());
      pointer = plan.screenCast->cursorMode == ScreenCastCursor::Metadata
                    ? createScreenCastPointerSource(stream, *plan.screenCast)
                    : createSilentPointerSource();
    } else {
      if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        logLine(QStringLiteral("tavolux-recorder: a Wayland session: only X11 windows and keys (through XWayland) are captured"));
      source = createX11ScreenSource();
    }
    if (!screen_->initWithRecordRect(plan.recordRect, plan.screen.displayId, source)) {
      if (error) *error = QStringLiteral("the screen cannot be read");
      screen_ = nullptr;
      return {};
    }
    // Only mode 1 is tied to a window; the window number of a request in another mode is ignored.
    if (plan.mode == 1) screen_->setWindowNumber(quint32(r.windowNumber));
    chapters_ = alloc<ChapterMarkRecorder>();
    chapters_->init();
    mouse_ = alloc<MouseRecorder>();
    mouse_->init();
    QString why;
    Ref<MouseVisualization> style = MouseVisualization::fromArchivedData(r.mouseVisualization, &why);
    if (!style) {
      logLine(QStringLiteral("mouseVisualization cannot be read (%1); the clicks are drawn in the default style").arg(why));
      style = create<MouseVisualization>();
    }
    mouse_->setMouseVisualization(style);
    // Without the desktop's cursor metadata the pointer is part of the picture: no mouse layer
    // and no positions.
    const bool pointerKnown = !plan.screenCast || plan.screenCast->cursorMode == ScreenCastCursor::Metadata;
    if (pointer) mouse_->setPointerSource(pointer);
    // Both conditions must hold. On X11 there is no screen cast, so the request alone decides;
    // with a screen cast whose cursor mode is not Metadata the track stays off even if the request
    // asks for it.
    mouse_->setRecordMouseTrack(r.recordMouse && pointerKnown);
    QList<Ref<BaseRecorder>> recorders{screen_, chapters_, mouse_};
    if (plan.recorders.contains(PlannedRecorder::Camera)) {
      camera_ = alloc<CameraRecorder>();
      camera_->init();
      camera_->setCameraSize(r.iSightSize);
      camera_->setCameraAlpha(r.iSightAlpha);
      camera_->setFlipHorizontally(r.flipHorizontally);
      camera_->setFlipVertically(r.flipVertically);
      camera_->setCameraPosition(r.iSightPosition);
      // The identifier is tested before it is dereferenced, so a request that plans a camera
      // without naming one takes the same path as a camera that does not open.
      if (!r.cameraDeviceUniqueID || !camera_->openCameraWithUniqueID(*r.cameraDeviceUniqueID)) {
        logLine(QStringLiteral("The camera \"%1\" is not connected; recording without it")
                    .arg(r.cameraDeviceUniqueID.value_or(QString())));
        // Clearing the member keeps the unopened camera out of the returned list and turns
        // startCamera, stopCamera and recordersPrepared into no-ops for it.
        camera_ = nullptr;
      } else {
        recorders << camera_;
      }
    }
    return recorders;
  }

  std::unique_ptr<RecordingSound> makeSound(const RecordingPlan& plan, MovieWriter& movie,
                                            RecordingCoordinator& coordinator) override {
    return GrabberRecordingSound::make(movie, plan.request.audioDevices, coordinator);
  }

  // Comes after makeRecorders, since the camera's name and the screen's track are read from the
  // recorders made there. The chapter marks get the screen's track as their reference.
  void recordersPrepared() override {
    if (camera_) camera_->setCameraName(camera_->cameraDisplayName());
    if (chapters_ && screen_) chapters_->setReferenceTrack(screen_->track());
  }

  void startFrontWindowReader(const RecordingPlan& plan) override {
    reader_ = alloc<WindowFrameReader>();
    reader_->init();
    reader_->setFrameRate(plan.request.frameRate);
    reader_->setRecordingScreenFrame(plan.screen.frame);
    // The mouse recorder receives the reader's front-window reports, so it must exist by now. It
    // is set before startObserving so that no report precedes its receiver.
    reader_->setFrontWindowObserver(mouse_.get());
    reader_->startObserving();
  }

  // The screen recorder gets a plain pointer to the frame, which stays owned here. An invalid
  // frame is dropped before that pointer is handed out.
  void showRecordAreaFrame(const QRectF& requested, const QRectF& recordRect) override {
    frame_ = std::make_unique<RecordAreaOverlayWindow>(requested, display_);
    if (!frame_->isValid()) {
      logLine(QStringLiteral("The record-area frame cannot be shown; recording without it"));
      frame_.reset();
      return;
    }
    frame_->setRecordRect(recordRect);
    if (screen_) screen_->setRecordAreaOverlayWindow(frame_.get());
  }

  void showDesktopCover(const RecordingPlan& plan) override {
    cover_ = std::make_unique<DesktopOverlay>(plan.screen.frame,
                                              DesktopOverlay::decodeFillColor(plan.request.desktopFillColor),
                                              plan.request.hideDesktopIcons, display_);
  }

  void startCamera() override {
    // A camera that fails to start stays in camera_, so stopCamera still reaches it.
    if (camera_ && !camera_->startCapture()) logLine(QStringLiteral("The camera does not start; recording without it"));
  }

  void startKeyStrokes(bool characters, bool modifiers, KeyStrokeCapture::TimeSource now,
                       KeyStrokeCapture::HotKeyFilter isHotKey) override {
    keys_ = std::make_unique<KeyStrokeCapture>(characters, modifiers, std::move(now));
    // Installed before the capture starts, so that the first presses are already filtered.
    if (isHotKey) keys_->setHotKeyFilter(std::move(isHotKey));
    keys_->start(display_);
  }
  void readFrontWindowOnce() override {
    if (reader_) reader_->readWindowFrameOnce();
  }
  bool inhibitDisplaySleep() override {
    return inhibitor_.inhibit(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("TavoluxRecorder")
                                                                            : QCoreApplication::applicationName(),
                              QStringLiteral("Recording the screen"));
  }

  void setKeyStrokesPaused(bool paused) override {
    if (keys_) keys_->setPaused(paused);
  }
  // Moves every part that depends on the area together, so that picture, pointer positions and red
  // frame agree. The mouse recorder's changed mark stays set until captureAreaSettled clears it.
  void moveCaptureArea(const QRectF& rect) override {
    if (screen_) screen_->moveCaptureRect(rect);
    if (mouse_) {
      mouse_->moveCaptureRect(rect);
      mouse_->setCaptureRectChanged(true);
    }
    if (frame_) frame_->setRecordRect(rect);
  }
  void captureAreaSettled() override {
    if (mouse_) mouse_->setCaptureRectChanged(false);
  }
  // Unlike moveCaptureArea, this tells only the mouse recorder; the screen recorder and the frame
  // are left as they are.
  void windowAreaMoved(const QRectF& rect) override {
    if (!mouse_) return;
    mouse_->moveCaptureRect(rect);
    mouse_->setCaptureRectChanged(true);
  }
  // With `moveArea` false nothing happens. With it true the mouse recorder takes the new frame as
  // its area, without the changed mark.
  void screenFrameChanged(const QRectF& frame, bool moveArea) override {
    if (mouse_ && moveArea) mouse_->moveCaptureRect(frame);
  }
  void addChapterMark() override {
    if (chapters_) chapters_->addChapterMark();
  }
  void journalEvents() override {
    MovieTrackWriter* screen = screen_ ? screen_->track() : nullptr;
    if (!screen) return;
    // The lists and their presence as writeMouseEvents and writeKeyStrokes write them.
    if (mouse_) {
      events_.add(*screen, kMouseLocationsKey, mouse_->mousePositions(), true);
      events_.add(*screen, kMouseClicksKey, mouse_->mouseEvents(), false);
      events_.add(*screen, kMouseCursorImagesKey, mouse_->mouseCursorImages(), false);
      events_.add(*screen, kFocusRectKey, mouse_->focusWindowRects(), false);
    }
    if (keys_) {
      // Modifiers and characters are tested separately: a capture of both journals two lists under
      // two keys, a capture of one journals just that one.
      if (keys_->recordsModifiers()) events_.add(*screen, kModifiersKey, keys_->keyStrokes(), true);
      if (keys_->recordsCharacters()) events_.add(*screen, kCharactersKey, keys_->unicodeStrokes(), true);
    }
  }

  void forceReadOneFrame() override {
    if (screen_) screen_->forceReadOneFrame();
  }
  void stopCamera() override {
    if (camera_) camera_->stopCapture();
  }
  void stopKeyStrokes() override {
    if (keys_) keys_->stop();
  }
  void stopFrontWindowReader() override {
    if (reader_) reader_->stopObserving();
  }
  void removeRecordAreaFrame() override {
    // The screen recorder must let go of its plain pointer before the frame is destroyed, or it
    // would be left pointing at freed memory.
    if (screen_) screen_->setRecordAreaOverlayWindow(nullptr);
    frame_.reset();
  }
  void writeMouseEvents() override {
    // The positions go to the screen's track, so without a screen recorder or its track nothing is
    // written. Once releaseRecorders has run, this and writeKeyStrokes do nothing.
    if (mouse_ && screen_ && screen_->track()) mouse_->writePositionsToTrack(*screen_->track());
  }
  void writeKeyStrokes() override {
    if (keys_ && screen_ && screen_->track()) keys_->writeKeystrokesToTrack(*screen_->track());
  }
  void releaseRecorders() override {
    // Done before the reference is dropped, because another holder may keep the screen recorder
    // alive longer than the frame.
    if (screen_) screen_->setRecordAreaOverlayWindow(nullptr);
    screen_ = nullptr;
    chapters_ = nullptr;
    mouse_ = nullptr;
    camera_ = nullptr;
    reader_ = nullptr;
  }
  void releaseDisplaySleep() override {
    // A failed release is only logged, so it does not hold up the end of the recording.
    if (!inhibitor_.release())
      logLine(QStringLiteral(
          "IOPMAssertionRelease() failed, screensaver will not be activated should IOPMAssertionCreate have been "
          "successful."));
  }
  void removeDesktopCover() override { cover_.reset(); }

 private:
  // Names the display that the frame, the cover and the key-stroke capture open.
  QByteArray display_;
  Ref<ScreenRecorder> screen_;
  Ref<ChapterMarkRecorder> chapters_;
  Ref<MouseRecorder> mouse_;
  Ref<CameraRecorder> camera_;
  Ref<WindowFrameReader> reader_;
  std::unique_ptr<RecordAreaOverlayWindow> frame_;
  std::unique_ptr<DesktopOverlay> cover_;
  std::unique_ptr<KeyStrokeCapture> keys_;
  DisplaySleepInhibitor inhibitor_;
  // Kept for the object's whole life, so that each journalEvents call goes on with the same
  // journal.
  EventListJournal events_;
};

}  // namespace

std::unique_ptr<RecordingParts> createDisplayRecordingParts(const QByteArray& displayName) {
  return std::make_unique<DisplayRecordingParts>(displayName);
}

}  // namespace tvx::recorder
