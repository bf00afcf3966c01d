// Frame extraction: the sample lookup of clip times over real movies of every codec and time
// scale, the retries at the out point, the decode counts and the pixel depths.

#include <QPainter>

#include "MovieClipFixtures.h"

namespace tvx::test {
namespace {

class FrameExtractTest : public ClipFixture {};

int syncFrame(CompositionMovieTrackObject& c, double t, bool precise) {
  ClipFrame frame;
  if (!c.synchronousFrameAtTime(t, precise, &frame)) return -2;
  return frameNumberOf(frame);
}

int previewFrame(CompositionMovieTrackObject& c, double t) {
  if (!c.getFrameAtTime(t)) return -2;
  return frameNumberOf(c.normalFrameExtract().bitmap());
}

// Every fixture: frame times (precise), frame middles (preview and synchronous), the first
// 0.1 s, the out point (the lookup there fails with "no media" and is retried 0.1 s earlier)
// and beyond the end.
TEST_F(FrameExtractTest, LookupGivesTheRightFrameOnEveryFixture) {
  for (Fixture f : {Fixture::H264At600, Fixture::H264At1000, Fixture::H264At90000, Fixture::RleAlpha, Fixture::Raw24,
                    Fixture::Raw32, Fixture::RleOffset}) {
    const FixtureInfo info = fixtureInfo(f);
    SCOPED_TRACE(info.name);
    auto c = clip(f);
    ASSERT_EQ(c->numberOfSamplesInMedia(), uint32_t(info.frames));
    EXPECT_NEAR(c->duration(), info.frames / 30.0, 1e-3);
    EXPECT_NEAR(c->trackOffset(), info.leadingEmptySeconds, 1e-9);
    const int last = info.frames - 1;
    struct Case {
      double t;
      bool precise;
      int frame;
    };
    // At the out point the lookup finds no media and retries 0.1 s earlier (frame last − 2 at 30 fps).
    // Track times below 0.1 s show the first sample; a clip after an empty edit starts later.
    const bool offset = info.leadingEmptySeconds > 0;
    std::vector<Case> cases = {{0.0, true, 0},   {0.05, false, offset ? 1 : 0}, {0.09, true, offset ? 3 : 0},
                               {c->movieEndTime(), true, last - 2},   {c->movieEndTime() + 1.0, false, last}};
    for (int k : {3, 10, 11, 29, 37, last}) {
      cases.push_back({k / 30.0, true, k});
      cases.push_back({(k + 0.5) / 30.0, false, k});
    }
    for (const Case& cs : cases) {
      SCOPED_TRACE(cs.t);
      EXPECT_EQ(syncFrame(*c, cs.t, cs.precise), cs.frame);
    }
    // The preview in sequence and jumping back.
    for (int k : {5, 6, 7, 30, 3, last}) EXPECT_EQ(previewFrame(*c, (k + 0.5) / 30.0), k) << k;
  }
}

TEST_F(FrameExtractTest, OutPointRetriesForClipsAtZeroAndLaterWithAnOffset) {
  for (auto [f, start] : {std::pair{Fixture::RleAlpha, 0.0}, std::pair{Fixture::RleOffset, 10.0}}) {
    auto c = clip(f, start);
    const int last = fixtureInfo(f).frames - 1;
    uint64_t n = 0;
    int64_t m = 0;
    // The out point itself has no media; the frame 0.1 s earlier is shown.
    EXPECT_EQ(c->sampleForTrackTime(c->trackOffset() + c->movieEndTime(), &n, &m),
              CompositionMovieTrackObject::kNoMediaAtTime);
    EXPECT_EQ(syncFrame(*c, c->movieEndTime(), true), last - 2);
    EXPECT_EQ(previewFrame(*c, c->movieEndTime()), last - 2);
    // The render at the out point (composition time) draws it.
    Image canvas(Size(kFixtureWidth, kFixtureHeight));
    canvas.lockFocus();
    EXPECT_TRUE(c->synchronouslyRenderToRect(Rect(0, 0, kFixtureWidth, kFixtureHeight), CompositionTime(start + c->movieEndTime())));
    canvas.unlockFocus();
    EXPECT_EQ(frameNumberOf(canvas.qimage()), last - 2);
  }
}

TEST_F(FrameExtractTest, DecodesOnlyWhatTheTargetNeeds) {
  // A key frame of a fresh record: one sample ('rle ' starts a key frame every 30 frames).
  auto rle = clip(Fixture::RleOffset);
  EXPECT_EQ(syncFrame(*rle, 30 / 30.0, true), 30);
  EXPECT_EQ(rle->thumbFrameExtract().samplesDecoded(), 1u);
  // Two requests inside one frame decode once, preview and synchronous alike.
  EXPECT_EQ(previewFrame(*rle, 0.501), 15);
  const uint64_t previewAfterOne = rle->normalFrameExtract().samplesDecoded();
  EXPECT_EQ(previewFrame(*rle, 0.52), 15);
  EXPECT_EQ(rle->normalFrameExtract().samplesDecoded(), previewAfterOne);
  EXPECT_EQ(syncFrame(*rle, 1.01, false), 30);
  EXPECT_EQ(rle->thumbFrameExtract().samplesDecoded(), 1u);

  // Sequential requests go on from where decoding stands: no return to the sync sample, so
  // every sample is fed once.
  auto h264 = clip(Fixture::H264At600);
  for (int k = 3; k < 43; ++k) ASSERT_EQ(previewFrame(*h264, (k + 0.5) / 30.0), k);
  // Frames 0 to 42 from the first sync sample once, plus the codec's reorder look-ahead.
  EXPECT_LE(h264->normalFrameExtract().samplesDecoded(), 43u + 3u);
}

TEST_F(FrameExtractTest, BitmapsAreOpaqueWithTheTracksDepth) {
  auto alpha = clip(Fixture::RleAlpha);
  auto rgb = clip(Fixture::Raw24);
  EXPECT_EQ(alpha->bitDepth(), 32u);
  EXPECT_EQ(rgb->bitDepth(), 24u);
  for (auto* c : {alpha.get(), rgb.get()}) {
    ClipFrame frame;
    ASSERT_TRUE(c->synchronousFrameAtTime(1.0, true, &frame));
    EXPECT_EQ(frame.image.depth(), 32);
    EXPECT_FALSE(frame.image.hasAlphaChannel());
    // Drawn over transparent pixels, the frame (alpha 0.5 in the file) covers them fully.
    QImage over(frame.size(), QImage::Format_ARGB32_Premultiplied);
    over.fill(Qt::transparent);
    QPainter(&over).drawImage(0, 0, frame.image);
    EXPECT_EQ(qAlpha(over.pixel(5, 5)), 255);
    EXPECT_EQ(frameNumberOf(over), 30);
  }
}

TEST_F(FrameExtractTest, FailedRequestIsTriedAgainAndHostileTracksAnswerNo) {
  ScopedFakeDecoder fake;
  auto c = clip(Fixture::RleAlpha);
  fake.control->fail = true;
  EXPECT_FALSE(c->getFrameAtTime(0.5));
  EXPECT_EQ(c->curFrIndex(), 0xffffffffu);
  fake.control->fail = false;
  EXPECT_TRUE(c->getFrameAtTime(0.5));  // the same frame again: decoded this time
  EXPECT_EQ(frameNumberOf(c->normalFrameExtract().bitmap()), 15);
  EXPECT_EQ(fake.control->decodes.load(), 2);
}

TEST_F(FrameExtractTest, TrackIndexPastTheLastTrackGivesAnEmptyClip) {
  auto w = wrapper(fixturePath(Fixture::Raw24));
  auto c = alloc<CompositionMovieTrackObject>();
  c->initWithCompositionObjectsContainer(container);
  c->setMovie(w);
  c->setTrackIndex(7);
  EXPECT_EQ(c->track(), nullptr);
  EXPECT_EQ(c->duration(), 0.0);
  EXPECT_FALSE(c->synchronousFrameAtTime(0.0, true));
  EXPECT_FALSE(c->getFrameAtTime(0.0));
}

}  // namespace
}  // namespace tvx::test
