// The recorded movie's layout: tracks in creation order with their names, layers, modes and
// flags; the chapter track; the six event lists in the screen track's metadata.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/PixelBufferRecorder.h"
#include "recorder/RecordedMovie.h"
#include "platform/movie/TextSample.h"

namespace tvx::recorder {
namespace {

class Coordinator : public RecorderCoordination {
 public:
  double recordStartTime() const override { return 0; }
  void recorderStartedProducingData(BaseRecorder&) override {}
  void stopRecording(StopReason) override {}
  int recordMode() const override { return 0; }
};

// Video recorders as the screen, mouse and camera recorders configure their tracks.
class TrackRecorder : public PixelBufferRecorder {
 public:
  FourCC codec = fourCC("rle ");
  int layer = 0;
  QString name;
  FourCC codecType() const override { return codec; }
  int trackLayer() const override { return layer; }
  QString trackName() const override { return name; }
};

Ref<TrackRecorder> videoRecorder(MovieWriter& movie, Coordinator& c, FourCC codec, int layer, const QString& name,
                                 QSizeF size) {
  auto r = alloc<TrackRecorder>();
  r->init();
  r->codec = codec;
  r->layer = layer;
  r->name = name;
  r->setCaptureRect(QRectF(QPointF(0, 0), size));
  r->setOriginalSize(size);
  r->setFrameRate(10);
  r->setRecordingCoordinator(&c);
  r->prepareForRecordWithMovie(movie);
  return r;
}

void recordFrames(TrackRecorder& r, int count, QSize size) {
  r.startProcessQueue();
  r.startRecord();
  for (int i = 0; i < count; ++i) {
    auto f = FrameBuffer::create(size.width(), size.height());
    f->fill(0xff000000u | uint32_t(i * 40));
    r.queuePixelBufferEncoding(f, uint32_t(i * 60));
  }
}

void finish(TrackRecorder& r) {
  r.stopRecord();
  r.finishPendingFrames();
  r.finalizeRecord();
}

QVariantMap sampleEvents() {
  QVariantMap e;
  e[kMouseLocationsKey] = QVariantList{
      QVariantMap{{"time", 0.05}, {"point", QPointF(10.5, 20.25)}},
      QVariantMap{{"time", 0.15}, {"point", QPointF(11, 22)}}};
  e[kMouseClicksKey] = QVariantList{
      QVariantMap{{"time", 0.1}, {"point", QPointF(11, 22)}, {"eventType", 1}, {"button", 1}},
      QVariantMap{{"time", 0.2}, {"point", QPointF(11, 22)}, {"eventType", 2}, {"button", 1}}};
  e[kMouseCursorImagesKey] = QVariantList{
      QVariantMap{{"time", 0.0}, {"mouseTIFFData", QByteArray("II*\0fake", 8)}, {"hotspot", QPointF(1, 2)}}};
  e[kFocusRectKey] = QVariantList{QVariantMap{{"time", 0.0}, {"focusRect", QRectF(0, 0, 300, 200)}}};
  e[kModifiersKey] = QVariantList{QVariantMap{{"time", 0.0}, {"modifiers", 0u}},
                                  QVariantMap{{"time", 0.3}, {"modifiers", 0x200u}}};
  e[kCharactersKey] = QVariantList{QVariantMap{{"time", 0.31}, {"character", "A"}, {"eventKind", 1}}};
  return e;
}

struct LayoutTest : ::testing::Test {
  FakeClock clock{100.0};
  ScopedClock use{clock};
  Coordinator coordinator;
  QTemporaryDir dir;
  QString path = dir.filePath("layout.mov");
};

TEST_F(LayoutTest, FullRecordingHasEveryTrackInCreationOrderAndTheEventLists) {
  auto movie = MovieWriter::create(path);
  ASSERT_TRUE(movie);
  auto screen = videoRecorder(*movie, coordinator, fourCC("rle "), kScreenTrackLayer, kScreenTrackName, QSizeF(64, 48));
  ChapterTrack chapters(*movie, screen->track());
  auto mouse = videoRecorder(*movie, coordinator, fourCC("rle "), kMouseTrackLayer, kMouseTrackName, QSizeF(64, 48));
  applyMouseLayerTrackSettings(*mouse->track());
  auto camera = videoRecorder(*movie, coordinator, fourCC("avc1"), kCameraTrackLayer, "Test Camera", QSizeF(32, 24));
  ASSERT_EQ(screen->failure(), StopReason::None);
  ASSERT_EQ(mouse->failure(), StopReason::None);
  ASSERT_EQ(camera->failure(), StopReason::None);

  recordFrames(*screen, 5, QSize(64, 48));
  recordFrames(*mouse, 5, QSize(64, 48));
  recordFrames(*camera, 5, QSize(32, 24));
  // A sound track appears with its device's first sound.
  auto pcm = AudioEncoder::create(AudioEncoderSettings{fourCC("sowt"), 44100, 2});
  ASSERT_TRUE(pcm);
  MovieTrackWriter* sound = movie->addTrack(TrackKind::Sound, pcm->timeScale());
  sound->setName("Built-in Microphone");
  uint32_t soundDescription = sound->addSampleDescription(pcm->sampleDescription());
  std::vector<float> silence(44100 * 2, 0.0f);
  std::vector<EncodedSample> soundSamples;
  ASSERT_TRUE(pcm->encode(silence.data(), 44100, &soundSamples));
  ASSERT_TRUE(pcm->complete(&soundSamples));
  ASSERT_TRUE(appendEncodedSamples(sound, soundSamples, soundDescription));

  chapters.addMark(10.0);
  chapters.addMark(25.0);
  clock.advance(0.5);
  finish(*screen);
  finish(*mouse);
  finish(*camera);
  const QVariantMap events = sampleEvents();
  for (const QString& key : eventListKeys())
    EXPECT_EQ(writeEventList(*screen->track(), key, events.value(key).toList()), 0) << key.toStdString();
  EXPECT_NE(writeEventList(*screen->track(), kMouseLocationsKey, {}), 0);  // once per recording
  chapters.finish(40.0);
  applyCameraTrackSettings(*camera->track(), 0.5, cameraTrackMatrix(QPointF(20, 10), QSizeF(32, 24), true, false));
  ASSERT_TRUE(movie->close());

  auto file = MovieFile::open(path);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->trackCount(), 5u);
  struct Expect {
    const char* name;
    FourCC media;
    int layer;
    bool enabled;
    uint16_t mode;
    uint16_t op;
  } expected[] = {
      {"Desktop Video", fourCC("vide"), 0, true, 256, 0},
      {"TavoluxChapterTrack", fourCC("text"), 0, false, 0, 0},
      {"TavoluxMouseTrack", fourCC("vide"), -5, true, 258, 0},
      {"Test Camera", fourCC("vide"), -10, true, 32, 32767},
      {"Built-in Microphone", fourCC("soun"), 0, true, 0, 0},
  };
  for (size_t i = 0; i < 5; ++i) {
    MovieTrack* t = file->track(i);
    EXPECT_EQ(t->name(), QString::fromUtf8(expected[i].name)) << i;
    EXPECT_EQ(t->mediaType(), expected[i].media) << i;
    EXPECT_EQ(t->layer(), expected[i].layer) << i;
    EXPECT_EQ(t->isEnabled(), expected[i].enabled) << i;
    if (expected[i].media == fourCC("vide")) {
      EXPECT_EQ(t->graphicsMode().mode, expected[i].mode) << i;
      EXPECT_EQ(t->graphicsMode().opColor[0], expected[i].op) << i;
      EXPECT_EQ(t->mediaTimeScale(), 600u);
    }
  }
  EXPECT_EQ(file->track(0)->dimensions(), QSizeF(64, 48));
  EXPECT_TRUE(file->track(0)->matrix().isIdentity());
  Matrix cam = file->track(3)->matrix();
  EXPECT_DOUBLE_EQ(cam.a, -1);
  EXPECT_DOUBLE_EQ(cam.tx, -52);
  EXPECT_DOUBLE_EQ(cam.ty, 10);
  EXPECT_EQ(file->track(3)->sampleDescription(1)->format, fourCC("avc1"));
  EXPECT_EQ(file->track(0)->references(fourCC("chap")), std::vector<uint32_t>{file->track(1)->trackId()});

