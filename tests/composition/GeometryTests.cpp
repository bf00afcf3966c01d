// Geometry and drawing functions: rectangles, transforms about points, colour ramps, and what
// the drawing functions put down (by the drawing log and by pixels).

#include <gtest/gtest.h>

#include <QImage>

#include "composition/Geometry.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

// Exercises the geometry functions by their return values and the drawing functions by their
// traces. A recording context keeps clips, gradients and strokes as records, which lets a test
// check exact paths and end points, while an image context shows the coverage and colours that
// result. Coordinates have y growing upwards in both, so the pixel helper turns rows over before
// reading. Several drawing tests end by checking the clip, the transform or the depth of the state
// stack, because a drawing function that forgets to restore them would disturb whatever its caller
// draws next.
void expectPoint(Point p, float x, float y, float tolerance = 1e-4f) {
  EXPECT_NEAR(p.x, x, tolerance) << p;
  EXPECT_NEAR(p.y, y, tolerance) << p;
}

QColor pixelAt(const Image& image, int x, int y) {
  QImage img = image.qimage();
  // QImage counts rows from the top, while the tests count y from the bottom: in an image 60 high,
  // y 0 reads row 59 and y 59 reads row 0.
  return img.pixelColor(x, img.height() - 1 - y);
}

TEST(Geometry, Rectangles) {
  // The point is the centre and the two numbers are half extents: x is 10 − 3 = 7 and the width 2
  // × 3 = 6, y is 20 − 4 = 16 and the height 2 × 4 = 8.
  EXPECT_EQ(rectFromPoint(Point(10, 20), 3, 4), Rect(7, 16, 6, 8));
  const Point p(10, 2), q(-4, 7);
  // The smaller x and y give the origin (−4, 2) and the differences give the size, 10 − (−4) = 14
  // by 7 − 2 = 5. The order of the points must not matter, and a point with itself gives an empty
  // rect at that point.
  EXPECT_EQ(rectEnclosingPoints(p, q), Rect(-4, 2, 14, 5));
  EXPECT_EQ(rectEnclosingPoints(q, p), rectEnclosingPoints(p, q));
  EXPECT_EQ(rectEnclosingPoints(p, p), Rect(10, 2, 0, 0));
  // The corners come row by row, the lower pair from left to right and then the upper pair, not
  // around the outline. Joining them in index order would draw a crossed shape.
  const auto corners = pointsFromRect(Rect(1, 2, 3, 4));
  EXPECT_EQ(corners[0], Point(1, 2));
  EXPECT_EQ(corners[1], Point(4, 2));
  EXPECT_EQ(corners[2], Point(1, 6));
  EXPECT_EQ(corners[3], Point(4, 6));
}

