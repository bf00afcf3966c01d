#pragma once
// The pass-through as the audio pane and the recorder use it: sets up an engine from two
// devices and their formats, starts and stops it. When the engine cannot start (a device that
// never runs its callbacks), the server's own loopback routes our monitor to the output until
// `stop`, so the user still hears the system's sound.

#include <QString>
#include <memory>

#include "audio/AudioDevice.h"
#include "audio/AudioThruEngine.h"
#include "platform/foundation/Object.h"

namespace tvx {

class AudioRouterN : public Object {
  TVX_OBJECT(AudioRouterN, Object)
 public:
  ~AudioRouterN() override;

  // Disposes of an engine set up before, makes a new one with the two devices' values and
  // starts it (falling back to the loopback). Refused (logged, nothing routed) when input and
  // output are the same device.
  void setupWithInputDeviceID(AudioDeviceID inputID, const AudioStreamBasicDescription& inputFormat,
                              AudioDeviceID outputID, const AudioStreamBasicDescription& outputFormat,
                              const Ref<AudioDevice>& input, const Ref<AudioDevice>& output);
  void start();
  void stop();
  void finish() {}

  AudioThruEngine* audioRouter() const { return engine_.get(); }
  bool routesThroughLoopback() const { return loopbackModule_ != UINT32_MAX; }

 private:
  void startLoopback();
  void stopLoopback();

  std::unique_ptr<AudioThruEngine> engine_;
  AudioDeviceID inputID_ = 0, outputID_ = 0;
  uint32_t loopbackModule_ = UINT32_MAX;
};

}  // namespace tvx
