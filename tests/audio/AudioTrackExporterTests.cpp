// Offline export of a sound clip: generated source movies, exported into a new movie, read back
// with our reader and checked with ffprobe/ffmpeg.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <functional>

#include "../support/lib/TestSupport.h"
#include "audio/AudioTrackExporter.h"
#include "clips/AudioTrackPlayer.h"
#include "clips/Effects.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"

namespace tvx {
namespace {

using Signal = std::function<float(int64_t frame, int channel)>;

// Builds short movies from computed signals, exports them through AudioTrackExporter into a new
// movie, and compares the result with the signal, the source's bytes or what ffprobe and ffmpeg
// report. writeSource makes the input, run opens it, and runOn drives one export, waiting in an
// event loop until the Report delegate counts an end. decodeAll and rms then measure what was
// written. The set-up's status is returned, while the later outcome is left in report and failure,
// which the next run overwrites. The written movie has to be closed before it is read back.
Signal sine(double hz, double amplitude, int rate) {
  return [=](int64_t i, int) { return float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate)); };
}

// A movie with one sound track of `seconds` of the signal.
QString writeSource(const QString& path, FourCC codec, int rate, int channels, double seconds, const Signal& signal,
                    int bits = 16) {
  AudioEncoderSettings s;
  s.codec = codec;
  s.sampleRate = rate;
  s.channels = channels;
  s.bitsPerChannel = bits;
  // Only 32-bit lpcm is written as float; the other sources hold integer or compressed samples.
  s.floatSamples = codec == fourCC("lpcm") && bits == 32;
  auto enc = AudioEncoder::create(s);
  EXPECT_TRUE(enc);
  auto movie = MovieWriter::create(path);
  MovieTrackWriter* t = movie->addTrack(TrackKind::Sound, enc->timeScale());
  const uint32_t d = t->addSampleDescription(enc->sampleDescription());
  // Frames the encoder puts in front of the signal are left out of playback by starting the media
  // after them.
  t->setMediaStartTime(enc->primingFrames());
  // Rounding keeps a product that falls just below a whole number from losing a frame; 0.5 s at
  // 44100 gives 22050.
  const int64_t frames = std::llround(seconds * rate);
  std::vector<float> pcm(size_t(frames * channels));
  for (int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) pcm[size_t(i * channels + c)] = signal(i, c);
  std::vector<EncodedSample> out;
  EXPECT_TRUE(enc->encode(pcm.data(), int(frames), &out));
  // The encoder may still hold frames after encode, so complete adds the rest to the same list
  // before anything is appended.
  EXPECT_TRUE(enc->complete(&out));
  EXPECT_TRUE(appendEncodedSamples(t, out, d));
  EXPECT_TRUE(movie->close());
  return path;
}

// Every frame of a track's media, interleaved float, and the raw bytes of PCM media.
std::vector<float> decodeAll(const MovieTrack& track, QByteArray* raw = nullptr) {
  auto config = track.codecConfig(1);
  auto dec = config ? AudioDecoder::create(*config) : nullptr;
  std::vector<float> all;
  if (!dec) return all;
  // Sample numbers begin at 1 and advance by the count really read. A failed or empty read ends
  // the loop, as a count of 0 would repeat it for ever; the result is then short, which the
  // callers' length checks show.
  for (uint64_t n = 1; n <= track.sampleCount();) {
    QByteArray packet;
    uint32_t count = 0;
    if (!track.readSamples(n, 1 << 16, &packet, &count) || count == 0) break;
    if (raw) raw->append(packet);
    dec->decode(packet, &all);
    n += count;
  }
  // Fetches what the decoder still holds back, so it must follow the last packet.
  dec->drain(&all);
  return all;
}

double rms(const std::vector<float>& interleaved, int channels, int channel, int64_t from, int64_t to) {
  double sum = 0;
  for (int64_t i = from; i < to; ++i) sum += double(interleaved[size_t(i * channels + channel)]) * interleaved[size_t(i * channels + channel)];
  // The range is in frames and excludes `to`. The floor of 1 makes an empty range give 0 instead
  // of dividing by zero. A sine of amplitude 0.5 over whole periods gives 0.5 / sqrt(2), about
  // 0.354.
  return std::sqrt(sum / double(std::max<int64_t>(1, to - from)));
}

