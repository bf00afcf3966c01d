#pragma once
// Bringing another program's window forward: with a window manager, the _NET_ACTIVE_WINDOW
// request (as a pager sends it); without one, the window is raised and given the input focus.

#include <QtGlobal>

namespace tvx {

class DisplayServer;

// YES when the request was sent (the window exists). Logged on failure.
bool activateWindow(quint32 windowId, DisplayServer& server);
bool activateWindow(quint32 windowId);

}  // namespace tvx
