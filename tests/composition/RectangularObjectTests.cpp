// Visible objects: their values over time (key-frame rule and fallbacks), the writers' key-frame
// handling, derived scaling, the editing operations, hit tests and handles, the timeline rules
// with transitions, and undo of each change.

#include "RectangularFixtures.h"

namespace tvx {
namespace test {
TVX_DEFINE_CLASS(PictureObject) {}
TVX_DEFINE_CLASS(FakeTransition) {}
}  // namespace test

namespace {

using test::at;
using test::PictureObject;
using RectangularTest = test::RectangularFixture;

void expectRectNear(const Rect& actual, const Rect& expected, float tolerance = 1e-3f) {
  EXPECT_NEAR(actual.x(), expected.x(), tolerance) << actual;
  EXPECT_NEAR(actual.y(), expected.y(), tolerance) << actual;
  EXPECT_NEAR(actual.width(), expected.width(), tolerance) << actual;
  EXPECT_NEAR(actual.height(), expected.height(), tolerance) << actual;
}

// ---- values over time ---------------------------------------------------------------------------------

TEST_F(RectangularTest, NewObjectHasTheObjectDefaults) {
  auto o = alloc<CompositionRectangularObject>();
  o->initWithCompositionObjectsContainer(container);
  const CompositionTime t = at(0);
  EXPECT_FALSE(o->isAnimationEnabled());
  EXPECT_EQ(o->rectForTime(t), Rect());
  EXPECT_EQ(o->rotationForTime(t), 0.0f);
  EXPECT_EQ(o->opacityForTime(t), 1.0f);
  EXPECT_EQ(o->shadowAngleForTime(t), 180.0f);
  EXPECT_EQ(o->shadowDistanceForTime(t), 5.0f);
  EXPECT_EQ(o->shadowRadiusForTime(t), 5.0f);
  EXPECT_EQ(o->shadowOpacityForTime(t), 0.5f);
  EXPECT_EQ(o->shadowColorForTime(t), CompositionRectangularObject::defaultShadowColor());
  EXPECT_EQ(o->frameColorForTime(t), CompositionRectangularObject::defaultFrameColor());
  EXPECT_EQ(o->frameThicknessForTime(t), 0.0f);
  EXPECT_FALSE(o->drawsFrameAtTime(t));
  EXPECT_FALSE(o->drawsShadowAtTime(t));
  EXPECT_EQ(o->cornerRadiusForTime(t), 0.0f);
  EXPECT_EQ(CompositionRectangularObject::defaultFrameColor(), Color::deviceRGB(1, 0.1f, 0.1f, 1));
  EXPECT_EQ(CompositionRectangularObject::defaultShadowColor(), Color::deviceRGB(0.1f, 0.1f, 0.1f, 1));
  EXPECT_EQ(&o->stateClass(), &CompositionRectangularState::staticClass());
  EXPECT_TRUE(o->drawsInPreviewView());
  EXPECT_TRUE(o->transitionsToOtherObjects());
  EXPECT_FALSE(o->wantsRectSetInsteadOfScaling());
  EXPECT_FALSE(o->wantsNonProportionalResizingByDefault());
  EXPECT_TRUE(o->originalSize().isZero());
  EXPECT_TRUE(CompositionObjectsContainer::isRectangularObject(*o));
}

TEST_F(RectangularTest, MakingAnObjectIsNoUndoStepOfItsOwn) {
  auto o = alloc<PictureObject>();
  o->initWithCompositionObjectsContainer(container);
  endPass();
  EXPECT_FALSE(um->canUndo());
}

TEST_F(RectangularTest, NumbersAreInterpolatedBetweenKeyFrames) {
  auto o = picture(10, 20);
  o->enableAnimations();
  o->setXPositionForTime(0, at(10));
  o->setXPositionForTime(100, at(12));
  ASSERT_EQ(o->countOfStates(), 2);
  EXPECT_FLOAT_EQ(o->xPositionForTime(at(10.5)), 25);
  EXPECT_FLOAT_EQ(o->xPositionForTime(at(12)), 100);
  EXPECT_FLOAT_EQ(o->xPositionForTime(at(15)), 100);  // after the last key frame
  expectRectNear(o->rectForTime(at(11)), Rect(50, 0, 100, 50));
}

TEST_F(RectangularTest, ColoursBlendAndBooleansComeFromTheEarlierKeyFrame) {
  auto o = picture();
  o->enableAnimations();
  o->setFrameColorForTime(Color::calibratedRGB(0, 0, 0, 1), at(0));
  o->setDrawsFrameForTime(false, at(0));
  o->setFrameColorForTime(Color::calibratedRGB(1, 0.5f, 0, 1), at(2));
  o->setDrawsFrameForTime(true, at(2));
  const Color mid = o->frameColorForTime(at(0.5));
  EXPECT_FLOAT_EQ(mid.redComponent(), 0.25f);
  EXPECT_FLOAT_EQ(mid.greenComponent(), 0.125f);
  EXPECT_FLOAT_EQ(mid.blueComponent(), 0);
  EXPECT_FALSE(o->drawsFrameAtTime(at(1.99)));
  EXPECT_TRUE(o->drawsFrameAtTime(at(2)));
}

TEST_F(RectangularTest, WithAnimationOffEveryValueComesFromTheNoneAnimationState) {
  auto o = picture();
  o->enableAnimations();
  o->setOpacityForTime(0.2f, at(5));
  o->disableAnimations();
  o->setOpacityForTime(0.7f, at(5));  // edits the none-animation state
  EXPECT_EQ(o->opacityForTime(at(5)), 0.7f);
  EXPECT_EQ(o->opacityForTime(at(0)), 0.7f);
  EXPECT_EQ(test::RectangularFixture::state(o, 1).opacity(), 0.2f);
}

struct FallbackCase {
  const char* name;
  std::function<QVariant(const CompositionRectangularObject&, CompositionTime)> read;
  QVariant expected;
};

class FallbackTest : public RectangularTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackTest, AnimationWithoutKeyFramesGivesTheFallback) {
  auto o = picture();
  o->setShadowAngleForTime(33, at(0));  // the none-animation state does not count
  o->enableAnimations();
  o->removeObjectFromStatesAtIndex(0);
  ASSERT_EQ(o->countOfStates(), 0);
  EXPECT_EQ(GetParam().read(*o, at(1)), GetParam().expected);
}

using O = CompositionRectangularObject;
INSTANTIATE_TEST_SUITE_P(
    Values, FallbackTest,
    ::testing::Values(
        FallbackCase{"Rect", [](const O& o, CompositionTime t) { return QVariant::fromValue(o.rectForTime(t)); },
                     QVariant::fromValue(Rect())},
        FallbackCase{"X", [](const O& o, CompositionTime t) { return QVariant(o.xPositionForTime(t)); }, QVariant(0.0f)},
        FallbackCase{"Y", [](const O& o, CompositionTime t) { return QVariant(o.yPositionForTime(t)); }, QVariant(1.0f)},
        FallbackCase{"Rotation", [](const O& o, CompositionTime t) { return QVariant(o.rotationForTime(t)); },
                     QVariant(0.0f)},
        FallbackCase{"Opacity", [](const O& o, CompositionTime t) { return QVariant(o.opacityForTime(t)); },
                     QVariant(1.0f)},
        FallbackCase{"FrameThickness", [](const O& o, CompositionTime t) { return QVariant(o.frameThicknessForTime(t)); },
                     QVariant(0.0f)},
        FallbackCase{"FrameColor",
                     [](const O& o, CompositionTime t) { return QVariant::fromValue(o.frameColorForTime(t)); },
                     QVariant::fromValue(O::defaultFrameColor())},
        FallbackCase{"DrawsFrame", [](const O& o, CompositionTime t) { return QVariant(o.drawsFrameAtTime(t)); },
                     QVariant(false)},
        FallbackCase{"ShadowColor",
                     [](const O& o, CompositionTime t) { return QVariant::fromValue(o.shadowColorForTime(t)); },
                     QVariant::fromValue(O::defaultShadowColor())},
        FallbackCase{"ShadowOpacity", [](const O& o, CompositionTime t) { return QVariant(o.shadowOpacityForTime(t)); },
                     QVariant(0.5f)},
        FallbackCase{"ShadowRadius", [](const O& o, CompositionTime t) { return QVariant(o.shadowRadiusForTime(t)); },
                     QVariant(5.0f)},
        FallbackCase{"ShadowAngle", [](const O& o, CompositionTime t) { return QVariant(o.shadowAngleForTime(t)); },
                     QVariant(180.0f)},
        FallbackCase{"ShadowDistance",
                     [](const O& o, CompositionTime t) { return QVariant(o.shadowDistanceForTime(t)); },
                     QVariant(5.0f)},
        FallbackCase{"DrawsShadow", [](const O& o, CompositionTime t) { return QVariant(o.drawsShadowAtTime(t)); },
                     QVariant(false)},
        FallbackCase{"CornerRadius", [](const O& o, CompositionTime t) { return QVariant(o.cornerRadiusForTime(t)); },
                     QVariant(0.0f)},
        FallbackCase{"ScaledRect",
                     [](const O& o, CompositionTime t) { return QVariant::fromValue(o.scaledRectForTime(t)); },
                     QVariant::fromValue(Rect())}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- writers ----------------------------------------------------------------------------------------------

TEST_F(RectangularTest, AWriteNearAKeyFrameEditsItAndFartherAwayAddsOneWithEveryValue) {
  auto o = picture(10, 20);
  o->enableAnimations();
  o->setRotationForTime(0, at(10));
  o->setRotationForTime(40, at(14));
  ASSERT_EQ(o->countOfStates(), 2);

  o->setOpacityForTime(0.5f, at(14.05));  // within 0.1 s of the key frame at 4 s
  ASSERT_EQ(o->countOfStates(), 2);
  EXPECT_EQ(test::RectangularFixture::state(o, 1).opacity(), 0.5f);

  o->setOpacityForTime(0.25f, at(12.15));  // a new key frame at 2.15 s
  ASSERT_EQ(o->countOfStates(), 3);
  auto& added = test::RectangularFixture::state(o, 1);
  EXPECT_DOUBLE_EQ(added.time().seconds(), 2.15);
  EXPECT_EQ(added.opacity(), 0.25f);
  EXPECT_FLOAT_EQ(added.rotation(), 21.5f);  // interpolated there
  EXPECT_EQ(added.rect(), Rect(0, 0, 100, 50));
  EXPECT_EQ(added.shadowAngle(), 180.0f);
  EXPECT_DOUBLE_EQ(added.xScalingFactor(), 1.0);
  EXPECT_FALSE(added.drawsBackground());
}

TEST_F(RectangularTest, AWriteOutsideTheObjectChangesNothingButStillInvalidates) {
  auto o = picture(10, 20);
  o->enableAnimations();
  int* changed = count(kObjectChangedNotification, container.get());
  o->setOpacityForTime(0.5f, at(25));
  o->setOpacityForTime(0.5f, at(9));
  EXPECT_EQ(o->countOfStates(), 1);
  EXPECT_EQ(o->opacityForTime(at(25)), 1.0f);
  EXPECT_EQ(*changed, 2);
}

TEST_F(RectangularTest, ARectWithoutAreaIsNotWritten) {
  auto o = picture();
  o->setRectForTime(Rect(10, 10, 0, 40), at(0));
  EXPECT_EQ(o->rectForTime(at(0)), Rect(0, 0, 100, 50));
  o->increaseXByForTime(5, at(0));
  o->increaseYByForTime(-3, at(0));
  EXPECT_EQ(o->rectForTime(at(0)), Rect(5, -3, 100, 50));
}

// ---- scaling ------------------------------------------------------------------------------------------------

TEST_F(RectangularTest, ScalingFactorsAreDerivedFromTheRect) {
  auto o = picture();
  o->setRectForTime(Rect(0, 0, 200, 25), at(0));
  EXPECT_DOUBLE_EQ(o->xScalingFactorForTime(at(0)), 2.0);
  EXPECT_DOUBLE_EQ(o->yScalingFactorForTime(at(0)), 0.5);
  EXPECT_DOUBLE_EQ(o->scalingFactorForTime(at(0)), 2.0);
  EXPECT_DOUBLE_EQ(o->ratioForTime(at(0)), 0.25);
}

TEST_F(RectangularTest, XScalingKeepsTheHorizontalCentre) {
  auto o = picture();
  o->setXScalingFactorForTime(2, at(0));
  EXPECT_EQ(o->rectForTime(at(0)), Rect(-50, 0, 200, 50));
  o->setYScalingFactorForTime(3, at(0));
  EXPECT_EQ(o->rectForTime(at(0)), Rect(-50, -50, 200, 150));
}

TEST_F(RectangularTest, UniformScalingIsAtLeastATenthAndKeepsRatioAndCentre) {
  auto o = picture();
  o->setRectForTime(Rect(0, 0, 100, 100), at(0));  // ratio 2 against the natural 100 × 50
  o->setScalingFactorForTime(0.05, at(0));
  const Rect r = o->rectForTime(at(0));
  EXPECT_FLOAT_EQ(r.width(), 10);
  EXPECT_FLOAT_EQ(r.height(), 10);
  EXPECT_FLOAT_EQ(r.midX(), 50);
  EXPECT_FLOAT_EQ(r.midY(), 50);
  EXPECT_NEAR(o->ratioForTime(at(0)), 2.0, 1e-6);

  o->setRatioForTime(0.5, at(0));  // a y factor of 0.05, raised to 0.1
  EXPECT_FLOAT_EQ(o->rectForTime(at(0)).height(), 5);
  EXPECT_FLOAT_EQ(o->rectForTime(at(0)).width(), 10);
}

TEST_F(RectangularTest, KeyFramesOfObjectsWithoutNaturalSizeKeepFiniteFactors) {
  auto o = alloc<CompositionRectangularObject>();
  o->initWithCompositionObjectsContainer(container);
  o->setStartTimeEndTime(at(0), at(10));
  o->setRectForTime(Rect(0, 0, 10, 10), at(0));
  o->enableAnimations();
  o->setOpacityForTime(0.5f, at(5));
  ASSERT_EQ(o->countOfStates(), 2);
  auto& s = static_cast<CompositionRectangularState&>(*o->objectInStatesAtIndex(1));
  EXPECT_EQ(s.xScalingFactor(), 1.0);
  EXPECT_EQ(s.scaledRect(), Rect(0, 0, 10, 10));
  o->setXScalingFactorForTime(NAN, at(5));
  EXPECT_EQ(o->rectForTime(at(5)), Rect(0, 0, 10, 10));
}

// ---- editing operations ----------------------------------------------------------------------------------------

TEST_F(RectangularTest, RevertIsOneUndoStep) {
  auto o = picture();
  o->setRectForTime(Rect(30, 40, 10, 20), at(0));
  o->setRotationForTime(30, at(0));
  o->setOpacityForTime(0.3f, at(0));
  endPass();
  o->revertAtTime(at(0));
  EXPECT_EQ(o->rectForTime(at(0)), Rect(0, 0, 100, 50));
  EXPECT_EQ(o->rotationForTime(at(0)), 0.0f);
  EXPECT_EQ(o->opacityForTime(at(0)), 1.0f);
  endPass();
  um->undo();
  EXPECT_EQ(o->rectForTime(at(0)), Rect(30, 40, 10, 20));
  EXPECT_EQ(o->rotationForTime(at(0)), 30.0f);
  EXPECT_EQ(o->opacityForTime(at(0)), 0.3f);
}

struct AlignCase {
  int criterion;
  float value;
  Rect expected;  // from the rect (10, 20, 100, 50)
};

class AlignTest : public RectangularTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(AlignTest, MovesTheEnclosingRect) {
  auto o = picture();
  o->setRectForTime(Rect(10, 20, 100, 50), at(0));
  o->alignWithValueAtTime(GetParam().criterion, GetParam().value, at(0));
  EXPECT_EQ(o->rectForTime(at(0)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Criteria, AlignTest,
                         ::testing::Values(AlignCase{0, 5, Rect(5, 20, 100, 50)}, AlignCase{1, 300, Rect(250, 20, 100, 50)},
                                           AlignCase{2, 640, Rect(540, 20, 100, 50)},
                                           AlignCase{3, 480, Rect(10, 430, 100, 50)},
                                           AlignCase{4, 100, Rect(10, 75, 100, 50)}, AlignCase{5, 0, Rect(10, 0, 100, 50)},
                                           AlignCase{6, 100, Rect(10, 75, 100, 50)},
                                           AlignCase{7, 300, Rect(250, 20, 100, 50)},
                                           AlignCase{9, 640, Rect(10, 20, 100, 50)}));

TEST_F(RectangularTest, AligningARotatedObjectUsesItsDrawnBounds) {
  auto o = picture();
  o->setRectForTime(Rect(10, 20, 100, 50), at(0));
  o->setRotationForTime(90, at(0));
  // Turned about its centre (60, 45): 50 wide and 100 tall, from x 35 to 85.
  expectRectNear(o->enclosingRectAtTime(at(0)), Rect(35, -5, 50, 100));
  o->alignWithValueAtTime(2, 640, at(0));
  expectRectNear(o->enclosingRectAtTime(at(0)), Rect(590, -5, 50, 100));
  expectRectNear(o->rectForTime(at(0)), Rect(565, 20, 100, 50));
}

struct FitCase {
  const char* name;
  Size natural;
  Rect expected;  // on the 640 × 480 canvas
};

class FitTest : public RectangularTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitTest, ScalesDownAndCentres) {
  auto o = picture();
  o->natural = GetParam().natural;
  o->setRectForTime(Rect(Point(7, 7), GetParam().natural), at(0));
  o->scaleToFitInCanvas();
  expectRectNear(o->rectForTime(at(0)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FitTest,
                         ::testing::Values(FitCase{"Smaller", Size(100, 50), Rect(7, 7, 100, 50)},
                                           FitCase{"ExactlyTheCanvas", Size(640, 480), Rect(0, 0, 640, 480)},
                                           FitCase{"SameWidth", Size(640, 100), Rect(0, 190, 640, 100)},
                                           FitCase{"Wider", Size(1280, 480), Rect(0, 120, 640, 240)},
                                           FitCase{"Taller", Size(320, 960), Rect(240, 0, 160, 480)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RectangularTest, MovingOverTheWholeLifeMovesEveryKeyFrame) {
  auto o = picture();
  o->moveObjectOverEntireLifeTimeByPoint(Point(5, 6));
  EXPECT_EQ(o->rectForTime(at(0)), Rect(5, 6, 100, 50));
  o->enableAnimations();
  o->setXPositionForTime(50, at(5));
  o->moveObjectOverEntireLifeTimeByPoint(Point(-5, 1));
  EXPECT_EQ(test::RectangularFixture::state(o, 0).rect(), Rect(0, 7, 100, 50));
  EXPECT_EQ(test::RectangularFixture::state(o, 1).rect(), Rect(45, 7, 100, 50));
}

struct ResizeCase {
  const char* name;
  int handle;
  Point delta;
  bool proportional;
  bool setsRect;
  Rect expected;  // from (10, 10, 100, 50)
};

class ResizeTest : public RectangularTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizeTest, GivesTheDraggedRect) {
  const ResizeCase& c = GetParam();
  auto o = picture();
  o->natural = Size(200, 100);
  o->setsRect = c.setsRect;
  EXPECT_EQ(o->rectForResizeWithHandle(c.handle, c.delta, c.proportional, Rect(10, 10, 100, 50)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Handles, ResizeTest,
    ::testing::Values(ResizeCase{"Body", -1, Point(5, -3), false, false, Rect(15, 7, 100, 50)},
                      ResizeCase{"Corner0", 0, Point(5, 4), false, false, Rect(15, 14, 95, 46)},
                      ResizeCase{"Corner1", 1, Point(5, 4), false, false, Rect(10, 14, 105, 46)},
                      ResizeCase{"Corner2", 2, Point(5, 4), false, false, Rect(10, 10, 105, 54)},
                      ResizeCase{"Corner3", 3, Point(5, 4), false, false, Rect(15, 10, 95, 54)},
                      ResizeCase{"Unknown", 4, Point(5, 4), false, false, Rect(10, 10, 100, 50)},
                      ResizeCase{"ProportionalScaledLowerCorner", 0, Point(5, 4), true, false, Rect(15, 10, 95, 50)},
                      ResizeCase{"ProportionalScaledUpperCorner", 2, Point(5, 4), true, false, Rect(10, 10, 105, 54)},
                      ResizeCase{"ProportionalRectSetCorner2", 2, Point(10, 99), true, true, Rect(10, 10, 110, 55)},
                      ResizeCase{"ProportionalRectSetCorner1", 1, Point(10, 99), true, true, Rect(10, 5, 110, 55)},
                      ResizeCase{"ProportionalRectSetCorner0", 0, Point(10, 99), true, true, Rect(20, 15, 90, 45)},
                      ResizeCase{"ProportionalRectSetBody", -1, Point(10, 99), true, true, Rect(20, 109, 100, 50)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- geometry on the canvas ----------------------------------------------------------------------------------------

struct HitCase {
  Point p;
  bool inRect;
};

class HitTest : public RectangularTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(HitTest, EdgesAreHalfOpen) {
  auto o = picture();
  o->setRectForTime(Rect(10, 20, 100, 50), at(0));
  EXPECT_EQ(o->rectContainsPointAtTime(GetParam().p, at(0)), GetParam().inRect) << GetParam().p;
  EXPECT_EQ(o->drawnAreaContainsPointAtTime(GetParam().p, at(0)), GetParam().inRect) << GetParam().p;
}

INSTANTIATE_TEST_SUITE_P(Points, HitTest,
                         ::testing::Values(HitCase{Point(10, 20), true}, HitCase{Point(109.9f, 69.9f), true},
                                           HitCase{Point(110, 40), false}, HitCase{Point(50, 70), false},
                                           HitCase{Point(9.9f, 40), false}, HitCase{Point(50, 19.9f), false}));

TEST_F(RectangularTest, TheDrawnAreaOfARotatedObjectIsTurned) {
  auto o = picture();
  o->setRectForTime(Rect(10, 20, 100, 50), at(0));
  o->setRotationForTime(90, at(0));
  EXPECT_TRUE(o->rectContainsPointAtTime(Point(15, 45), at(0)));
  EXPECT_FALSE(o->drawnAreaContainsPointAtTime(Point(15, 45), at(0)));  // the ends turned away
  EXPECT_TRUE(o->drawnAreaContainsPointAtTime(Point(60, 90), at(0)));   // above the unrotated rect
  EXPECT_FALSE(o->rectContainsPointAtTime(Point(60, 90), at(0)));
}

TEST_F(RectangularTest, HandlesAreTheCornersInTheObjectsFrame) {
  auto o = picture();
  o->setRectForTime(Rect(10, 20, 100, 50), at(0));
  EXPECT_EQ(o->handleAtPointAtTime(Point(10, 20), at(0)), 0);
  EXPECT_EQ(o->handleAtPointAtTime(Point(121.9f, 8), at(0)), 1);
  EXPECT_EQ(o->handleAtPointAtTime(Point(122, 70), at(0)), -1);  // the square's right edge is out
  EXPECT_EQ(o->handleAtPointAtTime(Point(98, 58), at(0)), 2);    // its left edge is in
  EXPECT_EQ(o->handleAtPointAtTime(Point(10, 70), at(0)), 3);
  EXPECT_EQ(o->handleAtPointAtTime(Point(60, 45), at(0)), -1);
  // Turned clockwise by 90° about (60, 45): the corner (10, 20) is drawn at (35, 95).
  o->setRotationForTime(90, at(0));
  const auto corners = o->rotatedHandlePositionsAtTime(at(0));
  EXPECT_NEAR(corners[0].x, 35, 1e-4);
  EXPECT_NEAR(corners[0].y, 95, 1e-4);
  EXPECT_EQ(o->handleAtPointAtTime(Point(35, 95), at(0)), 0);
  EXPECT_EQ(o->handleAtPointAtTime(Point(10, 20), at(0)), -1);
}

TEST_F(RectangularTest, TransformScalesAndRotatesAboutTheCentreThenMoves) {
  auto o = picture();
  const Rect r(10, 20, 100, 50);
  EXPECT_EQ(o->rotateAndScaleAtTime(at(0), r), AffineTransform::translation(10, 20));
  o->setRotationForTime(90, at(0));
  const AffineTransform m = o->rotateAndScaleAtTime(at(0), r, 2, 1);
  const Point centre = m.transformPoint(Point(50, 25));
  EXPECT_NEAR(centre.x, 60, 1e-4);
  EXPECT_NEAR(centre.y, 45, 1e-4);
  const Point right = m.transformPoint(Point(100, 25));  // 50 to the right, scaled to 100, turned clockwise
  EXPECT_NEAR(right.x, 60, 1e-4);
  EXPECT_NEAR(right.y, -55, 1e-4);
  EXPECT_EQ(o->handleTransformAtTime(at(0), r), o->rotateAndScaleAtTime(at(0), r));
}

// ---- timeline and transitions -------------------------------------------------------------------------------------

TEST_F(RectangularTest, StartIsLimitedToTheEndAndToTheOutgoingTransition) {
  auto o = picture(2, 10);
  o->setStartTime(at(12));
  EXPECT_EQ(o->startTime(), at(10));
  EXPECT_EQ(o->length(), 0);
  o->setStartTime(at(-1));
  EXPECT_EQ(o->startTime(), at(0));

  auto tr = transition();
  tr->earliestEnd = at(6);
  o->setToTransition(tr);
  o->setStartTime(at(8));
  EXPECT_EQ(o->startTime(), at(6));
  o->setStartTime(at(4));
  EXPECT_EQ(tr->moves, (QList<double>{-6, 2}));
}

TEST_F(RectangularTest, EndIsNotBeforeTheIncomingTransitionsLatestStart) {
  auto o = picture(0, 10);
  auto tr = transition();
  tr->latestStart = at(4);
  o->setFromTransition(tr);
  o->setEndTime(at(3));
  EXPECT_EQ(o->endTime(), at(4));
  o->setEndTime(at(7));
  EXPECT_EQ(o->endTime(), at(7));
}

TEST_F(RectangularTest, DrawsFromTheIncomingTransitionsEndToTheOutgoingOnesStart) {
  auto o = picture(2, 10);
  EXPECT_FALSE(o->needsToDrawAtTime(at(1.999)));
  EXPECT_TRUE(o->needsToDrawAtTime(at(2)));
  EXPECT_TRUE(o->needsToDrawAtTime(at(10)));
  EXPECT_FALSE(o->needsToDrawAtTime(at(10.001)));

  auto in = transition(), out = transition();
  in->globalEnd = at(3);
  out->globalStart = at(9);
  o->setFromTransition(in);
  o->setToTransition(out);
  EXPECT_FALSE(o->needsToDrawAtTime(at(2.5)));
  EXPECT_TRUE(o->needsToDrawAtTime(at(3)));
  EXPECT_TRUE(o->needsToDrawAtTime(at(9)));
  EXPECT_FALSE(o->needsToDrawAtTime(at(9.5)));
}

TEST_F(RectangularTest, SplitsOnlyInsideTheSpanAndOutsideTheTransitions) {
  auto o = picture(2, 10);
  EXPECT_TRUE(o->canBeSplitAtGlobalTime(at(5)));
  EXPECT_FALSE(o->canBeSplitAtGlobalTime(at(2)));
  EXPECT_FALSE(o->canBeSplitAtGlobalTime(at(11)));
  auto in = transition(), out = transition();
  in->relativeEnd = 1;     // incoming transition ends 1 s into the object
  out->relativeStart = 7;  // outgoing one starts 7 s into it
  o->setFromTransition(in);
  o->setToTransition(out);
  EXPECT_FALSE(o->canBeSplitAtGlobalTime(at(2.5)));
  EXPECT_TRUE(o->canBeSplitAtGlobalTime(at(3)));
  EXPECT_TRUE(o->canBeSplitAtGlobalTime(at(9)));
  EXPECT_FALSE(o->canBeSplitAtGlobalTime(at(9.5)));

  // The container's split beeps for a time outside the object instead of halving it to nothing.
  o->setFromTransition(nullptr);
  o->setToTransition(nullptr);
  container->splitObjectsAtTime({o}, at(12));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(container->countOfObjects(), 1);
}

TEST_F(RectangularTest, DeletingTheObjectTakesItsTransitionsOut) {
  auto o = picture(0, 10);
  auto in = transition(), out = transition();
  container->addObject(in);
  container->addObject(out);
  o->setFromTransition(in);
  o->setToTransition(out);
  ASSERT_EQ(container->countOfObjects(), 3);
  container->removeObject(o.get());
  EXPECT_EQ(container->countOfObjects(), 0);
}

TEST_F(RectangularTest, DescriptionNamesTheTransitions) {
  auto o = picture();
  auto tr = transition();
  o->setToTransition(tr);
  const QString text = o->description();
  EXPECT_TRUE(text.contains(QStringLiteral("\n fromTransition: 0"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\n toTransition:   %1").arg(quintptr(tr.get()), 0, 16)))
      << text.toStdString();
}

// ---- undo ------------------------------------------------------------------------------------------------------

struct UndoCase {
  const char* name;
  std::function<void(CompositionRectangularObject&, CompositionTime)> write;
  std::function<QVariant(const CompositionRectangularObject&, CompositionTime)> read;
};

class WriterUndoTest : public RectangularTest,
                       public ::testing::WithParamInterface<std::tuple<UndoCase, bool /*animation*/>> {};

TEST_P(WriterUndoTest, EachChangeIsOneStep) {
  const auto& [c, animation] = GetParam();
  auto o = picture(0, 10);
  if (animation) o->enableAnimations();
  const CompositionTime t = at(animation ? 4 : 0);  // animation on: a new key frame at 4 s
  endPass();
  const QVariant before = c.read(*o, t);
  const qsizetype states = o->countOfStates();
  c.write(*o, t);
  const QVariant after = c.read(*o, t);
  ASSERT_NE(after, before);
  endPass();
  um->undo();
  EXPECT_EQ(c.read(*o, t), before);
  EXPECT_EQ(o->countOfStates(), states);
  EXPECT_EQ(container->countOfObjects(), 1);  // only the change was undone
  um->redo();
  EXPECT_EQ(c.read(*o, t), after);
}

using RO = CompositionRectangularObject;
INSTANTIATE_TEST_SUITE_P(
    Writers, WriterUndoTest,
    ::testing::Combine(
        ::testing::Values(
            UndoCase{"Rect", [](RO& o, CompositionTime t) { o.setRectForTime(Rect(1, 2, 3, 4), t); },
                     [](const RO& o, CompositionTime t) { return QVariant::fromValue(o.rectForTime(t)); }},
            UndoCase{"Scaling", [](RO& o, CompositionTime t) { o.setScalingFactorForTime(3, t); },
                     [](const RO& o, CompositionTime t) { return QVariant::fromValue(o.rectForTime(t)); }},
            UndoCase{"Rotation", [](RO& o, CompositionTime t) { o.setRotationForTime(33, t); },
                     [](const RO& o, CompositionTime t) { return QVariant(o.rotationForTime(t)); }},
            UndoCase{"Opacity", [](RO& o, CompositionTime t) { o.setOpacityForTime(0.4f, t); },
                     [](const RO& o, CompositionTime t) { return QVariant(o.opacityForTime(t)); }},
            UndoCase{"FrameThickness", [](RO& o, CompositionTime t) { o.setFrameThicknessForTime(6, t); },
                     [](const RO& o, CompositionTime t) { return QVariant(o.frameThicknessForTime(t)); }},
            UndoCase{"FrameColor", [](RO& o, CompositionTime t) { o.setFrameColorForTime(Color::blueColor(), t); },
                     [](const RO& o, CompositionTime t) { return QVariant::fromValue(o.frameColorForTime(t)); }},
            UndoCase{"DrawsFrame", [](RO& o, CompositionTime t) { o.setDrawsFrameForTime(true, t); },
                     [](const RO& o, CompositionTime t) { return QVariant(o.drawsFrameAtTime(t)); }},
            UndoCase{"ShadowColor", [](RO& o, CompositionTime t) { o.setShadowColorForTime(Color::redColor(), t); },
                     [](const RO& o, CompositionTime t) { return QVariant::fromValue(o.shadowColorForTime(t)); }},
            UndoCase{"ShadowOpacity", [](RO& o, CompositionTime t) { o.setShadowOpacityForTime(0.9f, t); },
                     [](const RO& o, CompositionTime t) { return QVariant(o.shadowOpacityForTime(t)); }},
            UndoCase{"ShadowRadius", [](RO& o, CompositionTime t) { o.setShadowRadiusForTime(1, t); },
                     [](const RO& o, CompositionTime t) { return QVariant(o.shadowRadiusForTime(t)); }},
            UndoCase{"ShadowAngle", [](RO& o, CompositionTime t) { o.setShadowAngleForTime(90, t); },
                     [](const RO& o, CompositionTime t) { return QVariant(o.shadowAngleForTime(t)); }},
            UndoCase{"ShadowDistance", [](RO& o, CompositionTime t) { o.setShadowDistanceForTime(12, t); },
                     [](const RO& o, CompositionTime t) { return QVariant(o.shadowDistanceForTime(t)); }},
            UndoCase{"DrawsShadow", [](RO& o, CompositionTime t) { o.setDrawsShadowForTime(true, t); },
                     [](const RO& o, CompositionTime t) { return QVariant(o.drawsShadowAtTime(t)); }},
            UndoCase{"CornerRadius", [](RO& o, CompositionTime t) { o.setCornerRadiusForTime(8, t); },
                     [](const RO& o, CompositionTime t) { return QVariant(o.cornerRadiusForTime(t)); }},
            UndoCase{"Nudge", [](RO& o, CompositionTime t) { o.increaseXByForTime(10, t); },
                     [](const RO& o, CompositionTime t) { return QVariant(o.xPositionForTime(t)); }},
            UndoCase{"Align", [](RO& o, CompositionTime t) { o.alignWithValueAtTime(2, 640, t); },
                     [](const RO& o, CompositionTime t) { return QVariant::fromValue(o.rectForTime(t)); }}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Animated" : "Still");
    });

TEST_F(RectangularTest, LinkingATransitionIsUndoable) {
  auto o = picture();
  auto tr = transition();
  endPass();
  o->setToTransition(tr);
  endPass();
  um->undo();
  EXPECT_FALSE(o->hasToTransition());
  um->redo();
  EXPECT_EQ(o->toTransition(), tr);
}

}  // namespace
}  // namespace tvx
