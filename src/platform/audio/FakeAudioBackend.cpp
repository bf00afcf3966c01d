/*
 * Plays the sound server for unit tests, holding its state in an immutable snapshot plus lists of
 * modules, volumes and recorded calls, all guarded by one mutex. The setters for devices, default
 * output and connection build a new snapshot and pass it to replace(), which swaps it in and
 * reports the differences from another thread. Commands such as loadModule and setDefaultOutput
 * work on the same state and log what was asked, so a test can compare the log with the result.
 * The mutex is not recursive, so hooks, listeners and nested setters run with it released.
 */
#include "platform/audio/FakeAudioBackend.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "platform/audio/AudioServerRules.h"
#include "platform/audio/PulseAudioBackend.h"

namespace tvx {

namespace {

// Builds a record the way a server would describe the device. Our own sink gets an input section
// too, named after its monitor, so it can be found as a source as well. The format is 16-bit
// packed PCM: 2 channels make 4 bytes per frame. A mono device gets no preferred stereo pair.
AudioDeviceRecord makeRecord(bool isSink, const QString& name, const QString& description, uint32_t channels,
                             double rate, const QHash<QString, QString>& properties) {
  AudioDeviceRecord r;
  r.isSink = isSink;
  r.name = name;
  r.description = description;
  r.properties = properties;
  const bool own = isSink && name == QLatin1String(kSystemAudioSinkName);
  if (isSink) {
    r.outputChannels = channels;
    r.outputUID = name;
    if (own) {
      r.inputChannels = channels;
      r.inputUID = name + QStringLiteral(".monitor");
    }
  } else {
    r.inputChannels = channels;
    r.inputUID = name;
  }
  r.format.mSampleRate = rate;
  r.format.mFormatID = kAudioFormatLinearPCM;
  r.format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  r.format.mBytesPerPacket = r.format.mBytesPerFrame = 2 * channels;
  r.format.mFramesPerPacket = 1;
  r.format.mChannelsPerFrame = channels;
  r.format.mBitsPerChannel = 16;
  if (channels >= 2) {
    r.preferredLeft = 1;
    r.preferredRight = 2;
  }
  r.transportType = transportTypeFor(isSink, own, properties);
  // No `taken` test is passed, so two records of the same kind and name share an id; a test that
  // needs them apart must set the id itself.
  r.id = stableDeviceId(isSink, name, {});
  return r;
}

// Starting records the play call.
class FakePlayback : public AudioPlayback {
 public:
  explicit FakePlayback(std::function<void()> onStart) : onStart_(std::move(onStart)) {}
  OSStatus start() override {
    // The callback is emptied before it runs, so a second start succeeds but records nothing more.
    if (onStart_) std::exchange(onStart_, nullptr)();
    return kAudioNoError;
  }
  bool isValid() const override { return true; }

