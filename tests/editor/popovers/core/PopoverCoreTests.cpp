// Where the timeline's pop-ups point, the refusal bubble's rule and the objects overview's rows,
// filter and choice, without a display.

#include <gtest/gtest.h>

#include "../../../support/lib/TestSupport.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTextObject.h"
#include "editor/popovers/core/ObjectsOverview.h"
#include "editor/popovers/core/PopoverAnchors.h"

namespace tvx::test {
namespace {

using namespace popovers;

// ---- anchors

struct NamePointCase {
  // Names the case in the failure message; the rectangles are x, y, width, height.
  const char* what;
  Rect body, name, visible;
  float textWidth;
  Point expected;
};

// The numbers follow one rule: start at the further right of the body's and the visible area's
// left edges, take the text width plus padding on both sides, stop at the body's right edge, and
// point at the middle. Text 50 wide gives 58, so 100 + 29 = 129. In the third case 108 is cut to
// the body's 40, giving 120; in the last only 380 to 400 is left, giving 390. The y of 44 is the
// body's top, 30, plus the name height, 14.
TEST(PopoverAnchors, NameEditorPointsBelowTheMiddleOfTheLabelAsDrawn) {
  // Name padding 4 (name rect 4 points into the body), name height 14.
  const NamePointCase cases[] = {
      {"label inside the body", {100, 30, 300, 60}, {104, 32, 200, 14}, {0, 0, 800, 400}, 50, {100 + 29, 44}},
      {"body starts before the visible left edge", {100, 30, 300, 60}, {104, 32, 200, 14}, {150, 0, 800, 400}, 50,
       {150 + 29, 44}},
      {"label cut at the body's right edge", {100, 30, 40, 60}, {104, 32, 30, 14}, {0, 0, 800, 400}, 100, {120, 44}},
      {"cut after the visible left edge", {100, 30, 300, 60}, {104, 32, 200, 14}, {380, 0, 800, 400}, 50, {390, 44}},
  };
  for (const auto& c : cases) EXPECT_EQ(nameEditorPoint(c.body, c.name, c.visible, c.textWidth), c.expected) << c.what;
}

TEST(PopoverAnchors, ClipEffectsPointAtTheVisibleCentreOfTheBody) {
  EXPECT_EQ(clipEffectsPoint({100, 30, 300, 60}, {0, 0, 800, 400}), Point(250, 60));
  // The visible strip from 200 to 300 lies evenly about the body's middle, so the answer stays
  // 250.
  EXPECT_EQ(clipEffectsPoint({100, 30, 300, 60}, {200, 0, 100, 400}), Point(250, 60));
  // Only 300 to 400 of the body is visible, so the point moves to the middle of that part.
  EXPECT_EQ(clipEffectsPoint({100, 30, 300, 60}, {300, 0, 800, 400}), Point(350, 60));
}

// The scroll view spans x from 50 to 650, which holds the point between 70 and 630. The y is the
// state's own middle, 120 + 5.
TEST(PopoverAnchors, TriggeredStateXIsHeldTwentyPointsInsideTheScrollView) {
  const Rect scroll(50, 100, 600, 200);
  // Mostly beyond the right edge: 20 inside the right edge.
  EXPECT_EQ(triggeredStatePoint({600, 120, 400, 10}, scroll), Point(630, 125));
  // Beyond the left edge: 20 inside the left edge.
  EXPECT_EQ(triggeredStatePoint({-300, 120, 100, 10}, scroll), Point(70, 125));
  // Inside: its middle.
  EXPECT_EQ(triggeredStatePoint({200, 120, 100, 10}, scroll), Point(250, 125));
}

TEST(PopoverAnchors, BubbleRisesSeventyFourPointsOnTheScreen) {
  // Screen points have y growing upwards, so rising adds to y.
  EXPECT_EQ(bubblePoint({300, 200}), Point(300, 274));
}

TEST(PopoverAnchors, BubbleIsKeptForTheSameKeyFrameReplacedForAnotherClosedByNil) {
  // Both values are 0 on purpose: keys are told apart by address, so equal contents still count as
  // another key frame.
  int a = 0, b = 0;
  struct Case {
    const void* open;
    const void* asked;
    BubbleStep step;
  } const cases[] = {
      {nullptr, &a, BubbleStep::Open},   {&a, &a, BubbleStep::Keep},         {&a, &b, BubbleStep::Replace},
      {&a, nullptr, BubbleStep::Close},  {nullptr, nullptr, BubbleStep::Nothing},
  };
  for (const auto& c : cases) EXPECT_EQ(bubbleStep(c.open, c.asked), c.step);
}

// The bodies together span x 50 to 600 and y 10 to 196; cutting that to the visible x range 100 to
// 500 gives a width of 400 and a height of 186.
TEST(PopoverAnchors, DragRectangleIsTheVisiblePartOfTheBodies) {
  const Rect visible(100, 0, 400, 300);
  EXPECT_TRUE(clipsDragRect({}, visible).isZero());
  EXPECT_EQ(clipsDragRect({{50, 10, 100, 80}, {200, 116, 400, 80}}, visible), Rect(100, 10, 400, 186));
  // Lane 2 starts at 2 * 106 = 212 and ends at 318, below the visible bottom of 300: the lane's
  // height is kept whole and only its x range comes from the visible area.
  EXPECT_EQ(laneImageSource(2, visible, 106), Rect(100, 212, 400, 106));
}

// ---- the objects overview

class ObjectsOverviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    document = create<CompositionDocument>();
    container = document->compositionObjectContainer();
  }
  // Adds a two-second text clip. The order of calls to this and shape() is the composition's
  // order, which decides between equal starts.
  Ref<CompositionBaseObject> text(const QString& name, double start) {
    auto o = alloc<CompositionTextObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(start + 2));
    o->setName(name);
    container->addObject(o);
    return o;
  }
  Ref<CompositionBaseObject> shape(const QString& name, double start) {
    auto o = alloc<CompositionShapeObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(start + 2));
    o->setName(name);
    container->addObject(o);
    return o;
  }
  // Reads names through arranged positions, so the result reflects both the sorting and the
  // filter.
  static QStringList names(const ObjectsOverviewList& list) {
    QStringList out;
    for (qsizetype i = 0; i < list.arranged().size(); ++i) out << list.arrangedRow(i).name;
    return out;
  }

  Ref<CompositionDocument> document;
  Ref<CompositionObjectsContainer> container;
};

