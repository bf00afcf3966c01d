#include "platform/display/Cursor.h"

#include <xcb/xfixes.h>

#include <cstring>

#include "platform/display/DisplayEvents.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

namespace tvx {

std::optional<CursorImage> currentCursorImage(DisplayServer& server) {
  if (!server.isConnected("currentCursorImage")) return std::nullopt;
  if (!server.extensions().xfixes) {
    logLine(QStringLiteral("currentCursorImage: the X server has no XFIXES extension"));
    return std::nullopt;
  }
  xcb_connection_t* c = server.connection();
  xcb_generic_error_t* rawErr = nullptr;
  CursorImage out;
  const quint32* pixels = nullptr;
  int w = 0, h = 0;
  // The fields both reply layouts carry.
  auto readImage = [&](const auto& reply) {
    w = reply->width;
    h = reply->height;
    out.hotSpot = QPoint(reply->xhot, reply->yhot);
    out.serial = reply->cursor_serial;
    out.serverPosition = QPoint(reply->x, reply->y);
  };
  // With XFixes 2 the name comes along; the reply layouts differ, so each is read on its own.
  XcbReply<xcb_xfixes_get_cursor_image_and_name_reply_t> named;
  XcbReply<xcb_xfixes_get_cursor_image_reply_t> plain;
  if (server.extensions().xfixesMajor >= 2) {
    named.reset(xcb_xfixes_get_cursor_image_and_name_reply(c, xcb_xfixes_get_cursor_image_and_name(c), &rawErr));
    if (named) {
      readImage(named);
      out.name = QString::fromUtf8(xcb_xfixes_get_cursor_image_and_name_name(named.get()),
                                   xcb_xfixes_get_cursor_image_and_name_name_length(named.get()));
      pixels = xcb_xfixes_get_cursor_image_and_name_cursor_image(named.get());
    }
  } else {
    plain.reset(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), &rawErr));
    if (plain) {
      readImage(plain);
      pixels = xcb_xfixes_get_cursor_image_cursor_image(plain.get());
    }
  }
  XcbReply<xcb_generic_error_t> err(rawErr);
  if (!pixels) {
    logCallError("xcb_xfixes_get_cursor_image", err ? err->error_code : xcb_connection_has_error(c));
    return std::nullopt;
  }
  if (w > 0 && h > 0) {
    out.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) std::memcpy(out.image.scanLine(y), pixels + qsizetype(y) * w, size_t(w) * 4);
  }
  return out;
}
std::optional<CursorImage> currentCursorImage() { return currentCursorImage(DisplayServer::shared()); }

std::optional<QPoint> cursorServerPosition(DisplayServer& server) {
  if (!server.isConnected("cursorPosition")) return std::nullopt;
  xcb_connection_t* c = server.connection();
  xcb_generic_error_t* rawErr = nullptr;
  XcbReply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(c, xcb_query_pointer(c, server.root()), &rawErr));
  XcbReply<xcb_generic_error_t> err(rawErr);
  if (!r) {
    logCallError("xcb_query_pointer", err ? err->error_code : xcb_connection_has_error(c));
    return std::nullopt;
  }
  return QPoint(r->root_x, r->root_y);
}

std::optional<QPointF> cursorPosition(DisplayServer& server) {
  const std::optional<QPoint> p = cursorServerPosition(server);
  if (!p) return std::nullopt;
  return coordinateSpace(server).toGlobal(QPointF(*p));
}
std::optional<QPointF> cursorPosition() { return cursorPosition(DisplayServer::shared()); }

quint32 cursorSerial(DisplayServer& server) {
  if (!server.isConnected("cursorSerial")) return 0;
  DisplayEventWatcher& w = DisplayEventWatcher::of(server);
  if (w.watchesCursor()) return w.cursorSerial();
  const std::optional<CursorImage> image = currentCursorImage(server);
  return image ? image->serial : 0;
}
quint32 cursorSerial() { return cursorSerial(DisplayServer::shared()); }

quint64 addCursorChangeCallback(std::function<void(quint32)> callback, DisplayServer& server) {
  if (!isMainThread()) {
    logLine(QStringLiteral("addCursorChangeCallback: must be called on the main thread"));
    return 0;
  }
  if (!server.isConnected("addCursorChangeCallback")) return 0;
  return DisplayEventWatcher::of(server).addCursorChange(std::move(callback));
}
quint64 addCursorChangeCallback(std::function<void(quint32)> callback) {
  return addCursorChangeCallback(std::move(callback), DisplayServer::shared());
}
void removeCursorChangeCallback(quint64 token, DisplayServer& server) {
  if (!token || !isMainThread() || !server.isConnected()) return;
  DisplayEventWatcher::of(server).removeCursorChange(token);
}
void removeCursorChangeCallback(quint64 token) { removeCursorChangeCallback(token, DisplayServer::shared()); }

}  // namespace tvx
