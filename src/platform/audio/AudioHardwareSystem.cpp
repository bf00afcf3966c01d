/*
 * Answers property queries about sound devices from snapshots of the sound server's state. A query
 * takes the current backend from a process-wide registry, asks it for a snapshot and reads the
 * answer from that; the backend is the PulseAudio client, connected on first need, unless another
 * was installed. Most derived queries go through the generic property getters, so they share their
 * size checks and log lines. Changes travel the other way: the backend compares snapshots and
 * reports selectors to its handler, which calls the registered listeners. Listeners run outside
 * the registry's lock, so they may call back into this class.
 */
#include "platform/audio/AudioHardwareSystem.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/PulseAudioBackend.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {

// One registration. clientData is handed back to proc untouched and is not owned here, so it has
// to outlive the calls.
struct Listener {
  AudioPropertyID property;
  AudioHardwarePropertyListenerProc proc;
  void* clientData;
};

// The mutex guards both the backend pointer and the listener list. It is not recursive, so code
// holding it must not call backend() or a listener.
struct Registry {
  std::mutex mutex;
  std::shared_ptr<AudioBackend> backend;
  std::vector<Listener> listeners;
};

Registry& registry() {
  // A local static is initialised once even when several threads get here first together.
  static Registry* r = new Registry;  // outlives every static that may still ask at exit
  return *r;
}

// Runs the listeners of each changed selector on the reporting thread.
void dispatchChanges(const QList<AudioPropertyID>& changed) {
  // The list is copied under the lock and called without it, so a listener may add or remove
  // listeners or query devices without deadlock. Such edits take effect from the next report.
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(registry().mutex);
    listeners = registry().listeners;
  }
  // Calls follow the order of the changed selectors, then that of registration. A new default
  // output reports two selectors, so a procedure registered for both runs twice.
  for (AudioPropertyID property : changed)
    for (const Listener& l : listeners)
      if (l.property == property) l.proc(property, l.clientData);
}

void install(const std::shared_ptr<AudioBackend>& backend) {
  if (backend) backend->setChangeHandler(dispatchChanges);
}

// Without a backend the result is an empty, unconnected snapshot rather than null, so callers can
// read it without a check. Each caller holds one snapshot for its whole query, which keeps the
// answer consistent while the server changes.
std::shared_ptr<const AudioServerSnapshot> currentSnapshot() {
  auto backend = AudioHardwareSystem::backend();
  return backend ? backend->snapshot() : std::make_shared<AudioServerSnapshot>();
}

QString hex(uint32_t value) { return QString::number(value, 16).toUpper(); }

// The byte size of a device property, 0 when the device does not have it.
uint32_t devicePropertySize(const AudioDeviceRecord& d, bool isInput, AudioPropertyID property) {
  // This table decides which properties exist: the presence test, the size query and the data
  // query all rely on it. A property added here also needs a case in GetDevicePropertyData, or
  // that call would report success without writing anything.
  switch (property) {
    case kAudioDevicePropertyDeviceName: return sizeof(QString);
    case kAudioDevicePropertyDeviceUID:
      // An empty UID means that the device lacks this section, so the property counts as absent; a
      // plain sink asked for its input UID gives 0.
      return (isInput ? d.inputUID : d.outputUID).isEmpty() ? 0 : uint32_t(sizeof(QString));
    case kAudioDevicePropertyStreamConfiguration: return sizeof(AudioBufferList);
    case kAudioDevicePropertyPreferredChannelsForStereo: return 8;
    case kAudioDevicePropertySafetyOffset:
    case kAudioDevicePropertyBufferFrameSize:
    case kAudioDevicePropertyTransportType: return 4;
    case kAudioDevicePropertyStreamFormat: return sizeof(AudioStreamBasicDescription);
    case kAudioDevicePropertyNominalSampleRate: return 8;
    default: return 0;
  }
}

