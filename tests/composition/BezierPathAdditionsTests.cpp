// Path additions: lengths along curves, trimming, arrow heads, rounded outlines, stars and the
// gradient and label fills (by their elements and by pixels).

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "composition/BezierPathAdditions.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

void expectPoint(Point p, float x, float y, float tolerance = 1e-3f) {
  EXPECT_NEAR(p.x, x, tolerance) << p;
  EXPECT_NEAR(p.y, y, tolerance) << p;
}

QColor pixelAt(const Image& image, int x, int y) {
  QImage img = image.qimage();
  return img.pixelColor(x, img.height() - 1 - y);
}

Path line(Point a, Point b) {
  Path p;
  p.moveTo(a);
  p.lineTo(b);
  return p;
}

Path square10() {
  Path p;
  p.moveTo(0, 0);
  p.lineTo(10, 0);
  p.lineTo(10, 10);
  p.lineTo(0, 10);
  p.closePath();
  return p;
}

int countOf(const Path& p, PathElementType type) {
  int n = 0;
  for (const PathElement& e : p.elements()) n += e.type == type;
  return n;
}

TEST(BezierPathAdditions, Lengths) {
  EXPECT_DOUBLE_EQ(pathLength(line({0, 0}, {3, 4})), 5.0);
  EXPECT_DOUBLE_EQ(pathLength(square10()), 40.0);
  EXPECT_EQ(pathLength(Path()), 0.0);
  // A quarter circle of radius 10 measured along its curve.
  Path arc;
  arc.appendArc(Point(0, 0), 10, 0, 90, false);
  EXPECT_NEAR(pathLength(arc), M_PI * 5, 0.1);
  EXPECT_NEAR(pathLength(arc, 0.001), M_PI * 5, 0.005);
}

TEST(BezierPathAdditions, NearlyStraightCurveIsMeasuredWithoutSplitting) {
  const Point c[4] = {{0, 0}, {1, 0.01f}, {2, -0.01f}, {3, 0}};
  const double chord = 3;
  const double polygon = std::sqrt(double(1 + 0.01f * 0.01f)) + std::sqrt(double(1 + 0.02f * 0.02f)) +
                         std::sqrt(double(1 + 0.01f * 0.01f));
  ASSERT_LE(polygon - chord, 0.1);
  EXPECT_NEAR(lengthOfBezier(c, 0.1), (polygon + chord) * 0.5, 1e-6);
}

