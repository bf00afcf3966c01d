#include "recorder/GrabberRecordingSound.h"

#include "platform/foundation/Log.h"
#include "recorder/RecordingCoordinator.h"

namespace tvx::recorder {

std::unique_ptr<GrabberRecordingSound> GrabberRecordingSound::make(MovieWriter& movie,
                                                                   const QList<QVariantMap>& devices,
                                                                   RecordingCoordinator& coordinator) {
  std::unique_ptr<GrabberRecordingSound> sound(new GrabberRecordingSound(coordinator));
  SGGrabberManager::DoPrepare();
  SGGrabberManager::ProcessState(1);
  sound->recorder_ = AudioRecorder::initWithMovie(&movie, devices, sound.get());
  if (sound->recorder_->audioGrabbers().isEmpty() && !sound->recorder_->tavoluxAudioInUse()) {
    sound->finish();
    return nullptr;
  }
  SGGrabberManager::ProcessState(3);
  for (const Ref<AudioGrabber>& g : sound->recorder_->audioGrabbers()) {
    const QString device = g->device() ? g->device()->deviceName() : QString();
    QString name = QStringLiteral("sound grabber of \"%1\"").arg(device);
    for (int n = 2; sound->names_.values().contains(name); ++n)
      name = QStringLiteral("sound grabber of \"%1\" (%2)").arg(device).arg(n);
    sound->names_.insert(g.get(), name);
    if (g->initialized()) sound->sources_ << name;
    else logLine(QStringLiteral("The %1 cannot be opened; recording without it").arg(name));
  }
  return sound;
}

GrabberRecordingSound::~GrabberRecordingSound() {
  // A recording that never reached its end still closes the component and restores the outputs.
  if (!finished_) {
    stopCapturing();
    restoreOutput();
    finish();
  }
}

void GrabberRecordingSound::start() { SGGrabberManager::ProcessState(6); }

void GrabberRecordingSound::setWriteToMovie() {
  for (const Ref<AudioGrabber>& g : recorder_->audioGrabbers()) g->setWriteToMovie();
}

void GrabberRecordingSound::setPaused(bool paused) {
  SGGrabberManager::ProcessState(paused ? 8 : 9);
  recorder_->processState(paused ? 3 : 4);
}

void GrabberRecordingSound::stopCapturing() { SGGrabberManager::ProcessState(7); }

void GrabberRecordingSound::restoreOutput() {
  if (recorder_) recorder_->processState(2);
}

void GrabberRecordingSound::finish() {
  if (finished_) return;
  finished_ = true;
  SGGrabberManager::ProcessState(4);
  SGGrabberManager::ProcessState(2);
}

double GrabberRecordingSound::recordStartTime() const { return coordinator_.recordStartTime(); }

void GrabberRecordingSound::recorderStartedProducingData(AudioGrabber& grabber) {
  if (coordinator_.soundStartedProducingData(names_.value(&grabber))) grabber.setWriteToMovie();
}

void GrabberRecordingSound::stopRecording(StopReason reason) { coordinator_.stopRecording(reason); }

int GrabberRecordingSound::recordMode() const { return coordinator_.recordMode(); }

}  // namespace tvx::recorder
