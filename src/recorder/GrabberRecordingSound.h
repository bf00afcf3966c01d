#pragma once
// The recording's sound as the coordinator drives it, over the Sequence Grabber manager and the
// audio recorder: preparing opens the component, makes the grabbers of the request's devices
// (and the system-audio route) and opens their channels; start, pause, stop and finish are the
// manager's states. Each grabber's first sound goes to the coordinator under the grabber's
// source name; a grabber that hears back that the real start has passed writes at once.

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

  AudioRecorder* audioRecorder() const { return recorder_.get(); }
  QString sourceName(const AudioGrabber* grabber) const { return names_.value(grabber); }

 private:
  explicit GrabberRecordingSound(RecordingCoordinator& coordinator) : coordinator_(coordinator) {}

  // What the grabbers ask of their coordinator, passed on to the recording's.
  double recordStartTime() const override;
  void recorderStartedProducingData(BaseRecorder&) override {}
  void recorderStartedProducingData(AudioGrabber& grabber) override;
  void stopRecording(StopReason reason) override;
  int recordMode() const override;

  RecordingCoordinator& coordinator_;
  std::unique_ptr<AudioRecorder> recorder_;
  QHash<const AudioGrabber*, QString> names_;
  QStringList sources_;
  bool finished_ = false;
};

}  // namespace tvx::recorder
