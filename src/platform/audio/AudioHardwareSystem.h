#pragma once
// The one place where the program reads and writes properties of the sound devices: the device
// list, the default output and per-device properties (channels, names, formats, buffer sizes).
// Class functions only, no state of its own: the values come from the installed backend, by
// default the process's one PulseAudio client.
//
// Selectors on a device (channel 0, section NO output / YES input):
//   'lnam' description   'uid ' the sink's or source's name   'slay' one buffer of the section's
//   channels (0 without the section)   'dch2' 1-based front-left/right   'saft' 0   'fsiz' 512
//   'sfmt' linear PCM of the sample spec   'nsrt' the rate (setting succeeds only for the same
//   rate: the server resamples)   'tran' 'bltn' for a built-in sink, never for ours.
// System selectors: 'dev#' the ids, 'sOut' and 'dOut' both the default sink.
//
// String values ('lnam', 'uid ') are read into a QString that `data` points to.

#include <QString>
#include <memory>

#include "platform/audio/AudioTypes.h"

namespace tvx {

class AudioBackend;

class AudioHardwareSystem {
 public:
  AudioHardwareSystem() = delete;

  // The backend answering every call. Installing one (tests: the fake) replaces the current;
  // nullptr goes back to the PulseAudio client, made on first use.
  static void setBackend(std::shared_ptr<AudioBackend> backend);
  static std::shared_ptr<AudioBackend> backend();

  // ---- generic access
  static uint32_t GetSystemPropertyDataSize(AudioPropertyID property);
  static OSStatus GetSystemPropertyData(AudioPropertyID property, uint32_t* ioSize, void* outData);
  static OSStatus SetSystemPropertyData(AudioPropertyID property, uint32_t size, const void* data);
  static bool HasDeviceProperty(AudioDeviceID device, uint32_t channel, bool isInput, AudioPropertyID property);
  static uint32_t GetDevicePropertyDataSize(AudioDeviceID device, uint32_t channel, bool isInput,
                                            AudioPropertyID property);
  static OSStatus GetDevicePropertyData(AudioDeviceID device, uint32_t channel, bool isInput,
                                        AudioPropertyID property, uint32_t* ioSize, void* outData);
  static OSStatus SetDevice(AudioDeviceID device, uint32_t channel, bool isInput, AudioPropertyID property,
                            uint32_t size, const void* data);
  static OSStatus AddPropertyListener(AudioPropertyID property, AudioHardwarePropertyListenerProc proc,
                                      void* clientData);
  static OSStatus RemovePropertyListener(AudioPropertyID property, AudioHardwarePropertyListenerProc proc);

  // ---- derived queries
  static uint32_t GetNumberDevices();
  static AudioDeviceID GetDeviceAtIndex(uint32_t index);
  static uint32_t GetTotalNumberChannels(AudioDeviceID device, bool isInput);
  static QString GetDeviceName(AudioDeviceID device, bool isInput);  // null when unreadable
  static QString GetDeviceUID(AudioDeviceID device, bool isInput);   // null when unreadable
  static bool HasPreferredStereoChannels(AudioDeviceID device, bool isInput);
  static void GetPreferredStereoChannels(AudioDeviceID device, bool isInput, uint32_t* outLeft, uint32_t* outRight);
  static bool deviceIsInternal(AudioDeviceID device);
  // The default output (the default sink), 0 when there is none or no server.
  static AudioDeviceID GetDefaultOutputDevice();
  // The device whose section has this server name ('uid '), 0 when none.
  static AudioDeviceID DeviceWithUID(const QString& uid, bool isInput);
};

}  // namespace tvx
