// Paths: elements, the close element, bounds, hit tests by winding rule, reversal.

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/graphics/Path.h"

namespace tvx {
namespace {

Path twoSquares() {
  // An outer and an inner square, both counter-clockwise.
  Path p;
  p.appendRect(Rect(0, 0, 10, 10));
  p.appendRect(Rect(3, 3, 4, 4));
  return p;
}

TEST(Path, CloseIsItsOwnElementAndReturnsToTheSubpathStart) {
  Path p;
  p.moveTo(1, 1);
  p.lineTo(5, 1);
  p.lineTo(5, 5);
  p.closePath();
  ASSERT_EQ(p.elementCount(), 4);
  EXPECT_EQ(p.element(3).type, PathElementType::ClosePath);
  EXPECT_EQ(p.currentPoint(), Point(1, 1));
  // A line after the close starts at the closed subpath's start.
  p.lineTo(1, 9);
  EXPECT_EQ(p.subpathCount(), 2);
  QPainterPath q = p.toQPainterPath();
  EXPECT_EQ(q.elementAt(q.elementCount() - 2).x, 1);
  EXPECT_EQ(q.elementAt(q.elementCount() - 2).y, 1);
}

TEST(Path, LineWithoutCurrentPointStartsThePathAndLogs) {
  LogCapture log;
  Path p;
  p.lineTo(3, 4);
  EXPECT_EQ(p.elementCount(), 1);
  EXPECT_EQ(p.element(0).type, PathElementType::MoveTo);
  EXPECT_TRUE(log.contains(QStringLiteral("without a current point")));
}

TEST(Path, BoundsFollowCurvesControlPointBoundsIncludeControls) {
  Path p;
  p.moveTo(0, 0);
  p.curveTo(Point(10, 0), Point(0, 10), Point(10, 10));
  Rect tight = p.bounds();
  Rect loose = p.controlPointBounds();
  EXPECT_FLOAT_EQ(loose.height(), 10);
  EXPECT_NEAR(tight.height(), 7.5, 1e-3);  // the curve peaks at 3/4 of the control height
  EXPECT_EQ(Path().bounds(), Rect());
}

TEST(Path, ContainsPointByWindingRule) {
  Path p = twoSquares();
  EXPECT_TRUE(p.containsPoint(Point(5, 5)));  // non-zero: both squares wind the same way
  EXPECT_TRUE(p.containsPoint(Point(1, 1)));
  p.setWindingRule(WindingRule::EvenOdd);
  EXPECT_FALSE(p.containsPoint(Point(5, 5)));
  EXPECT_TRUE(p.containsPoint(Point(1, 1)));
  EXPECT_FALSE(p.containsPoint(Point(11, 5)));
}

TEST(Path, ReversedWalksBackwardsAndKeepsCloses) {
  Path p;
  p.moveTo(0, 0);
  p.lineTo(10, 0);
  p.curveTo(Point(10, 10), Point(12, 3), Point(12, 7));
  p.closePath();
  p.moveTo(20, 20);
  p.lineTo(30, 20);
  Path r = p.reversed();
  ASSERT_EQ(r.elementCount(), 6);
  EXPECT_EQ(r.element(0).type, PathElementType::MoveTo);
  EXPECT_EQ(r.element(0).points[0], Point(10, 10));
  ASSERT_EQ(r.element(1).type, PathElementType::CurveTo);
  EXPECT_EQ(r.element(1).points[0], Point(12, 7));  // control points swapped
  EXPECT_EQ(r.element(1).points[1], Point(12, 3));
  EXPECT_EQ(r.element(1).points[2], Point(10, 0));
  EXPECT_EQ(r.element(2).points[0], Point(0, 0));
  EXPECT_EQ(r.element(3).type, PathElementType::ClosePath);
  EXPECT_EQ(r.element(4).points[0], Point(30, 20));
  EXPECT_EQ(r.element(5).points[0], Point(20, 20));
}

TEST(Path, ShapesStartWhereExpected) {
  Path rect = Path::withRect(Rect(1, 2, 3, 4));
  ASSERT_EQ(rect.elementCount(), 5);
  EXPECT_EQ(rect.element(0).points[0], Point(1, 2));
  EXPECT_EQ(rect.element(1).points[0], Point(4, 2));
  EXPECT_EQ(rect.element(2).points[0], Point(4, 6));
  EXPECT_EQ(rect.element(3).points[0], Point(1, 6));

  Path oval = Path::withOvalInRect(Rect(0, 0, 20, 10));
  EXPECT_EQ(oval.element(0).points[0], Point(20, 5));
  Rect b = oval.bounds();
  EXPECT_NEAR(b.width(), 20, 1e-3);
  EXPECT_NEAR(b.height(), 10, 1e-3);

  Path arc;
  arc.appendArc(Point(0, 0), 10, 0, 90);
  EXPECT_NEAR(arc.currentPoint().x, 0, 1e-4);
  EXPECT_NEAR(arc.currentPoint().y, 10, 1e-4);

  Path rounded = Path::withRoundedRect(Rect(0, 0, 40, 20), 50, 50);  // radii limited to 20, 10
  EXPECT_EQ(rounded.element(0).points[0], Point(20, 0));
}

}  // namespace
}  // namespace tvx