TEST(Geometry, ValueIsWithinVicinity) {
  // The tolerance is a fraction of the reference and the ends count as near: 0.05 around 100
  // accepts 95 to 105. Around 0 both bounds are 0, so 1 is refused even with a tolerance of 0.5.
  struct Case {
    float value, reference, tolerance;
    bool expected;
  } cases[] = {
      {100, 100, 0.05f, true},   {95, 100, 0.05f, true},  {105, 100, 0.05f, true},
      {94.9f, 100, 0.05f, false}, {105.1f, 100, 0.05f, false}, {0, 0, 0.5f, true},
      {1, 0, 0.5f, false},
      // The bounds cross for a negative reference: nothing is near it.
      {-100, -100, 0.05f, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(valueIsWithinVicinity(c.value, c.reference, c.tolerance), c.expected)
        << c.value << " near " << c.reference << " by " << c.tolerance;
}

TEST(Geometry, ScaleAndRotateAtPoint) {
  // Exactly 1, 1 and 0: identity, even about a far point.
  EXPECT_TRUE(scaleAndRotateAtPointTransform(Point(1e6f, -3e5f), 1, 1, 0).isIdentity());
  // A hair of scaling builds the four steps: the point stays, others move.
  AffineTransform t = scaleAndRotateAtPointTransform(Point(50, 50), 1, 1.0001, 0);
  EXPECT_FALSE(t.isIdentity());
  expectPoint(t.transformPoint(Point(50, 50)), 50, 50);
  // The point lies 100 above the centre, so a factor of 1.0001 lifts it by 0.01. The wider
  // tolerance leaves room for float rounding across the steps.
  expectPoint(t.transformPoint(Point(50, 150)), 50, 150.01f, 1e-3f);

  // A positive angle turns clockwise here, counter-clockwise in rotateAtPointTransform.
  expectPoint(scaleAndRotateAtPointTransform(Point(0, 0), 1, 1, 90).transformPoint(Point(1, 0)), 0, -1);
  expectPoint(rotateAtPointTransform(Point(0, 0), 90).transformPoint(Point(1, 0)), 0, 1);
  expectPoint(rotateAtPointTransform(Point(10, 10), 90).transformPoint(Point(11, 10)), 10, 11);

  // Scaled first, then turned: (2, 0) from the centre, doubled to (4, 0), turned to (0, −4).
  AffineTransform r = scaleAndRotateForRectTransform(Rect(0, 0, 20, 10), 2, 2, 90);
  // The centre of the rect is (10, 5), so (12, 5) is the point 2 to its right, and the offset (0,
  // −4) lands on (10, 1).
  expectPoint(r.transformPoint(Point(12, 5)), 10, 1);
  // The offset (1, 1) from the centre becomes (2, 3), since the two factors act on x and y
  // separately.
  expectPoint(scaleAtPointTransform(Point(10, 10), 2, 3).transformPoint(Point(11, 11)), 12, 13);
}

TEST(Geometry, ApplyTransformToRect) {
  AffineTransform quarter;
  quarter.rotateByDegrees(90);
  // A quarter turn takes (x, y) to (−y, x). The x range 5 to 15 becomes the y range, and the y
  // range 0 to 20 becomes the x range −20 to 0.
  EXPECT_EQ(applyTransformToRect(quarter, Rect(5, 0, 10, 20)), Rect(-20, 5, 20, 10));
  // The result is the upright rect around the turned corners. A square of 10 turned by 45 degrees
  // is as wide as its diagonal, 14.1421, and its corner (0, 10) moves out to x = −7.0711.
  Rect turned = applyTransformToRect(rotateAtPointTransform(Point(0, 0), 45), Rect(0, 0, 10, 10));
  EXPECT_NEAR(turned.width(), 14.1421f, 1e-3);
  EXPECT_NEAR(turned.x(), -7.0711f, 1e-3);
}

TEST(Geometry, ColourRamps) {
  // A red, B green, Z blue (each opaque).
  const float record[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
  // The plain ramp gives t parts of A and 1 − t parts of B, so it starts at B, not at A. The back
  // and forth ramp reaches A at 0.5 and returns to B. The triple ramp holds A up to about 0.617,
  // passes to B by about 0.717 with the half mix at two thirds, holds B up to 0.95 and ends at Z,
  // with the half mix at 0.975.
  struct Case {
    void (*f)(const float*, float, float*);
    float t;
    float r, g, b;
  } cases[] = {
      {functrgb, 0, 0, 1, 0},
      {functrgb, 1, 1, 0, 0},
      {functrgb, 0.25f, 0.25f, 0.75f, 0},
      {functrgbBackForth, 0, 0, 1, 0},
      {functrgbBackForth, 1, 0, 1, 0},
      {functrgbBackForth, 0.5f, 1, 0, 0},
      {functtriplergb, 0, 1, 0, 0},
      {functtriplergb, 0.6166667f, 1, 0, 0},
      {functtriplergb, 0.6666667f, 0.5f, 0.5f, 0},
      {functtriplergb, 0.7166667f, 0, 1, 0},
      {functtriplergb, 0.95f, 0, 1, 0},
      {functtriplergb, 0.975f, 0, 0.5f, 0.5f},
      {functtriplergb, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    // Starting from −1, which no case expects, makes a component that the function leaves
    // unwritten fail the comparison.
    float out[4] = {-1, -1, -1, -1};
    c.f(record, c.t, out);
    EXPECT_NEAR(out[0], c.r, 2e-6) << "t " << c.t;
    EXPECT_NEAR(out[1], c.g, 2e-6) << "t " << c.t;
    EXPECT_NEAR(out[2], c.b, 2e-6) << "t " << c.t;
    EXPECT_NEAR(out[3], 1, 2e-6) << "t " << c.t;
  }
}

TEST(Geometry, RoundedOutlines) {
  const Rect r(10, 20, 100, 50);
  Path cut = bezierpathWithRoundedCornersInRect(r, 2);
  Path appended;
  appendBezierpathWithRoundedCornersInRect(appended, r, 2);
  // One move, four edges, four corner curves and the closing element make ten.
  ASSERT_EQ(cut.elementCount(), 10);
  ASSERT_EQ(appended.elementCount(), 10);
  // Both calls are given 2, but the appending function cuts corners twice as large: it starts at
  // 10 + 4 = 14 where the other starts at 10 + 2 = 12.
  EXPECT_EQ(cut.element(0).points[0], Point(12, 20));       // corners of 2
  EXPECT_EQ(appended.element(0).points[0], Point(14, 20));  // corners of 4
  // Each corner is one curve whose two control points are the corner itself.
  const PathElement& corner = cut.element(2);
  ASSERT_EQ(corner.type, PathElementType::CurveTo);
  EXPECT_EQ(corner.points[0], Point(110, 20));
  EXPECT_EQ(corner.points[1], Point(110, 20));
  EXPECT_EQ(corner.points[2], Point(110, 22));
  EXPECT_EQ(cut.element(9).type, PathElementType::ClosePath);
}

TEST(Geometry, LeftRightRoundedPathAndItsClip) {
  // A rounded side adds two elements, one for each of its corners, to the six of the plain rect.
  // Rounding the left side also shifts the start by the radius, from x 0 to x 5.
  struct Case {
    bool left, right;
    int elements;
    Point start;
  } cases[] = {
      {true, true, 10, Point(5, 0)},
      {false, true, 8, Point(0, 0)},
      {true, false, 8, Point(5, 0)},
      {false, false, 6, Point(0, 0)},
  };
  for (const Case& c : cases) {
    auto ctx = GraphicsContext::makeRecording(Size(100, 100));
    // With false as the last argument the outline stays in the context as its current path and no
    // clip is made. With true, as below, the path is used up by the clip.
    appendPathWithRoundedCornersLeftRightInRect(Rect(0, 0, 60, 10), 5, c.left, c.right, *ctx, false);
    Path p = ctx->currentPath();
    EXPECT_EQ(p.elementCount(), c.elements);
    EXPECT_EQ(p.element(0).points[0], c.start);
    EXPECT_EQ(p.element(p.elementCount() - 1).type, PathElementType::ClosePath);
    EXPECT_TRUE(ctx->log()->ofKind(DrawingKind::Clip).isEmpty());
  }
  auto ctx = GraphicsContext::makeRecording(Size(100, 100));
  appendPathWithRoundedCornersLeftRightInRect(Rect(0, 0, 60, 10), 5, true, true, *ctx, true);
  EXPECT_TRUE(ctx->isPathEmpty());
  ASSERT_EQ(ctx->log()->ofKind(DrawingKind::Clip).size(), 1);
  EXPECT_TRUE(ctx->hasClip());  // left in force for the caller
}

TEST(Geometry, DiagonalStripes) {
  EXPECT_EQ(diagonalStripeCount(Rect(0, 0, 100, 20), 10, 10), 11);
  EXPECT_EQ(diagonalStripeCount(Rect(0, 0, 25, 25), 10, 10), 3);
  EXPECT_EQ(diagonalStripeCount(Rect(0, 0, 25, 25), 0, 0), 0);  // no period: no stripes

  auto ctx = GraphicsContext::makeRecording(Size(200, 100));
  const Color lower = Color::deviceRGB(0, 0, 1), upper = Color::deviceRGB(1, 0, 0);
  drawDiagonalGradientStripesWithPhase(Rect(10, 10, 100, 20), *ctx, 10, 10, upper, lower, 3);
  const DrawingLog& log = *ctx->log();
  QList<DrawingRecord> clips = log.ofKind(DrawingKind::Clip);
  ASSERT_EQ(clips.size(), 3);  // the rect, the stripes, the rect again around the ramp
  const Path stripes = clips[1].path;
  // A stripe is one move and three lines. Clipping treats an open subpath as closed, so the
  // stripes without a closing element still cover their full area.
  EXPECT_EQ(stripes.subpathCount(), 11);
  EXPECT_EQ(stripes.elementCount(), 11 * 4 + 1);  // only the last stripe closes itself
  EXPECT_EQ(stripes.element(stripes.elementCount() - 1).type, PathElementType::ClosePath);
  EXPECT_EQ(stripes.element(0).points[0], Point(10, 7));  // (x, y + 0 − phase)
  // The two lengths of 10 add up to a period of 20, so the start is at 10 + 20 − 3 = 27.
  EXPECT_EQ(stripes.element(4).points[0], Point(10, 27));  // second stripe: offset 20
  const DrawingRecord ramp = log.ofKind(DrawingKind::DrawGradient).first();
  // The ramp runs from the bottom edge of the rect to its top, 10 to 30, so location 0 is the
  // lower colour although the call names the upper one first.
  EXPECT_EQ(ramp.point, Point(10, 10));
  EXPECT_EQ(ramp.endPoint, Point(10, 30));
  EXPECT_EQ(ramp.gradient.interpolatedColorAtLocation(0), lower);
  EXPECT_EQ(ramp.gradient.interpolatedColorAtLocation(1), upper);
  EXPECT_EQ(ctx->graphicsStateDepth(), 0);
  EXPECT_FALSE(ctx->hasClip());
}

TEST(Geometry, VerticalGradientFillsTheRectOnly) {
  Image img(Size(20, 60));
  GraphicsContext ctx(img);
  // The rect covers the left half of the image, so the pixel at x 15 must stay transparent. The
  // centres of the end pixels lie half a pixel inside the ramp, about 2 of 255 away from the pure
  // colours, hence limits instead of exact values.
  drawGradientInRect(Rect(0, 0, 10, 60), ctx, Color::deviceRGB(1, 1, 1), Color::deviceRGB(0, 0, 0));
  EXPECT_LT(pixelAt(img, 5, 0).red(), 8);     // lower colour at the bottom
  EXPECT_GT(pixelAt(img, 5, 59).red(), 247);  // upper colour at the top
  EXPECT_EQ(pixelAt(img, 15, 30).alpha(), 0);
  EXPECT_FALSE(ctx.hasClip());

  Image h(Size(60, 4));
  GraphicsContext hc(h);
  // The right colour is named first here: blue belongs at x 59 and red at x 0.
  drawGradientHorizontalInRect(Rect(0, 0, 60, 4), hc, Color::deviceRGB(0, 0, 1), Color::deviceRGB(1, 0, 0));
  EXPECT_GT(pixelAt(h, 0, 1).red(), 247);
  EXPECT_GT(pixelAt(h, 59, 1).blue(), 247);
}

TEST(Geometry, BackAndForthGradientWithRoundEnds) {
  Image img(Size(100, 20));
  GraphicsContext ctx(img);
  const Color right = Color::deviceRGB(1, 1, 1), left = Color::deviceRGB(0, 0, 0);
  // The ramp climbs over the 50 pixels of a half and falls again over the other. The centre of
  // pixel 1 is 1.5 along, about 3 per cent or 8 of 255, which the limit of 30 leaves room for.
  drawHorizontalGradientInRect(Rect(0, 0, 100, 20), ctx, right, left, 10, true);
  EXPECT_LT(pixelAt(img, 1, 10).red(), 30);   // left colour at both ends
  EXPECT_LT(pixelAt(img, 98, 10).red(), 30);
  EXPECT_GT(pixelAt(img, 50, 10).red(), 245); // right colour in the middle
  EXPECT_EQ(pixelAt(img, 0, 0).alpha(), 0);   // rounded corner left out
  EXPECT_EQ(ctx.graphicsStateDepth(), 0);
  EXPECT_FALSE(ctx.hasClip());
}

TEST(Geometry, RoundGradientInCircle) {
  Image img(Size(40, 40));
  GraphicsContext ctx(img);
  // The outer colour comes first and the inner one second. Pixel 38 is about 18.5 from the centre,
  // still inside the radius of 20 and mostly blue, while pixel (1, 1) is about 26 away and stays
  // empty.
  drawRoundGradientInCircle(Point(20, 20), 20, ctx, Color::deviceRGB(0, 0, 1), Color::deviceRGB(1, 0, 0));
  EXPECT_GT(pixelAt(img, 20, 20).red(), 240);
  EXPECT_GT(pixelAt(img, 38, 20).blue(), 200);
  EXPECT_EQ(pixelAt(img, 1, 1).alpha(), 0);
}

TEST(Geometry, GlossBands) {
  auto ctx = GraphicsContext::makeRecording(Size(100, 100));
  drawGlossInRect(Rect(0, 0, 50, 60), *ctx);
  QList<DrawingRecord> ramps = ctx->log()->ofKind(DrawingKind::DrawGradient);
  ASSERT_EQ(ramps.size(), 4);
  // The bands are listed from the top down and share their values where they meet. White rises
  // from 0 at y 40 to 0.9 at y 50 and fades out at 60; black rises from 0 at y 0 to 0.3 at y 20
  // and fades out at 40.
  struct Band {
    float y0, y1, alphaLow, alphaHigh, white;
  } bands[] = {{50, 60, 0.9f, 0, 1}, {40, 50, 0, 0.9f, 1}, {20, 40, 0.3f, 0, 0}, {0, 20, 0, 0.3f, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(ramps[i].point.y, bands[i].y0);
    EXPECT_FLOAT_EQ(ramps[i].endPoint.y, bands[i].y1);
    Color low = ramps[i].gradient.interpolatedColorAtLocation(0);
    Color high = ramps[i].gradient.interpolatedColorAtLocation(1);
    EXPECT_NEAR(low.alphaComponent(), bands[i].alphaLow, 1e-6) << i;
    EXPECT_NEAR(high.alphaComponent(), bands[i].alphaHigh, 1e-6) << i;
    EXPECT_FLOAT_EQ(low.redComponent(), bands[i].white) << i;
  }

  Image img(Size(10, 60));
  GraphicsContext pc(img);
  drawGlossInRect(Rect(0, 0, 10, 60), pc);
  EXPECT_GT(pixelAt(img, 5, 50).alpha(), 200);  // highlight peak at 5/6
  EXPECT_LT(pixelAt(img, 5, 59).alpha(), 30);
  EXPECT_NEAR(pixelAt(img, 5, 20).alphaF(), 0.3, 0.03);  // shade peak at 1/3
}

TEST(Geometry, WigglyLine) {
  auto ctx = GraphicsContext::makeRecording(Size(200, 100));
  drawHorizontalWigglyLine(Point(10, 50), Point(30, 999), 2, 0.5f, 1, 0, 0, 1, 1.5f, *ctx);
  const DrawingLog& log = *ctx->log();
  const DrawingRecord clip = log.ofKind(DrawingKind::Clip).first();
  // The end point gives only its x: its y of 999 leaves no trace, and the clip reaches 3 above and
  // below the start's height of 50.
  EXPECT_EQ(clip.path.bounds(), Rect(10, 47, 20, 6));
  const DrawingRecord stroke = log.ofKind(DrawingKind::StrokePath).first();
  // n = ceil(20 / (0.25 × 2)) = 40 teeth of two lines each, after the first move.
  EXPECT_EQ(stroke.path.elementCount(), 1 + 2 * 40);
  EXPECT_EQ(stroke.path.element(0).points[0], Point(10, 47));
  // The teeth swing 2 below and 2 above the line at 50. These are the points before the recorded
  // transform, which halves heights about the start, so 48 and 52 are drawn at 49 and 51.
  expectPoint(stroke.path.element(1).points[0], 12, 48);
  expectPoint(stroke.path.element(2).points[0], 16, 52);
  EXPECT_FLOAT_EQ(stroke.lineWidth, 1.5f);
  EXPECT_EQ(stroke.color, Color::deviceRGB(1, 0, 0, 1));
  // Vertical scale about the start point.
  expectPoint(stroke.transform.transformPoint(Point(10, 50)), 10, 50);
  expectPoint(stroke.transform.transformPoint(Point(10, 54)), 10, 52);
  EXPECT_TRUE(ctx->transform().isIdentity());
  EXPECT_FALSE(ctx->hasClip());

  auto flat = GraphicsContext::makeRecording(Size(200, 100));
  // A third argument of 0 would put a zero under the division that counts the teeth; the function
  // must record nothing, not even a clip.
  drawHorizontalWigglyLine(Point(10, 50), Point(30, 50), 0, 1, 1, 0, 0, 1, 1, *flat);
  EXPECT_TRUE(flat->log()->records.isEmpty());
}

// A solid horizontal or vertical line is filled as the rectangle it covers: the pixels are
// those of the stroke, at whole-pixel centres (where the timeline draws them) and between.
TEST(Geometry, StraightLinesPutDownTheirStrokesPixels) {
  struct Case {
    Point a, b;
    float width;
  };
  // A width of 1 at 10.5 fills row 10 exactly and a width of 2 at 20 fills two whole rows. At
  // 20.25 the line covers 19.75 to 20.75, a quarter of one column and three quarters of the next,
  // which tests partial coverage. The fifth case runs from right to left, and the sixth is
  // slanted, so it cannot be filled as an upright rect.
  const Case cases[] = {
      {{0, 10.5f}, {40, 10.5f}, 1},    {{12.5f, 2}, {12.5f, 38}, 1}, {{3, 20}, {37, 20}, 2},
      {{20.25f, 5}, {20.25f, 30}, 1},  {{30, 35}, {5, 35}, 1.5f},    {{4, 4}, {30, 28}, 1},
  };
  for (const auto& c : cases) {
    Image stroked(Size(40, 40)), drawn(Size(40, 40));
    {
      GraphicsContext ctx(stroked);
      Path p;
      p.moveTo(c.a);
      p.lineTo(c.b);
      p.setLineWidth(c.width);
      ctx.setStrokeColor(Color::deviceRGB(0.2f, 0.4f, 0.9f, 0.75f));
      ctx.strokePath(p);
    }
    {
      GraphicsContext ctx(drawn);
      // Red differs from the line's colour, so a fill colour left behind by the function shows up
      // in the check below.
      ctx.setFillColor(Color::redColor());
      drawStraightLine(ctx, c.a, c.b, Color::deviceRGB(0.2f, 0.4f, 0.9f, 0.75f), c.width);
      EXPECT_EQ(ctx.fillColor(), Color::redColor()) << "the context's colours are kept";
    }
    int differing = 0;
    const QImage s = stroked.qimage(), d = drawn.qimage();
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const QRgb ps = s.pixel(x, y), pd = d.pixel(x, y);
        // Stroking and filling may round coverage differently, so a difference of 1 in alpha or
        // blue is accepted.
        if (std::abs(qAlpha(ps) - qAlpha(pd)) > 1 || std::abs(qBlue(ps) - qBlue(pd)) > 1) ++differing;
      }
    EXPECT_EQ(differing, 0) << c.a << " to " << c.b << " width " << c.width;
  }
}

}  // namespace
}  // namespace tvx
