#include "audio/AudioGrabber.h"

#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/AudioCaptureQueue.h"
#include "audio/MovieCreator.h"
#include "clips/TrackMetadata.h"
#include "platform/audio/PulseStreams.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieWriter.h"

namespace tvx {

TVX_DEFINE_CLASS(AudioGrabber) {}

namespace {
constexpr double kQueueSeconds = 4.0;
}  // namespace

struct AudioGrabber::Channel {
  QString deviceName;
  std::unique_ptr<AudioRecordStream> stream;
  std::unique_ptr<AudioCaptureQueue> queue;
  AudioStreamBasicDescription format;  // of the queued frames
  int subChannel = -1;                 // a sub-device's channel of the stream, -1: all
  uint32_t streamChannels = 0, sampleBytes = 0;
  std::vector<uint8_t> picked;
  std::atomic<bool> ready{false}, ended{false};
  // Sound is kept from the manager's start on.
  std::atomic<bool> capturing{false};
  std::atomic<double>* firstBufferTime = nullptr;
  std::atomic<uint64_t> received{0};
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  // The count of frames, on the stream's thread: the first buffer's arrival and size (in the
  // stream's bytes, known before the format is), every byte the stream delivered, and how many
  // had been delivered when the sound began to be kept.
  std::atomic<double> firstArrival{-1};
  std::atomic<uint64_t> firstBytes{0}, streamBytes{0};
  std::atomic<int64_t> keptFrom{-1};
  uint32_t streamFrameBytes = 0;  // set once the stream is open (before `ready`)
  double openedAt = 0;  // the Clock time just before the stream connected
  // Main thread: bytes handed out so far, and the capture time of the run being handed out.
  uint64_t drained = 0;
  std::optional<double> runStartTime;

  // The Clock time at which the stream's first frame was captured: its first buffer ended as it
  // arrived, but not before the stream connected (a new stream is given no sound from before it;
  // a source that delivers ahead of time hands over more at once than has passed).
  double anchor() const {
    const double rate = format.mSampleRate * streamFrameBytes;
    return std::max(openedAt, firstArrival.load() - (rate > 0 ? double(firstBytes.load()) / rate : 0.0));
  }
  // The capture time of the stream's frame `frame` (counted from its first).
  double frameTime(double frame) const { return anchor() + frame / format.mSampleRate; }

