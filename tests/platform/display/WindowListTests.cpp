// Window list and front window on the test X server. Xvfb runs no window manager, so the
// list is the root window's children and the front window is the one with the input focus;
// the window manager's side (_NET_CLIENT_LIST_STACKING, _NET_ACTIVE_WINDOW, frame extents)
// is played by the test client setting those root properties itself.

#include <gtest/gtest.h>

#include <unistd.h>

#include "XClient.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/WindowList.h"
#include "platform/foundation/Log.h"

using namespace tvx;

namespace {

const WindowInfo* find(const QList<WindowInfo>& list, quint32 id) {
  for (const WindowInfo& w : list)
    if (w.windowId == id) return &w;
  return nullptr;
}

qsizetype indexOf(const QList<WindowInfo>& list, quint32 id) {
  for (qsizetype i = 0; i < list.size(); ++i)
    if (list[i].windowId == id) return i;
  return -1;
}

class WindowListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x.ok()); }
  test::DisplayLock lock;
  test::XClient x;
};

TEST_F(WindowListTest, FindsAWindowWithItsTitlePidAndFrame) {
  test::XClient::WindowOptions o;
  o.title = QStringLiteral("Tavolux probe \u03a9").toUtf8();
  o.pid = 4242;
  const xcb_window_t w = x.createWindow(QRect(200, 100, 300, 200), 0x336699, o);
  const QList<WindowInfo> list = windowList();
  const WindowInfo* info = find(list, w);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, QStringLiteral("Tavolux probe \u03a9"));
  EXPECT_EQ(info->pid, 4242);
  EXPECT_EQ(info->serverFrame, QRect(200, 100, 300, 200));
  // Global: y = 800 - 100 - 200; window-server: top-left of the main screen, y down.
  EXPECT_EQ(info->frame, QRectF(200, 500, 300, 200));
  EXPECT_EQ(info->windowServerFrame, QRectF(200, 100, 300, 200));
  EXPECT_TRUE(info->onScreen);
  EXPECT_EQ(info->level, kNormalWindowLevel);
  EXPECT_EQ(indexOf(list, w), 0);  // raised last: frontmost

  const std::optional<WindowInfo> one = windowInfo(w);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->title, info->title);
  EXPECT_FALSE(windowInfo(0x7ffffff0).has_value());
}

TEST_F(WindowListTest, TitlesFallBackToWmNameAndLevelsSortOutPopUps) {
  test::XClient::WindowOptions latin;
  latin.title = "caf\xe9";  // WM_NAME is Latin-1
  latin.netWmName = false;
  const xcb_window_t plain = x.createWindow(QRect(10, 10, 120, 120), 0x111111, latin);
  test::XClient::WindowOptions popup;
  popup.overrideRedirect = true;
  const xcb_window_t menu = x.createWindow(QRect(20, 20, 50, 80), 0x222222, popup);
  const xcb_window_t dock = x.createWindow(QRect(0, 760, 1280, 40), 0x333333);
  x.setProperty32(dock, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, {x.atom("_NET_WM_WINDOW_TYPE_DOCK")});
  const xcb_window_t above = x.createWindow(QRect(30, 30, 150, 150), 0x444444);
  x.setProperty32(above, "_NET_WM_STATE", XCB_ATOM_ATOM, {x.atom("_NET_WM_STATE_ABOVE")});

  const QList<WindowInfo> list = windowList();
  ASSERT_TRUE(find(list, plain) && find(list, menu) && find(list, dock) && find(list, above));
  EXPECT_EQ(find(list, plain)->title, QStringLiteral("caf\u00e9"));
  EXPECT_EQ(find(list, plain)->pid, 0);
  EXPECT_EQ(find(list, menu)->level, kPopUpMenuWindowLevel);
  EXPECT_EQ(find(list, dock)->level, kDockWindowLevel);
  EXPECT_EQ(find(list, above)->level, kFloatingWindowLevel);
}

TEST_F(WindowListTest, StackingOrderRunsFrontToBackAndHiddenWindowsAreLeftOut) {
  const xcb_window_t back = x.createWindow(QRect(500, 300, 200, 200), 0x550000);
  const xcb_window_t front = x.createWindow(QRect(550, 350, 200, 200), 0x005500);
  test::XClient::WindowOptions unmapped;
  unmapped.map = false;
  const xcb_window_t never = x.createWindow(QRect(600, 400, 200, 200), 0x000055, unmapped);
  QList<WindowInfo> list = windowList();
  ASSERT_GE(indexOf(list, back), 0);
  EXPECT_LT(indexOf(list, front), indexOf(list, back));
  EXPECT_EQ(indexOf(list, never), -1);
  const QList<WindowInfo> all = windowList(WindowListScope::All);
  ASSERT_TRUE(find(all, never));
  EXPECT_FALSE(find(all, never)->onScreen);

  x.raise(back);
  list = windowList();
  EXPECT_LT(indexOf(list, back), indexOf(list, front));

  // Minimised (hidden) by a manager: not on screen.
  x.setProperty32(front, "_NET_WM_STATE", XCB_ATOM_ATOM, {x.atom("_NET_WM_STATE_HIDDEN")});
  EXPECT_EQ(indexOf(windowList(), front), -1);
}

