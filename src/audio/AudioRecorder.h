#pragma once
// The program's side of a recording's sound: the snapshot of the record devices that goes
// into the record request under "audioDevices".

#include <QVariantList>

#include "audio/AudioDevicesController.h"
#include "platform/foundation/Object.h"

namespace tvx {

class AudioRecorder : public Object, public AudioDevicesControllerDelegate {
  TVX_OBJECT(AudioRecorder, Object)
 public:
  // Scans the sources, maps the capture identifiers and answers the record list (the same
  // device objects; entry 0 is system audio).
  AudioDeviceList recordDevices();
  // Whether a recording of these devices has sound: some device, or sub-device, is ticked that
  // exists (system audio only once its device is there).
  static bool recordsSound(const AudioDeviceList& devices);
  // The same in the record request's form (AudioDevice::propertyList of each).
  static QVariantList propertyList(const AudioDeviceList& devices);
  // Reads the request's list back; an unusable entry fails the whole list (with `error`).
  static AudioDeviceList devicesFromPropertyList(const QVariant& value, QString* error = nullptr);

  void restoreOutputDevices();
  void switchToTavoluxAudioOutput();

 private:
  Ref<AudioDevicesController> devicesController_;
};

}  // namespace tvx
