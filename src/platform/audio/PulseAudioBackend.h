#pragma once
// The process's PulseAudio client: a threaded main loop, no autospawn, reconnecting after the
// server goes away. Subscription events keep a snapshot of the sinks, sources and default
// sink; each change is reported (on the client's thread) as the system selectors it touches.
// Commands wait for the server's answer and for the snapshot that shows their effect.

#include <QString>
#include <memory>

#include "platform/audio/AudioBackend.h"

struct pa_cvolume;

namespace tvx {

// The server name of the program's own system-audio sink: one device with both sections (its
// monitor is the input), never counted as built-in.
inline const char* const kSystemAudioSinkName = "tavolux_audio";

class PulseAudioBackend : public AudioBackend {
 public:
  // Connects to `server` (null: the default, which $PULSE_SERVER names) and waits, at most a
  // few seconds, for the first device list. Without a server it answers an empty snapshot and
  // keeps trying in the background.
  explicit PulseAudioBackend(const QString& server = QString(), const QString& clientName = QStringLiteral("Tavolux"));
  ~PulseAudioBackend() override;

  // The one client of the process (made on first use).
  static std::shared_ptr<PulseAudioBackend> shared();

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

  // Asks the server again and waits until the snapshot shows its answer.
  void refreshNow();

  struct Impl;

 private:
  bool readSourceVolume(const QByteArray& name, pa_cvolume* volume);
  std::shared_ptr<Impl> d_;
};

}  // namespace tvx
