#pragma once
// Window levels for the program's own plain X windows (frames, covers, shields).
//
//  * Shielding: above every other window. Override-redirect, so no window manager takes it;
//    raised on top again whenever another window is mapped or restacked.
//  * Status, ScreenSaver: managed windows kept above ordinary ones (_NET_WM_STATE_ABOVE).
//  * Desktop: a managed window kept below ordinary ones (_NET_WM_STATE_BELOW), on every
//    desktop (sticky) and in no task list or pager; without a window manager it restacks
//    itself to the bottom whenever another window is mapped or restacked.
//
// X11 desktops draw their wallpaper and icons in one window, so a Desktop-level window above
// the desktop covers both.

#include <xcb/xcb.h>

#include <QByteArrayList>

namespace tvx {

enum class WindowLevel { Normal, Desktop, Status, ScreenSaver, Shielding };

// Where a level's window goes when its own stacking is kept without a window manager.
enum class LevelStacking { None, Top, Bottom };

struct WindowLevelTraits {
  bool overrideRedirect = false;
  QByteArrayList netWmStates;  // atom names set in _NET_WM_STATE before mapping
  bool acceptsFocus = true;    // WM_HINTS input
  bool decorated = true;       // _MOTIF_WM_HINTS decorations
  LevelStacking stacking = LevelStacking::None;
  // YES: the stacking is kept even under a window manager (override-redirect windows are
  // outside its care).
  bool stackingWithWindowManager = false;
};

WindowLevelTraits windowLevelTraits(WindowLevel level);

// Sets the properties of `level` on an unmapped window of `conn` (the override-redirect
// attribute is given when the window is created).
void applyWindowLevel(xcb_connection_t* conn, xcb_window_t window, WindowLevel level);

// YES when a window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK
// naming a live window).
bool windowManagerRunning(xcb_connection_t* conn, xcb_window_t root);

}  // namespace tvx
