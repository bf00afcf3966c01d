/*
 * Converts a movie into one new file by sending composed pictures and mixed sound through encoders
 * into a sink, which hides whether our movie writer or a libavformat muxer stores them.
 * transcodeMovie() settles what to export, sets up the encoders, then the sink, and loops over the
 * frames. A worker thread draws pictures ahead while the calling thread encodes them and brings
 * the sound up to the same time, so both streams grow together. The encoders must be completed and
 * their last samples written before the sink closes; a failure or cancel during encoding abandons
 * the sink instead.
 */
#include "export/library/LibraryTranscoder.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "clips/AudioTrackPlayer.h"
#include "export/library/MovieCompositor.h"
#include "platform/foundation/Log.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/ForeignWriter.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"

namespace tvx {

namespace {

constexpr int kSoundBlockFrames = 4096;

bool isSoundTrack(const MovieTrack& t) { return t.isEnabled() && t.kind() == TrackKind::Sound && t.sampleCount() > 0; }

// Where encoded samples go: our movie writer or a libavformat muxer.
class Sink {
 public:
  virtual ~Sink() = default;
  // `frameDuration`: of each frame in 1/600 s (constant frame rate).
  virtual bool addVideo(const QByteArray& description, QSize size, int64_t frameDuration, QString* error) = 0;
  // `priming` counts the frames the encoder puts before the real sound, in `timeScale` units; a
  // sink has to keep them out of playback.
  virtual bool addSound(const QByteArray& description, uint32_t timeScale, int64_t priming, QString* error) = 0;
  virtual bool writeVideo(const std::vector<EncodedSample>& samples, QString* error) = 0;
  virtual bool writeSound(const std::vector<EncodedSample>& samples, QString* error) = 0;
  // `soundFrames`: the sound's length without priming and padding.
  virtual bool close(int64_t soundFrames, QString* error) = 0;
  // Takes the place of close() when encoding stops early.
  virtual void abandon() = 0;
};

// The track pointers come from `movie_`, which has to outlive their use. They stay null for a
// stream that was not added, so the write methods need the matching add call first.
class QuickTimeSink : public Sink {
 public:
  static std::unique_ptr<QuickTimeSink> create(const QString& path, QString* error) {
    auto movie = MovieWriter::create(path, {}, error);
    if (!movie) return nullptr;
    auto s = std::make_unique<QuickTimeSink>();
    s->movie_ = std::move(movie);
    return s;
  }
  bool addVideo(const QByteArray& description, QSize size, int64_t, QString*) override {
    // The scale of 600 matches the 1/600 s display times transcodeMovie() gives the video encoder.
    video_ = movie_->addTrack(TrackKind::Video, 600);
    video_->setDimensions(size.width(), size.height());
    videoDescription_ = video_->addSampleDescription(description);
    return true;
  }
  bool addSound(const QByteArray& description, uint32_t timeScale, int64_t priming, QString*) override {
    sound_ = movie_->addTrack(TrackKind::Sound, timeScale);
    soundDescription_ = sound_->addSampleDescription(description);
    priming_ = priming;
    return true;
  }
  bool writeVideo(const std::vector<EncodedSample>& samples, QString* error) override {
    return check(appendEncodedSamples(video_, samples, videoDescription_), error);
  }
  bool writeSound(const std::vector<EncodedSample>& samples, QString* error) override {
    return check(appendEncodedSamples(sound_, samples, soundDescription_), error);
  }
  bool close(int64_t soundFrames, QString* error) override {
    if (sound_) {
      // The edit starts after the priming and lasts the true length, which hides the encoder's
      // padding at the end too. With 1024 priming frames and 2 s at 44100 Hz, it starts at 1024
      // and lasts 88200.
      sound_->setMediaStartTime(priming_);
      sound_->setEditDuration(soundFrames);
    }
    return movie_->close(error);
  }
  void abandon() override { movie_->abandon(); }

