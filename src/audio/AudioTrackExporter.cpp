/*
 * Renders clips to sound off the caller's thread and writes them as one encoded track. exportTrack
 * and exportMix check their input and fill a Render with the encoder first, then one ClipStream
 * per clip, because a stream needs the encoder's rate and channel count; start adds the track and
 * launches the thread. loopConvert then pulls frames from the streams, encodes and appends them
 * block by block, and sets the track's edit at the end. Success, failure and cancelling all end in
 * a queued report, which joins the thread, frees the Render and calls the delegate. While the
 * thread runs, the Render belongs to it.
 */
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

// A failure to simulate: the step that should fail and, for the encoder and writer, the first
// block at which it does.
struct InjectedFault {
  AudioTrackExporter::Fault fault = AudioTrackExporter::Fault::None;
  int block = 0;
};
// Owns the waiting fault. It is swapped with a single atomic exchange, so whoever takes the
// pointer out is the one who deletes it.
std::atomic<InjectedFault*> gFault{nullptr};

// Takes the fault meant for this export (at most one export sees it).
InjectedFault takeFault() {
  InjectedFault* f = gFault.exchange(nullptr);
  InjectedFault result = f ? *f : InjectedFault{};
  delete f;
  return result;
}

}  // namespace

// One clip's sound at the output rate and channel count: its span of the source through its
// chain in blocks of 1024 internal frames, resampled, its mute phases silenced, as many frames
// as the span holds (or the source gave). Lives on the render thread once started.
struct AudioTrackExporter::ClipStream {
  // swr_free accepts a null context, so a stream that needs no resampler, or whose set-up broke
  // off early, is destroyed the same way.
  ~ClipStream() { swr_free(&swr); }
  // Position in the caller's clip list; a mix that breaks on this stream hands it to failedClip_.
  int index = 0;
  std::unique_ptr<AudioTrackPlayer> player;
  // Not owned: the player holds the output, so this pointer is dead as soon as the player is
  // reset.
  PulledAudioOutput* output = nullptr;
  SwrContext* swr = nullptr;  // only when the output rate is not the internal one
  double in = 0, out = 0;
  int rate = 0, ch = 0;
  int64_t startFrame = 0;  // a mix's: where its first frame goes in the output
  std::vector<std::pair<int64_t, int64_t>> mutes;  // output frames from the in point
  int64_t clipFrames = 0;  // frames made so far (muted ones included)
  // Length in output frames. setUpClip derives it from the requested span; refill replaces it with
  // the length really read once the source has ended.
  int64_t clipTarget = 0;
  // Frames asked of the chain so far at the internal rate, including those past the source's end.
  // Always a multiple of kBlockFrames.
  int64_t pulled = 0;
  bool started = false, sourceDone = false;
  int status = 0;
  std::vector<float> fifo;  // made, not yet read (interleaved)
  // Index in floats, not frames, of the first unread value in fifo. It moves by whole frames, so
  // it stays a multiple of ch.
  size_t head = 0;
  std::vector<float> left, right, mixed, resampled;

  // The source being done is not enough: the queue may still hold frames that read has not handed
  // out.
  bool finished() const { return sourceDone && head == fifo.size(); }

  // Must run on the render thread before the first read, since refill pulls into the buffers sized
  // here. The start time goes in through a local copy, so `in` keeps its value whatever the call
  // does with the pointer.
  void begin() {
    left.assign(kBlockFrames, 0.f);
    right.assign(kBlockFrames, 0.f);
    mixed.assign(size_t(kBlockFrames * ch), 0.f);
    double at = in;
    player->doStartMoviePreview(&at);
    started = true;
  }
  // Lets the source go (on the render thread, where the player lives).
  void end() {
    // refill already stops the player when the source ends, so only a stream that is let go early
    // is stopped here.
    if (started && !sourceDone && player) player->doStopMoviePreview();
    player.reset();
    output = nullptr;
  }