  // On the stream's thread.
  void onData(const void* data, size_t bytes) {
    if (firstArrival.load(std::memory_order_acquire) < 0) {  // this thread alone writes them
      firstBytes.store(bytes, std::memory_order_release);
      firstArrival.store(Clock::current().now(), std::memory_order_release);
    }
    const uint64_t before = streamBytes.fetch_add(bytes, std::memory_order_acq_rel);
    if (!ready.load(std::memory_order_acquire)) {
      // The stream delivers before the channel is set up (a source may hand over seconds at
      // once as it connects): kept for it when the sound is kept from the opening on.
      if (capturing.load(std::memory_order_acquire)) {
        const size_t at = early.size();
        early.resize(at + bytes);
        if (data) std::memcpy(early.data() + at, data, bytes);
        else std::memset(early.data() + at, 0, bytes);
      }
      arrived.notify_all();
      return;
    }
    if (!capturing.load(std::memory_order_acquire)) {
      arrived.notify_all();
      return;
    }
    keep(data, bytes, before);
  }
  // The channel is set up (under the streams' lock, so no buffer comes meanwhile): what came
  // before goes in first.
  void becomeReady() {
    ready = true;
    if (!early.empty()) keep(early.data(), early.size(), 0);
    early.clear();
    early.shrink_to_fit();
  }
  void keep(const void* data, size_t bytes, uint64_t streamBytesBefore) {
    if (keptFrom.load() < 0) keptFrom = int64_t(streamBytesBefore / std::max<uint32_t>(1, streamFrameBytes));
    if (firstBufferTime->load() < 0) firstBufferTime->store(Clock::current().now());
    if (subChannel >= 0) {
      const size_t frameBytes = size_t(streamChannels) * sampleBytes;
      const size_t frames = bytes / frameBytes;
      bytes = frames * sampleBytes;
      if (data) {
        if (picked.size() < bytes) picked.resize(bytes);  // grows only when a buffer is larger than before
        const auto* from = static_cast<const uint8_t*>(data) + size_t(subChannel) * sampleBytes;
        for (size_t f = 0; f < frames; ++f) std::memcpy(picked.data() + f * sampleBytes, from + f * frameBytes, sampleBytes);
        data = picked.data();
      }
    }
    queue->push(data, bytes);
    received.fetch_add(bytes, std::memory_order_acq_rel);
    arrived.notify_all();
  }
  std::vector<uint8_t> early;  // stream thread, until ready
};

void AudioGrabber::logError(OSStatus code) {
  logLine(QStringLiteral("AudioGrabber/Error 0x%1 received.").arg(QString::number(uint32_t(code), 16).toUpper()));
}

Ref<AudioGrabber> AudioGrabber::initWithRecordDevice(const Ref<AudioDevice>& device,
                                                     const AudioStreamBasicDescription& asbd, MovieWriter* movie) {
  auto g = alloc<AudioGrabber>();
  setUp(g, device, asbd, movie);
  return g;
}

void AudioGrabber::setUp(const Ref<AudioGrabber>& g, const Ref<AudioDevice>& device,
                         const AudioStreamBasicDescription& asbd, MovieWriter* movie) {
  g->recordDevice_ = device;
  g->asbd_ = asbd;
  g->movie_ = movie;
  if (device && device->enableCapturing()) SGGrabberManager::AddInstance(g);
}

MovieWriter* AudioGrabber::movie() const { return movie_ ? movie_ : MovieCreator::MovieReference(); }

double AudioGrabber::bufferCaptureTime(size_t length) const {
  if (channel_ && channel_->runStartTime) return *channel_->runStartTime;
  const double rate = asbd_.mSampleRate * asbd_.mBytesPerFrame;
  return Clock::current().now() - (rate > 0 ? double(length) / rate : 0.0);
}

double AudioGrabber::capturedUntil() const {
  const Channel* ch = channel_.get();
  if (!ch || ch->firstArrival.load() < 0 || !ch->streamFrameBytes) return -1;
  return ch->frameTime(double(ch->streamBytes.load() / ch->streamFrameBytes));
}

namespace {
// Waits (bounded by `seconds`) until `done` holds or the stream ended; short slices catch a notice
// that came between the check and the wait (the stream thread notifies without the lock).
bool waitOnChannel(std::mutex& mutex, std::condition_variable& arrived, const std::atomic<bool>& ended,
                   double seconds, const std::function<bool()>& done) {
  std::unique_lock lock(mutex);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done() && !ended.load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    arrived.wait_for(lock, std::chrono::milliseconds(5));
  }
  return done();
}
}  // namespace

bool AudioGrabber::waitForCaptureUntil(double clockTime, double seconds) const {
  if (!channel_) return false;
  return waitOnChannel(channel_->mutex, channel_->arrived, channel_->ended, seconds,
                       [&] { return streamDelivers() && capturedUntil() >= clockTime; });
}

bool AudioGrabber::streamDelivers() const { return channel_ && channel_->firstArrival.load() >= 0; }

bool AudioGrabber::waitForDelivery(double seconds) const {
  if (!channel_) return false;
  return waitOnChannel(channel_->mutex, channel_->arrived, channel_->ended, seconds, [&] { return streamDelivers(); });
}

AudioGrabber::~AudioGrabber() {
  if (channel_) channel_->stream.reset();
}

