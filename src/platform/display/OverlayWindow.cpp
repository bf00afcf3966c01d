#include "platform/display/OverlayWindow.h"

#include <xcb/shape.h>

#include <algorithm>
#include <vector>

#include "platform/display/DisplayServer.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Log.h"

namespace tvx {

QList<QRect> ringRectangles(int w, int h, int ring) {
  if (w <= 0 || h <= 0 || ring <= 0) return {};
  const int rx = std::min(ring, (w + 1) / 2), ry = std::min(ring, (h + 1) / 2);
  QList<QRect> out;
  out << QRect(0, 0, w, ry) << QRect(0, h - ry, w, ry);
  if (h - 2 * ry > 0) out << QRect(0, ry, rx, h - 2 * ry) << QRect(w - rx, ry, rx, h - 2 * ry);
  return out;
}

OverlayWindow::OverlayWindow(const QRectF& globalFrame, const Options& options, const QByteArray& displayName)
    : server_(DisplayServer::open(displayName)), options_(options) {
  if (!server_->isConnected("OverlayWindow")) return;
  xcb_connection_t* c = server_->connection();
  space_ = coordinateSpace(*server_);
  const QRect serverRect = space_.toServer(globalFrame);
  if (serverRect.width() <= 0 || serverRect.height() <= 0) {
    logLine(QStringLiteral("OverlayWindow: empty frame"));
    return;
  }
  const WindowLevelTraits traits = windowLevelTraits(options.level);
  if (options.ringWidth > 0) {
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (!shape || !shape->present) {
      // Unshaped, the ring would cover everything inside it.
      logLine(QStringLiteral("xcb_shape_query_extension error 0"));
      return;
    }
  }
  const xcb_window_t w = xcb_generate_id(c);
  const quint32 mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT;
  // 24-bit TrueColor visuals take 0xRRGGBB as the pixel.
  const quint32 values[] = {options.rgb & 0xffffff, 0, traits.overrideRedirect ? 1u : 0u};
  xcb_void_cookie_t ck = xcb_create_window_checked(
      c, XCB_COPY_FROM_PARENT, w, server_->root(), qint16(serverRect.x()), qint16(serverRect.y()),
      quint16(serverRect.width()), quint16(serverRect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
      server_->screen()->root_visual, mask, values);
  if (XcbReply<xcb_generic_error_t> e{xcb_request_check(c, ck)}) {
    logCallError("xcb_create_window", e->error_code);
    return;
  }
  window_ = w;
  if (!options.title.isEmpty())
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        quint32(options.title.size()), options.title.constData());
  applyWindowLevel(c, w, options.level);
  if (!traits.overrideRedirect) {
    // WM_NORMAL_HINTS: the position and size are the program's (USPosition, USSize, PPosition,
    // PSize), so a window manager places it exactly, and it keeps that size.
    quint32 hints[18] = {};
    hints[0] = 1 | 2 | 4 | 8 | 16 | 32;  // and PMinSize, PMaxSize
    hints[1] = quint32(serverRect.x()), hints[2] = quint32(serverRect.y());
    hints[3] = hints[5] = hints[7] = quint32(serverRect.width());
    hints[4] = hints[6] = hints[8] = quint32(serverRect.height());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  }
  if (options.ringWidth > 0) {
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : ringRectangles(serverRect.width(), serverRect.height(), options.ringWidth))
      rects.push_back({qint16(r.x()), qint16(r.y()), quint16(r.width()), quint16(r.height())});
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0,
                         quint32(rects.size()), rects.data());
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 0, nullptr);
  }
  managed_ = windowManagerRunning(c, server_->root());
  frame_ = space_.toGlobal(serverRect);
  xcb_map_window(c, w);
  if (traits.stacking != LevelStacking::None && (traits.stackingWithWindowManager || !managed_)) {
    server_->selectRootEvents(XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    eventToken_ = server_->addEventHandler([this](const xcb_generic_event_t& e) {
      const quint8 type = e.response_type & 0x7f;
      if (type == XCB_MAP_NOTIFY) {
        const auto& m = reinterpret_cast<const xcb_map_notify_event_t&>(e);
        if (m.window != window_ && !m.override_redirect) keepStacking();
      } else if (type == XCB_CONFIGURE_NOTIFY) {
        const auto& m = reinterpret_cast<const xcb_configure_notify_event_t&>(e);
        if (!m.override_redirect || m.window == window_) keepStacking();
      }
    });
    keepStacking();
  }
  server_->sync();
}

OverlayWindow::~OverlayWindow() {
  if (eventToken_) server_->removeEventHandler(eventToken_);
  if (window_ != XCB_WINDOW_NONE) {
    xcb_destroy_window(server_->connection(), window_);
    server_->sync();
  }
}

QRectF OverlayWindow::frame() const {
  std::lock_guard lock(mutex_);
  return frame_;
}

void OverlayWindow::moveTo(const QPointF& globalOrigin) {
  if (!isValid()) return;
  std::lock_guard lock(mutex_);
  const QRect s = space_.toServer(QRectF(globalOrigin, frame_.size()));
  const quint32 xy[] = {quint32(s.x()), quint32(s.y())};
  xcb_configure_window(server_->connection(), window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
  server_->sync();
  frame_ = QRectF(globalOrigin, frame_.size());
}

void OverlayWindow::keepStacking() {
  const WindowLevelTraits traits = windowLevelTraits(options_.level);
  xcb_connection_t* c = server_->connection();
  XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, server_->root()), nullptr));
  if (!tree) return;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int n = xcb_query_tree_children_length(tree.get());
  if (n == 0) return;
  // Children come bottom to top.
  if (traits.stacking == LevelStacking::Bottom && children[0] != window_) {
    const quint32 mode = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, window_, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    server_->flush();
  } else if (traits.stacking == LevelStacking::Top) {
    // Above every window that is not override-redirect (menus and tooltips may pass over).
    for (int i = n - 1; i >= 0 && children[i] != window_; --i) {
      XcbReply<xcb_get_window_attributes_reply_t> a(
          xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
      if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect) {
        const quint32 mode = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, window_, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
        server_->flush();
        break;
      }
    }
  }
}

}  // namespace tvx