TEST_F(WindowListTest, WithoutAWindowManagerTheFrontWindowIsTheFocusedOne) {
  test::XClient::WindowOptions o;
  o.title = "first";
  const xcb_window_t a = x.createWindow(QRect(100, 100, 200, 200), 0x123456, o);
  o.title = "second";
  const xcb_window_t b = x.createWindow(QRect(400, 100, 200, 200), 0x654321, o);
  x.focus(a);
  std::optional<WindowInfo> front = frontWindow();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->windowId, a);
  EXPECT_EQ(front->title, QStringLiteral("first"));
  x.focus(b);
  front = frontWindow();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->windowId, b);
  x.focus(XCB_WINDOW_NONE);
  EXPECT_FALSE(frontWindow().has_value());
  x.focus(XCB_INPUT_FOCUS_POINTER_ROOT);
}

TEST_F(WindowListTest, AWindowManagersStackingListActiveWindowAndFrameExtentsAreUsed) {
  // A "frame" window holding a client, as a reparenting manager makes them.
  const xcb_window_t frame = x.createWindow(QRect(300, 200, 404, 324), 0x777777);
  xcb_connection_t* c = x.connection();
  const xcb_window_t client = xcb_generate_id(c);
  const uint32_t values[] = {0x888888};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, client, frame, 2, 22, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, client, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), 8, 6,
                      "editor");
  xcb_map_window(c, client);
  x.setProperty32(client, "WM_STATE", x.atom("WM_STATE"), {1, 0});
  x.setProperty32(client, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, {2, 2, 22, 2});
  const xcb_window_t other = x.createWindow(QRect(50, 50, 200, 200), 0x999999);

  // Without the manager's lists: the frame stands for its client, with the frame's rectangle.
  const QList<WindowInfo> tree = windowList();
  const WindowInfo* viaTree = find(tree, client);
  ASSERT_TRUE(viaTree);
  EXPECT_EQ(viaTree->title, QStringLiteral("editor"));
  EXPECT_EQ(viaTree->serverFrame, QRect(300, 200, 404, 324));

  // With them: the manager's order (bottom to top: client, other) and its active window.
  const xcb_window_t root = x.root();
  x.setProperty32(root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, {client, other});
  x.setProperty32(root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {client});
  const QList<WindowInfo> managed = windowList();
  x.setProperty32(root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, {});
  const std::optional<WindowInfo> active = frontWindow();
  x.setProperty32(root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {});

  ASSERT_EQ(managed.size(), 2);
  EXPECT_EQ(managed[0].windowId, other);
  EXPECT_EQ(managed[1].windowId, client);
  // The client's rectangle grown by the extents is the frame's.
  EXPECT_EQ(managed[1].serverFrame, QRect(300, 200, 404, 324));
  ASSERT_TRUE(active);
  EXPECT_EQ(active->windowId, client);
  EXPECT_EQ(active->serverFrame, QRect(300, 200, 404, 324));
}

TEST(WindowList, WithoutAServerAnswersNothingAndLogs) {
  LogCapture log;
  auto none = DisplayServer::open(":9731");
  EXPECT_TRUE(windowList(WindowListScope::All, *none).isEmpty());
  EXPECT_FALSE(frontWindow(*none).has_value());
  EXPECT_FALSE(windowInfo(5, *none).has_value());
  EXPECT_TRUE(log.contains("windowList: no X server connection"));
  EXPECT_TRUE(log.contains("frontWindow: no X server connection"));
}

}  // namespace

namespace {

TEST_F(WindowListTest, WalkFrontToBackSeesTheListInOrderAndStopsWhenAsked) {
  for (int i = 0; i < 19; ++i) x.createWindow(QRect(10 + i * 20, 10 + i * 10, 50 + i, 40), 0x102030 + quint32(i));
  x.sync();
  const QList<WindowInfo> list = windowList();
  ASSERT_GE(list.size(), 19);
  QList<quint32> walked;
  forEachWindowFrontToBack(WindowListScope::OnScreenOnly, [&](const WindowInfo& w) {
    walked << w.windowId;
    return true;
  });
  QList<quint32> listed;
  for (const WindowInfo& w : list) listed << w.windowId;
  EXPECT_EQ(walked, listed);
  // Past the first batch of windows, then stopped.
  int visits = 0;
  forEachWindowFrontToBack(WindowListScope::OnScreenOnly, [&](const WindowInfo& w) {
    EXPECT_EQ(w.windowId, listed[visits]);
    return ++visits < 11;
  });
  EXPECT_EQ(visits, 11);
}

}  // namespace