void AudioGrabber::initDevice() {
  if (initialized_) return;
  track_ = nullptr;
  channel_.reset();
  lastTime_ = timeScale_ = audioTimeScale_ = 0;
  descriptionIndex_ = 0;
  const QString uid = recordDevice_ ? recordDevice_->sgUID() : QString();
  if (uid.isEmpty()) {
    logError(kErrNoIdentifier);
    return;
  }
  auto ch = std::make_shared<Channel>();
  ch->deviceName = recordDevice_->deviceName();
  ch->firstBufferTime = &firstBufferTime_;
  ch->capturing = keepsSoundFromOpening();
  Channel* raw = ch.get();
  AudioRecordStreamOptions o;
  o.source = uid;
  o.format = AudioRecordStreamOptions::Int16IfSource16;
  o.fragmentFrames = 2048;
  // The stream runs from here on and what arrives before the start is dropped (unless the sound is
  // kept from the opening on): a corked stream asks for no latency, so a source that follows it (a
  // null sink's monitor) would deliver its first sound up to its longest block (2 s) after the
  // uncorking.
  o.streamName = QStringLiteral("Tavolux capture");
  OSStatus status = kAudioNoError;
  ch->openedAt = Clock::current().now();
  ch->stream = AudioRecordStream::open(
      o, [raw](const void* d, size_t n) { raw->onData(d, n); },
      [raw](const QString& why) {
        raw->ended = true;
        logLine(QStringLiteral("Sound capture of '%1' ended: %2").arg(raw->deviceName, why));
      },
      &status);
  if (!ch->stream) {
    logCallError("AudioRecordStream::open", status);
    logError(kErrChannel);
    return;
  }
  ch->format = ch->stream->format();
  ch->streamFrameBytes = ch->format.mBytesPerFrame;
  ch->streamChannels = ch->format.mChannelsPerFrame;
  ch->sampleBytes = ch->streamChannels ? ch->format.mBytesPerFrame / ch->streamChannels : 0;
  if (recordDevice_->isASubDevice()) {
    if (recordDevice_->inMonoChannel() >= ch->streamChannels) {
      logError(kErrChannelFormat);
      return;
    }
    ch->subChannel = int(recordDevice_->inMonoChannel());
    ch->format.mChannelsPerFrame = 1;
    ch->format.mBytesPerFrame = ch->format.mBytesPerPacket = ch->sampleBytes;
  }
  ch->queue = std::make_unique<AudioCaptureQueue>(
      size_t(kQueueSeconds * ch->format.mSampleRate) * ch->format.mBytesPerFrame, ch->format.mBytesPerFrame);
  AudioRecordStream::runExclusive([raw] { raw->becomeReady(); });
  channel_ = std::move(ch);
  initialized_ = true;
}

void AudioGrabber::doneDevice() {
  if (!initialized_) return;
  initialized_ = false;
  // The samples are in the track as they were added; closing the stream keeps them.
  if (channel_) channel_->stream.reset();
}

void AudioGrabber::pauseAudioCapturing(bool pause) {
  if (!pause) lastTime_ = 0;
}

void AudioGrabber::setStreamCorked(bool corked) {
  if (!channel_) return;
  // Sound is kept from the first start on; a pause corks the stream, so nothing captured while
  // paused arrives after the resume.
  if (!corked) channel_->capturing = true;
  if (channel_->stream) channel_->stream->setCorked(corked);
}

void AudioGrabber::drainQueue(bool final) {
  if (!channel_ || !channel_->queue) return;
  Channel* ch = channel_.get();
  // The frames handed out follow the first kept one without a gap (a lost span comes out as
  // silence), so a run's first frame is the kept frames' count after it.
  const double keptFrom = double(std::max<int64_t>(0, ch->keptFrom.load()));
  const uint32_t frameBytes = std::max<uint32_t>(1, ch->format.mBytesPerFrame);
  channel_->queue->drain(
      [ch, keptFrom, frameBytes](const void* data, size_t bytes) {
        ch->runStartTime = ch->frameTime(keptFrom + double(ch->drained / frameBytes));
        ch->drained += bytes;
        SGGrabberManager::WriteCallback(ch, data, bytes, nullptr, nullptr, 0);
      },
      final);
  ch->runStartTime.reset();
  if (channel_->queue->takeOverflowNotice())
    logLine(QStringLiteral("Sound capture of '%1' fell behind: the lost sound is written as silence")
                .arg(channel_->deviceName));
}

