#include "platform/display/WindowLevels.h"

#include <cstring>
#include <vector>

#include "platform/display/DisplayServer.h"

namespace tvx {

namespace {

xcb_atom_t internAtom(xcb_connection_t* c, const QByteArray& name) {
  XcbReply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(name.size()), name.constData()), nullptr));
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

WindowLevelTraits windowLevelTraits(WindowLevel level) {
  WindowLevelTraits t;
  switch (level) {
    case WindowLevel::Normal:
      break;
    case WindowLevel::Desktop:
      t.netWmStates = {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                       "_NET_WM_STATE_SKIP_PAGER"};
      t.acceptsFocus = false;
      t.decorated = false;
      t.stacking = LevelStacking::Bottom;
      break;
    case WindowLevel::Status:
    case WindowLevel::ScreenSaver:
      t.netWmStates = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY"};
      t.decorated = false;
      t.stacking = LevelStacking::Top;
      break;
    case WindowLevel::Shielding:
      t.overrideRedirect = true;
      t.acceptsFocus = false;
      t.decorated = false;
      t.stacking = LevelStacking::Top;
      t.stackingWithWindowManager = true;
      break;
  }
  return t;
}

void applyWindowLevel(xcb_connection_t* c, xcb_window_t w, WindowLevel level) {
  const WindowLevelTraits t = windowLevelTraits(level);
  if (t.overrideRedirect) return;  // outside the window manager's care: no hints to give
  if (!t.netWmStates.isEmpty()) {
    std::vector<xcb_atom_t> atoms;
    for (const QByteArray& name : t.netWmStates) atoms.push_back(internAtom(c, name));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, internAtom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        quint32(atoms.size()), atoms.data());
  }
  // WM_HINTS: flags InputHint (1), input.
  const quint32 hints[9] = {1, t.acceptsFocus ? 1u : 0u, 0, 0, 0, 0, 0, 0, 0};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
  if (!t.acceptsFocus) {
    // WM_PROTOCOLS without WM_TAKE_FOCUS, so no window manager hands it the focus.
    xcb_delete_property(c, w, internAtom(c, "WM_PROTOCOLS"));
  }
  if (!t.decorated) {
    // _MOTIF_WM_HINTS: flags MWM_HINTS_DECORATIONS (2), decorations 0.
    const quint32 motif[5] = {2, 0, 0, 0, 0};
    const xcb_atom_t a = internAtom(c, "_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, a, a, 32, 5, motif);
  }
}

bool windowManagerRunning(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t check = internAtom(c, "_NET_SUPPORTING_WM_CHECK");
  if (check == XCB_ATOM_NONE) return false;
  XcbReply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
  if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return false;
  xcb_window_t wm = 0;
  std::memcpy(&wm, xcb_get_property_value(r.get()), 4);
  XcbReply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, wm), nullptr));
  return a != nullptr;
}

}  // namespace tvx