void logDeviceReadError(AudioPropertyID property, AudioDeviceID device) {
  logLine(QStringLiteral("AudioHardwareSystem: can't get property 0x%1 for selected device with id %2")
              .arg(hex(property), hex(device)));
}

}  // namespace

void AudioHardwareSystem::setBackend(std::shared_ptr<AudioBackend> backend) {
  // The handler is attached before taking the lock, because a report from the backend goes through
  // dispatchChanges, which takes the same lock. A null backend empties the registry, and the next
  // backend() call then connects the PulseAudio client.
  install(backend);
  std::lock_guard lock(registry().mutex);
  registry().backend = std::move(backend);
}

std::shared_ptr<AudioBackend> AudioHardwareSystem::backend() {
  {
    std::lock_guard lock(registry().mutex);
    if (registry().backend) return registry().backend;
  }
  // The process's PulseAudio client, connected outside the registry lock (connecting reports
  // the first device list through the change handler, which takes the lock).
  auto client = PulseAudioBackend::shared();
  install(client);
  std::lock_guard lock(registry().mutex);
  // The lock was released while connecting, so another thread may have installed a backend
  // meanwhile. That one stays, and it is what gets returned.
  if (!registry().backend) registry().backend = client;
  return registry().backend;
}

// ---- system properties ---------------------------------------------------------------------------

uint32_t AudioHardwareSystem::GetSystemPropertyDataSize(AudioPropertyID property) {
  // The device list can change between this call and the one that fetches the data, so the size is
  // an estimate for the buffer; the fetch reports how much it wrote.
  auto snap = currentSnapshot();
  switch (property) {
    case kAudioHardwarePropertyDevices: return uint32_t(snap->devices.size() * sizeof(AudioObjectID));
    case kAudioHardwarePropertyDefaultSystemOutputDevice:
    case kAudioHardwarePropertyDefaultOutputDevice: return sizeof(AudioObjectID);
    default:
      logLine(QStringLiteral("CAAudioHardwareSystem::GetPropertyDataSize: got an error getting info about a property"));
      return 0;
  }
}

// ioSize holds the buffer's capacity on entry and the bytes written after success. On the error
// paths here it keeps its value.
OSStatus AudioHardwareSystem::GetSystemPropertyData(AudioPropertyID property, uint32_t* ioSize, void* outData) {
  auto snap = currentSnapshot();
  OSStatus status = kAudioNoError;
  switch (property) {
    case kAudioHardwarePropertyDevices: {
      // A short buffer is filled as far as whole ids fit and still succeeds: room for two and a
      // half ids with five devices gives the first two.
      uint32_t n = std::min<uint32_t>(*ioSize / sizeof(AudioObjectID), uint32_t(snap->devices.size()));
      auto* ids = static_cast<AudioObjectID*>(outData);
      for (uint32_t i = 0; i < n; ++i) ids[i] = snap->devices[i].id;
      *ioSize = n * uint32_t(sizeof(AudioObjectID));
      return kAudioNoError;
    }
    case kAudioHardwarePropertyDefaultSystemOutputDevice:
    case kAudioHardwarePropertyDefaultOutputDevice:
      if (*ioSize < sizeof(AudioObjectID)) {
        status = kAudioHardwareBadPropertySizeError;
        break;
      }
      // Without a server there is no default output: 0, as with no hardware.
      *static_cast<AudioObjectID*>(outData) = snap->defaultOutput;
      *ioSize = sizeof(AudioObjectID);
      return kAudioNoError;
    default: status = kAudioHardwareUnknownPropertyError;
  }
  logLine(QStringLiteral("CAAudioHardwareSystem::GetSystemPropertyData: got an error getting the value of a property"));
  return status;
}

