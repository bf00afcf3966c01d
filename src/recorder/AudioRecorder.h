#pragma once
// The recording's sound: one grabber per captured device of the record request (or per enabled
// sub-device of a multi-channel device), and the system-audio route. When device 0 (our
// system-audio sink, recorded through its monitor) is captured, the system output is switched
// to that sink for the recording, and a pass-through plays what reaches it on the output that
// was the default before, so the user keeps hearing it; processState(2) ends the route and
// puts the outputs back.
//
// Made on the main thread while preparing, after SGGrabberManager::ProcessState(1); the
// grabbers join the manager, which opens their channels at state 3. One recorder exists at a
// time (current()).

#include <QList>
#include <QVariantMap>
#include <memory>

#include "audio/AudioDevice.h"
#include "audio/AudioDevicesController.h"
#include "audio/AudioRouterN.h"
#include "recorder/AudioGrabber.h"
#include "recorder/OutputGuard.h"

namespace tvx {
class MovieWriter;
}

namespace tvx::recorder {

class RecorderCoordination;

class AudioRecorder : public AudioDevicesControllerDelegate {
 public:
  // `devices`: the record request's "audioDevices", entry 0 the system-audio source. The movie
  // and the coordinator must outlive the recorder.
  static std::unique_ptr<AudioRecorder> initWithMovie(MovieWriter* movie, const AudioDeviceList& devices,
                                                      RecorderCoordination* coordinator);
  // The same from the request's property-list form (entries that cannot be read are left out,
  // with a log line).
  static std::unique_ptr<AudioRecorder> initWithMovie(MovieWriter* movie, const QList<QVariantMap>& devices,
                                                      RecorderCoordination* coordinator);
  ~AudioRecorder() override;
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  // 2: ends the system-audio route and restores the outputs; every other state does nothing.
  void processState(int state);

  void restoreOutputDevices();
  void switchToTavoluxAudioOutput();

  // The recorder installs no device listeners: changes are left alone.
  void devicesChanged() override {}
  void defaultSystemOutputChanged() override {}
  void defaultOutputChanged() override {}
  static void DefaultOutputChanged();
  static void DefaultSystemOutputChanged();
  static AudioRecorder* current();

  const QList<Ref<AudioGrabber>>& audioGrabbers() const { return audioGrabbers_; }
  AudioRouterN* audioRouter() const { return audioRouter_.get(); }
  bool tavoluxAudioInUse() const { return tavoluxAudioInUse_; }
  MovieWriter* movie() const { return movie_; }
  AudioDevicesController* devicesController() const { return devicesController_.get(); }

 private:
  AudioRecorder() = default;
  void setUp(const AudioDeviceList& devices, RecorderCoordination* coordinator);
  bool startSystemAudioRoute(const Ref<AudioDevice>& device0);

  QList<Ref<AudioGrabber>> audioGrabbers_;
  Ref<AudioRouterN> audioRouter_;
  std::unique_ptr<OutputGuard> outputGuard_;  // while the default output is our sink
  bool tavoluxAudioInUse_ = false;
  MovieWriter* movie_ = nullptr;
  Ref<AudioDevicesController> devicesController_;
};

}  // namespace tvx::recorder
