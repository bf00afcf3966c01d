// Chapter marks from the coordinator's clock: one sample per mark plus the closing one, marks
// before the real start ignored, marks while paused at the pause point, never a negative span.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "FakeCoordinator.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/TextSample.h"
#include "recorder/ChapterMarkRecorder.h"
#include "recorder/RecordedMovie.h"

namespace tvx::recorder {
namespace {

// Each case is a script of steps played against a fake clock: the coordinator's origin and pause
// state change, marks are added, and the finished movie is read back from disk. A screen track
// goes in first, because the chapter track is attached to it by reference. The recorder sees time
// only through the clock and the coordinator, so the expected sample durations follow exactly from
// the script.
struct Step {
  enum Kind { Start, Mark, Pause, Resume } kind;
  double at;  // seconds on the clock after the test's beginning
};

// Each duration runs from the previous mark, or the start, to the next mark, and the last one runs
// to the finish. A mark at 10 s and a finish at 12 s therefore give 6000 and 1200.
struct Case {
  const char* name;
  std::vector<Step> steps;
  double finishAt;
  std::vector<int64_t> durations;  // of the samples, 1/600 s; empty: no chapter track
};

// The screen track the chapters hang from: one 16 × 16 frame.
MovieTrackWriter* screenTrackWithOneFrame(MovieWriter& movie) {
  MovieTrackWriter* screen = movie.addTrack(TrackKind::Video, 600);
  screen->setName(kScreenTrackName);
  VideoEncoderSettings settings;
  settings.codec = fourCC("rle ");
  settings.width = settings.height = 16;
  auto encoder = VideoEncoder::create(settings);
  std::vector<EncodedSample> samples;
  if (!encoder || !encoder->encode(*FrameBuffer::create(16, 16), 0, true, &samples) ||
      !encoder->complete(600, &samples))
    return screen;
  appendEncodedSamples(screen, samples, screen->addSampleDescription(encoder->sampleDescription()));
  return screen;
}

TEST(ChapterMarkRecorder, MarksBecomeChapterSamplesOnTheRecordingClock) {
  const Case cases[] = {
      {"one mark at 10 s", {{Step::Start, 0}, {Step::Mark, 10}}, 12, {6000, 1200}},
      {"a mark before the real start is ignored", {{Step::Mark, 1}, {Step::Start, 2}, {Step::Mark, 7}}, 9, {3000, 1200}},
      {"a mark while paused lands at the pause point",
       {{Step::Start, 0}, {Step::Pause, 4}, {Step::Mark, 6}, {Step::Resume, 7}}, 10, {2400, 1800}},
      {"two marks in one 1/600 s give a sample of duration 0",
       {{Step::Start, 0}, {Step::Mark, 5.0}, {Step::Mark, 5.0005}}, 6, {3000, 0, 600}},
      {"no mark, no chapter track", {{Step::Start, 0}}, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock starts at 100 rather than 0, so a time taken without subtracting the origin would
    // show in the durations.
    FakeClock clock(100.0);
    ScopedClock use(clock);
    QTemporaryDir dir;
    const QString path = dir.filePath("chapters.mov");
    auto movie = MovieWriter::create(path);
    ASSERT_TRUE(movie);
    MovieTrackWriter* screen = screenTrackWithOneFrame(*movie);
    test::FakeCoordinator coordinator;
    // The fake counts as started by default; it is cleared here so that a mark placed before the
    // Start step really comes too early.
    coordinator.started = false;

    auto chapters = alloc<ChapterMarkRecorder>();
    chapters->init();
    chapters->setRecordingCoordinator(&coordinator);
    chapters->setReferenceTrack(screen);
    chapters->prepareForRecordWithMovie(*movie);
    for (const Step& s : c.steps) {
      // Step times are absolute but advance() takes a difference, so the steps of a case must be
      // in ascending order.
      clock.advance(100.0 + s.at - clock.now());
      switch (s.kind) {
        case Step::Start:
          coordinator.origin = clock.now();
          coordinator.started = true;
          break;
        case Step::Mark: chapters->addChapterMark(); break;
        // Pausing at 4 and resuming at 7 moves the origin on by 3 s. The finish at 10 is then 7 s
        // into the recording, 3 s after the mark held at 4, hence 1800.
        case Step::Pause: coordinator.pause(); break;
        case Step::Resume: coordinator.resume(); break;
      }
    }
    clock.advance(100.0 + c.finishAt - clock.now());
    // This writes the closing sample, so it has to come before the movie is closed.
    chapters->finalizeRecord();
    ASSERT_TRUE(movie->close());

    auto file = MovieFile::open(path);
    ASSERT_TRUE(file);
    if (c.durations.empty()) {
      EXPECT_EQ(file->trackCount(), 1u);
      continue;
    }
    ASSERT_EQ(file->trackCount(), 2u);
    MovieTrack* text = file->track(1);
    EXPECT_EQ(text->name(), kChapterTrackName);
    EXPECT_FALSE(text->isEnabled());
    // The screen track points to the text track through its "chap" reference, which is how players
    // find chapters although the text track itself is disabled.
    EXPECT_EQ(file->track(0)->references(fourCC("chap")), std::vector<uint32_t>{text->trackId()});
    ASSERT_EQ(text->sampleCount(), c.durations.size());
    // Movie samples count from 1 and the expected durations from 0. Titles follow the sample
    // number, so the closing sample and one of duration 0 are numbered too.
    for (uint64_t s = 1; s <= c.durations.size(); ++s) {
      EXPECT_EQ(text->sampleDuration(s), c.durations[s - 1]) << s;
      QByteArray bytes;
      ASSERT_TRUE(text->readSample(s, &bytes));
      EXPECT_EQ(parseTextSample(bytes), QStringLiteral("Chapter %1").arg(s));
    }
  }
}

}  // namespace
}  // namespace tvx::recorder
