// Snapping guides of visible objects, and align and distribute, which work on the same
// enclosing rects.

#include "RectangularFixtures.h"
#include "composition/CompositionSnapping.h"

namespace tvx {
namespace {

using test::at;
using test::PictureObject;

class SnappingTest : public test::RectangularFixture {
 protected:
  Ref<PictureObject> placed(const Rect& r, float rotation = 0) {
    auto o = picture(0, 10);
    o->setRectForTime(r, at(0));
    o->setRotationForTime(rotation, at(0));
    return o;
  }
  static QList<float> positions(const QList<SnappingGuide>& guides) {
    QList<float> out;
    for (const auto& g : guides) out.append(g.position);
    return out;
  }
};

TEST_F(SnappingTest, AnUnrotatedObjectGivesItsEdgesAndCentre) {
  auto o = placed(Rect(10, 20, 100, 50));
  const auto x = horizontalSnappingGuidesAtTime(o, at(1));
  const auto y = verticalSnappingGuidesAtTime(o, at(1));
  EXPECT_EQ(positions(x), (QList<float>{10, 60, 110}));
  EXPECT_EQ(positions(y), (QList<float>{20, 45, 70}));
  for (const auto& g : x + y) EXPECT_EQ(g.object.lock(), o);
}

class RotatedSnappingTest : public SnappingTest, public ::testing::WithParamInterface<float> {};

TEST_P(RotatedSnappingTest, ARotatedObjectAddsItsCorners) {
  auto o = placed(Rect(10, 20, 100, 50), GetParam());
  const Rect e = o->enclosingRectAtTime(at(1));
  const auto corners = o->rotatedHandlePositionsAtTime(at(1));
  const auto x = positions(horizontalSnappingGuidesAtTime(o, at(1)));
  const auto y = positions(verticalSnappingGuidesAtTime(o, at(1)));
  ASSERT_EQ(x.size(), 7);
  ASSERT_EQ(y.size(), 7);
  EXPECT_EQ(x.mid(0, 3), (QList<float>{e.x(), e.x() + 0.5f * e.width(), e.x() + e.width()}));
  EXPECT_EQ(y.mid(0, 3), (QList<float>{e.y(), e.y() + 0.5f * e.height(), e.y() + e.height()}));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(x.at(3 + i), corners[size_t(i)].x);
    EXPECT_EQ(y.at(3 + i), corners[size_t(i)].y);
  }
  EXPECT_FLOAT_EQ(*std::min_element(x.begin() + 3, x.end()), e.x());
  EXPECT_FLOAT_EQ(*std::max_element(y.begin() + 3, y.end()), e.y() + e.height());
}

INSTANTIATE_TEST_SUITE_P(Angles, RotatedSnappingTest, ::testing::Values(30.0f, 90.0f, -45.0f, 360.0f));

TEST_F(SnappingTest, HypotheticalGuidesFollowTheDraggedRect) {
  auto o = placed(Rect(10, 20, 100, 50));
  const Rect from(10, 20, 100, 50);
  struct Case {
    int handle;
    Point delta;
    QList<float> x, y;
  } cases[] = {
      {-1, Point(5, -3), {15, 65, 115}, {17, 42, 67}},  // the body: the moved rect
      {2, Point(10, 10), {10, 65, 120}, {20, 50, 80}},   // max x / max y corner
      {0, Point(10, 10), {20, 65, 110}, {30, 50, 70}},   // min x / min y corner
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hypotheticalHorizontalSnappingGuides(*o, c.handle, c.delta, false, from, AffineTransform()), c.x)
        << c.handle;
    EXPECT_EQ(hypotheticalVerticalSnappingGuides(*o, c.handle, c.delta, false, from, AffineTransform()), c.y)
        << c.handle;
  }
}

// ---- align and distribute

struct AlignCase {
  int criterion;
  bool vertical;  // which coordinate moves
  QList<float> expected;  // the moved coordinate of A, B, C
};

