#include "clips/AudioTrackPlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
}

#include <QThread>
#include <QtEndian>
#include <cmath>
#include <limits>

#include "platform/audio/PulseStreams.h"
#include "platform/foundation/Log.h"
#include "platform/movie/CodecConfig.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/foundation/HandOff.h"

namespace tvx {

using audio::EffectUnit;

// ---- outputs

bool PulledAudioOutput::start(Render render) {
  std::lock_guard<std::mutex> lock(mutex_);
  render_ = std::move(render);
  return true;
}

void PulledAudioOutput::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  render_ = nullptr;
}

bool PulledAudioOutput::pull(float* left, float* right, int frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!render_) {
    std::fill(left, left + frames, 0.f);
    std::fill(right, right + frames, 0.f);
    return false;
  }
  for (int at = 0; at < frames; at += kPlayerBlockFrames)
    render_(left + at, right + at, std::min(kPlayerBlockFrames, frames - at));
  return true;
}

namespace {

// Interleaves 512-frame blocks into what the server asks for; the part of a block it did not
// take yet waits for the next request. The buffer holds at most 100 ms.
class SoundServerOutput : public AudioChainOutput {
 public:
  explicit SoundServerOutput(QString name) : name_(std::move(name)) {}
  ~SoundServerOutput() override { stop(); }
  bool start(Render render) override {
    stop();
    render_ = std::move(render);
    carried_ = 0;
    OSStatus status = 0;
    // The server's default sink at the time of the start.
    stream_ = AudioPlaybackStream::open(
        QStringLiteral("@DEFAULT_SINK@"), kPlayerSampleRate, 2, uint32_t(kPlayerSampleRate / 10),
        [this](float* data, size_t bytes) { fill(data, bytes / (2 * sizeof(float))); },
        [](const QString& why) { logLine(QStringLiteral("clip sound stream ended: %1").arg(why)); }, &status);
    if (!stream_) logLine(QStringLiteral("AUGraphStart error %1").arg(status));
    return stream_ != nullptr;
  }
  void stop() override { stream_.reset(); }

 private:
  void fill(float* data, size_t frames) {
    while (frames > 0) {
      if (carried_ == 0) {
        render_(left_, right_, kPlayerBlockFrames);
        carried_ = kPlayerBlockFrames;
      }
      const size_t from = size_t(kPlayerBlockFrames - carried_);
      const size_t n = std::min<size_t>(frames, size_t(carried_));
      for (size_t i = 0; i < n; ++i) data[2 * i] = left_[from + i], data[2 * i + 1] = right_[from + i];
      data += 2 * n;
      frames -= n;
      carried_ -= int(n);
    }
  }

  QString name_;
  Render render_;
  std::unique_ptr<AudioPlaybackStream> stream_;
  float left_[kPlayerBlockFrames] = {}, right_[kPlayerBlockFrames] = {};
  int carried_ = 0;
};

}  // namespace

std::unique_ptr<AudioChainOutput> makeSoundServerOutput(const QString& streamName) {
  return std::make_unique<SoundServerOutput>(streamName);
}

// ---- extraction parameters

int GetTrackExtractionParameters(const MovieTrack* track, TrackExtractionParameters* out) {
  if (!track || !out) return -50;
  const SampleDescription* description = track->sampleDescription(1);
  auto config = track->codecConfig(1);
  if (!description || !config || !config->isAudio()) return -2010;  // no usable sound description
  const AVCodecParameters* p = config->parameters();
  out->sampleRate = config->sampleRate();
  out->channels = config->channels();
  char layout[64] = {};
  av_channel_layout_describe(&p->ch_layout, layout, sizeof layout);
  out->channelLayout = QString::fromLatin1(layout);
  out->cookie = p->extradata_size > 0 ? QByteArray(reinterpret_cast<const char*>(p->extradata), p->extradata_size)
                                      : QByteArray();
  out->description = description->entry;
  out->codec = description->format;
  return 0;
}

// ---- the track reader