// The sound stream's length as ffprobe reads the track's edit (its own time base, 1/rate), and
// what `ffmpeg -v error` says while it decodes all of it.
int64_t ffprobeDuration(const QString& path, QString* errors = nullptr) {
  // Error messages go to stderr, so the shell joins it to the output that is read here; the null
  // format writes no file.
  if (errors)
    *errors = QString::fromLocal8Bit(
        test::runTool({"sh", "-c", QStringLiteral("ffmpeg -nostdin -v error -i '%1' -f null - 2>&1").arg(path)}));
  const QJsonObject probe = QJsonDocument::fromJson(test::runTool({"ffprobe", "-v", "error", "-select_streams", "a",
                                                                   "-show_entries", "stream=duration_ts,start_pts",
                                                                   "-of", "json", path}))
                                .object();
  const QJsonObject stream = probe["streams"].toArray()[0].toObject();
  EXPECT_EQ(stream["start_pts"].toInt(), 0);
  // A missing length becomes -1, which no expected frame count equals.
  return stream["duration_ts"].toInteger(-1);
}

struct Report : AudioTrackExporterDelegate {
  // Counts instead of flags, so that a second report for the same export is noticed.
  int done = 0, failed = 0;
  QEventLoop* loop = nullptr;
  void audioExportDone(AudioTrackExporter*) override {
    ++done;
    if (loop) loop->quit();
  }
  void audioExportFailed(AudioTrackExporter*) override {
    ++failed;
    if (loop) loop->quit();
  }
};

class ExporterTest : public ::testing::Test {
 protected:
  // The defaults take the first second of the source to the start of the movie. `from`, `to` and
  // the mutes are times in the source, `start` is the place in the movie, and `fake` asks for
  // leading silence instead of a track offset.
  struct Export {
    double start = 0, from = 0, to = 1;
    AudioEncoderSettings format = pcm16();
    QList<QVariantMap> effects;
    Dictionary configurations;
    std::vector<AudioMuteSpan> mutes;
    bool fake = false;
    bool autofill = false;
    QString layout;
  };
  static AudioEncoderSettings pcm16(int rate = 44100) {
    AudioEncoderSettings s;
    s.codec = fourCC("sowt");
    s.sampleRate = rate;
    return s;
  }
  static AudioEncoderSettings float32() {
    AudioEncoderSettings s;
    s.codec = fourCC("lpcm");
    s.bitsPerChannel = 32;
    s.floatSamples = true;
    return s;
  }
  static AudioEncoderSettings aac(int rate = 44100) {
    AudioEncoderSettings s;
    s.codec = fourCC("mp4a");
    s.sampleRate = rate;
    return s;
  }
  // Runs one export to its end; answers the set-up's status.
  int run(const QString& source, const Export& e, const QString& out, int sourceTrack = 0) {
    auto file = MovieFile::open(source);
    EXPECT_TRUE(file);
    if (!file) return -1;
    // The file stays open here until the export has ended, since the track is read from it
    // throughout.
    return runOn(*file->track(size_t(sourceTrack)), e, out);
  }
  int runOn(const MovieTrack& track, const Export& e, const QString& out) {
    report = Report();
    auto movie = MovieWriter::create(out);
    AudioTrackExporter exporter;
    exporter.setDelegate(&report);
    const int status = exporter.exportTrack(&track, movie.get(), e.start, e.from, e.to, e.format, e.effects,
                                            e.configurations, e.layout, e.mutes, e.autofill, e.fake);
    QEventLoop loop;
    report.loop = &loop;
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);  // a hung export fails below
    // The delegate may have been called inside exportTrack, before there was a loop to quit.
    // Entering the loop then would wait for the whole timeout.
    if (report.done + report.failed == 0) loop.exec();
    report.loop = nullptr;
    // Lets a report still waiting in the event queue arrive, so that a duplicate raises the counts
    // before the test looks at them.
    test::drainEvents();
    EXPECT_FALSE(exporter.isRunning());
    failure = exporter.failureStatus();
    // Closed after a failure as well, so that the tests can open the file and find it without
    // tracks.
    EXPECT_TRUE(movie->close());
    return status;
  }
  std::unique_ptr<MovieFile> exported(const QString& path) {
    auto f = MovieFile::open(path);
    EXPECT_TRUE(f);
    return f;
  }
  QString path(const char* name) { return dir.filePath(QString::fromLatin1(name)); }

  QTemporaryDir dir;
  Report report;
  // The last export's failureStatus, kept because the exporter itself ends with runOn.
  int failure = 0;
};

