// Pointer editing on the canvas as scripted event tables: what a press hits (handles, objects,
// helper lines, empty canvas), the selection it makes, and what the drag steps write into the
// model; one undo step per press.

#include "CanvasEditFixture.h"

namespace tvx::test {
namespace {

using canvas::kNoHandle;

class CanvasPointer : public CanvasEditFixture {};

TEST_F(CanvasPointer, CornerSquaresIncludeOnlyTheirLowerAndLeftEdges) {
  struct Case {
    Point press;
    int handle;
  } cases[] = {
      {{100, 100}, 0},        // exactly on the lower-left corner
      {{88, 100}, 0},         // 12 left
      {{100, 88}, 0},         // 12 below
      {{311.99f, 250}, 2},    // just inside the upper-right square
      {{312, 250}, kNoHandle},  // 12 right of the upper-right corner
      {{300, 262}, kNoHandle},  // 12 above it
  };
  for (double zoom : {1.0, 2.0}) {
    host.zoom = zoom;  // the squares are canvas units, whatever the zoom
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "zoom " << zoom << " at " << c.press.x << ", " << c.press.y);
      select({image});
      tool->mouseDown(at(c.press.x, c.press.y));
      EXPECT_EQ(tool->clickedHandle(), c.handle);
      tool->mouseUp(at(c.press.x, c.press.y));
    }
  }
}

TEST_F(CanvasPointer, ARotatedObjectsHandlesAreTestedInItsOwnFrame) {
  image->setRotationForTime(90, CompositionTime(0));
  const auto corners = image->rotatedHandlePositionsAtTime(CompositionTime(kNow));
  select({image});
  // Where the lower-left corner shows on screen, not where the unrotated one would be.
  tool->mouseDown(at(corners[0].x, corners[0].y));
  EXPECT_EQ(tool->clickedHandle(), 0);
  EXPECT_EQ(tool->clickedHandleObject(), image);
  tool->mouseUp(at(corners[0].x, corners[0].y));
  tool->mouseDown(at(100, 100));
  EXPECT_EQ(tool->clickedHandle(), kNoHandle);
  tool->mouseUp(at(100, 100));
}

TEST_F(CanvasPointer, ClicksSelectByModifier) {
  struct Step {
    Point press;
    canvas::CanvasModifiers modifiers;
    QStringList selection;
  } steps[] = {
      {{150, 150}, {}, {"Picture"}},
      {{150, 150}, kShift, {"Picture"}},  // Shift keeps an already selected object
      {{450, 350}, kShift, {"Picture", "Oval"}},
      {{150, 150}, kCommand, {"Oval"}},   // Command drops it
      {{150, 150}, kCommand, {"Oval", "Picture"}},
      {{600, 450}, {}, {}},               // empty canvas
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "press at " << s.press.x << ", " << s.press.y);
    tool->mouseDown(at(s.press.x, s.press.y, s.modifiers));
    tool->mouseUp(at(s.press.x, s.press.y, s.modifiers));
    EXPECT_EQ(selectedNames(), s.selection);
  }
}

TEST_F(CanvasPointer, TheUpperUnselectedObjectWinsAndASelectedGroupDragsTogether) {
  shape->setRectForTime(Rect(250, 200, 100, 100), CompositionTime(0));
  select({image});
  tool->mouseDown(at(270, 220));  // inside both; the shape is on the higher track
  tool->mouseUp(at(270, 220));
  EXPECT_EQ(selectedNames(), QStringList({"Oval"}));

  select({image, text});
  drag(Point(150, 150), {Point(160, 157), Point(170, 165)}, {}, kShift);  // Shift: no snapping
  EXPECT_EQ(selectedNames(), QStringList({"Picture", "Title"}));
  EXPECT_EQ(rectNow(image), Rect(120, 115, 200, 150));
  EXPECT_EQ(rectNow(text), Rect(320, 65, 120, 40));
  EXPECT_EQ(rectNow(shape), Rect(250, 200, 100, 100));
}

TEST_F(CanvasPointer, ARotationDragFollowsTheVerticalMovementSlowerFartherAside) {
  struct Case {
    Point to;
    canvas::CanvasModifiers during;
    float rotation;
  } cases[] = {
      {{150 + 300, 160}, {}, 0},      // 300 aside: nothing changes
      {{150 + 200, 160}, {}, 0},      // k = 0: nothing either
      {{150 + 100, 160}, {}, -5},     // 10 up at 100 aside: −5°
      {{150 - 100, 140}, {}, 5},
      {{150 + 100, 190}, kOption, -15},  // −20° in steps of 15°
      {{150 + 100, 184}, kOption, -15},  // −17°
      {{150 + 100, 164}, kOption, 0},    // −7°
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "to " << c.to.x << ", " << c.to.y);
    image->setRotationForTime(0, CompositionTime(0));
    select({});
    // Command on an unselected object selects it and makes the drag a rotation.
    drag(Point(150, 150), {c.to}, kCommand, c.during);
    EXPECT_FLOAT_EQ(image->rotationForTime(CompositionTime(kNow)), c.rotation);
    EXPECT_EQ(rectNow(image), Rect(100, 100, 200, 150));
  }
}