 private:
  bool check(bool ok, QString* error) {
    if (!ok && error) *error = movie_->errorString();
    return ok;
  }
  std::unique_ptr<MovieWriter> movie_;
  MovieTrackWriter* video_ = nullptr;
  MovieTrackWriter* sound_ = nullptr;
  uint32_t videoDescription_ = 0, soundDescription_ = 0;
  int64_t priming_ = 0;
};

class ForeignSink : public Sink {
 public:
  static std::unique_ptr<ForeignSink> create(const QString& path, const QString& format, QString* error) {
    auto w = ForeignMovieWriter::create(path, format, error);
    if (!w) return nullptr;
    auto s = std::make_unique<ForeignSink>();
    s->writer_ = std::move(w);
    return s;
  }
  bool addVideo(const QByteArray& description, QSize, int64_t frameDuration, QString* error) override {
    frameDuration_ = frameDuration;
    video_ = writer_->addStream(TrackKind::Video, description, 600, error);
    // A negative stream index means that the writer refused the stream and `error` has the reason.
    return video_ >= 0;
  }
  bool addSound(const QByteArray& description, uint32_t timeScale, int64_t priming, QString* error) override {
    sound_ = writer_->addStream(TrackKind::Sound, description, timeScale, error, priming);
    return sound_ >= 0;
  }
  bool writeVideo(const std::vector<EncodedSample>& samples, QString* error) override {
    // Every frame lasts one frame: the muxer's edit list then covers the movie exactly, where
    // the encoder's decode durations would stretch the last frame by its reordering delay.
    for (EncodedSample s : samples) {
      // `s` is a copy, so the caller's samples keep the durations the encoder gave them.
      s.duration = frameDuration_;
      if (!writer_->writeSample(video_, s, error)) return false;
    }
    return true;
  }
  bool writeSound(const std::vector<EncodedSample>& samples, QString* error) override {
    for (const auto& s : samples)
      if (!writer_->writeSample(sound_, s, error)) return false;
    return true;
  }
  // The sound length is not needed here; the priming already went to the writer in addSound().
  bool close(int64_t, QString* error) override { return writer_->close(error); }
  void abandon() override { writer_->abandon(); }

 private:
  std::unique_ptr<ForeignMovieWriter> writer_;
  int video_ = -1, sound_ = -1;
  int64_t frameDuration_ = 1;
};

// The enabled sound tracks mixed into interleaved stereo at one rate.
class SoundMixer {
 public:
  SoundMixer(const MovieFile& movie, int rate) : rate_(rate) {
    const double movieVolume = movie.preferredVolume();
    for (size_t i = 0; i < movie.trackCount(); ++i) {
      const MovieTrack& t = *movie.track(i);
      if (!isSoundTrack(t)) continue;
      Source s;
      s.reader = std::make_unique<TrackSoundReader>(&t, rate);
      if (!s.reader->valid()) {
        // A track without a working reader is skipped, and the export goes on with the remaining
        // ones.
        logLine(QStringLiteral("sound track %1 cannot be decoded; left out of the export").arg(t.trackId()));
        continue;
      }
      const double scale = t.movieTimeScale() ? t.movieTimeScale() : 600;
      const int64_t offset = t.offset();
      // The track's media starts at `offset` on the movie's time line. Its media time is looked up
      // there, and a negative answer is raised to 0 before the reader seeks.
      const int64_t mediaStart = std::max<int64_t>(0, t.mediaTimeForTrackTime(offset));
      const double start = double(mediaStart) / t.mediaTimeScale();
      const double length = double(t.duration() - offset) / scale;
      s.reader->seek(start, start + length);
      // Converts the offset from movie units to output frames: 300 at scale 600 is 0.5 s, or frame
      // 22050 at 44100 Hz.
      s.first = std::llround(double(offset) / scale * rate);
      s.gain = float(t.volume() * movieVolume);
      sources_.push_back(std::move(s));
    }
  }
  // Mixes `frames` frames from `position` on.
  void mix(int64_t position, int frames, std::vector<float>* interleaved) {
    // The readers move forward as they are read and `position` is not used to seek them, so calls
    // must follow one another without gaps or repeats.
    interleaved->assign(size_t(frames) * 2, 0.0f);
    left_.resize(size_t(frames));
    right_.resize(size_t(frames));
    for (Source& s : sources_) {
      // Frames of this block before the track begins stay silent. With `first` 22050, position
      // 20480 and 4096 frames, 1570 are skipped and 2526 read; from the next block on nothing is
      // skipped.
      const int64_t skip = std::max<int64_t>(0, s.first - position);
      if (skip >= frames) continue;
      const int want = int(frames - skip);
      // A reader that ends early gives fewer frames, and the rest of the block keeps the other
      // tracks' sound or silence.
      const int got = s.reader->read(left_.data(), right_.data(), want);
      for (int i = 0; i < got; ++i) {
        (*interleaved)[size_t(skip + i) * 2] += left_[size_t(i)] * s.gain;
        (*interleaved)[size_t(skip + i) * 2 + 1] += right_[size_t(i)] * s.gain;
      }
    }
    // Limits the finished sum and not the single tracks, so loud tracks that partly cancel each
    // other are not cut beforehand.
    for (float& v : *interleaved) v = std::clamp(v, -1.0f, 1.0f);
  }

