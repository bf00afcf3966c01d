// Timeline thumbnails: the strip's slot maths, the worker's batches, pauses, cancel, failures,
// copies following their source and saving mid-run.

#include <thread>

#include "MovieClipFixtures.h"
#include "clips/ThumbnailStrip.h"
#include "composition/CompositionArchiving.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/movie/SampleDescription.h"

namespace tvx::test {
namespace {

TEST(ThumbnailStripTest, SlotsAndCounts) {
  EXPECT_EQ(thumbnailCountForDuration(10.0), 30);
  EXPECT_EQ(thumbnailCountForDuration(double(10.1f)), 31);
  EXPECT_EQ(thumbnailCountForDuration(0), 0);
  EXPECT_EQ(thumbnailPixelSize(QSize(160, 96)), QSize(120, 72));
  EXPECT_EQ(thumbnailPixelSize(QSize(1920, 1080)), QSize(128, 72));
  EXPECT_EQ(thumbnailPixelSize(QSize(0, 0)), QSize());

  // Thumbnails 120 × 72 in a lane 36.7 high: slots 60 × 36; at 60 px/s a slot spans 1 s.
  struct Row {
    const char* what;
    float laneX, laneWidth;
    double start, scrub;
    int count;
    std::vector<std::pair<float, int>> placed;  // left edge, thumbnail index
  };
  const Row rows[] = {
      {"a lane from the clip's start", 600, 180, 10, 0, 30, {{600, 0}, {660, 3}, {720, 6}}},
      {"a lane inside the clip starts at the slot before its edge", 690, 100, 10, 0, 30, {{660, 3}, {720, 6}, {780, 9}}},
      {"a lane left of the clip's start draws the first slot", 540, 130, 10, 0, 30, {{540, 0}, {600, 0}, {660, 3}}},
      {"the strip ends with the thumbnails", 600, 1000, 10, 0, 7, {{600, 0}, {660, 3}, {720, 6}}},
      {"the slot under the scrub time shows it", 600, 180, 10, 1.5, 30, {{600, 0}, {660, 4}, {720, 6}}},
      {"a scrub time on a slot edge changes nothing", 600, 180, 10, 1.0, 30, {{600, 0}, {660, 3}, {720, 6}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ThumbnailStripLayout l;
    l.laneSize = Size(r.laneWidth, 36.7f);
    l.pixelsPerSecond = 60;
    l.laneOrigin = Point(r.laneX, 5);
    l.clipStartTime = r.start;
    l.scrubTime = r.scrub;
    l.thumbnailSize = Size(120, 72);
    l.thumbnailCount = r.count;
    std::vector<ThumbnailSlot> expected;
    for (auto [x, index] : r.placed) expected.push_back({Rect(x, 5, 60, 36), index});
    EXPECT_EQ(thumbnailStripSlots(l), expected);
  }
  ThumbnailStripLayout none;
  none.laneSize = Size(100, 36);
  none.pixelsPerSecond = 0;
  none.thumbnailSize = Size(120, 72);
  none.thumbnailCount = 3;
  EXPECT_TRUE(thumbnailStripSlots(none).empty());
}


class ThumbnailTest : public ClipFixture {
 protected:
  void SetUp() override {
    ClipFixture::SetUp();
    trackClipServices().thumbnailGenerationDone = [this](CompositionObjectsContainer*, CompositionBaseObject*) {
      ++done;
    };
    NotificationCenter::defaultCenter().addObserver(this, kThumbnailsPartiallyGeneratedNotification, nullptr,
                                                    [this](const Notification& n) {
                                                      auto c = objectFromVariant<CompositionMovieTrackObject>(
                                                          n.userInfo.value("track"));
                                                      published.append({c.get(), int(c->previewThumbnails()->size())});
                                                    });
  }
  void TearDown() override {
    EXPECT_TRUE(runEventsUntil([] { return CompositionTrackObject::currentlyExtractingTrack() == nullptr; }));
    drainEvents();
    ClipFixture::TearDown();
  }
  Ref<CompositionMovieTrackObject> syntheticClip(int units, int width = kFixtureWidth, int height = kFixtureHeight) {
    return clip(writeSyntheticMovie(dir.filePath(QString("t%1x%2x%3.mov").arg(units).arg(width).arg(height)), units,
                                    width, height));
  }
  bool waitForWorker() {
    const int target = done + 1;
    return runEventsUntil([&] { return done >= target && !CompositionTrackObject::currentlyExtractingTrack(); });
  }
  QList<int> sizesFor(CompositionMovieTrackObject* c) const {
    QList<int> sizes;
    for (auto [clip, size] : published)
      if (clip == c) sizes.append(size);
    return sizes;
  }
  ScopedFakeDecoder fake;
  QTemporaryDir dir;
  int done = 0;
  QList<QPair<CompositionMovieTrackObject*, int>> published;
};

TEST_F(ThumbnailTest, ThreePerSecondInBatchesOf40) {
  for (auto [units, count] : {std::pair{6000, 30}, std::pair{6060, 31}}) {
    auto c = syntheticClip(units);
    c->generateThumbnails();
    ASSERT_TRUE(waitForWorker());
    ASSERT_TRUE(c->previewThumbnails());
    EXPECT_EQ(c->previewThumbnails()->size(), count);
    EXPECT_TRUE(c->previewThumbnailsGenerated());
    // Thumbnail i shows clip time i / 3 s (frame 10 i at 30 fps), 72 high.
    for (int i : {0, 1, 29}) {
      const QImage& thumb = c->previewThumbnails()->at(i);
      EXPECT_EQ(thumb.size(), QSize(180, 72));
      EXPECT_EQ(frameNumberOf(thumb.scaled(kFixtureWidth, kFixtureHeight)), 10 * i) << i;
    }
  }
  published.clear();
  auto longer = syntheticClip(18000);  // 30 s: 90 thumbnails
  longer->generateThumbnails();
  ASSERT_TRUE(waitForWorker());
  EXPECT_EQ(sizesFor(longer.get()), (QList<int>{1, 41, 81, 90}));
  // Generated once: no second run.
  longer->generateThumbnails();
  EXPECT_EQ(CompositionTrackObject::currentlyExtractingTrack(), nullptr);
}

TEST_F(ThumbnailTest, ACopyMadeMidRunFollowsEveryBatch) {
  auto source = syntheticClip(18000);
  Ref<CompositionMovieTrackObject> copy;
  bool copied = false;
  NotificationCenter::defaultCenter().addObserver(&copy, kThumbnailsPartiallyGeneratedNotification, nullptr,
                                                  [&](const Notification&) {
                                                    // Once, after the first batch (the copy announces its own).
                                                    if (copied || sizesFor(source.get()) != QList<int>{1}) return;
                                                    copied = true;
                                                    copy = std::dynamic_pointer_cast<CompositionMovieTrackObject>(
                                                        source->copy());
                                                    container->addObject(copy);
                                                  });
  source->generateThumbnails();
  ASSERT_TRUE(waitForWorker());
  NotificationCenter::defaultCenter().removeObserver(&copy);
  ASSERT_TRUE(copy);
  EXPECT_EQ(sizesFor(copy.get()).mid(1), (QList<int>{41, 81, 90}));
  EXPECT_EQ(copy->previewThumbnails(), source->previewThumbnails());
  // And a copy of the copy follows too (it names the same original).
  auto copyOfCopy = std::dynamic_pointer_cast<CompositionMovieTrackObject>(copy->copy());
  EXPECT_EQ(copyOfCopy->previewThumbnails(), source->previewThumbnails());
}

TEST_F(ThumbnailTest, ExportAndPlaybackHoldTheWorker) {
  auto c = syntheticClip(1200);  // 2 s: 6 thumbnails
  c->setIsExporting(true);
  container->prepareForPlayBackAtTime(CompositionTime(0));  // nothing extracts yet: no effect
  container->donePlayBackAtTime(CompositionTime(0));
  c->generateThumbnails();
  drainEvents();
  EXPECT_EQ(fake.control->decodes.load(), 0);
  EXPECT_FALSE(c->previewThumbnailsGenerated());
  // Playback now holds the extraction mutex: once the export ends the worker decodes one
  // frame and waits before making its thumbnail.
  container->prepareForPlayBackAtTime(CompositionTime(0));
  EXPECT_TRUE(c->extractionInterrupted());
  c->setIsExporting(false);
  ASSERT_TRUE(runEventsUntil([&] { return fake.control->decodes.load() >= 1; }));
  drainEvents();
  EXPECT_EQ(fake.control->decodes.load(), 1);
  EXPECT_TRUE(published.isEmpty());
  container->donePlayBackAtTime(CompositionTime(0));
  ASSERT_TRUE(waitForWorker());
  EXPECT_EQ(c->previewThumbnails()->size(), 6);
}

TEST_F(ThumbnailTest, CancelKeepsThePublishedBatches) {
  auto c = syntheticClip(18000);
  auto gate = std::make_shared<Gate>();
  // Hold the worker at its 46th decode, after the second batch (41 thumbnails).
  clipFrameDecoderFactory() = [control = fake.control, gate](const MovieTrack& t, QString*) {
    struct Holding : FakeFrameDecoder {
      Holding(const MovieTrack& t, std::shared_ptr<FakeDecoderControl> c, std::shared_ptr<Gate> g)
          : FakeFrameDecoder(t, std::move(c)), gate(std::move(g)) {}
      bool frameAtMediaTime(int64_t m, FrameBuffer* out, int64_t* at, QString* e) override {
        if (++n == 46) gate->pass();
        return FakeFrameDecoder::frameAtMediaTime(m, out, at, e);
      }
      std::shared_ptr<Gate> gate;
      int n = 0;
    };
    return std::make_unique<Holding>(t, control, gate);
  };
  c->setTrackIndex(0);  // new records with the holding decoder
  c->generateThumbnails();
  ASSERT_TRUE(runEventsUntil([&] { return gate->arrivals() == 1; }));
  std::thread opener([&] {
    while (c->extractionOK()) std::this_thread::yield();
    gate->open();
  });
  c->cancelExtraction();
  opener.join();
  EXPECT_EQ(CompositionTrackObject::currentlyExtractingTrack(), nullptr);
  EXPECT_EQ(sizesFor(c.get()), (QList<int>{1, 41}));
  EXPECT_EQ(c->previewThumbnails()->size(), 41);
  EXPECT_TRUE(c->previewThumbnailsGenerated());
}

TEST_F(ThumbnailTest, FrameFailurePublishesWhatWasMadeAndNoSizePassesOver) {
  auto c = syntheticClip(6000);
  // Thumbnail 5 shows frame 49 or 50 (the quick lookup truncates 5/3 s to the media's units).
  fake.control->failFromFrame = 45;
  c->generateThumbnails();
  ASSERT_TRUE(waitForWorker());
  EXPECT_EQ(c->previewThumbnails()->size(), 5);
  EXPECT_TRUE(c->previewThumbnailsGenerated());

  // A track without a picture size: nothing published, the queue passes over the clip.
  auto empty = syntheticClip(600, 0, 0);
  empty->generateThumbnails();
  ASSERT_TRUE(waitForWorker());
  EXPECT_TRUE(empty->thumbnailExtractionFailed());
  EXPECT_FALSE(empty->previewThumbnailsGenerated());
  EXPECT_TRUE(sizesFor(empty.get()).isEmpty());
  empty->generateThumbnails();
  EXPECT_EQ(CompositionTrackObject::currentlyExtractingTrack(), nullptr);
}

TEST_F(ThumbnailTest, SavingMidRunKeepsTheBatchAndItsFlag) {
  auto c = syntheticClip(18000);
  QByteArray archive;
  NotificationCenter::defaultCenter().addObserver(&archive, kThumbnailsPartiallyGeneratedNotification, nullptr,
                                                  [&](const Notification&) {
                                                    if (!archive.isEmpty() || c->previewThumbnails()->size() != 41) return;
                                                    QString error;
                                                    archive = archivedDataWithRootObject(toVariant(c), &error);
                                                  });
  c->generateThumbnails();
  ASSERT_TRUE(waitForWorker());
  NotificationCenter::defaultCenter().removeObserver(&archive);
  ASSERT_FALSE(archive.isEmpty());
  QString error;
  auto decoded = objectFromVariant<CompositionMovieTrackObject>(
      unarchiveObjectWithData(archive, compositionArchiveClasses(), &error));
  ASSERT_TRUE(decoded) << error.toStdString();
  EXPECT_TRUE(decoded->previewThumbnailsGenerated());
  ASSERT_TRUE(decoded->previewThumbnails());
  EXPECT_EQ(decoded->previewThumbnails()->size(), 41);
  // Thumbnail 40 shows clip time 40/3 s: frame 400, or 399 where the quick lookup truncates.
  EXPECT_NEAR(frameNumberOf(decoded->previewThumbnails()->at(40).scaled(kFixtureWidth, kFixtureHeight)), 400, 1);
}

}  // namespace
}  // namespace tvx::test
