#pragma once
// The system-audio device: a null sink of the sound server, "Tavolux Audio" (server name
// "tavolux_audio"), whose monitor records everything the computer plays while the outputs are
// switched into it. The program loads it at start-up and removes it at exit; a sink left
// behind by a program that crashed is removed by the repair, which runs at start-up and when
// the recorder ends.
//
// The class keeps the names of the virtual device it replaces: `soundFlowerInstalled` (the
// sound server is reachable), `canUseSoundFlower` (our sink exists), `soundFlowerDeviceNames`
// and the installation that the audio pane offers while the sink is missing.

#include <QString>
#include <QStringList>

#include "platform/audio/AudioTypes.h"
#include "platform/foundation/Object.h"

namespace tvx {

class SoundFlowerController;

class SoundFlowerInstallationDelegate {
 public:
  virtual ~SoundFlowerInstallationDelegate() = default;
  virtual void soundflowerInstallationDone(SoundFlowerController* controller) = 0;
};

class SoundFlowerController : public Object {
  TVX_OBJECT(SoundFlowerController, Object)
 public:
  static QString deviceDescription();  // "Tavolux Audio"
  static QString sinkName();           // "tavolux_audio"

  static bool soundFlowerInstalled();
  static bool canUseSoundFlower();
  static QStringList soundFlowerDeviceNames();
  // Loads our sink unless one exists; whether it can be used afterwards.
  static bool loadSoundflowerKext();

  // The module-argument line of our sink (fixed strings, the rate and our process id).
  static QString sinkModuleArguments(int sampleRate, qint64 pid);

  // Start-up of either program: the repair, then our sink. Exit: `removeTavoluxAudioDevice`
  // (connected to the application's quit when an application object exists).
  static bool prepareAtStartUp();
  // Unloads the sink this process loaded.
  static void removeTavoluxAudioDevice();

  struct RepairReport {
    QList<uint32_t> unloadedModules;
    AudioObjectID newDefaultOutput = 0;  // 0: the default was left alone
  };
  // Unloads our sinks whose owning process is gone; a default output of ours yields to the
  // default saved at the last switch when it exists, else to the first other sink. Sinks of a
  // live owner and of other programs stay.
  static RepairReport repairLeftovers();

  // The installation offered by the audio pane: loads the sink and tells the delegate.
  void setInstallationDelegate(SoundFlowerInstallationDelegate* delegate) { delegate_ = delegate; }
  void prepareInstallation() {}
  void startInstallation();

 private:
  SoundFlowerInstallationDelegate* delegate_ = nullptr;
};

}  // namespace tvx
