// Screen read-back on the test X server: a window of known colours is read back through both
// methods and checked pixel by pixel.

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>

#include "XClient.h"
#include "platform/display/ScreenCapture.h"
#include "platform/foundation/Log.h"

using namespace tvx;

namespace {

constexpr quint32 kGreen = 0x00ff00, kBlue = 0x0000ff, kWhite = 0xffffff;
constexpr quint32 kOpaque = 0xff000000u;

class ScreenCaptureTest : public ::testing::TestWithParam<ScreenCapture::Method> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok());
    capture.setPreferredMethod(GetParam());
    ASSERT_TRUE(capture.isValid());
  }
  test::DisplayLock lock;
  test::XClient x;
  ScreenCapture capture;
};

TEST_P(ScreenCaptureTest, RowsComeBottomUpWithOpaqueAlpha) {
  // 64 x 32 at X (100, 50): top half green, bottom half blue, one red pixel at the top-left.
  const xcb_window_t w = x.createWindow(QRect(100, 50, 64, 32), kBlue);
  x.fill(w, QRect(0, 0, 64, 16), kGreen);
  x.fill(w, QRect(0, 0, 1, 1), 0xff0000);
  PixelBuffer buffer(64, 32);
  // The same pixels in global coordinates: y = 800 - 50 - 32 = 718.
  ASSERT_TRUE(capture.read(QRect(100, 718, 64, 32), buffer.view()));
  EXPECT_EQ(capture.method(), GetParam());
  const PixelBufferView v = buffer.view();
  EXPECT_EQ(v.pixel(0, 0), kOpaque | kBlue);     // first row in memory: the bottom row
  EXPECT_EQ(v.pixel(63, 15), kOpaque | kBlue);
  EXPECT_EQ(v.pixel(10, 16), kOpaque | kGreen);  // upper half
  EXPECT_EQ(v.pixel(0, 31), kOpaque | 0xff0000u);  // last row: the top row
  EXPECT_EQ(v.pixel(1, 31), kOpaque | kGreen);

  PixelBuffer top(64, 32);
  ASSERT_TRUE(capture.read(QRect(100, 718, 64, 32), top.view(), RowOrder::TopDown));
  EXPECT_EQ(top.view().pixel(0, 0), kOpaque | 0xff0000u);
  EXPECT_EQ(top.view().pixel(0, 31), kOpaque | kBlue);
}

TEST_P(ScreenCaptureTest, PartsOutsideTheScreenAreOpaqueBlack) {
  // A white square in the bottom-right corner; the read hangs 16 pixels off the right edge
  // and 8 below the bottom edge.
  x.createWindow(QRect(1280 - 16, 800 - 8, 16, 8), kWhite);
  PixelBuffer buffer(32, 16);
  // Global: x from 1264 to 1296, y from -8 to 8.
  ASSERT_TRUE(capture.read(QRect(1264, -8, 32, 16), buffer.view()));
  const PixelBufferView v = buffer.view();
  // Bottom-up: rows 0..7 are below the screen, rows 8..15 the white square's rows.
  EXPECT_EQ(v.pixel(0, 0), kOpaque);
  EXPECT_EQ(v.pixel(0, 7), kOpaque);
  EXPECT_EQ(v.pixel(0, 8), kOpaque | kWhite);
  EXPECT_EQ(v.pixel(15, 15), kOpaque | kWhite);
  EXPECT_EQ(v.pixel(16, 15), kOpaque);  // right of the screen
  EXPECT_EQ(v.pixel(31, 8), kOpaque);

  // Wholly off the screen: all black, and still a success.
  PixelBuffer off(8, 8);
  ASSERT_TRUE(capture.read(QRect(5000, 5000, 8, 8), off.view()));
  EXPECT_EQ(off.view().pixel(7, 7), kOpaque);
}

TEST_P(ScreenCaptureTest, FillsACallersBlockWithWiderRows) {
  const xcb_window_t w = x.createWindow(QRect(400, 300, 20, 10), kGreen);
  x.fill(w, QRect(0, 9, 20, 1), kBlue);  // bottom row blue
  std::vector<quint32> block(32 * 10, 0x12345678u);
  const PixelBufferView view{32, 10, 32 * 4, reinterpret_cast<uchar*>(block.data())};
  ASSERT_TRUE(capture.readServerRect(QRect(400, 300, 20, 10), view));
  EXPECT_EQ(block[0], kOpaque | kBlue);
  EXPECT_EQ(block[19], kOpaque | kBlue);
  EXPECT_EQ(block[20], 0x12345678u);  // beyond the rectangle's width: untouched
  EXPECT_EQ(block[32 * 9], kOpaque | kGreen);
}