  // Appends frames and silences the part of them that lies in a mute span. Spans count from the
  // clip's first frame, so clipFrames must still be the count before this call: with 1024 frames
  // made, 1024 more coming and a span of 1500 to 3000, frames 476 to 1023 of the new block are
  // zeroed, and the next block continues the span.
  void put(const float* interleaved, int frames) {
    if (frames <= 0) return;
    const size_t at = fifo.size();
    fifo.insert(fifo.end(), interleaved, interleaved + size_t(frames) * size_t(ch));
    for (auto [a, b] : mutes) {
      const int64_t from = std::max(a, clipFrames), to = std::min(b, clipFrames + frames);
      if (to > from)
        std::fill(fifo.begin() + ptrdiff_t(at + size_t(from - clipFrames) * size_t(ch)),
                  fifo.begin() + ptrdiff_t(at + size_t(to - clipFrames) * size_t(ch)), 0.f);
    }
    clipFrames += frames;
  }

  // Takes up to the clip's length from the resampler (all it holds at the end).
  bool drain(const float* input, int frames) {
    if (!swr) {
      put(input, frames);
      return true;
    }
    // An upper bound for what this input and the frames already held inside the resampler can
    // give.
    const int room = swr_get_out_samples(swr, frames);
    // The extra frame keeps the buffer from being empty, so data() is a usable pointer even when
    // no output is expected.
    resampled.resize(size_t(std::max(room, 0) + 1) * size_t(ch));
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(resampled.data())};
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(input)};
    // A null input tells the resampler to flush its held frames; refill does that once, after the
    // last block.
    const int got = swr_convert(swr, dst, room, input ? src : nullptr, frames);
    if (got < 0) {
      status = kEncodeFailed;
      logLine(QStringLiteral("AudioConverterFillComplexBuffer error %1").arg(got));
      return false;
    }
    // Frames beyond the clip's length are dropped: with a target of 5000, 4900 made and 300
    // received, 100 are kept.
    put(resampled.data(), int(std::clamp<int64_t>(clipTarget - clipFrames, 0, got)));
    return true;
  }

  // One block of the source into the queue; at the source's end the rest.
  bool refill() {
    if (sourceDone) return true;
    output->pull(left.data(), right.data(), kBlockFrames);
    pulled += kBlockFrames;
    // Checked after the pull, because it is the pull that makes the reader advance and find damage
    // or the end.
    const TrackSoundReader& reader = player->reader();
    if (reader.damaged()) {
      logLine(QStringLiteral("GetMediaSample2 MyTrackRenderProc error %1").arg(kSourceDamaged));
      status = kSourceDamaged;
      return false;
    }
    int valid = kBlockFrames;
    bool last = false;
    if (reader.ended()) {
      // Everything read is out once the chain has given as many frames as went in.
      const int64_t total = reader.framesRead();
      // Cuts the last block to what the source held. For 2500 frames read, the third pull brings
      // pulled to 3072 and leaves 2500 - 2048 = 452 valid. If the end is noticed only on a pull
      // after a full last block, valid is 0 and that block is just the signal to finish.
      valid = int(std::clamp<int64_t>(total - (pulled - kBlockFrames), 0, kBlockFrames));
      last = pulled >= total;
      // The source may be shorter than the span, so the target follows what was read: 2500 frames
      // at an output rate half the internal one make 1250.
      clipTarget = std::llround(double(total) * rate / kPlayerSampleRate);
    }
    if (ch == 2) {
      for (int i = 0; i < valid; ++i) mixed[size_t(2 * i)] = left[size_t(i)], mixed[size_t(2 * i + 1)] = right[size_t(i)];
    } else {
      // Mono takes the mean of both sides, which cannot be louder than the louder side.
      for (int i = 0; i < valid; ++i) mixed[size_t(i)] = (left[size_t(i)] + right[size_t(i)]) * 0.5f;
    }
    if (valid > 0 && !drain(mixed.data(), valid)) return false;
    if (!last) return true;
    // Stopped here and marked done, so that end does not stop it a second time.
    player->doStopMoviePreview();
    sourceDone = true;
    if (swr && !drain(nullptr, 0)) return false;
    // A resampler that gave fewer frames than the clip's length is made up with silence.
    if (clipFrames < clipTarget) {
      const std::vector<float> zeros(size_t(clipTarget - clipFrames) * size_t(ch), 0.f);
      // The padding goes through put as well, so clipFrames reaches the target exactly and mute
      // spans keep their positions.
      put(zeros.data(), int(clipTarget - clipFrames));
    }
    return true;
  }

  // Up to `frames` frames into `dst` (added to it with `add`); fewer only at the clip's end;
  // -1 on a failure (`status`).
  int read(float* dst, int frames, bool add) {
    int got = 0;
    while (got < frames) {
      // The queue is emptied before each refill, so its storage is reused and head starts again at
      // 0.
      if (head == fifo.size()) {
        fifo.clear();
        head = 0;
        if (sourceDone) break;
        if (!refill()) return -1;
        continue;
      }
      // The queue holds whole frames only, so the division by ch leaves no remainder.
      const int n = int(std::min<size_t>(size_t(frames - got), (fifo.size() - head) / size_t(ch)));
      const float* from = fifo.data() + head;
      float* to = dst + size_t(got) * size_t(ch);
      const size_t count = size_t(n) * size_t(ch);
      if (add) {
        for (size_t i = 0; i < count; ++i) to[i] += from[i];
      } else {
        std::copy(from, from + count, to);
      }
      head += count;
      got += n;
    }
    // A queue that is never quite emptied would grow with each refill. The consumed part is cut
    // off only past four blocks (8192 floats in stereo), so the remaining values are not moved on
    // every read.
    if (head > size_t(4 * kBlockFrames * ch)) {
      fifo.erase(fifo.begin(), fifo.begin() + ptrdiff_t(head));
      head = 0;
    }
    return got;
  }
};