  // Chapters: [0, 6000), [6000, 15000), [15000, 24000).
  MovieTrack* text = file->track(1);
  ASSERT_EQ(text->sampleCount(), 3u);
  const int64_t starts[] = {0, 6000, 15000}, durations[] = {6000, 9000, 9000};
  for (uint64_t s = 1; s <= 3; ++s) {
    EXPECT_EQ(text->decodeTime(s), starts[s - 1]);
    EXPECT_EQ(text->sampleDuration(s), durations[s - 1]);
    QByteArray bytes;
    ASSERT_TRUE(text->readSample(s, &bytes));
    EXPECT_EQ(parseTextSample(bytes), QStringLiteral("Chapter %1").arg(s));
  }

  // The event lists: byte-identical to what was archived, and back as the same lists.
  const QVariantMap back = readEventLists(*file->track(0));
  for (const QString& key : eventListKeys()) {
    const QByteArray archive = archivedDataWithRootObject(QVariant(events.value(key).toList()));
    bool found = false;
    for (const MetadataItem& item : file->track(0)->metadataItems())
      if (item.key == key.toUtf8()) {
        found = true;
        EXPECT_EQ(item.value, archive) << key.toStdString();
        EXPECT_EQ(item.dataType, 0u);
      }
    EXPECT_TRUE(found) << key.toStdString();
    EXPECT_EQ(back.value(key), events.value(key)) << key.toStdString();
  }

