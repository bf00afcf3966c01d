// Waveforms of sound clips: the peak values of generated tracks, their scaling and the band
// drawn through a recording context, and real sound clips going through the extraction queue
// beside fake movie clips: order, idle flag, progress, copies, decoded clips, deletion and close.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <cmath>

#include "ExtractionFixtures.h"
#include "clips/CompositionQTMovie.h"
#include "clips/WaveformExtraction.h"
#include "composition/CompositionArchiving.h"
#include "composition/CompositionMediaEntry.h"
#include "composition/DocumentMediaManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx::test {
namespace {

using Signal = std::function<float(int64_t frame, int channel)>;

QString writeTrack(const QString& path, int channels, double seconds, const Signal& signal, FourCC codec = fourCC("lpcm")) {
  AudioEncoderSettings s;
  s.codec = codec;
  s.bitsPerChannel = codec == fourCC("lpcm") ? 32 : 16;
  s.floatSamples = codec == fourCC("lpcm");
  s.channels = channels;
  auto enc = AudioEncoder::create(s);
  EXPECT_TRUE(enc);
  auto movie = MovieWriter::create(path);
  MovieTrackWriter* t = movie->addTrack(TrackKind::Sound, enc->timeScale());
  const uint32_t d = t->addSampleDescription(enc->sampleDescription());
  const int64_t frames = std::llround(seconds * 44100);
  std::vector<EncodedSample> out;
  std::vector<float> pcm;
  for (int64_t at = 0; at < frames; at += 44100) {
    const int64_t n = std::min<int64_t>(44100, frames - at);
    pcm.assign(size_t(n * channels), 0.f);
    for (int64_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) pcm[size_t(i * channels + c)] = signal(at + i, c);
    EXPECT_TRUE(enc->encode(pcm.data(), int(n), &out));
    EXPECT_TRUE(appendEncodedSamples(t, out, d));
    out.clear();
  }
  EXPECT_TRUE(enc->complete(&out));
  EXPECT_TRUE(appendEncodedSamples(t, out, d));
  EXPECT_TRUE(movie->close());
  return path;
}

Signal tone(double amplitude) {
  return [amplitude](int64_t i, int) { return float(amplitude * std::sin(2 * M_PI * 440 * double(i) / 44100)); };
}
Signal silence() {
  return [](int64_t, int) { return 0.f; };
}

std::vector<float> peaksOf(const QString& path, uint32_t* expected = nullptr) {
  auto file = MovieFile::open(path);
  EXPECT_TRUE(file);
  if (expected) *expected = expectedWaveformSampleCount(*file->track(0));
  WaveformPeakReader reader(file->track(0));
  EXPECT_TRUE(reader.valid());
  std::vector<float> values;
  while (reader.readValues(100, &values)) {
  }
  return values;
}

TEST(WaveformValues, PeaksOfTheMonoDownMixPerHundredthOfASecond) {
  QTemporaryDir dir;
  uint32_t expected = 0;
  // 10.5 s: 1,200 reserved, 1,050 made.
  const auto values = peaksOf(writeTrack(dir.filePath("t.mov"), 2, 10.5, tone(0.5)), &expected);
  EXPECT_EQ(expected, 1200u);
  EXPECT_NEAR(double(values.size()), 1050, 1);
  for (size_t i = 1; i + 1 < values.size(); ++i) ASSERT_NEAR(values[i], 0.5, 0.01) << i;
  std::vector<float> shown;
  float maxExtent = 0, minExtent = 0;
  rescaleWaveform(values, 0.5f, &shown, &maxExtent, &minExtent);
  EXPECT_NEAR(*std::max_element(shown.begin(), shown.end()), 1.5, 1e-5);
  EXPECT_NEAR(shown[500], 1.5, 0.03);
  EXPECT_FLOAT_EQ(minExtent, -maxExtent);

  // The down-mix: opposite channels cancel, one channel alone counts half.
  const auto cancel = peaksOf(writeTrack(dir.filePath("c.mov"), 2, 1.0, [](int64_t i, int c) {
    return float((c ? -0.5 : 0.5) * std::sin(2 * M_PI * 440 * double(i) / 44100));
  }));
  EXPECT_LT(*std::max_element(cancel.begin(), cancel.end()), 1e-6);
  const auto left = peaksOf(writeTrack(dir.filePath("l.mov"), 2, 1.0, [](int64_t i, int c) {
    return c ? 0.f : float(0.8 * std::sin(2 * M_PI * 440 * double(i) / 44100));
  }));
  EXPECT_NEAR(left[50], 0.4, 0.01);

  // Silence: zeros, scaled to zeros (no NaN), a flat band.
  const auto quiet = peaksOf(writeTrack(dir.filePath("q.mov"), 1, 2.0, silence()));
  ASSERT_EQ(quiet.size(), 200u);
  rescaleWaveform(quiet, 0.5f, &shown, &maxExtent, &minExtent);
  for (float v : shown) ASSERT_EQ(v, 0.f);
}

TEST(WaveformDrawing, WindowsFollowTheTimelineScale) {
  const struct {
    double pps;
    uint32_t window;
  } rows[] = {{100, 2}, {60, 2}, {10, 20}, {1, 200}};
  for (auto r : rows) EXPECT_EQ(waveformWindow(r.pps), r.window) << r.pps;
}

TEST(WaveformDrawing, TheBandIsOneClosedPathThroughTheWindowPeaks) {
  std::vector<float> shown(100);
  for (size_t i = 0; i < shown.size(); ++i) shown[i] = float(i % 10) / 10.f;
  shown[56] = std::nanf("");
  shown[57] = -INFINITY;
  shown[58] = 0.1f;
  shown[59] = 0.2f;
  auto log = std::make_shared<DrawingLog>();
  auto ctx = GraphicsContext::makeRecording(Size(400, 40), log);
  GraphicsContext::pushCurrent(ctx.get());
  // A lane 160 × 40 at (10, 5) from composition time 1.5 for 0.25 s, the clip starting at 1.0,
  // at 50 px/s: values 50 to 75, dx = 160 / 25, windows of 4. The first window moves back to 48
  // (one window's place whatever the scroll), the band 2 dx left of the lane.
  drawWaveformBand(shown, Size(160, 40), 1.5, 0.25, 50, Point(10, 5), 1.0);
  GraphicsContext::popCurrent();
  const auto strokes = log->ofKind(DrawingKind::StrokePath);
  const auto fills = log->ofKind(DrawingKind::FillPath);
  ASSERT_EQ(strokes.size(), 1);
  ASSERT_EQ(fills.size(), 1);
  EXPECT_EQ(strokes[0].color, Color::deviceWhite(1));
  EXPECT_EQ(fills[0].color, Color::deviceWhite(1, 0.5f));
  EXPECT_EQ(strokes[0].path, fills[0].path);
  const float dx = 160.f / 25.f;
  // Windows 48, 52, ..., 68: their peaks (NaN and −∞ as 0), heights 40 v + 0.5 up to 40.
  const float peaks[] = {0.9f, 0.5f, 0.2f, 0.3f, 0.7f, 0.9f};
  std::vector<Point> tops, bottoms;
  for (int k = 0; k < 6; ++k) {
    const float h = std::min(40 * peaks[k] + 0.5f, 40.f);
    tops.push_back(Point(10 - 2 * dx + float(4 * k) * dx, 5 + (40 - h) * 0.5f));
    bottoms.push_back(Point(tops.back().x, tops.back().y + h));
  }
  const Path& p = fills[0].path;
  ASSERT_EQ(p.elementCount(), 13);
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const Point top = p.element(k).points[0], bottom = p.element(6 + k).points[0];
    EXPECT_FLOAT_EQ(top.x, tops[size_t(5 - k)].x);  // back from the last point over the tops
    EXPECT_FLOAT_EQ(top.y, tops[size_t(5 - k)].y);
    EXPECT_FLOAT_EQ(bottom.x, bottoms[size_t(k)].x);  // forward over the bottoms
    EXPECT_FLOAT_EQ(bottom.y, bottoms[size_t(k)].y);
  }
  EXPECT_EQ(p.element(12).type, PathElementType::ClosePath);

