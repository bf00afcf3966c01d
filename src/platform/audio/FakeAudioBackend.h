#pragma once
// A sound server in memory, for unit tests: devices, default output and modules are set by the
// test; changes are reported from a thread of their own, as a server's events are, and the
// setter returns once the listeners have run.

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <mutex>

#include "platform/audio/AudioBackend.h"

namespace tvx {

class FakeAudioBackend : public AudioBackend {
 public:
  FakeAudioBackend();

  // Records for the device list (the id is the stable id of the name unless given).
  static AudioDeviceRecord sink(const QString& name, const QString& description, uint32_t channels = 2,
                                double rate = 44100, const QHash<QString, QString>& properties = {});
  static AudioDeviceRecord source(const QString& name, const QString& description, uint32_t channels = 2,
                                  double rate = 44100, const QHash<QString, QString>& properties = {});

  // Replaces the devices (and keeps the default when it is still listed).
  void setDevices(std::vector<AudioDeviceRecord> devices);
  void setDefaultOutputDevice(AudioObjectID id);
  // A server that is not reachable has no devices and refuses every command.
  void setConnected(bool connected);
  // Runs before each snapshot is handed out (to change the server in the middle of a scan).
  void setSnapshotHook(std::function<void()> hook);
  // Every later setDefaultOutput answers this status (0: succeeds).
  void setDefaultOutputStatus(OSStatus status);

  struct ModuleCall {
    QString name, arguments;
  };
  QList<ModuleCall> loadedModules() const;
  QList<uint32_t> unloadedModules() const;
  struct PlayCall {
    QString sink;
    int sampleRate = 0, channels = 0;
    size_t samples = 0;
  };
  QList<PlayCall> playCalls() const;
  int setDefaultCalls() const;

  // A source's volume control as the server would describe it: its flags, whether changes are
  // refused (they then succeed and change nothing, as the server does), and whether it has a
  // volume per channel at all.
  void setSourceVolumeFlags(const QString& source, bool hardware, bool decibel, bool writable,
                            bool perChannel = true);
  // Reads of a source's volume after the first n fail (-1: none fails).
  void failSourceVolumeReadsAfter(int n);
  // Every write of a source's volume in server steps, in order.
  QList<std::vector<uint32_t>> sourceVolumeWrites() const;

  std::shared_ptr<const AudioServerSnapshot> snapshot() const override;
  OSStatus setDefaultOutput(AudioObjectID sink) override;
  uint32_t loadModule(const QString& name, const QString& arguments, OSStatus* status) override;
  OSStatus unloadModule(uint32_t index) override;
  QList<AudioModuleInfo> modules(OSStatus* status) override;
  OSStatus sourceVolume(const QString& source, std::vector<float>* linear) override;
  OSStatus setSourceVolume(const QString& source, const std::vector<float>& linear) override;
  OSStatus sourceVolumeControl(const QString& source, SourceVolumeControl* control) override;
  OSStatus setSourceVolumeSteps(const QString& source, const std::vector<uint32_t>& steps) override;
  std::unique_ptr<AudioPlayback> prepare(const QString& sinkName, int sampleRate, int channels,
                                         std::shared_ptr<const std::vector<float>> frames, OSStatus* status) override;

 private:
  void replace(std::shared_ptr<AudioServerSnapshot> next);  // publishes and reports
  mutable std::mutex mutex_;
  std::shared_ptr<const AudioServerSnapshot> snap_;
  std::function<void()> hook_;
  OSStatus defaultStatus_ = 0;
  QList<ModuleCall> loads_;
  QList<uint32_t> unloads_;
  QList<AudioModuleInfo> modules_;
  QList<PlayCall> plays_;
  struct VolumeFlags {
    bool hardware = false, decibel = true, writable = true, perChannel = true;
  };
  // Locked; a counted read is one a caller asked for (failSourceVolumeReadsAfter).
  OSStatus readSteps(const QString& source, std::vector<uint32_t>* steps, VolumeFlags* flags, bool counted);
  QHash<QString, std::vector<uint32_t>> volumes_;  // by source, in server steps; the norm each until set
  QHash<QString, VolumeFlags> volumeFlags_;
  int volumeReadsLeft_ = -1;
  QList<std::vector<uint32_t>> volumeWrites_;
  uint32_t nextModule_ = 1;
  int setDefaultCalls_ = 0;
};

}  // namespace tvx