uint64_t AudioGrabber::receivedBytes() const { return channel_ ? channel_->received.load() : 0; }

bool AudioGrabber::waitForReceived(uint64_t bytes, double seconds) const {
  if (!channel_) return false;
  return waitOnChannel(channel_->mutex, channel_->arrived, channel_->ended, seconds,
                       [&] { return channel_->received.load() >= bytes; });
}

bool AudioGrabber::streamEnded() const { return channel_ && channel_->ended.load(); }

OSStatus AudioGrabber::setUpTrack() {
  const Channel* ch = channel_.get();
  if (!ch || ch->format.mSampleRate <= 0) return kErrTimeScale;
  audioTimeScale_ = int(ch->format.mSampleRate);
  MovieWriter* movie = this->movie();
  if (!movie) return kErrTrack;
  AudioEncoderSettings settings;
  settings.sampleRate = audioTimeScale_;
  settings.channels = int(ch->format.mChannelsPerFrame);
  if (ch->format.mBitsPerChannel == 16 && !(ch->format.mFormatFlags & kAudioFormatFlagIsFloat)) {
    settings.codec = fourCC("sowt");
    settings.bitsPerChannel = 16;
  } else {
    settings.codec = fourCC("lpcm");
    settings.bitsPerChannel = 32;
    settings.floatSamples = true;
  }
  QString error;
  auto encoder = AudioEncoder::create(settings, &error);
  if (!encoder) return kErrDescription;
  MovieTrackWriter* track = movie->addTrack(TrackKind::Sound, uint32_t(audioTimeScale_));
  if (!track) return kErrTrack;
  trackSetName(track, recordDevice_ ? recordDevice_->deviceName() : QString());
  descriptionIndex_ = track->addSampleDescription(encoder->sampleDescription());
  if (!descriptionIndex_) return kErrDescription;
  track_ = track;
  asbd_ = ch->format;
  return 0;
}

OSStatus AudioGrabber::WriteToMovie(AudioGrabber* g, const void* data, size_t length, int64_t*, int64_t,
                                    const QByteArray* packetDescriptions, const Channel* channel) {
  if (!g || channel != g->channel_.get()) return 0;  // another grabber's buffer
  g->dataProcFinished_ = false;
  OSStatus status = g->track_ ? 0 : g->setUpTrack();
  if (status) logError(status);
  else status = g->takeBuffer(static_cast<const uint8_t*>(data), length, packetDescriptions);
  g->dataProcFinished_ = true;
  return status;
}

OSStatus AudioGrabber::takeBuffer(const uint8_t* data, size_t length, const QByteArray* packetDescriptions) {
  return appendBuffer(data, length, packetDescriptions);
}

OSStatus AudioGrabber::appendBuffer(const uint8_t* bytes, size_t length, const QByteArray* packetDescriptions) {
  OSStatus status = 0;
  const AudioStreamBasicDescription& f = asbd_;
  if (f.mBytesPerPacket != 0) {
    const size_t packets = length / f.mBytesPerPacket;
    const uint32_t samples = uint32_t(packets * f.mFramesPerPacket);
    if (samples && !track_->appendSamples(bytes, packets * f.mBytesPerPacket, samples, 1, descriptionIndex_))
      status = kErrAddFixed;
  } else if (packetDescriptions && packetDescriptions->size() >= 16) {
    const auto* records = reinterpret_cast<const uint8_t*>(packetDescriptions->constData());
    for (qsizetype i = 0; i + 16 <= packetDescriptions->size(); i += 16) {
      int64_t start;
      uint32_t frames, size;
      std::memcpy(&start, records + i, 8);
      std::memcpy(&frames, records + i + 8, 4);
      std::memcpy(&size, records + i + 12, 4);
      // A packet must lie inside the buffer.
      if (start < 0 || uint64_t(start) > length || size > length - uint64_t(start) ||
          !track_->appendSample(bytes + start, size, f.mFramesPerPacket, {}, descriptionIndex_)) {
        status = kErrAddPacket;
        break;
      }
    }
  }
  if (status) logError(status);
  return status;
}

