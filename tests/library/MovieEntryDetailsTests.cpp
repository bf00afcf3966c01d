/*
 * Checks what readMovieEntryDetails finds in real movie files and what applyMovieEntryDetails then
 * puts into a MovieEntry. A test first makes its files in a temporary folder, with the ffmpeg
 * tool, with MovieWriter or as plain bytes, and then passes a file name to loaded(), which reads
 * the file and returns the filled entry. The expectations look at that entry alone: its flags,
 * sizes, track counts and the middle pixel of its picture. A file must be closed before it is
 * loaded, because the reader opens it again by path.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "composition/CoreClasses.h"
#include "library/MovieEntry.h"
#include "library/MovieEntryDetails.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"
#include "platform/movie/TextSample.h"
#include "platform/movie/TextTrackPicture.h"
#include "TestSupport.h"

namespace tvx {
namespace {

class MovieEntryDetailsTest : public ::testing::Test {
 protected:
  void SetUp() override { registerCoreClasses(); }
  QString at(const QString& name) const { return QDir(dir_.path()).filePath(name); }
  // The output path goes last, as ffmpeg expects, and "-y" lets a file of the same name be
  // replaced. ASSERT_EQ returns from this helper only, so after a failed run the test still goes
  // on to load a file that may not exist.
  void ffmpeg(QStringList args, const QString& name) {
    int exitCode = -1;
    test::runTool(QStringList{"ffmpeg", "-v", "error", "-y"} + args + QStringList{at(name)}, &exitCode);
    ASSERT_EQ(exitCode, 0) << name.toStdString();
  }
  // Reads in the calling thread, without the library or its loader. The file is not required to
  // exist: the last test relies on getting an entry for a missing file too.
  Ref<MovieEntry> loaded(const QString& name) {
    auto entry = alloc<MovieEntry>();
    entry->initWithPath(at(name));
    applyMovieEntryDetails(*entry, readMovieEntryDetails(at(name)));
    return entry;
  }
  // GoogleTest builds a new fixture for each test, so each test has its own folder and file names
  // need to differ only within one test.
  QTemporaryDir dir_;
};

TEST_F(MovieEntryDetailsTest, MovieWithPictureAndSound) {
  ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x36:rate=10:duration=2.4", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=2.4", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"},
         "wide.mp4");
  ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=48x64:rate=10:duration=1", "-pix_fmt", "yuv420p"}, "tall.mov");
  auto wide = loaded("wide.mp4");
  EXPECT_TRUE(wide->infoLoaded());
  EXPECT_FALSE(wide->isBroken());
  // The 2.4 s movie is expected as 2, a whole number of seconds.
  EXPECT_EQ(wide->duration(), 2);
  EXPECT_EQ(wide->dimensions(), QSizeF(64, 36));
  EXPECT_EQ(wide->numberVideoTracks(), 1);
  EXPECT_EQ(wide->numberAudioTracks(), 1);
  EXPECT_TRUE(wide->creationDate().isValid());
  EXPECT_TRUE(wide->matchesFileOnDisk());
  const QImage thumb = wide->previewImage();
  ASSERT_FALSE(thumb.isNull());
  // The longer side becomes 120 points, and small pictures are enlarged to reach it: 64 × 36 times
  // 120/64 = 1.875 gives 120 × 67.5. The upright 48 × 64 movie below has the same factor and gives
  // 90 × 120.
  EXPECT_EQ(thumb.deviceIndependentSize(), QSizeF(120, 67.5));
  const QRgb middle = thumb.pixel(thumb.width() / 2, thumb.height() / 2);
  // The limits are loose because yuv420p and a lossy codec do not bring back pure red exactly.
  EXPECT_GT(qRed(middle), 200);
  EXPECT_LT(qGreen(middle), 60);

  auto tall = loaded("tall.mov");
  EXPECT_EQ(tall->previewImage().deviceIndependentSize(), QSizeF(90, 120));
  EXPECT_EQ(tall->numberAudioTracks(), 0);
}

// A still screen's recording (or one rebuilt after its recorder died) can hold one picture from
// 0 to its end: no sample begins later, and the picture is still the movie's.
TEST_F(MovieEntryDetailsTest, AMovieOfOnePictureHeldToItsEndHasThatPicture) {
  // One frame at rate 1 is a single sample from 0 to 1 s, so a search for a sample that starts
  // after 0 would find nothing.
  ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x36:rate=1:duration=1", "-frames:v", "1", "-c:v", "qtrle"},
         "still.mov");
  auto still = loaded("still.mov");
  EXPECT_FALSE(still->isBroken());
  EXPECT_EQ(still->numberVideoTracks(), 1);
  EXPECT_EQ(still->dimensions(), QSizeF(64, 36));
  const QImage thumb = still->previewImage();
  ASSERT_FALSE(thumb.isNull()) << "no picture of a movie that is one picture";
  EXPECT_GT(qRed(thumb.pixel(thumb.width() / 2, thumb.height() / 2)), 200);
}

// The library's picture is that of the first enabled visual track: a video track, or a text
// track that draws; a chapter track (marked "don't display") and disabled tracks do not count.
TEST_F(MovieEntryDetailsTest, ThePictureComesFromTheFirstEnabledVisualTrack) {
  enum class T { Video, DrawnText, ChapterText, DisabledVideo };
  // The second and last rows hold the same two tracks in opposite order, which shows that track
  // order decides and not the kind of track. The third and fourth rows put a track that does not
  // count first, so taking simply the first track would fail there.
  const struct {
    const char* what;
    std::vector<T> tracks;
    bool textPicture;  // the picture is the text track's (red box 80 × 20), else the video's (blue 64 × 48)
  } cases[] = {
      {"video only", {T::Video}, false},
      {"text that draws, before the video", {T::DrawnText, T::Video}, true},
      {"a chapter track before the video", {T::ChapterText, T::Video}, false},
      {"a disabled video before text that draws", {T::DisabledVideo, T::DrawnText}, true},
      {"video before text that draws", {T::Video, T::DrawnText}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = QStringLiteral("tracks%1.mov").arg(n++);
    {
      // The inner block ends the writer's life before loaded() opens the file.
      auto movie = MovieWriter::create(at(name));
      ASSERT_TRUE(movie);
      for (T kind : c.tracks) {
        if (kind == T::Video || kind == T::DisabledVideo) {
          MovieTrackWriter* video = movie->addTrack(TrackKind::Video, 600);
          // The video's size differs from the text track's 80 × 20, so the entry's dimensions show
          // which track was chosen even without the colour.
          video->setDimensions(64, 48);
          video->setEnabled(kind == T::Video);
          VideoEncoderSettings animation;
          animation.codec = fourCC("rle ");
          animation.width = 64;
          animation.height = 48;
          auto encoder = VideoEncoder::create(animation);
          ASSERT_TRUE(encoder);
          auto frame = FrameBuffer::create(64, 48);
          // The channels are red 32, green 64 and blue 224, which is where the limits further
          // down, blue above 180 and red below 80, come from.
          frame->fill(0xff2040e0u);
          std::vector<EncodedSample> samples;  // two frames: the picture is taken half way
          ASSERT_TRUE(encoder->encode(*frame, 0, true, &samples));
          ASSERT_TRUE(encoder->encode(*frame, 600, false, &samples));
          // In time scale 600 the frames start at 0 and 600, and the end at 1200 makes the second
          // as long as the first, 1 s each.
          ASSERT_TRUE(encoder->complete(1200, &samples));
          ASSERT_TRUE(appendEncodedSamples(video, samples, video->addSampleDescription(encoder->sampleDescription())));
        } else {
          MovieTrackWriter* text = movie->addTrack(TrackKind::Text, 600);
          text->setDimensions(80, 20);
          TextDescriptionParams look;
          look.displayFlags = kind == T::ChapterText ? kTextDontDisplay : 0;
          look.backgroundColor[0] = 0xFFFF;  // red
          const uint32_t d = text->addSampleDescription(makeTextSampleDescription(look));
          // Two samples of 600 units make the text as long as the video. Their text is empty so
          // that the middle pixel shows the red background and no letter.
          for (int i = 0; i < 2; ++i) ASSERT_TRUE(text->appendSample(makeUtf8TextSample(QString()), 600, {}, d));
        }
      }
      QString error;
      ASSERT_TRUE(movie->close(&error)) << error.toStdString();
    }
    auto entry = loaded(name);
    ASSERT_TRUE(entry->infoLoaded());
    ASSERT_FALSE(entry->isBroken());
    const QImage thumb = entry->previewImage();
    ASSERT_FALSE(thumb.isNull());
    const QRgb middle = thumb.pixel(thumb.width() / 2, thumb.height() / 2);
    // Size and colour are checked together because the entry's dimensions must come from the same
    // track as its picture.
    if (c.textPicture) {
      EXPECT_EQ(entry->dimensions(), QSizeF(80, 20));
      EXPECT_GT(qRed(middle), 200);
      EXPECT_LT(qBlue(middle), 60);
    } else {
      EXPECT_EQ(entry->dimensions(), QSizeF(64, 48));
      EXPECT_GT(qBlue(middle), 180);
      EXPECT_LT(qRed(middle), 80);
    }
  }
}

TEST_F(MovieEntryDetailsTest, SoundOnlyAndBrokenFiles) {
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"}, "sound.mov");
  // Sound without a picture is a readable movie, so it is not broken, but its length of 1 s and
  // its sound track are both expected to be reported as 0.
  auto sound = loaded("sound.mov");
  EXPECT_TRUE(sound->infoLoaded());
  EXPECT_FALSE(sound->isBroken());
  EXPECT_FALSE(sound->hasPreviewImage());
  EXPECT_EQ(sound->duration(), 0);
  EXPECT_EQ(sound->numberAudioTracks(), 0);

  QFile text(at("notes.mov"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("these are notes, not a movie\n");
  text.close();
  // The two flags are independent: infoLoaded tells that the file has been looked at, isBroken
  // what came of it. An unreadable file therefore has both set.
  auto notes = loaded("notes.mov");
  EXPECT_TRUE(notes->infoLoaded());
  EXPECT_TRUE(notes->isBroken());

  // A movie cut short: broken or without a picture, never a crash.
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10:duration=1", "-pix_fmt", "yuv420p"}, "whole.mov");
  QFile whole(at("whole.mov"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  // The cuts leave 16 bytes, a third of the file, and all but the last 40 bytes. Only infoLoaded
  // is checked, since whether a cut file counts as broken may depend on where the cut falls.
  // Opening with WriteOnly empties cut.mov, so each round starts from a new file.
  for (qsizetype cut : {qsizetype(16), bytes.size() / 3, bytes.size() - 40}) {
    QFile out(at("cut.mov"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(cut));
    out.close();
    auto cutEntry = loaded("cut.mov");
    EXPECT_TRUE(cutEntry->infoLoaded()) << cut;
  }
  // No file of this name was made, and that gives a broken entry just as unreadable contents do.
  auto missing = loaded("missing.mov");
  EXPECT_TRUE(missing->isBroken());
}

}  // namespace
}  // namespace tvx
