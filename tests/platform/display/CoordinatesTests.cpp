// The conversion between global (y-up, main screen's lower-left origin) and X server
// (top-left of the root window, y down) coordinates.

#include <gtest/gtest.h>

#include "platform/display/Coordinates.h"

using tvx::CoordinateSpace;

namespace {

struct RectCase {
  const char* name;
  QRect mainScreen;   // X server coordinates
  QRect serverRect;   // X server coordinates
  QRectF globalRect;  // the same pixels in global coordinates
};

const RectCase kRectCases[] = {
    {"whole main screen", {0, 0, 1280, 800}, {0, 0, 1280, 800}, {0, 0, 1280, 800}},
    {"top-left pixel", {0, 0, 1280, 800}, {0, 0, 1, 1}, {0, 799, 1, 1}},
    {"bottom-left pixel", {0, 0, 1280, 800}, {0, 799, 1, 1}, {0, 0, 1, 1}},
    {"window near the top", {0, 0, 1440, 900}, {200, 100, 800, 600}, {200, 200, 800, 600}},
    // A second screen to the left of the main one, both top-aligned.
    {"screen left of the main one", {1024, 0, 1440, 900}, {0, 0, 1024, 768}, {-1024, 132, 1024, 768}},
    // A screen above the main one: global y beyond the main screen's height.
    {"screen above the main one", {0, 600, 1280, 800}, {0, 0, 800, 600}, {0, 800, 800, 600}},
    {"screen below the main one", {0, 0, 1280, 800}, {0, 800, 1280, 1024}, {0, -1024, 1280, 1024}},
};

class RectConversion : public ::testing::TestWithParam<RectCase> {};

TEST_P(RectConversion, MapsBothWays) {
  const RectCase& c = GetParam();
  const CoordinateSpace space(c.mainScreen);
  EXPECT_EQ(space.toGlobal(c.serverRect), c.globalRect);
  EXPECT_EQ(space.toServer(c.globalRect), c.serverRect);
  EXPECT_EQ(space.toServerF(c.globalRect), QRectF(c.serverRect));
}

INSTANTIATE_TEST_SUITE_P(Table, RectConversion, ::testing::ValuesIn(kRectCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(CoordinateSpace, PointsFlipAroundTheMainScreensBottomEdge) {
  const CoordinateSpace space(QRect(100, 50, 1280, 800));
  // The main screen's top-left corner in X is its global top edge.
  EXPECT_EQ(space.toGlobal(QPointF(100, 50)), QPointF(0, 800));
  EXPECT_EQ(space.toGlobal(QPointF(400, 850)), QPointF(300, 0));
  EXPECT_EQ(space.toServer(QPointF(300, 0)), QPointF(400, 850));
  EXPECT_EQ(space.mainScreenFrame(), QRectF(0, 0, 1280, 800));
}

TEST(CoordinateSpace, FractionalRectanglesRoundEachEdgeSoNeighboursStayAdjacent) {
  const CoordinateSpace space(QRect(0, 0, 1000, 1000));
  const QRect a = space.toServer(QRectF(10.4, 20.6, 30.3, 10.0));
  const QRect b = space.toServer(QRectF(40.7, 20.6, 10.0, 10.0));
  EXPECT_EQ(a.x() + a.width(), b.x());  // right edge 40.7 rounds to 41 for both
  EXPECT_EQ(a, QRect(10, 969, 31, 10));
  // A negative size is taken as the same rectangle the other way round.
  EXPECT_EQ(space.toServer(QRectF(50, 50, -10, -10)), QRect(40, 950, 10, 10));
}

TEST(CoordinateSpace, WindowServerCoordinatesAreTopLeftOfTheMainScreen) {
  const CoordinateSpace space(QRect(1024, 0, 1440, 900));
  // The window picker's example: 400 x 300 at window-server (100, 50) on a 1440 x 900 screen.
  EXPECT_EQ(space.windowServerToGlobal(QRectF(100, 50, 400, 300)), QRectF(100, 550, 400, 300));
  EXPECT_EQ(space.serverToWindowServer(QRectF(1124, 50, 400, 300)), QRectF(100, 50, 400, 300));
  // Both roads from X coordinates meet.
  const QRectF server(1124, 50, 400, 300);
  EXPECT_EQ(space.windowServerToGlobal(space.serverToWindowServer(server)), space.toGlobal(server));
}

}  // namespace
