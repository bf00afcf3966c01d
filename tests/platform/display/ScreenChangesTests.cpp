// The capture side's own knowledge of screen changes: every drawing the server made before a
// question is in its answer, without any event loop running.

#include <gtest/gtest.h>

#include <thread>

#include "XClient.h"
#include "platform/display/ScreenChanges.h"
#include "platform/foundation/Log.h"

using namespace tvx;

namespace {

TEST(ScreenChanges, EveryDrawingBeforeTheQuestionIsKnown) {
  test::DisplayLock lock;
  test::XClient x;
  ASSERT_TRUE(x.ok());
  const xcb_window_t w = x.createWindow(QRect(40, 40, 64, 64), 0x203040);
  x.sync();
  ScreenChangeTracker tracker;
  ASSERT_TRUE(tracker.isTracking());
  EXPECT_TRUE(tracker.waitForChanges(0));  // the first question always answers YES
  for (int i = 0; i < 50; ++i) {
    x.fill(w, QRect(i % 32, 0, 8, 8), 0x010101u * quint32(i + 1));
    x.sync();  // the server has drawn it
    EXPECT_TRUE(tracker.waitForChanges(0)) << "drawing " << i;
  }
  x.destroyWindow(w);
}

TEST(ScreenChanges, AWaitEndsWithTheDrawingOrTheInterrupt) {
  test::DisplayLock lock;
  test::XClient x;
  ASSERT_TRUE(x.ok());
  const xcb_window_t w = x.createWindow(QRect(40, 40, 64, 64), 0x203040);
  x.sync();
  ScreenChangeTracker tracker;
  ASSERT_TRUE(tracker.waitForChanges(0));
  std::thread drawer([&] { x.fill(w, QRect(0, 0, 8, 8), 0xffffff); x.sync(); });
  EXPECT_TRUE(tracker.waitForChanges(60));  // ends with the drawing, long before the minute
  drawer.join();
  tracker.interrupt();
  // Ends at once with the interrupt (NO, unless another client drew meanwhile), not in a minute.
  tracker.waitForChanges(60);
  x.destroyWindow(w);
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
