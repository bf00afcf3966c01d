#include "audio/AudioTrackExporter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <QThread>
#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/foundation/HandOff.h"

namespace tvx {

namespace {

struct InjectedFault {
  AudioTrackExporter::Fault fault = AudioTrackExporter::Fault::None;
  int block = 0;
};
std::atomic<InjectedFault*> gFault{nullptr};

// Takes the fault meant for this export (at most one export sees it).
InjectedFault takeFault() {
  InjectedFault* f = gFault.exchange(nullptr);
  InjectedFault result = f ? *f : InjectedFault{};
  delete f;
  return result;
}

}  // namespace

struct AudioTrackExporter::Render {
  ~Render() { swr_free(&swr); }
  std::unique_ptr<AudioTrackPlayer> player;
  PulledAudioOutput* output = nullptr;
  std::unique_ptr<AudioEncoder> encoder;
  uint32_t description = 0;
  SwrContext* swr = nullptr;  // only when the output rate is not the internal one
  int rate = 0, channels = 0;
  double in = 0, out = 0;
  InjectedFault fault;
};

void AudioTrackExporter::injectFault(Fault fault, int atBlock) {
  delete gFault.exchange(new InjectedFault{fault, atBlock});
}

AudioEncoderSettings AudioTrackExporter::filledFormat(AudioEncoderSettings f) {
  if (f.codec == 0) f.codec = fourCC("mp4a");
  if (f.sampleRate <= 0) f.sampleRate = 44100;
  if (f.channels <= 0) f.channels = 2;
  if (f.bitRate <= 0) f.bitRate = 128000;
  if (f.bitsPerChannel <= 0) f.bitsPerChannel = 16;
  return f;
}

AudioTrackExporter::AudioTrackExporter() = default;

AudioTrackExporter::~AudioTrackExporter() {
  stop_ = true;
  joinRenderThread();
}

void AudioTrackExporter::setMutePhases(const std::vector<AudioMuteSpan>& phases) {
  mutePhases_ = phases;
  std::stable_sort(mutePhases_.begin(), mutePhases_.end(),
                   [](const AudioMuteSpan& a, const AudioMuteSpan& b) { return a.startTime < b.startTime; });
}

int AudioTrackExporter::fail(int status) {
  failureStatus_ = status;
  if (outTrack_ && outMovie_) outMovie_->removeTrack(outTrack_);
  outTrack_ = nullptr;
  render_.reset();
  // Told on a later turn, as the end of a rendering is.
  QMetaObject::invokeMethod(this, [this] { report(); }, Qt::QueuedConnection);
  return status;
}

int AudioTrackExporter::exportTrack(const MovieTrack* track, MovieWriter* toMovie, double startTime,
                                    double fromTrackTime, double toTrackTime, const AudioEncoderSettings& outFormat,
                                    const QList<QVariantMap>& effectConfigurations,
                                    const Dictionary& unitConfigurations, const QString& channelLayout,
                                    const std::vector<AudioMuteSpan>& mutePhases, bool autofillASBD,
                                    bool fakeStartTimeWithMute) {
  if (running_ || thread_) {
    logLine(QStringLiteral("audio export: an exporter renders one clip once"));
    return kParameterError;  // the running export reports for itself
  }
  failureStatus_ = 0;
  outMovie_ = toMovie;
  outTrack_ = nullptr;
  fillASBD_ = autofillASBD;
  fakeStartTimeWithMute_ = fakeStartTimeWithMute;
  exportedTrackStartTime_ = std::max(0.0, startTime);
  render_ = std::make_unique<Render>();
  Render& r = *render_;
  r.fault = takeFault();
  r.in = fromTrackTime;
  r.out = toTrackTime;
  if (!track || !toMovie || !std::isfinite(startTime) || !std::isfinite(fromTrackTime) ||
      !std::isfinite(toTrackTime) || fromTrackTime < 0 || !(toTrackTime > fromTrackTime)) {
    logLine(QStringLiteral("audio export: no track, no movie or an empty span (%1 to %2)").arg(fromTrackTime).arg(toTrackTime));
    return fail(kParameterError);
  }

  AudioEncoderSettings format = autofillASBD ? filledFormat(outFormat) : outFormat;
  if (format.sampleRate <= 0 || format.channels < 1 || format.channels > 2) {
    logLine(QStringLiteral("AudioConverterNew error %1 %2").arg(kFormatNotSupported).arg(QStringLiteral("fmt?")));
    return fail(kFormatNotSupported);
  }
  if (!channelLayout.isEmpty()) {
    AVChannelLayout layout{};
    const bool known = av_channel_layout_from_string(&layout, channelLayout.toLatin1().constData()) == 0;
    const int n = layout.nb_channels;
    av_channel_layout_uninit(&layout);
    if (!known || n != format.channels) {
      logLine(QStringLiteral("AudioConverterSetProperty error %1 (layout %2 for %3 channels)")
                  .arg(kParameterError).arg(channelLayout).arg(format.channels));
      return fail(kParameterError);
    }
  }
  TrackExtractionParameters parameters;
  if (int status = GetTrackExtractionParameters(track, &parameters); status != 0) {
    logLine(QStringLiteral("GetTrackExtractionParameters error %1").arg(status));
    return fail(status);
  }
  QString error;
  r.encoder = AudioEncoder::create(format, &error);
  if (!r.encoder) {
    logLine(QStringLiteral("AudioConverterNew error %1 %2").arg(kFormatNotSupported).arg(error));
    return fail(kFormatNotSupported);
  }
  r.rate = format.sampleRate;
  r.channels = format.channels;

  // The clip's chain, as the preview has it: its effects with their unit settings.
  auto output = std::make_unique<PulledAudioOutput>();
  r.output = output.get();
  r.player = std::make_unique<AudioTrackPlayer>(track, std::move(output));
  r.player->setTrackInternalStartTime(fromTrackTime);
  r.player->setTrackInternalEndTime(toTrackTime);
  r.player->setEffectDictionaries(effectConfigurations);
  if (!r.player->graphInitialized() || r.player->unitCount() != effectConfigurations.size()) {
    logLine(QStringLiteral("BuildAUGraphPlayer error %1").arg(kParameterError));
    return fail(kParameterError);
  }
  if (!unitConfigurations.isEmpty()) r.player->configureUnitsFromDictionary(unitConfigurations);

  const QByteArray description = r.fault.fault == Fault::SoundDescription ? QByteArray() : r.encoder->sampleDescription();
  if (description.isEmpty()) {
    logLine(QStringLiteral("QTSoundDescriptionCreate error %1").arg(kFormatNotSupported));
    return fail(kFormatNotSupported);
  }
  if (r.rate != int(kPlayerSampleRate)) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, r.channels);
    int rc = swr_alloc_set_opts2(&r.swr, &layout, AV_SAMPLE_FMT_FLT, r.rate, &layout, AV_SAMPLE_FMT_FLT,
                                 int(kPlayerSampleRate), 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (rc < 0 || swr_init(r.swr) < 0) {
      logLine(QStringLiteral("AudioConverterNew error %1 %2").arg(rc).arg(QStringLiteral("swr_init")));
      return fail(kFormatNotSupported);
    }
  }
  outTrack_ = toMovie->addTrack(TrackKind::Sound, r.encoder->timeScale());
  outTrack_->setVolume(1.0);
  r.description = outTrack_->addSampleDescription(description);
  setMutePhases(mutePhases);

