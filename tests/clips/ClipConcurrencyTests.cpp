// One clip used by every thread at once: the canvas drawing and its grabber, export requests on
// a thread of their own and the thumbnail worker. Meant for the ThreadSanitizer build as well.

#include <thread>

#include "MovieClipFixtures.h"

namespace tvx::test {
namespace {

class ClipConcurrencyTest : public ClipFixture {};

TEST_F(ClipConcurrencyTest, GrabberExportThumbnailsAndDrawingOnOneClip) {
  auto c = clip(Fixture::RleAlpha);
  int done = 0;
  trackClipServices().thumbnailGenerationDone = [&](CompositionObjectsContainer*, CompositionBaseObject*) { ++done; };
  c->generateThumbnails();
  std::atomic<int> exported{0};
  std::thread exporter([&] {
    for (int k = 0; k < 60; k += 3) {
      ClipFrame frame;
      if (c->synchronousFrameAtTime(k / 30.0, true, &frame) && frameNumberOf(frame) == k) ++exported;
    }
  });
  // The canvas draws while the grabber decodes what it asked for.
  Image picture(Size(kFixtureWidth, kFixtureHeight));
  for (int k = 0; k < 60; ++k) {
    picture.lockFocus();
    c->renderToCompositionRectForExport(Rect(0, 0, kFixtureWidth, kFixtureHeight), CompositionTime((k + 0.5) / 30.0),
                                        false, CompositionRectangularObject::kFastPreviewMode, true);
    picture.unlockFocus();
    QCoreApplication::processEvents();
  }
  exporter.join();
  c->waitUntilGrabberIdle();
  ASSERT_TRUE(runEventsUntil([&] { return done == 1 && !CompositionTrackObject::currentlyExtractingTrack(); }));
  drainEvents();
  EXPECT_EQ(exported.load(), 20);
  ASSERT_TRUE(c->previewThumbnails());
  EXPECT_EQ(c->previewThumbnails()->size(), 6);
  // The last preview request is drawn once the grabber is through.
  int frame = -1;
  for (int tries = 0; tries < 3 && frame != 59; ++tries) {
    picture.lockFocus();
    c->renderToCompositionRectForExport(Rect(0, 0, kFixtureWidth, kFixtureHeight), CompositionTime(59.5 / 30.0), false,
                                        CompositionRectangularObject::kFastPreviewMode, true);
    picture.unlockFocus();
    frame = frameNumberOf(picture.qimage());
    c->waitUntilGrabberIdle();
    drainEvents();
  }
  EXPECT_EQ(frame, 59);
}

}  // namespace
}  // namespace tvx::test
