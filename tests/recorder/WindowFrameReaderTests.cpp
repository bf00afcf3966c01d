// The front-window reader over a fake window list: which window counts, the conversion into the
// recording screen's coordinates, clipping, and when a rectangle is reported.

#include <gtest/gtest.h>

#include <QRectF>
#include <condition_variable>
#include <mutex>

#include "recorder/WindowFrameReader.h"

namespace tvx::recorder {
namespace {

// Tests drive a reader by hand: each fills a plain list of windows, calls checkOnce and compares
// what the observer collected. The fixture's provider reads that list at every check, so changing
// it between checks plays the part of windows moving on the desktop. readWindowFrameOnce makes the
// next check report even an unchanged rectangle. The last test instead lets the reader's own
// thread do the checking, which is why the observer locks its list.
constexpr qint64 kOurPid = 4242;

// The defaults make a window that counts: normal level, a non-zero number and a process id other
// than kOurPid. A case overrides just the property it is about.
WindowInfo window(const QRectF& windowServerFrame, int level = kNormalWindowLevel, qint64 pid = 7,
                  quint32 id = 11) {
  WindowInfo w;
  w.windowId = id;
  w.pid = pid;
  w.level = level;
  w.windowServerFrame = windowServerFrame;
  w.onScreen = true;
  return w;
}

struct Observer : FrontWindowObserver {
  std::mutex m;
  std::condition_variable cv;
  QList<QRectF> reports;
  void rectOfFrontWindowChangedTo(const QRectF& r) override {
    std::lock_guard lock(m);
    reports << r;
    cv.notify_all();
  }
};

// The reader holds a pointer to the observer and a lambda over the window list. Declared last, its
// reference is released before either of them is destroyed.
struct ReaderTest : ::testing::Test {
  Observer observer;
  QList<WindowInfo> windows;
  Ref<WindowFrameReader> reader;

  void SetUp() override {
    reader = alloc<WindowFrameReader>();
    reader->init();
    reader->setFrontWindowObserver(&observer);
    reader->setRecordingScreenFrame(QRectF(0, 0, 1440, 900));
    reader->setMainScreenHeight(900);
    reader->setOwnProcessId(kOurPid);
    reader->setWindowListProvider([this](const WindowFrameReader::WindowVisitor& visit) {
      // List order is front to back. The walk ends as soon as the visitor returns false.
      for (const WindowInfo& w : windows)
        if (!visit(w)) return;
    });
  }
};

// Window frames count y downwards from the top, reports count it upwards: 900 - 100 - 600 = 200.
// The clipped case spans y 350 to 950 and x 1000 to 1800, leaving 550 by 440 on the screen.
TEST_F(ReaderTest, FrontWindowIsConvertedClippedAndChosenByLevelSizeAndOwner) {
  const QRectF whole(0, 0, 1440, 900);
  struct Case {
    const char* name;
    QList<WindowInfo> before;  // an earlier check (empty: none)
    QList<WindowInfo> list;
    QRectF reported;
  } cases[] = {
      {"another program's window, top-left (200, 100) 800 × 600", {}, {window({200, 100, 800, 600})},
       {200, 200, 800, 600}},
      {"partly off the screen: clipped", {}, {window({1000, -50, 800, 600})}, {1000, 350, 440, 550}},
      {"small and floating windows are passed over", {},
       {window({0, 0, 99, 400}), window({10, 10, 500, 500}, kFloatingWindowLevel), window({300, 300, 400, 200})},
       {300, 400, 400, 200}},
      {"only small or non-zero-level windows, never a rectangle: the whole screen", {},
       {window({0, 0, 50, 50}), window({10, 10, 500, 500}, kPopUpMenuWindowLevel)}, whole},
      {"only small or non-zero-level windows: the last rectangle stays", {window({200, 100, 800, 600})},
       {window({0, 0, 50, 50}), window({10, 10, 500, 500}, kDockWindowLevel)}, {200, 200, 800, 600}},
      {"our own window in front: no change", {window({200, 100, 800, 600})},
       {window({0, 0, 1440, 900}, kNormalWindowLevel, kOurPid), window({500, 500, 300, 300})}, {200, 200, 800, 600}},
      {"windows without a number do not count", {}, {window({0, 0, 800, 600}, 0, 7, 0)}, whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh reader for each case, otherwise the last rectangle of one case would leak into the
    // next.
    SetUp();
    observer.reports.clear();
    if (!c.before.isEmpty()) {
      windows = c.before;
      reader->checkOnce();
    }
    windows = c.list;
    // Without this, cases that keep the earlier rectangle would have nothing to report and
    // checkOnce would return false.
    reader->readWindowFrameOnce();
    EXPECT_TRUE(reader->checkOnce());
    ASSERT_FALSE(observer.reports.isEmpty());
    EXPECT_EQ(observer.reports.last(), c.reported);
  }
}

TEST_F(ReaderTest, ScreenOffsetMovesTheRectangleIntoTheRecordingScreen) {
  // A second screen right of the main one, of the same height.
  reader->setRecordingScreenFrame(QRectF(1440, 0, 1280, 900));
  // 1640 - 1440 = 200 from the second screen's left edge.
  windows = {window({1640, 100, 800, 600})};
  reader->readWindowFrameOnce();
  ASSERT_TRUE(reader->checkOnce());
  EXPECT_EQ(observer.reports.last(), QRectF(200, 200, 800, 600));
}

TEST_F(ReaderTest, AnUnchangedWindowIsReportedOnceAfterReadWindowFrameOnceThenNever) {
  windows = {window({200, 100, 800, 600})};
  EXPECT_TRUE(reader->checkOnce());  // the first rectangle is a change
  observer.reports.clear();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(reader->checkOnce());
  reader->readWindowFrameOnce();  // the real start
  EXPECT_TRUE(reader->checkOnce());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(reader->checkOnce());
  // Seven checks since the clear gave exactly one report.
  EXPECT_EQ(observer.reports, QList<QRectF>{QRectF(200, 200, 800, 600)});
  windows = {window({0, 0, 400, 300})};
  EXPECT_TRUE(reader->checkOnce());  // a new window is a change
  EXPECT_EQ(observer.reports.last(), QRectF(0, 600, 400, 300));
}

TEST_F(ReaderTest, ObserveThreadChecksOnEachWakeUpAndEndsOnStop) {
  windows = {window({200, 100, 800, 600})};
  reader->setFrameRate(1000);
  reader->readWindowFrameOnce();
  reader->startObserving();
  reader->readFrontWindowRect();
  {
    std::unique_lock lock(observer.m);
    // The predicate also covers a report that came before the wait began. A timeout shows up in
    // the size check below.
    observer.cv.wait_for(lock, std::chrono::seconds(10), [&] { return !observer.reports.isEmpty(); });
  }
  reader->stopObserving();
  EXPECT_FALSE(reader->isRunning());
  std::lock_guard lock(observer.m);
  // Later wake-ups find the same window, so they must add no second report.
  ASSERT_EQ(observer.reports.size(), 1);
  EXPECT_EQ(observer.reports[0], QRectF(200, 200, 800, 600));
}

}  // namespace
}  // namespace tvx::recorder