OSStatus AudioHardwareSystem::SetSystemPropertyData(AudioPropertyID property, uint32_t size, const void* data) {
  // Stays in force for every selector other than the two default outputs, the device list
  // included, as that can only be read.
  OSStatus status = kAudioHardwareUnknownPropertyError;
  if (property == kAudioHardwarePropertyDefaultSystemOutputDevice ||
      property == kAudioHardwarePropertyDefaultOutputDevice) {
    if (size != sizeof(AudioObjectID) || !data) {
      status = kAudioHardwareBadPropertySizeError;
    } else {
      AudioObjectID id;
      std::memcpy(&id, data, sizeof id);
      // By the backend's contract its snapshot shows the new default when the call returns, so a
      // query made right afterwards already sees it.
      auto b = backend();
      status = b ? b->setDefaultOutput(id) : kAudioHardwareNotRunningError;
    }
  }
  if (status != kAudioNoError)
    logLine(QStringLiteral("CAAudioHardwareSystem::SetSystemPropertyData: got an error getting the value of a property"));
  return status;
}

// ---- device properties ---------------------------------------------------------------------------

bool AudioHardwareSystem::HasDeviceProperty(AudioDeviceID device, uint32_t, bool isInput, AudioPropertyID property) {
  // A quiet probe: an unknown device or absent property gives false without a log line, unlike the
  // size and data queries. Callers use it first where absence is normal.
  auto snap = currentSnapshot();
  const AudioDeviceRecord* d = snap->device(device);
  return d && devicePropertySize(*d, isInput, property) > 0;
}

uint32_t AudioHardwareSystem::GetDevicePropertyDataSize(AudioDeviceID device, uint32_t, bool isInput,
                                                        AudioPropertyID property) {
  auto snap = currentSnapshot();
  const AudioDeviceRecord* d = snap->device(device);
  // An unknown device and a property it lacks both end as 0, with one log line.
  uint32_t size = d ? devicePropertySize(*d, isInput, property) : 0;
  if (size == 0)
    logLine(QStringLiteral("CAAudioHardwareSystem::GetDevicePropertyDataSize: got an error getting the value of a property"));
  return size;
}

OSStatus AudioHardwareSystem::GetDevicePropertyData(AudioDeviceID device, uint32_t, bool isInput,
                                                    AudioPropertyID property, uint32_t* ioSize, void* outData) {
  auto snap = currentSnapshot();
  const AudioDeviceRecord* d = snap->device(device);
  uint32_t need = d ? devicePropertySize(*d, isInput, property) : 0;
  // After this test the buffer holds at least `need` bytes, which the writes below depend on. A
  // larger buffer is accepted, and ioSize then shrinks to the size used.
  if (!d || need == 0 || *ioSize < need || !outData) {
    logDeviceReadError(property, device);
    *ioSize = 0;
    // The first cause wins: unknown device, then absent property, then a small or null buffer.
    return !d ? kAudioHardwareBadDeviceError
              : need == 0 ? kAudioHardwareUnknownPropertyError : kAudioHardwareBadPropertySizeError;
  }
  // Copies bytes, so the caller's buffer needs no particular alignment.
  auto put32 = [&](uint32_t v) { std::memcpy(outData, &v, 4); };
  switch (property) {
    // This is an assignment, so outData must point to a constructed QString, not to raw storage of
    // that size.
    case kAudioDevicePropertyDeviceName: *static_cast<QString*>(outData) = d->description; break;
    case kAudioDevicePropertyDeviceUID: *static_cast<QString*>(outData) = isInput ? d->inputUID : d->outputUID; break;
    case kAudioDevicePropertyStreamConfiguration: {
      auto* list = static_cast<AudioBufferList*>(outData);
      // One buffer describes all the section's channels, since the streams are interleaved. Only
      // the layout is reported: there is no data, and a section the device lacks shows its channel
      // count of 0.
      list->mNumberBuffers = 1;
      list->mBuffers[0].mNumberChannels = isInput ? d->inputChannels : d->outputChannels;
      list->mBuffers[0].mDataByteSize = 0;
      list->mBuffers[0].mData = nullptr;
      break;
    }
    case kAudioDevicePropertyPreferredChannelsForStereo: {
      uint32_t pair[2] = {d->preferredLeft, d->preferredRight};
      std::memcpy(outData, pair, 8);
      break;
    }
    case kAudioDevicePropertySafetyOffset: put32(0); break;
    // A sink's cycle is half a source's: the pass-through fetches its input in these steps, so
    // a shorter output cycle is a shorter delay; its stream keeps the same sound queued.
    case kAudioDevicePropertyBufferFrameSize: put32(isInput ? 512 : 256); break;
    case kAudioDevicePropertyTransportType: put32(d->transportType); break;
    case kAudioDevicePropertyStreamFormat: std::memcpy(outData, &d->format, sizeof d->format); break;
    case kAudioDevicePropertyNominalSampleRate: std::memcpy(outData, &d->format.mSampleRate, 8); break;
    default: break;
  }
  *ioSize = need;
  return kAudioNoError;
}