// Everything one export needs beyond the exporter's own fields. It is made anew for each export
// and freed by fail or, after the thread is joined, by report.
struct AudioTrackExporter::Render {
  std::unique_ptr<AudioEncoder> encoder;
  QByteArray description;
  uint32_t descriptionIndex = 0;
  int rate = 0, channels = 0;
  bool mix = false;
  int64_t mixFrames = 0;  // a mix's length
  // In clip order. A mix resets an entry once its clip is used up, so entries can be null while
  // the thread runs.
  std::vector<std::unique_ptr<ClipStream>> streams;
  InjectedFault fault;
};

void AudioTrackExporter::injectFault(Fault fault, int atBlock) {
  // A fault that was set but not yet taken is replaced and freed.
  delete gFault.exchange(new InjectedFault{fault, atBlock});
}

// Negative numbers count as unset too, whereas the codec is replaced only when 0. Fields already
// set stay: 1 channel with rate 0 becomes 1 channel at 44100.
AudioEncoderSettings AudioTrackExporter::filledFormat(AudioEncoderSettings f) {
  if (f.codec == 0) f.codec = fourCC("mp4a");
  if (f.sampleRate <= 0) f.sampleRate = 44100;
  if (f.channels <= 0) f.channels = 2;
  if (f.bitRate <= 0) f.bitRate = 128000;
  if (f.bitsPerChannel <= 0) f.bitsPerChannel = 16;
  return f;
}

AudioTrackExporter::AudioTrackExporter() = default;

// The render loop looks at stop_ between blocks, so the join waits for the block in hand and the
// closing steps. The thread uses this object until then, so it must end before the members go.
AudioTrackExporter::~AudioTrackExporter() {
  stop_ = true;
  joinRenderThread();
}

void AudioTrackExporter::setMutePhases(const std::vector<AudioMuteSpan>& phases) {
  mutePhases_ = phases;
  // A stable sort keeps phases with equal starts in the order given. The rendering itself takes
  // its mute spans from the Clip, not from this list.
  std::stable_sort(mutePhases_.begin(), mutePhases_.end(),
                   [](const AudioMuteSpan& a, const AudioMuteSpan& b) { return a.startTime < b.startTime; });
}

// Ends an export whose thread has not been started. It hands the status back so that callers can
// return it directly while the delegate still hears of the failure.
int AudioTrackExporter::fail(int status, int clip) {
  failureStatus_ = status;
  failedClip_ = clip;
  if (outTrack_ && outMovie_) outMovie_->removeTrack(outTrack_);
  outTrack_ = nullptr;
  render_.reset();
  // Told on a later turn, as the end of a rendering is.
  QMetaObject::invokeMethod(this, [this] { report(); }, Qt::QueuedConnection);
  return status;
}

