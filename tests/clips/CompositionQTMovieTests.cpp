// The movie file wrapper: track addressing, durations, lazy opening and sharing through archives.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "clips/CompositionQTMovie.h"
#include "composition/CompositionMediaEntry.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"

namespace tvx {
namespace {

// Stands in for a clip: it archives its wrapper under "movie".
class TestClip : public Object {
  TVX_OBJECT(TestClip, Object)
 public:
  Ref<CompositionQTMovie> movie;
  void encodeWithCoder(KeyedArchiver& c) const override {
    Object::encodeWithCoder(c);
    c.encodeObject(movie, "movie");
  }
  bool initWithCoder(KeyedUnarchiver& c) override {
    if (!Object::initWithCoder(c)) return false;
    movie = c.decodeObjectOfClassForKey<CompositionQTMovie>("movie");
    return !c.hasError();
  }
};
TVX_DEFINE_CLASS(TestClip) {}

// An entry outside any document: its data path is the file itself.
Ref<CompositionMediaEntry> entryFor(const QString& path) {
  auto e = alloc<CompositionMediaEntry>();
  e->initWithMediaManager(nullptr, path);
  return e;
}

Ref<CompositionQTMovie> wrapperFor(const QString& path) {
  auto w = alloc<CompositionQTMovie>();
  w->initWithMediaEntry(entryFor(path));
  return w;
}

// A movie whose tracks last the given numbers of movie time units (600 per second).
void writeMovie(const QString& file, const std::vector<int>& durations, QSizeF size = QSizeF(320, 200)) {
  auto w = MovieWriter::create(file);
  for (int d : durations) {
    MovieTrackWriter* t = w->addTrack(TrackKind::Video, 600);
    t->setDimensions(size.width(), size.height());
    uint32_t desc = t->addSampleDescription(makeVideoSampleDescription(fourCC("tvxt"), 8, 8, 32, ""));
    if (d > 0) t->appendSample(QByteArray(4, 'x'), d, {}, desc);
  }
  ASSERT_TRUE(w->close());
}

class CompositionQTMovieTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

TEST_F(CompositionQTMovieTest, TracksByIndex) {
  writeMovie(path("three.mov"), {600, 1200, 300});
  auto w = wrapperFor(path("three.mov"));
  ASSERT_TRUE(w->qtMovie());
  EXPECT_EQ(w->numberOfTracks(), 3u);
  EXPECT_EQ(w->firstTrack(), w->movie()->track(0));
  EXPECT_EQ(w->trackWithIndex(0)->trackId(), 1u);
  EXPECT_EQ(w->lastTrack(), w->trackWithIndex(2));
  EXPECT_EQ(w->trackWithIndex(3), nullptr);
  EXPECT_EQ(w->mediaForTrack(w->firstTrack()), w->firstTrack());
  EXPECT_EQ(w->timeScale(), 600);
  EXPECT_EQ(w->durationForTrack(w->trackWithIndex(1)), 1200);
  EXPECT_DOUBLE_EQ(w->msDurationForTrack(w->trackWithIndex(1)), 2.0);
  EXPECT_EQ(w->movieSize(), QSizeF(320, 200));
  EXPECT_EQ(w->valueForMovieAttribute(QTMovieDurationAttribute).toLongLong(), 1200);
  EXPECT_TRUE(w->valueForMovieAttribute(QTMovieHasVideoAttribute).toBool());
  EXPECT_FALSE(w->valueForMovieAttribute(QTMovieHasAudioAttribute).toBool());
  EXPECT_FALSE(w->valueForMovieAttribute("NoSuchAttribute").isValid());
}

TEST_F(CompositionQTMovieTest, LongestAndShortestTracks) {
  struct Case {
    std::vector<int> durations;
    int longestIndex;
    float longest;
    int shortestIndex;
    float shortest;
  } cases[] = {
      {{600, 1200, 300}, 1, 2.0f, 2, 0.5f},
      {{900, 600, 900, 600}, 0, 1.5f, 1, 1.0f},  // ties keep the lower index
      {{0, 0}, 0, 0.0f, 0, 0.0f},
      {{}, 0, 0.0f, 0, 2147483647.0f},  // no tracks: the start values
  };
  int n = 0;
  for (const auto& c : cases) {
    QString file = path(QString("m%1.mov").arg(n++));
    writeMovie(file, c.durations);
    auto w = wrapperFor(file);
    ASSERT_TRUE(w->qtMovie());
    QVariantList longest = w->longestTrackDuration(), shortest = w->shortestTrackDuration();
    EXPECT_EQ(longest[0].typeId(), QMetaType::Int);
    EXPECT_EQ(longest[1].typeId(), QMetaType::Float);
    EXPECT_EQ(longest[0].toInt(), c.longestIndex);
    EXPECT_FLOAT_EQ(longest[1].toFloat(), c.longest);
    EXPECT_EQ(shortest[0].toInt(), c.shortestIndex);
    EXPECT_FLOAT_EQ(shortest[1].toFloat(), c.shortest);
  }
}

TEST_F(CompositionQTMovieTest, AMovieWithoutTracksHasNoLastTrack) {
  writeMovie(path("empty.mov"), {});
  auto w = wrapperFor(path("empty.mov"));
  ASSERT_TRUE(w->qtMovie());
  EXPECT_EQ(w->numberOfTracks(), 0u);
  EXPECT_EQ(w->firstTrack(), nullptr);
  EXPECT_EQ(w->lastTrack(), nullptr);
}

TEST_F(CompositionQTMovieTest, OpeningLateAndFailing) {
  // A file that is not there yet: no movie, and every load tries again.
  auto w = wrapperFor(path("later.mov"));
  EXPECT_FALSE(w->qtMovie());
  EXPECT_EQ(w->numberOfTracks(), 0u);
  EXPECT_EQ(w->lastTrack(), nullptr);
  {
    LogCapture log;
    w->loadResources();
    EXPECT_TRUE(log.contains("an error occurred loading a media file: "));
  }
  writeMovie(path("later.mov"), {600});
  w->loadResources();
  ASSERT_TRUE(w->qtMovie());
  auto opened = w->qtMovie();
  w->loadResources();
  EXPECT_EQ(w->qtMovie(), opened);  // opened once
}

TEST_F(CompositionQTMovieTest, ArchivesShareTheWrapperAndOpenOnLoad) {
  writeMovie(path("shared.mov"), {600, 900});
  auto w = wrapperFor(path("shared.mov"));
  auto a = create<TestClip>(), b = create<TestClip>();
  a->movie = w;
  b->movie = w;
  QString error;
  QByteArray archive = archivedDataWithRootObject(QVariant(QVariantList{toVariant(a), toVariant(b)}), &error);
  ASSERT_FALSE(archive.isEmpty()) << error.toStdString();
  QVariant root = unarchiveObjectWithData(
      archive, {&TestClip::staticClass(), &CompositionQTMovie::staticClass(), &CompositionMediaEntry::staticClass()}, &error);
  ASSERT_TRUE(root.isValid()) << error.toStdString();
  auto a2 = objectFromVariant<TestClip>(root.toList().at(0));
  auto b2 = objectFromVariant<TestClip>(root.toList().at(1));
  ASSERT_TRUE(a2 && b2 && a2->movie);
  EXPECT_EQ(a2->movie, b2->movie);
  EXPECT_NE(a2->movie, w);
  // Decoded: the entry is back, the movie is not open until loadResources.
  EXPECT_EQ(a2->movie->mediaEntry()->fileSystemPath(), path("shared.mov"));
  EXPECT_FALSE(a2->movie->qtMovie());
  // Outside a package the archived source path is used only once the user confirms it.
  a2->movie->mediaEntry()->confirmSourcePath();
  a2->movie->loadResources();
  ASSERT_TRUE(b2->movie->qtMovie());
  EXPECT_EQ(b2->movie->numberOfTracks(), 2u);
}

}  // namespace
}  // namespace tvx
