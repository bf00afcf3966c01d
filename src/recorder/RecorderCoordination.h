#pragma once
// What the recorders ask of the recording coordinator: the time origin, the start report, the
// stop request, and for the screen recorder the recording screen and the moves of the area.
// The coordinator implements it; tests use a fake.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "platform/foundation/Clock.h"
#include "recorder/RecordingTimeline.h"

namespace tvx::recorder {

class BaseRecorder;
class AudioGrabber;

// Why a recorder cannot go on (or could not start); None while all is well.
enum class StopReason {
  None,
  PreparationFailed,  // the track or the compression session could not be made
  BufferPoolFailed,   // the pixel-buffer pool could not be made (at preparation or a size change)
  ThreadFailed,       // a capture thread could not be started
  EncodeFailed,       // the encoder refused a frame
  WriteFailed,        // an encoded frame could not be added to the movie
  DisplayRemoved,     // the recorded display went away
};
QString stopReasonName(StopReason reason);

class RecorderCoordination {
 public:
  virtual ~RecorderCoordination() = default;
  // The time origin in seconds of Clock::current(); moved forward by each pause.
  virtual double recordStartTime() const = 0;
  // Called once by each recorder when it first produces material.
  virtual void recorderStartedProducingData(BaseRecorder& recorder) = 0;
  // Called once by each sound grabber, on the main thread, when its first sound arrives. The
  // grabber drops its sound until the coordinator calls its setWriteToMovie (at the real start).
  virtual void recorderStartedProducingData(AudioGrabber&) {}
  // Asks for the end of the recording, with the reason; the recorder that asks keeps the text
  // of its error (BaseRecorder::lastError). Called on the main thread.
  virtual void stopRecording(StopReason reason) = 0;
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
  // The pointer moved (global coordinates); the coordinator follows it in mode 3. Called on the
  // mouse recorder's timer thread.
  virtual void mousePositionChangedTo(const QPointF&) {}

  // Whether every source has delivered data and the time origin is set.
  virtual bool recordingHasStarted() const { return true; }
  // The Clock time at which the present pause began; nothing while not paused.
  virtual std::optional<double> pauseStartedAt() const { return std::nullopt; }
  // Seconds of recording time now: now minus the origin, held at the pause point while paused
  // (the origin moves only when the pause ends); nothing before the real start. A coordinator
  // with a lock answers under it, so that origin and pause are read together.
  virtual std::optional<double> recordingTimeNow() const {
    if (!recordingHasStarted()) return std::nullopt;
    const double now = pauseStartedAt().value_or(Clock::current().now());
    return now - recordStartTime();
  }
  // The stretches of clock time the recording holds (RecordingTimeline); none before the real
  // start. Sources that learn of their material late (sound) keep what was captured in them.
  virtual QList<RecordedSpan> recordedSpans() const {
    if (!recordingHasStarted()) return {};
    return {RecordedSpan{recordStartTime(), std::numeric_limits<double>::infinity(), 0}};
  }
  // The recording time at which capture ended, once stopping has begun: every track ends there.
  virtual std::optional<double> recordingEndTime() const { return std::nullopt; }
  // The end, or before it the latest recording time the recording can reach (its time limit's
  // moment, which later pauses only bring forward); none without either.
  virtual std::optional<double> latestRecordingEnd() const { return recordingEndTime(); }
};

}  // namespace tvx::recorder