int AudioTrackExporter::setUpEncoder(const AudioEncoderSettings& outFormat, const QString& channelLayout,
                                     bool autofillASBD) {
  Render& r = *render_;
  AudioEncoderSettings format = autofillASBD ? filledFormat(outFormat) : outFormat;
  // ClipStream mixes down to one or two channels only, so other counts are refused before an
  // encoder is made.
  if (format.sampleRate <= 0 || format.channels < 1 || format.channels > 2) {
    logLine(QStringLiteral("AudioConverterNew error %1 %2").arg(kFormatNotSupported).arg(QStringLiteral("fmt?")));
    return kFormatNotSupported;
  }
  if (!channelLayout.isEmpty()) {
    AVChannelLayout layout{};
    const bool known = av_channel_layout_from_string(&layout, channelLayout.toLatin1().constData()) == 0;
    // Read before the uninit, which clears the layout. "stereo" gives 2 here and is refused for a
    // mono format.
    const int n = layout.nb_channels;
    av_channel_layout_uninit(&layout);
    if (!known || n != format.channels) {
      logLine(QStringLiteral("AudioConverterSetProperty error %1 (layout %2 for %3 channels)")
                  .arg(kParameterError).arg(channelLayout).arg(format.channels));
      return kParameterError;
    }
  }
  QString error;
  r.encoder = AudioEncoder::create(format, &error);
  if (!r.encoder) {
    logLine(QStringLiteral("AudioConverterNew error %1 %2").arg(kFormatNotSupported).arg(error));
    return kFormatNotSupported;
  }
  // setUpClip computes resampling, mute spans and lengths from these two, so they have to be set
  // before any clip is.
  r.rate = format.sampleRate;
  r.channels = format.channels;
  // The injected fault yields an empty description and so takes the same path as an encoder that
  // has none.
  r.description = r.fault.fault == Fault::SoundDescription ? QByteArray() : r.encoder->sampleDescription();
  if (r.description.isEmpty()) {
    logLine(QStringLiteral("QTSoundDescriptionCreate error %1").arg(kFormatNotSupported));
    return kFormatNotSupported;
  }
  return 0;
}

int AudioTrackExporter::setUpClip(const Clip& clip, int index) {
  Render& r = *render_;
  // An empty span (end equal to start) is refused along with a reversed one.
  if (!clip.track || !std::isfinite(clip.startTime) || !std::isfinite(clip.fromTrackTime) ||
      !std::isfinite(clip.toTrackTime) || clip.fromTrackTime < 0 || !(clip.toTrackTime > clip.fromTrackTime)) {
    logLine(QStringLiteral("audio export: no track or an empty span (%1 to %2)").arg(clip.fromTrackTime).arg(clip.toTrackTime));
    return kParameterError;
  }
  // Only the status matters here: a track that cannot be extracted ends the set-up before a player
  // is built for it.
  TrackExtractionParameters parameters;
  if (int status = GetTrackExtractionParameters(clip.track, &parameters); status != 0) {
    logLine(QStringLiteral("GetTrackExtractionParameters error %1").arg(status));
    return status;
  }
  auto s = std::make_unique<ClipStream>();
  s->index = index;
  s->in = clip.fromTrackTime;
  s->out = clip.toTrackTime;
  s->rate = r.rate;
  s->ch = r.channels;
  s->startFrame = std::llround(clip.startTime * r.rate);
  // The clip's chain, as the preview has it: its effects with their unit settings.
  auto output = std::make_unique<PulledAudioOutput>();
  // Kept before the move below hands ownership to the player; refill pulls through this pointer.
  s->output = output.get();
  s->player = std::make_unique<AudioTrackPlayer>(clip.track, std::move(output));
  s->player->setTrackInternalStartTime(clip.fromTrackTime);
  s->player->setTrackInternalEndTime(clip.toTrackTime);
  s->player->setEffectDictionaries(clip.effectConfigurations);
  // The counts must match, so a clip with an effect that got no unit fails instead of being
  // rendered without it.
  if (!s->player->graphInitialized() || s->player->unitCount() != clip.effectConfigurations.size()) {
    logLine(QStringLiteral("BuildAUGraphPlayer error %1").arg(kParameterError));
    return kParameterError;
  }
  if (!clip.unitConfigurations.isEmpty()) s->player->configureUnitsFromDictionary(clip.unitConfigurations);
  if (r.rate != int(kPlayerSampleRate)) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, r.channels);
    // Layout and sample format are the same on both sides, interleaved float, so only the rate is
    // converted. On an error the stream's destructor frees the context.
    int rc = swr_alloc_set_opts2(&s->swr, &layout, AV_SAMPLE_FMT_FLT, r.rate, &layout, AV_SAMPLE_FMT_FLT,
                                 int(kPlayerSampleRate), 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (rc < 0 || swr_init(s->swr) < 0) {
      logLine(QStringLiteral("AudioConverterNew error %1 %2").arg(rc).arg(QStringLiteral("swr_init")));
      return kFormatNotSupported;
    }
  }
  // Mute spans in frames of the output, from the in point.
  for (const AudioMuteSpan& p : clip.mutePhases) {
    if (p.endTime <= s->in) continue;  // ends before the clip's span
    // For a span from 10 s to 20 s at 44100 Hz, a phase from 9 s to 11 s becomes frames 0 to
    // 44100. One from 25 s to 30 s starts beyond its capped end of 441000 and is dropped.
    const int64_t a = std::max<int64_t>(0, std::llround((p.startTime - s->in) * r.rate));
    const int64_t b = std::llround((std::min(p.endTime, s->out) - s->in) * r.rate);
    if (b > a) s->mutes.push_back({a, b});
  }
  const int64_t spanFrames = std::llround((s->out - s->in) * kPlayerSampleRate);
  // Rounded first to internal frames and then to output frames, as refill does, so a source that
  // gives the whole span leaves the target unchanged.
  s->clipTarget = std::llround(double(spanFrames) * r.rate / kPlayerSampleRate);
  r.streams.push_back(std::move(s));
  return 0;
}