TEST_F(ExporterTest, LeadingSilenceOrAnOffsetPlacesTheClip) {
  const QString src = writeSource(path("s.mov"), fourCC("sowt"), 44100, 2, 1.0, sine(441, 0.5, 44100));
  for (bool fake : {true, false}) {
    SCOPED_TRACE(fake);
    Export e;
    e.start = 3.0;
    e.fake = fake;
    const QString out = path(fake ? "fake.mov" : "placed.mov");
    ASSERT_EQ(run(src, e, out), 0);
    EXPECT_EQ(report.done, 1);
    auto f = exported(out);
    ASSERT_EQ(f->trackCount(), 1u);
    const MovieTrack& t = *f->track(0);
    EXPECT_EQ(t.mediaTimeScale(), 44100u);
    EXPECT_EQ(t.volume(), 1.0);
    const auto pcm = decodeAll(t);
    // Three seconds at 44100 Hz are 132300 frames of written silence; placed by offset, the media
    // holds the clip alone.
    const int64_t silence = fake ? 132300 : 0;
    ASSERT_EQ(int64_t(pcm.size() / 2), silence + 44100);
    // The offset counts in the movie's 600 units a second: 3.0 s is 1800. With written silence the
    // track begins at 0.
    EXPECT_EQ(t.offset(), fake ? 0 : 1800);
    for (int64_t i = 0; i < silence; ++i) ASSERT_EQ(pcm[size_t(2 * i)], 0.f) << i;
    EXPECT_NEAR(rms(pcm, 2, 0, silence, silence + 44100), 0.5 / std::sqrt(2.0), 1e-3);
    // ffmpeg sees the clip at 3.0 s either way.
    const QJsonObject probe = QJsonDocument::fromJson(test::runTool(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "json", out})).object();
    EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(), 4.0, 0.01);
  }
}

TEST_F(ExporterTest, MonoReachesBothChannelsAndPcmKeepsItsBits) {
  const QString mono = writeSource(path("mono.mov"), fourCC("sowt"), 44100, 1, 1.0, sine(441, 0.5, 44100));
  Export e;
  e.format = float32();
  ASSERT_EQ(run(mono, e, path("mono-out.mov")), 0);
  auto f = exported(path("mono-out.mov"));
  const auto pcm = decodeAll(*f->track(0));
  ASSERT_EQ(pcm.size(), size_t(2 * 44100));
  const double source = 0.5 / std::sqrt(2.0);
  // Compares levels in decibels. A tolerance of 0.1 dB is about 1 %, so a mono signal halved on
  // its way to two channels (6 dB) would fail.
  for (int c : {0, 1}) EXPECT_LT(std::fabs(20 * std::log10(rms(pcm, 2, c, 0, 44100) / source)), 0.1) << c;

  // 16-bit stereo without effects to 16-bit PCM: the same bytes.
  const QString stereo = writeSource(path("st.mov"), fourCC("sowt"), 44100, 2, 1.0,
                                     [](int64_t i, int c) { return float(std::sin(double(i) * (0.01 + 0.02 * c))) * 0.9f; });
  Export same;
  same.to = 1.0;
  ASSERT_EQ(run(stereo, same, path("st-out.mov")), 0);
  QByteArray in, out;
  // The packets are compared before decoding, so no rounding in the decoder can hide a difference.
  // The left channel turns by 0.01 radians a frame and the right by 0.03, so exchanged or mixed
  // channels would show too.
  decodeAll(*MovieFile::open(stereo)->track(0), &in);
  decodeAll(*exported(path("st-out.mov"))->track(0), &out);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_TRUE(out == in);
}