OSStatus AudioHardwareSystem::SetDevice(AudioDeviceID device, uint32_t, bool, AudioPropertyID property,
                                        uint32_t size, const void* data) {
  auto snap = currentSnapshot();
  const AudioDeviceRecord* d = snap->device(device);
  // Only the nominal sample rate passes, and only at its present value, so success changes
  // nothing. On a device running at 48000, setting 48000 succeeds and 44100 is refused as
  // unsupported.
  OSStatus status = kAudioNoError;
  if (!d) {
    status = kAudioHardwareBadDeviceError;
  } else if (property == kAudioDevicePropertyNominalSampleRate) {
    double rate = 0;
    if (size != 8 || !data) {
      status = kAudioHardwareBadPropertySizeError;
    } else {
      std::memcpy(&rate, data, 8);
      // The server resamples every stream to the device's own rate, which a client cannot
      // change: only that rate is accepted.
      if (rate != d->format.mSampleRate) status = kAudioHardwareUnsupportedOperationError;
    }
  } else {
    status = kAudioHardwareUnknownPropertyError;
  }
  if (status != kAudioNoError) logLine(QStringLiteral("AudioDeviceSetProperty error %1").arg(status));
  return status;
}

OSStatus AudioHardwareSystem::AddPropertyListener(AudioPropertyID property, AudioHardwarePropertyListenerProc proc,
                                                  void* clientData) {
  // These three selectors are the ones changesBetween can report; a listener for another would
  // wait for nothing.
  if (!proc || (property != kAudioHardwarePropertyDevices && property != kAudioHardwarePropertyDefaultOutputDevice &&
                property != kAudioHardwarePropertyDefaultSystemOutputDevice)) {
    logLine(QStringLiteral("Can't register audio property listener %1").arg(hex(property)));
    return kAudioHardwareUnknownPropertyError;
  }
  // Has to come before the lock below, since backend() takes the same mutex.
  backend();  // connects, so that changes are reported from now on
  std::lock_guard lock(registry().mutex);
  // Duplicates are kept: a procedure added twice for a selector runs twice per change and takes
  // two removals.
  registry().listeners.push_back({property, proc, clientData});
  return kAudioNoError;
}

// Matches on selector and procedure, not on client data, and removes the earliest match only. A
// dispatch already under way uses its own copy of the list, so the procedure may still be called
// once after this returns.
OSStatus AudioHardwareSystem::RemovePropertyListener(AudioPropertyID property, AudioHardwarePropertyListenerProc proc) {
  std::lock_guard lock(registry().mutex);
  auto& ls = registry().listeners;
  for (auto it = ls.begin(); it != ls.end(); ++it) {
    if (it->property == property && it->proc == proc) {
      ls.erase(it);
      return kAudioNoError;
    }
  }
  logLine(QStringLiteral("Can't remove audio property listener %1").arg(hex(property)));
  return kAudioHardwareUnknownPropertyError;
}

// ---- derived queries -----------------------------------------------------------------------------

uint32_t AudioHardwareSystem::GetNumberDevices() {
  return GetSystemPropertyDataSize(kAudioHardwarePropertyDevices) / sizeof(AudioObjectID);
}