 private:
  struct Source {
    std::unique_ptr<TrackSoundReader> reader;
    int64_t first = 0;  // output frame of the track's first frame
    float gain = 1;
  };
  int rate_;
  std::vector<Source> sources_;
  std::vector<float> left_, right_;
};

// Draws the pictures of the frames on a thread of its own, a few frames ahead of the encoder,
// so that reading and combining the tracks overlaps the encoding.
class PicturePipeline {
 public:
  PicturePipeline(MovieCompositor& compositor, QSize size, int64_t frames, double fps, double movieScale)
      : compositor_(compositor), frames_(frames), fps_(fps), movieScale_(movieScale) {
    for (auto& slot : slots_) slot.picture = FrameBuffer::create(size.width(), size.height());
    // Started last, because run() uses the slots' pictures at once. The compositor is held by
    // reference and must outlive this object.
    thread_ = std::thread([this] { run(); });
  }
  ~PicturePipeline() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex so that the worker cannot miss it between testing its condition and
      // going to sleep. A picture being drawn is still finished before join() returns.
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // The picture of frame `i` (frames are taken in order), or nullptr with the reason.
  const FrameBuffer* take(int64_t i, QString* error) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[size_t(i % kSlots)];
    // Waits until the worker has published exactly this frame. The returned picture stays
    // untouched until release(i). After a nullptr the worker has ended, so asking for a later
    // frame would wait forever.
    wake_.wait(lock, [&] { return slot.frame == i; });
    if (!slot.ok) {
      *error = slot.error;
      return nullptr;
    }
    return slot.picture.get();
  }
  // The encoder is done with frame `i`: its slot takes a later frame.
  void release(int64_t i) {
    {
      std::lock_guard lock(mutex_);
      // Frees the slot for frame i + 3, the next one that maps to it.
      slots_[size_t(i % kSlots)].frame = -1;
    }
    wake_.notify_all();
  }

 private:
  // While frame i is being encoded, the worker can prepare i + 1 and i + 2, then waits for the
  // slot of i.
  static constexpr int kSlots = 3;
  struct Slot {
    FrameBufferRef picture;
    int64_t frame = -1;  // the frame it holds, -1 when free
    bool ok = true;
    QString error;
  };
  void run() {
    for (int64_t i = 0; i < frames_; ++i) {
      Slot& slot = slots_[size_t(i % kSlots)];
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || slot.frame < 0; });
        if (stop_) return;
      }
      QString why;
      const double t = double(i) / fps_;
      // Drawn without the lock, so the encoder side can take and release other slots meanwhile;
      // take() does not hand out this slot while its frame is -1. The 1e-9 keeps a time such as
      // frame 7 at 30 fps, 140 in 1/600 s, from falling to 139 through floating-point error.
      const bool ok = compositor_.frameAt(int64_t(std::floor(t * movieScale_ + 1e-9)), slot.picture.get(), nullptr, &why);
      {
        std::lock_guard lock(mutex_);
        slot.ok = ok;
        slot.error = why;
        // Set together with the result under one lock, since take() waits on `frame` and then
        // reads `ok` and `error`.
        slot.frame = i;
      }
      wake_.notify_all();
      if (!ok) return;
    }
  }
  MovieCompositor& compositor_;
  const int64_t frames_;
  const double fps_, movieScale_;
  Slot slots_[kSlots];
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

FourCC containerCodec(TranscodeContainer container, FourCC codec) {
  // MPEG-4 takes H.264 and MPEG-4 video here; another codec becomes H.264, as does one that is not
  // an export codec in any container.
  if (container == TranscodeContainer::Mpeg4 && codec != fourCC("avc1") && codec != fourCC("mp4v"))
    return fourCC("avc1");
  return isExportVideoCodec(codec) ? codec : fourCC("avc1");
}

std::optional<AudioEncoderSettings> soundEncoderFor(TranscodeContainer container, const SoundCompressionSettings& s) {
  std::optional<AudioEncoderSettings> e = audioEncoderSettingsFor(s.asbd);
  if (!e) {
    // Sound settings without an encoder equivalent fall back to the default encoder, keeping a
    // sample rate from 8000 to 192000 Hz and otherwise using 44100. The result therefore holds a
    // value in every case, which transcodeMovie() relies on.
    e = AudioEncoderSettings{};
    e->sampleRate = s.asbd.mSampleRate >= 8000 && s.asbd.mSampleRate <= 192000 ? int(s.asbd.mSampleRate) : 44100;
  }
  if (container == TranscodeContainer::Wave) {
    e->codec = fourCC("sowt");
    e->bitsPerChannel = 16;
    e->floatSamples = false;
  } else if (container == TranscodeContainer::Mpeg4 && e->codec != fourCC("mp4a") && e->codec != fourCC("alac")) {
    e->codec = fourCC("mp4a");
  }
  // Fixed at two because SoundMixer delivers interleaved stereo whatever the source's channels
  // are.
  e->channels = 2;
  return e;
}

}  // namespace