TEST(BezierPathAdditions, DegenerateSegmentsEnd) {
  const Point nan[4] = {{0, 0}, {NAN, 1}, {2, 2}, {3, 3}};
  EXPECT_FALSE(std::isfinite(lengthOfBezier(nan, 0.1)));
  // An error of 0 is never met by the halves: the split depth ends it, close to the true length.
  const Point loop[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  EXPECT_NEAR(lengthOfBezier(loop, 0), lengthOfBezier(loop, 1e-4), 1e-3);
  Point left[4], right[4];
  subdivideBezierAtLength(nan, left, right, 2, 0.1);  // ends
}

TEST(BezierPathAdditions, TrimmingALine) {
  const Path l = line({0, 0}, {10, 0});
  const Path to = bezierPathByTrimmingToLength(l, 5);
  ASSERT_EQ(to.elementCount(), 2);
  expectPoint(to.currentPoint(), 5, 0);

  const Path from = bezierPathByTrimmingFromLength(l, 5);
  ASSERT_EQ(from.elementCount(), 3);
  EXPECT_EQ(from.element(0).type, PathElementType::MoveTo);
  expectPoint(from.element(0).points[0], 0, 0);
  EXPECT_EQ(from.element(1).type, PathElementType::MoveTo);
  expectPoint(from.element(1).points[0], 5, 0);
  EXPECT_EQ(from.element(2).type, PathElementType::LineTo);
  expectPoint(from.element(2).points[0], 10, 0);
}

TEST(BezierPathAdditions, TrimmingLimits) {
  const Path sq = square10();
  // The whole length or more: a copy of the whole path.
  EXPECT_EQ(bezierPathByTrimmingToLength(sq, 40).elements(), sq.elements());
  EXPECT_EQ(bezierPathByTrimmingToLength(sq, 1000).elements(), sq.elements());
  EXPECT_TRUE(bezierPathByTrimmingToLength(Path(), 5).isEmpty());
  // From 0: the same outline, its first segment preceded by a second move to its start.
  const Path from0 = bezierPathByTrimmingFromLength(sq, 0);
  ASSERT_EQ(from0.elementCount(), sq.elementCount() + 1);
  EXPECT_EQ(from0.element(1).type, PathElementType::MoveTo);
  expectPoint(from0.element(1).points[0], 0, 0);
  EXPECT_DOUBLE_EQ(pathLength(from0), 40);
  // From the whole length: only the moves.
  const Path rest = bezierPathByTrimmingFromLength(sq, 40);
  ASSERT_EQ(rest.elementCount(), 1);
  EXPECT_EQ(rest.element(0).type, PathElementType::MoveTo);
  // Cutting inside the closing edge ends with a line along it.
  const Path cutInClose = bezierPathByTrimmingToLength(sq, 35);
  EXPECT_EQ(countOf(cutInClose, PathElementType::ClosePath), 0);
  expectPoint(cutInClose.currentPoint(), 0, 5);
  const Path afterClose = bezierPathByTrimmingFromLength(sq, 35);
  expectPoint(afterClose.element(afterClose.elementCount() - 2).points[0], 0, 5);
  expectPoint(afterClose.currentPoint(), 0, 0);
}

TEST(BezierPathAdditions, TrimmingACurve) {
  Path arc;
  arc.appendArc(Point(0, 0), 100, 0, 90, false);  // one curve
  const double whole = pathLength(arc);
  const Path first = bezierPathByTrimmingToLength(arc, whole / 2);
  EXPECT_NEAR(pathLength(first), whole / 2, 0.2);
  expectPoint(first.currentPoint(), float(100 * std::cos(M_PI / 4)), float(100 * std::sin(M_PI / 4)), 0.5f);
  const Path second = bezierPathByTrimmingFromLength(arc, whole / 2);
  EXPECT_NEAR(pathLength(second), whole / 2, 0.2);
  EXPECT_EQ(countOf(second, PathElementType::MoveTo), 2);
  expectPoint(second.currentPoint(), 0, 100, 1e-3f);
}

TEST(BezierPathAdditions, ArrowHeads) {
  const Path l = line({0, 0}, {100, 0});
  const float c = float(10 * std::cos(M_PI / 6)), s = float(10 * std::sin(M_PI / 6));
  const Path start = bezierPathWithArrowHeadForStartOfLength(l, 10, 30);
  ASSERT_EQ(start.elementCount(), 3);
  // From the end of one barb to the tip and out along the other.
  expectPoint(start.element(0).points[0], c, -s);
  expectPoint(start.element(1).points[0], 0, 0);
  expectPoint(start.element(2).points[0], c, s);
  const Path end = bezierPathWithArrowHeadForEndOfLength(l, 10, 30);
  ASSERT_EQ(end.elementCount(), 3);
  expectPoint(end.element(0).points[0], 100 - c, s);
  expectPoint(end.element(1).points[0], 100, 0);
  expectPoint(end.element(2).points[0], 100 - c, -s);
}

TEST(BezierPathAdditions, AppendWithoutInitialMoveAndFirstPoint) {
  Path p = line({0, 0}, {1, 0});
  Path other;
  other.moveTo(5, 5);
  other.lineTo(6, 5);
  other.moveTo(7, 7);
  other.lineTo(8, 8);
  appendBezierPathRemovingInitialMoveToPoint(p, other);
  ASSERT_EQ(p.elementCount(), 5);
  EXPECT_EQ(p.element(2).type, PathElementType::LineTo);
  expectPoint(p.element(2).points[0], 6, 5);
  EXPECT_EQ(p.element(3).type, PathElementType::MoveTo);
  appendBezierPathRemovingInitialMoveToPoint(p, Path());
  EXPECT_EQ(p.elementCount(), 5);
  expectPoint(firstPoint(other), 5, 5);
  expectPoint(firstPoint(Path()), 0, 0);
}

TEST(BezierPathAdditions, RoundedRectRadii) {
  struct Case {
    float radius;
    float expectedRadius;
  } cases[] = {{-3, 0}, {0, 0}, {4, 4}, {100, 10}};
  for (const Case& c : cases) {
    Path p;
    appendPathWithRectWithRoundEdges(p, Rect(10, 20, 40, 20), c.radius);
    EXPECT_EQ(p.element(0).type, PathElementType::MoveTo);
    expectPoint(p.element(0).points[0], 10, 20 + c.expectedRadius);
    EXPECT_EQ(countOf(p, PathElementType::CurveTo) > 0, c.expectedRadius > 0) << c.radius;
    const Rect b = p.bounds();
    EXPECT_NEAR(b.minX(), 10, 1e-3) << c.radius;
    EXPECT_NEAR(b.maxY(), 40, 1e-3) << c.radius;
    // A corner point lies inside only when the corner is square.
    EXPECT_EQ(p.containsPoint(Point(10.2f, 20.2f)), c.expectedRadius == 0) << c.radius;
  }
  // The class form lowers the radius the same way.
  EXPECT_EQ(pathWithRectWithRoundEdges(Rect(0, 0, 40, 20), 100).elements(),
            [] {
              Path p;
              appendPathWithRectWithRoundEdges(p, Rect(0, 0, 40, 20), 10);
              return p;
            }()
                .elements());
}

TEST(BezierPathAdditions, ChosenCornersRounded) {
  const Rect r(0, 0, 100, 50);
  // Only the top right: starts at the square bottom-left corner, one arc.
  const Path tr = pathWithRectWithRoundEdges(r, 10, true, false, false, false);
  expectPoint(tr.element(0).points[0], 0, 0);
  EXPECT_EQ(countOf(tr, PathElementType::CurveTo), 1);
  EXPECT_FALSE(tr.containsPoint(Point(99.5f, 49.5f)));
  EXPECT_TRUE(tr.containsPoint(Point(0.5f, 49.5f)));
  EXPECT_TRUE(tr.containsPoint(Point(99.5f, 0.5f)));
  // Bottom-left rounded: starts up the left side.
  const Path bl = pathWithRectWithRoundEdges(r, 10, false, false, false, true);
  expectPoint(bl.element(0).points[0], 0, 10);
  EXPECT_FALSE(bl.containsPoint(Point(0.5f, 0.5f)));
  // The radius is lowered to half the smaller side.
  const Path all = pathWithRectWithRoundEdges(r, 80, true, true, true, true);
  expectPoint(all.element(0).points[0], 0, 25);
}

TEST(BezierPathAdditions, SpeechBubble) {
  Path p;
  appendSpeechBubbleWithRect(p, Rect(20, 0, 80, 40), Point(0, 20), 5);
  EXPECT_EQ(p.element(0).type, PathElementType::MoveTo);
  expectPoint(p.element(0).points[0], 0, 20);
  expectPoint(p.element(1).points[0], 20, 5);
  EXPECT_EQ(p.element(p.elementCount() - 1).type, PathElementType::ClosePath);
  const Rect b = p.bounds();
  EXPECT_NEAR(b.minX(), 0, 1e-3);
  EXPECT_NEAR(b.maxX(), 100, 1e-3);
  EXPECT_TRUE(p.containsPoint(Point(15, 20)));  // inside the tail
  EXPECT_TRUE(p.containsPoint(Point(60, 20)));
}

TEST(BezierPathAdditions, Stars) {
  const Rect r(0, 0, 100, 100);
  const Path four = starWithRect(r, 4, 20);
  // A move, one line per point, a close; the first ray points to the top.
  EXPECT_EQ(four.elementCount(), 1 + 8 + 1);
  expectPoint(four.element(0).points[0], 50, 100);
  expectPoint(four.element(3).points[0], 100, 50);  // k = 2: the right ray
  expectPoint(four.element(2).points[0], 50 + 40 * float(std::sin(M_PI / 4)), 50 + 40 * float(std::cos(M_PI / 4)));
  // Fewer than 4 rays draw 4.
  for (unsigned rays : {0u, 2u}) {
    const Path few = starWithRect(r, rays, 20);
    ASSERT_EQ(few.elementCount(), four.elementCount()) << rays;
    for (int i = 0; i < few.elementCount() - 1; ++i)
      expectPoint(few.element(i).points[0], four.element(i).points[0].x, four.element(i).points[0].y);
  }
  EXPECT_EQ(starWithRect(r, 5, 20).elementCount(), 1 + 10 + 1);
  // An inset beyond the smaller side uses 0.8 × that side.
  const Path deep = starWithRect(r, 4, 500);
  expectPoint(deep.element(2).points[0], 50 + 10 * float(std::sin(M_PI / 4)), 50 + 10 * float(std::cos(M_PI / 4)));
  // Huge counts are lowered.
  EXPECT_EQ(starWithRect(r, 4000000000u, 20).elementCount(), int(1 + 2 * kMaximumStarRays + 1));
  // Flipped: the first ray points to the minimum y.
  const Path flipped = flippedStarWithRect(Rect(0, 10, 100, 100), 4, 20);
  expectPoint(flipped.element(0).points[0], 50, 10);
  expectPoint(flipped.element(1).points[0], 50, 10);
}

TEST(BezierPathAdditions, Directions) {
  struct Case {
    Point to;
    float degrees;
  } cases[] = {{{0, 5}, 90}, {{-5, 0}, 180}, {{0, -5}, -90}, {{5, 0}, 0}, {{5, 5}, 45}, {{-5, -5}, -135}};
  for (const Case& c : cases) EXPECT_NEAR(degreesOfLineFromPointToPoint(Point(0, 0), c.to), c.degrees, 1e-4) << c.to;
}

TEST(BezierPathAdditions, GradientInterpolate) {
  const float record[8] = {1, 0, 0, 1, 0, 0, 1, 0};
  float out[4];
  gradientInterpolate(record, 0.25f, out);
  EXPECT_FLOAT_EQ(out[0], 0.75f);
  EXPECT_FLOAT_EQ(out[2], 0.25f);
  EXPECT_FLOAT_EQ(out[3], 0.75f);
}

TEST(BezierPathAdditions, GradientFills) {
  const Color red = Color::deviceRGB(1, 0, 0), blue = Color::deviceRGB(0, 0, 1);
  const Path box = Path::withRect(Rect(0, 0, 100, 20));
  Image horizontal(Size(100, 20));
  {
    ImageFocus focus(horizontal);
    fillPathWithGradient(box, red, blue, true);
  }
  EXPECT_GT(pixelAt(horizontal, 1, 10).red(), 240);
  EXPECT_GT(pixelAt(horizontal, 98, 10).blue(), 240);
  Image vertical(Size(20, 100));
  {
    ImageFocus focus(vertical);
    fillPathWithGradient(Path::withRect(Rect(0, 0, 20, 100)), red, blue);
  }
  EXPECT_GT(pixelAt(vertical, 10, 1).red(), 240);   // first colour at the minimum y
  EXPECT_GT(pixelAt(vertical, 10, 98).blue(), 240);
  // Outside the path nothing is drawn.
  Image clipped(Size(100, 20));
  {
    ImageFocus focus(clipped);
    fillPathWithGradient(Path::withRect(Rect(0, 0, 50, 20)), red, blue, true);
  }
  EXPECT_EQ(pixelAt(clipped, 75, 10).alpha(), 0);
  // A context that does not draw to the screen gets the flat 50 % blend.
  Image print(Size(100, 20));
  {
    ImageFocus focus(print);
    GraphicsContext::current()->setDrawingToScreen(false);
    fillPathWithGradient(box, red, blue, true);
  }
  for (int x : {1, 50, 98}) {
    const QColor c = pixelAt(print, x, 10);
    EXPECT_NEAR(c.red(), 128, 2) << x;
    EXPECT_NEAR(c.blue(), 128, 2) << x;
  }
  // No context: nothing happens.
  fillPathWithGradient(box, red, blue, true);
}

TEST(BezierPathAdditions, LabelAndRoundRectFill) {
  Image image(Size(60, 40));
  {
    ImageFocus focus(image);
    fillLabelRectWithColor(Rect(10, 10, 40, 20), Color::deviceRGB(0, 0, 1));
  }
  // Inside: blue at alpha 0.6 over white, lighter at the bottom than at the top.
  const QColor bottom = pixelAt(image, 30, 11), top = pixelAt(image, 30, 28);
  EXPECT_EQ(bottom.alpha(), 255);
  EXPECT_GT(bottom.blue(), bottom.red());
  EXPECT_GT(bottom.red() + bottom.green(), top.red() + top.green());
  // The shadow falls below and to the right.
  EXPECT_GT(pixelAt(image, 51, 20).alpha(), 0);
  EXPECT_EQ(pixelAt(image, 8, 32).alpha(), 0);

  Image rounded(Size(40, 40));
  {
    ImageFocus focus(rounded);
    GraphicsContext::current()->setFillColor(Color::deviceRGB(0, 1, 0));
    fillRectWithRoundEdges(Rect(0, 0, 40, 40), 15);
  }
  EXPECT_EQ(pixelAt(rounded, 20, 20).green(), 255);
  EXPECT_EQ(pixelAt(rounded, 0, 0).alpha(), 0);
  EXPECT_EQ(pixelAt(rounded, 39, 39).alpha(), 0);
}

}  // namespace
}  // namespace tvx
