#pragma once
// What the recorders ask of the recording coordinator: the time origin, the start report and
// the stop request. The coordinator implements it; tests use a fake.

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
};

}  // namespace tvx::recorder
