// The time read-out's drawing: after any partial update the strip is the picture that a full
// repaint gives, and the dimmed digits are drawn at a quarter of the lit ones.

#include "editor/controls/core/TimeDisplayStrip.h"

#include <QImage>
#include <gtest/gtest.h>

#include "PixelProbe.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

constexpr Size kView{180, 34};

// Draws only the changed area of each step into one picture, as the view does.
Image drawSteps(const std::vector<double>& times) {
  TimeDisplayStrip strip(kView);
  Image picture = strip.renderWhole();
  for (double t : times) {
    const Rect dirty = strip.setTime(t);
    if (dirty.isEmpty()) continue;
    GraphicsContext ctx(picture);
    ctx.fillRect(dirty, CompositingOperation::Clear);
    ctx.clipToRect(dirty);
    strip.draw(ctx, dirty);
  }
  return picture;
}

TEST(TimeDisplayStrip, PartialUpdatesEqualAFullRepaint) {
  const std::vector<std::vector<double>> runs = {
      {59.99, 60.0},
      {9.99, 10.0},                  // a change starting next to the colon
      {300.0, 36300.0},              // 00:05 → 10:05: dimmed zeros light up unchanged
      {36300.0, 300.0},
      {0.04, 0.08, 0.12, 3725.5, 3725.54},
      {3599.99, 3600.0, 0.0},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.back());
    TimeDisplayStrip full(kView);
    full.setTime(run.back());
    const QImage expected = full.renderWhole().qimage();
    const QImage got = drawSteps(run).qimage();
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }
}

TEST(TimeDisplayStrip, SameTimeTwiceRedrawsNothingAndLeadingZerosAreDim) {
  TimeDisplayStrip strip(kView);
  EXPECT_FALSE(strip.setTime(3725.5).isEmpty());
  EXPECT_TRUE(strip.setTime(3725.5).isEmpty());
  EXPECT_EQ(strip.representedNumber(), 1020550);

  // The brightest pixel of a digit's cell: the dimmed 0 of the hours at a quarter of the lit 0
  // of the minutes.
  const Image picture = strip.renderWhole();
  auto brightestBlue = [&](int digit) {
    const Rect r = strip.layout().digitRect(digit);
    double best = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
      for (int x = int(r.minX()); x < int(r.maxX()); ++x) best = std::max(best, test::premultipliedAt(picture, x, y).b);
    return best;
  };
  const double dim = brightestBlue(0), lit = brightestBlue(2);
  EXPECT_GT(lit, 0.8);
  EXPECT_LT(dim, lit * 0.5);
}

}  // namespace
}  // namespace tvx