 private:
  std::function<void()> onStart_;
};

}  // namespace

// Starts reachable but with no devices and no default output.
FakeAudioBackend::FakeAudioBackend() {
  auto s = std::make_shared<AudioServerSnapshot>();
  s->connected = true;
  snap_ = s;
}

AudioDeviceRecord FakeAudioBackend::sink(const QString& name, const QString& description, uint32_t channels,
                                         double rate, const QHash<QString, QString>& properties) {
  return makeRecord(true, name, description, channels, rate, properties);
}

AudioDeviceRecord FakeAudioBackend::source(const QString& name, const QString& description, uint32_t channels,
                                           double rate, const QHash<QString, QString>& properties) {
  return makeRecord(false, name, description, channels, rate, properties);
}

// Publishes the snapshot first and reports afterwards, so a listener that asks for the state
// already sees the new one. Readers holding the old snapshot keep it unchanged. Nothing is
// reported when the two do not differ.
void FakeAudioBackend::replace(std::shared_ptr<AudioServerSnapshot> next) {
  std::shared_ptr<const AudioServerSnapshot> before;
  {
    std::lock_guard lock(mutex_);
    before = snap_;
    snap_ = next;
  }
  QList<AudioPropertyID> changed = changesBetween(*before, *next);
  if (changed.isEmpty()) return;
  // A server reports on its own thread.
  std::thread reporter([this, changed] { reportChanges(changed); });
  // The lock is already released here; a listener calling back into the backend while it was held
  // would deadlock against this join.
  reporter.join();
}

void FakeAudioBackend::setDevices(std::vector<AudioDeviceRecord> devices) {
  // Taking the snapshot runs the hook, so a hook that itself calls setDevices or
  // setDefaultOutputDevice must disarm first or it recurses without end.
  auto next = std::make_shared<AudioServerSnapshot>(*snapshot());
  next->devices = std::move(devices);
  if (!next->device(next->defaultOutput)) next->defaultOutput = 0;
  replace(next);
}

void FakeAudioBackend::setDefaultOutputDevice(AudioObjectID id) {
  auto next = std::make_shared<AudioServerSnapshot>(*snapshot());
  next->defaultOutput = id;
  replace(next);
}

void FakeAudioBackend::setConnected(bool connected) {
  // Starts from an empty snapshot, so devices and default output are gone after either call; a
  // test that reconnects has to set them again. Loaded modules and volumes stay.
  auto next = std::make_shared<AudioServerSnapshot>();
  next->connected = connected;
  replace(next);
}

void FakeAudioBackend::setSnapshotHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void FakeAudioBackend::setDefaultOutputStatus(OSStatus status) {
  std::lock_guard lock(mutex_);
  defaultStatus_ = status;
}

std::shared_ptr<const AudioServerSnapshot> FakeAudioBackend::snapshot() const {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  // Runs on a copy and without the lock, so the hook may call the setters; the snapshot is read
  // only afterwards and includes what the hook changed.
  if (hook) hook();
  std::lock_guard lock(mutex_);
  return snap_;
}

OSStatus FakeAudioBackend::setDefaultOutput(AudioObjectID sink) {
  std::shared_ptr<const AudioServerSnapshot> s;
  OSStatus status;
  {
    std::lock_guard lock(mutex_);
    // Counts every attempt, including those refused below.
    ++setDefaultCalls_;
    s = snap_;
    status = defaultStatus_;
  }
  if (!s->connected) return kAudioHardwareNotRunningError;
  const AudioDeviceRecord* r = s->device(sink);
  if (!r || !r->isSink) return kAudioHardwareBadDeviceError;
  // The status set by the test comes after the connection and device checks, so a missing sink or
  // a source still answers its own error.
  if (status) return status;
  // Called with the lock released, since it takes the mutex itself. The listeners have been told
  // by the time the command returns.
  setDefaultOutputDevice(sink);
  return kAudioNoError;
}

uint32_t FakeAudioBackend::loadModule(const QString& name, const QString& arguments, OSStatus* status) {
  std::lock_guard lock(mutex_);
  if (!snap_->connected) {
    if (status) *status = kAudioHardwareNotRunningError;
    return UINT32_MAX;
  }
  // Two lists: `loads_` is the history and keeps modules unloaded later, `modules_` holds what is
  // loaded now. Indexes count up from 1 and are not reused. A load refused for want of a server
  // enters neither.
  loads_.append({name, arguments});
  uint32_t index = nextModule_++;
  modules_.append({index, name, arguments});
  if (status) *status = kAudioNoError;
  return index;
}

OSStatus FakeAudioBackend::unloadModule(uint32_t index) {
  std::lock_guard lock(mutex_);
  // Logged before the lookup, so an unknown index shows up in the log too.
  unloads_.append(index);
  for (qsizetype i = 0; i < modules_.size(); ++i) {
    if (modules_[i].index == index) {
      modules_.removeAt(i);
      return kAudioNoError;
    }
  }
  return kAudioHardwareIllegalOperationError;
}

QList<AudioModuleInfo> FakeAudioBackend::modules(OSStatus* status) {
  std::lock_guard lock(mutex_);
  if (status) *status = snap_->connected ? kAudioNoError : kAudioHardwareNotRunningError;
  return modules_;
}

std::unique_ptr<AudioPlayback> FakeAudioBackend::prepare(const QString& sinkName, int sampleRate, int channels,
                                                         std::shared_ptr<const std::vector<float>> frames,
                                                         OSStatus* status) {
  std::lock_guard lock(mutex_);
  if (!snap_->connected) {
    if (status) *status = kAudioHardwareNotRunningError;
    return nullptr;
  }
  if (status) *status = kAudioNoError;
  const PlayCall call{sinkName, sampleRate, channels, frames ? frames->size() : 0};
  // The play is recorded at start, not here, so a prepared sound that never starts leaves no
  // trace. The callback points to this backend, which must outlive the playback.
  return std::make_unique<FakePlayback>([this, call] {
    std::lock_guard lock(mutex_);
    plays_.append(call);
  });
}

// The server's software volume is cubic: linear amplitude = (steps / norm)^3.
namespace {
// Half the norm gives 0.5^3 = 0.125 linear; stepsOf takes the cube root to get back to half the
// norm, rounds, and caps at the maximum.
float linearOf(uint32_t steps) {
  const double v = double(steps) / kSourceVolumeNorm;
  return float(v * v * v);
}
uint32_t stepsOf(float linear) {
  return uint32_t(std::min(std::lround(std::cbrt(double(linear)) * kSourceVolumeNorm), long(kSourceVolumeMax)));
}
}  // namespace

// Finds the device by its input name, so our sink's monitor has a volume as well. The caller must
// hold the mutex. On an error nothing is written to `steps` or `flags`.
OSStatus FakeAudioBackend::readSteps(const QString& source, std::vector<uint32_t>* steps, VolumeFlags* flags,
                                     bool counted) {
  for (const auto& d : snap_->devices) {
    if (d.inputUID != source) continue;
    if (counted) {
      // With a limit of 2, two reads succeed and bring the counter to 0, and the third fails. A
      // negative counter is never decreased, so reads go on without limit.
      if (volumeReadsLeft_ == 0) return kAudioHardwareIllegalOperationError;
      if (volumeReadsLeft_ > 0) --volumeReadsLeft_;
    }
    *flags = volumeFlags_.value(source);
    auto it = volumes_.find(source);
    *steps = it != volumes_.end() ? *it : std::vector<uint32_t>(d.inputChannels, kSourceVolumeNorm);
    // A source without a volume per channel answers success with an empty list, not an error.
    if (!flags->perChannel) steps->clear();
    return kAudioNoError;
  }
  return kAudioHardwareBadDeviceError;
}

OSStatus FakeAudioBackend::sourceVolume(const QString& source, std::vector<float>* linear) {
  std::lock_guard lock(mutex_);
  std::vector<uint32_t> steps;
  VolumeFlags flags;
  if (OSStatus st = readSteps(source, &steps, &flags, true)) return st;
  linear->clear();
  for (uint32_t v : steps) linear->push_back(linearOf(v));
  return kAudioNoError;
}

OSStatus FakeAudioBackend::setSourceVolume(const QString& source, const std::vector<float>& linear) {
  std::vector<uint32_t> steps;
  // A negative or NaN entry leaves that channel as it is. No lock is held here because the step
  // setter takes it.
  for (float l : linear) steps.push_back(l >= 0 ? stepsOf(l) : kKeepSourceChannelVolume);
  return setSourceVolumeSteps(source, steps);
}

OSStatus FakeAudioBackend::sourceVolumeControl(const QString& source, SourceVolumeControl* control) {
  std::lock_guard lock(mutex_);
  VolumeFlags flags;
  if (OSStatus st = readSteps(source, &control->steps, &flags, true)) return st;
  control->hardwareVolume = flags.hardware;
  control->decibelVolume = flags.decibel;
  control->writable = flags.writable;
  return kAudioNoError;
}

OSStatus FakeAudioBackend::setSourceVolumeSteps(const QString& source, const std::vector<uint32_t>& steps) {
  std::lock_guard lock(mutex_);
  std::vector<uint32_t> now;
  VolumeFlags flags;
  // An uncounted read, so a write neither uses up the allowed reads nor fails when they run out.
  if (OSStatus st = readSteps(source, &now, &flags, false)) return st;
  // Logged as asked, keep markers included, even when the source is not writable and the call then
  // succeeds without effect.
  volumeWrites_.append(steps);
  if (!flags.writable) return kAudioNoError;
  // Channels beyond the shorter list keep their value: writing one step to a stereo source changes
  // the first channel only.
  for (size_t c = 0; c < now.size() && c < steps.size(); ++c)
    if (steps[c] != kKeepSourceChannelVolume) now[c] = steps[c];
  volumes_[source] = now;
  return kAudioNoError;
}

void FakeAudioBackend::setSourceVolumeFlags(const QString& source, bool hardware, bool decibel, bool writable,
                                            bool perChannel) {
  std::lock_guard lock(mutex_);
  // Replaces all four flags at once. The source need not be listed yet, since flags are stored by
  // name.
  volumeFlags_[source] = VolumeFlags{hardware, decibel, writable, perChannel};
}

void FakeAudioBackend::failSourceVolumeReadsAfter(int n) {
  std::lock_guard lock(mutex_);
  volumeReadsLeft_ = n;
}

QList<std::vector<uint32_t>> FakeAudioBackend::sourceVolumeWrites() const {
  std::lock_guard lock(mutex_);
  return volumeWrites_;
}

QList<FakeAudioBackend::ModuleCall> FakeAudioBackend::loadedModules() const {
  std::lock_guard lock(mutex_);
  return loads_;
}
QList<uint32_t> FakeAudioBackend::unloadedModules() const {
  std::lock_guard lock(mutex_);
  return unloads_;
}
QList<FakeAudioBackend::PlayCall> FakeAudioBackend::playCalls() const {
  std::lock_guard lock(mutex_);
  return plays_;
}
int FakeAudioBackend::setDefaultCalls() const {
  std::lock_guard lock(mutex_);
  return setDefaultCalls_;
}

}  // namespace tvx
