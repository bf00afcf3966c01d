// The movie clip: track binding and the canvas fit, the grabber thread and its redraw requests,
// codec error reports and deletion while a decode runs.

#include "MovieClipFixtures.h"
#include "clips/MouseVisualization.h"

namespace tvx::test {
namespace {

class MovieClipTest : public ClipFixture {
 protected:
  // Renders the clip for the canvas at composition time T into a picture of the frame's size.
  bool render(CompositionMovieTrackObject& c, double T, int* frame = nullptr) {
    Image picture(Size(kFixtureWidth, kFixtureHeight));
    picture.lockFocus();
    const bool drew = c.renderToCompositionRectForExport(Rect(0, 0, kFixtureWidth, kFixtureHeight), CompositionTime(T),
                                                         false, CompositionRectangularObject::kFastPreviewMode, true);
    picture.unlockFocus();
    if (frame) *frame = frameNumberOf(picture.qimage());
    return drew;
  }
  // Waits for the grabber and serves what it handed to the main thread.
  void finishGrabber(CompositionMovieTrackObject& c) {
    c.waitUntilGrabberIdle();
    drainEvents();
  }
};

TEST_F(MovieClipTest, BindsTheTrackAndFitsTheCanvas) {
  struct Row {
    QSizeF canvas;
    Rect fitted;
  };
  const Row rows[] = {
      {QSizeF(640, 480), Rect(0, 0, 640, 256)},  // smaller than the canvas: scaled up to fill it
      {QSizeF(80, 64), Rect(0, 0, 80, 32)},      // twice as wide as the canvas, as high: half size
      {QSizeF(160, 64), Rect(0, 0, 160, 64)},
  };
  for (const Row& r : rows) {
    container->setCanvasSize(r.canvas);
    auto c = clip(Fixture::RleAlpha);
    EXPECT_EQ(c->size(), Size(160, 64));
    EXPECT_EQ(c->originalSize(), Size(160, 64));
    EXPECT_EQ(c->numberOfSamplesInMedia(), 60u);
    EXPECT_EQ(c->rectForTime(CompositionTime(0)), r.fitted) << r.canvas.width();
  }
  // A clip that already has a rectangle keeps it when its track is bound again.
  auto c = clip(Fixture::RleAlpha);
  c->setRectForTime(Rect(10, 10, 50, 30), CompositionTime(0));
  c->setTrackIndex(0);
  EXPECT_EQ(c->rectForTime(CompositionTime(0)), Rect(10, 10, 50, 30));
}

TEST_F(MovieClipTest, FirstPreviewRenderAnswersNoAndTheRedrawShowsTheFrame) {
  auto c = clip(Fixture::RleAlpha, 1.0);
  int* changes = count(kObjectChangedNotification);
  EXPECT_FALSE(render(*c, 1.5));  // nothing decoded yet; the grabber starts
  finishGrabber(*c);
  EXPECT_GE(*changes, 1);  // the redraw request
  int frame = -1;
  EXPECT_TRUE(render(*c, 1.5, &frame));
  EXPECT_EQ(frame, 15);
  // Outside the visible span: nothing drawn, YES.
  EXPECT_TRUE(render(*c, 0.5));
  EXPECT_TRUE(render(*c, 1.0 + c->movieEndTime() + 0.001));
}

TEST_F(MovieClipTest, GrabberStartsOnceAndNotWhileItRuns) {
  ScopedFakeDecoder fake;
  fake.control->gate = std::make_shared<Gate>();
  auto c = clip(Fixture::RleAlpha);
  render(*c, 0.5);
  fake.control->gate->waitForArrivals(1);
  EXPECT_TRUE(c->isGrabberRunning());
  render(*c, 0.5);  // the same time
  render(*c, 1.0);  // a new time while it runs
  fake.control->gate->open();
  finishGrabber(*c);
  EXPECT_EQ(fake.control->gate->arrivals(), 1);
  // Rendering at the time it decoded starts nothing; the new time starts it again.
  render(*c, 0.5);
  EXPECT_FALSE(c->isGrabberRunning());
  render(*c, 1.0);
  finishGrabber(*c);
  EXPECT_EQ(fake.control->gate->arrivals(), 2);
  int frame = -1;
  render(*c, 1.0, &frame);
  EXPECT_EQ(frame, 30);
}

TEST_F(MovieClipTest, NoRedrawRequestsDuringPlayback) {
  auto c = clip(Fixture::RleAlpha);
  int* changes = count(kObjectChangedNotification, container.get());
  container->prepareForPlayBackAtTime(CompositionTime(0));
  render(*c, 0.5);
  finishGrabber(*c);
  render(*c, 0.7);
  finishGrabber(*c);
  EXPECT_EQ(*changes, 0);
  container->donePlayBackAtTime(CompositionTime(0.7));
  render(*c, 0.9);
  finishGrabber(*c);
  EXPECT_EQ(*changes, 1);
}

TEST_F(MovieClipTest, DamagedTrackReportsTheCodecErrorOnce) {
  ScopedFakeDecoder fake;
  fake.control->fail = true;
  int reports = 0;
  trackClipServices().reportCodecError = [&] { ++reports; };
  auto c = clip(Fixture::RleAlpha);
  for (double T : {0.5, 0.8, 1.2}) {
    EXPECT_FALSE(render(*c, T));
    // The grabber waits for the report on the main thread: serve it while waiting.
    ASSERT_TRUE(runEventsUntil([&] { return !c->isGrabberRunning(); }));
    drainEvents();
  }
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(c->codecWarningShown());
}

TEST_F(MovieClipTest, DeletingWhileTheGrabberDecodesIsClean) {
  ScopedFakeDecoder fake;
  fake.control->gate = std::make_shared<Gate>();
  auto c = clip(Fixture::RleAlpha);
  render(*c, 0.5);
  fake.control->gate->waitForArrivals(1);
  CompositionMovieTrackObject* raw = c.get();
  WeakRef<CompositionMovieTrackObject> weak = c;
  container->removeObject(c.get());
  um->removeAllActions();  // the undo of the removal would keep the clip
  c.reset();
  EXPECT_FALSE(weak.expired());  // the grabber still holds it
  fake.control->gate->open();
  raw->waitUntilGrabberIdle();
  // The grabber's reference is released on the main thread.
  EXPECT_TRUE(runEventsUntil([&] { return weak.expired(); }));
}

TEST_F(MovieClipTest, ClickStyleIsObservedAndCopiedIntoTheProject) {
  auto c = clip(Fixture::RleAlpha);
  auto style = create<MouseVisualization>();
  c->setMouseVisualization(nullptr);  // ignored
  EXPECT_FALSE(c->mouseVisualization());
  c->setMouseVisualization(style);
  EXPECT_EQ(c->mouseVisualization(), style);
  EXPECT_EQ(container->projectMouseVisualizations().size(), 1);
  int* changes = count(kObjectChangedNotification, container.get());
  style->setStrength(5);
  EXPECT_EQ(*changes, 1);
  // A copy observes the same style; a replaced style is no longer observed.
  auto copy = std::dynamic_pointer_cast<CompositionMovieTrackObject>(c->copy());
  EXPECT_EQ(copy->mouseVisualization(), style);
  c->setMouseVisualization(create<MouseVisualization>());
  *changes = 0;
  style->setSize(30);
  EXPECT_EQ(*changes, 1);  // the copy's redraw only
}

TEST_F(MovieClipTest, ExportDecodesSynchronouslyAndPrecisely) {
  auto c = clip(Fixture::H264At90000, 2.0);
  container->setIsInExport(true);
  EXPECT_TRUE(c->isExporting());
  for (int k : {0, 7, 31, 64, 100}) {
    Image picture(Size(kFixtureWidth, kFixtureHeight));
    picture.lockFocus();
    ASSERT_TRUE(c->renderToCompositionRect(Rect(0, 0, kFixtureWidth, kFixtureHeight), CompositionTime(2.0 + k / 30.0)));
    picture.unlockFocus();
    EXPECT_EQ(frameNumberOf(picture.qimage()), k);
  }
  EXPECT_FALSE(c->isGrabberRunning());
  container->setIsInExport(false);
  EXPECT_FALSE(c->isExporting());
}

}  // namespace
}  // namespace tvx::test
