#pragma once
// The recorder's sound grabber: the program's grabber (channel, queue, track made at the first
// sound) with these differences. It writes into the recording movie only once the coordinator
// allows it (setWriteToMovie, at the real start); its first sound is reported to the coordinator
// (recorderStartedProducingData), at the requested start already when its stream delivers by
// then; and what it writes follows the recording's time, not the stream's arrivals.
//
// Each frame has its capture time (counted from the stream's first, tvx::AudioGrabber), and a
// frame is written when that time lies in one of the coordinator's recorded spans: sound from
// before the time origin, from a pause and from after the end is left out, wherever in a buffer
// those times fall, and the sound after a resume follows the picture's time. A frame is decided
// only once its capture time has passed (a source may deliver ahead of time), so frames wait in
// the grabber until then; the end of the recording writes what is left. The track begins at the
// recording time of its first written frame, in the movie's time scale (trunc(600 x seconds)).
//
// Everything here runs on the main thread except setWriteToMovie, which the coordinator's
// real-start thread calls.

#include <QByteArray>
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
  // At the requested start: a stream that already delivers reports its data at once.
  void reportDataIfDelivering();
  // Records, once, where the track starts: the recording time `seconds` in the movie's time
  // scale, towards zero (never below 0).
  void setFirstSampleTime(double seconds);
  bool hasFirstSampleTimeValue() const { return hasFirstSampleTimeValue_; }
  int64_t firstSampleTimeValue() const { return firstSampleTimeValue_; }  // movie time units
  bool audioDescriptionSet() const { return track() != nullptr; }
  bool hasNotifiedAboutData() const { return hasNotifiedAboutData_; }
  RecorderCoordination* coordinator() const { return coordinator_; }
  // Frames waiting for their capture time to pass.
  size_t heldFrames() const;

  // Writes the frames still waiting (up to the end), closes the channel and places the track at
  // its first sample (at 0 without one).
  void doneDevice() override;

 protected:
  OSStatus takeBuffer(const uint8_t* data, size_t length, const QByteArray* packetDescriptions) override;
  // The capture times decide what is kept: a source that delivers ahead of time, as it connects,
  // delivers sound for the recording then.
  bool keepsSoundFromOpening() const override { return true; }

 private:
  // Decides the waiting frames captured before `until` (all of them when `all`).
  OSStatus release(double until, bool all);

  RecorderCoordination* coordinator_ = nullptr;
  std::atomic<bool> writeToMovie_{false};
  bool hasNotifiedAboutData_ = false;
  bool hasFirstSampleTimeValue_ = false;
  int64_t firstSampleTimeValue_ = 0;
  QByteArray held_;        // whole frames, contiguous
  double heldStart_ = 0;   // capture time of the first held frame
};

}  // namespace tvx::recorder
