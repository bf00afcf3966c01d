// The single-window picker with a real window manager: a private X server running openbox, in
// a child process of this suite (the shared test server has no window manager). The question
// box follows the front window, skips a small palette and docks, stays while one of our own
// windows is in front, and Yes hands the window on with the program to bring forward.

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QStandardPaths>
#include <QWidget>

#include "XClient.h"
#include "frontend/area/core/WindowPickerRules.h"
#include "frontend/area/view/CaptureOverlays.h"
#include "frontend/area/view/SingleWindowCapturingSheet.h"
#include "platform/display/Screens.h"
#include "platform/display/WindowActivation.h"
#include "platform/display/WindowList.h"

namespace tvx {
namespace {

using test::pumpFor;
using test::waitUntil;
using test::XClient;

struct Delegate : SingleWindowPickerDelegate {
  QList<std::tuple<Rect, qint32, ProcessSerial, int>> selected;
  int idle = 0;
  void selectedSingleWindow(const Rect& r, qint32 n, const ProcessSerial& p, int i) override {
    selected.append({r, n, p, i});
  }
  void pickerSetIdle() override { ++idle; }
};

std::string describe(const QList<WindowInfo>& list) {
  std::string out;
  for (const WindowInfo& w : list)
    out += QStringLiteral("[%1 %2 pid %3 level %4 %5x%6] ")
               .arg(w.windowId)
               .arg(w.title)
               .arg(w.pid)
               .arg(w.level)
               .arg(w.frame.width())
               .arg(w.frame.height())
               .toStdString();
  return out;
}

Rect expectedBox(quint32 window) {
  const auto info = windowInfo(window);
  return info ? area::queryBoxForWindow(Rect::fromQt(info->windowServerFrame),
                                        float(screens().value(0).frame.height()))
              : Rect();
}

// Runs in the child process, on the private server that runs openbox.
TEST(PickerUnderWindowManagerChild, FollowsTheFrontWindowAndHandsItOn) {
  if (qgetenv("TAVOLUX_PICKER_CHILD") != "1") GTEST_SKIP() << "runs in the child process of the openbox test";
  XClient x;
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(test::windowManagerUp(x.connection(), x.root()));
  const xcb_window_t document = x.createWindow(QRect(100, 100, 400, 300), 0x3060a0, {.title = "Document", .pid = 4242});
  const xcb_window_t other = x.createWindow(QRect(700, 200, 400, 300), 0xa06030, {.title = "Other", .pid = 4343});
  const xcb_window_t dock = x.createWindow(QRect(0, 0, 1280, 40), 0x202020, {.title = "Dock", .pid = 4444, .map = false});
  x.setProperty32(dock, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, {x.atom("_NET_WM_WINDOW_TYPE_DOCK")});
  xcb_map_window(x.connection(), dock);
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return windowInfo(other) && windowInfo(other)->onScreen; }));

  Delegate delegate;
  SingleWindowCapturingSheet picker(&delegate);
  picker.openSheet();
  QueryOverlayView* box = picker.queryOverlay()->queryView();
  ASSERT_TRUE(activateWindow(other));
  ASSERT_TRUE(waitUntil([&] { return box->displayRect() == expectedBox(other); }))
      << box->displayRect() << " vs " << expectedBox(other);

  // A window that reaches past the screen's right edge: centred on it, the box and its Yes
  // button would lie partly off the screen; it moves in to the screen's edge instead.
  const Rect mainFrame = Rect::fromQt(screens().value(0).frame);
  const xcb_window_t wide = x.createWindow(QRect(100, 250, 400, 300), 0x30a060, {.title = "Wide", .pid = 4545});
  ASSERT_TRUE(waitUntil([&] { return windowInfo(wide) && windowInfo(wide)->onScreen; }));
  // openbox places a new window on the screen itself; the client then moves it past the edge.
  const int32_t pastTheEdge[] = {int32_t(mainFrame.maxX()) - 200, 250};
  xcb_configure_window(x.connection(), wide, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pastTheEdge);
  x.sync();
  ASSERT_TRUE(waitUntil([&] {
    const auto info = windowInfo(wide);
    return info && info->serverFrame.right() > mainFrame.maxX() + 100;
  }));
  ASSERT_TRUE(activateWindow(wide));
  ASSERT_TRUE(waitUntil([&] { return picker.selectedWindowID() == qint64(wide); }));
  EXPECT_GT(expectedBox(wide).maxX(), mainFrame.maxX()) << "the window does not reach past the edge";
  ASSERT_TRUE(waitUntil([&] {
    const Rect b = box->displayRect();
    return b.maxX() == mainFrame.maxX() && b.intersected(mainFrame) == b;
  })) << box->displayRect() << " on " << mainFrame;
  x.destroyWindow(wide);
  x.sync();
  ASSERT_TRUE(activateWindow(other));
  ASSERT_TRUE(waitUntil([&] { return box->displayRect() == expectedBox(other); }));

  // The user brings the document forward, then its 30-point palette over it.
  ASSERT_TRUE(activateWindow(document));
  ASSERT_TRUE(waitUntil([&] { return box->displayRect() == expectedBox(document); }));
  EXPECT_EQ(picker.serialToActivate().pid, 4242);
  // Undecorated, so that its frame is 30 points high as the palette itself.
  const xcb_window_t palette =
      x.createWindow(QRect(150, 120, 200, 30), 0xe0e0e0, {.title = "Palette", .pid = 4242, .map = false});
  x.setProperty32(palette, "_MOTIF_WM_HINTS", x.atom("_MOTIF_WM_HINTS"), {2, 0, 0, 0, 0});
  xcb_map_window(x.connection(), palette);
  x.sync();
  ASSERT_TRUE(waitUntil([&] {
    const QList<WindowInfo> list = windowList();
    // Docks stay above ordinary windows; the palette is the front one of those.
    for (const WindowInfo& w : list)
      if (w.level == 0) return w.windowId == palette && w.frame.height() < 44;
    return false;
  })) << describe(windowList());
  pumpFor(400);
  EXPECT_EQ(box->displayRect(), expectedBox(document));
  EXPECT_EQ(picker.selectedWindowID(), qint64(document));

  // One of our own windows in front: the poll ends there and the box stays.
  QWidget ours(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus);
  ours.setAttribute(Qt::WA_ShowWithoutActivating);
  ours.setGeometry(600, 300, 300, 300);
  ours.show();
  ours.raise();
  ASSERT_TRUE(waitUntil([&] {
    for (const WindowInfo& w : windowList())
      if (w.level == 0) return w.pid == qint64(::getpid());
    return false;
  })) << describe(windowList());
  // The document and its palette go: the next candidate would be the other program's window,
  // but the poll stops at ours.
  const Rect documentBox = expectedBox(document);
  x.destroyWindow(palette);
  x.destroyWindow(document);
  x.sync();
  pumpFor(400);
  EXPECT_EQ(box->displayRect(), documentBox);
  ours.hide();
  ASSERT_TRUE(waitUntil([&] { return box->displayRect() == expectedBox(other); }));
  ASSERT_TRUE(activateWindow(other));
  ASSERT_TRUE(waitUntil([&] { return picker.serialToActivate().pid == 4343; }));

  picker.okClicked();
  EXPECT_FALSE(picker.isPolling());
  EXPECT_FALSE(picker.queryOverlay()->overlayWindow()->isVisible());
  ASSERT_EQ(delegate.selected.size(), 1);
  const auto& [rect, number, psn, screen] = delegate.selected[0];
  EXPECT_EQ(number, qint32(other));
  EXPECT_EQ(screen, 0);
  EXPECT_EQ(psn.pid, 4343);
  EXPECT_EQ(rect, Rect::fromQt(windowInfo(other)->frame));
  x.destroyWindow(dock);
  x.destroyWindow(other);
}

TEST(PickerUnderWindowManager, FollowsTheFrontWindowAndHandsItOn) {
  if (QStandardPaths::findExecutable("openbox").isEmpty()) GTEST_SKIP() << "openbox is not installed";
  const test::ChildRun run =
      test::runUnderWindowManager("PickerUnderWindowManagerChild.*", "TAVOLUX_PICKER_CHILD", QSize(1280, 800));
  ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.toStdString();
}

}  // namespace
}  // namespace tvx
