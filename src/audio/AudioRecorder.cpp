/*
 * Lists the record devices, tells whether a device list has sound to capture, and converts such
 * lists to and from property lists. recordDevices drops its controller at the end, and the two
 * output methods do nothing without one.
 */
#include "audio/AudioRecorder.h"

namespace tvx {

TVX_DEFINE_CLASS(AudioRecorder) {}

AudioDeviceList AudioRecorder::recordDevices() {
  devicesController_ = AudioDevicesController::initWithDelegate(this);
  devicesController_->setupSources();
  devicesController_->mapDeviceDicts();
  AudioDeviceList devices = devicesController_->audioRecordDevices()->allObjects();
  devicesController_.reset();
  return devices;
}

bool AudioRecorder::recordsSound(const AudioDeviceList& devices) {
  for (const auto& d : devices) {
    if (!d || d->deviceID() == 0) continue;
    // A device with sub-devices is judged by them alone; its own capture flag is ignored.
    if (d->hasSubDevices() ? d->hasEnabledSubdevices() : d->enableCapturing() != 0) return true;
  }
  return false;
}

QVariantList AudioRecorder::propertyList(const AudioDeviceList& devices) {
  QVariantList list;
  for (const auto& d : devices) list.append(d->propertyList());
  return list;
}

// All or nothing: one bad entry discards the devices already read. An empty array also gives an
// empty list, so the result alone does not show failure.
AudioDeviceList AudioRecorder::devicesFromPropertyList(const QVariant& value, QString* error) {
  if (value.typeId() != QMetaType::QVariantList) {
    if (error) *error = QStringLiteral("audioDevices: not an array");
    return {};
  }
  AudioDeviceList devices;
  for (const QVariant& entry : value.toList()) {
    auto device = AudioDevice::fromPropertyList(entry, error);
    if (!device) return {};
    devices.append(device);
  }
  return devices;
}

void AudioRecorder::restoreOutputDevices() {
  if (devicesController_) devicesController_->restoreOutputDevices();
}

void AudioRecorder::switchToTavoluxAudioOutput() {
  if (devicesController_) devicesController_->switchToTavoluxAudioOutput();
}

}  // namespace tvx