AudioDeviceID AudioHardwareSystem::GetDeviceAtIndex(uint32_t index) {
  auto snap = currentSnapshot();
  // An index past the end gives 0, which no lookup accepts as a device. Indexes hold for one
  // snapshot only, so a loop over them can meet a list that has changed.
  return index < snap->devices.size() ? snap->devices[index].id : 0;
}

uint32_t AudioHardwareSystem::GetTotalNumberChannels(AudioDeviceID device, bool isInput) {
  uint32_t size = GetDevicePropertyDataSize(device, 0, isInput, kAudioDevicePropertyStreamConfiguration);
  if (size < sizeof(uint32_t)) return 0;
  // At least one whole AudioBufferList is reserved, because the next line constructs one in these
  // bytes.
  std::vector<std::byte> storage(std::max<size_t>(size, sizeof(AudioBufferList)));
  auto* list = new (storage.data()) AudioBufferList;
  // This reads a newer snapshot than the size query did; a device that vanished in between gives 0
  // channels.
  if (GetDevicePropertyData(device, 0, isInput, kAudioDevicePropertyStreamConfiguration, &size, list) != kAudioNoError)
    return 0;
  uint32_t total = 0;
  // Limits the loop to the buffers that fit in the bytes reported, whatever count the list itself
  // states.
  const uint32_t fit = (size - offsetof(AudioBufferList, mBuffers)) / sizeof(AudioBuffer);
  for (uint32_t i = 0; i < std::min(list->mNumberBuffers, fit); ++i) total += list->mBuffers[i].mNumberChannels;
  return total;
}

namespace {
QString stringProperty(AudioDeviceID device, bool isInput, AudioPropertyID property) {
  // Constructed before the call because the getter assigns to it. Failure gives a null string, and
  // the getter has already logged it.
  QString value;
  uint32_t size = sizeof(QString);
  if (AudioHardwareSystem::GetDevicePropertyData(device, 0, isInput, property, &size, &value) != kAudioNoError)
    return QString();
  return value;
}
}  // namespace

QString AudioHardwareSystem::GetDeviceName(AudioDeviceID device, bool isInput) {
  return stringProperty(device, isInput, kAudioDevicePropertyDeviceName);
}

QString AudioHardwareSystem::GetDeviceUID(AudioDeviceID device, bool isInput) {
  // Asked of devices that may lack the section: no log line for that.
  if (!HasDeviceProperty(device, 0, isInput, kAudioDevicePropertyDeviceUID)) return QString();
  return stringProperty(device, isInput, kAudioDevicePropertyDeviceUID);
}

bool AudioHardwareSystem::HasPreferredStereoChannels(AudioDeviceID device, bool isInput) {
  // The size table looks at neither section nor positions for this property, so every device in
  // the snapshot has it.
  return HasDeviceProperty(device, 0, isInput, kAudioDevicePropertyPreferredChannelsForStereo);
}

void AudioHardwareSystem::GetPreferredStereoChannels(AudioDeviceID device, bool isInput, uint32_t* outLeft,
                                                     uint32_t* outRight) {
  *outLeft = 0;
  *outRight = 0;
  // Both results are already zero here, so an unknown device gives 0 and 0 without a log line.
  if (!HasPreferredStereoChannels(device, isInput)) return;
  uint32_t pair[2] = {0, 0};
  uint32_t size = 8;
  if (GetDevicePropertyData(device, 0, isInput, kAudioDevicePropertyPreferredChannelsForStereo, &size, pair) ==
      kAudioNoError) {
    *outLeft = pair[0];
    *outRight = pair[1];
  }
}

bool AudioHardwareSystem::deviceIsInternal(AudioDeviceID device) {
  uint32_t type = 0, size = 4;
  // The transport type belongs to the whole device, so asking the input section also works for a
  // sink. The probe keeps a missing device out of the log.
  if (!HasDeviceProperty(device, 0, true, kAudioDevicePropertyTransportType)) return false;
  return GetDevicePropertyData(device, 0, true, kAudioDevicePropertyTransportType, &size, &type) == kAudioNoError &&
         type == kAudioDeviceTransportTypeBuiltIn;
}

