#pragma once
// The top-level windows of the display and the front (active) window.
//
// The list runs front to back. With an EWMH window manager it is the manager's stacking list
// of client windows, each frame grown by the manager's decoration; without one (a bare X
// server such as Xvfb) it is the root window's children, where a child that holds a managed
// client (WM_STATE) stands for that client.
//
// The front window is the manager's _NET_ACTIVE_WINDOW; without a manager, the top-level
// window that holds the input focus.
//
// Levels sort windows as the recorder and the window picker need them: 0 for ordinary
// application windows, other values for desktops, docks, panels, menus and pop-ups.

#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

namespace tvx {

class DisplayServer;

enum WindowLevel : int {
  kDesktopWindowLevel = -20,
  kNormalWindowLevel = 0,
  kFloatingWindowLevel = 3,     // utility, toolbar, splash and "always above" windows
  kDockWindowLevel = 20,        // panels and docks
  kStatusWindowLevel = 25,      // notifications and tooltips
  kPopUpMenuWindowLevel = 101,  // menus and windows that bypass the window manager
};

struct WindowInfo {
  quint32 windowId = 0;  // the client window (the one that carries title and process id)
  QString title;         // _NET_WM_NAME, else WM_NAME; may be empty
  qint64 pid = 0;        // _NET_WM_PID; 0 when the window does not say
  QRect serverFrame;     // outer frame (with decoration) in X server coordinates
  QRectF frame;          // the same in global coordinates (y up)
  QRectF windowServerFrame;  // the same with the origin at the main screen's top-left, y down
  bool onScreen = false;     // mapped, viewable and not hidden (minimised)
  int level = kNormalWindowLevel;
};

enum class WindowListScope { OnScreenOnly, All };

// Front to back. Empty (logged) without a connection.
QList<WindowInfo> windowList(WindowListScope scope, DisplayServer& server);
QList<WindowInfo> windowList(WindowListScope scope = WindowListScope::OnScreenOnly);

// The same windows, front to back, to `visit` until it answers false; they are read a few at a
// time, so a caller that only needs the front ones does not pay for the whole list.
void forEachWindowFrontToBack(WindowListScope scope, const std::function<bool(const WindowInfo&)>& visit,
                              DisplayServer& server);
void forEachWindowFrontToBack(WindowListScope scope, const std::function<bool(const WindowInfo&)>& visit);

// The window with this id (a client or its frame), if it exists.
std::optional<WindowInfo> windowInfo(quint32 windowId, DisplayServer& server);
std::optional<WindowInfo> windowInfo(quint32 windowId);

// The window the root holds for `windowId`: the window manager's frame around a client, or the
// window itself when it is a child of the root; 0 when it does not exist.
quint32 topLevelWindow(quint32 windowId, DisplayServer& server);

// The active window, or nothing when no window is active.
std::optional<WindowInfo> frontWindow(DisplayServer& server);
std::optional<WindowInfo> frontWindow();

}  // namespace tvx
