/*
 * Keeps registrations in a map by id and plays the role of the sound hardware on the caller's
 * thread. A cycle picks the started registration of a device section, copies it, moves that
 * section's sample time on and calls the registered procedure with a single interleaved buffer.
 * Each section has a cycle mutex held through the callback, taken before `mutex_`, which guards
 * the maps and is released before the callback runs.
 */
#include "platform/audio/FakeAudioIODriver.h"

namespace tvx {

OSStatus FakeAudioIODriver::createIOProc(AudioDeviceID device, bool isInput, const AudioIOFormat& format,
                                         AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID* outID) {
  if (!device || !proc || !outID) return kAudioHardwareBadDeviceError;
  std::lock_guard lock(mutex_);
  *outID = nextID_++;
  // Stored with `started` false, so no cycle reaches the procedure until `start` is called with
  // this id.
  registrations_.emplace(*outID, Registration{device, isInput, format, proc, clientData});
  return kAudioNoError;
}

OSStatus FakeAudioIODriver::start(AudioDeviceIOProcID id) {
  std::lock_guard lock(mutex_);
  auto it = registrations_.find(id);
  if (it == registrations_.end()) return kAudioHardwareBadDeviceError;
  it->second.started = true;
  return kAudioNoError;
}

OSStatus FakeAudioIODriver::stop(AudioDeviceIOProcID id) {
  std::lock_guard lock(mutex_);
  auto it = registrations_.find(id);
  if (it == registrations_.end()) return kAudioHardwareBadDeviceError;
  it->second.started = false;
  return kAudioNoError;
}

OSStatus FakeAudioIODriver::destroyIOProc(AudioDeviceIOProcID id) {
  // Waits for a cycle of either section in progress, as a real driver waits for its thread.
  std::scoped_lock cycles(inputCycle_, outputCycle_);
  // Cycle mutexes first, then `mutex_`: the same order as in `runInput` and `runOutput`, which
  // prevents a deadlock. A callback must not call this method, as its own cycle mutex is already
  // held.
  std::lock_guard lock(mutex_);
  return registrations_.erase(id) ? kAudioNoError : kAudioHardwareBadDeviceError;
}

void FakeAudioIODriver::setSampleTime(AudioDeviceID device, bool isInput, double sampleTime) {
  std::lock_guard lock(mutex_);
  sampleTimes_[{device, isInput}] = sampleTime;
}

AudioDeviceIOProcID FakeAudioIODriver::startedFor(AudioDeviceID device, bool isInput) const {
  // The map is ordered by id, so of several matches the one made first is taken.
  for (const auto& [id, r] : registrations_)
    if (r.device == device && r.isInput == isInput && r.started) return id;
  return 0;
}

bool FakeAudioIODriver::runInput(AudioDeviceID device, const float* frames, uint32_t frameCount) {
  std::lock_guard cycle(inputCycle_);
  Registration r{};
  AudioTimeStamp time;
  {
    std::lock_guard lock(mutex_);
    const AudioDeviceIOProcID id = startedFor(device, true);
    if (!id) return false;
    // A copy, so that the procedure can be called after `mutex_` is released and may itself call
    // `start` or `stop`.
    r = registrations_.at(id);
    // A section without an entry starts at 0. Set to 1000, a cycle of 480 frames passes 1000 to
    // the callback and leaves 1480 for the next.
    double& t = sampleTimes_[{device, true}];
    time.mSampleTime = t;
    t += frameCount;
  }
  AudioBufferList list;
  list.mNumberBuffers = 1;
  list.mBuffers[0].mNumberChannels = r.format.channels;
  list.mBuffers[0].mDataByteSize = frameCount * r.format.channels * sizeof(float);
  list.mBuffers[0].mData = const_cast<float*>(frames);
  r.proc(device, &time, &list, &time, nullptr, nullptr, r.clientData);
  return true;
}

std::vector<float> FakeAudioIODriver::runOutput(AudioDeviceID device, uint32_t frameCount, uint32_t channels) {
  std::lock_guard cycle(outputCycle_);
  Registration r{};
  AudioTimeStamp time;
  {
    std::lock_guard lock(mutex_);
    const AudioDeviceIOProcID id = startedFor(device, false);
    if (!id) return {};
    r = registrations_.at(id);
    double& t = sampleTimes_[{device, false}];
    time.mSampleTime = t;
    t += frameCount;
  }
  // The buffer's layout follows the `channels` argument, not the registration's format: 480 frames
  // of 2 channels make 960 zeroed floats, or 3840 bytes.
  std::vector<float> out(size_t(frameCount) * channels, 0.0f);
  AudioBufferList list;
  list.mNumberBuffers = 1;
  list.mBuffers[0].mNumberChannels = channels;
  list.mBuffers[0].mDataByteSize = uint32_t(out.size() * sizeof(float));
  list.mBuffers[0].mData = out.data();
  r.proc(device, &time, nullptr, nullptr, &list, &time, r.clientData);
  return out;
}

int FakeAudioIODriver::registrations() const {
  std::lock_guard lock(mutex_);
  return int(registrations_.size());
}

int FakeAudioIODriver::running() const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& [id, r] : registrations_) n += r.started;
  return n;
}

QList<AudioIOFormat> FakeAudioIODriver::formats() const {
  std::lock_guard lock(mutex_);
  QList<AudioIOFormat> out;
  for (const auto& [id, r] : registrations_) out.append(r.format);
  return out;
}

}  // namespace tvx
