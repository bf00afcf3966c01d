#pragma once
// The fixture of the tests that run the built tavolux under a window manager (openbox on a
// private X server, see runUnderWindowManager) and look at its windows as the window manager
// has them: the program's windows by kind, the active and topmost window, clicks and hot keys
// by XTest, and a picture of the screen when a test failed. The suite that uses it links
// tests/e2e/ProgramRun.cpp.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "../../e2e/ProgramRun.h"
#include "XClient.h"

namespace tvx::test {

class ProgramWindowsTest : public ::testing::Test {
 protected:
  using Managed = XClient::ManagedWindow;

  // Pictures of the screen go into `screenshots`.
  explicit ProgramWindowsTest(const QString& screenshots) : screenshots_(screenshots) {}

  // The checks every such test starts with: this is the child on the private server (`marker`
  // is 1), the server has XTest and a window manager, the run has its bus and home.
  void requireChild(const char* marker) {
    if (qgetenv(marker) != "1") GTEST_SKIP() << "runs in the child process of the openbox test";
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(x.hasXTest());
    ASSERT_TRUE(windowManagerUp(x.connection(), x.root()));
    if (!run.failure().isEmpty()) GTEST_SKIP() << qPrintable(run.failure());
  }
  void TearDown() override {
    if (HasFailure()) {
      saveScreen("failure-" + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
      std::cerr << "programs' output:\n" << run.output().toStdString() << "\n";
    }
  }
  void saveScreen(const QString& name) {
    const QImage shot = windowPicture(x, x.root());
    QDir().mkpath(screenshots_);
    if (!shot.isNull()) shot.save(QDir(screenshots_).filePath(name + ".png"));
  }

  QList<Managed> windows() { return x.managedWindowsOfProcess(run.pid()); }
  static bool shown(const Managed& w) { return w.viewable && !w.iconic; }
  // The main window (titled Tavolux, wider than the program's alerts), in whatever state.
  std::optional<Managed> mainWindow() {
    for (const Managed& w : windows())
      if (w.title.startsWith("Tavolux") && w.frame.width() > 600) return w;
    return std::nullopt;
  }
  bool mainWindowShown() {
    const auto m = mainWindow();
    return m && shown(*m);
  }
  // The editor windows: wide windows of the program that are not the main window (with
  // `onlyShown`, those on the screen).
  QList<Managed> editorWindows(bool onlyShown) {
    QList<Managed> found;
    for (const Managed& w : windows())
      if (!w.title.startsWith("Tavolux") && w.frame.width() > 600 && (!onlyShown || shown(w))) found << w;
    return found;
  }
  // A small window of the program on the screen: a question or an alert.
  std::optional<Managed> smallWindow() {
    for (const Managed& w : windows())
      if (shown(w) && w.frame.width() < 600 && w.frame.height() < 400) return w;
    return std::nullopt;
  }
  // A window of the program that the window manager does not manage (a menu, a pop-up) on the
  // screen, with something drawn in it (not one colour).
  std::optional<TopLevel> drawnPopup() {
    for (const TopLevel& w : x.windowsOfProcess(run.pid())) {
      if (!w.overrideRedirect || !w.viewable) continue;
      const QImage picture = windowPicture(x, w.window);
      if (picture.isNull()) continue;
      const QRgb first = picture.pixel(0, 0);
      for (int py = 0; py < picture.height(); py += 2)
        for (int px = 0; px < picture.width(); px += 2)
          if (picture.pixel(px, py) != first) return w;
    }
    return std::nullopt;
  }
  bool popupShown() {
    for (const TopLevel& w : x.windowsOfProcess(run.pid()))
      if (w.overrideRedirect && w.viewable) return true;
    return false;
  }
  // The window the window manager has made active.
  xcb_window_t activeWindow() {
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        x.connection(), xcb_get_property(x.connection(), 0, x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    xcb_window_t active = 0;
    if (p && xcb_get_property_value_length(p) == 4) active = *static_cast<const xcb_window_t*>(xcb_get_property_value(p));
    free(p);
    return active;
  }
  // The top of the window manager's stacking among the program's windows on the screen.
  xcb_window_t topmost() {
    const QList<Managed> ours = windows();
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        x.connection(),
        xcb_get_property(x.connection(), 0, x.root(), x.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096), nullptr);
    xcb_window_t top = 0;
    if (p) {
      const auto* stack = static_cast<const xcb_window_t*>(xcb_get_property_value(p));
      for (int i = xcb_get_property_value_length(p) / 4 - 1; i >= 0 && !top; --i)
        for (const Managed& w : ours)
          if (w.window == stack[i] && shown(w)) top = w.window;
      free(p);
    }
    return top;
  }
  // A client message to the window manager about `w`, as a pager or the window itself sends it.
  void sendToWindowManager(xcb_window_t w, const char* type, std::initializer_list<quint32> data) {
    xcb_client_message_event_t e = {};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = x.atom(type);
    int i = 0;
    for (quint32 d : data) e.data.data32[i++] = d;
    xcb_send_event(x.connection(), 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&e));
    x.sync();
  }
  // A click at `p` (root coordinates); the pointer arrives there first, so that the window under
  // it has seen it enter.
  void click(QPoint p) {
    x.fakeMotion(p.x(), p.y());
    pumpFor(80);
    x.fakeButton(1, true);
    x.fakeButton(1, false);
    x.sync();
  }
  // The program's hot key Ctrl + Alt + `keySym` is grabbed (the program holds it), within
  // `timeoutMs`: the program grabs its keys once its window is up, the Escape of a countdown
  // while it runs.
  ::testing::AssertionResult hotKeyGrabbed(quint32 keySym, int timeoutMs = 30000) {
    if (waitUntil([&] { return x.keyGrabbedElsewhere(keySym, {XKB_KEY_Control_L, XKB_KEY_Alt_L}); }, timeoutMs))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program holds no grab of Ctrl + Alt + key 0x" << std::hex << keySym
                                         << " after " << std::dec << timeoutMs << " ms";
  }
  // Ctrl + Alt + `keySym` typed once the program holds the key.
  void hotKey(quint32 keySym) {
    ASSERT_TRUE(hotKeyGrabbed(keySym));
    x.typeKey(keySym, {XKB_KEY_Control_L, XKB_KEY_Alt_L});
  }

  XClient x;
  ProgramRun run;

 private:
  QString screenshots_;
};

}  // namespace tvx::test