  // Fewer than two values, or a lane narrower than one window: nothing.
  log->clear();
  GraphicsContext::pushCurrent(ctx.get());
  drawWaveformBand({0.5f}, Size(160, 40), 0, 10, 50, Point(0, 0), 0);
  drawWaveformBand(shown, Size(160, 40), 1.5, 0.05, 10, Point(0, 0), 1.0);
  GraphicsContext::popCurrent();
  EXPECT_TRUE(log->drawings().isEmpty());
}

// ---- sound clips in the queue -------------------------------------------------------------------

class FakeMovieClip : public CompositionTrackObject, public ThumbnailQueueClient {
 public:
  QStringList* log = nullptr;
  bool done = false;
  bool previewThumbnailsGenerated() const override { return done; }
  bool thumbnailExtractionFailed() const override { return false; }
  void generateThumbnails() override {
    if (done || !becomeCurrentlyExtractingTrack()) return;
    log->append(QStringLiteral("thumbs"));
    auto self = std::static_pointer_cast<FakeMovieClip>(shared_from_this());
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
      self->done = true;
      setCurrentlyExtractingTrack(nullptr);
      trackClipServices().thumbnailGenerationDone(self->objectsContainer().get(), self.get());
    }, Qt::QueuedConnection);
  }
};

class WaveformQueueTest : public ExtractionFixture {
 protected:
  void SetUp() override {
    ExtractionFixture::SetUp();
    CompositionAudioTrackObject::playerFactory() = [](const MovieTrack* t) {
      return std::make_unique<AudioTrackPlayer>(t, std::make_unique<PulledAudioOutput>());
    };
    NotificationCenter::defaultCenter().addObserver(this, kWaveformGeneratedNotification, container.get(),
                                                    [this](const Notification& n) {
                                                      auto c = objectFromVariant<CompositionBaseObject>(n.userInfo.value(kTrackKey));
                                                      log.append(QStringLiteral("wave %1").arg(c ? c->name() : QString()));
                                                    });
  }
  void TearDown() override {
    ExtractionFixture::TearDown();
    CompositionAudioTrackObject::playerFactory() = {};
  }
  Ref<CompositionAudioTrackObject> sound(const QString& file, const QString& name, bool queue = true) {
    auto w = alloc<CompositionQTMovie>();
    w->initWithMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(file));
    auto c = alloc<CompositionAudioTrackObject>();
    c->initWithCompositionObjectsContainer(container);
    c->setMovie(w);
    c->setTrackIndex(0);
    c->setName(name);
    c->setStartTimeEndTime(CompositionTime(0), CompositionTime(c->duration()));
    container->addObject(c);
    if (queue) CompositionExtractionQueue::addAudioTrack(c);
    return c;
  }
  Ref<FakeMovieClip> movie() {
    auto c = std::make_shared<FakeMovieClip>();
    c->initWithCompositionObjectsContainer(container);
    c->log = &log;
    container->addObject(c);
    CompositionExtractionQueue::addVideoTrack(c);
    return c;
  }
  QTemporaryDir dir;
};

