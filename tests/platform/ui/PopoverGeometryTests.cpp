// Pop-over geometry: the frame for each direction, the content frame, the outline's vertices,
// keeping a pop-over on its screen, resizing and the move-back bookkeeping.

#include "platform/ui/PopoverGeometry.h"

#include <gtest/gtest.h>

namespace tvx::popover {
namespace {

struct FrameCase {
  int direction;
  Rect frame;
  Rect content;  // in window coordinates
};

TEST(PopoverGeometry, FrameAndContentPerDirection) {
  // Content 200 x 100 pointing at (500, 400).
  const FrameCase cases[] = {
      {1, {400, 278, 200, 116}, {6, 6, 188, 88}},
      {2, {400, 406, 200, 116}, {6, 22, 188, 88}},
      {3, {272, 350, 216, 100}, {6, 6, 188, 88}},
      {4, {500, 350, 216, 100}, {22, 6, 188, 88}},
      {0, {500, 350, 216, 100}, {22, 6, 188, 88}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction);
    const Rect f = windowFrame({200, 100}, {500, 400}, c.direction);
    EXPECT_EQ(f, c.frame);
    const Rect cf = contentFrame({0, 0, f.width(), f.height()}, normalizedDirection(c.direction));
    EXPECT_EQ(cf, c.content);
    // The caller's view ends 12 narrower and 12 lower than it was made.
    EXPECT_EQ(cf.width(), 200 - 12);
    EXPECT_EQ(cf.height(), 100 - 12);
  }
  EXPECT_EQ(contentFrame({0, 0, 100, 100}, 7), Rect(6, 6, 88, 88));
}

std::vector<Point> vertices(const Path& p) {
  std::vector<Point> out;
  for (int i = 0; i < p.elementCount(); ++i) {
    Point pts[3];
    const auto type = p.elementAt(i, pts);
    if (type == PathElementType::MoveTo || type == PathElementType::LineTo) out.push_back(pts[0]);
    if (type == PathElementType::CurveTo) out.push_back(pts[2]);
  }
  return out;
}

TEST(PopoverGeometry, OutlineVerticesCarryThePointerOnItsSide) {
  // Window 216 x 100 pointing left: content frame L 22, B 6, R 210, T 94; pointer at c = 50.
  const Path left = outlinePath({0, 0, 216, 100}, 4, {});
  const std::vector<Point> expected = {
      {36, 6}, {196, 6}, {210, 20}, {210, 80}, {196, 94}, {36, 94}, {22, 80},
      {22, 66}, {6, 50}, {22, 34}, {22, 20}, {36, 6}};
  EXPECT_EQ(vertices(left), expected);
  EXPECT_EQ(left.elementAt(left.elementCount() - 1), PathElementType::ClosePath);
  // Corners are one curve each with both control points on the corner.
  Point pts[3];
  ASSERT_EQ(left.elementAt(2, pts), PathElementType::CurveTo);
  EXPECT_EQ(pts[0], Point(210, 6));
  EXPECT_EQ(pts[1], Point(210, 6));

  // Top pointer moved sideways by 10: tip at m = L + cw/2 + 10.
  PointerState shifted;
  shifted.xTriangleDelta = 10;
  const auto top = vertices(outlinePath({0, 0, 200, 116}, 1, shifted));
  const std::vector<Point> topTriangle = {{126, 94}, {110, 110}, {94, 94}};
  EXPECT_EQ(std::vector<Point>(top.begin() + 5, top.begin() + 8), topTriangle);

  // Bottom pointer's tip 16 below the content frame's bottom.
  const auto bottom = vertices(outlinePath({0, 0, 200, 116}, 2, {}));
  EXPECT_EQ(bottom[2], Point(100, 6));

  // A fixed right pointer stands fixedTriangleY below the content frame's top.
  PointerState fixed;
  fixed.fix({0, 0, 216, 100});
  EXPECT_EQ(fixed.fixedTriangleY, 50);
  fixed.fixedTriangleY += 20;
  fixed.fix({0, 0, 216, 300});  // a second fix does nothing
  EXPECT_EQ(fixed.fixedTriangleY, 70);
  const auto right = vertices(outlinePath({0, 0, 216, 100}, 3, fixed));
  EXPECT_EQ(right[4], Point(194 + 16, 94 - 70));
}

TEST(PopoverGeometry, CloseWidgetOverhangsTheTopRightCorner) {
  const Rect w = closeWidgetRect({22, 6, 188, 88});
  EXPECT_FLOAT_EQ(w.x(), 195);
  EXPECT_FLOAT_EQ(w.y(), 79);
  EXPECT_NEAR(w.maxX() - 210, 7.8, 1e-4);
  EXPECT_NEAR(w.maxY() - 94, 7.8, 1e-4);
}

struct UnclipCase {
  const char* name;
  Rect frame;
  Rect expectedFrame;
  float pointerXBy, pointerYBy, mainWindowDx;
  bool fixes;
};

TEST(PopoverGeometry, KeepingOnTheScreen) {
  const Rect screen{0, 0, 1000, 800};
  // Frames 200 x 100: limit = 100 - 36 = 64.
  const UnclipCase cases[] = {
      {"inside", {100, 100, 200, 100}, {100, 100, 200, 100}, 0, 0, 0, false},
      {"left by 30", {-30, 100, 200, 100}, {0, 100, 200, 100}, -30, 0, 0, false},
      {"right by 50", {850, 100, 200, 100}, {800, 100, 200, 100}, 50, 0, 0, false},
      {"left by 64", {-64, 100, 200, 100}, {20, 100, 200, 100}, 0, 0, 84, false},
      {"right by 90", {890, 100, 200, 100}, {780, 100, 200, 100}, 0, 0, -110, false},
      {"bottom", {100, -40, 200, 100}, {100, 0, 200, 100}, 0, 40, 0, true},
      {"top", {100, 750, 200, 100}, {100, 680, 200, 100}, 0, -70, 0, true},
      {"bottom left", {-10, -40, 200, 100}, {0, 0, 200, 100}, -10, 40, 0, true},
      {"wholly below", {100, -500, 200, 100}, {100, 0, 200, 100}, 0, 500, 0, true},
      {"wholly right", {1500, 300, 200, 100}, {800, 300, 200, 100}, 700, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UnclipPlan plan = unclipPlan(c.frame, screen);
    EXPECT_EQ(plan.frame, c.expectedFrame);
    EXPECT_FLOAT_EQ(plan.pointerXBy, c.pointerXBy);
    EXPECT_FLOAT_EQ(plan.pointerYBy, c.pointerYBy);
    EXPECT_FLOAT_EQ(plan.mainWindowDx, c.mainWindowDx);
    EXPECT_EQ(plan.fixPointer, c.fixes);
  }
  // A screen that does not start at 0 (the second of two side by side).
  const UnclipPlan second = unclipPlan({1850, 100, 200, 100}, {1000, 0, 1000, 800});
  EXPECT_EQ(second.frame.x(), 1800);
}

TEST(PopoverGeometry, ResizeKeepsTopExceptForABottomPointer) {
  const Rect f{100, 300, 200, 116};
  for (int direction : {1, 3, 4}) {
    const Rect r = resizedToHeight(f, 200, direction);
    EXPECT_EQ(r.maxY(), f.maxY()) << direction;
    EXPECT_EQ(r.height(), 200);
  }
  EXPECT_EQ(resizedToHeight(f, 200, 2), Rect(100, 300, 200, 200));
  EXPECT_EQ(resizedToHeight(f, 50, 1), Rect(100, 366, 200, 50));
}

TEST(PopoverGeometry, OwnMovesOfTheMainWindowKeepTheMoveBack) {
  MoveBackTracker t;
  t.beginOwnMove({100, 50}, -110);
  EXPECT_EQ(t.moveBackDx(), 110);
  // An animated move reports its way and its end later; all of it is ours.
  EXPECT_TRUE(t.mainWindowMoved({40, 50}));
  EXPECT_TRUE(t.mainWindowMoved({-10, 50}));
  EXPECT_EQ(t.moveBackDx(), 110);
  // Then the user moves it (as a window manager would).
  EXPECT_FALSE(t.mainWindowMoved({-10, 80}));
  EXPECT_EQ(t.moveBackDx(), 0);

  MoveBackTracker resized;
  resized.beginOwnMove({100, 50}, 84);
  resized.mainWindowResized();
  EXPECT_EQ(resized.moveBackDx(), 0);

  // Late confirmations of the positions on the way, after the end, are still ours.
  MoveBackTracker late;
  late.beginOwnMove({100, 50}, 84);
  EXPECT_TRUE(late.mainWindowMoved({184, 50}));
  EXPECT_TRUE(late.mainWindowMoved({150, 50}));
  EXPECT_TRUE(late.mainWindowMoved({184, 50}));
  EXPECT_FALSE(late.mainWindowMoved({300, 50}));  // beyond the way: the user's
  EXPECT_EQ(late.moveBackDx(), 0);
}

}  // namespace
}  // namespace tvx::popover