// Parts read into a buffer land where a whole read puts them, the rest of the buffer kept; a
// part that hangs off the screen is black there, as in a whole read.
TEST_P(ScreenCaptureTest, PartsLandWhereTheWholeReadPutsThem) {
  // A window of four colours in the bottom-right corner: the read hangs 16 pixels off the right.
  const xcb_window_t w = x.createWindow(QRect(1280 - 48, 800 - 64, 48, 64), kBlue);
  x.fill(w, QRect(0, 0, 24, 32), kGreen);
  x.fill(w, QRect(24, 32, 24, 32), kWhite);
  x.fill(w, QRect(10, 40, 3, 3), 0xff0000);
  const QRect area(1280 - 48, 0, 64, 64);  // global: the bottom 64 rows, 16 columns off screen
  PixelBuffer whole(64, 64), parts(64, 64);
  ASSERT_TRUE(capture.read(area, whole.view()));
  parts.view().fill(QRect(0, 0, 64, 64), 0x12345678u);
  const QList<QRect> pieces{QRect(1280 - 48, 0, 20, 30), QRect(1280 - 38, 20, 3, 10), QRect(1280 - 10, 40, 26, 24)};
  ASSERT_TRUE(capture.readParts(area, pieces, parts.view()));
  EXPECT_EQ(capture.method(), GetParam());
  int wrong = 0, kept = 0;
  for (int row = 0; row < 64; ++row)  // bottom-up: row 0 is global y = 0
    for (int col = 0; col < 64; ++col) {
      bool inPart = false;
      for (const QRect& p : pieces) inPart = inPart || p.contains(area.x() + col, row);
      if (inPart)
        wrong += parts.view().pixel(col, row) != whole.view().pixel(col, row);
      else
        kept += parts.view().pixel(col, row) == 0x12345678u;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(kept, 64 * 64 - 20 * 30 - 26 * 24);  // the second part lies in the first
  EXPECT_EQ(parts.view().pixel(63, 50), kOpaque);  // off the screen: black
}

INSTANTIATE_TEST_SUITE_P(Methods, ScreenCaptureTest,
                         ::testing::Values(ScreenCapture::Method::SharedMemory, ScreenCapture::Method::GetImage),
                         [](const auto& info) {
                           return info.param == ScreenCapture::Method::SharedMemory ? "SharedMemory" : "GetImage";
                         });

TEST(ScreenCapture, RefusesTargetsTooSmallAndBadRectangles) {
  ScreenCapture capture;
  LogCapture log;
  PixelBuffer small(10, 10);
  EXPECT_FALSE(capture.read(QRect(0, 0, 20, 10), small.view()));
  EXPECT_FALSE(capture.read(QRect(0, 0, 0, 10), small.view()));
  EXPECT_FALSE(capture.read(QRect(0, 0, 10, 10), PixelBufferView{}));
  EXPECT_FALSE(capture.read(QRect(0, 0, 10, 10), PixelBufferView{10, 10, 8, small.data()}));  // rows too short
  EXPECT_TRUE(log.contains("cannot hold"));
  EXPECT_TRUE(log.contains("bad rectangle"));
  EXPECT_TRUE(capture.read(QRect(0, 0, 10, 10), small.view()));
}

TEST(ScreenCapture, OneReaderServesSeveralThreads) {
  test::DisplayLock lock;
  test::XClient x;
  x.createWindow(QRect(0, 0, 128, 128), kGreen);
  ScreenCapture capture;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      PixelBuffer buffer(128, 128);
      for (int i = 0; i < 20; ++i)
        if (capture.readServerRect(QRect(0, 0, 128, 128), buffer.view()) &&
            buffer.view().pixel(64, 64) == (kOpaque | kGreen))
          ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 80);
}

TEST(ScreenCapture, WithoutAServerEveryReadFailsAndLogs) {
  LogCapture log;
  ScreenCapture capture(":9731");
  EXPECT_FALSE(capture.isValid());
  PixelBuffer buffer(4, 4);
  EXPECT_FALSE(capture.read(QRect(0, 0, 4, 4), buffer.view()));
  EXPECT_FALSE(capture.readServerRect(QRect(0, 0, 4, 4), buffer.view()));
  EXPECT_TRUE(log.contains("xcb_connect error"));
  EXPECT_TRUE(log.contains("ScreenCapture::read: no X server connection"));
}

}  // namespace
