#pragma once
// What the recorders ask of the recording coordinator: the time origin, the start report, the
// stop request, and for the screen recorder the recording screen and the moves of the area.
// The coordinator implements it; tests use a fake.

#include <QPointF>
#include <QRectF>
#include <QtGlobal>

namespace tvx::recorder {

class BaseRecorder;

class RecorderCoordination {
 public:
  virtual ~RecorderCoordination() = default;
  // The time origin in seconds of Clock::current(); moved forward by each pause.
  virtual double recordStartTime() const = 0;
  // Called once by each recorder when it first produces material.
  virtual void recorderStartedProducingData(BaseRecorder& recorder) = 0;
  // Asks for the end of the recording; callable from any thread (the coordinator hands it to
  // its own thread).
  virtual void stopRecording() = 0;
  // 0 full screen, 1 single window, 2 fixed area, 3 area that follows the mouse.
  virtual int recordMode() const = 0;

  // The display being recorded and its frame (global coordinates, y up).
  virtual quint32 recordingScreen() const { return 0; }
  virtual QRectF recordingScreenFrame() const { return {}; }
  virtual QPointF recordingScreenOrigin() const {
    const QRectF f = recordingScreenFrame();
    return QPointF(f.x(), f.y());
  }
  // The screen recorder moved its area (mode 1) or follows a new screen size (mode 0).
  virtual void captureRectMovedTo(const QPointF&) {}
  virtual void fullscreenRecordingRectChangedTo(const QRectF&) {}
};

}  // namespace tvx::recorder