TEST_F(ExporterTest, TheClipsUnitSettingsShapeTheExportAsTheyShapeThePreview) {
  const QString src = writeSource(path("hf.mov"), fourCC("lpcm"), 44100, 2, 1.0, sine(8000, 0.5, 44100), 32);
  auto file = MovieFile::open(src);
  const QVariantMap lowPass = audioEffectDescription(fourCC("lpas"), QStringLiteral("Low Pass"));
  // The preview's chain with a cutoff of 1 kHz, and its output over the whole clip.
  auto out = std::make_unique<PulledAudioOutput>();
  // The player takes ownership of the output, so a plain pointer is kept to pull from it later.
  PulledAudioOutput* pulled = out.get();
  AudioTrackPlayer preview(file->track(0), std::move(out));
  preview.setEffectDictionaries({lowPass});
  ASSERT_TRUE(preview.unitAtIndex(0)->setParameter(0, 1000.f));
  // Read after the cutoff was changed, so the settings carry 1 kHz into the export.
  const Dictionary settings = preview.unitConfigurations();
  const double zero = 0;
  preview.doStartMoviePreview(&zero);
  // 44032 frames stay within the clip's 44100, so the preview is compared only where both sides
  // have sound.
  std::vector<float> l(44032), r(44032);
  pulled->pull(l.data(), r.data(), int(l.size()));

  Export e;
  e.format = float32();
  e.effects = {lowPass};
  e.configurations = settings;
  ASSERT_EQ(run(src, e, path("lp.mov")), 0);
  const auto configured = decodeAll(*exported(path("lp.mov"))->track(0));
  // Without configurations the same effect runs on its defaults, which shows that the settings
  // made the difference.
  e.configurations = Dictionary();
  ASSERT_EQ(run(src, e, path("lp-default.mov")), 0);
  const auto defaults = decodeAll(*exported(path("lp-default.mov"))->track(0));
  ASSERT_EQ(configured.size(), size_t(2 * 44100));
  for (size_t i = 0; i < l.size(); ++i) ASSERT_NEAR(configured[2 * i], l[i], 1e-6) << i;
  // At 8 kHz the 1 kHz cutoff takes far more than the default one does.
  EXPECT_LT(rms(configured, 2, 0, 4410, 44100), 0.2 * rms(defaults, 2, 0, 4410, 44100));
}

TEST_F(ExporterTest, TheChainsLatencyIsTrimmed) {
  // A signal that matches itself only unshifted: a sum of incommensurate tones.
  const Signal signal = [](int64_t i, int) {
    const double x = double(i) / 44100;
    return float(0.2 * std::sin(2 * M_PI * 313 * x) + 0.2 * std::sin(2 * M_PI * 1171 * x) + 0.2 * std::sin(2 * M_PI * 97 * x));
  };
  const QString src = writeSource(path("lat.mov"), fourCC("lpcm"), 44100, 2, 2.0, signal, 32);
  Export e;
  e.to = 2.0;
  e.format = float32();
  e.effects = {audioEffectDescription(fourCC("tmpt"), QStringLiteral("Pitch"))};
  ASSERT_EQ(run(src, e, path("lat-out.mov")), 0);
  const auto pcm = decodeAll(*exported(path("lat-out.mov"))->track(0));
  // Removing the latency at the front must not cost frames at the end: 2 s stay 88200 frames.
  ASSERT_EQ(pcm.size(), size_t(2 * 88200));
  // The best match of the source lies within a few frames of no shift.
  int bestLag = 0;
  double best = -1e9;
  // Tries shifts of up to 3000 frames, about 68 ms, each way. Latency left in would give a
  // positive best shift, since output frame i + lag is set against source frame i. The indices run
  // from 7000 to below 63000, inside the 88200 frames.
  for (int lag = -3000; lag <= 3000; ++lag) {
    double sum = 0;
    for (int64_t i = 10000; i < 60000; i += 7) sum += double(pcm[size_t(2 * (i + lag))]) * signal(i, 0);
    if (sum > best) best = sum, bestLag = lag;
  }
  // A few frames are allowed; 8 frames are about 0.18 ms.
  EXPECT_LE(std::abs(bestLag), 8) << bestLag;
}

