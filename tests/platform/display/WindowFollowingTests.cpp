// A reader and a change tracker that follow one window (Composite) on the test X server: the
// window's own pixels, also where it lies past the screen's edge or under another window, its
// last pixels while it is unmapped, a new pixmap after it is mapped again at another size; its
// own drawing reported where it lies, and its moves as changes everywhere.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "XClient.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/ScreenCapture.h"
#include "platform/display/ScreenChanges.h"
#include "platform/foundation/Log.h"

using namespace tvx;

namespace {

constexpr quint32 kOpaque = 0xff000000u;
constexpr quint32 kBase = 0x20a040, kStripeA = 0x2040e0, kStripeB = 0xe0c020, kCover = 0xc02020;
constexpr int kScreenW = 1280, kScreenH = 800;

// "Another program": a window of 120 x 80 whose right half lies past the screen's right edge.
// Its client draws vertical 10-pixel stripes over the right half each time it is exposed, as
// any program redraws what the server asks for; the left half is its background.
class FollowedWindow : public ::testing::TestWithParam<ScreenCapture::Method> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok());
    window = x.createWindow(QRect(kScreenW - 60, 300, 120, 80), kBase);
    const uint32_t mask[] = {XCB_EVENT_MASK_EXPOSURE};
    xcb_change_window_attributes(x.connection(), window, XCB_CW_EVENT_MASK, mask);
    draw();
  }

  // The client's drawing at its current size (stripes from column 60 on).
  void draw(quint32 a = kStripeA, quint32 b = kStripeB) {
    stripeA = a;
    stripeB = b;
    for (int col = 60; col < width; col += 10) x.fill(window, QRect(col, 0, 10, 80), (col / 10) % 2 ? b : a);
    x.sync();
  }
  // Answers the exposures that came meanwhile by drawing again.
  void serveExposes() {
    bool exposed = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(x.connection())) {
      exposed = exposed || (e->response_type & 0x7f) == XCB_EXPOSE;
      std::free(e);
    }
    if (exposed) draw(stripeA, stripeB);
  }
  // The expected colour of the window's column `col`.
  quint32 expected(int col) const { return col < 60 ? kBase : (col / 10) % 2 ? stripeB : stripeA; }

  // Reads the window's rectangle grown by 10 pixels on the left (global coordinates, y up),
  // top row first, until `ok` holds for it (the client redraws meanwhile) or 5 s passed.
  bool readUntil(ScreenCapture& capture, PixelBuffer& buffer, const std::function<bool(const PixelBufferView&)>& ok) {
    const QRect global(kScreenW - 70, kScreenH - 300 - 80, width + 10, 80);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
      serveExposes();
      if (capture.read(global, buffer.view(), RowOrder::TopDown) && ok(buffer.view())) return true;
      QThread::msleep(10);
    }
    return false;
  }
  // Every column of row `row` of the window as the client drew it, and black left of it.
  bool holdsTheWindow(const PixelBufferView& v, int row = 40) const {
    if (v.pixel(0, row) != kOpaque || v.pixel(9, row) != kOpaque) return false;
    for (int col = 0; col < width; ++col)
      if (v.pixel(10 + col, row) != (kOpaque | expected(col))) return false;
    return true;
  }

  test::DisplayLock lock;
  test::XClient x;
  xcb_window_t window = 0;
  int width = 120;
  quint32 stripeA = kStripeA, stripeB = kStripeB;
};

TEST_P(FollowedWindow, ReadsTheWindowsOwnPixelsPastTheEdgeAndUnderAnotherWindow) {
  // Another window covers the window's left part on the screen.
  x.createWindow(QRect(kScreenW - 50, 310, 30, 20), kCover);
  ScreenCapture capture;
  capture.setPreferredMethod(GetParam());
  PixelBuffer buffer(130, 80);
  // The root shows black past the edge and the covering window.
  ASSERT_TRUE(readUntil(capture, buffer, [](const PixelBufferView& v) { return v.pixel(10 + 15, 15) == (kOpaque | kCover); }));
  EXPECT_EQ(buffer.view().pixel(10 + 100, 40), kOpaque);

  ASSERT_TRUE(capture.followWindow(window));
  EXPECT_TRUE(capture.followsWindow());
  EXPECT_TRUE(readUntil(capture, buffer, [&](const PixelBufferView& v) { return holdsTheWindow(v); }))
      << "column 100: " << std::hex << buffer.view().pixel(10 + 100, 40);
  EXPECT_EQ(buffer.view().pixel(10 + 15, 15), kOpaque | kBase) << "the window under the other one";
  EXPECT_EQ(capture.method(), GetParam());

  // Back to the root: the screen again.
  EXPECT_FALSE(capture.followWindow(0));
  EXPECT_FALSE(capture.followsWindow());
  ASSERT_TRUE(readUntil(capture, buffer, [](const PixelBufferView& v) { return v.pixel(10 + 15, 15) == (kOpaque | kCover); }));
  EXPECT_EQ(buffer.view().pixel(10 + 100, 40), kOpaque);
}

