// The pointer's image, serial and position on the test X server.

#include <gtest/gtest.h>

#include "XClient.h"
#include "platform/display/Cursor.h"
#include "platform/display/DisplayServer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

using namespace tvx;

namespace {

constexpr int kWatchGlyph = 150;  // the "watch" shape of the X cursor font

TEST(Cursor, ImageAndPositionAreReadable) {
  test::DisplayLock lock;
  test::XClient x;
  x.warpPointer(200, 100);
  const std::optional<QPointF> p = cursorPosition();
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, QPointF(200, 700));  // y up from the bottom of the 800-high screen
  EXPECT_EQ(cursorServerPosition(DisplayServer::shared()), QPoint(200, 100));

  const std::optional<CursorImage> image = currentCursorImage();
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->image.isNull());
  EXPECT_EQ(image->image.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_TRUE(QRect(QPoint(0, 0), image->image.size()).contains(image->hotSpot));
  EXPECT_EQ(image->serverPosition, QPoint(200, 100));
  EXPECT_NE(image->serial, 0u);
  EXPECT_EQ(cursorSerial(), image->serial);
}

TEST(Cursor, ANewShapeUnderThePointerIsNoticedWithItsSerial) {
  test::DisplayLock lock;
  test::XClient x;
  x.warpPointer(5, 5);
  std::vector<quint32> serials;
  const quint64 token = addCursorChangeCallback([&](quint32 serial) {
    EXPECT_TRUE(isMainThread());
    serials.push_back(serial);
  });
  ASSERT_NE(token, 0u);
  const quint32 before = cursorSerial();
  test::XClient::WindowOptions o;
  o.cursorGlyph = kWatchGlyph;
  x.createWindow(QRect(600, 400, 100, 100), 0x000000, o);
  x.warpPointer(650, 450);
  ASSERT_TRUE(test::waitUntil([&] { return !serials.empty(); }));
  EXPECT_NE(serials.back(), before);
  EXPECT_EQ(cursorSerial(), serials.back());  // answered from the notice
  const std::optional<CursorImage> watch = currentCursorImage();
  ASSERT_TRUE(watch);
  EXPECT_EQ(watch->serial, serials.back());
  removeCursorChangeCallback(token);
  x.warpPointer(5, 5);
}

TEST(Cursor, WithoutAServerAnswersNothingAndLogs) {
  LogCapture log;
  auto none = DisplayServer::open(":9731");
  EXPECT_FALSE(currentCursorImage(*none).has_value());
  EXPECT_FALSE(cursorPosition(*none).has_value());
  EXPECT_EQ(cursorSerial(*none), 0u);
  EXPECT_EQ(addCursorChangeCallback([](quint32) {}, *none), 0u);
  EXPECT_TRUE(log.contains("currentCursorImage: no X server connection"));
}

}  // namespace