// The objects are added out of order, so the sorted result cannot come from insertion order.
TEST_F(ObjectsOverviewTest, RowsCarryNameStartAndKindSortedByStart) {
  const auto outro = text(QStringLiteral("Outro"), 75.5);
  const auto box = shape(QStringLiteral("Box"), 3661.25);
  const auto intro = text(QStringLiteral("Intro"), 1.0);
  const ObjectsOverviewList list(*container, {});
  EXPECT_EQ(names(list), (QStringList{"Intro", "Outro", "Box"}));
  const QVariantMap row = list.arrangedRow(1).dictionary();
  EXPECT_EQ(row.value("name").toString(), "Outro");
  EXPECT_EQ(row.value("startTime").toString(), "00:01:15.50");
  EXPECT_EQ(row.value("kind").toString(), "Text");
  EXPECT_EQ(objectFromVariant<CompositionBaseObject>(row.value("representedObject")), outro);
  // 3661.25 s is one hour, one minute and 1.25 s.
  EXPECT_EQ(list.arrangedRow(2).startTime, "01:01:01.25");
  EXPECT_EQ(list.arrangedRow(2).kind, "Shape");
}

// B is added before A at the same start; sorting ties by name would swap them.
TEST_F(ObjectsOverviewTest, EqualStartsKeepTheCompositionsOrder) {
  text(QStringLiteral("B"), 2);
  text(QStringLiteral("A"), 2);
  text(QStringLiteral("C"), 1);
  EXPECT_EQ(names(ObjectsOverviewList(*container, {})), (QStringList{"C", "B", "A"}));
}

TEST_F(ObjectsOverviewTest, FilterIgnoresCaseAndDiacritics) {
  // All start at 1 s, so the rows keep the order in which they are added here.
  for (const char* n : {"Intro", "INTRO", "intro part", "Outro", "Íntrö", "Credits"})
    text(QString::fromUtf8(n), 1);
  ObjectsOverviewList list(*container, {});
  list.setFilter(QStringLiteral("intro"));
  EXPECT_EQ(names(list), (QStringList{"Intro", "INTRO", "intro part", QString::fromUtf8("Íntrö")}));
  // The filter text is folded as well as the names, so an accented capital form finds the same
  // four rows.
  list.setFilter(QString::fromUtf8("ÍNTRÖ"));
  EXPECT_EQ(list.arranged().size(), 4);
  // An empty filter brings every row back.
  list.setFilter(QString());
  EXPECT_EQ(list.arranged().size(), 6);
}

// Sorted by start, Early is row 0, Middle row 1 and Late row 2, so the editor's selection of Late
// and Early becomes rows 0 and 2.
TEST_F(ObjectsOverviewTest, SelectionStartsFromTheEditorsAndFollowsChoiceAndFilter) {
  const auto late = text(QStringLiteral("Late"), 9);
  const auto early = text(QStringLiteral("Early"), 1);
  const auto middle = text(QStringLiteral("Middle"), 5);
  ObjectsOverviewList list(*container, {late, early});
  EXPECT_EQ(list.selectedArranged(), (QList<qsizetype>{0, 2}));

  // Chosen rows answer their objects in the arranged order, whatever order they came in.
  EXPECT_EQ(list.choose({2, 1}), (QList<Ref<CompositionBaseObject>>{middle, late}));
  EXPECT_EQ(list.selectedArranged(), (QList<qsizetype>{1, 2}));

  // A selected row the filter hides is deselected; an empty choice selects nothing.
  list.setFilter(QStringLiteral("late"));
  // Clearing the filter does not bring Middle's selection back; only Late, which stayed visible,
  // is still selected.
  list.setFilter(QString());
  EXPECT_EQ(list.selectedArranged(), (QList<qsizetype>{2}));
  EXPECT_TRUE(list.choose({}).isEmpty());
  // A row number past the end is ignored, not an error.
  EXPECT_TRUE(list.choose({7}).isEmpty());
}

TEST_F(ObjectsOverviewTest, EmptyCompositionHasNoRows) {
  ObjectsOverviewList list(*container, {});
  list.setFilter(QStringLiteral("x"));
  EXPECT_TRUE(list.arranged().isEmpty());
  // Row 0 does not exist here, so it is out of range like any other.
  EXPECT_TRUE(list.choose({0}).isEmpty());
}

}  // namespace
}  // namespace tvx::test
