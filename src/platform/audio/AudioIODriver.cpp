/*
 * Keeps one process-wide driver behind a mutex: current() makes the PulseAudio driver on first
 * use, and again on the first call after setCurrent(nullptr), so threads share one instance.
 */
#include "platform/audio/AudioIODriver.h"

#include <mutex>

#include "platform/audio/PulseAudioIODriver.h"

namespace tvx {

namespace {
std::mutex gDriverMutex;
std::shared_ptr<AudioIODriver> gDriver;
}  // namespace

std::shared_ptr<AudioIODriver> AudioIODriver::current() {
  std::lock_guard lock(gDriverMutex);
  if (!gDriver) gDriver = std::make_shared<PulseAudioIODriver>();
  return gDriver;
}

void AudioIODriver::setCurrent(std::shared_ptr<AudioIODriver> driver) {
  std::lock_guard lock(gDriverMutex);
  gDriver = std::move(driver);
}

}  // namespace tvx