TEST_F(WaveformQueueTest, TwoSoundAndTwoMovieClips) {
  auto a = sound(writeTrack(dir.filePath("a.mov"), 2, 30.0, tone(0.5)), "a");
  auto m = movie();
  auto b = sound(writeTrack(dir.filePath("b.mov"), 1, 2.0, silence()), "b");
  auto n = movie();
  startWork();
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(log, QStringList({"busy", "wave a", "wave b", "thumbs", "thumbs", "idle"}));
  EXPECT_TRUE(a->waveformExtractionDone() && b->waveformExtractionDone());
  EXPECT_EQ(a->numberSamples(), 3000u);
  EXPECT_NEAR(a->originalWaveformExtents()[1500], 0.5, 0.01);
  EXPECT_NEAR(a->waveformExtents()[1500], 1.5, 0.03);
  EXPECT_EQ(b->numberSamples(), 200u);
  for (float v : b->waveformExtents()) ASSERT_EQ(v, 0.f);
  // Progress of the 30 s clip in steps above 0.05.
  ASSERT_GE(view->audioProgress.size(), 5);
  for (qsizetype i = 1; i < view->audioProgress.size(); ++i)
    if (view->audioProgress[i] > view->audioProgress[i - 1]) { EXPECT_GT(view->audioProgress[i] - view->audioProgress[i - 1], 0.05); }

  // The container's scale reaches every sound clip: at 1.0 the loudest value shows as 0.75.
  container->setAudioExtentScale(1.0f);
  EXPECT_NEAR(*std::max_element(a->waveformExtents().begin(), a->waveformExtents().end()), 0.75, 1e-5);
  for (float v : b->waveformExtents()) ASSERT_EQ(v, 0.f);
}

