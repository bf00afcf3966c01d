// The capture side's own knowledge of screen changes: every drawing the server made before a
// question is in its answer, without any event loop running.

#include <gtest/gtest.h>

#include <QRegion>
#include <memory>
#include <thread>

#include "XClient.h"
#include "platform/display/ScreenChanges.h"
#include "platform/foundation/Log.h"

using namespace tvx;

namespace {

// A window of 64 x 64 at (40, 40) on the test display, drawn before the tracker begins.
struct TrackedWindow : ::testing::Test {
  test::DisplayLock lock;
  test::XClient x;
  xcb_window_t w = 0;
  std::unique_ptr<ScreenChangeTracker> tracker;
  void SetUp() override {
    ASSERT_TRUE(x.ok());
    w = x.createWindow(QRect(40, 40, 64, 64), 0x203040);
    x.sync();
    tracker = std::make_unique<ScreenChangeTracker>();
    ASSERT_TRUE(tracker->isTracking());
  }
  void TearDown() override { x.destroyWindow(w); }
};

TEST_F(TrackedWindow, EveryDrawingBeforeTheQuestionIsKnown) {
  EXPECT_TRUE(tracker->waitForChanges(0));  // the first question always answers YES
  for (int i = 0; i < 50; ++i) {
    x.fill(w, QRect(i % 32, 0, 8, 8), 0x010101u * quint32(i + 1));
    x.sync();  // the server has drawn it
    EXPECT_TRUE(tracker->waitForChanges(0)) << "drawing " << i;
  }
}

// Each answer says where the screen changed since the answer before: the first everywhere, then
// rectangles that hold every drawing and not the rest of the screen.
TEST_F(TrackedWindow, EachAnswerSaysWhere) {
  ASSERT_TRUE(tracker->knowsWhere());
  ScreenChangeTracker::Changes where;
  ASSERT_TRUE(tracker->waitForChanges(0, &where));
  EXPECT_TRUE(where.everywhere);
  for (int i = 0; i < 20; ++i) {
    // One or two small fills; nothing else draws on the test server while the lock is held.
    const QRect a(40 + i % 40, 40 + (i * 7) % 40, 8, 6), b(40 + 50, 40 + 50, 4, 4);
    x.fill(w, a.translated(-40, -40), 0x010101u * quint32(i + 1));
    if (i % 2) x.fill(w, b.translated(-40, -40), 0x020202u * quint32(i + 1));
    x.sync();
    ASSERT_TRUE(tracker->waitForChanges(1.0, &where)) << "drawing " << i;
    ASSERT_FALSE(where.everywhere) << "drawing " << i;
    QRegion reported;
    for (const QRect& r : where.rects) reported += r;
    EXPECT_TRUE(QRegion(a).subtracted(reported).isEmpty()) << "drawing " << i;
    if (i % 2) { EXPECT_TRUE(QRegion(b).subtracted(reported).isEmpty()) << "drawing " << i; }
    EXPECT_FALSE(reported.contains(QPoint(5, 5))) << "drawing " << i;
    EXPECT_LE(reported.boundingRect().width() * reported.boundingRect().height(), 64 * 64) << "drawing " << i;
  }
}

TEST_F(TrackedWindow, AWaitEndsWithTheDrawingOrTheInterrupt) {
  ASSERT_TRUE(tracker->waitForChanges(0));
  std::thread drawer([&] { x.fill(w, QRect(0, 0, 8, 8), 0xffffff); x.sync(); });
  EXPECT_TRUE(tracker->waitForChanges(60));  // ends with the drawing, long before the minute
  drawer.join();
  tracker->interrupt();
  // Ends at once with the interrupt (NO, unless another client drew meanwhile), not in a minute.
  tracker->waitForChanges(60);
}

TEST(ScreenChanges, WithoutAServerEveryQuestionAnswersYes) {
  LogCapture log;
  ScreenChangeTracker tracker(":9731");
  EXPECT_FALSE(tracker.isTracking());
  EXPECT_TRUE(tracker.waitForChanges(0));
  EXPECT_TRUE(tracker.waitForChanges(0));
  EXPECT_TRUE(log.contains("xcb_connect error"));
}

}  // namespace
