#pragma once
// The recorder's sound grabber: the program's grabber (channel, queue, track made at the first
// sound) with three differences. It writes into the recording movie only once the coordinator
// allows it (setWriteToMovie, at the real start) and drops its sound before; the first sound
// it receives is reported to the coordinator (recorderStartedProducingData); and its track
// begins where its first written frame was captured, counted from the coordinator's time
// origin in the movie's time scale (trunc(600 x seconds)).
//
// Sound before the origin is left out: the first written buffer is trimmed to the frames
// captured from the origin on. Everything here runs on the main thread except
// setWriteToMovie, which the coordinator's real-start thread calls.

#include <atomic>

#include "audio/AudioGrabber.h"

namespace tvx::recorder {

class RecorderCoordination;

class AudioGrabber : public tvx::AudioGrabber {
 public:
  // Keeps the device (the grabber takes part when it captures), its format, the movie and the
  // coordinator; the movie and the coordinator must outlive the grabber's recording.
  static Ref<AudioGrabber> initWithRecordDevice(const Ref<AudioDevice>& device, const AudioStreamBasicDescription& asbd,
                                                MovieWriter* movie, RecorderCoordination* coordinator);

  void setWriteToMovie() { writeToMovie_ = true; }
  // Reports the first data to the coordinator (once ever), then answers whether writing is on.
  bool writeToMovie();
  // Records, once, where the track starts: `captureTime` (Clock seconds) minus the origin, in
  // the movie's time scale, towards zero (never below 0).
  void setFirstSampleTime(double captureTime);
  bool hasFirstSampleTimeValue() const { return hasFirstSampleTimeValue_; }
  int64_t firstSampleTimeValue() const { return firstSampleTimeValue_; }  // movie time units
  bool audioDescriptionSet() const { return track() != nullptr; }
  bool hasNotifiedAboutData() const { return hasNotifiedAboutData_; }
  RecorderCoordination* coordinator() const { return coordinator_; }

  // Closes the channel and places the track at its first sample (at 0 without one).
  void doneDevice() override;

 protected:
  bool shouldWriteBuffer(size_t length, size_t* skipBytes) override;

 private:
  RecorderCoordination* coordinator_ = nullptr;
  std::atomic<bool> writeToMovie_{false};
  bool hasNotifiedAboutData_ = false;
  bool hasFirstSampleTimeValue_ = false;
  int64_t firstSampleTimeValue_ = 0;
};

}  // namespace tvx::recorder
