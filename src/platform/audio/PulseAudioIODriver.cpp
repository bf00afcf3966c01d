/*
 * Feeds the caller's I/O procs from sound-server streams. Creating a registration only stores its
 * parameters; the first start opens the stream, whose handlers wrap each buffer in a one-entry
 * buffer list and call the proc. Stopping corks the stream and keeps it for the next start, and
 * destroying the registration closes it. The mutex guards the map of registrations, not the fields
 * inside one.
 */
#include "platform/audio/PulseAudioIODriver.h"

#include <atomic>
#include <vector>

#include "platform/audio/AudioHardwareSystem.h"
#include "platform/audio/PulseStreams.h"
#include "platform/foundation/Log.h"

namespace tvx {

// The stream handlers hold a plain pointer to this object. The streams are declared last and so
// destroyed first, while the fields their handlers use still exist.
struct PulseAudioIODriver::Registration {
  AudioDeviceID device = 0;
  bool isInput = true;
  QString serverName;
  AudioIOFormat format;
  AudioDeviceIOProc proc = nullptr;
  void* clientData = nullptr;
  // Set by start and stop and read on the stream thread; it holds back buffers that still arrive
  // before a cork takes effect.
  std::atomic<bool> stopped{true};
  double sampleTime = 0;  // the stream thread's
  std::vector<float> silence;
  std::unique_ptr<AudioRecordStream> record;
  std::unique_ptr<AudioPlaybackStream> playback;

  void input(const void* data, size_t bytes) {
    if (stopped.load(std::memory_order_acquire)) return;
    const size_t frameBytes = size_t(format.channels) * sizeof(float);
    if (!data) {  // a gap: silence, so that the sample time keeps counting
      // Only grows, and resize fills the new elements with zeros.
      if (silence.size() * sizeof(float) < bytes) silence.resize(bytes / sizeof(float));
      data = silence.data();
    }
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {format.channels, uint32_t(bytes), const_cast<void*>(data)};
    AudioTimeStamp time{sampleTime};
    proc(device, &time, &list, &time, nullptr, nullptr, clientData);
    // 4096 bytes of stereo float are 4096 / 8 = 512 frames. The count is not reset by a stop, so a
    // restarted registration continues from where it was.
    sampleTime += double(bytes / frameBytes);
  }
  // When stopped, the buffer is left as the playback stream zeroed it, so silence is played and
  // the sample time stands still.
  void output(float* data, size_t bytes) {
    if (stopped.load(std::memory_order_acquire)) return;
    AudioBufferList list;
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {format.channels, uint32_t(bytes), data};
    AudioTimeStamp time{sampleTime};
    proc(device, &time, nullptr, nullptr, &list, &time, clientData);
    sampleTime += double(bytes / (size_t(format.channels) * sizeof(float)));
  }
};

PulseAudioIODriver::~PulseAudioIODriver() = default;

// Returns a shared reference, so the registration outlives the lock even if another thread
// destroys it meanwhile.
std::shared_ptr<PulseAudioIODriver::Registration> PulseAudioIODriver::find(AudioDeviceIOProcID id) {
  std::lock_guard lock(mutex_);
  auto it = registrations_.find(id);
  return it == registrations_.end() ? nullptr : it->second;
}

// The device's UID serves as the server's source or sink name. Zero channels are refused because
// the handlers divide by the frame size.
OSStatus PulseAudioIODriver::createIOProc(AudioDeviceID device, bool isInput, const AudioIOFormat& format,
                                          AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID* outID) {
  const QString name = AudioHardwareSystem::GetDeviceUID(device, isInput);
  if (name.isEmpty() || !proc || !outID || !format.channels) return kAudioHardwareBadDeviceError;
  auto r = std::make_shared<Registration>();
  r->device = device;
  r->isInput = isInput;
  r->serverName = name;
  r->format = format;
  r->proc = proc;
  r->clientData = clientData;
  std::lock_guard lock(mutex_);
  *outID = nextID_++;
  registrations_.emplace(*outID, std::move(r));
  return kAudioNoError;
}

OSStatus PulseAudioIODriver::start(AudioDeviceIOProcID id) {
  auto r = find(id);
  if (!r) return kAudioHardwareBadDeviceError;
  // Already opened by an earlier start: clear the flag first, so that the first buffers after
  // uncorking reach the proc.
  if (r->record || r->playback) {
    r->stopped = false;
    if (r->record) r->record->setCorked(false);
    if (r->playback) r->playback->setCorked(false);
    return kAudioNoError;
  }
  // Cleared before opening, since a handler can run before open returns.
  r->stopped = false;
  OSStatus status = kAudioNoError;
  // A shared pointer captured here would make the registration own itself through its stream and
  // never be freed.
  Registration* raw = r.get();
  auto ended = [raw](const QString& why) {
    logLine(QStringLiteral("Pass-through stream on '%1' ended: %2").arg(raw->serverName, why));
  };
  if (r->isInput) {
    AudioRecordStreamOptions o;
    o.source = r->serverName;
    o.sampleRate = r->format.sampleRate;
    o.channels = r->format.channels;
    o.fragmentFrames = r->format.bufferFrames;
    o.streamName = QStringLiteral("Tavolux pass-through");
    r->record = AudioRecordStream::open(o, [raw](const void* d, size_t n) { raw->input(d, n); }, ended, &status);
  } else {
    r->playback = AudioPlaybackStream::open(r->serverName, r->format.sampleRate, r->format.channels,
                                            r->format.bufferFrames, [raw](float* d, size_t n) { raw->output(d, n); },
                                            ended, &status);
  }
  // A failed open leaves the stream pointer null, so the next start tries to open again.
  if (status != kAudioNoError) {
    r->stopped = true;
  } else if (r->isInput) {
    // A connected record stream counts as running: a null sink's monitor (our system-audio
    // device's input) sends nothing until its sink next mixes, up to two seconds while idle.
    // An empty first buffer tells the callback so now.
    AudioRecordStream::runExclusive([raw] { raw->input(nullptr, 0); });
  }
  return status;
}

OSStatus PulseAudioIODriver::stop(AudioDeviceIOProcID id) {
  auto r = find(id);
  if (!r) return kAudioHardwareBadDeviceError;
  // Also from the registration's own callback: no wait.
  r->stopped = true;
  if (r->record) r->record->setCorked(true);
  if (r->playback) r->playback->setCorked(true);
  return kAudioNoError;
}

// The streams are closed after the mutex is released: closing takes the streams' loop lock, and a
// callback holding that lock may be waiting for the mutex in start or stop.
OSStatus PulseAudioIODriver::destroyIOProc(AudioDeviceIOProcID id) {
  std::shared_ptr<Registration> r;
  {
    std::lock_guard lock(mutex_);
    auto it = registrations_.find(id);
    if (it == registrations_.end()) return kAudioHardwareBadDeviceError;
    r = std::move(it->second);
    registrations_.erase(it);
  }
  r->stopped = true;
  r->record.reset();  // disconnects: no callback runs after this
  r->playback.reset();
  return kAudioNoError;
}

}  // namespace tvx
