#pragma once
// Real-time sound I/O on a device: a callback runs on the driver's own thread for each buffer
// the device records (input) or wants to play (output), with the buffer's sample time, the
// frames that device's stream has moved so far. The PulseAudio driver (PulseAudioIODriver.h)
// records a source (or our sink's monitor) and plays to a sink; unit tests use the fake
// (FakeAudioIODriver.h), whose cycles the test runs.

#include <cstdint>
#include <memory>

#include "platform/audio/AudioTypes.h"

namespace tvx {

struct AudioTimeStamp {
  double mSampleTime = 0;
};

// The callback of one registration. For an input, `inputData` holds the recorded frames and
// `outputData` is null; for an output, `outputData` holds zeroed buffers to add to and
// `inputData` is null. Answers 0.
using AudioDeviceIOProc = OSStatus (*)(AudioDeviceID device, const AudioTimeStamp* now,
                                       const AudioBufferList* inputData, const AudioTimeStamp* inputTime,
                                       AudioBufferList* outputData, const AudioTimeStamp* outputTime,
                                       void* clientData);
using AudioDeviceIOProcID = uint64_t;  // 0: none

// How a registration's stream runs: interleaved 32-bit float frames.
struct AudioIOFormat {
  double sampleRate = 44100;
  uint32_t channels = 2;
  uint32_t bufferFrames = 512;  // frames per callback the stream asks for
};

class AudioIODriver {
 public:
  virtual ~AudioIODriver() = default;
  // Registers a callback on one section of a device; nothing runs until `start`.
  virtual OSStatus createIOProc(AudioDeviceID device, bool isInput, const AudioIOFormat& format,
                                AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID* outID) = 0;
  // Starts or stops the registration's stream. `stop` may be called from its own callback; the
  // callback is not called again after it returns.
  virtual OSStatus start(AudioDeviceIOProcID id) = 0;
  virtual OSStatus stop(AudioDeviceIOProcID id) = 0;
  // Removes the registration (stopping it); its callback is not running when this returns.
  virtual OSStatus destroyIOProc(AudioDeviceIOProcID id) = 0;

  // The driver the engines use: the installed one (tests), else the PulseAudio driver.
  static std::shared_ptr<AudioIODriver> current();
  static void setCurrent(std::shared_ptr<AudioIODriver> driver);
};

}  // namespace tvx