int AudioTrackExporter::start() {
  Render& r = *render_;
  outTrack_ = outMovie_->addTrack(TrackKind::Sound, r.encoder->timeScale());
  outTrack_->setVolume(1.0);
  r.descriptionIndex = outTrack_->addSampleDescription(r.description);
  running_ = true;
  // Cleared before the thread starts, as joinRenderThread waits for it to become true.
  ended_ = false;
  thread_ = QThread::create([this] { loopConvert(); });
  // Their own queued calls never reach the main thread.
  for (auto& s : r.streams) s->player->moveToThread(thread_);
  // Comes last because loopConvert uses the track, the description index and the moved players.
  thread_->start();
  return 0;
}

int AudioTrackExporter::exportTrack(const MovieTrack* track, MovieWriter* toMovie, double startTime,
                                    double fromTrackTime, double toTrackTime, const AudioEncoderSettings& outFormat,
                                    const QList<QVariantMap>& effectConfigurations,
                                    const Dictionary& unitConfigurations, const QString& channelLayout,
                                    const std::vector<AudioMuteSpan>& mutePhases, bool autofillASBD,
                                    bool fakeStartTimeWithMute) {
  // thread_ stays set until report has joined it, so a finished but unreported export also blocks
  // a new one. fail is not used here, since it would free the Render the thread is working on.
  if (running_ || thread_) {
    logLine(QStringLiteral("audio export: an exporter renders one clip once"));
    return kParameterError;  // the running export reports for itself
  }
  failureStatus_ = 0;
  failedClip_ = -1;
  outMovie_ = toMovie;
  outTrack_ = nullptr;
  fillASBD_ = autofillASBD;
  fakeStartTimeWithMute_ = fakeStartTimeWithMute;
  // A negative start is placed at 0.
  exportedTrackStartTime_ = std::max(0.0, startTime);
  render_ = std::make_unique<Render>();
  render_->fault = takeFault();
  if (!toMovie) {
    logLine(QStringLiteral("audio export: no movie"));
    return fail(kParameterError);
  }
  // The clip's own start is 0 because the track as a whole is placed through
  // exportedTrackStartTime_.
  Clip clip{track, 0.0, fromTrackTime, toTrackTime, effectConfigurations, unitConfigurations, mutePhases};
  if (!track || !std::isfinite(startTime) || !std::isfinite(fromTrackTime) || !std::isfinite(toTrackTime) ||
      fromTrackTime < 0 || !(toTrackTime > fromTrackTime))
    return fail(setUpClip(clip, 0));
  if (int status = setUpEncoder(outFormat, channelLayout, autofillASBD)) return fail(status);
  if (int status = setUpClip(clip, 0)) return fail(status);
  setMutePhases(mutePhases);
  return start();
}

