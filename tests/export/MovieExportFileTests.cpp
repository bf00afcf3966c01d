// Real exports read back by ffprobe and by our reader: a composition with a background, a
// rectangle moving by key frames and an audio clip (rendered by a stand-in of the offline audio
// renderer), exported with each source; frames, stamps, key frames, sizes, chapters, sound
// tracks and pixels.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QDir>
#include <algorithm>
#include <cstring>
#include <map>

#include <sched.h>

#include "../clips/SoundFixtures.h"
#include "../platform/movie/MovieTestSupport.h"
#include "ExportFixtures.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/CompositionQTMovie.h"
#include "clips/ExtractionQueue.h"
#include "clips/MediaImport.h"
#include "clips/ThumbnailStrip.h"
#include "composition/CompositionTransition.h"
#include "composition/CompositionShapeObject.h"
#include "composition/DocumentMediaManager.h"
#include "export/ExportSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Strings.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"

namespace tvx {
namespace {

// Stands in for the offline audio renderer: one AAC sound track from 0 with one second of a
// tone per clip at the clip's start, calling back in a later pass; the `fail`-th request fails
// with its first clip named.
class ToneRenderer : public ExportAudioMixRenderer {
 public:
  explicit ToneRenderer(std::vector<ExportAudioMixRenderer::Request>* seen, int fail) : seen_(seen), fail_(fail) {}
  int exportTrack(const Request& r, std::function<void(int)> finished) override {
    seen_->push_back(r);
    status_ = int(seen_->size()) == fail_ ? -50 : 0;
    if (status_ == 0) {
      AudioEncoderSettings s;
      auto encoder = AudioEncoder::create(s);
      MovieTrackWriter* track = r.toMovie->addTrack(TrackKind::Sound, uint32_t(s.sampleRate));
      const uint32_t d = track->addSampleDescription(encoder->sampleDescription());
      const int64_t frames = std::llround(r.length * 44100);
      std::vector<float> pcm(size_t(frames) * 2);
      for (const auto& clip : r.clips) {
        const int64_t at = std::llround(clip->snapStartTime().seconds() * 44100);
        for (int64_t i = 0; i < 44100 && at + i < frames; ++i)
          pcm[size_t(2 * (at + i))] = pcm[size_t(2 * (at + i) + 1)] = float(0.3 * std::sin(double(i) * 0.05));
      }
      std::vector<EncodedSample> out;
      encoder->encode(pcm.data(), int(frames), &out);
      encoder->complete(&out);
      appendEncodedSamples(track, out, d);
      track->setMediaStartTime(encoder->primingFrames());
      track->setEditDuration(frames);
    }
    QTimer::singleShot(0, [finished, status = status_] { finished(status); });
    return 0;
  }
  int failureStatus() const override { return status_; }
  int failedClip() const override { return status_ ? 0 : -1; }