struct TrackSoundReader::Impl {
  const MovieTrack* track = nullptr;
  std::unique_ptr<AudioDecoder> decoder;
  SwrContext* swr = nullptr;
  int inChannels = 0, outChannels = 0;
  int requestedRate = int(kPlayerSampleRate);
  double rate = kPlayerSampleRate;
  uint64_t nextSample = 1;
  int64_t framesRead = 0;
  bool damaged = false;
  bool sourceDone = true;
  bool ended = true;
  int64_t dropFrames = 0;
  int64_t framesLeft = 0;
  QByteArray packet;
  std::vector<float> decoded;
  std::vector<float> fifoL, fifoR;
  size_t fifoRead = 0;

  ~Impl() { swr_free(&swr); }

  bool open() {
    auto config = track ? track->codecConfig(1) : nullptr;
    if (!config) return false;
    decoder = AudioDecoder::create(*config);
    if (!decoder) return false;
    inChannels = decoder->channels();
    outChannels = inChannels == 1 ? 1 : 2;
    rate = requestedRate > 0 ? double(requestedRate) : double(decoder->sampleRate());
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, outChannels);
    int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLTP, int(rate), &inLayout,
                                 AV_SAMPLE_FMT_FLT, decoder->sampleRate(), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(swr) < 0) return false;
    decoded.reserve(65536);
    fifoL.reserve(65536);
    fifoR.reserve(65536);
    return true;
  }

  void convert(const float* interleaved, int frames) {
    const int room = swr_get_out_samples(swr, frames);
    if (room <= 0) return;
    const size_t at = fifoL.size();
    fifoL.resize(at + size_t(room));
    fifoR.resize(at + size_t(room));
    uint8_t* dst[2] = {reinterpret_cast<uint8_t*>(fifoL.data() + at), reinterpret_cast<uint8_t*>(fifoR.data() + at)};
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(interleaved)};
    const int got = swr_convert(swr, dst, room, frames > 0 ? src : nullptr, frames);
    const size_t n = size_t(std::max(got, 0));
    fifoL.resize(at + n);
    fifoR.resize(at + n);
    if (outChannels == 1) std::copy(fifoL.begin() + long(at), fifoL.end(), fifoR.begin() + long(at));
  }

  void endSource() {
    if (sourceDone) return;
    sourceDone = true;
    decoded.clear();
    decoder->drain(&decoded);
    if (!decoded.empty()) convert(decoded.data(), int(decoded.size() / size_t(inChannels)));
    convert(nullptr, 0);  // what the resampler holds back
  }

  // Reads packets until `frames` converted frames wait or the source ends.
  void fill(size_t frames) {
    while (!sourceDone && fifoL.size() - fifoRead < frames) {
      if (nextSample > track->sampleCount()) {
        endSource();
        break;
      }
      uint32_t count = 0;
      QString error;
      packet.clear();
      if (!track->readSamples(nextSample, 4096, &packet, &count, &error) || count == 0) {
        logLine(QStringLiteral("sound track damaged at sample %1: %2").arg(nextSample).arg(error));
        sourceDone = true;  // the sound ends at the damage
        damaged = true;
        break;
      }
      nextSample += count;
      decoded.clear();
      if (!decoder->decode(packet, &decoded)) {
        logLine(QStringLiteral("sound track damaged at sample %1: the packet does not decode").arg(nextSample - count));
        sourceDone = true;
        damaged = true;
        break;
      }
      if (!decoded.empty()) convert(decoded.data(), int(decoded.size() / size_t(inChannels)));
    }
  }
};

TrackSoundReader::TrackSoundReader(const MovieTrack* track, int outputRate) : d(std::make_unique<Impl>()) {
  d->track = track;
  d->requestedRate = outputRate;
  if (!d->open()) d->decoder.reset();
}

TrackSoundReader::~TrackSoundReader() = default;

bool TrackSoundReader::valid() const { return d->decoder != nullptr; }

