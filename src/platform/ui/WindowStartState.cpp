#include "platform/ui/WindowStartState.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <vector>

namespace tvx::ui {

// A window minimised through Qt carries "start iconic" in its WM_HINTS until Qt itself makes it
// normal again. Brought back by the window manager instead (from a task bar), Qt takes the
// manager's word for the new state and leaves the hint, so once the window has been hidden
// its next map asks the manager for a minimised window. The hint is made normal before the map.
void forgetMinimisedStartState(QWidget& window) {
  if (!window.isHidden()) return;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection() || !window.windowHandle() || !window.windowHandle()->handle()) return;
  xcb_connection_t* c = x11->connection();
  const xcb_window_t w = xcb_window_t(window.winId());
  constexpr quint32 kStateHint = 1u << 1, kNormalState = 1, kIconicState = 3;
  xcb_get_property_reply_t* p =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr);
  if (p && p->format == 32 && xcb_get_property_value_length(p) >= 3 * 4) {
    const int count = xcb_get_property_value_length(p) / 4;
    std::vector<quint32> hints(static_cast<const quint32*>(xcb_get_property_value(p)),
                               static_cast<const quint32*>(xcb_get_property_value(p)) + count);
    if ((hints[0] & kStateHint) && hints[2] == kIconicState) {
      hints[2] = kNormalState;
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, quint32(count),
                          hints.data());
      xcb_flush(c);
    }
  }
  std::free(p);
}

}  // namespace tvx::ui