TEST_F(CanvasPointer, CornerDragsResize) {
  // The lower-right handle 100 right: 100 wider, proportionally taller, upper-left corner kept.
  select({image});
  drag(Point(300, 100), {Point(350, 100), Point(400, 100)});
  EXPECT_EQ(rectNow(image), Rect(100, 25, 300, 225));
  // With Option the proportions go.
  image->setRectForTime(Rect(100, 100, 200, 150), CompositionTime(0));
  select({image});
  drag(Point(300, 250), {Point(330, 260)}, {}, kOption);
  EXPECT_EQ(rectNow(image), Rect(100, 100, 230, 160));
  // Texts resize freely.
  select({text});
  drag(Point(420, 90), {Point(450, 110)});
  EXPECT_EQ(rectNow(text), Rect(300, 50, 150, 60));
  // Past the opposite edge the size stays at the last accepted one.
  select({text});
  drag(Point(450, 110), {Point(400, 110), Point(250, 110)});
  EXPECT_EQ(rectNow(text), Rect(300, 50, 100, 60));
}

TEST_F(CanvasPointer, AnObjectWithoutAnOriginalSizeResizesFreely) {
  auto blank = makeImage(QString(), 6, 0, 10, "Blank", Rect(40, 300, 80, 60));
  container->recacheObjectsAndTransitions();
  ASSERT_FALSE(blank->wantsNonProportionalResizingByDefault());
  ASSERT_TRUE(blank->originalSize().width == 0 || blank->originalSize().height == 0);
  select({blank});
  drag(Point(120, 360), {Point(140, 380)});
  EXPECT_EQ(rectNow(blank), Rect(40, 300, 100, 80));
}

TEST_F(CanvasPointer, AMarqueeSelectsWhatItTouches) {
  tool->mouseDown(at(600, 20));
  EXPECT_TRUE(tool->isInDragSelection());
  EXPECT_EQ(tool->dragSelectionRect(), Rect(600, 20, 1, 1));
  EXPECT_TRUE(selectedNames().isEmpty());
  tool->mouseDragged(at(410, 70));  // reaches into the text (300–420, 50–90)
  EXPECT_EQ(tool->dragSelectionRect(), Rect(410, 20, 190, 50));
  EXPECT_EQ(selectedNames(), QStringList({"Title"}));
  EXPECT_TRUE(tool->marqueeTimerRunning());
  clock.advance(0.05);
  EXPECT_FLOAT_EQ(tool->dragSelectionProgress(), 0.1f);
  tool->mouseDragged(at(50, 290));  // and the picture; the later image is not visible now
  EXPECT_EQ(selectedNames(), QStringList({"Picture", "Title"}));
  tool->mouseUp(at(50, 290));
  EXPECT_FALSE(tool->isInDragSelection());
  EXPECT_FALSE(tool->marqueeTimerRunning());
}

TEST_F(CanvasPointer, HelperLinesAreGrabbedWithinFiveUnitsAndLeaveTheListOnTheFirstStep) {
  host.lines = {helperLine(false, 400), helperLine(true, 50)};
  select({image});
  const qsizetype steps = document->undoManager()->undoStepCount();
  tool->mouseDown(at(55, 150));  // 5 away: not grabbed, a press on the canvas
  EXPECT_EQ(tool->indexOfHelperLineToBeDragged(), -1);
  tool->mouseUp(at(55, 150));

  tool->mouseDown(at(54.9f, 150));
  EXPECT_EQ(tool->indexOfHelperLineToBeDragged(), 1);
  EXPECT_FALSE(tool->undoGroupingBegun());
  EXPECT_TRUE(selectedNames().isEmpty());  // the earlier press on empty canvas cleared it
  host.rulerMarks.clear();
  tool->mouseDragged(at(80, 150));
  EXPECT_EQ(host.draggedLines, QList<QVariantMap>({helperLine(true, 50)}));
  EXPECT_EQ(host.lines, QVariantList({helperLine(false, 400)}));
  EXPECT_EQ(host.rulerMarks, QList<Point>({Point(-1, -1)}));
  tool->endPress();  // the drag session returned
  EXPECT_EQ(document->undoManager()->undoStepCount(), steps);
}

TEST_F(CanvasPointer, ADoubleClickSelectsAndShowsTheProperties) {
  tool->mouseDown(at(450, 350, {}, 2));
  tool->mouseUp(at(450, 350, {}, 2));
  EXPECT_EQ(selectedNames(), QStringList({"Oval"}));
  EXPECT_EQ(host.propertiesShown, 1);
}

