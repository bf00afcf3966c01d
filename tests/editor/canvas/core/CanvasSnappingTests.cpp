// The edit snapshot and snapping: which positions attract a dragged object, the tolerance of
// two screen points, the order that breaks ties, the matched guides and when snapping is off.

#include "CanvasEditFixture.h"

namespace tvx::test {
namespace {

class CanvasSnapping : public CanvasEditFixture {
 protected:
  // Presses inside the picture and drags it so that its left edge lands `x` units right of
  // the canvas's left edge (y unchanged); the picture's left edge afterwards.
  float dragLeftEdgeTo(float x, canvas::CanvasModifiers atPress = {}, canvas::CanvasModifiers during = {}) {
    const float dx = x - 100;
    drag(Point(150, 150), {Point(150 + dx * 0.5f, 150), Point(150 + dx, 150)}, atPress, during);
    return rectNow(image).x();
  }
};

TEST_F(CanvasSnapping, AnEdgeWithinTwoScreenPointsSnapsExactly) {
  struct Case {
    double zoom;
    float leftEdge;
    float expected;
  } cases[] = {
      {1, 2, 0},      // 2 units: snaps
      {1, 2.5f, 2.5f},  // 2.5 units: does not
      {1, -2, 0},     // from the other side
      {2, 4, 0},      // exactly 2 × zoom: the bounds are inclusive
      {2, 4.5f, 4.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << ", edge at " << c.leftEdge);
    image->setRectForTime(Rect(100, 100, 200, 150), CompositionTime(0));
    host.zoom = c.zoom;
    EXPECT_FLOAT_EQ(dragLeftEdgeTo(c.leftEdge), c.expected);
    EXPECT_FLOAT_EQ(rectNow(image).y(), 100);
    EXPECT_EQ(rectNow(image).size, Size(200, 150));
  }
}

TEST_F(CanvasSnapping, TheMinimumEdgeComesFirst) {
  // Left edge 1.5 from x = 0, right edge 1 from a helper line: the left edge decides.
  host.lines = {helperLine(true, 202.5)};
  EXPECT_FLOAT_EQ(dragLeftEdgeTo(1.5f), 0);
  // Among the candidates, other objects come before helper lines before the canvas: the
  // text's left edge (300) wins over a helper line at 301 for a left edge at 300.5.
  image->setRectForTime(Rect(100, 100, 200, 150), CompositionTime(0));
  host.lines = {helperLine(true, 301)};
  EXPECT_FLOAT_EQ(dragLeftEdgeTo(300.5f), 300);
}

TEST_F(CanvasSnapping, HelperLinesAttractOnTheirAxis) {
  // Vertical lines give x positions, horizontal ones y positions; whether they are shown is
  // the view's drawing matter only.
  host.lines = {helperLine(true, 40), helperLine(false, 263)};
  drag(Point(150, 150), {Point(150 - 61, 150 + 12)});
  EXPECT_EQ(rectNow(image).origin, Point(40, 113));  // top edge 262 + 1 → 263
  // A record that is not a helper line attracts nothing.
  image->setRectForTime(Rect(100, 100, 200, 150), CompositionTime(0));
  host.lines = {QVariantMap{{"vertical", "yes"}, {"position", 40.0}}, helperLine(true, qInf())};
  drag(Point(150, 150), {Point(150 - 61, 150)});
  EXPECT_FLOAT_EQ(rectNow(image).x(), 39);
}

TEST_F(CanvasSnapping, CandidatesComeFromOtherVisibleCanvasObjectsHelperLinesAndTheCanvas) {
  addRecording();
  host.lines = {helperLine(true, 33), helperLine(false, 44)};
  select({image, movie});
  QSet<QString> owners;
  QList<float> free;
  for (const auto& g : tool->horizontalSnappingIndexesAtMouseDown()) {
    if (auto o = g.object.lock())
      owners << o->name();
    else
      free << g.position;
  }
  // Not the selected objects, not the sound clip, not the image that appears only later.
  EXPECT_EQ(owners, QSet<QString>({"Oval", "Title"}));
  EXPECT_EQ(free, QList<float>({33, 0, 640, 320}));
  free.clear();
  for (const auto& g : tool->verticalSnappingIndexesAtMouseDown())
    if (!g.object.lock()) free << g.position;
  EXPECT_EQ(free, QList<float>({44, 0, 480, 240}));
  // The snapshot holds the selected canvas objects in selection order.
  ASSERT_EQ(tool->selectedObjectsInformationAtMouseDown().size(), 2u);
  EXPECT_EQ(tool->selectedObjectsInformationAtMouseDown()[0].object.lock(), image);
  EXPECT_EQ(tool->selectedObjectsInformationAtMouseDown()[0].startRect, Rect(100, 100, 200, 150));
}

TEST_F(CanvasSnapping, ModifiersTurnSnappingOff) {
  // Shift during a step: no snapping in that step.
  EXPECT_FLOAT_EQ(dragLeftEdgeTo(1, {}, kShift), 1);
  // Option pressed only after the press: snapping stays on.
  image->setRectForTime(Rect(100, 100, 200, 150), CompositionTime(0));
  EXPECT_FLOAT_EQ(dragLeftEdgeTo(1, {}, kOption), 0);
}

TEST_F(CanvasSnapping, MatchedGuidesFollowTheDragAndGoOnRelease) {
  tool->mouseDown(at(150, 150));
  tool->mouseDragged(at(51, 150));  // left edge at 1 snaps to 0
  ASSERT_FLOAT_EQ(rectNow(image).x(), 0);
  QList<float> xs;
  for (const auto& g : tool->activeHorizontalGuides()) xs << g.position;
  EXPECT_EQ(xs, QList<float>({0}));
  EXPECT_TRUE(tool->activeVerticalGuides().isEmpty());
  tool->mouseUp(at(51, 150));
  EXPECT_TRUE(tool->activeHorizontalGuides().isEmpty());
  // With nothing selected nothing matches, even where an edge lies on a candidate.
  select({});
  tool->redoSnappingIndexes();
  EXPECT_TRUE(tool->activeHorizontalGuides().isEmpty());
  EXPECT_TRUE(tool->activeVerticalGuides().isEmpty());
  EXPECT_TRUE(tool->snapToObjectsToHighlight().isEmpty());
}

TEST_F(CanvasSnapping, GuidesNameTheObjectsTheyBelongTo) {
  // The picture's left edge meets the text's left edge (300), and so its right edge meets the
  // shape's (500).
  select({image});
  tool->mouseDown(at(150, 150));
  tool->mouseDragged(at(351, 150));
  ASSERT_FLOAT_EQ(rectNow(image).x(), 300);
  EXPECT_EQ(tool->snapToObjectsToHighlight(), QList<Ref<CompositionBaseObject>>({shape, text}));
  tool->mouseUp(at(351, 150));
}

}  // namespace
}  // namespace tvx::test