AudioDeviceID AudioHardwareSystem::GetDefaultOutputDevice() {
  AudioObjectID id = 0;
  uint32_t size = sizeof id;
  // 0 stands both for a failed query and for a server without a default output.
  return GetSystemPropertyData(kAudioHardwarePropertyDefaultOutputDevice, &size, &id) == kAudioNoError ? id : 0;
}

AudioDeviceID AudioHardwareSystem::DeviceWithUID(const QString& uid, bool isInput) {
  // A device lacking a section has an empty UID there, so an empty search text would match the
  // first such device.
  if (uid.isEmpty()) return 0;
  auto snap = currentSnapshot();
  for (const auto& d : snap->devices)
    if ((isInput ? d.inputUID : d.outputUID) == uid) return d.id;
  return 0;
}

// ---- AudioBackend and snapshot helpers ---------------------------------------------------------

const AudioDeviceRecord* AudioServerSnapshot::device(AudioObjectID id) const {
  // 0 means no device and is also the id of a record not filled in, so it must not match one.
  if (id == 0) return nullptr;
  for (const auto& d : devices)
    if (d.id == id) return &d;
  return nullptr;
}

const AudioDeviceRecord* AudioServerSnapshot::sinkNamed(const QString& name) const {
  // Sources are skipped even when the name matches.
  for (const auto& d : devices)
    if (d.isSink && d.name == name) return &d;
  return nullptr;
}

std::unique_ptr<AudioPlayback> AudioBackend::play(const QString& sinkName, int sampleRate, int channels,
                                                  std::shared_ptr<const std::vector<float>> frames, OSStatus* status) {
  OSStatus st = kAudioNoError;
  std::unique_ptr<AudioPlayback> playback = prepare(sinkName, sampleRate, channels, std::move(frames), &st);
  // When prepare gives no stream, its status in st is the one passed on.
  if (playback) st = playback->start();
  if (status) *status = st;
  // If start fails, the stream is destroyed on return. The move is needed because a conditional
  // expression would otherwise copy the pointer, which unique_ptr forbids. The caller must keep
  // the result, as destroying it stops the sound.
  return st == kAudioNoError ? std::move(playback) : nullptr;
}

void AudioBackend::setChangeHandler(ChangeHandler handler) {
  std::lock_guard lock(handlerMutex_);
  // An empty handler switches reports off.
  handler_ = std::move(handler);
}

void AudioBackend::reportChanges(const QList<AudioPropertyID>& changed) const {
  if (changed.isEmpty()) return;
  // Called from a copy, outside the lock, so a handler may replace itself; a report already under
  // way finishes with the old one.
  ChangeHandler handler;
  {
    std::lock_guard lock(handlerMutex_);
    handler = handler_;
  }
  if (handler) handler(changed);
}

QList<AudioPropertyID> AudioBackend::changesBetween(const AudioServerSnapshot& before, const AudioServerSnapshot& after) {
  QList<AudioPropertyID> changed;
  bool sameList = before.devices.size() == after.devices.size();
  // Ids are compared by position, so 1, 2 becoming 2, 1 counts as a change, while a new name or
  // format under the same id does not.
  for (size_t i = 0; sameList && i < before.devices.size(); ++i) sameList = before.devices[i].id == after.devices[i].id;
  if (!sameList) changed << kAudioHardwarePropertyDevices;
  // Both selectors read the same default output, so they are reported together. A changed default
  // input reports nothing.
  if (before.defaultOutput != after.defaultOutput)
    changed << kAudioHardwarePropertyDefaultSystemOutputDevice << kAudioHardwarePropertyDefaultOutputDevice;
  return changed;
}

}  // namespace tvx
