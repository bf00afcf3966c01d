/*
 * Tests the helpers that round a movie's length, size its thumbnail and count its tracks. The
 * first test runs tables of plain values. The second writes a movie, closes it and opens it again,
 * so the counts and the length come from the file on disk and not from the writer's own state.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "MonoPcmSound.h"
#include "library/MovieLibraryDetails.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"
#include "TestSupport.h"

namespace tvx {
namespace {

TEST(MovieLibraryDetailsTest, DurationAndThumbnailTables) {
  // The length is rounded to whole seconds, halves upwards: 1499 / 600 is 2.498 and gives 2, 300 /
  // 600 is 0.5 and gives 1. A zero scale or a negative length gives 0.
  const struct { int64_t units; uint32_t scale; double seconds; } durations[] = {
      {1499, 600, 2}, {1, 600, 0}, {300, 600, 1}, {0, 600, 0}, {600, 0, 0}, {-600, 600, 0}};
  for (const auto& c : durations)
    EXPECT_EQ(libraryDurationSeconds(c.units, c.scale), c.seconds) << c.units << "/" << c.scale;
  // The longer side becomes 120 and the other keeps the ratio: 1080 * 120 / 1920 = 67.5. Small
  // pictures are enlarged, and a side of 0 gives an empty size.
  const struct { QSizeF picture, thumbnail; } sizes[] = {
      {{1920, 1080}, {120, 67.5}}, {{480, 640}, {90, 120}}, {{60, 60}, {120, 120}}, {{0, 0}, {0, 0}}, {{10, 0}, {0, 0}}};
  for (const auto& c : sizes) EXPECT_EQ(libraryThumbnailSize(c.picture), c.thumbnail) << c.picture.width();
}

// A recording's shape written by our writer: screen video, the mouse layer, an unnamed video
// track and a sound track.
TEST(MovieLibraryDetailsTest, TrackCountsLeaveOutTheMouseLayer) {
  QTemporaryDir dir;
  const QString file = QDir(dir.path()).filePath("rec.mov");
  {
    auto movie = MovieWriter::create(file, {});
    ASSERT_TRUE(movie);
    const char* names[] = {"Desktop Video", kMouseTrackName, nullptr};
    for (const char* name : names) {
      MovieTrackWriter* track = movie->addTrack(TrackKind::Video, 600);
      // The third track stays without a name, and the count that leaves names out must still
      // include it.
      if (name) track->setName(name);
      track->setDimensions(32, 20);
      const uint32_t d = track->addSampleDescription(makeVideoSampleDescription(fourCC("tvxt"), 32, 20, 32, "Test"));
      ASSERT_TRUE(track->appendSample(QByteArray(16, 'v'), 1499, {true, false}, d));
    }
    MovieTrackWriter* sound = movie->addTrack(TrackKind::Sound, 8000);
    const uint32_t sd = sound->addSampleDescription(makeSoundSampleDescription(test::monoPcm16(8000)));
    // 800 bytes are 400 samples of 16 bits, 0.05 s at 8000 per second, so the video's 1499 units
    // decide the movie's length.
    ASSERT_TRUE(sound->appendSamples(QByteArray(800, 0).constData(), 800, 400, 1, sd));
    QString error;
    ASSERT_TRUE(movie->close(&error)) << error.toStdString();
  }
  QString error;
  auto movie = MovieFile::open(file, &error);
  ASSERT_TRUE(movie) << error.toStdString();
  EXPECT_EQ(numberOfTracksOfType(*movie, fourCC("vide")), 3);
  EXPECT_EQ(numberOfTracksOfTypeIgnoreNames(*movie, fourCC("vide"), {kMouseTrackName}), 2);
  EXPECT_EQ(numberOfTracksOfType(*movie, fourCC("soun")), 1);
  EXPECT_EQ(numberOfTracksOfTypeIgnoreNames(*movie, fourCC("soun"), {kMouseTrackName}), 1);
  EXPECT_EQ(libraryDurationSeconds(movie->duration(), movie->timeScale()), 2);
}

}  // namespace
}  // namespace tvx
