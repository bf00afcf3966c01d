#pragma once
// The device lists: the record devices (what the user can record, entry 0 always system audio)
// and the output devices, the default outputs of the last scan, the switch of the outputs into
// the system-audio device and back, the capture identifiers, and the change listeners.
//
// The switch saves the default output of that moment (unless ours already is the default) in
// the runtime folder, shared by both programs; restoring uses what was saved there, so a scan
// that ran after the switch does not restore the outputs to our own sink.

#include <QString>

#include "audio/AudioDevice.h"
#include "audio/AudioDeviceTableDataSource.h"
#include "platform/audio/AudioTypes.h"
#include "platform/foundation/Object.h"

namespace tvx {

// Told on the main thread when the layer reports a change (after registerListeners).
class AudioDevicesControllerDelegate {
 public:
  virtual ~AudioDevicesControllerDelegate() = default;
  virtual void defaultOutputChanged() {}
  virtual void defaultSystemOutputChanged() {}
  virtual void devicesChanged() {}
};

class AudioDevicesController : public Object {
  TVX_OBJECT(AudioDevicesController, Object)
 public:
  ~AudioDevicesController() override;
  static Ref<AudioDevicesController> initWithDelegate(AudioDevicesControllerDelegate* delegate);
  // The recorder's controller: its record list is a copy of `devices` (the record request's),
  // and setupSources leaves it as it is.
  static Ref<AudioDevicesController> initWithDelegate(AudioDevicesControllerDelegate* delegate,
                                                      const AudioDeviceList& devices);

  void setDelegate(AudioDevicesControllerDelegate* delegate) { delegate_ = delegate; }
  AudioDevicesControllerDelegate* delegate() const { return delegate_; }
  Ref<AudioDeviceTableDataSource> audioRecordDevices() const { return audioRecordDevices_; }
  const AudioDeviceList& audioOutputDevices() const { return audioOutputDevices_; }
  AudioObjectID defaultSystemOutputID() const { return defaultSystemOutputID_; }
  AudioObjectID defaultOutputID() const { return defaultOutputID_; }
  int defaultOutputIndex() const { return defaultOutputIndex_; }

  void setupSources();
  void scanForCurrentOutputDevices();
  void scanAllRecordDevices();
  void scanAllOutputDevices();
  // Gives each record entry its own source's name as capture identifier (entry 0: the monitor
  // of our sink); an entry whose device has none keeps its identifier.
  void mapDeviceDicts();

  void switchToTavoluxAudioOutput();
  void restoreOutputDevices();

  void registerListeners();
  void removeListeners();

  // ---- the saved default output (shared by both programs)
  static QString savedOutputsPath();
  static void saveDefaultOutput(const QString& sinkName);
  static QString savedDefaultOutput();  // null when nothing was saved
  // Where outputs go back to: the saved default when that sink exists and is not ours, else
  // `scanned` when it exists and is not ours, else the first other sink; 0 when there is none.
  static AudioObjectID outputToRestore(AudioObjectID scanned);
  // The output the user listens on, outside a recording's routing: the default output when it is
  // not ours, else (a recording routes the outputs into our sink) the saved default when that
  // sink exists, else the first other sink; 0 when there is none.
  static AudioObjectID outputOutsideRouting();

  static QString captureKey(AudioObjectID id, uint32_t monoChannel);
  static QString captureNameKey(const QString& name);

 private:
  void setOutputs(AudioObjectID systemOutput, AudioObjectID output);

  AudioDevicesControllerDelegate* delegate_ = nullptr;
  Ref<AudioDeviceTableDataSource> audioRecordDevices_ = alloc<AudioDeviceTableDataSource>();
  AudioDeviceList audioOutputDevices_;
  AudioObjectID defaultSystemOutputID_ = 0;
  AudioObjectID defaultOutputID_ = 0;
  int defaultOutputIndex_ = 0;
  quint64 listenerToken_ = 0;
  bool scansRecordDevices_ = true;
};

}  // namespace tvx