bool TrackSoundReader::ended() const { return d->ended; }
int TrackSoundReader::sampleRate() const { return int(d->rate); }
int TrackSoundReader::sourceChannels() const { return d->inChannels; }
int64_t TrackSoundReader::framesRead() const { return d->framesRead; }
bool TrackSoundReader::damaged() const { return d->damaged; }

void TrackSoundReader::seek(double seconds, double endSeconds) {
  d->fifoL.clear();
  d->fifoR.clear();
  d->fifoRead = 0;
  d->ended = true;
  d->sourceDone = true;
  d->framesRead = 0;
  d->damaged = false;
  if (!valid() || d->track->sampleCount() == 0) return;
  seconds = std::max(seconds, 0.0);
  const double scale = d->track->mediaTimeScale();
  const int64_t target = int64_t(seconds * scale);
  uint64_t sample = d->track->sampleAtDecodeTime(target);
  // A compressed packet depends on the one before it: start one early and drop its frames.
  if (sample > 1 && d->track->sampleDuration(sample) > 1) --sample;
  d->nextSample = sample;
  d->decoder->flush();
  swr_close(d->swr);
  swr_init(d->swr);
  d->dropFrames = std::llround(double(target - d->track->decodeTime(sample)) / scale * d->rate);
  d->framesLeft = endSeconds < 0 ? std::numeric_limits<int64_t>::max()
                                 : std::max<int64_t>(0, std::llround((endSeconds - seconds) * d->rate));
  d->sourceDone = false;
  d->ended = d->framesLeft == 0;
}

int TrackSoundReader::read(float* left, float* right, int frames) {
  if (d->ended) return 0;
  while (d->dropFrames > 0) {
    d->fill(size_t(std::min<int64_t>(d->dropFrames, 8192)));
    const size_t have = d->fifoL.size() - d->fifoRead;
    if (have == 0) break;
    const size_t n = std::min<size_t>(have, size_t(d->dropFrames));
    d->fifoRead += n;
    d->dropFrames -= int64_t(n);
  }
  const size_t want = size_t(std::min<int64_t>(frames, d->framesLeft));
  d->fill(want);
  const size_t n = std::min(want, d->fifoL.size() - d->fifoRead);
  std::copy_n(d->fifoL.data() + d->fifoRead, n, left);
  std::copy_n(d->fifoR.data() + d->fifoRead, n, right);
  d->fifoRead += n;
  d->framesLeft -= int64_t(n);
  d->framesRead += int64_t(n);
  if (d->fifoRead > 32768 && d->fifoRead * 2 > d->fifoL.size()) {
    d->fifoL.erase(d->fifoL.begin(), d->fifoL.begin() + long(d->fifoRead));
    d->fifoR.erase(d->fifoR.begin(), d->fifoR.begin() + long(d->fifoRead));
    d->fifoRead = 0;
  }
  if (n < size_t(frames) && (d->framesLeft == 0 || (d->sourceDone && d->fifoRead == d->fifoL.size()))) d->ended = true;
  return int(n);
}

// ---- the chain and the render side

struct AudioTrackPlayer::Chain {
  std::vector<std::unique_ptr<EffectUnit>> units;
  int latency = 0;
  void process(float* l, float* r, int frames) {
    for (auto& u : units) u->render(l, r, frames);
  }
};

struct AudioTrackPlayer::RenderState {
  // Handed over by the main thread; the render thread takes them when it gets the lock.
  std::mutex handoff;
  std::shared_ptr<Chain> pendingChain;
  bool chainPending = false;
  std::vector<AudioMuteSpan> pendingPhases;
  bool phasesPending = false;
  std::vector<std::shared_ptr<Chain>> retired;  // freed by the main thread

