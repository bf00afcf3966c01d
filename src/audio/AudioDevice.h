#pragma once
// One sound source or sink the program records from or plays to: a whole device, one mono
// channel of a multi-channel device (a sub-device), or the placeholder of system audio. Holds
// what the device layer reported (ids, channels, name, format, safety offset, buffer size), the
// user's capture choice and the capture identifier (the server's source name), and the
// compression settings chosen for recording it.
//
// Devices are held as Refs (the lists, the meter, the grabbers, the pane): a rescan makes new
// objects and never leaves a holder with a dangling one.

#include <QList>
#include <QString>
#include <QVariantMap>

#include "platform/audio/AudioTypes.h"
#include "platform/foundation/Object.h"
#include "platform/movie/Codecs.h"

namespace tvx {

class AudioDevice;

// The compression settings of one device, kept in the user defaults as a property list under
// "PresetData_AudioRecordDevice_<id>_<mono channel>".
class AudioOutputSettings : public Object {
  TVX_OBJECT(AudioOutputSettings, Object)
 public:
  static QString defaultsKey(AudioObjectID deviceID, uint32_t monoChannel);

  const AudioEncoderSettings& settings() const { return settings_; }
  void setSettings(const AudioEncoderSettings& settings) { settings_ = settings; }
  // The stream format the settings produce.
  AudioStreamBasicDescription outputFormat() const;

  // Reads the stored settings of the device and hands their format to it (setASBD). Without
  // stored settings nothing changes; unreadable ones are logged and the defaults stay.
  void loadDialogSettingsForDevice(AudioDevice& device);
  void storeDialogSettingsForDevice(const AudioDevice& device) const;

  static QVariantMap propertyList(const AudioEncoderSettings& settings);
  // False (and the defaults in `out`) when the value is not a settings dictionary.
  static bool fromPropertyList(const QVariant& value, AudioEncoderSettings* out);

 private:
  AudioEncoderSettings settings_;
};

class AudioDevice : public Object {
  TVX_OBJECT(AudioDevice, Object)
 public:
  // The system-audio placeholder's name.
  static QString systemAudioName();
  // The format `reinitialize` starts from: 44.1 kHz Apple Lossless, 2 channels.
  static AudioStreamBasicDescription defaultFormat();

  // Initialisers (second phase after alloc). Each sets the capture flag, safety offset, buffer
  // size and format to zero and makes new output settings.
  void initWithDeviceName(const QString& name, bool isInput);
  void initWithDeviceID(AudioDeviceID id, uint32_t inputs, uint32_t left, uint32_t right, const QString& name,
                        bool isInput);
  void initWithDeviceIDMono(AudioDeviceID id, uint32_t inputs, uint32_t monoChannel, const QString& name,
                            bool isInput);
  void initWithDeviceIDSubDevices(AudioDeviceID id, const QString& name, uint32_t inputs, bool generateSubDevices,
                                  bool isInput);
  // alloc + the initialiser.
  static Ref<AudioDevice> placeholder(const QString& name, bool isInput);
  static Ref<AudioDevice> stereo(AudioDeviceID id, uint32_t inputs, uint32_t left, uint32_t right,
                                 const QString& name, bool isInput);
  static Ref<AudioDevice> mono(AudioDeviceID id, uint32_t inputs, uint32_t monoChannel, const QString& name,
                               bool isInput);
  static Ref<AudioDevice> withSubDevices(AudioDeviceID id, const QString& name, uint32_t inputs, bool generate,
                                         bool isInput);

  AudioDeviceID deviceID() const { return deviceID_; }
  void setDeviceID(AudioDeviceID id) { deviceID_ = id; }
  uint32_t inputs() const { return inputs_; }
  void setInputs(uint32_t n) { inputs_ = n; }
  uint32_t leftChannel() const { return inLeft_; }
  void setLeftChannel(uint32_t c) { inLeft_ = c; }
  uint32_t rightChannel() const { return inRight_; }
  void setRightChannel(uint32_t c) { inRight_ = c; }
  uint32_t inMonoChannel() const { return inMonoChannel_; }
  bool isInputDevice() const { return isInputDevice_; }
  int enableCapturing() const { return enableCapturing_; }
  void setEnableCapturing(int flag) { enableCapturing_ = flag; }
  uint32_t safetyOffset() const { return safetyOffset_; }
  uint32_t bufferSizeFrames() const { return bufferSizeFrames_; }
  QString sgUID() const { return sgUID_; }
  void setSGUID(const QString& uid);  // reaches the sub-devices
  QString deviceName() const { return deviceName_; }
  void setDeviceName(const QString& name) { deviceName_ = name; }
  Ref<AudioOutputSettings> audioSettings() const { return audioSettings_; }
  AudioStreamBasicDescription asbd() const { return asbd_; }
  // Stores the format; sub-devices get it with one channel per frame.
  void setASBD(const AudioStreamBasicDescription& format);
  const QList<Ref<AudioDevice>>& subDevices() const { return subDevices_; }
  bool isASubDevice() const { return isASubDevice_; }
  void setIsASubDevice(bool flag) { isASubDevice_ = flag; }

  bool hasSubDevices() const { return !subDevices_.isEmpty(); }
  Ref<AudioDevice> subDeviceAtIndex(qsizetype index) const;
  bool hasEnabledSubdevices() const;
  QList<Ref<AudioDevice>> enabledSubDevices() const;

  // The default format, then the section's safety offset, buffer size and format from the
  // device layer (sub-devices keep theirs); unreadable values keep what was there.
  void reinitialize();

  bool isASoundflowerDevice() const;
  bool is2ChannelSoundFlower() const;
  bool isOtherSoundFlower() const;
  QString displayName() const;
  QString description() const;
  void load();  // the stored compression settings

  // The record request's form: id, name, capture id, capture flag, format, channels, section
  // and sub-devices. Reading checks every value; a damaged entry answers nullptr and `error`.
  QVariantMap propertyList() const;
  static Ref<AudioDevice> fromPropertyList(const QVariant& value, QString* error = nullptr);

 private:
  void setBasics(AudioDeviceID id, uint32_t inputs, const QString& name, bool isInput);

  AudioDeviceID deviceID_ = 0;
  uint32_t inputs_ = 0;
  uint32_t inLeft_ = 0, inRight_ = 0;
  uint32_t inMonoChannel_ = 0;
  bool isInputDevice_ = false;
  int enableCapturing_ = 0;
  uint32_t safetyOffset_ = 0;
  uint32_t bufferSizeFrames_ = 0;
  QString sgUID_;
  QString deviceName_;
  Ref<AudioOutputSettings> audioSettings_;
  AudioStreamBasicDescription asbd_;
  QList<Ref<AudioDevice>> subDevices_;
  bool isASubDevice_ = false;
};

using AudioDeviceList = QList<Ref<AudioDevice>>;

}  // namespace tvx