 private:
  std::vector<ExportAudioMixRenderer::Request>* seen_;
  int fail_;
  int status_ = 0;
};

class MovieExportFileTest : public test::ExportFixture {
 protected:
  void SetUp() override {
    ExportFixture::SetUp();
    container->setBackgroundColor1(Color::deviceRGB(0, 0, 0.5f, 1));
    container->setBackgroundColor2(Color::deviceRGB(0, 0, 0.5f, 1));
    exportAudioServices().makeRenderer = [this] { return std::make_unique<ToneRenderer>(&requests, failClip); };
    exportAudioServices().isMuted = [this](const CompositionBaseObject& o) { return muted.contains(&o); };
  }
  void TearDown() override {
    exportAudioServices() = ExportAudioServices();
    ExportFixture::TearDown();
  }
  // A red rectangle of 80 x 60 moving from x 0 to x 400 (y 100) over the composition.
  Ref<CompositionShapeObject> movingRectangle(double length) {
    auto o = alloc<CompositionShapeObject>();
    o->initWithCompositionObjectsContainerAndShapeKind(container, CompositionShapeObject::kRectangle);
    o->setStartTimeEndTime(CompositionTime(0), CompositionTime(length));
    o->enableAnimations();
    o->setRectForTime(Rect(0, 100, 80, 60), CompositionTime(0));
    o->setRectForTime(Rect(400, 100, 80, 60), CompositionTime(length));
    o->setColorForTime(Color::deviceRGB(1, 0, 0, 1), CompositionTime(0));
    o->setColorForTime(Color::deviceRGB(1, 0, 0, 1), CompositionTime(length));
    container->addObject(o);
    return o;
  }
  void runToEnd() {
    for (int pass = 0; pass < 1000000 && delegate.events.filter(QRegularExpression("done|cancelled|failed")).isEmpty();
         ++pass)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // Exports with a source: "custom", "preset0".."preset2", "site".
  QString exportWith(const QString& source, const QString& name) {
    const QString file = dir.filePath(name);
    auto e = makeExporter();
    e->configureVideoSettings(true);
    if (source.startsWith(QLatin1String("preset"))) e->configureForPresetWithIndex(source.right(1).toInt());
    if (source == QLatin1String("site")) e->configureForYouTubeWithMaxSize(QSizeF(1280, 720));
    EXPECT_TRUE(e->createMovieAtPath(file));
    e->startExportSessionWithExportSheetController(nullptr);
    runToEnd();
    EXPECT_EQ(delegate.events, QStringList{QStringLiteral("done")}) << source.toStdString();
    delegate.events.clear();
    return file;
  }
  static QJsonArray packets(const QString& file) {
    const QByteArray json = test::runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "packet=pts,flags", "-of", "json", file});
    return QJsonDocument::fromJson(json).object()["packets"].toArray();
  }
  // A movie clip of `seconds` of one colour (written by the ffmpeg tool, 'rle ' at 30 fps, the
  // canvas's size), from `start` on the composition.
  Ref<CompositionMovieTrackObject> colourClip(const QString& name, const char* colour, double start, double seconds) {
    const QString path = dir.filePath(name);
    const QSizeF canvas = container->canvasSize();
    const QString source = QStringLiteral("color=%1:s=%2x%3:r=30:d=%4")
                               .arg(QLatin1String(colour))
                               .arg(int(canvas.width()))
                               .arg(int(canvas.height()))
                               .arg(seconds);
    EXPECT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", source, "-pix_fmt", "rgb24", "-c:v", "qtrle",
                                 "-video_track_timescale", "600", path}));
    auto movie = alloc<CompositionQTMovie>();
    movie->initWithMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(path));
    auto clip = alloc<CompositionMovieTrackObject>();
    clip->initWithCompositionObjectsContainer(container);
    clip->setMovie(movie);
    clip->setTrackIndex(0);
    clip->setStartTimeEndTime(CompositionTime(start), CompositionTime(start + seconds));
    clip->setRectForTime(Rect(0, 0, float(canvas.width()), float(canvas.height())), CompositionTime(start));
    container->addObject(clip);
    return clip;
  }
  // The middle pixel of the frame the ffmpeg tool decodes at `seconds` of `file`.
  static QColor middlePixelAt(const QString& file, double seconds, QSize size) {
    const QByteArray rgb = test::runTool({"ffmpeg", "-v", "error", "-ss", QString::number(seconds), "-i", file,
                                          "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (rgb.size() != size.width() * size.height() * 3) return QColor();
    const qsizetype at = (qsizetype(size.height() / 2) * size.width() + size.width() / 2) * 3;
    return QColor(quint8(rgb[at]), quint8(rgb[at + 1]), quint8(rgb[at + 2]));
  }
  static QByteArray decodeErrors(const QString& file) {
    return test::runTool({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
  }

  QTemporaryDir dir;
  std::vector<ExportAudioMixRenderer::Request> requests;
  QSet<const CompositionBaseObject*> muted;
  int failClip = 0;
};

TEST_F(MovieExportFileTest, EachSourceWritesTheMovieItsSettingsSay) {
  setCanvas(1366, 768);
  movingRectangle(2.0);
  struct Case {
    const char* source;
    const char* codec;
    int width, height;
    int step;      // 600 / frame rate
    int keyEvery;  // at most this many frames between key frames
  };
  for (Case c : {Case{"custom", "mpeg4", 1366, 768, 25, 24}, Case{"preset0", "h264", 640, 358, 20, 1},
                 Case{"preset1", "h264", 1280, 718, 24, 1}, Case{"preset2", "h264", 800, 448, 24, 1},
                 Case{"site", "h264", 1280, 718, 25, 24}}) {
    SCOPED_TRACE(c.source);
    const QString file = exportWith(QString::fromLatin1(c.source), QStringLiteral("%1.mov").arg(c.source));
    const QJsonObject probe = test::ffprobe(file);
    const QJsonObject video = test::stream(probe, 0);
    EXPECT_EQ(probe["streams"].toArray().size(), 1);
    EXPECT_EQ(video["codec_name"].toString(), QString::fromLatin1(c.codec));
    EXPECT_EQ(video["width"].toInt(), c.width);
    EXPECT_EQ(video["height"].toInt(), c.height);
    EXPECT_EQ(video["time_base"].toString(), QStringLiteral("1/600"));
    const QJsonArray p = packets(file);
    const int frames = 2 * 600 / c.step + 2;
    ASSERT_EQ(p.size(), frames);
    QList<int> pts;
    int sinceKey = 0;
    for (const auto& v : p) {
      const QJsonObject o = v.toObject();
      pts.append(o["pts"].toInt());
      const bool key = o["flags"].toString().contains('K');
      sinceKey = key ? 0 : sinceKey + 1;
      EXPECT_LT(sinceKey, c.keyEvery);
    }
    std::sort(pts.begin(), pts.end());
    for (int k = 0; k < frames; ++k) ASSERT_EQ(pts[k], k * c.step) << k;
    EXPECT_TRUE(decodeErrors(file).isEmpty());
  }
}

// The scheduling policy of each thread of the process, by thread id.
std::map<pid_t, int> threadPolicies() {
  std::map<pid_t, int> out;
  for (const QString& name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const pid_t tid = pid_t(name.toInt());
    const int policy = sched_getscheduler(tid);
    if (policy >= 0) out[tid] = policy & ~SCHED_RESET_ON_FORK;  // a thread that ended is left out
  }
  return out;
}

// The encoder's threads (libx264's here) run on the batch policy, so that the threads drawing
// the frames are not kept waiting behind them: the main thread, the filter threads and the
// session's own keep the normal policy, and no batch thread outlives the export.
TEST_F(MovieExportFileTest, TheEncodersThreadsGiveWayToTheDrawingAndEndWithTheExport) {
  setCanvas(640, 480);
  movingRectangle(2.0);
  const std::map<pid_t, int> before = threadPolicies();
  std::map<pid_t, int> during;
  int callerPolicy = -1;
  delegate.onProgress = [&](double) {
    if (!during.empty()) return;
    during = threadPolicies();
    callerPolicy = sched_getscheduler(0);
  };
  exportWith(QStringLiteral("site"), QStringLiteral("site.mov"));
  delegate.onProgress = nullptr;
  EXPECT_EQ(callerPolicy, SCHED_OTHER);
  int batch = 0;
  for (const auto& [tid, policy] : during) {
    if (policy == SCHED_BATCH) {
      ++batch;
    } else {
      EXPECT_EQ(policy, SCHED_OTHER) << "thread " << tid;
    }
    if (before.count(tid)) {
      EXPECT_EQ(policy, before.at(tid)) << "thread " << tid << " was there before the export";
    }
  }
  EXPECT_GE(batch, 2) << "the encoder's threads: " << during.size() << " threads in all";
  for (const auto& [tid, policy] : threadPolicies()) EXPECT_EQ(policy, SCHED_OTHER) << "thread " << tid << " after the export";
}

TEST_F(MovieExportFileTest, TenSecondsAt30FramesPerSecondAndThePixelsOfTheRectangle) {
  movingRectangle(10.0);
  QTAtomContainer c;
  VideoCompressionSettings s = customStartVideoSettings();
  s.frameRate = 30;
  s.spatialQuality = kCodecHighQuality;
  writeVideoSettings(c, s);
  UserDefaults::standardUserDefaults().setData(c.bytes(), kCompositionVideoPresetKey);
  const QString file = exportWith(QStringLiteral("custom"), QStringLiteral("ten.mov"));
  const QJsonArray p = packets(file);
  ASSERT_EQ(p.size(), 302);
  EXPECT_EQ(p.last().toObject()["pts"].toInt(), 6020);
  const QJsonObject video = test::stream(test::ffprobe(file), 0);
  EXPECT_EQ(video["nb_frames"].toString(), QStringLiteral("302"));
  EXPECT_NEAR(video["duration"].toString().toDouble(), 6040.0 / 600, 1e-6);

  // The rectangle's middle where its key frames put it: x = 40 + 40 t, y = 130 from the bottom.
  auto movie = MovieFile::open(file);
  ASSERT_TRUE(movie);
  auto reader = VideoFrameReader::create(*movie->track(0));
  ASSERT_TRUE(reader);
  auto frame = FrameBuffer::create(640, 480);
  for (double t : {0.0, 5.0, 10.0}) {
    ASSERT_TRUE(reader->frameAtTrackTime(int64_t(t * 600), frame.get()));
    const int x = int(40 + 40 * t), row = 480 - 1 - 130;
    const uint32_t inside = frame->pixel(x, row), outside = frame->pixel(x, 480 - 1 - 300);
    EXPECT_GT(qRed(inside), 200) << t;
    EXPECT_LT(qBlue(inside), 60) << t;
    EXPECT_LT(qRed(outside), 40) << t;  // the dark blue background
    EXPECT_GT(qBlue(outside), 100) << t;
    EXPECT_LT(qRed(frame->pixel(x + 60, row)), 40) << t;  // right of the rectangle
  }
}

// Two movie clips on one track with a mix between them, through the exporter into a file that
// the ffmpeg tool decodes: the first clip's colour before the transition, the second's after
// it, and both blended at its middle.
TEST_F(MovieExportFileTest, ATransitionBetweenMovieClipsBlendsTheirFramesInTheFile) {
  setCanvas(320, 240);
  auto red = colourClip(QStringLiteral("red.mov"), "red", 0, 3);
  auto blue = colourClip(QStringLiteral("blue.mov"), "blue", 2, 3);
  blue->setContainerTrack(red->containerTrack());
  auto transition = alloc<CompositionTransition>();
  transition->initWithStartObjectAndEndObject(red, blue, container);
  container->addObjectAndAssignFreeTrackID(transition, false);
  transition->setupTimes();
  transition->setTransitionType(CompositionTransition::kMix);
  ASSERT_DOUBLE_EQ(transition->transitionDuration(), 1.0);

  const QString file = exportWith(QStringLiteral("custom"), QStringLiteral("transition.mov"));
  const QJsonObject video = test::stream(test::ffprobe(file), 0);
  ASSERT_EQ(video["width"].toInt(), 320);
  ASSERT_EQ(video["height"].toInt(), 240);
  EXPECT_NEAR(video["duration"].toString().toDouble(), 5.0, 0.1);
  EXPECT_TRUE(decodeErrors(file).isEmpty());

  const QSize size(320, 240);
  const QColor before = middlePixelAt(file, 1.0, size), middle = middlePixelAt(file, 2.5, size),
               after = middlePixelAt(file, 4.0, size);
  ASSERT_TRUE(before.isValid() && middle.isValid() && after.isValid());
  EXPECT_GT(before.red(), 200);
  EXPECT_LT(before.blue(), 50);
  EXPECT_LT(after.red(), 50);
  EXPECT_GT(after.blue(), 200);
  // At p = 0.5 the first clip at half opacity over the background, the second at half over that:
  // red about 64, blue about 160 over the background's dark blue (128).
  EXPECT_NEAR(middle.red(), 64, 25);
  EXPECT_NEAR(middle.blue(), 160, 25);
  EXPECT_LT(middle.green(), 40);
}

TEST_F(MovieExportFileTest, SoundTracksInClipOrderAndChaptersInTheFile) {
  movingRectangle(15.0);
  auto first = add(2, 6, test::audioKind());
  auto mutedClip = add(3, 5, test::audioKind());
  auto second = add(8, 12, test::audioKind());
  muted.insert(mutedClip.get());
  for (auto [t, name] : {std::pair{5.0, "Five"}, std::pair{20.0, "Twenty"}}) {
    auto m = container->createChapterMarkAtTime(CompositionTime(t));
    m->setName(QString::fromLatin1(name));
  }
  const QString file = exportWith(QStringLiteral("preset0"), QStringLiteral("sound.mov"));
  // One render of the clips to hear, in clip order, for the composition's length.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].clips, (QList<Ref<CompositionBaseObject>>{first, second}));
  EXPECT_DOUBLE_EQ(requests[0].length, 15);
  EXPECT_TRUE(requests[0].autofillASBD);
  EXPECT_EQ(requests[0].outFormat.mFormatID, kAudioFormatMPEG4AAC);

  const QJsonObject probe = test::ffprobe(file);
  const QJsonArray streams = probe["streams"].toArray();
  int sound = 0;
  for (const auto& s : streams)
    if (s.toObject()["codec_type"].toString() == QLatin1String("audio")) ++sound;
  EXPECT_EQ(sound, 1);
  const QJsonArray chapters = probe["chapters"].toArray();
  ASSERT_EQ(chapters.size(), 2);
  EXPECT_EQ(chapters[0].toObject()["tags"].toObject()["title"].toString(),
            localizedString(QStringLiteral("ChapterMark_Beginning")));
  EXPECT_EQ(chapters[1].toObject()["tags"].toObject()["title"].toString(), QStringLiteral("Five"));
  EXPECT_NEAR(chapters[1].toObject()["start_time"].toString().toDouble(), 5.0, 0.01);
  EXPECT_NEAR(chapters[1].toObject()["end_time"].toString().toDouble(), 15.0, 0.01);
  auto movie = MovieFile::open(file);
  ASSERT_TRUE(movie);
  const MovieTrack* text = nullptr;
  for (size_t i = 0; i < movie->trackCount(); ++i)
    if (movie->track(i)->kind() == TrackKind::Text) text = movie->track(i);
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->isEnabled());
  EXPECT_TRUE(decodeErrors(file).isEmpty());
}

TEST_F(MovieExportFileTest, AFailingClipShowsItsAlertAndTheOthersAreMixedWithoutIt) {
  movingRectangle(3.0);
  auto first = add(0, 1, test::audioKind());
  auto second = add(1, 2, test::audioKind());
  failClip = 1;
  const QString file = exportWith(QStringLiteral("preset0"), QStringLiteral("failing.mov"));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].clips, (QList<Ref<CompositionBaseObject>>{first, second}));
  EXPECT_EQ(requests[1].clips, QList<Ref<CompositionBaseObject>>{second});
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, localizedString(QStringLiteral("Movie_Export_AudioFail_Title")));
  EXPECT_TRUE(alerts[0].message.contains(QStringLiteral("-50")));
  int sound = 0;
  for (const auto& s : test::ffprobe(file)["streams"].toArray())
    if (s.toObject()["codec_type"].toString() == QLatin1String("audio")) ++sound;
  EXPECT_EQ(sound, 1);

  // Only muted clips: no sound track, and the export completes.
  requests.clear();
  alerts.clear();
  failClip = 0;
  while (!container->objects().isEmpty()) container->removeObject(container->objects().first().get());
  movingRectangle(1.0);
  muted.insert(add(0, 1, test::audioKind()).get());
  const QString silent = exportWith(QStringLiteral("preset0"), QStringLiteral("muted.mov"));
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(test::ffprobe(silent)["streams"].toArray().size(), 1);
}