  // Render thread only (the main thread sets them while the output is stopped).
  std::shared_ptr<Chain> chain;
  std::unique_ptr<TrackSoundReader> reader;
  std::vector<AudioMuteSpan> phases;  // sorted by start
  int64_t position = 0;               // output frames of the source at the next block
  int64_t skipFrames = 0;             // chain output dropped to make up for its latency
  double endSeconds = -1;             // the out point (none: the source's end)
  int64_t tailLeft = -1;              // after the source ended: frames the chain still owes
  bool inMute = false;
  size_t nextPhase = 0;  // the phase whose start is awaited
  int64_t nextPlay = 0;
  bool endPosted = false;
  uint64_t run = 0;
  std::vector<float> scratchL = std::vector<float>(kPlayerBlockFrames), scratchR = std::vector<float>(kPlayerBlockFrames);

  static int64_t frameOf(double seconds) { return int64_t(std::floor(seconds * kPlayerSampleRate)); }

  // Where the phases stand at `position`: inside one (silent from the first block), or before
  // the next.
  void locateMutePhases() {
    inMute = false;
    nextPhase = 0;
    while (nextPhase < phases.size() && frameOf(phases[nextPhase].endTime) < position) ++nextPhase;
    if (nextPhase < phases.size() && frameOf(phases[nextPhase].startTime) < position) {
      inMute = true;
      nextPlay = frameOf(phases[nextPhase].endTime);
      ++nextPhase;
    }
  }
  // After a block was rendered at `position`: whole blocks are silenced; the block that starts
  // at or past a phase start still sounds, the first one that starts at or past its end is
  // the last silent one.
  void muteStep(float* l, float* r, int frames) {
    if (inMute) {
      std::fill(l, l + frames, 0.f);
      std::fill(r, r + frames, 0.f);
      if (position >= nextPlay) inMute = false;
    } else if (nextPhase < phases.size() && position >= frameOf(phases[nextPhase].startTime)) {
      inMute = true;
      nextPlay = frameOf(phases[nextPhase].endTime);
      ++nextPhase;
    }
  }
};

namespace {
AudioTrackPlayer::ViewFactory& viewFactory() {
  static AudioTrackPlayer::ViewFactory factory;
  return factory;
}
}  // namespace

void AudioTrackPlayer::setViewFactory(ViewFactory factory) { viewFactory() = std::move(factory); }

AudioTrackPlayer::AudioTrackPlayer(const MovieTrack* track, std::unique_ptr<AudioChainOutput> output)
    : track_(track), output_(std::move(output)), state_(std::make_unique<RenderState>()) {
  if (!output_) output_ = makeSoundServerOutput(QStringLiteral("Tavolux clip sound"));
  state_->reader = std::make_unique<TrackSoundReader>(track_);
  setEffectDictionaries({});
}

AudioTrackPlayer::~AudioTrackPlayer() {
  if (output_) output_->stop();
  for (EffectUnit* u : units_) u->setParameterListener(nullptr);
}

EffectUnit* AudioTrackPlayer::unitAtIndex(int index) const {
  return index >= 0 && index < int(units_.size()) ? units_[size_t(index)] : nullptr;
}

int AudioTrackPlayer::latencyFrames() const { return chain_ ? chain_->latency : 0; }

const TrackSoundReader& AudioTrackPlayer::reader() const { return *state_->reader; }

QVariant AudioTrackPlayer::configurationKey(uint32_t subtype, int k) {
  if (k == 0) return QVariant::fromValue<qlonglong>(subtype);
  return QStringLiteral("%1#%2").arg(subtype).arg(k);
}

void AudioTrackPlayer::setEffectDictionaries(const QList<QVariantMap>& effects) {
  // An unchanged list keeps the running chain (and its sound).
  if (graphInitialized_ && chain_ && effects == effects_) return;
  const Dictionary snapshot = unitConfigurations();
  effects_ = effects;
  if (!track_) return;
  if (!rebuildAudioGraph(&snapshot))
    logLine(QStringLiteral("rebuilding audio graph failed"));
}

