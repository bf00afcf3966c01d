#pragma once
// A sound I/O driver whose cycles the test runs: each `runInput` or `runOutput` call is one
// callback of that device's registration, on the calling thread, with the sample time of that
// stream (settable; it then advances by the frames of each cycle). Threads of the test may run
// the input and the output cycles side by side.

#include <QList>
#include <map>
#include <mutex>
#include <vector>

#include "platform/audio/AudioIODriver.h"

namespace tvx {

class FakeAudioIODriver : public AudioIODriver {
 public:
  OSStatus createIOProc(AudioDeviceID device, bool isInput, const AudioIOFormat& format, AudioDeviceIOProc proc,
                        void* clientData, AudioDeviceIOProcID* outID) override;
  OSStatus start(AudioDeviceIOProcID id) override;
  OSStatus stop(AudioDeviceIOProcID id) override;
  OSStatus destroyIOProc(AudioDeviceIOProcID id) override;

  // The next sample time of the device section's streams.
  void setSampleTime(AudioDeviceID device, bool isInput, double sampleTime);
  // One input cycle of `frames` interleaved frames (the registration's channels); false when no
  // started registration records this device.
  bool runInput(AudioDeviceID device, const float* frames, uint32_t frameCount);
  // One output cycle: the frames the callback added to silence (`channels` per frame); empty
  // when no started registration plays to this device.
  std::vector<float> runOutput(AudioDeviceID device, uint32_t frameCount, uint32_t channels);

  // Registrations made and not destroyed, and of those the started ones.
  int registrations() const;
  int running() const;
  QList<AudioIOFormat> formats() const;  // of the registrations, in the order made

 private:
  struct Registration {
    AudioDeviceID device;
    bool isInput;
    AudioIOFormat format;
    AudioDeviceIOProc proc;
    void* clientData;
    bool started = false;
  };
  // The started registration of the section (lock held); nullptr when none.
  AudioDeviceIOProcID startedFor(AudioDeviceID device, bool isInput) const;

  mutable std::mutex mutex_;
  std::map<AudioDeviceIOProcID, Registration> registrations_;
  std::map<std::pair<AudioDeviceID, bool>, double> sampleTimes_;
  AudioDeviceIOProcID nextID_ = 1;
  // Serialises each section's cycles with its registration's removal.
  std::mutex inputCycle_, outputCycle_;
};

}  // namespace tvx