// A source of two seconds of a loud cosine (float PCM, stereo, 44.1 kHz): never 0 at its first
// frame, so where a clip starts shows to the frame.
QString writeCosine(const QString& path, double hz) {
  AudioEncoderSettings s;
  s.codec = fourCC("lpcm");
  s.bitsPerChannel = 32;
  s.floatSamples = true;
  auto enc = AudioEncoder::create(s);
  auto movie = MovieWriter::create(path);
  MovieTrackWriter* t = movie->addTrack(TrackKind::Sound, enc->timeScale());
  const uint32_t d = t->addSampleDescription(enc->sampleDescription());
  std::vector<float> pcm(size_t(2 * 88200));
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float(0.6 * std::cos(2 * M_PI * hz * double(i / 2) / 44100));
  std::vector<EncodedSample> out;
  EXPECT_TRUE(enc->encode(pcm.data(), 88200, &out));
  EXPECT_TRUE(enc->complete(&out));
  EXPECT_TRUE(appendEncodedSamples(t, out, d));
  EXPECT_TRUE(movie->close());
  return path;
}

// The first sound stream as the ffmpeg tool decodes it (edits applied), interleaved float.
std::vector<float> decodedSound(const QString& file) {
  const QByteArray raw = test::runTool({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:a:0", "-f", "f32le", "-"});
  std::vector<float> pcm(size_t(raw.size()) / sizeof(float));
  std::memcpy(pcm.data(), raw.constData(), pcm.size() * sizeof(float));
  return pcm;
}

// The real offline renderer: two clips in a row, a third across their cut with a mute phase, and
// a muted one, in a 4.5 s composition. The movie has ONE sound track from 0 to the end, and its
// frames are the sum, clipped, of each clip exported alone: exactly with a float PCM export at
// 48 kHz, within the codec's error with the preset's AAC.
TEST_F(MovieExportFileTest, TheClipsAreMixedIntoOneSoundTrackOfTheComposition) {
  registerExportAudioRenderer();
  auto makeClip = [&](const char* name, double hz, double start) {
    auto movie = alloc<CompositionQTMovie>();
    movie->initWithMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(
        writeCosine(dir.filePath(QString::fromLatin1(name)), hz)));
    auto c = alloc<CompositionAudioTrackObject>();
    c->initWithCompositionObjectsContainer(container);
    c->setMovie(movie);
    c->setTrackOffset(0);
    c->setTrackIndex(0);
    c->setStartTimeEndTime(CompositionTime(start), CompositionTime(start + c->duration()));
    container->addObject(c);
    return c;
  };
  movingRectangle(4.5);
  auto a = makeClip("a.mov", 300, 0.0);
  auto b = makeClip("b.mov", 440, 2.0);
  auto c = makeClip("c.mov", 620, 1.5);
  c->addNewTriggeredStateAtGlobalStartTime(2.5, 2.8);
  ASSERT_EQ(c->mutePhases().size(), 1u);
  makeClip("d.mov", 150, 0.5)->setMuted(true);
  const QList<Ref<CompositionAudioTrackObject>> heard{a, b, c};

  SoundCompressionSettings pcm;
  pcm.asbd.mSampleRate = 48000;
  pcm.asbd.mFormatID = kAudioFormatLinearPCM;
  pcm.asbd.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  pcm.asbd.mBitsPerChannel = 32;
  pcm.asbd.mChannelsPerFrame = 2;
  pcm.asbd.mFramesPerPacket = 1;
  pcm.asbd.mBytesPerFrame = pcm.asbd.mBytesPerPacket = 8;
  QTAtomContainer stored;
  writeSoundSettings(stored.root(), pcm);
  UserDefaults::standardUserDefaults().setData(stored.bytes(), kCompositionAudioPresetKey);

  for (const char* source : {"custom", "preset0"}) {
    SCOPED_TRACE(source);
    const bool exact = QByteArray(source) == "custom";
    const int rate = exact ? 48000 : 44100;
    const int64_t frames = std::llround(4.5 * rate);
    auto exportNamed = [&](const QString& name) {
      const QString file = exportWith(QString::fromLatin1(source), QStringLiteral("%1-%2.mov").arg(name, source));
      EXPECT_TRUE(alerts.empty());
      const QJsonObject probe = test::ffprobe(file);
      QList<QJsonObject> sound;
      for (const auto& st : probe["streams"].toArray())
        if (st.toObject()["codec_type"].toString() == QLatin1String("audio")) sound.append(st.toObject());
      EXPECT_EQ(probe["streams"].toArray().size(), 2);  // the video and one sound track
      EXPECT_EQ(sound.size(), 1);
      if (!sound.isEmpty()) {
        EXPECT_EQ(sound[0]["codec_name"].toString(), exact ? QStringLiteral("pcm_f32le") : QStringLiteral("aac"));
        EXPECT_EQ(sound[0]["sample_rate"].toString(), QString::number(rate));
        EXPECT_EQ(sound[0]["duration_ts"].toInteger(), frames);
        EXPECT_NEAR(sound[0]["start_time"].toString().toDouble(), 0, 1e-9);
      }
      EXPECT_TRUE(decodeErrors(file).isEmpty());
      auto pcm = decodedSound(file);
      // The tool hands out AAC's last packet whole, past the edit's end.
      if (exact) EXPECT_EQ(int64_t(pcm.size()), 2 * frames);
      else EXPECT_GE(int64_t(pcm.size()), 2 * frames);
      pcm.resize(size_t(2 * frames));
      return pcm;
    };
    const std::vector<float> mix = exportNamed(QStringLiteral("mix"));
    std::vector<std::vector<float>> alone;
    for (const auto& clip : heard) {
      for (const auto& other : heard) other->setMuted(other != clip);
      alone.push_back(exportNamed(QStringLiteral("alone%1").arg(alone.size())));
    }
    for (const auto& clip : heard) clip->setMuted(false);

    // Each clip alone sounds from its first frame on, and only there.
    const std::pair<int64_t, int64_t> spans[] = {{0, 2 * rate}, {2 * rate, 4 * rate}, {3 * rate / 2, 7 * rate / 2}};
    if (exact) {
      for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const auto [from, to] = spans[k];
        for (int64_t i = 0; i < frames; ++i)
          if (i < from || i >= to) {
            ASSERT_EQ(alone[k][size_t(2 * i)], 0.f) << i;
          }
        EXPECT_GT(std::fabs(alone[k][size_t(2 * from)]), 0.3f);
        EXPECT_GT(std::fabs(alone[k][size_t(2 * to - 2)]), 0.f);
      }
      // The third clip's mute phase, in its own time: 2.5 to 2.8 s of the composition.
      for (int64_t i = 5 * rate / 2; i < 28 * rate / 10; ++i) ASSERT_EQ(alone[2][size_t(2 * i)], 0.f) << i;
    }

    // The mix is the clipped sum of the three.
    int clipped = 0;
    double error = 0, level = 0, worst = 0;
    for (size_t i = 0; i < mix.size(); ++i) {
      const float sum = alone[0][i] + alone[1][i] + alone[2][i];
      if (std::fabs(sum) > 1.f) ++clipped;
      const float expected = std::clamp(sum, -1.f, 1.f);
      if (exact) {
        ASSERT_EQ(mix[i], expected) << i;
      }
      error += double(mix[i] - expected) * (mix[i] - expected);
      level += double(expected) * expected;
      worst = std::max(worst, double(std::fabs(mix[i] - expected)));
    }
    EXPECT_GT(clipped, 1000);  // the overlap goes past full scale
    // AAC at 128 kb/s of tones clipped in the overlaps: a few per cent of the level.
    EXPECT_LT(std::sqrt(error / level), 0.1) << "worst " << worst;
  }
}