class ArrangeCriterionTest : public SnappingTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(ArrangeCriterionTest, AlignsOnTheBoundingBox) {
  const AlignCase c = GetParam();
  const QList<Rect> start{Rect(0, 0, 20, 10), Rect(50, 30, 40, 20), Rect(100, 10, 10, 40)};
  QList<Ref<CompositionBaseObject>> objects;
  for (const Rect& r : start) objects.append(placed(r));
  endPass();
  um->removeAllActions();
  container->arrangeObjectsAtTimeByCriterion(objects, at(2), c.criterion);
  for (int i = 0; i < 3; ++i) {
    auto o = std::static_pointer_cast<PictureObject>(objects.at(i));
    const Rect r = o->rectForTime(at(2));
    EXPECT_EQ(r.size, start.at(i).size);
    EXPECT_FLOAT_EQ(c.vertical ? r.y() : r.x(), c.expected.at(i)) << "object " << i;
    EXPECT_FLOAT_EQ(c.vertical ? r.x() : r.y(), c.vertical ? start.at(i).x() : start.at(i).y()) << "object " << i;
  }
  endPass();
  EXPECT_LE(um->undoStepCount(), 1);
  if (um->canUndo()) um->undo();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(std::static_pointer_cast<PictureObject>(objects.at(i))->rectForTime(at(2)), start.at(i));
}

INSTANTIATE_TEST_SUITE_P(Criteria, ArrangeCriterionTest,
                         ::testing::Values(AlignCase{0, false, {0, 0, 0}}, AlignCase{1, false, {45, 35, 50}},
                                           AlignCase{2, false, {90, 70, 100}}, AlignCase{3, true, {40, 30, 10}},
                                           AlignCase{4, true, {20, 15, 5}}, AlignCase{5, true, {0, 0, 0}},
                                           AlignCase{9, false, {0, 50, 100}}));

TEST_F(SnappingTest, DistributingSpreadsTheCentresBetweenTheOuterOnes) {
  // Equal widths, centres at 10, 50 and 20: the one at 20 moves to 30.
  auto a = placed(Rect(5, 0, 10, 10)), b = placed(Rect(45, 0, 10, 10)), c = placed(Rect(15, 0, 10, 10));
  container->arrangeObjectsAtTimeByCriterion({a, b, c}, at(0), 7);
  EXPECT_FLOAT_EQ(a->rectForTime(at(0)).midX(), 10);
  EXPECT_FLOAT_EQ(b->rectForTime(at(0)).midX(), 50);
  EXPECT_FLOAT_EQ(c->rectForTime(at(0)).midX(), 30);

  // Unequal heights: the outer objects keep their centres even when neither holds the lowest
  // edge of the box.
  auto low = placed(Rect(0, 10, 10, 10)), tall = placed(Rect(0, 0, 10, 100)), high = placed(Rect(0, 60, 10, 10));
  container->arrangeObjectsAtTimeByCriterion({high, tall, low}, at(0), 6);
  EXPECT_FLOAT_EQ(low->rectForTime(at(0)).midY(), 15);
  EXPECT_FLOAT_EQ(high->rectForTime(at(0)).midY(), 65);
  EXPECT_FLOAT_EQ(tall->rectForTime(at(0)).midY(), 40);

  auto single = placed(Rect(3, 4, 10, 10));
  for (int criterion : {6, 7}) container->arrangeObjectsAtTimeByCriterion({single}, at(0), criterion);
  EXPECT_EQ(single->rectForTime(at(0)), Rect(3, 4, 10, 10));
  container->arrangeObjectsAtTimeByCriterion({}, at(0), 7);  // nothing to do
}

TEST_F(SnappingTest, ARotatedObjectAlignsByItsEnclosingRect) {
  auto anchor = placed(Rect(0, 0, 10, 10));
  auto turned = placed(Rect(100, 100, 100, 50), 90);
  const Rect e = turned->enclosingRectAtTime(at(0));
  ASSERT_NEAR(e.x(), 125, 1e-3);
  container->arrangeObjectsAtTimeByCriterion({anchor, turned}, at(0), 0);
  EXPECT_NEAR(turned->enclosingRectAtTime(at(0)).x(), 0, 1e-3);
  EXPECT_NEAR(turned->rectForTime(at(0)).x(), -25, 1e-3);
}

TEST_F(SnappingTest, SortingComparesEnclosingCentres) {
  auto left = placed(Rect(0, 50, 10, 10)), right = placed(Rect(30, 0, 10, 10));
  EXPECT_EQ(sortRectValues(*left, *right, {at(0), false}), -1);
  EXPECT_EQ(sortRectValues(*right, *left, {at(0), false}), 1);
  EXPECT_EQ(sortRectValues(*left, *right, {at(0), true}), 1);
  EXPECT_EQ(sortRectValues(*left, *left, {at(0), true}), 0);
}

}  // namespace
}  // namespace tvx
