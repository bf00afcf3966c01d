// Two movie clips through a transition in export: both clips give their frames of the time
// synchronously and the transition mixes them.

#include "MovieClipFixtures.h"
#include "composition/CompositionTransition.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx::test {
namespace {

class TransitionClipTest : public ClipFixture {
 protected:
  // The object drawn for export at t on an opaque black canvas of the fixture's size.
  QImage exported(CompositionRectangularObject& o, double t) {
    Image canvas(Size(kFixtureWidth, kFixtureHeight));
    ImageFocus focus(canvas);
    GraphicsContext::current()->setFillColor(Color::blackColor());
    GraphicsContext::current()->fillRect(Rect(0, 0, kFixtureWidth, kFixtureHeight));
    EXPECT_TRUE(o.synchronouslyRenderToRect(o.rectForTime(CompositionTime(t)), CompositionTime(t)));
    return canvas.qimage();
  }
};

TEST_F(TransitionClipTest, MixesTheFramesOfBothClipsInExport) {
  container->setCanvasSize(QSizeF(kFixtureWidth, kFixtureHeight));
  auto first = clip(Fixture::H264At600, 0);   // 4 s
  auto second = clip(Fixture::H264At600, 3);  // from 3 s
  second->setContainerTrack(first->containerTrack());
  auto transition = alloc<CompositionTransition>();
  transition->initWithStartObjectAndEndObject(first, second, container);
  container->addObjectAndAssignFreeTrackID(transition, false);
  transition->setupTimes();
  ASSERT_DOUBLE_EQ(transition->transitionDuration(), 1.0);

  const double t = 3.5;  // p = 0.5: frame 105 of the first clip, frame 15 of the second
  const QImage a = exported(*first, t), b = exported(*second, t);
  ASSERT_EQ(frameNumberOf(a), 105);
  ASSERT_EQ(frameNumberOf(b), 15);
  const QImage mixed = exported(*transition, t);
  int worst = 0;
  for (int y = 0; y < kFixtureHeight; y += 4)
    for (int x = 0; x < kFixtureWidth; x += 4) {
      const QColor pa = a.pixelColor(x, y), pb = b.pixelColor(x, y), pm = mixed.pixelColor(x, y);
      // a with 0.5 over black, then b with 0.5 over that.
      const double want = 0.5 * pb.green() + 0.5 * 0.5 * pa.green();
      worst = std::max(worst, int(std::abs(pm.green() - want)));
    }
  EXPECT_LE(worst, 3);
}

}  // namespace
}  // namespace tvx::test
