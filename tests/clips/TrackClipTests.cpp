// The track clip base: in and out points with their limits, durations with offsets, the
// extraction mutex, copies, splits and the package round trip of clips sharing a wrapper.

#include "../composition/PackageFixtures.h"
#include "MovieClipFixtures.h"
#include "composition/CompositionArchiving.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/movie/SampleDescription.h"

#include <thread>

namespace tvx::test {
namespace {

// A transition linked to a clip: answers its limits and records what it is told.
class FakeClipTransition : public CompositionRectangularObject, public CompositionTransitionTiming {
  TVX_OBJECT(FakeClipTransition, CompositionRectangularObject)
 public:
  CompositionTime earliestGlobalEndTime() const override { return earliestEnd; }
  CompositionTime latestGlobalStartTime() const override { return latestStart; }
  CompositionTime transitionStartTimeInGlobalTime() const override { return CompositionTime(); }
  CompositionTime transitionEndTimeInGlobalTime() const override { return CompositionTime(); }
  double transitionStartTime() const override { return 0; }
  double transitionEndTime() const override { return 0; }
  void startTimeMovedBy(double d) override { told.append({"startTimeMovedBy", d}); }
  void endTimeMovedBy(double d) override { told.append({"endTimeMovedBy", d}); }
  void movieOnlyEndTimeBy(double d) override { told.append({"movieOnlyEndTimeBy", d}); }
  CompositionTime earliestEnd{1000}, latestStart{0};
  QList<QPair<QString, double>> told;
};
TVX_DEFINE_CLASS(FakeClipTransition) {}


class TrackClipTest : public ClipFixture {
 protected:
  QString synthetic(int units) { return writeSyntheticMovie(dir.filePath(QString("s%1.mov").arg(units)), units); }
  QTemporaryDir dir;
};

TEST_F(TrackClipTest, PointsDurationsAndTransitionLimits) {
  enum Op { In, Out };
  struct Row {
    const char* what;
    double in, out;  // before
    Op op;
    double value;
    double expectIn, expectOut;
  };
  const Row rows[] = {
      {"in point leaving 0.2 s is refused", 2.0, 2.3, In, 2.1, 2.0, 2.3},
      {"in point leaving 0.25 s is taken", 2.0, 2.3, In, 2.05, 2.05, 2.3},
      {"out point leaving 0.2 s is refused", 2.0, 2.3, Out, 2.2, 2.0, 2.3},
      {"negative in point is stored as 0", 2.0, 5.0, In, -3.0, 0.0, 5.0},
      {"out point beyond the media is the duration", 2.0, 5.0, Out, 25.0, 2.0, 10.0},
      {"not a number is refused", 2.0, 5.0, In, std::nan(""), 2.0, 5.0},
  };
  auto c = clip(synthetic(6000));  // 10 s
  ASSERT_DOUBLE_EQ(c->duration(), 10.0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    c->setMovieStartTimeMovieEndTime(r.in, r.out);
    if (r.op == In) c->setMovieStartTime(r.value);
    else c->setMovieEndTime(r.value);
    EXPECT_DOUBLE_EQ(c->movieStartTime(), r.expectIn);
    EXPECT_DOUBLE_EQ(c->movieEndTime(), r.expectOut);
  }

  // Snap edges: a clip at 10 s with in point 1.5 starts on the timeline at 11.5.
  c->setStartTimeEndTime(CompositionTime(10), CompositionTime(20));
  c->setMovieStartTimeMovieEndTime(1.5, 8.0);
  EXPECT_DOUBLE_EQ(c->snapStartTime().seconds(), 11.5);
  EXPECT_DOUBLE_EQ(c->snapEndTime().seconds(), 18.0);

  // Transitions: one at the clip's start limits the in point, one at its end the out point;
  // both hear of the moves.
  auto atStart = alloc<FakeClipTransition>(), atEnd = alloc<FakeClipTransition>();
  atStart->initWithCompositionObjectsContainer(container);
  atEnd->initWithCompositionObjectsContainer(container);
  c->setToTransition(atStart);
  c->setFromTransition(atEnd);
  atStart->earliestEnd = CompositionTime(12.0);
  atEnd->latestStart = CompositionTime(17.0);
  EXPECT_FALSE(c->canSetMovieStartTimeTo(2.5));  // 12.5 lies after the transition's end
  EXPECT_TRUE(c->canSetMovieStartTimeTo(2.0));
  EXPECT_FALSE(c->canSetMovieEndTimeTo(6.5));  // 16.5 lies before the transition's start
  EXPECT_TRUE(c->canSetMovieEndTimeTo(7.0));
  c->setMovieStartTime(2.0);
  c->setMovieEndTime(7.5);
  const QList<QPair<QString, double>> toStart{{"startTimeMovedBy", -0.5}, {"movieOnlyEndTimeBy", 0.5}};
  const QList<QPair<QString, double>> toEnd{{"endTimeMovedBy", 0.5}};
  EXPECT_EQ(atStart->told, toStart);
  EXPECT_EQ(atEnd->told, toEnd);

  // A track of 600 units at time scale 600 behind an offset of 0.25 s lasts 0.75 s.
  auto shortClip = clip(synthetic(600));
  shortClip->setTrackOffset(0.25);
  shortClip->setTrackIndex(0);
  EXPECT_DOUBLE_EQ(shortClip->duration(), 0.75);
  EXPECT_DOUBLE_EQ(shortClip->movieEndTime(), 0.75);
}

TEST_F(TrackClipTest, UndoPutsThePointsBack) {
  auto c = clip(synthetic(6000));
  endPass();
  c->setMovieStartTime(3.0);
  endPass();
  ASSERT_TRUE(um->canUndo());
  um->undo();
  EXPECT_DOUBLE_EQ(c->movieStartTime(), 0.0);
  um->redo();
  EXPECT_DOUBLE_EQ(c->movieStartTime(), 3.0);
}

TEST_F(TrackClipTest, ExtractionMutexFollowsInterruptAndResume) {
  auto c = clip(synthetic(600));
  ASSERT_TRUE(c->hasExtractionMutex());
  c->interruptExtraction();
  c->interruptExtraction();
  EXPECT_TRUE(c->extractionInterrupted());
  c->resumeExtraction();
  EXPECT_FALSE(c->extractionInterrupted());
  // Unlocked: a worker passes (a still locked mutex would hold it forever).
  std::thread worker([&] { c->waitWhilePlaybackHoldsExtraction(); });
  worker.join();
  // Copies and decoded clips have none and never extract.
  auto copy = std::dynamic_pointer_cast<CompositionTrackObject>(c->copy());
  EXPECT_FALSE(copy->hasExtractionMutex());
  EXPECT_FALSE(copy->extractionOK());
}

TEST_F(TrackClipTest, CopyWithAnOffsetShowsTheSameFramesAndCountsTwice) {
  auto source = clip(Fixture::RleOffset, 5.0);
  source->setMovieStartTimeMovieEndTime(0.5, 1.8);
  auto entry = source->movie()->mediaEntry();
  const unsigned before = entry->usageCounter();
  auto copy = std::dynamic_pointer_cast<CompositionMovieTrackObject>(source->copy());
  ASSERT_TRUE(copy);
  EXPECT_EQ(entry->usageCounter(), before + 2);
  EXPECT_EQ(copy->movie(), source->movie());
  EXPECT_DOUBLE_EQ(copy->trackOffset(), 1.0);
  EXPECT_DOUBLE_EQ(copy->duration(), source->duration());
  EXPECT_DOUBLE_EQ(copy->movieStartTime(), 0.5);
  EXPECT_DOUBLE_EQ(copy->movieEndTime(), 1.8);
  for (auto [T, expected] : {std::pair{5.5, 15}, std::pair{6.0, 30}, std::pair{6.25, 37}, std::pair{6.7, 51}}) {
    ClipFrame a, b;
    ASSERT_TRUE(source->synchronousFrameAtTime(source->objectTimeFor(CompositionTime(T)).seconds(), true, &a));
    ASSERT_TRUE(copy->synchronousFrameAtTime(copy->objectTimeFor(CompositionTime(T)).seconds(), true, &b));
    EXPECT_EQ(frameNumberOf(a), expected) << T;
    EXPECT_EQ(frameNumberOf(b), frameNumberOf(a)) << T;
  }
}

TEST_F(TrackClipTest, SplitHalvesShowTheFramesEitherSideOfTheCut) {
  auto c = clip(Fixture::RleAlpha, 2.0);
  container->splitObjectsAtTime({c}, CompositionTime(3.0));
  ASSERT_EQ(container->countOfObjects(), 2);
  auto second = std::dynamic_pointer_cast<CompositionMovieTrackObject>(container->objects().at(1));
  ASSERT_TRUE(second);
  EXPECT_DOUBLE_EQ(c->movieEndTime(), 1.0);
  EXPECT_DOUBLE_EQ(second->movieStartTime(), 1.0);
  EXPECT_DOUBLE_EQ(second->snapStartTime().seconds(), 3.0);
  auto frameAt = [](CompositionMovieTrackObject& o, double T) {
    Image picture(Size(kFixtureWidth, kFixtureHeight));
    picture.lockFocus();
    const bool drew = o.synchronouslyRenderToRect(Rect(0, 0, kFixtureWidth, kFixtureHeight), CompositionTime(T));
    picture.unlockFocus();
    return drew ? frameNumberOf(picture.qimage()) : -2;
  };
  EXPECT_EQ(frameAt(*c, 3.0 - 1 / 30.0), 29);
  EXPECT_EQ(frameAt(*second, 3.0), 30);
  // Too near the in point: refused with the beep.
  const int beepsBefore = beeps;
  container->splitObjectsAtTime({second}, CompositionTime(3.1));
  EXPECT_EQ(beeps, beepsBefore + 1);
  EXPECT_EQ(container->countOfObjects(), 2);
}

TEST_F(TrackClipTest, DecodedTrackIndexPastTheLastTrackGivesAnEmptyClip) {
  auto c = clip(synthetic(600));
  c->prepareWithTrackIndex(9);  // the archive names a track the movie does not have
  QString error;
  const QByteArray data = archivedDataWithRootObject(toVariant(c), &error);
  ASSERT_FALSE(data.isEmpty()) << error.toStdString();
  auto decoded = objectFromVariant<CompositionMovieTrackObject>(
      unarchiveObjectWithData(data, compositionArchiveClasses(), &error));
  ASSERT_TRUE(decoded) << error.toStdString();
  decoded->movie()->mediaEntry()->confirmSourcePath();
  decoded->loadResources();
  ASSERT_TRUE(decoded->movie()->qtMovie());
  EXPECT_EQ(decoded->track(), nullptr);
  EXPECT_DOUBLE_EQ(decoded->duration(), 0.0);
  Image picture(Size(kFixtureWidth, kFixtureHeight));
  picture.lockFocus();
  EXPECT_FALSE(decoded->synchronouslyRenderToRect(Rect(0, 0, kFixtureWidth, kFixtureHeight), CompositionTime(0)));
  picture.unlockFocus();
}

class TrackClipPackageTest : public PackageFixture {};

TEST_F(TrackClipPackageTest, ClipsSharingAWrapperShareItAfterSaveAndReopen) {
  const QString movie = fixturePath(Fixture::RleAlpha);
  auto container = document->compositionObjectContainer();
  // A canvas (and so a preview picture) fewer than 96 rows high: drawn on the calling thread.
  container->setCanvasSize(QSizeF(kFixtureWidth, kFixtureHeight));
  auto w = alloc<CompositionQTMovie>();
  w->initWithMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(movie));
  QList<Ref<CompositionMovieTrackObject>> clips;
  for (double start : {0.0, 4.0}) {
    auto c = alloc<CompositionMovieTrackObject>();
    c->initWithCompositionObjectsContainer(container);
    c->setMovie(w);
    c->setTrackOffset(0);
    c->setTrackIndex(0);
    c->setStartTimeEndTime(CompositionTime(start), CompositionTime(start + c->duration()));
    container->addObject(c);
    clips.append(c);
  }
  clips[1]->setMovieStartTimeMovieEndTime(0.5, 1.5);
  ASSERT_EQ(w->mediaEntry()->usageCounter(), 2u);
  ASSERT_TRUE(save(document, path("clips.tavolux")));
  EXPECT_TRUE(waitForMediaCopies());
  auto reopened = open(path("clips.tavolux"));
  ASSERT_TRUE(reopened);
  QList<Ref<CompositionMovieTrackObject>> back;
  for (const auto& o : reopened->compositionObjectContainer()->objects())
    if (auto c = std::dynamic_pointer_cast<CompositionMovieTrackObject>(o)) back.append(c);
  ASSERT_EQ(back.size(), 2);
  ASSERT_TRUE(back[0]->movie());
  EXPECT_EQ(back[0]->movie(), back[1]->movie());
  EXPECT_EQ(back[0]->movie()->mediaEntry()->usageCounter(), 2u);
  EXPECT_DOUBLE_EQ(back[1]->movieStartTime(), 0.5);
  EXPECT_DOUBLE_EQ(back[1]->movieEndTime(), 1.5);
  EXPECT_DOUBLE_EQ(back[1]->startTime().seconds(), 4.0);
  // The file is read from the package's copy.
  ClipFrame frame;
  ASSERT_TRUE(back[1]->synchronousFrameAtTime(1.0, true, &frame));
  EXPECT_EQ(frameNumberOf(frame), 30);
  EXPECT_TRUE(back[0]->movie()->qtMovie()->path().startsWith(path("clips.tavolux")));
}

}  // namespace
}  // namespace tvx::test
