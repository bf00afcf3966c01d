#include "audio/AudioGrabber.h"

#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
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
  // The latest arrival: bytes received by then and its Clock time (under markMutex).
  std::mutex markMutex;
  uint64_t markBytes = 0;
  double markTime = 0;
  // Main thread: bytes handed out so far, and the capture time of the run being handed out.
  uint64_t drained = 0;
  double runStartTime = -1;

  double bytesPerSecond() const { return format.mSampleRate * format.mBytesPerFrame; }

  // On the stream's thread.
  void onData(const void* data, size_t bytes) {
    if (!ready.load(std::memory_order_acquire) || !capturing.load(std::memory_order_acquire)) return;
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
    const uint64_t total = received.fetch_add(bytes, std::memory_order_acq_rel) + bytes;
    {
      std::lock_guard lock(markMutex);
      markBytes = total;
      markTime = Clock::current().now();
    }
    arrived.notify_all();
  }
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

bool AudioGrabber::shouldWriteBuffer(size_t, size_t* skipBytes) {
  *skipBytes = 0;
  return true;
}

double AudioGrabber::bufferCaptureTime(size_t length) const {
  if (channel_ && channel_->runStartTime >= 0) return channel_->runStartTime;
  const double rate = asbd_.mSampleRate * asbd_.mBytesPerFrame;
  return Clock::current().now() - (rate > 0 ? double(length) / rate : 0.0);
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
  Channel* raw = ch.get();
  AudioRecordStreamOptions o;
  o.source = uid;
  o.format = AudioRecordStreamOptions::Int16IfSource16;
  o.fragmentFrames = 2048;
  // The stream runs from here on and what arrives before the start is dropped: a corked stream
  // asks for no latency, so a source that follows it (a null sink's monitor) would deliver its
  // first sound up to its longest block (2 s) after the uncorking.
  o.streamName = QStringLiteral("Tavolux capture");
  OSStatus status = kAudioNoError;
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
  AudioRecordStream::runExclusive([raw] { raw->ready = true; });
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
  uint64_t markBytes;
  double markTime;
  {
    std::lock_guard lock(ch->markMutex);
    markBytes = ch->markBytes;
    markTime = ch->markTime;
  }
  // A run's first frame was captured as long before the latest arrival as the sound queued
  // from it up to that arrival lasts.
  const double rate = ch->bytesPerSecond();
  channel_->queue->drain(
      [ch, markBytes, markTime, rate](const void* data, size_t bytes) {
        ch->runStartTime = rate > 0 ? markTime - (double(markBytes) - double(ch->drained)) / rate : markTime;
        ch->drained += bytes;
        SGGrabberManager::WriteCallback(ch, data, bytes, nullptr, nullptr, 0);
      },
      final);
  ch->runStartTime = -1;
  if (channel_->queue->takeOverflowNotice())
    logLine(QStringLiteral("Sound capture of '%1' fell behind: the lost sound is written as silence")
                .arg(channel_->deviceName));
}

uint64_t AudioGrabber::receivedBytes() const { return channel_ ? channel_->received.load() : 0; }

bool AudioGrabber::waitForReceived(uint64_t bytes, double seconds) const {
  if (!channel_) return false;
  std::unique_lock lock(channel_->mutex);
  // The stream thread notifies without the lock: short slices catch a notice that came between
  // the check and the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (channel_->received.load() < bytes && !channel_->ended.load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    channel_->arrived.wait_for(lock, std::chrono::milliseconds(10));
  }
  return channel_->received.load() >= bytes;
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
  size_t skip = 0;
  if (!status && !g->shouldWriteBuffer(length, &skip)) {
    g->dataProcFinished_ = true;
    return 0;
  }
  if (!status) {
    const AudioStreamBasicDescription& f = g->asbd_;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (f.mBytesPerPacket != 0) {
      skip = std::min(skip, length) / f.mBytesPerPacket * f.mBytesPerPacket;
      bytes += skip;
      length -= skip;
      const size_t packets = length / f.mBytesPerPacket;
      const uint32_t samples = uint32_t(packets * f.mFramesPerPacket);
      if (samples && !g->track_->appendSamples(bytes, packets * f.mBytesPerPacket, samples, 1, g->descriptionIndex_))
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
            !g->track_->appendSample(bytes + start, size, f.mFramesPerPacket, {}, g->descriptionIndex_)) {
          status = kErrAddPacket;
          break;
        }
      }
    }
  }
  g->dataProcFinished_ = true;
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