bool movieHasSound(const MovieFile& movie) {
  for (size_t i = 0; i < movie.trackCount(); ++i)
    if (isSoundTrack(*movie.track(i))) return true;
  return false;
}

QSize transcodeVideoSize(const MovieFile& movie, const LibraryExportSettings& settings) {
  const QSize box = MovieCompositor::movieBoxSize(movie);
  // An empty size tells transcodeMovie() to leave the video out, so a movie with sound alone can
  // still be exported.
  if (box.isEmpty()) return QSize();
  QSize size = settings.size.width() > 0 && settings.size.height() > 0 ? settings.size : box;
  size = sizeForCodec(size, settings.video.codec);
  return size.width() > 0 && size.height() > 0 ? size : QSize();
}

int transcodeMovie(const MovieFile& movie, const QString& path, const TranscodeRequest& request, QString* error) {
  const LibraryExportSettings& settings = request.settings;
  QString why;
  auto fail = [&](int code, const QString& text) {
    if (error) *error = text;
    logLine(QStringLiteral("library export to %1 failed (%2): %3").arg(path).arg(code).arg(text));
    return code;
  };

  VideoCompressionSettings video = sanitized(settings.video);
  video.codec = containerCodec(request.container, settings.video.codec);
  LibraryExportSettings sized = settings;
  // The size is worked out for the codec that will really be written, since sizeForCodec() depends
  // on it and the container may have replaced the chosen one.
  sized.video.codec = video.codec;
  const QSize size = transcodeVideoSize(movie, sized);
  const bool withVideo = request.container != TranscodeContainer::Wave && settings.enableVideo && !size.isEmpty();
  const bool withSound = settings.enableSound && movieHasSound(movie);
  if (!withVideo && !withSound) return fail(kInvalidMovieErr, QStringLiteral("the movie has nothing to export"));

  const double seconds = double(movie.duration()) / (movie.timeScale() ? movie.timeScale() : 600);

  std::unique_ptr<MovieCompositor> compositor;
  std::unique_ptr<VideoEncoder> videoEncoder;
  if (withVideo) {
    compositor = MovieCompositor::create(movie, size, request.threads, &why);
    if (!compositor) return fail(kInvalidMovieErr, why);
    videoEncoder = VideoEncoder::create(encoderSettingsFor(video, sessionOptionsFor(ExportSettingsSource::Custom), size),
                                        &why);
    if (!videoEncoder) return fail(kCodecErr, why);
  }
  std::unique_ptr<AudioEncoder> soundEncoder;
  std::unique_ptr<SoundMixer> mixer;
  if (withSound) {
    const auto s = soundEncoderFor(request.container, settings.sound);
    soundEncoder = AudioEncoder::create(*s, &why);
    if (!soundEncoder) return fail(kCodecErr, why);
    mixer = std::make_unique<SoundMixer>(movie, s->sampleRate);
  }

  // Opened after the encoders, so settings they refuse end the export before anything is created
  // at `path`.
  std::unique_ptr<Sink> sink;
  switch (request.container) {
    case TranscodeContainer::QuickTime: sink = QuickTimeSink::create(path, &why); break;
    case TranscodeContainer::Mpeg4: sink = ForeignSink::create(path, QStringLiteral("mp4"), &why); break;
    case TranscodeContainer::Wave: sink = ForeignSink::create(path, QStringLiteral("wav"), &why); break;
  }
  if (!sink) return fail(kIOErr, why);
  const double fps = std::clamp(double(video.frameRate), double(kMinimumExportFrameRate), double(kMaximumExportFrameRate));
  // The frame duration is a whole number of 1/600 s and at least 1: 24 fps gives 25, and 29.97 fps
  // gives 20.02, rounded to 20.
  if (withVideo && !sink->addVideo(videoEncoder->sampleDescription(), size, std::max<int64_t>(1, std::llround(600 / fps)), &why))
    return fail(kIOErr, why);
  if (withSound &&
      !sink->addSound(soundEncoder->sampleDescription(), soundEncoder->timeScale(), soundEncoder->primingFrames(), &why))
    return fail(kIOErr, why);

  auto abandon = [&](int code, const QString& text) {
    sink->abandon();
    // A cancel, or a stop asked for by the progress callback, passes its code on without a line in
    // the log.
    if (code == kUserCanceledErr || text.isEmpty()) {
      if (error) *error = text;
      return code;
    }
    return fail(code, text);
  };

  // A started frame counts as a whole one: 2.01 s at 24 fps is 48.24, so 49 frames. The 1e-9 keeps
  // an exact 48 from becoming 49, and a movie of no length still gets one picture.
  const int64_t frames = withVideo ? std::max<int64_t>(1, int64_t(std::ceil(seconds * fps - 1e-9))) : 0;
  const int rate = soundEncoder ? int(soundEncoder->timeScale()) : 0;
  const int64_t soundFrames = withSound ? std::llround(seconds * rate) : 0;
  int64_t soundDone = 0;
  std::vector<float> mixed;
  std::vector<EncodedSample> samples;

  // Sound up to `until` frames.
  auto encodeSound = [&](int64_t until) -> int {
    // `soundDone` lives outside the lambda, so each call continues where the last one ended, as
    // the mixer's readers require.
    while (soundDone < until) {
      const int n = int(std::min<int64_t>(kSoundBlockFrames, until - soundDone));
      mixer->mix(soundDone, n, &mixed);
      // The buffer is shared with the video loop, which must have written its own samples before
      // it calls this.
      samples.clear();
      if (!soundEncoder->encode(mixed.data(), n, &samples)) return kCodecErr;
      if (!sink->writeSound(samples, &why)) return kIOErr;
      soundDone += n;
    }
    return 0;
  };

  const double movieScale = movie.timeScale() ? movie.timeScale() : 600;
  // Declared after `compositor` and so destroyed before it: on every return the worker thread is
  // joined while the compositor still exists.
  std::optional<PicturePipeline> pictures;
  if (withVideo) pictures.emplace(*compositor, size, frames, fps, movieScale);
  for (int64_t i = 0; i < frames; ++i) {
    const FrameBuffer* picture = pictures->take(i, &why);
    if (!picture) return abandon(kInvalidMovieErr, why);
    samples.clear();
    // Computed from the frame number and not by adding durations, so rounding does not build up:
    // at 29.97 fps frame 100 lies at 2002.
    const int64_t displayTime = std::llround(double(i) / fps * 600);
    const bool encoded = videoEncoder->encode(*picture, displayTime, false, &samples);
    // Given back before the samples are written, so the worker can draw on during the file output.
    pictures->release(i);
    if (!encoded) return abandon(kCodecErr, QStringLiteral("the video encoder refused frame %1").arg(i));
    if (!sink->writeVideo(samples, &why)) return abandon(kIOErr, why);
    if (withSound) {
      // Brings the sound to the end of this frame, for example 1838 frames after the first one at
      // 24 fps and 44100 Hz, and not past the movie's end.
      if (int rc = encodeSound(std::min<int64_t>(soundFrames, std::llround(double(i + 1) / fps * rate)))) return abandon(rc, why);
    }
    if (request.progress) {
      if (int rc = request.progress(double(i + 1) / double(frames)); rc != 0) return abandon(rc, {});
    }
  }
  if (withVideo) {
    samples.clear();
    // The end time is at least one unit after the last frame's start, so that frame keeps a
    // positive duration even when the movie's length is zero.
    if (!videoEncoder->complete(std::max<int64_t>(std::llround(seconds * 600), std::llround(double(frames - 1) / fps * 600) + 1), &samples))
      return abandon(kCodecErr, QStringLiteral("the video encoder could not finish"));
    if (!sink->writeVideo(samples, &why)) return abandon(kIOErr, why);
  }
  if (withSound) {
    // Sound alone reports its progress by block.
    while (soundDone < soundFrames) {
      // Sixteen blocks are 65536 frames, about 1.5 s at 44100 Hz, between two progress calls. With
      // video, this loop handles just what the frame loop left over.
      if (int rc = encodeSound(std::min(soundFrames, soundDone + 16 * kSoundBlockFrames))) return abandon(rc, why);
      if (!withVideo && request.progress) {
        if (int rc = request.progress(double(soundDone) / double(soundFrames)); rc != 0) return abandon(rc, {});
      }
    }
    samples.clear();
    // Draws out what the encoder still holds; these samples may reach past `soundFrames`, which
    // close() receives as the true length.
    if (!soundEncoder->complete(&samples)) return abandon(kCodecErr, QStringLiteral("the sound encoder could not finish"));
    if (!sink->writeSound(samples, &why)) return abandon(kIOErr, why);
  }
  if (!sink->close(soundFrames, &why)) return fail(kIOErr, why);
  return 0;
}

}  // namespace tvx