TEST_P(FollowedWindow, KeepsTheLastPixelsWhileUnmappedAndTakesTheNewPixmapAfterAResize) {
  ScreenCapture capture;
  capture.setPreferredMethod(GetParam());
  ASSERT_TRUE(capture.followWindow(window));
  PixelBuffer buffer(170, 80);
  ASSERT_TRUE(readUntil(capture, buffer, [&](const PixelBufferView& v) { return holdsTheWindow(v); }));

  // Minimised: the server no longer draws it; the reader keeps its last pixels.
  xcb_unmap_window(x.connection(), window);
  x.sync();
  PixelBuffer still(130, 80);
  ASSERT_TRUE(capture.read(QRect(kScreenW - 70, kScreenH - 380, 130, 80), still.view(), RowOrder::TopDown));
  EXPECT_TRUE(holdsTheWindow(still.view()));

  // Mapped again 40 pixels wider, drawn in other colours: every column of the new size.
  const uint32_t wider[] = {160};
  xcb_configure_window(x.connection(), window, XCB_CONFIG_WINDOW_WIDTH, wider);
  xcb_map_window(x.connection(), window);
  width = 160;
  draw(0x602080, 0x10e0e0);
  EXPECT_TRUE(readUntil(capture, buffer, [&](const PixelBufferView& v) { return holdsTheWindow(v); }))
      << "column 150: " << std::hex << buffer.view().pixel(10 + 150, 40);

  // A window that is destroyed leaves its last pixels, and reads go on.
  x.destroyWindow(window);
  x.sync();
  PixelBuffer last(170, 80);
  ASSERT_TRUE(capture.read(QRect(kScreenW - 70, kScreenH - 380, 170, 80), last.view(), RowOrder::TopDown));
  EXPECT_TRUE(holdsTheWindow(last.view()));
}

INSTANTIATE_TEST_SUITE_P(Methods, FollowedWindow,
                         ::testing::Values(ScreenCapture::Method::SharedMemory, ScreenCapture::Method::GetImage),
                         [](const auto& info) {
                           return info.param == ScreenCapture::Method::SharedMemory ? "SharedMemory" : "GetImage";
                         });

TEST(FollowedWindowChanges, TheWindowsOwnDrawingIsReportedWhereItLiesAndAMoveEverywhere) {
  test::DisplayLock lock;
  test::XClient x;
  ASSERT_TRUE(x.ok());
  const xcb_window_t window = x.createWindow(QRect(kScreenW - 60, 300, 120, 80), kBase);
  ScreenCapture capture;  // the reader redirects the window; the tracker sees its pixmap
  ASSERT_TRUE(capture.followWindow(window));
  ScreenChangeTracker root, followed;
  followed.followWindow(window);
  ScreenChangeTracker::Changes where;
  ASSERT_TRUE(root.waitForChanges(0, &where));  // the first answers: everywhere
  ASSERT_TRUE(followed.waitForChanges(0, &where));
  EXPECT_TRUE(where.everywhere);
  // Whatever the window's set-up still reports is taken.
  while (followed.waitForChanges(0.3, &where)) {
  }
  while (root.waitForChanges(0.3, &where)) {
  }

  // Drawing past the screen's edge: the root sees nothing, the window's tracker where it is.
  x.fill(window, QRect(80, 10, 20, 30), kStripeA);
  x.sync();
  ASSERT_TRUE(followed.waitForChanges(2.0, &where));
  EXPECT_FALSE(where.everywhere);
  QRect all;
  for (const QRect& r : where.rects) all |= r;
  EXPECT_EQ(all, QRect(kScreenW - 60 + 80, 310, 20, 30));
  // Suites that do not lock the display draw on it meanwhile, so the root may see changes, but
  // none of this drawing: nothing past the screen's edge, no "everywhere".
  const QRect screen(0, 0, kScreenW, kScreenH);
  for (int answers = 0; answers < 20 && root.waitForChanges(0.3, &where); ++answers) {
    EXPECT_FALSE(where.everywhere);
    for (const QRect& r : where.rects) EXPECT_TRUE(screen.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  }

  // A move draws nothing into the window, but the recorded area moves with it.
  const uint32_t pos[] = {100, 100};
  xcb_configure_window(x.connection(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pos);
  x.sync();
  ASSERT_TRUE(followed.waitForChanges(2.0, &where));
  EXPECT_TRUE(where.everywhere);
  while (followed.waitForChanges(0.3, &where)) {
  }
  // Drawing after the move lies at the window's new place.
  x.fill(window, QRect(5, 5, 10, 10), kStripeB);
  x.sync();
  ASSERT_TRUE(followed.waitForChanges(2.0, &where));
  all = QRect();
  for (const QRect& r : where.rects) all |= r;
  EXPECT_EQ(all, QRect(105, 105, 10, 10));

  // Back to the root: the next answer is everywhere, and then the screen's changes.
  followed.followWindow(0);
  ASSERT_TRUE(followed.waitForChanges(0, &where));
  EXPECT_TRUE(where.everywhere);
}

}  // namespace
