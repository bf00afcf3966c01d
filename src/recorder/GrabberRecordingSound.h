#pragma once
// The recording's sound as the coordinator drives it, over the Sequence Grabber manager and the
// audio recorder: preparing opens the component, makes the grabbers of the request's devices
// (and the system-audio route) and opens their channels, and waits (briefly) until each stream
// delivers, so that the sound is there from the first frame on; start, stop and finish are the
// manager's states. Each grabber's first sound goes to the coordinator under the grabber's
// source name, at the requested start for a stream that delivers by then; a grabber that hears
// back that the real start has passed writes at once.
//
// A pause does not pause the streams: the grabbers leave out what was captured in it by the
// frames' capture times (a corked stream would bring back sound from before the pause, late, or
// deliver its next sound seconds after the resume). Finishing first waits (briefly) for the
// sound captured up to the recording's end.

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <memory>

#include "recorder/AudioRecorder.h"
#include "recorder/RecorderCoordination.h"
#include "recorder/RecordingSound.h"

namespace tvx {
class MovieWriter;
}

namespace tvx::recorder {

class RecordingCoordinator;

class GrabberRecordingSound : public RecordingSound, private RecorderCoordination {
 public:
  // None when no device captures. A grabber whose channel cannot be opened is left out of the
  // sources (logged); the system-audio route is still undone at the end.
  static std::unique_ptr<GrabberRecordingSound> make(MovieWriter& movie, const QList<QVariantMap>& devices,
                                                     RecordingCoordinator& coordinator);
  ~GrabberRecordingSound() override;

  QStringList sources() const override { return sources_; }
  void start() override;
  void setWriteToMovie() override;
  void setPaused(bool paused) override;
  void stopCapturing() override;
  void restoreOutput() override;
  void finish() override;
  QList<EndedEarly> sourcesEndedEarly() const override;

  AudioRecorder* audioRecorder() const { return recorder_.get(); }
  QString sourceName(const AudioGrabber* grabber) const { return names_.value(grabber); }

  // How long preparing waits for a stream's first sound (a sink's monitor gives its first sound
  // when the sink next renders, which a player with a long buffer makes up to 2 s away), and
  // finishing for the last.
  static constexpr double kFirstSoundWait = 2.5;
  static constexpr double kLastSoundWait = 0.5;

 private:
  explicit GrabberRecordingSound(RecordingCoordinator& coordinator) : coordinator_(coordinator) {}

  // What the grabbers ask of their coordinator, passed on to the recording's.
  double recordStartTime() const override;
  void recorderStartedProducingData(BaseRecorder&) override {}
  void recorderStartedProducingData(AudioGrabber& grabber) override;
  void stopRecording(StopReason reason) override;
  int recordMode() const override;
  QList<RecordedSpan> recordedSpans() const override;
  std::optional<double> recordingEndTime() const override;
  std::optional<double> recordingTimeNow() const override;

  RecordingCoordinator& coordinator_;
  std::unique_ptr<AudioRecorder> recorder_;
  QHash<const AudioGrabber*, QString> names_;
  QStringList sources_;
  bool finished_ = false;
};

}  // namespace tvx::recorder
