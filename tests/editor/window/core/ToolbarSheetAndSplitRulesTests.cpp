// The toolbar's item rules, the canvas resize sheet's rules and the resize itself on a real
// container, and the split views' divider limits.

#include "WindowControllerFixture.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionShapeObject.h"
#include "editor/window/core/CanvasResizeRules.h"
#include "editor/window/core/EditorToolbarItems.h"
#include "editor/window/core/SplitViewLimits.h"

namespace tvx::test {
namespace {

// Checks the rules behind the toolbar, the canvas resize sheet and the split views. Most tests
// call plain functions with worked numbers. The toolbar's enabling rules and the resize itself
// need the fixture's container, because they depend on the objects in it, and aligning also on the
// controller's selection. CanvasResizeTest fills that container with shapes and pictures, and
// reads positions back from each shape's state.
TEST(EditorToolbarItems, StandInTheirFixedOrder) {
  using namespace toolbar;
  EXPECT_EQ(defaultItemIdentifiers(), (QStringList{kText, kShape, kAlign, kFlexibleSpace, kCanvasSize,
                                                   kRenderingQuality, kFlexibleSpace, kRecord, kSpace, kExport}));
  EXPECT_EQ(canvasSizeTitle(QSizeF(640, 480)), QStringLiteral("640 x 480"));
  // Each side is rounded to the nearest whole number; cutting off the fraction would show 1919.
  EXPECT_EQ(canvasSizeTitle(QSizeF(1919.6, 1080.2)), QStringLiteral("1920 x 1080"));
}

class ToolbarRulesTest : public WindowControllerFixture {};

TEST_F(ToolbarRulesTest, AlignNeedsTwoCanvasObjectsExportAVisibleOneRecordARecorder) {
  using namespace toolbar;
  const Services none;
  const Services all{true, true};
  // Must run before the first add, while the container is still empty; with both services on, only
  // the missing object can refuse the export.
  EXPECT_FALSE(validateToolbarItem(kExport, *controller, all)) << "empty composition";
  auto sound = add(0, 5, false);
  auto a = add(0, 5);
  EXPECT_TRUE(validateToolbarItem(kExport, *controller, all));
  EXPECT_FALSE(validateToolbarItem(kExport, *controller, none)) << "no export registered";
  EXPECT_FALSE(validateToolbarItem(kRecord, *controller, none));
  EXPECT_TRUE(validateToolbarItem(kRecord, *controller, all));

  auto b = add(0, 5);
  // Two objects are selected but one is a sound, so only one counts towards the two that aligning
  // needs.
  controller->setSelectedObjects({a, sound}, false);
  EXPECT_FALSE(validateToolbarItem(kAlign, *controller, all));
  controller->setSelectedObjects({a, b}, false);
  EXPECT_TRUE(validateToolbarItem(kAlign, *controller, all));
  for (const QString& id : {kText, kShape, kCanvasSize, kRenderingQuality})
    EXPECT_TRUE(validateToolbarItem(id, *controller, none)) << id.toStdString();
}

TEST(CanvasResizeRules, FieldsAreCappedWhileTypingAndRaisedWhenEditingEnds) {
  const struct {
    const char* text;
    bool ended;
    // The result is held between 100 and 4000, but the lower limit waits until editing ends: 50
    // must be allowed to stand while someone is typing 500. Text after the number is ignored, and
    // a number too big for an int must reach the cap instead of wrapping round.
    int value;
  } cases[] = {
      {"5000", false, 4000}, {"5000", true, 4000}, {"50", false, 50}, {"50", true, 100},
      {"abc", true, 100},    {"", true, 100},      {"-20", true, 100}, {"800px", true, 800},
      {" 640", false, 640},  {"99999999999999", false, 4000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(canvas_resize::limitedFieldValue(canvas_resize::integerValue(QString::fromLatin1(c.text)), c.ended), c.value)
        << c.text << (c.ended ? " (ended)" : "");
}

TEST(CanvasResizeRules, AnchorOffsets) {
  // The canvas grows by 160 by 120 and y counts upwards, so keeping the top left corner in place
  // moves objects up by the full 120, while the centre takes half of each.
  const QSizeF from(640, 480), to(800, 600);
  EXPECT_EQ(canvas_resize::anchorOffset(0, 0, from, to), QPointF(0, 120));
  EXPECT_EQ(canvas_resize::anchorOffset(1, 1, from, to), QPointF(80, 60));
  EXPECT_EQ(canvas_resize::anchorOffset(2, 2, from, to), QPointF(160, 0));
  EXPECT_EQ(canvas_resize::anchorOffset(1, 1, to, from), QPointF(-80, -60));
}

// A placement is the arrow, then its row and column in a grid of three by three. With the anchor
// at 0, 0 the cell to its right, 0, 1, holds Right when growing and Left when shrinking. The lists
// are compared in order, straight arrows before diagonal ones.
TEST(CanvasResizeRules, ArrowsPointAwayWhenGrowingAndTowardsWhenShrinking) {
  using A = canvas_resize::Arrow;
  using P = canvas_resize::ArrowPlacement;
  // Centre anchor, growing: the eight neighbours point outward.
  EXPECT_EQ(canvas_resize::arrowPlacements(1, 1, true, true),
            (QList<P>{{A::Left, 1, 0}, {A::Right, 1, 2}, {A::Up, 0, 1}, {A::Down, 2, 1}, {A::UpLeft, 0, 0},
                      {A::UpRight, 0, 2}, {A::DownLeft, 2, 0}, {A::DownRight, 2, 2}}));
  // Top-left anchor, shrinking: arrows from the far side towards it; nothing off the grid.
  EXPECT_EQ(canvas_resize::arrowPlacements(0, 0, false, false),
            (QList<P>{{A::Left, 0, 1}, {A::Up, 1, 0}, {A::UpLeft, 1, 1}}));
  // Top-left anchor, growing: only right, down and down-right fit.
  EXPECT_EQ(canvas_resize::arrowPlacements(0, 0, true, true),
            (QList<P>{{A::Right, 0, 1}, {A::Down, 1, 0}, {A::DownRight, 1, 1}}));
}

// A picture of a given unscaled size.
class SizedObject : public CompositionRectangularObject {
 public:
  Size size;
  Size originalSize() const override { return size; }
};

class CanvasResizeTest : public WindowControllerFixture {
 protected:
  Ref<CompositionShapeObject> shape(Rect r) {
    auto s = alloc<CompositionShapeObject>();
    s->initWithCompositionObjectsContainerAndShapeKind(container, CompositionShapeObject::kOval);
    s->setStartTimeEndTime(CompositionTime(0), CompositionTime(4));
    container->addObject(s);
    if (auto st = std::dynamic_pointer_cast<CompositionRectangularState>(s->noneAnimationState())) st->setRect(r);
    return s;
  }
  Ref<SizedObject> picture(float w, float h) {
    auto o = alloc<SizedObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(0), CompositionTime(4));
    o->size = Size(w, h);
    container->addObject(o);
    return o;
  }
  Rect rectOf(const Ref<CompositionShapeObject>& s) {
    auto st = std::dynamic_pointer_cast<CompositionRectangularState>(s->noneAnimationState());
    return st ? st->rect() : Rect();
  }
};

TEST_F(CanvasResizeTest, OneUndoRevertsTheSizeAndEveryObject) {
  container->setCanvasSize(QSizeF(640, 480));
  auto a = shape(Rect(10, 20, 100, 50));
  auto b = shape(Rect(300, 200, 40, 40));
  auto* undo = document->undoManager();
  // Without grouping by event, one undo covers everything only if resizeCanvas groups its own
  // changes. Clearing the stack drops the setup's steps, so canUndo being false at the end shows
  // that the resize left a single step.
  undo->setGroupsByEvent(false);
  undo->removeAllActions();

  canvas_resize::resizeCanvas(*container, undo, QSizeF(800, 600), 1, 1);
  EXPECT_EQ(container->canvasSize(), QSizeF(800, 600));
  EXPECT_EQ(rectOf(a), Rect(90, 80, 100, 50));
  EXPECT_EQ(rectOf(b), Rect(380, 260, 40, 40));
  undo->undo();
  EXPECT_EQ(container->canvasSize(), QSizeF(640, 480));
  EXPECT_EQ(rectOf(a), Rect(10, 20, 100, 50));
  EXPECT_EQ(rectOf(b), Rect(300, 200, 40, 40));
  EXPECT_FALSE(undo->canUndo());
}

TEST_F(CanvasResizeTest, LargestSizeTakesWidthAndHeightSeparatelyAndSkipsSounds) {
  add(0, 4, false);
  EXPECT_FALSE(canvas_resize::largestObjectSize(*container).has_value()) << "sounds only";
  picture(1920, 1080);
  picture(500, 1200);
  const auto largest = canvas_resize::largestObjectSize(*container);
  ASSERT_TRUE(largest.has_value());
  // The width comes from the first picture and the height from the second, so the result matches
  // neither.
  EXPECT_EQ(toolbar::canvasSizeTitle(*largest), QStringLiteral("1920 x 1200"));
}

TEST(SplitViewLimits, DividerRangesFollowTheWindowFrame) {
  const auto h = split_views::horizontalDividerRange(900);
  EXPECT_EQ(h.minimum, 512);
  EXPECT_EQ(h.maximum, 644);
  const auto v = split_views::verticalDividerRange(1200);
  EXPECT_EQ(v.minimum, 570);
  EXPECT_EQ(v.maximum, 920);
  EXPECT_EQ(split_views::constrainDivider(100, h), 512);
  EXPECT_EQ(split_views::constrainDivider(700, h), 644);
  EXPECT_EQ(split_views::constrainDivider(600, h), 600);
  // Too small a window for both limits: neither squeezes the other pane.
  EXPECT_EQ(split_views::constrainDivider(420, split_views::horizontalDividerRange(740)), 420);
  // Six wide and centred on the pane's left edge, from 897 to 903; the horizontal strip instead
  // starts at the rectangle's own y and takes 10 of its 36.
  EXPECT_EQ(split_views::verticalGrabStrip(QRectF(900, 0, 300, 700)), QRectF(897, 0, 6, 700));
  EXPECT_EQ(split_views::horizontalGrabStrip(QRectF(0, 520, 900, 36)), QRectF(0, 520, 900, 10));
}

}  // namespace
}  // namespace tvx::test