// ---- the manager -------------------------------------------------------------------------------

namespace {
QList<Ref<AudioGrabber>> gInstances;
int gGrabberState = 0;
std::shared_ptr<Timer> gIdleTimer;
bool gRealStart = false;
bool gSeqGrab = false;
}  // namespace

int SGGrabberManager::grabberState() { return gGrabberState; }
bool SGGrabberManager::seqGrab() { return gSeqGrab; }
bool SGGrabberManager::realStart() { return gRealStart; }
void SGGrabberManager::AddInstance(const Ref<AudioGrabber>& grabber) { gInstances.append(grabber); }
QList<Ref<AudioGrabber>> SGGrabberManager::instances() { return gInstances; }

void SGGrabberManager::ProcessState(int state) {
  if (gGrabberState == 8 && state == 7) {  // a stop while paused resumes first
    gGrabberState = 9;
    DoPause();
    return;
  }
  if (gGrabberState == state) return;
  gGrabberState = state;
  switch (state) {
    case 1: DoInitialize(); break;
    case 2: DoDone(); break;
    case 3: DoInitDevices(); break;
    case 4: DoDoneDevices(); break;
    case 6: DoStart(); break;
    case 7: DoStop(); break;
    case 8:
    case 9: DoPause(); break;
    default: break;
  }
}

void SGGrabberManager::DoInitialize() {
  gInstances.clear();
  gSeqGrab = true;
}

void SGGrabberManager::DoInitDevices() {
  if (gIdleTimer) return;
  for (const auto& g : QList(gInstances)) g->initDevice();
  gRealStart = false;
  gIdleTimer = Timer::scheduled(0.1, true, [](Timer&) { IdleProc(); });
}

void SGGrabberManager::DoPrepare() { gRealStart = false; }

void SGGrabberManager::DoStart() {
  gRealStart = true;
  for (const auto& g : QList(gInstances)) g->setStreamCorked(false);
}

void SGGrabberManager::DoPause() {
  if (gGrabberState == 9) {
    gGrabberState = 6;
    for (const auto& g : QList(gInstances)) g->setStreamCorked(false);
  } else if (gGrabberState == 8) {
    for (const auto& g : QList(gInstances)) g->setStreamCorked(true);
  }
}

void SGGrabberManager::DoDoneDevices() {
  const QList<Ref<AudioGrabber>> grabbers = gInstances;
  for (const auto& g : grabbers) g->setStreamCorked(true);
  // What arrived before the stop still goes into the tracks.
  if (gRealStart && gSeqGrab)
    for (const auto& g : grabbers) g->drainQueue(true);
  if (gIdleTimer) gIdleTimer->invalidate();
  gIdleTimer.reset();
  for (const auto& g : grabbers) g->doneDevice();
  gInstances.clear();
}

void SGGrabberManager::DoDone() {
  gSeqGrab = false;
  gInstances.clear();
  gGrabberState = 0;
}

void SGGrabberManager::IdleProc() {
  if (!gRealStart || !gSeqGrab) return;
  for (const auto& g : QList(gInstances)) g->drainQueue();
}

OSStatus SGGrabberManager::WriteCallback(const AudioGrabber::Channel* channel, const void* data, size_t length,
                                         int64_t* offset, const QByteArray* packetDescriptions, int64_t timeValue) {
  if (!gRealStart) return 0;
  for (const auto& g : QList(gInstances))
    AudioGrabber::WriteToMovie(g.get(), data, length, offset, timeValue, packetDescriptions, channel);
  return 0;
}

}  // namespace tvx
