#include "recorder/GrabberRecordingSound.h"

#include <cmath>

#include "clips/TrackMetadata.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MovieWriter.h"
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
  // The streams run, and their sound reaches the grabbers, from here on; the grabbers keep none
  // of it before the real start (and only what lies in the recording after it). A stream's first
  // sound can take a while (a source that delivers in long blocks): waiting for it here, while
  // the GUI program prepares, keeps it from delaying the start.
  SGGrabberManager::ProcessState(6);
  const double deadline = Clock::current().now() + kFirstSoundWait;
  for (const Ref<AudioGrabber>& g : sound->recorder_->audioGrabbers())
    if (g->initialized() && !g->waitForDelivery(std::max(0.0, deadline - Clock::current().now())))
      logLine(QStringLiteral("The %1 delivers no sound yet").arg(sound->names_.value(g.get())));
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

void GrabberRecordingSound::start() {
  SGGrabberManager::ProcessState(6);  // running since preparing
  for (const Ref<AudioGrabber>& g : recorder_->audioGrabbers()) g->reportDataIfDelivering();
}

void GrabberRecordingSound::setWriteToMovie() {
  for (const Ref<AudioGrabber>& g : recorder_->audioGrabbers()) g->setWriteToMovie();
}

void GrabberRecordingSound::setPaused(bool paused) {
  // The streams go on; the grabbers cut by the recorded spans.
  recorder_->processState(paused ? 3 : 4);
}

void GrabberRecordingSound::stopCapturing() { SGGrabberManager::ProcessState(7); }

void GrabberRecordingSound::restoreOutput() {
  if (recorder_) recorder_->processState(2);
}

void GrabberRecordingSound::finish() {
  if (finished_) return;
  finished_ = true;
  // The sound captured up to the end may still be on its way.
  const QList<RecordedSpan> spans = coordinator_.recordedSpans();
  if (!spans.isEmpty() && std::isfinite(spans.last().clockEnd)) {
    const double deadline = Clock::current().now() + kLastSoundWait;
    for (const Ref<AudioGrabber>& g : recorder_->audioGrabbers())
      if (g->initialized() && g->track())
        g->waitForCaptureUntil(spans.last().clockEnd, std::max(0.0, deadline - Clock::current().now()));
  }
  SGGrabberManager::ProcessState(4);
  SGGrabberManager::ProcessState(2);
}

QList<RecordingSound::EndedEarly> GrabberRecordingSound::sourcesEndedEarly() const {
  QList<EndedEarly> ended;
  if (!recorder_) return ended;
  // A stream ends by itself only when its device or the server goes; the stop closes them.
  for (const Ref<AudioGrabber>& g : recorder_->audioGrabbers()) {
    if (!g->streamEnded()) continue;
    const MovieTrackWriter* t = g->track();
    const MovieWriter* m = g->movie();
    const QString name = t ? trackName(t) : g->device() ? g->device()->deviceName() : QString();
    ended.append({name, t && m ? double(t->duration()) / m->timeScale() : 0.0});
  }
  return ended;
}

double GrabberRecordingSound::recordStartTime() const { return coordinator_.recordStartTime(); }

void GrabberRecordingSound::recorderStartedProducingData(AudioGrabber& grabber) {
  if (coordinator_.soundStartedProducingData(names_.value(&grabber))) grabber.setWriteToMovie();
}

void GrabberRecordingSound::stopRecording(StopReason reason) { coordinator_.stopRecording(reason); }

int GrabberRecordingSound::recordMode() const { return coordinator_.recordMode(); }

QList<RecordedSpan> GrabberRecordingSound::recordedSpans() const { return coordinator_.recordedSpans(); }

std::optional<double> GrabberRecordingSound::recordingEndTime() const { return coordinator_.recordingEndTime(); }

std::optional<double> GrabberRecordingSound::recordingTimeNow() const { return coordinator_.recordingTimeNow(); }

}  // namespace tvx::recorder