TEST_F(ExporterTest, MutePhasesAreSilentExactlyOverTheirSpan) {
  const QString src = writeSource(path("m.mov"), fourCC("sowt"), 44100, 2, 4.0, sine(441, 0.5, 44100));
  // Mutes are given in source time, the silent ranges in output frames counted from the in point.
  // With the in point at 1.0, the mute from 0.9 to 1.2 leaves 0 to 0.2 s, frames 0 to 8820; the
  // one from 2.0 to 2.5 becomes frames 44100 to 66150, and the one ending at 0.4 vanishes.
  struct Case {
    const char* what;
    double from, to;
    std::vector<AudioMuteSpan> mutes;
    std::vector<std::pair<int64_t, int64_t>> silent;  // output frames
  } cases[] = {
      {"one phase", 0, 2, {{1.0, 1.5}}, {{44100, 66150}}},
      {"unsorted, one at the very start", 0, 2, {{1.5, 1.6}, {0.0, 0.1}}, {{0, 4410}, {66150, 70560}}},
      {"trimmed: before the in point skipped, across it cut", 1.0, 3.0, {{0.2, 0.4}, {0.9, 1.2}, {2.0, 2.5}},
       {{0, 8820}, {44100, 66150}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Export e;
    e.from = c.from;
    e.to = c.to;
    e.mutes = c.mutes;
    ASSERT_EQ(run(src, e, path("mute.mov")), 0);
    const auto pcm = decodeAll(*exported(path("mute.mov"))->track(0));
    const int64_t frames = int64_t(pcm.size() / 2);
    ASSERT_EQ(frames, std::llround((c.to - c.from) * 44100));
    for (int64_t i = 0; i < frames; ++i) {
      bool muted = false;
      for (auto [a, b] : c.silent) muted = muted || (i >= a && i < b);
      // The sine is calculated from the source's frame number, so a trimmed export must also begin
      // at the right point of the wave.
      const float expected = muted ? 0.f : 0.5f * float(std::sin(2 * M_PI * 441 * double(i + std::llround(c.from * 44100)) / 44100));
      // The tolerance is two steps of a 16-bit sample. It holds for each frame, so a mute that is
      // off by even a few frames fails.
      ASSERT_NEAR(pcm[size_t(2 * i)], expected, 1.0 / 16384) << i;
    }
  }
}

TEST_F(ExporterTest, AacLengthIsExactAndDecodesCleanly) {
  const QString src = writeSource(path("a.mov"), fourCC("sowt"), 44100, 2, 3.0, sine(441, 0.5, 44100));
  Export e;
  e.from = 0.5;
  e.to = 2.5;
  e.format = aac();
  // With the in point at 0.5 the mute falls on 0.5 to 1.0 s of the output, frames 22050 to 44100.
  // The quiet window measured below, 24000 to 42000, keeps about 2000 frames away from either
  // edge.
  e.mutes = {{1.0, 1.5}};
  ASSERT_EQ(run(src, e, path("aac.mov")), 0);
  auto f = exported(path("aac.mov"));
  const MovieTrack& t = *f->track(0);
  // The edit starts after the priming and holds exactly the clip's frames.
  ASSERT_EQ(t.edits().size(), 1u);
  EXPECT_EQ(t.edits()[0].mediaTime, 1024);
  EXPECT_EQ(t.edits()[0].trackDuration, 1200);  // 2.0 s in the movie's 600
  // The muted half second is silent inside (the codec smears only its edges), the rest sounds.
  const auto pcm = decodeAll(t);
  // decodeAll returns the media without applying the edit, so positions in the clip are shifted by
  // the 1024 priming frames.
  const int64_t primed = t.edits()[0].mediaTime;
  EXPECT_LT(rms(pcm, 2, 0, primed + 24000, primed + 42000), 1e-3);
  EXPECT_NEAR(rms(pcm, 2, 0, primed + 50000, primed + 80000), 0.5 / std::sqrt(2.0), 0.02);
  QString errors;
  // 2.0 s are 88200 frames, which is no multiple of AAC's 1024-frame packets; only the edit can
  // make the length exact.
  EXPECT_EQ(ffprobeDuration(path("aac.mov"), &errors), 88200);
  EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
  const QJsonObject probe = QJsonDocument::fromJson(test::runTool(
      {"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts,codec_name", "-of", "json", path("aac.mov")})).object();
  EXPECT_EQ(probe["streams"].toArray()[0].toObject()["codec_name"].toString(), QStringLiteral("aac"));
}

TEST_F(ExporterTest, ASourceEndingBeforeTheOutPointEndsTheExportThere) {
  const QString src = writeSource(path("short.mov"), fourCC("sowt"), 44100, 2, 1.0, sine(441, 0.5, 44100));
  Export e;
  e.from = 0.5;
  e.to = 3.0;
  e.format = pcm16(48000);
  ASSERT_EQ(run(src, e, path("short-out.mov")), 0);
  EXPECT_EQ(report.done, 1);
  EXPECT_EQ(report.failed, 0);
  auto f = exported(path("short-out.mov"));
  EXPECT_EQ(f->track(0)->mediaTimeScale(), 48000u);
  // The source has 0.5 s left after the in point, 24000 frames at 48000 Hz, although 2.5 s were
  // asked for. Running out of source counts as done, unlike data that cannot be read.
  EXPECT_EQ(int64_t(decodeAll(*f->track(0)).size() / 2), 24000);
}

TEST_F(ExporterTest, FailuresReportOnceAndLeaveNoTrack) {
  const QString src = writeSource(path("f.mov"), fourCC("sowt"), 44100, 2, 2.0, sine(441, 0.5, 44100));
  struct Case {
    const char* what;
    AudioTrackExporter::Fault fault;
    bool setUp;  // found before the render thread starts
  } cases[] = {
      {"encoder", AudioTrackExporter::Fault::Encoder, false},
      {"writer", AudioTrackExporter::Fault::Writer, false},
      {"sound description", AudioTrackExporter::Fault::SoundDescription, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fault is set on the class, before run creates the exporter that meets it.
    AudioTrackExporter::injectFault(c.fault, 10);
    Export e;
    e.to = 2.0;
    const int status = run(src, e, path("fail.mov"));
    // Encoder and writer faults strike after the set-up has answered 0, so only the delegate tells
    // of them; the sound description fault shows in the status as well. Each gives exactly one
    // failed report.
    EXPECT_EQ(status != 0, c.setUp);
    EXPECT_EQ(report.failed, 1);
    EXPECT_EQ(report.done, 0);
    EXPECT_NE(failure, 0);
    EXPECT_EQ(exported(path("fail.mov"))->trackCount(), 0u);
  }
  // A format the encoders do not make, and an empty span.
  for (auto [format, from, to] : {std::tuple{aac(1234), 0.0, 1.0}, std::tuple{pcm16(), 1.0, 1.0}}) {
    Export e;
    e.format = format;
    e.from = from;
    e.to = to;
    // A refusal at set-up still sends the one failed report, so a caller that relies on the
    // delegate alone learns of it.
    EXPECT_NE(run(src, e, path("fail.mov")), 0);
    EXPECT_EQ(report.failed, 1);
    EXPECT_EQ(report.done, 0);
  }
}

TEST_F(ExporterTest, ASourceDamagedMidwayFails) {
  const QString src = writeSource(path("d.mov"), fourCC("sowt"), 44100, 2, 4.0, sine(441, 0.5, 44100));
  auto file = MovieFile::open(src);
  ASSERT_TRUE(file);
  // The file loses its second half after it was opened.
  const qint64 size = QFileInfo(src).size();
  // The movie is already open, so its track still promises 4 s and the set-up succeeds; the
  // missing data is met only while rendering.
  ASSERT_TRUE(QFile::resize(src, size / 2));
  Export e;
  e.to = 4.0;
  ASSERT_EQ(runOn(*file->track(0), e, path("d-out.mov")), 0);
  EXPECT_EQ(report.failed, 1);
  EXPECT_EQ(report.done, 0);
  EXPECT_EQ(failure, AudioTrackExporter::kSourceDamaged);
}

// A mix names the clip whose failure ended it and leaves no track: one that cannot be set up
// (an empty span), and one whose source loses its second half while it renders.
TEST_F(ExporterTest, AMixThatFailsNamesTheClipAndLeavesNoTrack) {
  const QString good = writeSource(path("good.mov"), fourCC("sowt"), 44100, 2, 1.0, sine(441, 0.5, 44100));
  const QString bad = writeSource(path("bad.mov"), fourCC("sowt"), 44100, 2, 4.0, sine(441, 0.5, 44100));
  auto goodFile = MovieFile::open(good);
  auto badFile = MovieFile::open(bad);
  ASSERT_TRUE(goodFile && badFile);
  ASSERT_TRUE(QFile::resize(bad, QFileInfo(bad).size() / 2));
  struct Case {
    const char* what;
    double badFrom, badTo;
    bool setUp;
    int status;
  } cases[] = {
      {"an empty span", 1.0, 1.0, true, AudioTrackExporter::kParameterError},
      {"a source damaged midway", 0.0, 4.0, false, AudioTrackExporter::kSourceDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // exportMix is not reached through runOn, so the report is reset and the waiting done here in
    // the same way.
    report = Report();
    auto movie = MovieWriter::create(path("mix-fail.mov"));
    AudioTrackExporter exporter;
    exporter.setDelegate(&report);
    std::vector<AudioTrackExporter::Clip> clips(2);
    clips[0].track = goodFile->track(0);
    clips[0].toTrackTime = 1.0;
    clips[1].track = badFile->track(0);
    // The second clip starts at 0.5 s and so overlaps the first, which means the failure comes
    // from a real mix of both.
    clips[1].startTime = 0.5;
    clips[1].fromTrackTime = c.badFrom;
    clips[1].toTrackTime = c.badTo;
    const int status = exporter.exportMix(clips, movie.get(), 5.0, pcm16(), QString(), false);
    EXPECT_EQ(status != 0, c.setUp);
    QEventLoop loop;
    report.loop = &loop;
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (report.done + report.failed == 0) loop.exec();
    report.loop = nullptr;
    EXPECT_EQ(report.failed, 1);
    EXPECT_EQ(report.done, 0);
    EXPECT_EQ(exporter.failureStatus(), c.status);
    // Clips are numbered from 0, so 1 is the bad one; the sound clip must not be blamed for ending
    // with it.
    EXPECT_EQ(exporter.failedClip(), 1);
    EXPECT_TRUE(movie->close());
    EXPECT_EQ(exported(path("mix-fail.mov"))->trackCount(), 0u);
  }
}

TEST_F(ExporterTest, FilledFormatTakesTheEncodersDefaults) {
  const QString src = writeSource(path("fill.mov"), fourCC("sowt"), 44100, 1, 0.5, sine(441, 0.5, 44100));
  Export e;
  e.to = 0.5;
  e.format = AudioEncoderSettings();
  e.format.codec = fourCC("mp4a");
  // The zeros mark values left open. Without autofill they are refused at set-up; with it, the
  // export yields 44100 Hz and the half second becomes 22050 frames.
  e.format.sampleRate = 0;
  e.format.channels = 0;
  e.format.bitRate = 0;
  e.autofill = false;
  EXPECT_NE(run(src, e, path("nofill.mov")), 0);
  e.autofill = true;
  ASSERT_EQ(run(src, e, path("fill-out.mov")), 0);
  auto f = exported(path("fill-out.mov"));
  EXPECT_EQ(f->track(0)->mediaTimeScale(), 44100u);
  EXPECT_EQ(ffprobeDuration(path("fill-out.mov")), 22050);
}

}  // namespace
}  // namespace tvx
