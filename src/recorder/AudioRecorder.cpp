/*
 * Turns the record request's device list into grabbers and, when entry 0 is captured, reroutes the
 * system's sound through that device. Both factories end in setUp, which starts the pass-through
 * first, then makes the grabbers and switches the default output. processState(2) undoes the
 * route, and the destructor does the same for a recorder that never got that call. The file-wide
 * current-recorder pointer lets the static callbacks find the live instance.
 */
#include "recorder/AudioRecorder.h"

#include "platform/audio/AudioHardwareSystem.h"
#include "platform/foundation/Log.h"

namespace tvx::recorder {

namespace {
AudioRecorder* gCurrent = nullptr;
}  // namespace

std::unique_ptr<AudioRecorder> AudioRecorder::initWithMovie(MovieWriter* movie, const AudioDeviceList& devices,
                                                            RecorderCoordination* coordinator) {
  std::unique_ptr<AudioRecorder> r(new AudioRecorder);
  r->movie_ = movie;
  gCurrent = r.get();
  r->audioRouter_ = alloc<AudioRouterN>();
  r->setUp(devices, coordinator);
  return r;
}

std::unique_ptr<AudioRecorder> AudioRecorder::initWithMovie(MovieWriter* movie, const QList<QVariantMap>& devices,
                                                            RecorderCoordination* coordinator) {
  AudioDeviceList list;
  // The result has one device per entry, so with three entries and an unreadable second one, the
  // third still has index 2.
  for (qsizetype i = 0; i < devices.size(); ++i) {
    QString error;
    Ref<AudioDevice> d = AudioDevice::fromPropertyList(devices[i], &error);
    if (!d) {
      // Keeps the place of the entry: entry 0 is always the system-audio source.
      logLine(QStringLiteral("Audio device %1 of the record request is left out: %2").arg(i).arg(error));
      d = AudioDevice::placeholder(QString(), true);
    }
    list.append(d);
  }
  return initWithMovie(movie, list, coordinator);
}

AudioRecorder::~AudioRecorder() {
  // The grabbers go first, and the controller outlives processState(2), which needs it to restore
  // the outputs.
  audioGrabbers_.clear();
  if (audioRouter_) audioRouter_->stop();
  // A recording that ended without its stop still gives the user the outputs back.
  if (tavoluxAudioInUse_) processState(2);
  audioRouter_.reset();
  devicesController_.reset();
  // A recorder made later has already replaced the pointer, and destroying the older one must
  // leave that in place.
  if (gCurrent == this) gCurrent = nullptr;
}

AudioRecorder* AudioRecorder::current() { return gCurrent; }

void AudioRecorder::DefaultOutputChanged() {
  if (gCurrent) gCurrent->defaultOutputChanged();
}

void AudioRecorder::DefaultSystemOutputChanged() {
  if (gCurrent) gCurrent->defaultSystemOutputChanged();
}

void AudioRecorder::setUp(const AudioDeviceList& devices, RecorderCoordination* coordinator) {
  devicesController_ = AudioDevicesController::initWithDelegate(this, devices);
  devicesController_->setupSources();
  const AudioDeviceList& list = devicesController_->audioRecordDevices()->allObjects();
  // Runs before any grabber is made because it reinitializes device 0 and may change its sample
  // rate, while the loop below reads the device's format.
  const bool route = !list.isEmpty() && list.first()->enableCapturing() && startSystemAudioRoute(list.first());
  devicesController_->mapDeviceDicts();
  auto add = [&](const Ref<AudioDevice>& device, const AudioStreamBasicDescription& format) {
    audioGrabbers_.append(AudioGrabber::initWithRecordDevice(device, format, movie_, coordinator));
  };
  for (qsizetype i = 0; i < list.size(); ++i) {
    const Ref<AudioDevice>& device = list[i];
    // With sub-devices, the parent's own capture switch is not consulted: each enabled sub-device
    // gets a grabber, using the parent's format.
    if (device->hasSubDevices()) {
      for (const auto& sub : device->enabledSubDevices()) add(sub, device->asbd());
    } else if (device->enableCapturing()) {
      add(device, device->asbd());
    }
    if (i == 0 && route) {
      tavoluxAudioInUse_ = true;
      // Read before the switch; afterwards the default output would be the sink itself and the
      // guard would hold the wrong device.
      const QString previous =
          AudioHardwareSystem::GetDeviceUID(AudioHardwareSystem::GetDefaultOutputDevice(), false);
      switchToTavoluxAudioOutput();
      outputGuard_ = std::make_unique<OutputGuard>(previous);
    }
  }
}

bool AudioRecorder::startSystemAudioRoute(const Ref<AudioDevice>& device0) {
  // Returning false only leaves the outputs unswitched; setUp's loop still makes a grabber for the
  // device.
  if (device0->deviceID() == 0) {
    logLine(QStringLiteral("System audio is not recorded: the system-audio device '%1' is not installed")
                .arg(device0->deviceName()));
    return false;
  }
  device0->reinitialize();
  const AudioDeviceList& outputs = devicesController_->audioOutputDevices();
  const int index = devicesController_->defaultOutputIndex();
  if (index < 0 || index >= outputs.size()) {
    // Nothing else to play on: system audio is still recorded, just not heard.
    logLine(QStringLiteral("System audio is recorded without being heard: there is no other output device"));
    // True still makes setUp switch the output, though the router was never started.
    return true;
  }
  const Ref<AudioDevice>& output = outputs[index];
  double rate = output->asbd().mSampleRate;
  // Brings the sink to the output's rate: with the sink at 44100 and the output at 48000, it is
  // set to 48000.
  if (device0->asbd().mSampleRate != rate)
    AudioHardwareSystem::SetDevice(device0->deviceID(), 0, false, kAudioDevicePropertyNominalSampleRate, sizeof rate,
                                   &rate);
  audioRouter_->setupWithInputDeviceID(device0->deviceID(), device0->asbd(), output->deviceID(), output->asbd(),
                                       device0, output);
  audioRouter_->start();
  return true;
}

void AudioRecorder::processState(int state) {
  if (state != 2) return;
  if (audioRouter_) audioRouter_->stop();
  if (tavoluxAudioInUse_) {
    // Cleared first, so a second call, such as the destructor's after a normal stop, does not
    // restore the outputs again.
    tavoluxAudioInUse_ = false;
    restoreOutputDevices();
    outputGuard_.reset();
  }
}

void AudioRecorder::restoreOutputDevices() {
  if (devicesController_) devicesController_->restoreOutputDevices();
}

void AudioRecorder::switchToTavoluxAudioOutput() {
  if (devicesController_) devicesController_->switchToTavoluxAudioOutput();
}

}  // namespace tvx::recorder
