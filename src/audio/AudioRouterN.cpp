/*
 * Routes one device's sound to another, through an AudioThruEngine first and through the sound
 * server's loopback module if the engine fails to start. Setup tears down the previous route,
 * remembers the two device IDs and starts the new engine at once. After a stop, the engine object
 * stays, so start can run it again with the same settings. loopbackModule_ records which route is
 * in use: UINT32_MAX means no module is loaded.
 */
#include "audio/AudioRouterN.h"

#include "audio/AudioThruEngine.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/audio/AudioServerRules.h"
#include "platform/foundation/Log.h"

namespace tvx {

TVX_DEFINE_CLASS(AudioRouterN) {}

// A loaded module lives in the sound server and would go on routing after this object is gone.
AudioRouterN::~AudioRouterN() { stop(); }

namespace {
// The device's I/O buffer size: the model's value, else the section's own, else 512.
uint32_t bufferFrames(const Ref<AudioDevice>& device, AudioDeviceID id, bool isInput) {
  // A size of 0 counts as unknown and falls through to the next source.
  if (device && device->bufferSizeFrames()) return device->bufferSizeFrames();
  uint32_t frames = 0, size = sizeof frames;
  if (AudioHardwareSystem::GetDevicePropertyData(id, 0, isInput, kAudioDevicePropertyBufferFrameSize, &size,
                                                 &frames) == kAudioNoError && frames)
    return frames;
  return 512;
}
}  // namespace

void AudioRouterN::setupWithInputDeviceID(AudioDeviceID inputID, const AudioStreamBasicDescription& inputFormat,
                                          AudioDeviceID outputID, const AudioStreamBasicDescription& outputFormat,
                                          const Ref<AudioDevice>& input, const Ref<AudioDevice>& output) {
  stop();
  // Dropped before the check below, so after a refusal start finds no engine and does nothing.
  engine_.reset();
  if (!inputID || !outputID || inputID == outputID) {
    logLine(QStringLiteral("AudioRouterN: refusing to route device %1 to device %2").arg(inputID).arg(outputID));
    return;
  }
  // Stored before the engine starts, because startLoopback looks up the device UIDs from these.
  inputID_ = inputID;
  outputID_ = outputID;
  engine_ = std::make_unique<AudioThruEngine>();
  // The streams carry 32-bit float frames whatever the devices' own formats are.
  const uint32_t inChannels = inputFormat.mChannelsPerFrame, outChannels = outputFormat.mChannelsPerFrame;
  // Four bytes per sample, so 2 channels make 8-byte frames; the engine rejects any other ratio.
  // Without a device model the safety offset counts as 0.
  const bool started = engine_->SetDevices(
      inputID, outputID, inputFormat.mSampleRate, outputFormat.mSampleRate, bufferFrames(input, inputID, true),
      bufferFrames(output, outputID, false), inChannels * 4, outChannels * 4, input ? input->safetyOffset() : 0,
      output ? output->safetyOffset() : 0, inChannels, outChannels);
  if (!started) startLoopback();
}

void AudioRouterN::start() {
  // Starting the engine beside an active loopback would play the sound twice.
  if (!engine_ || routesThroughLoopback()) return;
  if (!engine_->Start()) startLoopback();
}

void AudioRouterN::stop() {
  if (engine_) engine_->Stop();
  stopLoopback();
}

void AudioRouterN::startLoopback() {
  auto backend = AudioHardwareSystem::backend();
  const QString source = AudioHardwareSystem::GetDeviceUID(inputID_, true);
  const QString sink = AudioHardwareSystem::GetDeviceUID(outputID_, false);
  const QString sourceArg = moduleArgument(QStringLiteral("source"), source);
  const QString sinkArg = moduleArgument(QStringLiteral("sink"), sink);
  if (!backend || source.isEmpty() || sink.isEmpty() || sourceArg.isNull() || sinkArg.isNull()) {
    logLine(QStringLiteral("AudioRouterN: no loopback from device %1 to device %2").arg(inputID_).arg(outputID_));
    return;
  }
  OSStatus status = kAudioNoError;
  // The dont_move arguments keep the server from shifting either end of the loopback to another
  // device.
  loopbackModule_ = backend->loadModule(
      QStringLiteral("module-loopback"),
      QStringLiteral("%1 %2 latency_msec=30 source_dont_move=true sink_dont_move=true").arg(sourceArg, sinkArg), &status);
  // On failure the index stays UINT32_MAX, so a later start tries the engine again.
  if (loopbackModule_ == UINT32_MAX) logCallError("load-module module-loopback", status);
}

void AudioRouterN::stopLoopback() {
  if (loopbackModule_ == UINT32_MAX) return;
  if (auto backend = AudioHardwareSystem::backend()) {
    const OSStatus status = backend->unloadModule(loopbackModule_);
    if (status != kAudioNoError) logCallError("unload-module module-loopback", status);
  }
  // Forgotten even if unloading failed, so a later stop does not try this index again.
  loopbackModule_ = UINT32_MAX;
}

}  // namespace tvx
