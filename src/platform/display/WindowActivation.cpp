#include "platform/display/WindowActivation.h"

#include <xcb/xcb.h>

#include <cstring>

#include "platform/display/DisplayServer.h"
#include "platform/display/WindowLevels.h"
#include "platform/foundation/Log.h"

namespace tvx {

bool activateWindow(quint32 windowId, DisplayServer& server) {
  if (!server.isConnected("activateWindow") || windowId == 0) return false;
  xcb_connection_t* c = server.connection();
  XcbReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, windowId), nullptr));
  if (!attributes) {
    logCallError("xcb_get_window_attributes", long(windowId));
    return false;
  }
  if (windowManagerRunning(c, server.root())) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = windowId;
    event.type = server.atoms().netActiveWindow;
    event.data.data32[0] = 2;  // a pager's request: the manager does not second-guess it
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, server.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  } else {
    const quint32 above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, windowId, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, windowId, XCB_CURRENT_TIME);
  }
  server.flush();
  return true;
}

bool activateWindow(quint32 windowId) { return activateWindow(windowId, DisplayServer::shared()); }

}  // namespace tvx