  running_ = true;
  ended_ = false;
  thread_ = QThread::create([this] { loopConvert(); });
  r.player->moveToThread(thread_);  // its own queued calls never reach the main thread
  thread_->start();
  return 0;
}

void AudioTrackExporter::loopConvert() {
  Render& r = *render_;
  const int ch = r.channels;
  int status = 0;
  int block = 0;
  std::vector<EncodedSample> samples;
  int64_t written = 0;  // frames of the media so far (leading silence included)

  auto encode = [&](const float* interleaved, int frames) -> bool {
    if (frames <= 0) return true;
    if (r.fault.fault == Fault::Encoder && block >= r.fault.block) {
      logLine(QStringLiteral("AudioConverterFillComplexBuffer error %1").arg(kEncodeFailed));
      status = kEncodeFailed;
      return false;
    }
    if (!r.encoder->encode(interleaved, frames, &samples)) {
      logLine(QStringLiteral("AudioConverterFillComplexBuffer error %1").arg(kEncodeFailed));
      status = kEncodeFailed;
      return false;
    }
    const bool appended = !(r.fault.fault == Fault::Writer && block >= r.fault.block) &&
                          appendEncodedSamples(outTrack_, samples, r.description);
    samples.clear();
    if (!appended) {
      logLine(QStringLiteral("AddMediaSample2 (outMedia) failed (%1)").arg(kWriteFailed));
      status = kWriteFailed;
      return false;
    }
    written += frames;
    return true;
  };

  // Leading silence goes through the encoder like the sound (raw zeros are not AAC).
  int64_t silence = 0;
  if (fakeStartTimeWithMute_) silence = int64_t(std::floor(double(r.rate) * exportedTrackStartTime_));
  {
    const std::vector<float> zeros(size_t(kBlockFrames * ch), 0.f);
    for (int64_t left = silence; left > 0 && status == 0 && !stop_; left -= kBlockFrames)
      if (!encode(zeros.data(), int(std::min<int64_t>(left, kBlockFrames)))) break;
  }

  // Mute spans in frames of the output, from the in point.
  std::vector<std::pair<int64_t, int64_t>> mutes;
  for (const AudioMuteSpan& p : mutePhases_) {
    if (p.endTime <= r.in) continue;  // ends before the clip's span
    const int64_t a = std::max<int64_t>(0, std::llround((p.startTime - r.in) * r.rate));
    const int64_t b = std::llround((std::min(p.endTime, r.out) - r.in) * r.rate);
    if (b > a) mutes.push_back({a, b});
  }
  int64_t clipFrames = 0;  // output frames of the clip so far
  auto muteAndEncode = [&](float* interleaved, int frames) -> bool {
    for (auto [a, b] : mutes) {
      const int64_t from = std::max(a, clipFrames), to = std::min(b, clipFrames + frames);
      if (to > from) std::fill(interleaved + (from - clipFrames) * ch, interleaved + (to - clipFrames) * ch, 0.f);
    }
    if (!encode(interleaved, frames)) return false;
    clipFrames += frames;
    return true;
  };

  const int64_t spanFrames = std::llround((r.out - r.in) * kPlayerSampleRate);
  int64_t clipTarget = std::llround(double(spanFrames) * r.rate / kPlayerSampleRate);
  std::vector<float> left(kBlockFrames), right(kBlockFrames), mixed(size_t(kBlockFrames * ch));
  std::vector<float> resampled;
  // Takes up to the clip's length from the resampler (all it holds at the end).
  auto drain = [&](const float* input, int frames) -> bool {
    if (!r.swr) return muteAndEncode(mixed.data(), frames);
    const int room = swr_get_out_samples(r.swr, frames);
    resampled.resize(size_t(std::max(room, 0) + 1) * size_t(ch));
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(resampled.data())};
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(input)};
    const int got = swr_convert(r.swr, dst, room, input ? src : nullptr, frames);
    if (got < 0) {
      status = kEncodeFailed;
      logLine(QStringLiteral("AudioConverterFillComplexBuffer error %1").arg(got));
      return false;
    }
    const int n = int(std::min<int64_t>(got, clipTarget - clipFrames));
    return muteAndEncode(resampled.data(), std::max(n, 0));
  };

  if (status == 0 && !stop_) {
    double in = r.in;
    r.player->doStartMoviePreview(&in);
    const TrackSoundReader& reader = r.player->reader();
    int64_t pulled = 0;
    while (!stop_) {
      r.output->pull(left.data(), right.data(), kBlockFrames);
      pulled += kBlockFrames;
      if (reader.damaged()) {
        logLine(QStringLiteral("GetMediaSample2 MyTrackRenderProc error %1").arg(kSourceDamaged));
        status = kSourceDamaged;
        break;
      }
      int valid = kBlockFrames;
      bool last = false;
      if (reader.ended()) {
        // Everything read is out once the chain has given as many frames as went in.
        const int64_t total = reader.framesRead();
        valid = int(std::clamp<int64_t>(total - (pulled - kBlockFrames), 0, kBlockFrames));
        last = pulled >= total;
        clipTarget = std::llround(double(total) * r.rate / kPlayerSampleRate);
      }
      if (ch == 2) {
        for (int i = 0; i < valid; ++i) mixed[size_t(2 * i)] = left[size_t(i)], mixed[size_t(2 * i + 1)] = right[size_t(i)];
      } else {
        for (int i = 0; i < valid; ++i) mixed[size_t(i)] = (left[size_t(i)] + right[size_t(i)]) * 0.5f;
      }
      if (valid > 0 && !drain(mixed.data(), valid)) break;
      ++block;
      if (last) break;
    }
    r.player->doStopMoviePreview();
    if (status == 0 && !stop_ && r.swr) drain(nullptr, 0);
  }
  if (status == 0 && !stop_) {
    // A resampler that gave fewer frames than the clip's length is made up with silence.
    const std::vector<float> zeros(size_t(kBlockFrames * ch), 0.f);
    while (status == 0 && clipFrames < clipTarget) {
      std::vector<float> pad(zeros);
      if (!muteAndEncode(pad.data(), int(std::min<int64_t>(clipTarget - clipFrames, kBlockFrames)))) break;
    }
  }
  if (status == 0 && !stop_) {
    if (!r.encoder->complete(&samples) || !appendEncodedSamples(outTrack_, samples, r.description)) {
      logLine(QStringLiteral("AddMediaSample2 (outMedia) failed (%1)").arg(kWriteFailed));
      status = kWriteFailed;
    }
  }
  if (status == 0 && !stop_) {
    outTrack_->setMediaStartTime(r.encoder->primingFrames());
    outTrack_->setEditDuration(written);
    if (fakeStartTimeWithMute_) {
      exportedTrackStartTime_ = 0;
    }
    outTrack_->setOffset(int64_t(double(outMovie_->timeScale()) * exportedTrackStartTime_));
    if (written == 0) {  // nothing of the source was there: no track
      outMovie_->removeTrack(outTrack_);
      outTrack_ = nullptr;
    }
  }
  if (stop_ && status == 0) status = kParameterError;
  if (status != 0 && outTrack_) {
    outMovie_->removeTrack(outTrack_);
    outTrack_ = nullptr;
  }
  // The player belongs to this thread now: it goes with it.
  r.player.reset();
  failureStatus_ = status;
  QMetaObject::invokeMethod(this, handedOff([this] { report(); }), Qt::QueuedConnection);
  // Last: after this the thread touches nothing of the exporter.
  std::lock_guard<std::mutex> lock(endLock_);
  ended_ = true;
  endedCondition_.notify_all();
}

void AudioTrackExporter::joinRenderThread() {
  if (!thread_) return;
  {
    // A lock of our own (Qt's thread end is invisible to the thread checker).
    std::unique_lock<std::mutex> lock(endLock_);
    endedCondition_.wait(lock, [this] { return ended_; });
  }
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
}

void AudioTrackExporter::report() {
  joinRenderThread();
  render_.reset();
  running_ = false;
  // Last: the delegate may release the exporter.
  if (!delegate_) return;
  if (failureStatus_ != 0)
    delegate_->audioExportFailed(this);
  else
    delegate_->audioExportDone(this);
}

}  // namespace tvx