bool AudioTrackPlayer::rebuildAudioGraph(const Dictionary* settings) {
  for (EffectUnit* u : units_) u->setParameterListener(nullptr);
  units_.clear();
  chain_.reset();
  TrackExtractionParameters parameters;
  bool ok = GetTrackExtractionParameters(track_, &parameters) == 0 && state_->reader->valid();
  auto chain = std::make_shared<Chain>();
  if (ok) {
    for (const QVariantMap& effect : effects_) {
      auto unit = audio::makeEffectUnit(effect.value(QStringLiteral("AudioUnitType")).toUInt(),
                                        effect.value(QStringLiteral("filter")).toUInt());
      if (!unit) {
        logLine(QStringLiteral("AUGraphNewNode failed"));
        ok = false;
        break;
      }
      unit->initialize(kPlayerSampleRate, kPlayerBlockFrames);
      chain->latency += unit->latencyFrames();
      chain->units.push_back(std::move(unit));
    }
  }
  if (ok) {
    chain_ = chain;
    for (auto& u : chain_->units) units_.push_back(u.get());
    for (EffectUnit* u : units_)
      u->setParameterListener([this](uint32_t, float) {
        if (restoring_) return;
        // The change reaches the clip on the main thread, in the order of the changes.
        if (QThread::currentThread() == thread())
          configurationChanged();
        else
          QMetaObject::invokeMethod(this, [this] { configurationChanged(); }, Qt::QueuedConnection);
      });
    graphInitialized_ = true;
    // The settings go into the units before the render thread can take the chain, so a running
    // player never plays a block with the units at their defaults.
    if (settings) configureUnitsFromDictionary(*settings);
  }
  publish();
  currentUnitConfigurations_ = unitConfigurations();
  return ok;
}

void AudioTrackPlayer::publish() {
  std::lock_guard<std::mutex> lock(state_->handoff);
  state_->retired.clear();
  if (running_) {
    state_->pendingChain = chain_;
    state_->chainPending = true;
  } else {
    state_->chain = chain_;
    state_->chainPending = false;
    state_->pendingChain.reset();
  }
}

void AudioTrackPlayer::setMutePhases(const std::vector<AudioMuteSpan>& phases) {
  mutePhases_ = phases;
  std::stable_sort(mutePhases_.begin(), mutePhases_.end(),
                   [](const AudioMuteSpan& a, const AudioMuteSpan& b) { return a.startTime < b.startTime; });
  std::lock_guard<std::mutex> lock(state_->handoff);
  if (running_) {
    state_->pendingPhases = mutePhases_;
    state_->phasesPending = true;
  } else {
    state_->phases = mutePhases_;
  }
}

void AudioTrackPlayer::setTime(double seconds) { position_ = std::max(0.0, seconds); }

void AudioTrackPlayer::doStartMoviePreview(const double* seconds) {
  if (running_) return;
  if (!graphInitialized_ && !rebuildAudioGraph()) logLine(QStringLiteral("rebuilding audio graph failed"));
  if (seconds) setTime(*seconds);
  RenderState& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.handoff);
    s.chain = chain_;
    s.chainPending = false;
    s.pendingChain.reset();
    s.phases = mutePhases_;
    s.phasesPending = false;
  }
  // The chain's latency is made up by reading the source that much ahead: the first
  // `latency` frames the chain gives are dropped, so its output starts at the start time.
  const int latency = chain_ ? chain_->latency : 0;
  s.reader->seek(position_, outPoint_);
  s.endSeconds = outPoint_;
  s.tailLeft = -1;
  s.skipFrames = latency;
  s.position = RenderState::frameOf(position_);
  s.endPosted = false;
  ++s.run;
  s.locateMutePhases();
  for (EffectUnit* u : units_) u->reset();
  running_ = true;
  if (!output_->start([this](float* l, float* r, int n) { render(l, r, n); })) {
    logLine(QStringLiteral("AUGraphStart error %1").arg(-1));
  }
}

