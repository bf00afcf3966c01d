// The timeline ruler's picture: the ramp from dark at the top to light at the bottom, the ticks
// at the label spacing, the red playhead, a mark's grey plate and flag; a redraw of part of the
// ruler gives the same pixels there as a whole one (labels and plates that reach into the part
// from outside included).

#include <gtest/gtest.h>

#include <QImage>

#include "composition/CompositionChapterMark.h"
#include "editor/timeline/core/TimelineRuler.h"
#include "editor/timeline/view/TimelineRulerView.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx::test {
namespace {

constexpr int kWidth = 600;

class TimelineRulerDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [t, name] : {std::pair{5.0, "Intro"}, std::pair{6.1, "A longer chapter name"}}) {
      auto m = alloc<CompositionChapterMark>();
      m->initWithDocument(nullptr, CompositionTime(t));
      m->setName(QString::fromLatin1(name));
      marks.append(m);
    }
    picture.pixelsPerSecond = 60;
    picture.size = Size(kWidth, timeline::kRulerThickness);
    picture.currentTime = 2.0;
    picture.marks.cachedChapterMarks = marks;
    picture.marks.pixelsPerSecond = 60;
    picture.marks.rulerHeight = timeline::kRulerThickness;
    picture.marks.labelSize = &timeline::rulerLabelSize;
  }
  // The ruler drawn as its widget draws it (flipped), only `dirty` redrawn when given.
  QImage render(const Rect& dirty = Rect(0, 0, kWidth, timeline::kRulerThickness)) const {
    Image image(picture.size, 1);
    {
      GraphicsContext ctx(image);
      GraphicsContextScope scope(ctx);
      ctx.concatTransform(AffineTransform(1, 0, 0, -1, 0, picture.size.height));
      ctx.clipToRect(dirty);
      drawTimelineRuler(ctx, dirty, picture);
    }
    return image.qimage();
  }
  static int grey(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)); }

  QList<Ref<CompositionChapterMark>> marks;
  TimelineRulerPicture picture;
};

TEST_F(TimelineRulerDrawing, RampTicksAndPlayheadStandWhereTheScaleSays) {
  const QImage img = render();
  // Between ticks (x 30): darker at the top than near the bottom; the closing line is grey 0.7.
  EXPECT_NEAR(grey(img, 30, 0), 218, 4);
  EXPECT_GT(grey(img, 30, 20), grey(img, 30, 2) + 15);
  EXPECT_NEAR(grey(img, 30, 23), 178, 3);
  // The major tick at 1 s (x 60): a dark column left of 60, a light one right of it.
  EXPECT_LT(grey(img, 59, 21), grey(img, 57, 21) - 60);
  EXPECT_GT(grey(img, 60, 21), grey(img, 57, 21));
  // A minor tick (x 72) is 3 high: nothing at row 19.
  EXPECT_LT(grey(img, 71, 21), grey(img, 69, 21) - 60);
  EXPECT_NEAR(grey(img, 71, 19), grey(img, 69, 19), 3);
  // The playhead at 2 s: red around x 120, its tip two points above the lower edge.
  const QColor tip = img.pixelColor(120, 19);
  EXPECT_GT(tip.red(), tip.green() + 80) << tip.name().toStdString();
  EXPECT_NEAR(grey(img, 140, 12), grey(img, 100, 12), 6);  // nothing red beside it
}

TEST_F(TimelineRulerDrawing, AMarkShowsAGreyPlateFromDarkToLightAndItsFlag) {
  const QImage img = render();
  const Rect label = picture.marks.rectForMark(*marks[0]);
  ASSERT_FLOAT_EQ(label.x(), 300);
  // The plate's left margin (x 299) runs from grey 0.5 at the top to 0.8 at the bottom.
  const int top = grey(img, 299, int(label.y()) + 1), bottom = grey(img, 299, int(label.maxY()) - 1);
  EXPECT_NEAR(top, 0.5 * 255 + 0.3 * 255 * 3 / (label.height() + 4), 12);
  EXPECT_GT(bottom, top + 20);
  EXPECT_LT(bottom, 215);
  // The flag hangs below the label's left end.
  EXPECT_NEAR(grey(img, 301, int(label.maxY()) + 3), 128, 12);
  // The first label is cut before the second mark's (6 points apart).
  const Rect next = picture.marks.rectForMark(*marks[1]);
  EXPECT_LE(label.maxX(), next.x() - 6 + 0.01f);
}

TEST_F(TimelineRulerDrawing, APartialRedrawMatchesTheWholeRuler) {
  const QImage whole = render();
  // 305 to 405: the label of 5 s and the plate of the mark at 5 s reach into it from the left. (The ticks
  // of a part go down as a smaller path, which may round one level differently.)
  const QImage part = render(Rect(305, 0, 100, timeline::kRulerThickness));
  int different = 0;
  for (int y = 0; y < whole.height(); ++y)
    for (int x = 306; x < 404; ++x)
      if (std::abs(grey(whole, x, y) - grey(part, x, y)) > 2) ++different;
  EXPECT_EQ(different, 0);
}

}  // namespace
}  // namespace tvx::test
