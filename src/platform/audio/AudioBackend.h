#pragma once
// The sound server as the device layer sees it: a snapshot of its devices and default output,
// a few commands (default output, modules, playback streams) and change reports. The real
// backend is the process's PulseAudio client (PulseAudioBackend.h); unit tests install the
// fake (FakeAudioBackend.h) with AudioHardwareSystem::setBackend.

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace tvx {

// One device: a sink (output section) or a source (input section). Monitor sources are not
// devices, except that the system-audio sink's monitor is that device's input section.
struct AudioDeviceRecord {
  AudioObjectID id = 0;
  bool isSink = true;
  QString name;           // the server's name of the sink or source
  QString description;    // 'lnam'
  uint32_t outputChannels = 0;
  uint32_t inputChannels = 0;
  QString outputUID;      // the sink's name ('uid ' of the output section)
  QString inputUID;       // the source's name, or the sink's monitor for the system-audio sink
  AudioStreamBasicDescription format;  // linear PCM of the sample spec
  uint32_t preferredLeft = 0, preferredRight = 0;  // 1-based front-left/right positions
  uint32_t transportType = kAudioDeviceTransportTypeVirtual;
  uint32_t ownerModule = UINT32_MAX;  // the module that made it; UINT32_MAX: none
  QHash<QString, QString> properties;  // the server's property list (strings)
};

// A source's volume as the server keeps it, with what the server says of its control.
struct SourceVolumeControl {
  // The server's volume per channel, in its own steps: kSourceVolumeNorm is the level unchanged
  // (100 %), 0 silence; the scale is the server's (cubic in the amplitude), not linear.
  std::vector<uint32_t> steps;
  bool hardwareVolume = false;  // the device itself sets the volume
  bool decibelVolume = false;   // the volume has a decibel scale (every software volume has)
  // false while the server refuses every change: the monitor of a sink that plays a
  // passthrough (compressed) stream.
  bool writable = true;
};
inline constexpr uint32_t kSourceVolumeNorm = 0x10000U;
inline constexpr uint32_t kSourceVolumeMax = 0x7fffffffU;
inline constexpr uint32_t kKeepSourceChannelVolume = UINT32_MAX;

struct AudioServerSnapshot {
  bool connected = false;
  QString serverName;
  std::vector<AudioDeviceRecord> devices;  // sinks first, then sources, in server order
  AudioObjectID defaultOutput = 0;         // the default sink's id
  AudioObjectID defaultInput = 0;
  double defaultSampleRate = 44100;
  const AudioDeviceRecord* device(AudioObjectID id) const;
  const AudioDeviceRecord* sinkNamed(const QString& name) const;
};

struct AudioModuleInfo {
  uint32_t index = UINT32_MAX;
  QString name;
  QString argument;
};

// A stream of interleaved 32-bit float frames on one sink, made ready (connected, its sound
// queued, held) by `prepare` and started by `start`; destroying it stops it.
class AudioPlayback {
 public:
  virtual ~AudioPlayback() = default;
  // Starts the held stream; a second call does nothing.
  virtual OSStatus start() = 0;
  virtual bool isValid() const = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // The current state; cheap (a shared, immutable snapshot).
  virtual std::shared_ptr<const AudioServerSnapshot> snapshot() const = 0;
  // Makes a sink the default output; the snapshot shows it when this returns.
  virtual OSStatus setDefaultOutput(AudioObjectID sink) = 0;
  // Loads a module (arguments already quoted); answers its index, UINT32_MAX on failure.
  virtual uint32_t loadModule(const QString& name, const QString& arguments, OSStatus* status) = 0;
  virtual OSStatus unloadModule(uint32_t index) = 0;
  virtual QList<AudioModuleInfo> modules(OSStatus* status) = 0;
  // Readies a stream that plays the frames once on the named sink when started, so that
  // starting costs no round trip to the server; nullptr (and a status) when it cannot be made.
  virtual std::unique_ptr<AudioPlayback> prepare(const QString& sinkName, int sampleRate, int channels,
                                                 std::shared_ptr<const std::vector<float>> frames,
                                                 OSStatus* status) = 0;
  // A source's volume per channel as linear factors (1: unchanged level).
  virtual OSStatus sourceVolume(const QString& source, std::vector<float>* linear) = 0;
  // Sets it; a negative entry keeps that channel's volume.
  virtual OSStatus setSourceVolume(const QString& source, const std::vector<float>& linear) = 0;
  // The same in the server's steps, exactly (a copy written back restores the volume to the
  // step), with the source's volume flags.
  virtual OSStatus sourceVolumeControl(const QString& source, SourceVolumeControl* control) = 0;
  // Sets it; an entry kKeepSourceChannelVolume keeps that channel's volume.
  virtual OSStatus setSourceVolumeSteps(const QString& source, const std::vector<uint32_t>& steps) = 0;
  // prepare, then start.
  std::unique_ptr<AudioPlayback> play(const QString& sinkName, int sampleRate, int channels,
                                      std::shared_ptr<const std::vector<float>> frames, OSStatus* status);

  // Change reports: the backend calls this (on its own thread) with the system selectors whose
  // values changed ('dev#', 'sOut', 'dOut').
  using ChangeHandler = std::function<void(const QList<AudioPropertyID>&)>;
  void setChangeHandler(ChangeHandler handler);

 protected:
  void reportChanges(const QList<AudioPropertyID>& changed) const;
  // The selectors whose values differ between two snapshots.
  static QList<AudioPropertyID> changesBetween(const AudioServerSnapshot& before, const AudioServerSnapshot& after);

 private:
  mutable std::mutex handlerMutex_;
  ChangeHandler handler_;
};

}  // namespace tvx