void AudioTrackPlayer::doStopMoviePreview() {
  if (!running_) return;
  output_->stop();
  running_ = false;
  // Reading goes on from where it stopped at the next start without a time.
  position_ = double(state_->position) / kPlayerSampleRate;
  std::lock_guard<std::mutex> lock(state_->handoff);
  if (state_->chainPending) state_->chain = state_->pendingChain;
  state_->chainPending = false;
  state_->pendingChain.reset();
  state_->retired.clear();
}

void AudioTrackPlayer::dataEnded() { doStopMoviePreview(); }

void AudioTrackPlayer::render(float* l, float* r, int frames) {
  RenderState& s = *state_;
  if (s.handoff.try_lock()) {
    if (s.chainPending) {
      s.retired.push_back(std::move(s.chain));
      s.chain = std::move(s.pendingChain);
      s.chainPending = false;
      if (s.chain) {
        for (auto& u : s.chain->units) u->reset();
        // The new chain has its own latency: it is fed again from the source frame that is
        // due now, and that much of its output is dropped, so the sound stays on time.
        if (s.tailLeft < 0) {
          s.reader->seek(double(s.position) / kPlayerSampleRate, s.endSeconds);
          s.skipFrames = s.chain->latency;
        }
      }
    }
    if (s.phasesPending) {
      s.phases.swap(s.pendingPhases);
      s.phasesPending = false;
      s.locateMutePhases();
    }
    s.handoff.unlock();
  }
  Chain* chain = s.chain.get();
  if (!chain) {  // no chain (a failed build): the clip is silent
    std::fill(l, l + frames, 0.f);
    std::fill(r, r + frames, 0.f);
    s.position += frames;
    return;
  }
  while (s.skipFrames > 0) {
    const int n = int(std::min<int64_t>(s.skipFrames, kPlayerBlockFrames));
    const int got = s.reader->read(s.scratchL.data(), s.scratchR.data(), n);
    std::fill(s.scratchL.begin() + got, s.scratchL.begin() + n, 0.f);
    std::fill(s.scratchR.begin() + got, s.scratchR.begin() + n, 0.f);
    chain->process(s.scratchL.data(), s.scratchR.data(), n);
    s.skipFrames -= n;
  }
  const int got = s.tailLeft < 0 ? s.reader->read(l, r, frames) : 0;
  std::fill(l + got, l + frames, 0.f);
  std::fill(r + got, r + frames, 0.f);
  chain->process(l, r, frames);
  s.muteStep(l, r, frames);
  s.position += frames;
  // The source ended: the chain still holds its latency's worth of sound, which comes out
  // over the next blocks (fed with silence) before the end is reported.
  if (s.tailLeft < 0 && got < frames && s.reader->ended()) s.tailLeft = int64_t(got) + chain->latency;
  if (s.tailLeft >= 0) s.tailLeft = std::max<int64_t>(0, s.tailLeft - frames);
  if (s.tailLeft == 0 && !s.endPosted) {
    s.endPosted = true;
    const uint64_t run = s.run;
    // The stop runs on the main thread; this thread does not wait for it.
    QMetaObject::invokeMethod(this, handedOff([this, run] {
                                if (state_->run == run) dataEnded();
                              }),
                              Qt::QueuedConnection);
  }
}

// ---- configurations and presets

Dictionary AudioTrackPlayer::unitConfigurations() const {
  Dictionary result;
  std::vector<uint32_t> seen;
  for (EffectUnit* u : units_) {
    const int k = int(std::count(seen.begin(), seen.end(), u->subtype()));
    seen.push_back(u->subtype());
    QVariantMap settings = audio::settingsDictionaryFromAudioUnit(u);
    if (settings.isEmpty()) continue;
    const QByteArray preset = presetDataForUnitAtIndex(int(seen.size()) - 1);
    if (!preset.isEmpty()) settings.insert(QStringLiteral("presetData"), preset);
    result.insert(configurationKey(u->subtype(), k), settings);
  }
  return result;
}