TEST_F(CanvasPointer, ObjectsOnLockedTracksAreSelectedButNotChanged) {
  image->containerTrack()->setTrackLocked(true);
  drag(Point(150, 150), {Point(180, 170)});
  EXPECT_EQ(selectedNames(), QStringList({"Picture"}));
  drag(Point(300, 100), {Point(400, 100)});
  select({});
  drag(Point(150, 150), {Point(250, 170)}, kCommand);
  EXPECT_EQ(selectedNames(), QStringList({"Picture"}));
  EXPECT_EQ(rectNow(image), Rect(100, 100, 200, 150));
  EXPECT_FLOAT_EQ(image->rotationForTime(CompositionTime(kNow)), 0);
}

TEST_F(CanvasPointer, APressIsOneUndoStep) {
  UndoManager* undo = document->undoManager();
  drainEvents();
  const qsizetype steps = undo->undoStepCount();
  select({image, text});
  drag(Point(150, 150), {Point(160, 150), Point(170, 160), Point(190, 170)}, {}, kShift);
  EXPECT_EQ(undo->groupingLevel(), 0);
  drainEvents();
  EXPECT_EQ(undo->undoStepCount(), steps + 1);
  undo->undo();
  EXPECT_EQ(rectNow(image), Rect(100, 100, 200, 150));
  EXPECT_EQ(rectNow(text), Rect(300, 50, 120, 40));
  // A press the view ends without a release (focus loss, window close) closes its group too.
  tool->mouseDown(at(150, 150));
  tool->mouseDragged(at(170, 170, kShift));
  EXPECT_TRUE(tool->undoGroupingBegun());
  tool->endPress();
  EXPECT_EQ(undo->groupingLevel(), 0);
}

TEST_F(CanvasPointer, AnOptionDragMovesTheWholeLifetime) {
  image->enableAnimations();
  image->setRectForTime(Rect(100, 100, 200, 150), CompositionTime(0));
  image->setRectForTime(Rect(300, 100, 200, 150), CompositionTime(5));
  select({image});
  drag(Point(150, 150), {Point(160, 155), Point(170, 170)}, kOption, kOption);
  EXPECT_EQ(image->rectForTime(CompositionTime(0)), Rect(120, 120, 200, 150));
  EXPECT_EQ(image->rectForTime(CompositionTime(5)), Rect(320, 120, 200, 150));
}

TEST_F(CanvasPointer, EffectModesDragTheCentreAndTheMaskInTheObjectsFrame) {
  image->noneAnimationState()->insertEffect(imageEffectDescription(QStringLiteral("CIGaussianBlur")), 0);
  const QString blur = QStringLiteral("CIGaussianBlur");
  host.effectName = blur;
  select({image});
  FilterChain chain(*image);
  const CompositionTime t(kNow);

  // Centre mode: only the centre handle (local (100, 75), on the canvas (200, 175)) is active.
  host.mode = canvas::kEffectCenterMode;
  ASSERT_EQ(chain.normalizedCenterForEffect(blur, t), Point(100, 75));
  // A corner is no handle in this mode: the press takes the body.
  tool->mouseDown(at(100, 100));
  EXPECT_EQ(tool->clickedHandle(), kNoHandle);
  tool->mouseUp(at(100, 100));
  tool->mouseDown(at(205, 178));
  EXPECT_EQ(tool->clickedHandle(), canvas::kEffectCenterHandle);
  tool->mouseUp(at(205, 178));
  drag(Point(205, 178), {Point(215, 183)});
  EXPECT_EQ(chain.normalizedCenterForEffect(blur, t), Point(115, 83));
  EXPECT_EQ(rectNow(image), Rect(100, 100, 200, 150));

  // Mask mode: a corner resizes the mask freely, the body moves it.
  host.mode = canvas::kEffectMaskMode;
  select({image});
  ASSERT_EQ(chain.normalizedMaskEffect(blur, t), Rect(0, 0, 200, 150));
  drag(Point(300, 250), {Point(280, 240)});
  EXPECT_EQ(chain.normalizedMaskEffect(blur, t), Rect(0, 0, 180, 140));
  select({image});
  drag(Point(150, 150), {Point(160, 160)}, {}, kShift);
  const Rect mask = chain.normalizedMaskEffect(blur, t);  // stored as fractions of the rect
  EXPECT_NEAR(mask.x(), 10, 1e-4);
  EXPECT_NEAR(mask.y(), 10, 1e-4);
  EXPECT_NEAR(mask.width(), 180, 1e-4);
  EXPECT_NEAR(mask.height(), 140, 1e-4);
  EXPECT_EQ(rectNow(image), Rect(100, 100, 200, 150));
}

TEST_F(CanvasPointer, APressDuringPlaybackStopsIt) {
  controller->startPlay();
  ASSERT_TRUE(controller->isPlaying());
  tool->mouseDown(at(150, 150));
  tool->mouseUp(at(150, 150));
  EXPECT_EQ(host.stops, 1);
  EXPECT_FALSE(controller->isPlaying());
  EXPECT_EQ(selectedNames(), QStringList({"Picture"}));
}

}  // namespace
}  // namespace tvx::test
