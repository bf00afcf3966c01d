#pragma once
// The objects of a recording beyond the recorders' common protocol, as the coordinator drives
// them: the recorders' own calls (the screen's last frame, moving the capture area, the mouse
// recorder's event lists, chapter marks, the camera's session), the front-window reader, the red
// frame, the desktop cover, key strokes, the display-sleep inhibition and the sound. The
// coordinator decides when each happens; the parts carry it out. DisplayRecordingParts are the
// real ones on the X display; tests give stand-ins that note the calls.

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>

#include "platform/foundation/Object.h"
#include "recorder/KeyStrokeCapture.h"
#include "recorder/RecordingSound.h"

namespace tvx {
class MovieWriter;
}

namespace tvx::recorder {

class BaseRecorder;
class RecordingCoordinator;
struct RecordingPlan;

class RecordingParts {
 public:
  virtual ~RecordingParts() = default;

  // ---- preparing (main thread)
  // The recorders in the order screen, chapter mark, mouse, camera, made but not yet prepared.
  // A camera that cannot be opened is left out with a log line. None, with `error`, when the
  // recording cannot be made.
  virtual QList<Ref<BaseRecorder>> makeRecorders(const RecordingPlan& plan, QString* error) = 0;
  // The sound of the request's devices into `movie`; none when no device captures.
  virtual std::unique_ptr<RecordingSound> makeSound(const RecordingPlan& plan, MovieWriter& movie,
                                                    RecordingCoordinator& coordinator) = 0;
  // After the recorders made their tracks: the camera's track name, the chapter reference.
  virtual void recordersPrepared() = 0;
  virtual void startFrontWindowReader(const RecordingPlan& plan) = 0;
  // The red frame around `requested` (the area as asked for), then moved to `recordRect`.
  virtual void showRecordAreaFrame(const QRectF& requested, const QRectF& recordRect) = 0;
  virtual void showDesktopCover(const RecordingPlan& plan) = 0;
  virtual void startCamera() = 0;

  // ---- the real start
  // Key strokes with times from `now` (seconds since the origin); hot-key presses for which
  // `isHotKey` answers YES are left out.
  virtual void startKeyStrokes(bool characters, bool modifiers, KeyStrokeCapture::TimeSource now,
                               KeyStrokeCapture::HotKeyFilter isHotKey) = 0;
  virtual void readFrontWindowOnce() = 0;
  // YES when the display is kept awake.
  virtual bool inhibitDisplaySleep() = 0;

  // ---- while recording
  virtual void setKeyStrokesPaused(bool paused) = 0;
  // Following the mouse: the screen recorder reads the new area at once, the mouse layer is
  // redrawn, and the frame moves.
  virtual void moveCaptureArea(const QRectF& rect) = 0;
  // Following came to rest: the mouse layer no longer needs redrawing for it.
  virtual void captureAreaSettled() = 0;
  // The screen recorder followed its window (mode 1) to `rect`.
  virtual void windowAreaMoved(const QRectF& rect) = 0;
  // The recorded screen has a new frame (mode 0).
  virtual void screenFrameChanged(const QRectF& frame, bool moveArea) = 0;
  virtual void addChapterMark() = 0;
  // The events recorded since the last call go into the movie's journal (crash safety).
  virtual void journalEvents() {}

  // ---- stopping
  virtual void forceReadOneFrame() = 0;
  virtual void stopCamera() = 0;
  virtual void stopKeyStrokes() = 0;
  virtual void stopFrontWindowReader() = 0;
  virtual void removeRecordAreaFrame() = 0;
  virtual void writeMouseEvents() = 0;
  virtual void writeKeyStrokes() = 0;
  virtual void releaseRecorders() = 0;
  virtual void releaseDisplaySleep() = 0;
  virtual void removeDesktopCover() = 0;
};

// The real parts on the X display `displayName` (empty: $DISPLAY).
std::unique_ptr<RecordingParts> createDisplayRecordingParts(const QByteArray& displayName = {});

}  // namespace tvx::recorder