int AudioTrackExporter::exportMix(const std::vector<Clip>& clips, MovieWriter* toMovie, double length,
                                  const AudioEncoderSettings& outFormat, const QString& channelLayout,
                                  bool autofillASBD) {
  if (running_ || thread_) {
    logLine(QStringLiteral("audio export: an exporter renders one mix once"));
    return kParameterError;
  }
  failureStatus_ = 0;
  failedClip_ = -1;
  outMovie_ = toMovie;
  outTrack_ = nullptr;
  fillASBD_ = autofillASBD;
  fakeStartTimeWithMute_ = false;
  exportedTrackStartTime_ = 0;
  render_ = std::make_unique<Render>();
  render_->fault = takeFault();
  render_->mix = true;
  // A length of 0 is accepted: no block is written then, and loopConvert removes the empty track.
  if (!toMovie || !std::isfinite(length) || length < 0) {
    logLine(QStringLiteral("audio export: no movie or no length (%1)").arg(length));
    return fail(kParameterError);
  }
  if (int status = setUpEncoder(outFormat, channelLayout, autofillASBD)) return fail(status);
  // 2.5 s at 44100 Hz make 110250 frames. Clips running past this are cut off, and gaps, or an
  // empty clip list, give silence.
  render_->mixFrames = std::llround(length * render_->rate);
  for (size_t i = 0; i < clips.size(); ++i)
    if (int status = setUpClip(clips[i], int(i))) return fail(status, int(i));
  return start();
}

