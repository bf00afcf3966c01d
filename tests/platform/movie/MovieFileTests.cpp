// The atom writer and reader: a movie written with the layer reads back the same through our
// reader and through ffprobe; the sample lookups; damaged and hostile files.

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "MovieTestSupport.h"
#include "MonoPcmSound.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MacRoman.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"
#include "platform/movie/TextSample.h"

namespace tvx {
namespace {

// Repeatable test bytes: a reader check can build the expected sample again from its length and
// seed instead of keeping a copy. bytesOf(3, 1) gives 7, 38, 69. The pattern repeats after 256
// bytes.
QByteArray bytesOf(int n, int seed) {
  QByteArray b(n, '\0');
  for (int i = 0; i < n; ++i) b[i] = char((i * 31 + seed * 7) & 0xFF);
  return b;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Returns void because ASSERT_TRUE leaves its function with a plain return, which a function with
// a result would not compile.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// gtest builds a new fixture for each test, so the tests can reuse names such as a.mov: the folder
// is fresh and goes away with the fixture.
class MovieFileTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

// A movie shaped like a recording: screen video, a chapter text track referenced from it,
// a layer -5 video track, and a sound track added after the video with an offset.
struct RecordingShape {
  // Kept in a struct so that a test can compare what it reads back with exactly what was written.
  QByteArray metadataValue = bytesOf(5000, 3);
  QByteArray secondValue = bytesOf(17, 9);
};

// The order of the addTrack calls matters to the tests, which find the tracks by index: screen 0,
// chapters 1, mouse 2, sound 3.
void writeRecordingShape(const QString& file, const RecordingShape& shape, MovieWriterOptions options = {}) {
  auto movie = MovieWriter::create(file, options);
  ASSERT_TRUE(movie);
  MovieTrackWriter* screen = movie->addTrack(TrackKind::Video, 600);
  screen->setName("Desktop Video");
  screen->setDimensions(320, 200);
  GraphicsMode straight;
  straight.mode = 256;
  screen->setGraphicsMode(straight);
  // The returned number is the description that appendSample names for its data, so it has to be
  // taken before the first sample.
  uint32_t d = screen->addSampleDescription(makeVideoSampleDescription(fourCC("tvxt"), 320, 200, 32, "Test"));
  MovieTrackWriter* chapters = movie->addTrack(TrackKind::Text, 600);
  chapters->setName("TavoluxChapterTrack");
  TextDescriptionParams text;
  text.displayFlags = 1;
  text.justification = 1;
  uint32_t td = chapters->addSampleDescription(makeTextSampleDescription(text));
  MovieTrackWriter* mouse = movie->addTrack(TrackKind::Video, 600);
  mouse->setName("TavoluxMouseTrack");
  mouse->setLayer(-5);
  mouse->setDimensions(320, 200);
  uint32_t md = mouse->addSampleDescription(makeVideoSampleDescription(fourCC("tvxt"), 320, 200, 32, "Test"));

  // 30 frames: key frames at 0 and 15, every third frame droppable, durations 20 (one long frame).
  for (int i = 0; i < 30; ++i) {
    // The first flag marks a key frame, the second a droppable one. The reader counts samples from
    // 1, so the key frames are samples 1 and 16 and the droppable ones 3, 6, 9 and so on; no frame
    // is both.
    SampleFlags f{i % 15 == 0, i % 3 == 2};
    // The size grows by one byte a frame, so a lookup that is off by one shows in the size as well
    // as in the bytes. Frame 10 lasts 200, which makes the track 29 * 20 + 200 = 780 units long.
    ASSERT_TRUE(screen->appendSample(bytesOf(100 + i, i), i == 10 ? 200 : 20, f, d));
    ASSERT_TRUE(mouse->appendSample(bytesOf(50, i), 20, {true, false}, md));
  }
  // In units of 1/600 s the chapters last 10, 15 and 15 s, 24000 in all. That is longer than the
  // pictures (780) and the sound (1800), so this track sets the movie's duration.
  ASSERT_TRUE(chapters->appendSample(makeUtf8TextSample("Chapter 1"), 6000, {}, td));
  ASSERT_TRUE(chapters->appendSample(makeUtf8TextSample("Chapter 2"), 9000, {}, td));
  ASSERT_TRUE(chapters->appendSample(makeUtf8TextSample("Chapter 3"), 9000, {}, td));
  // The reference is what ties the text track to the picture as its chapter list. The track is
  // also disabled, and the chapters must still be found.
  screen->addReference(fourCC("chap"), chapters);
  chapters->setEnabled(false);

  // Sound added after the video, starting 1 s into the movie.
  MovieTrackWriter* sound = movie->addTrack(TrackKind::Sound, 8000);
  sound->setName("Built-in Microphone");
  uint32_t sd = sound->addSampleDescription(makeSoundSampleDescription(test::monoPcm16(8000)));
  // The offset counts in the movie's time scale, not the track's 8000: 600 is one second.
  sound->setOffset(600);
  // Four runs of 4000 frames, two bytes each, make 16000 frames: 2 s at 8000 Hz, or 1200 in movie
  // units. Each run has its own seed so that a mix-up of runs would show.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(sound->appendSamples(bytesOf(2 * 4000, i).constData(), 8000, 4000, 1, sd));

  MetadataItem item;
  item.key = "mouseClicks";
  item.value = shape.metadataValue;
  screen->addMetadataItem(item);
  // The same item is changed and added again; the reader test expects both values, so the first
  // must not follow this change.
  item.key = "mouseLocations";
  item.value = shape.secondValue;
  screen->addMetadataItem(item);
  QString error;
  ASSERT_TRUE(movie->close(&error)) << error.toStdString();
}

TEST_F(MovieFileTest, RecordingShapeReadsBackThroughOurReader) {
  RecordingShape shape;
  writeRecordingShape(path("a.mov"), shape);
  QString error;
  auto movie = MovieFile::open(path("a.mov"), &error);
  ASSERT_TRUE(movie) << error.toStdString();
  EXPECT_TRUE(movie->isQuickTime());
  EXPECT_EQ(movie->timeScale(), 600u);
  ASSERT_EQ(movie->trackCount(), 4u);

  MovieTrack* screen = movie->track(0);
  EXPECT_EQ(screen->kind(), TrackKind::Video);
  EXPECT_EQ(screen->name(), "Desktop Video");
  EXPECT_TRUE(screen->isEnabled());
  EXPECT_EQ(screen->layer(), 0);
  EXPECT_EQ(screen->dimensions(), QSizeF(320, 200));
  EXPECT_EQ(screen->graphicsMode().mode, 256);
  EXPECT_EQ(screen->mediaTimeScale(), 600u);
  EXPECT_EQ(screen->sampleCount(), 30u);
  // Media duration counts in the track's scale and duration in the movie's. Both are 600 here, so
  // the numbers agree; the sound track below is where they differ.
  EXPECT_EQ(screen->mediaDuration(), 29 * 20 + 200);
  EXPECT_EQ(screen->duration(), 29 * 20 + 200);
  ASSERT_EQ(screen->metadataItems().size(), 2u);
  EXPECT_EQ(screen->metadataItems()[0].key, "mouseClicks");
  // The writing side sets neither the namespace nor the data type, so these two checks pin down
  // the defaults.
  EXPECT_EQ(screen->metadataItems()[0].keyNamespace, fourCC("mdta"));
  EXPECT_EQ(screen->metadataItems()[0].dataType, 0u);
  EXPECT_EQ(screen->metadataItems()[0].value, shape.metadataValue);
  EXPECT_EQ(screen->metadataItems()[1].value, shape.secondValue);

  MovieTrack* chapters = movie->track(1);
  EXPECT_EQ(chapters->kind(), TrackKind::Text);
  EXPECT_EQ(chapters->name(), "TavoluxChapterTrack");
  EXPECT_FALSE(chapters->isEnabled());
  // No dimensions were set for the text track; the movie's natural size below must still come out
  // as the picture's.
  EXPECT_EQ(chapters->dimensions(), QSizeF(0, 0));
  // References hold track ids, not the indices that track() takes.
  EXPECT_EQ(screen->references(fourCC("chap")), std::vector<uint32_t>{chapters->trackId()});
  const SampleDescription* td = chapters->sampleDescription(1);
  ASSERT_TRUE(td);
  EXPECT_EQ(td->displayFlags, 1u);
  EXPECT_EQ(td->justification, 1);

  MovieTrack* mouse = movie->track(2);
  EXPECT_EQ(mouse->name(), "TavoluxMouseTrack");
  EXPECT_EQ(mouse->layer(), -5);

  MovieTrack* sound = movie->track(3);
  EXPECT_EQ(sound->kind(), TrackKind::Sound);
  EXPECT_EQ(sound->name(), "Built-in Microphone");
  EXPECT_EQ(sound->mediaTimeScale(), 8000u);
  EXPECT_EQ(sound->offset(), 600);
  // The track's duration includes the empty second before the sound: 600 of offset plus 16000 /
  // 8000 * 600 = 1200.
  EXPECT_EQ(sound->duration(), 600 + 1200);
  EXPECT_DOUBLE_EQ(sound->volume(), 1.0);
  EXPECT_EQ(sound->sampleCount(), 16000u);
  // For this PCM sound one sample is one mono frame of 16 bits, hence the count of 16000 above and
  // the size of 2.
  EXPECT_EQ(sound->sampleSize(1), 2u);
  EXPECT_EQ(sound->sampleDescription(1)->sampleRate, 8000);

  std::vector<Chapter> list = movie->chapters();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].title, "Chapter 1");
  // A chapter starts where the durations before it end: 6000, then 6000 + 9000 = 15000.
  EXPECT_EQ(list[1].start, 6000);
  EXPECT_EQ(list[2].start, 15000);
  EXPECT_EQ(list[2].duration, 9000);
  EXPECT_EQ(movie->duration(), 24000);
  EXPECT_EQ(movie->naturalSize(), QSizeF(320, 200));
}

// A second, independent reader: an error that our writer and reader share would pass the test
// above but not this one.
TEST_F(MovieFileTest, RecordingShapeReadsBackThroughFfprobe) {
  writeRecordingShape(path("a.mov"), RecordingShape());
  QJsonObject probe = test::ffprobe(path("a.mov"));
  QJsonArray streams = probe["streams"].toArray();
  ASSERT_EQ(streams.size(), 4);
  EXPECT_EQ(test::stream(probe, 0)["time_base"].toString(), "1/600");
  EXPECT_EQ(test::stream(probe, 0)["width"].toInt(), 320);
  EXPECT_EQ(test::stream(probe, 0)["nb_frames"].toString(), "30");
  EXPECT_EQ(test::stream(probe, 2)["time_base"].toString(), "1/600");
  EXPECT_EQ(test::stream(probe, 3)["codec_name"].toString(), "pcm_s16le");
  EXPECT_EQ(test::stream(probe, 3)["sample_rate"].toString(), "8000");
  // The offset of 600 units shows up as a start time of 1 s, and the 16000 frames as 2 s, without
  // the offset counted in.
  EXPECT_DOUBLE_EQ(test::stream(probe, 3)["start_time"].toString().toDouble(), 1.0);
  EXPECT_DOUBLE_EQ(test::stream(probe, 3)["duration"].toString().toDouble(), 2.0);
  QJsonArray chapters = probe["chapters"].toArray();
  ASSERT_EQ(chapters.size(), 3);
  EXPECT_EQ(chapters[0].toObject()["tags"].toObject()["title"].toString(), "Chapter 1");
  EXPECT_EQ(chapters[1].toObject()["start"].toInt(), 6000);
  EXPECT_EQ(chapters[2].toObject()["end"].toInt(), 24000);
  EXPECT_EQ(chapters[0].toObject()["time_base"].toString(), "1/600");
}

// Sample numbers run from 1, so sample s is frame s - 1 of writeRecordingShape; times are in the
// track's media scale.
TEST_F(MovieFileTest, SampleLookups) {
  writeRecordingShape(path("a.mov"), RecordingShape());
  auto movie = MovieFile::open(path("a.mov"));
  ASSERT_TRUE(movie);
  MovieTrack* t = movie->track(0);
  // Decode times: 20 each, sample 11 lasts 200.
  EXPECT_EQ(t->decodeTime(1), 0);
  // Samples 1 to 10 last 20 each, so sample 11 starts at 200; it lasts 200, so sample 12 starts at
  // 400.
  EXPECT_EQ(t->decodeTime(11), 200);
  EXPECT_EQ(t->decodeTime(12), 400);
  EXPECT_EQ(t->sampleDuration(11), 200);
  // Times outside the track are clamped: -5 gives the first sample and 10000, past the end at 780,
  // the last. A sample owns its start but not its end: 399 is still sample 11, 400 already sample
  // 12.
  struct Case {
    int64_t time;
    uint64_t sample;
  } cases[] = {{-5, 1}, {0, 1}, {19, 1}, {20, 2}, {200, 11}, {399, 11}, {400, 12}, {10000, 30}};
  for (const auto& c : cases) {
    EXPECT_EQ(t->sampleAtDecodeTime(c.time), c.sample) << "time " << c.time;
    // These samples were written without display offsets, so both lookups must agree.
    EXPECT_EQ(t->sampleAtDisplayTime(c.time), c.sample) << "time " << c.time;
  }
  EXPECT_TRUE(t->isSyncSample(1));
  EXPECT_FALSE(t->isSyncSample(2));
  EXPECT_TRUE(t->isSyncSample(16));
  EXPECT_EQ(t->nextSyncSample(2), 16u);
  // Zero means that no sync sample follows; it can't be mistaken for a sample because numbers
  // start at 1.
  EXPECT_EQ(t->nextSyncSample(17), 0u);
  EXPECT_EQ(t->previousSyncSample(15), 1u);
  EXPECT_EQ(t->previousSyncSample(30), 16u);
  // Sample 3 is frame 2, and 2 % 3 == 2 makes it droppable; sample 4 is frame 3 and is not.
  EXPECT_TRUE(t->isDroppable(3));
  EXPECT_FALSE(t->isDroppable(4));
  EXPECT_EQ(t->sampleSize(5), 104u);
  for (uint64_t s : {1u, 2u, 17u, 30u}) {
    QByteArray bytes;
    ASSERT_TRUE(t->readSample(s, &bytes));
    EXPECT_EQ(bytes, bytesOf(100 + int(s) - 1, int(s) - 1)) << "sample " << s;
  }
  QByteArray none;
  // Just below and just above the valid range of 1 to 30.
  EXPECT_FALSE(t->readSample(0, &none));
  EXPECT_FALSE(t->readSample(31, &none));
  // Track time and media time map one to one (no offset).
  EXPECT_EQ(t->mediaTimeForTrackTime(400), 400);
  EXPECT_EQ(t->trackTimeForMediaTime(400), 400);
  // Unlike the sample lookups, the time mapping does not clamp: a time past the end of the track
  // gives -1.
  EXPECT_EQ(t->mediaTimeForTrackTime(100000), -1);

  MovieTrack* sound = movie->track(3);
  // Offset 1 s: track time 600 is media time 0 (8000 Hz).
  EXPECT_EQ(sound->mediaTimeForTrackTime(300), -1);
  EXPECT_EQ(sound->mediaTimeForTrackTime(600), 0);
  // 900 is 300 units after the sound's start at 600, half a second, which is 4000 at 8000 Hz. The
  // next check goes the other way: 8000 is one second, 600 units, plus the offset of 600.
  EXPECT_EQ(sound->mediaTimeForTrackTime(900), 4000);
  EXPECT_EQ(sound->trackTimeForMediaTime(8000), 1200);
  // Frames written back to back come out as one contiguous read.
  QByteArray run;
  uint32_t count = 0;
  ASSERT_TRUE(sound->readSamples(1, 4000, &run, &count));
  EXPECT_EQ(count, 4000u);
  // The first 4000 frames are the first appendSamples call, written with seed 0.
  EXPECT_EQ(run, bytesOf(8000, 0));
}

TEST_F(MovieFileTest, DisplayOffsetsAndMediaStart) {
  // Decode order I P B B with display order I B B P, as an encoder with B-frames emits them.
  auto w = MovieWriter::create(path("b.mov"));
  MovieTrackWriter* t = w->addTrack(TrackKind::Video, 600);
  uint32_t d = t->addSampleDescription(makeVideoSampleDescription(fourCC("tvxt"), 16, 16, 24, ""));
  struct F {
    int64_t offset;
    bool sync, droppable;
  } frames[] = {{20, true, false}, {80, false, false}, {20, false, true}, {20, false, true},
                {80, false, false}, {20, false, true}, {20, false, true}};
  // A sample's display time is its decode time plus its offset. The second one is decoded at 20
  // and has offset 80, so it is shown at 100, after the third (40 + 20) and the fourth (60 + 20).
  for (const auto& f : frames) ASSERT_TRUE(t->appendSample(QByteArray(8, 'x'), 20, {f.sync, f.droppable}, d, f.offset));
  ASSERT_TRUE(w->close());
  auto movie = MovieFile::open(path("b.mov"));
  ASSERT_TRUE(movie);
  MovieTrack* r = movie->track(0);
  // Display times: 20, 100, 60, 80, 160, 120, 140; the edit starts at the earliest, 20.
  ASSERT_EQ(r->edits().size(), 1u);
  EXPECT_EQ(r->edits()[0].mediaTime, 20);
  EXPECT_EQ(r->displayTime(2), 100);
  EXPECT_EQ(r->sampleAtDisplayTime(20), 1u);
  EXPECT_EQ(r->sampleAtDisplayTime(45), 1u);  // sample 1 is shown from 20 until sample 3 at 60
  EXPECT_EQ(r->sampleAtDisplayTime(100), 2u);
  // Shown in order of display time, sample 6 covers 120 to 140, although sample 5 comes before it
  // in decode order and is shown at 160.
  EXPECT_EQ(r->sampleAtDisplayTime(125), 6u);
  // The edit hides the 20 units before the first picture, so track time 0 is media time 20, and
  // media time 100 is track time 80.
  EXPECT_EQ(r->mediaTimeForTrackTime(0), 20);
  EXPECT_EQ(r->trackTimeForMediaTime(100), 80);
  QJsonObject probe = test::ffprobe(path("b.mov"));
  EXPECT_EQ(test::stream(probe, 0)["nb_frames"].toString(), "7");
}

TEST_F(MovieFileTest, FastStartAnd64BitOffsetsKeepTheSamples) {
  struct Case {
    bool fastStart, co64;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  RecordingShape shape;
  for (const auto& c : cases) {
    MovieWriterOptions o;
    o.fastStart = c.fastStart;
    o.force64BitChunkOffsets = c.co64;
    // The two flags go into the name as digits: f00, f10, f01 and f11.
    QString file = path(QString("f%1%2.mov").arg(c.fastStart).arg(c.co64));
    writeRecordingShape(file, shape, o);
    QByteArray all = readFile(file);
    qsizetype moov = all.indexOf("moov"), mdat = all.indexOf("mdat");
    EXPECT_EQ(moov < mdat, c.fastStart);
    // The file is far too small to need 64-bit chunk offsets, so the table appears just where the
    // option forces it.
    EXPECT_EQ(all.contains("co64"), c.co64);
    auto movie = MovieFile::open(file);
    ASSERT_TRUE(movie);
    QByteArray bytes;
    // Chunk offsets count from the start of the file, so a movie atom placed in front moves the
    // samples and the offsets must move too. The last picture, 129 bytes with seed 29, reads back
    // right only if they did.
    ASSERT_TRUE(movie->track(0)->readSample(30, &bytes));
    EXPECT_EQ(bytes, bytesOf(129, 29));
    EXPECT_EQ(movie->track(0)->metadataItems()[0].value, shape.metadataValue);
    QJsonObject probe = test::ffprobe(file);
    EXPECT_EQ(probe["chapters"].toArray().size(), 3);
  }
}

TEST_F(MovieFileTest, RemovedTrackLeavesTheMovie) {
  auto w = MovieWriter::create(path("r.mov"));
  MovieTrackWriter* a = w->addTrack(TrackKind::Video, 600);
  MovieTrackWriter* chapters = w->addTrack(TrackKind::Text, 600);
  chapters->addSampleDescription(makeTextSampleDescription({}));
  MovieTrackWriter* b = w->addTrack(TrackKind::Video, 600);
  MovieTrackWriter* undescribed = w->addTrack(TrackKind::Video, 600);  // left out at close
  // A reference to a track that close leaves out has to go as well, or it would name a track that
  // is not in the file.
  b->addReference(fourCC("sync"), undescribed);
  for (MovieTrackWriter* t : {a, b}) {
    uint32_t d = t->addSampleDescription(makeVideoSampleDescription(fourCC("tvxt"), 8, 8, 24, ""));
    t->appendSample(QByteArray(4, 'a'), 600, {}, d);
  }
  b->setName("second");
  // Made before the target is removed, so removeTrack or close must drop it.
  a->addReference(fourCC("chap"), chapters);
  w->removeTrack(chapters);
  // The capture has to exist before close, where the message about the undescribed track is
  // logged.
  LogCapture log;
  ASSERT_TRUE(w->close());
  EXPECT_TRUE(log.contains("without a sample description"));
  auto movie = MovieFile::open(path("r.mov"));
  ASSERT_TRUE(movie);
  ASSERT_EQ(movie->trackCount(), 2u);
  // Two of the four tracks are gone, so the one added third is now at index 1.
  EXPECT_EQ(movie->track(1)->name(), "second");
  EXPECT_TRUE(movie->track(0)->references(fourCC("chap")).empty());
  EXPECT_TRUE(movie->track(1)->references(fourCC("sync")).empty());
  QJsonObject probe = test::ffprobe(path("r.mov"));
  EXPECT_EQ(probe["streams"].toArray().size(), 2);
}

TEST_F(MovieFileTest, NamesAndUserData) {
  auto w = MovieWriter::create(path("n.mov"));
  // The expected names show the order of decoding: valid UTF-8 is taken as it is, other bytes as
  // Mac OS Roman.
  struct Case {
    QByteArray stored;  // raw 'name' bytes, or empty to use setName
    QString set;
    QString expected;
  } cases[] = {
      {{}, "Caf\u00e9 \u65e5\u672c", "Caf\u00e9 \u65e5\u672c"},     // written as UTF-8
      {QByteArray("Caf\x8E", 4), {}, "Caf\u00e9"},                  // Mac OS Roman from older files
      {QByteArray(300, 'x'), {}, QString(255, 'x')},                // at most 255 bytes
      {QByteArray("ab\0cd", 5), {}, "ab"},                          // cut at a zero byte
  };
  std::vector<MovieTrackWriter*> tracks;
  SoundDescriptionParams pcm;
  pcm.format = fourCC("sowt");
  for (const auto& c : cases) {
    MovieTrackWriter* t = w->addTrack(TrackKind::Sound, 44100);
    // These tracks get no samples; a sample description is enough for close to keep them.
    t->addSampleDescription(makeSoundSampleDescription(pcm));
    if (c.stored.isEmpty()) {
      // Two entries are there first, so that setName has to replace both rather than add a third;
      // the count of 1 below checks it.
      t->addUserData(fourCC("name"), "old one");
      t->addUserData(fourCC("name"), "old two");
      t->setName(c.set);
    } else {
      t->addUserData(fourCC("name"), c.stored);
    }
    tracks.push_back(t);
  }
  // The literal is split because "c" is a hex digit: written in one piece, the escape would run on
  // into "cmt".
  tracks[0]->addUserData(fourCC("\xa9" "cmt"), "comment");
  ASSERT_TRUE(w->close());
  auto movie = MovieFile::open(path("n.mov"));
  ASSERT_TRUE(movie);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(movie->track(i)->name(), cases[i].expected) << i;
  EXPECT_EQ(movie->track(0)->userDataCount(fourCC("name")), 1);
  EXPECT_EQ(movie->track(0)->userDataItem(fourCC("\xa9" "cmt")), "comment");
  EXPECT_TRUE(movie->track(0)->metadataItems().empty());
}

TEST(MacRomanTest, MatchesThePlatformTable) {
  // A few code points of the upper half, and the round trip of every byte.
  EXPECT_EQ(decodeMacRoman(QByteArray("\x80\x8E\xA5\xDB\xF0\xFF", 6)), QString::fromUtf8("Ä\u00e9•€\uf8ffˇ"));
  QByteArray all;
  // Covers all 256 byte values. The round trip succeeds only if no two bytes decode to the same
  // character.
  for (int b = 0; b < 256; ++b) all.append(char(b));
  bool lossless = false;
  EXPECT_EQ(encodeMacRoman(decodeMacRoman(all), &lossless), all);
  EXPECT_TRUE(lossless);
  // Japanese characters have no place in the table, so the encoder must report the loss.
  encodeMacRoman(QString::fromUtf8("日本"), &lossless);
  EXPECT_FALSE(lossless);
  // The text takes three bytes in UTF-8, and a limit of 2 falls inside the second character; the
  // prefix drops that character whole instead of cutting it.
  EXPECT_EQ(utf8Prefix(QString::fromUtf8("aé"), 2), QByteArray("a"));
}

TEST(TextSampleTest, EncodingsOfChapterTitles) {
  struct Case {
    QByteArray sample;
    QString text;
  } cases[] = {
      {makeUtf8TextSample("Chapter 1"), "Chapter 1"},
      {makeUtf16TextSample(QString::fromUtf8("Kapitel ä")), QString::fromUtf8("Kapitel ä")},
      {makeTextSample(QByteArray("\xFF\xFE" "a\0b\0", 6)), "ab"},
      {makeTextSample(QByteArray("Caf\x8E", 4)), QString::fromUtf8("Café")},
      {QByteArray("\x00\x09short", 7), QString()},
  };
  // The third case has a little-endian byte-order mark. The last one declares 9 bytes of text but
  // holds 5, and gives an empty title rather than a partial one.
  for (const auto& c : cases) EXPECT_EQ(parseTextSample(c.sample), c.text);
  // A UTF-16 title keeps within 255 bytes with its byte-order mark.
  QByteArray longTitle = makeUtf16TextSample(QString(200, 'x'));
  // Two bytes of length, then 2 of byte-order mark and 126 characters of 2 bytes, 254 in all since
  // one more character would make 256, then 12 bytes that follow the text. The UTF-8 sample has no
  // such tail.
  EXPECT_EQ(longTitle.size(), 2 + 254 + 12);
  EXPECT_EQ(makeUtf8TextSample(QString(300, 'y')).size(), 2 + 255);
}

// ---- damaged and hostile files -------------------------------------------------------------------

TEST_F(MovieFileTest, TruncatedAndCorruptedFilesFailSafely) {
  writeRecordingShape(path("good.mov"), RecordingShape());
  QByteArray good = readFile(path("good.mov"));
  // The type code stands after the atom's four size bytes, so the atom starts 4 earlier. If the
  // code were missing, indexOf would give -1 and the check below would stop the test.
  qsizetype moov = good.indexOf("moov") - 4;
  ASSERT_GT(moov, 0);
  QString bad = path("bad.mov");
  // Every truncation inside the movie atom: an error at open, never a crash.
  for (qsizetype cut = moov; cut < good.size(); cut += 7) {
    writeFile(bad, good.left(cut));
    QString error;
    auto m = MovieFile::open(bad, &error);
    EXPECT_FALSE(m) << "cut at " << cut;
    EXPECT_FALSE(error.isEmpty());
  }
  // Random bytes in the movie atom: open may succeed or fail; every lookup stays in bounds.
  QRandomGenerator rng(42);
  for (int round = 0; round < 300; ++round) {
    QByteArray damaged = good;
    for (int k = 0; k < 4; ++k) {
      qsizetype at = moov + qsizetype(rng.bounded(int(good.size() - moov)));
      damaged[at] = char(rng.bounded(256));
    }
    writeFile(bad, damaged);
    auto m = MovieFile::open(bad);
    // Refusing the damaged file is a valid outcome; the lookups below are for the files that still
    // open.
    if (!m) continue;
    for (size_t i = 0; i < m->trackCount(); ++i) {
      MovieTrack* t = m->track(i);
      // The results of these calls are ignored on purpose: with damaged tables no particular
      // answer is right, and the test is that they return.
      t->name();
      t->duration();
      t->mediaTimeForTrackTime(300);
      t->trackTimeForMediaTime(300);
      // A damaged table may claim a huge number of samples; the limit keeps each round short.
      uint64_t n = qMin<uint64_t>(t->sampleCount(), 64);
      for (uint64_t s = 1; s <= n; ++s) {
        QByteArray b;
        t->readSample(s, &b);
        t->sampleAtDisplayTime(int64_t(s) * 20);
        t->nextSyncSample(s);
        t->previousSyncSample(s);
      }
      t->codecConfig(1);
    }
    m->chapters();
    m->naturalSize();
  }
}

// Hand-made tables with counts far beyond their atoms.
QByteArray atom(const char* type, const QByteArray& payload) {
  QByteArray a;
  uint32_t n = uint32_t(payload.size() + 8);
  a.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
  a.append(type, 4);
  return a + payload;
}
QByteArray u32(uint32_t v) {
  QByteArray a;
  a.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
  return a;
}

// The smallest movie the reader takes: one enabled video track with id 1, a time scale of 600 and
// the caller's sample table. The rest is valid, so a refusal comes from the table under test.
QByteArray movieWithStbl(const QByteArray& stbl) {
  QByteArray mvhd = atom("mvhd", QByteArray(12, '\0') + u32(600) + u32(600) + QByteArray(80, '\0'));
  QByteArray tkhd = atom("tkhd", u32(1) + QByteArray(8, '\0') + u32(1) + QByteArray(68, '\0'));
  QByteArray mdhd = atom("mdhd", QByteArray(12, '\0') + u32(600) + u32(600) + u32(0));
  QByteArray hdlr = atom("hdlr", u32(0) + QByteArray("mhlrvide") + QByteArray(13, '\0'));
  QByteArray minf = atom("minf", atom("stbl", stbl));
  QByteArray trak = atom("trak", tkhd + atom("mdia", mdhd + hdlr + minf));
  return atom("ftyp", QByteArray("qt  ") + u32(0)) + atom("moov", mvhd + trak) + atom("mdat", QByteArray(64, 'd'));
}

TEST_F(MovieFileTest, HostileCountsAreRefused) {
  // The sound tables, which agree with each other: no descriptions, ten samples of 20 units, ten
  // samples to a chunk, one chunk. Each case below replaces one of them or gives a bad size table.
  QByteArray stsd = atom("stsd", u32(0) + u32(0));
  QByteArray stts = atom("stts", u32(0) + u32(1) + u32(10) + u32(20));
  QByteArray stsc = atom("stsc", u32(0) + u32(1) + u32(1) + u32(10) + u32(1));
  QByteArray stco = atom("stco", u32(0) + u32(1) + u32(40));
  // Several counts are picked so that the byte size overflows 32 bits: 0x40000000 sizes of 4
  // bytes, 0x20000000 time entries of 8 bytes and 0x10000 samples of 0x10000 bytes each come to
  // 2^32, which wraps to 0 and would pass a 32-bit bounds check.
  struct Case {
    const char* what;
    QByteArray stbl;
  } cases[] = {
      {"sizes counted beyond the atom", stsd + stts + stsc + stco + atom("stsz", u32(0) + u32(0) + u32(0x40000000))},
      {"constant size beyond the file", stsd + stts + stsc + stco + atom("stsz", u32(0) + u32(0x10000) + u32(0x10000))},
      {"times counted beyond the atom",
       stsd + atom("stts", u32(0) + u32(0x20000000)) + stsc + stco + atom("stsz", u32(0) + u32(4) + u32(10))},
      {"chunks counted beyond the atom",
       stsd + stts + stsc + atom("stco", u32(0) + u32(0x7FFFFFFF)) + atom("stsz", u32(0) + u32(4) + u32(10))},
      {"chunk of no samples",
       stsd + stts + atom("stsc", u32(0) + u32(1) + u32(1) + u32(0) + u32(1)) + stco +
           atom("stsz", u32(0) + u32(4) + u32(10))},
      {"sample descriptions beyond the atom",
       atom("stsd", u32(0) + u32(5) + u32(0xFFFF) + QByteArray("xvid")) + stts + stsc + stco +
           atom("stsz", u32(0) + u32(4) + u32(10))},
  };
  for (const auto& c : cases) {
    writeFile(path("h.mov"), movieWithStbl(c.stbl));
    QString error;
    EXPECT_FALSE(MovieFile::open(path("h.mov"), &error)) << c.what;
    EXPECT_FALSE(error.isEmpty()) << c.what;
  }
  // A sample whose bytes lie past the end of the file reads as an error.
  writeFile(path("h.mov"), movieWithStbl(stsd + stts + stsc + atom("stco", u32(0) + u32(1) + u32(0x7FFFFF00)) +
                                         atom("stsz", u32(0) + u32(4) + u32(10))));
  // The tables are consistent here and just the chunk's offset is beyond the file, so the open
  // succeeds and the error comes at the read.
  auto m = MovieFile::open(path("h.mov"));
  ASSERT_TRUE(m);
  QByteArray b;
  QString error;
  EXPECT_FALSE(m->track(0)->readSample(1, &b, &error));
  // A failed read must leave no partial bytes behind, and the track stays usable: its count is
  // still 10.
  EXPECT_TRUE(b.isEmpty());
  EXPECT_EQ(m->track(0)->sampleCount(), 10u);
}

TEST_F(MovieFileTest, FilesWithoutAMovieAtom) {
  writeFile(path("empty.mov"), QByteArray());
  EXPECT_FALSE(MovieFile::open(path("empty.mov")));
  // Well-formed atoms but no movie among them, which has its own message, unlike the empty file
  // above.
  writeFile(path("mdat.mov"), atom("ftyp", QByteArray("qt  ") + u32(0)) + atom("mdat", QByteArray(100, 'x')));
  QString error;
  EXPECT_FALSE(MovieFile::open(path("mdat.mov"), &error));
  EXPECT_TRUE(error.contains("no movie atom"));
  EXPECT_FALSE(MovieFile::open(path("missing.mov")));
}

}  // namespace
}  // namespace tvx
