#pragma once
// The sound I/O driver on the sound server: an input registration records the device's input
// section (a source, or our system-audio sink's monitor), an output registration plays to the
// sink; both in 32-bit float at the registration's rate (the server resamples), with the
// frames each stream has moved as the sample time. Callbacks run on the streams' client thread.

#include <map>
#include <memory>
#include <mutex>

#include "platform/audio/AudioIODriver.h"

namespace tvx {

class PulseAudioIODriver : public AudioIODriver {
 public:
  ~PulseAudioIODriver() override;
  OSStatus createIOProc(AudioDeviceID device, bool isInput, const AudioIOFormat& format, AudioDeviceIOProc proc,
                        void* clientData, AudioDeviceIOProcID* outID) override;
  OSStatus start(AudioDeviceIOProcID id) override;
  OSStatus stop(AudioDeviceIOProcID id) override;
  OSStatus destroyIOProc(AudioDeviceIOProcID id) override;

  struct Registration;

 private:
  std::shared_ptr<Registration> find(AudioDeviceIOProcID id);
  std::mutex mutex_;
  std::map<AudioDeviceIOProcID, std::shared_ptr<Registration>> registrations_;
  AudioDeviceIOProcID nextID_ = 1;
};

}  // namespace tvx