  // An independent reader agrees on the chapters.
  const QByteArray json = test::runTool({"ffprobe", "-v", "error", "-show_chapters", "-of", "json", path});
  auto list = QJsonDocument::fromJson(json).object().value("chapters").toArray();
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[1].toObject().value("start").toInteger(), 6000);
  EXPECT_EQ(list[2].toObject().value("tags").toObject().value("title").toString(), "Chapter 3");
}

TEST_F(LayoutTest, WithoutMarksThereIsNoChapterTrackAndTheMouseLayerIsSecond) {
  auto movie = MovieWriter::create(path);
  auto screen = videoRecorder(*movie, coordinator, fourCC("rle "), 0, kScreenTrackName, QSizeF(32, 32));
  ChapterTrack chapters(*movie, screen->track());
  auto mouse = videoRecorder(*movie, coordinator, fourCC("rle "), -5, kMouseTrackName, QSizeF(32, 32));
  recordFrames(*screen, 2, QSize(32, 32));
  recordFrames(*mouse, 2, QSize(32, 32));
  finish(*screen);
  finish(*mouse);
  chapters.finish(3.0);
  ASSERT_TRUE(movie->close());
  auto file = MovieFile::open(path);
  ASSERT_EQ(file->trackCount(), 2u);
  EXPECT_EQ(file->track(1)->name(), kMouseTrackName);
  EXPECT_TRUE(file->track(0)->references(fourCC("chap")).empty());
}

TEST(CameraMatrix, MirroredAxesMoveTheTranslation) {
  struct Case {
    bool h, v;
    double a, d, tx, ty;
  } cases[] = {
      {false, false, 1, 1, 100, 50},
      {true, false, -1, 1, -420, 50},
      {false, true, 1, -1, 100, -290},
      {true, true, -1, -1, -420, -290},
  };
  for (const Case& c : cases) {
    Matrix m = cameraTrackMatrix(QPointF(100, 50), QSizeF(320, 240), c.h, c.v);
    EXPECT_DOUBLE_EQ(m.a, c.a);
    EXPECT_DOUBLE_EQ(m.d, c.d);
    EXPECT_DOUBLE_EQ(m.tx, c.tx);
    EXPECT_DOUBLE_EQ(m.ty, c.ty);
  }
}

}  // namespace
}  // namespace tvx::recorder