TEST_F(WaveformQueueTest, AFiveOneTrackIsGivenUpAndStaysSilent) {
  const QString six = writeTrack(dir.filePath("six.mov"), 6, 1.0, tone(0.5));
  auto c = sound(six, "six");
  startWork();
  ASSERT_TRUE(waitForEnd());
  EXPECT_TRUE(c->waveformExtractionDone());
  EXPECT_TRUE(c->codecWarningShown());
  EXPECT_EQ(c->numberSamples(), 0u);
  EXPECT_EQ(log, QStringList({"busy", "wave six", "idle"}));
}

TEST_F(WaveformQueueTest, ACopyMadeDuringExtractionAdoptsTheWaveform) {
  auto a = sound(writeTrack(dir.filePath("a.mov"), 2, 20.0, tone(0.5)), "a");
  startWork();
  ASSERT_EQ(CompositionTrackObject::currentlyExtractingTrack(), a.get());
  auto copy = std::dynamic_pointer_cast<CompositionAudioTrackObject>(a->copy());
  ASSERT_TRUE(copy);
  container->addObject(copy);
  ASSERT_TRUE(waitForEnd());
  EXPECT_TRUE(copy->waveformExtractionDone());
  EXPECT_EQ(copy->originalWaveformExtents(), a->originalWaveformExtents());
  EXPECT_EQ(copy->waveformExtents(), a->waveformExtents());
}

TEST_F(WaveformQueueTest, ADecodedClipNeverReExtracts) {
  auto a = sound(writeTrack(dir.filePath("a.mov"), 2, 1.0, silence()), "a", false);
  QString error;
  const QByteArray archive = archivedDataWithRootObject(toVariant(a), &error);
  auto decoded = objectFromVariant<CompositionAudioTrackObject>(unarchiveObjectWithData(archive, compositionArchiveClasses(), &error));
  ASSERT_TRUE(decoded) << error.toStdString();
  EXPECT_TRUE(decoded->waveformExtractionDone());
  EXPECT_EQ(decoded->numberSamples(), 0u);
  CompositionExtractionQueue::addAudioTrack(decoded);
  startWork();
  EXPECT_EQ(CompositionTrackObject::currentlyExtractingTrack(), nullptr);
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(decoded->numberSamples(), 0u);
}

TEST_F(WaveformQueueTest, DeletingOrClosingDuringExtractionWaitsForTheWorker) {
  const QString file = writeTrack(dir.filePath("long.mov"), 2, 120.0, tone(0.5), fourCC("sowt"));
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "delete");
    auto a = sound(file, "a");
    startWork();
    ASSERT_EQ(CompositionTrackObject::currentlyExtractingTrack(), a.get());
    if (close)
      document->close();
    else
      container->removeObject(a.get());
    // Back from the cancel: the worker handed its values over (and they were dropped).
    EXPECT_NE(CompositionTrackObject::currentlyExtractingTrack(), a.get());
    EXPECT_TRUE(a->waveformExtractionDone());
    EXPECT_EQ(a->numberSamples(), 0u);
    EXPECT_FALSE(CompositionExtractionQueue::globalAudioTracks().contains(a));
    ASSERT_TRUE(runEventsUntil([] { return CompositionAudioTrackObject::runningExtractions() == 0; }));
    drainEvents();
  }
}

}  // namespace
}  // namespace tvx::test