void AudioTrackPlayer::configureUnitsFromDictionary(const Dictionary& configurations) {
  restoring_ = true;
  for (EffectUnit* u : units_) {
    u->resetParametersToDefaults();
    u->setPresentPresetNumber(-1);
  }
  for (const auto& [key, value] : configurations) {
    uint32_t subtype = 0;
    int k = 0;
    if (key.typeId() == QMetaType::QString) {
      const QStringList parts = key.toString().split(QLatin1Char('#'));
      bool ok1 = false, ok2 = false;
      if (parts.size() != 2) continue;
      subtype = parts[0].toUInt(&ok1);
      k = parts[1].toInt(&ok2);
      if (!ok1 || !ok2 || k < 1) continue;
    } else {
      bool ok = false;
      subtype = uint32_t(key.toLongLong(&ok));
      if (!ok) continue;
    }
    int index = -1;
    for (size_t i = 0, seen = 0; i < units_.size(); ++i) {
      if (units_[i]->subtype() != subtype) continue;
      if (int(seen++) == k) {
        index = int(i);
        break;
      }
    }
    if (index < 0) continue;  // settings of a unit the list no longer has
    const QVariantMap settings = value.toMap();
    audio::configureUnitFromDictionary(units_[size_t(index)], settings);
    const QByteArray preset = settings.value(QStringLiteral("presetData")).toByteArray();
    if (!preset.isEmpty()) setPresetDataForUnitAtIndex(preset, index);
  }
  restoring_ = false;
  currentUnitConfigurations_ = unitConfigurations();
}

// The present preset as 8 bytes: the number (little-endian 32-bit) and four zero bytes where
// the running program keeps the name; no pointer value goes into a document.
QByteArray AudioTrackPlayer::presetDataForUnitAtIndex(int index) const {
  EffectUnit* u = unitAtIndex(index);
  if (!u || u->presentPreset() < 0) return {};
  QByteArray data(8, 0);
  qToLittleEndian<qint32>(u->presentPreset(), data.data());
  return data;
}

void AudioTrackPlayer::setPresetDataForUnitAtIndex(const QByteArray& data, int index) {
  EffectUnit* u = unitAtIndex(index);
  if (!u || data.size() < 4) return;
  const qint32 number = qFromLittleEndian<qint32>(data.constData());
  // Only the number counts; the settings stored beside it stay as they are.
  for (const audio::EffectPreset& p : u->factoryPresets())
    if (p.number == number) u->setPresentPresetNumber(number);
}

QList<QVariantMap> AudioTrackPlayer::presetsOfUnitAtIndex(int index) const {
  QList<QVariantMap> result;
  EffectUnit* u = unitAtIndex(index);
  if (!u) return result;
  for (const audio::EffectPreset& p : u->factoryPresets())
    result.append({{QStringLiteral("presetNumber"), p.number}, {QStringLiteral("presetName"), p.name}});
  return result;
}

int AudioTrackPlayer::indexOfCurrentlySelectedPresetForUnitAtIndex(int index) const {
  EffectUnit* u = unitAtIndex(index);
  if (!u) return -1;
  const auto& presets = u->factoryPresets();
  for (int i = 0; i < presets.size(); ++i)
    if (presets[i].number == u->presentPreset()) return i;
  return -1;
}

void AudioTrackPlayer::setPresetAtUnitIndex(int presetNumber, int index) {
  EffectUnit* u = unitAtIndex(index);
  if (!u) return;
  if (u->choosePreset(presetNumber) != audio::kUnitNoErr) logLine(QStringLiteral("error setting preset, %1").arg(presetNumber));
}

QObject* AudioTrackPlayer::propertiesViewForUnitAtIndex(int index) const {
  EffectUnit* u = unitAtIndex(index);
  if (!u || !viewFactory()) return nullptr;
  return viewFactory()(u);
}

void AudioTrackPlayer::configurationChanged() {
  const Dictionary previous = currentUnitConfigurations_;
  currentUnitConfigurations_ = unitConfigurations();
  if (delegate_) delegate_->registerForUndoWithPreviousConfiguration(previous);
}

}  // namespace tvx