// A renderer that reports only when the test says.
class HeldRenderer : public ExportAudioMixRenderer {
 public:
  HeldRenderer(std::function<void(int)>* held, bool* cancelled, bool* destroyed)
      : held_(held), cancelled_(cancelled), destroyed_(destroyed) {}
  ~HeldRenderer() override { *destroyed_ = true; }
  int exportTrack(const Request&, std::function<void(int)> finished) override {
    *held_ = std::move(finished);
    return 0;
  }
  int failureStatus() const override { return 0; }
  void cancel() override { *cancelled_ = true; }

 private:
  std::function<void(int)>* held_;
  bool* cancelled_;
  bool* destroyed_;
};

// The sound renders beside the video. A cancel after the video stops the render and waits for it
// to call back; a cancel while the video runs stops it at once (before the movie goes).
TEST_F(MovieExportFileTest, CancelStopsTheSoundRenderBesideOrAfterTheVideo) {
  movingRectangle(1.0);
  add(0, 1, test::audioKind());
  std::function<void(int)> held;
  bool cancelled = false, destroyed = false;
  exportAudioServices().makeRenderer = [&] { return std::make_unique<HeldRenderer>(&held, &cancelled, &destroyed); };
  const QString file = dir.filePath(QStringLiteral("cancel-sound.mov"));
  {
    auto e = makeExporter();
    e->configureVideoSettings(true);
    e->configureForPresetWithIndex(0);
    ASSERT_TRUE(e->createMovieAtPath(file));
    e->startExportSessionWithExportSheetController(nullptr);
    for (int pass = 0; pass < 1000000 && !(held && !delegate.progress.empty() && delegate.progress.back() >= 1.0); ++pass)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(held) << "the sound render did not start";
    test::drainEvents();  // the video is done: the export waits for the sound
    EXPECT_TRUE(delegate.events.isEmpty());
    e->cancelExport();
    test::drainEvents();
    EXPECT_TRUE(delegate.events.isEmpty());  // the render has not called back yet
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(QFileInfo::exists(file));
    held(-50);  // a stopped render fails: no alert for it
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(delegate.events, QStringList{QStringLiteral("cancelled")});
    EXPECT_FALSE(QFileInfo::exists(file));
  }

  // While the video runs (its encoder holds the frames after the first).
  delegate.events.clear();
  held = nullptr;
  cancelled = destroyed = false;
  test::FakeSessionFactory sessions;
  sessions.script.holdFrames = true;
  auto e = makeExporter();
  e->configureVideoSettings(true);
  ASSERT_TRUE(e->createMovieAtPath(file));
  e->startExportSessionWithExportSheetController(nullptr);
  test::drainEvents();
  ASSERT_TRUE(sessions.session);
  EXPECT_FALSE(held);  // no video track yet: no sound track before it
  sessions.session->release();
  for (int pass = 0; pass < 1000 && !held; ++pass) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_TRUE(held) << "the sound did not start beside the video";
  e->cancelExport();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(delegate.events, QStringList{QStringLiteral("cancelled")});
  EXPECT_FALSE(QFileInfo::exists(file));
}

