#pragma once
// Test helpers for the display suite: a plain X client that plays "another program" on the
// test X server (windows, drawing, synthetic input), and a wait that pumps the event loop
// while the X server, another process, does its work.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <vector>

namespace tvx::test {

// Holds an exclusive lock on the test display while alive, so that test processes that run in
// parallel do not draw over, focus or type into each other's windows.
class DisplayLock {
 public:
  DisplayLock();
  ~DisplayLock();
  DisplayLock(const DisplayLock&) = delete;
  DisplayLock& operator=(const DisplayLock&) = delete;

 private:
  int fd_ = -1;
};

// A top-level window of another process as the X server has it.
struct TopLevel {
  xcb_window_t window = 0;
  QRect frame;  // X server coordinates
  bool viewable = false;
  bool overrideRedirect = false;
};

class XClient {
 public:
  XClient();
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool ok() const { return c_ != nullptr; }
  xcb_connection_t* connection() const { return c_; }
  xcb_window_t root() const { return screen_->root; }

  struct WindowOptions {
    QByteArray title;             // set as _NET_WM_NAME (UTF-8) and WM_NAME
    bool netWmName = true;        // NO: WM_NAME only
    long long pid = -1;           // _NET_WM_PID when >= 0
    bool overrideRedirect = false;
    bool map = true;
    int cursorGlyph = -1;         // a glyph of the "cursor" font for the window's pointer
  };
  // A window in X server coordinates filled with `rgb` (0xRRGGBB), raised to the top.
  xcb_window_t createWindow(const QRect& serverRect, quint32 rgb, const WindowOptions& options);
  xcb_window_t createWindow(const QRect& serverRect, quint32 rgb) { return createWindow(serverRect, rgb, {}); }
  void fill(xcb_window_t window, const QRect& rectInWindow, quint32 rgb);
  void destroyWindow(xcb_window_t window);
  void focus(xcb_window_t window);
  void raise(xcb_window_t window);
  void warpPointer(int x, int y);
  xcb_atom_t atom(const char* name);
  // Sets or (with an empty list) deletes a 32-bit property.
  void setProperty32(xcb_window_t window, const char* name, xcb_atom_t type, const std::vector<quint32>& values);
  // One round trip: everything sent so far has been processed by the server.
  void sync();

  // A RandR 1.5 monitor of our own (libxcb's own SetMonitor encodes a wrong length, so the
  // request is written out here). Answers the monitor's name atom, 0 on failure.
  xcb_atom_t addMonitor(const char* name, const QRect& serverRect);
  void deleteMonitor(xcb_atom_t name);

  bool hasXTest();
  xcb_keycode_t keycodeForKeysym(quint32 keysym);
  void fakeKey(xcb_keycode_t keycode, bool press);
  void fakeButton(int button, bool press);
  void fakeMotion(int x, int y);
  // A key typed by its key symbol, with the keys of `held` (key symbols) held down around it.
  void typeKey(quint32 keySym, std::initializer_list<quint32> held = {});
  // YES when another client holds a passive grab of the key `keySym` with the modifiers the
  // keys of `held` give (a program's hot key is in place): a grab of it here is refused. The
  // trial grab is made and given back under a grab of the server, so that it never stands in
  // the way of another client's grab.
  bool keyGrabbedElsewhere(quint32 keySym, std::initializer_list<quint32> held = {});

  // The top-level windows whose _NET_WM_PID is `pid`, bottom to top.
  QList<TopLevel> windowsOfProcess(qint64 pid);

  // A client window as a window manager manages it (its frame is another window).
  struct ManagedWindow {
    xcb_window_t window = 0;
    QRect frame;  // the client's area in root coordinates
    bool viewable = false;
    bool iconic = false;  // WM_STATE is IconicState: minimised
    QByteArray title;     // _NET_WM_NAME
  };
  // The window manager's clients (_NET_CLIENT_LIST) whose _NET_WM_PID is `pid`.
  QList<ManagedWindow> managedWindowsOfProcess(qint64 pid);
  // Asks the window manager to bring a client forward as a task bar does (_NET_ACTIVE_WINDOW
  // from a pager): a minimised window is restored.
  void activateAsTaskBar(xcb_window_t window);

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_gcontext_t gc_ = 0;
  std::vector<xcb_window_t> windows_;
};

// YES when a window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK).
bool windowManagerUp(xcb_connection_t* c, xcb_window_t root);

// The tests of this program that match `filter`, run in a child process whose DISPLAY is a
// private X server of `screen` pixels running openbox (the shared test server has no window
// manager), with `marker`=1 in its environment. Both servers are stopped by pid afterwards.
// `serverArgs` are added to the private X server's arguments (for example an extension left out).
struct ChildRun {
  QByteArray failure;  // why the child could not be run; empty when it ran
  int exitCode = -1;
  QByteArray output;
};
ChildRun runUnderWindowManager(const char* filter, const char* marker, const QSize& screen, int timeoutMs = 90000,
                               const QStringList& serverArgs = {});

// The viewable, managed top-level window wider than `minWidth` whose _NET_WM_PID is `pid`, or 0.
xcb_window_t topLevelWindowOfProcess(XClient& x, qint64 pid, int minWidth = 400);
// The window's pixels as the X server holds them; null when they cannot be read.
QImage windowPicture(XClient& x, xcb_window_t window);
// The two strings of a window's WM_CLASS: instance and class; empty when it has none.
QList<QByteArray> windowClass(XClient& x, xcb_window_t window);

// Pumps the event loop until `done` answers YES or `timeoutMs` of real time passed.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Pumps the event loop for `ms` of real time (to show that something does not arrive).
void pumpFor(int ms);

}  // namespace tvx::test
