#include <gtest/gtest.h>

#include <limits>

#include "editor/canvas/core/CanvasGeometry.h"

namespace tvx::canvas {
namespace {

constexpr float kRuler = 18;

struct LayoutCase {
  Size pane;
  Size canvas;
  float scale;
  Rect frame;
};

TEST(CanvasLayout, ScalesToFitNeverEnlargesAndCentres) {
  const LayoutCase cases[] = {
      // Room enough: 100 %, centred in what the rulers and the 6-point margins leave.
      {{1000, 800}, {640, 480}, 1.0f, Rect(6 + kRuler + 165, 6 + 145, 640, 480)},
      // Exactly enough room.
      {{640 + kRuler + 12, 480 + kRuler + 12}, {640, 480}, 1.0f, Rect(6 + kRuler, 6, 640, 480)},
      // Too narrow: the width decides, the height follows it.
      {{320 + kRuler + 12, 800}, {640, 480}, 0.5f, Rect(6 + kRuler, 6 + 265, 320, 240)},
      // Too low: the height decides.
      {{1000, 240 + kRuler + 12}, {640, 480}, 0.5f, Rect(6 + kRuler + 325, 6, 320, 240)},
  };
  for (const auto& c : cases) {
    const CanvasLayout l = layoutCanvas(c.pane, c.canvas, kRuler, kRuler);
    SCOPED_TRACE(testing::Message() << c.pane.width << "x" << c.pane.height);
    EXPECT_FLOAT_EQ(l.scale, c.scale);
    EXPECT_EQ(l.canvasFrame, c.frame);
    EXPECT_EQ(l.canvasBounds, c.canvas);
  }
}

TEST(CanvasLayout, RulersFrameTheCanvasTwoPointsLonger) {
  const CanvasLayout l = layoutCanvas({1000, 800}, {640, 480}, kRuler, kRuler);
  const Rect f = l.canvasFrame;
  EXPECT_EQ(l.verticalRulerFrame, Rect(f.x() - kRuler, f.y() - 2, kRuler, 482));
  EXPECT_EQ(l.horizontalRulerFrame, Rect(f.x() - 2, f.maxY(), 642, kRuler));
}

TEST(CanvasLayout, HalvesRoundAwayFromZero) {
  EXPECT_EQ(roundHalfAway(2.5), 3);
  EXPECT_EQ(roundHalfAway(-2.5), -3);
  EXPECT_EQ(roundHalfAway(0.49), 0);
  // 1 point of spare width: half of it rounds up to 1, not down to 0.
  const CanvasLayout l = layoutCanvas({640 + kRuler + 12 + 1, 480 + kRuler + 12}, {640, 480}, kRuler, kRuler);
  EXPECT_EQ(l.canvasFrame.x(), 6 + kRuler + 1);
  // A pane smaller than its margins shows nothing rather than a negative size.
  const CanvasLayout tiny = layoutCanvas({10, 10}, {640, 480}, kRuler, kRuler);
  EXPECT_EQ(tiny.canvasFrame.size, Size(0, 0));
}

TEST(CanvasZoom, CanvasUnitsPerScreenPoint) {
  EXPECT_FLOAT_EQ(zoomFactor(640, 640), 1);
  EXPECT_FLOAT_EQ(zoomFactor(640, 320), 2);
  EXPECT_FLOAT_EQ(zoomFactor(640, 0), 1);  // not laid out yet
}

TEST(RulerMarks, MinorSpacingFollowsTheScale) {
  struct Case {
    float scale;
    int step;
    int firstMinor;  // first minor mark's position, −1 for none
  };
  const Case cases[] = {{1.0f, 20, 22}, {0.4f, 50, 22}, {0.3f, 0, -1}};
  for (const auto& c : cases) {
    const RulerMarks m = rulerMarks(640 * c.scale, c.scale);
    SCOPED_TRACE(c.scale);
    EXPECT_EQ(m.minorStep, c.step);
    if (c.firstMinor < 0) {
      EXPECT_TRUE(m.minors.isEmpty());
    } else {
      ASSERT_FALSE(m.minors.isEmpty());
      EXPECT_EQ(m.minors.first(), c.firstMinor);
    }
  }
  const RulerMarks full = rulerMarks(640, 1);
  ASSERT_EQ(full.majors.size(), 7);
  EXPECT_EQ(full.majors.last().label, 600);
  EXPECT_FLOAT_EQ(full.majors.last().position, 600);
  // Minor marks stop short of the ruler's far end: 622 passes, 642 would be past 640 − 1.
  EXPECT_EQ(full.minors.last(), 622);
}

TEST(RulerMarks, LabelsOnEveryNthMajorKeepTheirGap) {
  struct Case {
    float spacing, widest, gap;
    int every;
  };
  const Case cases[] = {{100, 25, 6, 1}, {31, 25, 6, 1}, {30, 25, 6, 2}, {15, 25, 6, 5},
                        {6, 25, 6, 10}, {0.5f, 25, 6, 100}, {0, 25, 6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spacing);
    EXPECT_EQ(rulerLabelEvery(c.spacing, c.widest, c.gap), c.every);
  }
}

TEST(RulerMarker, LabelFlipsNearTheEndAndHidesOutside) {
  auto m = rulerMarker(100, 640, 1, 20);
  ASSERT_TRUE(m);
  EXPECT_FLOAT_EQ(m->markX, 102);
  EXPECT_FLOAT_EQ(m->labelX, 108);
  m = rulerMarker(620, 640, 1, 20);
  ASSERT_TRUE(m);
  EXPECT_FLOAT_EQ(m->labelX, 622 - 6 - 20);
  EXPECT_FALSE(rulerMarker(-1, 640, 1, 20));
  EXPECT_FALSE(rulerMarker(641, 640, 1, 20));
  // At half size the marker sits at half the position and the whole canvas still counts.
  m = rulerMarker(1280, 640, 0.5f, 20);
  ASSERT_TRUE(m);
  EXPECT_FLOAT_EQ(m->markX, 642);
}

TEST(HandleSquares, HalfOpenTwentyFourUnitsRoundTheCorner) {
  const QList<Point> corners = cornerPoints(Rect(100, 100, 200, 100));
  struct Case {
    Point p;
    int handle;
  };
  const Case cases[] = {
      {{100, 100}, 0}, {{88, 100}, 0},   {{100, 88}, 0},  // on the corner, 12 left, 12 below
      {{112, 100}, -1}, {{100, 112}, -1},                 // 12 right, 12 above: outside
      {{300, 100}, 1}, {{300, 200}, 2},  {{100, 200}, 3}, {{200, 150}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
    EXPECT_EQ(cornerHandleAt(corners, c.p), c.handle);
  }
}

TEST(HelperLineRecords, OnlyABooleanAndAFiniteNumberPass) {
  const double inf = std::numeric_limits<double>::infinity();
  const QVariantList records = {
      QVariantMap{{"vertical", true}, {"position", 120.5}},
      QVariantMap{{"vertical", false}, {"position", 40}},
      QVariantMap{{"vertical", 1}, {"position", 10}},           // not a boolean
      QVariantMap{{"vertical", true}, {"position", "10"}},      // not a number
      QVariantMap{{"vertical", true}, {"position", inf}},       // not finite
      QVariantMap{{"vertical", true}, {"position", std::nan("")}},
      QVariantMap{{"vertical", true}},                          // no position
      QVariant(QStringLiteral("line")),
  };
  const QList<HelperLine> lines = helperLinesFromRecords(records, QStringLiteral("a test"));
  EXPECT_EQ(lines, (QList<HelperLine>{{true, 120.5f}, {false, 40}}));
  EXPECT_EQ(helperLinesFromRecords(helperLineRecords(lines), QStringLiteral("a test")), lines);
  // A drag's records need only a direction; the drag's position places them.
  const QList<bool> dragged = draggedHelperLineDirections(
      {QVariantMap{{"vertical", true}}, QVariantMap{{"vertical", false}}, QVariantMap{{"vertical", 0}}},
      QStringLiteral("a test"));
  EXPECT_EQ(helperLinesAt(dragged, Point(30, 70)), (QList<HelperLine>{{true, 30}, {false, 70}}));
}

}  // namespace
}  // namespace tvx::canvas