// A recording imported as the editor does: its waveform and thumbnails are made in the
// background while an export started at once runs to its end without waiting for them (the
// thumbnails wait for the export, which reads through the same record); they are finished once
// the export is done.
TEST_F(MovieExportFileTest, AnExportStartedRightAfterAnImportDoesNotWaitForTheWaveformAndThumbnails) {
  setCanvas(320, 240);
  const QString recording = dir.filePath(QStringLiteral("recording.mov"));
  ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=320x240:30", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=44100", "-t", "12", "-ac", "2", "-c:v", "qtrle", "-pix_fmt",
                               "argb", "-c:a", "pcm_s16le", "-video_track_timescale", "600", recording}));
  CompositionExtractionQueue::clear();
  CompositionExtractionQueue::install();
  CompositionMediaImport::install();
  const auto made = document->addMovieFromPath(recording, CompositionTime(0), false);
  Ref<CompositionMovieTrackObject> movie;
  Ref<CompositionAudioTrackObject> sound;
  for (const auto& o : made) {
    if (auto m = std::dynamic_pointer_cast<CompositionMovieTrackObject>(o)) movie = m;
    if (auto a = std::dynamic_pointer_cast<CompositionAudioTrackObject>(o)) sound = a;
  }
  ASSERT_TRUE(movie && sound);
  auto importBusy = [] {
    return !CompositionExtractionQueue::globalAudioTracks().isEmpty() ||
           !CompositionExtractionQueue::globalVideoTracks().isEmpty() ||
           CompositionTrackObject::currentlyExtractingTrack() != nullptr;
  };
  ASSERT_TRUE(importBusy());

  const QString file = dir.filePath(QStringLiteral("right-after-import.mov"));
  auto e = makeExporter();
  e->configureVideoSettings(true);
  ASSERT_TRUE(e->createMovieAtPath(file));
  e->startExportSessionWithExportSheetController(nullptr);
  // The first frame went to the encoder at once, with the import's work still to do.
  ASSERT_FALSE(delegate.progress.empty());
  EXPECT_TRUE(importBusy());
  EXPECT_FALSE(movie->previewThumbnailsGenerated());
  runToEnd();
  ASSERT_EQ(delegate.events, QStringList{QStringLiteral("done")});

  // Every frame and the sound are in the file.
  const QJsonObject probe = test::ffprobe(file);
  const QJsonObject video = test::stream(probe, 0);
  EXPECT_EQ(video["codec_type"].toString(), QStringLiteral("video"));
  EXPECT_NEAR(video["duration"].toString().toDouble(), 12.0, 0.1);
  EXPECT_EQ(video["nb_frames"].toString().toInt(), 12 * 24 + 2);
  EXPECT_EQ(test::stream(probe, 1)["codec_type"].toString(), QStringLiteral("audio"));
  EXPECT_TRUE(decodeErrors(file).isEmpty());

  // The waveform and the thumbnails are finished after the export, all of them.
  QElapsedTimer waited;
  waited.start();
  while ((importBusy() || !movie->previewThumbnailsGenerated() || !sound->waveformExtractionDone()) &&
         waited.elapsed() < 120000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_FALSE(importBusy());
  ASSERT_TRUE(movie->previewThumbnailsGenerated());
  EXPECT_TRUE(sound->waveformExtractionDone());
  ASSERT_TRUE(movie->previewThumbnails());
  EXPECT_EQ(movie->previewThumbnails()->size(), thumbnailCountForDuration(movie->duration()));
  CompositionExtractionQueue::clear();
}

}  // namespace
}  // namespace tvx
