// Affine transforms: the order of the editing operations and the inverse.

#include <gtest/gtest.h>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Path.h"

namespace tvx {
namespace {

void expectPoint(Point p, float x, float y) {
  EXPECT_NEAR(p.x, x, 1e-4) << p;
  EXPECT_NEAR(p.y, y, 1e-4) << p;
}

TEST(AffineTransform, EditingStepsActBeforeTheExistingTransform) {
  // translate then scale on the transform: points are scaled first, then moved.
  AffineTransform t;
  t.translate(10, 20);
  t.scale(2, 3);
  expectPoint(t.transformPoint(Point(1, 1)), 12, 23);

  AffineTransform r;
  r.rotateByDegrees(90);  // counter-clockwise on the y-up plane
  expectPoint(r.transformPoint(Point(1, 0)), 0, 1);
  r.translate(5, 0);  // moves in the rotated space first
  expectPoint(r.transformPoint(Point(0, 0)), 0, 5);
}

TEST(AffineTransform, AppendActsAfterAndPrependActsFirst) {
  const AffineTransform move = AffineTransform::translation(10, 0);
  const AffineTransform twice = AffineTransform::scaling(2, 2);
  AffineTransform a = move;
  a.append(twice);  // move, then scale
  expectPoint(a.transformPoint(Point(1, 0)), 22, 0);
  EXPECT_EQ(a.toQt(), move.toQt() * twice.toQt());  // QTransform's order

  AffineTransform p = move;
  p.prepend(twice);  // scale, then move
  expectPoint(p.transformPoint(Point(1, 0)), 12, 0);
}

TEST(AffineTransform, InvertAndSizes) {
  AffineTransform t;
  t.translate(3, 4);
  t.rotateByDegrees(30);
  t.scale(2, 0.5);
  AffineTransform inv = t;
  ASSERT_TRUE(inv.invert());
  expectPoint(inv.transformPoint(t.transformPoint(Point(7, -2))), 7, -2);

  AffineTransform singular = AffineTransform::scaling(0, 1);
  EXPECT_FALSE(singular.invert());
  EXPECT_EQ(singular, AffineTransform::scaling(0, 1));

  // Sizes ignore the translation.
  AffineTransform m = AffineTransform::translation(100, 100);
  m.scale(2, 3);
  Size s = m.transformSize(Size(1, 1));
  EXPECT_FLOAT_EQ(s.width, 2);
  EXPECT_FLOAT_EQ(s.height, 3);
}

TEST(AffineTransform, TransformsEveryPointOfAPath) {
  Path path;
  path.moveTo(0, 0);
  path.curveTo(Point(10, 0), Point(1, 1), Point(2, 2));
  path.closePath();
  AffineTransform t = AffineTransform::translation(5, 5);
  Path moved = t.transformPath(path);
  ASSERT_EQ(moved.elementCount(), 3);
  expectPoint(moved.element(0).points[0], 5, 5);
  expectPoint(moved.element(1).points[0], 6, 6);
  expectPoint(moved.element(1).points[1], 7, 7);
  expectPoint(moved.element(1).points[2], 15, 5);
  EXPECT_EQ(moved.element(2).type, PathElementType::ClosePath);
}

}  // namespace
}  // namespace tvx