// Body of the render thread. The first error sets status and ends the loops, but the steps after
// them still run, so the sources are released, a failed track is removed and the end is reported.
void AudioTrackExporter::loopConvert() {
  Render& r = *render_;
  const int ch = r.channels;
  int status = 0;
  int block = 0;
  std::vector<EncodedSample> samples;
  int64_t written = 0;  // frames of the media so far (leading silence included)

  // Encodes and appends one block. Zero frames count as success, as a clip's last read may give
  // none. block also counts leading silence, and written grows only after the append worked,
  // because it becomes the edit's length.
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
                          appendEncodedSamples(outTrack_, samples, r.descriptionIndex);
    samples.clear();
    ++block;
    if (!appended) {
      logLine(QStringLiteral("AddMediaSample2 (outMedia) failed (%1)").arg(kWriteFailed));
      status = kWriteFailed;
      return false;
    }
    written += frames;
    return true;
  };

  std::vector<float> buffer(size_t(kBlockFrames * ch), 0.f);
  if (!r.mix) {
    ClipStream& s = *r.streams.front();
    // Leading silence goes through the encoder like the sound (raw zeros are not AAC).
    int64_t silence = 0;
    if (fakeStartTimeWithMute_) silence = int64_t(std::floor(double(r.rate) * exportedTrackStartTime_));
    // The buffer is still all zeros here, as nothing has been read into it. A start of 1.5 s at
    // 44100 Hz is 66150 frames: 64 full blocks and one of 614.
    for (int64_t left = silence; left > 0 && status == 0 && !stop_; left -= kBlockFrames)
      if (!encode(buffer.data(), int(std::min<int64_t>(left, kBlockFrames)))) break;
    if (status == 0 && !stop_) s.begin();
    while (status == 0 && !stop_) {
      const int n = s.read(buffer.data(), kBlockFrames, false);
      if (n < 0) {
        status = s.status;
        break;
      }
      if (!encode(buffer.data(), n)) break;
      // Tested after encoding, since the last, shorter read still has to be written: 2500 frames
      // come as 1024, 1024 and 452.
      if (s.finished()) break;
    }
  } else {
    // Every output block sums the clips that sound in it, each from its own first frame on.
    const int64_t total = r.mixFrames;
    std::vector<float> skipped;
    for (int64_t pos = 0; pos < total && status == 0 && !stop_;) {
      const int n = int(std::min<int64_t>(kBlockFrames, total - pos));
      std::fill(buffer.begin(), buffer.end(), 0.f);
      for (auto& stream : r.streams) {
        // Skips clips already used up and those whose first frame lies beyond this block, so a
        // source is opened only in the block where it begins.
        if (!stream || stream->startFrame >= pos + n) continue;
        ClipStream& s = *stream;
        if (!s.started) {
          s.begin();
          // A clip starting before 0 gives its part from 0 on.
          if (s.startFrame < pos) {
            // Happens only in the first block. A clip with startFrame -500 has 500 frames read and
            // thrown away, so its frame 500 falls on output frame 0.
            skipped.resize(size_t(pos - s.startFrame) * size_t(ch));
            if (s.read(skipped.data(), int(pos - s.startFrame), false) < 0) status = s.status;
          }
        }
        // A clip starting at frame 1500 enters the block at 1024 with offset 476 and fills at most
        // the remaining 548 frames; in later blocks the offset is 0.
        const int64_t offset = std::max<int64_t>(0, s.startFrame - pos);
        if (status == 0 && s.read(buffer.data() + offset * ch, int(n - offset), true) < 0) status = s.status;
        if (status != 0) {
          failedClip_ = s.index;
          break;
        }
        if (s.finished()) {
          s.end();
          stream.reset();
        }
      }
      if (status != 0) break;
      // Clamped after all clips are added; doing it per clip would change sums that come back into
      // range.
      for (size_t i = 0; i < size_t(n) * size_t(ch); ++i) buffer[i] = std::clamp(buffer[i], -1.f, 1.f);
      if (!encode(buffer.data(), n)) break;
      pos += n;
    }
  }
  // The sources belong to this thread now: they go with it.
  for (auto& stream : r.streams)
    if (stream) stream->end();
  r.streams.clear();
  if (status == 0 && !stop_) {
    // The encoder may hold back frames until it is told that the input is over; they are appended
    // before the edit is set.
    if (!r.encoder->complete(&samples) || !appendEncodedSamples(outTrack_, samples, r.descriptionIndex)) {
      logLine(QStringLiteral("AddMediaSample2 (outMedia) failed (%1)").arg(kWriteFailed));
      status = kWriteFailed;
    }
  }
  if (status == 0 && !stop_) {
    outTrack_->setMediaStartTime(r.encoder->primingFrames());
    outTrack_->setEditDuration(written);
    if (fakeStartTimeWithMute_) {
      // The encoded silence already covers the time before the clip, so an offset as well would
      // delay it twice.
      exportedTrackStartTime_ = 0;
    }
    // The offset counts in the movie's time scale, not the track's: 1.5 s at a scale of 600 is
    // 900.
    outTrack_->setOffset(int64_t(double(outMovie_->timeScale()) * exportedTrackStartTime_));
    if (written == 0) {  // nothing of the source was there: no track
      outMovie_->removeTrack(outTrack_);
      outTrack_ = nullptr;
    }
  }
  // A cancelled export counts as failed even if it was stopped during the closing steps, so its
  // track is removed below. An earlier error keeps its own status.
  if (stop_ && status == 0) status = kParameterError;
  if (status != 0 && outTrack_) {
    outMovie_->removeTrack(outTrack_);
    outTrack_ = nullptr;
  }
  // Set before report is queued, as report chooses the delegate call by it.
  failureStatus_ = status;
  QMetaObject::invokeMethod(this, handedOff([this] { report(); }), Qt::QueuedConnection);
  // Last: after this the thread touches nothing of the exporter.
  std::lock_guard<std::mutex> lock(endLock_);
  // Set under the lock so that the waiting side cannot miss it. report may already be running by
  // now; it waits for this in joinRenderThread.
  ended_ = true;
  endedCondition_.notify_all();
}

// Does nothing without a thread, as after a failed set-up, so both report and the destructor can
// call it.
void AudioTrackExporter::joinRenderThread() {
  if (!thread_) return;
  {
    // A lock of our own (Qt's thread end is invisible to the thread checker).
    std::unique_lock<std::mutex> lock(endLock_);
    endedCondition_.wait(lock, [this] { return ended_; });
  }
  // ended_ comes just before the thread function returns, and a QThread must not be deleted while
  // it is still running.
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
}

void AudioTrackExporter::report() {
  // The join comes first because the thread works on render_. By the time the delegate is called,
  // thread_ is null and isRunning answers false.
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
