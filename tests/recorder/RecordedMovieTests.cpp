// The recorded movie's layout: tracks in creation order with their names, layers, modes and
// flags; the chapter track; the six event lists in the screen track's metadata.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QTemporaryDir>

#include "RecordingBuilder.h"
#include "TestSupport.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/RecordedMovie.h"
#include "platform/movie/TextSample.h"

namespace tvx::recorder {
namespace {

// Gives a test its own temporary folder and a movie path inside it. The path's initialiser calls
// dir.filePath, so dir has to stay declared first. The folder and the movie in it go when the
// fixture is destroyed.
struct LayoutTest : ::testing::Test {
  QTemporaryDir dir;
  QString path = dir.filePath("layout.mov");
};

TEST_F(LayoutTest, FullRecordingHasEveryTrackInCreationOrderAndTheEventLists) {
  test::RecordingSpec spec;
  spec.screenSize = QSize(64, 48);
  spec.frames = 5;
  spec.camera = test::RecordingCamera{};  // "Test Camera", 32 x 24 at (20, 10), mirrored
  // A sound track appears with its device's first sound.
  test::RecordingSound microphone;
  microphone.seconds = 1;
  microphone.frequency = 0;  // "Built-in Microphone", silent
  spec.sounds.push_back(microphone);
  // Two marks cut the recording into three chapters. At 600 units a second the marks fall at 10 ×
  // 600 = 6000 and 25 × 600 = 15000, and the 40 s duration closes the last chapter at 24000.
  spec.chapterMarks = {10.0, 25.0};
  spec.duration = 40.0;
  spec.events = test::sampleEvents();
  const QVariantMap& events = spec.events;
  QString error;
  ASSERT_TRUE(test::writeRecording(path, spec, &error)) << error.toStdString();

  auto file = MovieFile::open(path);
  ASSERT_TRUE(file);
  // The loop below and the fixed indexes 0, 1 and 3 further down rely on this count, so a wrong
  // one ends the test here instead of reading a track that is not there.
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
    // Mode, colour and the time scale of 600 are compared for the video tracks alone. The zeros in
    // the text and sound rows of the table are therefore never looked at.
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
  // With a = -1 a point x lands at 52 - x. The picture's left edge 0 goes to 52 and its right edge
  // 32 goes to 20, so tx is the position plus the width, 20 + 32.
  EXPECT_DOUBLE_EQ(cam.tx, 52);  // mirrored, over x from 20 to 52
  EXPECT_DOUBLE_EQ(cam.ty, 10);
  EXPECT_EQ(file->track(3)->sampleDescription(1)->format, fourCC("avc1"));
  // The screen track points to its chapters by track id, not by the index used to fetch tracks
  // here, so the id is asked of the chapter track itself.
  EXPECT_EQ(file->track(0)->references(fourCC("chap")), std::vector<uint32_t>{file->track(1)->trackId()});

  // Chapters: [0, 6000), [6000, 15000), [15000, 24000).
  MovieTrack* text = file->track(1);
  ASSERT_EQ(text->sampleCount(), 3u);
  const int64_t starts[] = {0, 6000, 15000}, durations[] = {6000, 9000, 9000};
  // Samples are numbered from 1 while the two arrays start at 0, hence s - 1. The same number s is
  // the one in the chapter's title.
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
    // The comparisons sit inside the search, so a list that was never written would compare
    // nothing and pass. The flag turns a missing key into a failure.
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
  // Entries 1 and 2 are read next, so the count must hold first. The start is in the track's own
  // units, which is why it equals the 6000 found above and not 10 seconds.
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[1].toObject().value("start").toInteger(), 6000);
  EXPECT_EQ(list[2].toObject().value("tags").toObject().value("title").toString(), "Chapter 3");
}

// Without marks the mouse layer moves up from index 2 to index 1, and the screen track carries no
// chapter reference. Code that looks up tracks by a fixed index has to allow for both layouts.
TEST_F(LayoutTest, WithoutMarksThereIsNoChapterTrackAndTheMouseLayerIsSecond) {
  test::RecordingSpec spec;
  spec.screenSize = QSize(32, 32);
  spec.frames = 2;
  spec.duration = 3.0;
  ASSERT_TRUE(test::writeRecording(path, spec));
  auto file = MovieFile::open(path);
  ASSERT_EQ(file->trackCount(), 2u);
  EXPECT_EQ(file->track(1)->name(), kMouseTrackName);
  EXPECT_TRUE(file->track(0)->references(fourCC("chap")).empty());
}

// Twelve frames at 10 a second have to give 1.2 s in the picture, in the mouse layer and in the
// sound alike, so that no track outlasts another. The clicks then show that a list set through the
// spec comes back unchanged.
TEST_F(LayoutTest, ARecordingLastsItsFramesAndItsSoundToo) {
  test::RecordingSpec spec;
  spec.frames = 12;  // 1.2 s at 10 fps
  spec.sounds.push_back(test::RecordingSound{});
  spec.events[kMouseClicksKey] = test::clickPair(0.5, QPointF(30, 20));
  ASSERT_TRUE(test::writeRecording(path, spec));
  const QByteArray json = test::runTool(
      {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "json", path});
  const QJsonArray streams = QJsonDocument::fromJson(json).object().value("streams").toArray();
  ASSERT_EQ(streams.size(), 3);  // screen, mouse layer, sound
  for (const auto& s : streams)
    EXPECT_NEAR(s.toObject().value("duration").toString().toDouble(), 1.2, 0.001)
        << s.toObject().value("codec_type").toString().toStdString();
  auto file = MovieFile::open(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(readEventLists(*file->track(0)).value(kMouseClicksKey), spec.events.value(kMouseClicksKey));
}

// Works on a bare video track and looks only at the status codes: 0 for the first write of a key,
// something else for the second, even though the list is the same.
TEST_F(LayoutTest, AnEventListIsWrittenOncePerRecording) {
  auto movie = MovieWriter::create(path);
  ASSERT_TRUE(movie);
  MovieTrackWriter* track = movie->addTrack(TrackKind::Video, 600);
  const QVariantList clicks = test::clickPair(0.1, QPointF(11, 22));
  EXPECT_EQ(writeEventList(*track, kMouseClicksKey, clicks), 0);
  EXPECT_NE(writeEventList(*track, kMouseClicksKey, clicks), 0);  // once per recording
}

// Mirrored or not, the camera's picture covers the rectangle from its position over its size:
// a mirrored axis only turns the picture within it.
TEST(CameraMatrix, AMirroredPictureCoversTheSameRectangle) {
  // Whether each axis is mirrored, and the matrix that must follow. A mirrored axis has scale -1
  // and is shifted by the picture's extent: 100 + 320 = 420 across, 50 + 240 = 290 down.
  struct Case {
    bool h, v;
    double a, d, tx, ty;
  } cases[] = {
      {false, false, 1, 1, 100, 50},
      {true, false, -1, 1, 420, 50},
      {false, true, 1, -1, 100, 290},
      {true, true, -1, -1, 420, 290},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.h) + std::to_string(c.v));
    Matrix m = cameraTrackMatrix(QPointF(100, 50), QSizeF(320, 240), c.h, c.v);
    EXPECT_DOUBLE_EQ(m.a, c.a);
    EXPECT_DOUBLE_EQ(m.d, c.d);
    EXPECT_DOUBLE_EQ(m.tx, c.tx);
    EXPECT_DOUBLE_EQ(m.ty, c.ty);
    const QTransform t = m.toTransform();
    // mapRect returns an upright rectangle whichever way the picture is turned, so this line alone
    // cannot tell a mirrored picture from a plain one. Where the first pixel lands, checked next,
    // does.
    EXPECT_EQ(t.mapRect(QRectF(0, 0, 320, 240)), QRectF(100, 50, 320, 240));
    EXPECT_EQ(t.map(QPointF(0, 0)), QPointF(c.h ? 420 : 100, c.v ? 290 : 50));  // the picture's first pixel
  }
  // A camera of 128 × 96 at (5, 499) mirrored left to right covers x from 5 to 133.
  EXPECT_EQ(cameraTrackMatrix(QPointF(5, 499), QSizeF(128, 96), true, false).toTransform().mapRect(QRectF(0, 0, 128, 96)),
            QRectF(5, 499, 128, 96));
}

}  // namespace
}  // namespace tvx::recorder
