#include "platform/display/ScreenCapture.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <cerrno>
#include <vector>

#include "platform/display/DisplayServer.h"
#include "platform/display/Screens.h"
#include "platform/display/WindowList.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {
constexpr quint32 kOpaqueBlack = 0xff000000u;

// Shared memory is only shared with a server on this machine: a display on another host
// could attach some unrelated segment of its own under the same id.
bool isLocalDisplay(const QByteArray& displayName) {
  char* host = nullptr;
  int display = 0, screen = 0;
  if (!xcb_parse_display(displayName.isEmpty() ? nullptr : displayName.constData(), &host, &display, &screen))
    return true;  // xcb_connect reports the bad name
  const QByteArray h(host ? host : "");
  std::free(host);
  return h.isEmpty() || h == "unix" || h == "localhost" || h == "127.0.0.1" || h == "::1";
}
}  // namespace

ScreenCapture::ScreenCapture(const QByteArray& displayName) : server_(DisplayServer::open(displayName)) {
  if (!server_->isConnected()) return;
  xcb_connection_t* c = server_->connection();
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_screen_t* screen = server_->screen();
  format_.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == screen->root_depth) {
      format_.bitsPerPixel = it.data->bits_per_pixel;
      scanlinePad_ = it.data->scanline_pad;
    }
  }
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != screen->root_visual) continue;
      format_.redMask = v.data->red_mask;
      format_.greenMask = v.data->green_mask;
      format_.blueMask = v.data->blue_mask;
      formatSupported_ = (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                          v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) &&
                         format_.isSupported();
    }
  }
  if (!formatSupported_)
    logLine(QStringLiteral("ScreenCapture: unsupported root visual (depth %1, %2 bits per pixel)")
                .arg(screen->root_depth)
                .arg(format_.bitsPerPixel));
  // Any RandR change may move the main screen, and with it the coordinate conversion.
  if (server_->extensions().randr)
    xcb_randr_select_input(c, server_->root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  server_->selectRootEvents(XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  if (!server_->extensions().shm || !isLocalDisplay(displayName)) shmBroken_ = true;
  std::lock_guard lock(mutex_);
  refreshGeometryLocked();
}

ScreenCapture::~ScreenCapture() {
  std::lock_guard lock(mutex_);
  stopFollowingLocked();
  releaseSegmentLocked();
}

bool ScreenCapture::isValid() const { return server_->isConnected() && formatSupported_; }

ScreenCapture::Method ScreenCapture::method() const {
  std::lock_guard lock(mutex_);
  return preferred_ == Method::SharedMemory && !shmBroken_ ? Method::SharedMemory : Method::GetImage;
}

void ScreenCapture::setPreferredMethod(Method method) {
  std::lock_guard lock(mutex_);
  preferred_ = method;
}

CoordinateSpace ScreenCapture::coordinateSpace() {
  std::lock_guard lock(mutex_);
  pollEventsLocked();
  return space_;
}

void ScreenCapture::refreshGeometryLocked() {
  xcb_connection_t* c = server_->connection();
  XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, server_->root()), nullptr));
  if (g) rootRect_ = QRect(0, 0, g->width, g->height);
  space_ = tvx::coordinateSpace(*server_);
}

void ScreenCapture::pollEventsLocked() {
  bool changed = false;
  while (xcb_generic_event_t* e = xcb_poll_for_event(server_->connection())) {
    const quint8 type = e->response_type & 0x7f;
    const DisplayExtensions& ext = server_->extensions();
    if (type == XCB_CONFIGURE_NOTIFY) {
      const auto* ev = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
      if (win_.top != XCB_WINDOW_NONE && ev->window == win_.top) {
        // A top-level window's parent is the root: its place is in root coordinates.
        win_.corner = QPoint(ev->x, ev->y);
        win_.outerSize = QSize(ev->width + 2 * ev->border_width, ev->height + 2 * ev->border_width);
        if (win_.outerSize != win_.pixmapSize) win_.renameDue = true;
      } else {
        changed = true;
      }
    } else if (win_.top != XCB_WINDOW_NONE && type == XCB_MAP_NOTIFY &&
               reinterpret_cast<const xcb_map_notify_event_t*>(e)->window == win_.top) {
      // Each map gives the window a new pixmap.
      win_.mapped = true;
      win_.renameDue = true;
    } else if (win_.top != XCB_WINDOW_NONE && type == XCB_UNMAP_NOTIFY &&
               reinterpret_cast<const xcb_unmap_notify_event_t*>(e)->window == win_.top) {
      win_.mapped = false;
    } else if (win_.top != XCB_WINDOW_NONE && type == XCB_DESTROY_NOTIFY &&
               reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window == win_.top) {
      win_.gone = true;
      win_.mapped = false;
    } else if (ext.randr && (type == ext.randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                             type == ext.randrEventBase + XCB_RANDR_NOTIFY)) {
      changed = true;
    }
    std::free(e);
  }
  if (changed) refreshGeometryLocked();
  if (win_.top != XCB_WINDOW_NONE && win_.renameDue && win_.mapped && !win_.gone) nameWindowPixmapLocked();
}

ScreenCapture::Source ScreenCapture::sourceLocked() const {
  if (win_.top != XCB_WINDOW_NONE)
    return {win_.pixmap, QRect(win_.corner, win_.pixmap != XCB_NONE ? win_.pixmapSize : QSize()), win_.format, win_.pad};
  return {server_->root(), rootRect_, format_, scanlinePad_};
}

bool ScreenCapture::formatForVisualLocked(quint32 visual, int depth, ServerPixelFormat* format, int* pad) const {
  const xcb_setup_t* setup = xcb_get_setup(server_->connection());
  ServerPixelFormat f;
  f.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  bool bpp = false, found = false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth != depth) continue;
    f.bitsPerPixel = it.data->bits_per_pixel;
    *pad = it.data->scanline_pad;
    bpp = true;
  }
  for (auto d = xcb_screen_allowed_depths_iterator(server_->screen()); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != visual) continue;
      f.redMask = v.data->red_mask;
      f.greenMask = v.data->green_mask;
      f.blueMask = v.data->blue_mask;
      found = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR || v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
    }
  }
  if (!bpp || !found || !f.isSupported()) return false;
  *format = f;
  return true;
}

bool ScreenCapture::followsWindow() const {
  std::lock_guard lock(mutex_);
  return win_.top != XCB_WINDOW_NONE;
}

void ScreenCapture::stopFollowingLocked() {
  if (win_.top != XCB_WINDOW_NONE && server_->isConnected()) {
    xcb_connection_t* c = server_->connection();
    if (win_.pixmap != XCB_NONE) xcb_free_pixmap(c, win_.pixmap);
    if (!win_.gone) {
      const uint32_t none[] = {XCB_EVENT_MASK_NO_EVENT};
      xcb_change_window_attributes(c, win_.top, XCB_CW_EVENT_MASK, none);
      xcb_composite_unredirect_window(c, win_.top, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }
    server_->flush();
  }
  win_ = Followed();
}

bool ScreenCapture::nameWindowPixmapLocked() {
  xcb_connection_t* c = server_->connection();
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  // The pixmap, its size and the window's place, in one round trip.
  const xcb_void_cookie_t named = xcb_composite_name_window_pixmap_checked(c, win_.top, pixmap);
  const xcb_get_geometry_cookie_t size = xcb_get_geometry(c, pixmap);
  const xcb_get_geometry_cookie_t geometry = xcb_get_geometry(c, win_.top);
  const xcb_translate_coordinates_cookie_t at = xcb_translate_coordinates(c, win_.top, server_->root(), 0, 0);
  XcbReply<xcb_generic_error_t> err(xcb_request_check(c, named));
  XcbReply<xcb_get_geometry_reply_t> p(xcb_get_geometry_reply(c, size, nullptr));
  XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometry, nullptr));
  XcbReply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(c, at, nullptr));
  if (g && t) {
    win_.corner = QPoint(t->dst_x - g->border_width, t->dst_y - g->border_width);
    win_.outerSize = QSize(g->width + 2 * g->border_width, g->height + 2 * g->border_width);
  }
  if (err || !p) {
    // Not viewable (unmapped meanwhile): the last pixmap stays until the window is mapped.
    if (!err) xcb_free_pixmap(c, pixmap);
    return false;
  }
  if (win_.pixmap != XCB_NONE) xcb_free_pixmap(c, win_.pixmap);
  win_.pixmap = pixmap;
  win_.pixmapSize = QSize(p->width, p->height);
  win_.renameDue = false;
  return true;
}

bool ScreenCapture::followWindow(quint32 windowId) {
  std::lock_guard lock(mutex_);
  stopFollowingLocked();
  if (windowId == XCB_WINDOW_NONE) return false;
  if (!server_->isConnected("ScreenCapture::followWindow")) return false;
  xcb_connection_t* c = server_->connection();
  if (composite_ < 0) {
    // Naming a window's pixmap came with version 0.2.
    composite_ = 0;
    if (server_->extensions().composite) {
      XcbReply<xcb_composite_query_version_reply_t> v(
          xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
      if (v && (v->major_version > 0 || v->minor_version >= 2)) composite_ = 1;
    }
  }
  if (composite_ != 1) {
    logLine(QStringLiteral("ScreenCapture: the X server offers no Composite 0.2; window %1 is read from the screen, "
                           "without the parts that lie off the screen or under other windows")
                .arg(windowId));
    return false;
  }
  // The window the root holds: the manager's frame around a client, or the window itself.
  const xcb_window_t top = topLevelWindow(windowId, *server_);
  if (top == XCB_WINDOW_NONE || top == server_->root()) {
    logLine(QStringLiteral("ScreenCapture: window %1 is not there; it is read from the screen").arg(windowId));
    return false;
  }
  XcbReply<xcb_get_window_attributes_reply_t> attr(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr));
  XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr));
  Followed w;
  if (!attr || !geometry || attr->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT ||
      !formatForVisualLocked(attr->visual, geometry->depth, &w.format, &w.pad)) {
    logLine(QStringLiteral("ScreenCapture: window %1 has no pixels the reader can read; it is read from the screen")
                .arg(windowId));
    return false;
  }
  // Automatic redirection: the server keeps drawing the window on the screen, and the window's
  // pixels are kept whole in its pixmap.
  XcbReply<xcb_generic_error_t> err(xcb_request_check(
      c, xcb_composite_redirect_window_checked(c, top, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
  if (err) {
    logCallError("xcb_composite_redirect_window", err->error_code);
    logLine(QStringLiteral("ScreenCapture: window %1 is read from the screen").arg(windowId));
    return false;
  }
  const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_change_window_attributes(c, top, XCB_CW_EVENT_MASK, mask);
  w.asked = windowId;
  w.top = top;
  w.mapped = attr->map_state == XCB_MAP_STATE_VIEWABLE;
  w.renameDue = true;
  win_ = w;
  if (!nameWindowPixmapLocked())
    logLine(QStringLiteral("ScreenCapture: window %1 is not viewable; its pixels are read once it is mapped").arg(windowId));
  return true;
}

qsizetype ScreenCapture::serverBytesPerRow(int width, const Source& source) {
  const qsizetype bits = qsizetype(width) * source.format.bitsPerPixel;
  const qsizetype pad = source.pad > 0 ? source.pad : 32;
  return (bits + pad - 1) / pad * pad / 8;
}

bool ScreenCapture::read(const QRect& globalRect, const PixelBufferView& out, RowOrder order) {
  QRect serverRect;
  {
    std::lock_guard lock(mutex_);
    if (!server_->isConnected("ScreenCapture::read")) return false;
    pollEventsLocked();
    serverRect = space_.toServer(QRectF(globalRect));
  }
  return readServerRect(serverRect, out, order);
}

bool ScreenCapture::checkReadLocked(const QRect& rect, const PixelBufferView& out) const {
  if (!server_->isConnected("ScreenCapture::read")) return false;
  if (!formatSupported_) {
    logLine(QStringLiteral("ScreenCapture::read: unsupported root visual"));
    return false;
  }
  if (rect.width() <= 0 || rect.height() <= 0 || rect.width() > 32767 || rect.height() > 32767) {
    logLine(QStringLiteral("ScreenCapture::read: bad rectangle %1 x %2").arg(rect.width()).arg(rect.height()));
    return false;
  }
  if (out.isNull() || out.width < rect.width() || out.height < rect.height() ||
      out.bytesPerRow < qsizetype(rect.width()) * 4) {
    logLine(QStringLiteral("ScreenCapture::read: the target of %1 x %2 cannot hold %3 x %4")
                .arg(out.width)
                .arg(out.height)
                .arg(rect.width())
                .arg(rect.height()));
    return false;
  }
  return true;
}

bool ScreenCapture::readServerRect(const QRect& rect, const PixelBufferView& out, RowOrder order) {
  std::lock_guard lock(mutex_);
  if (!checkReadLocked(rect, out)) return false;
  pollEventsLocked();
  const Source source = sourceLocked();
  const QRect clip = rect.intersected(source.rect);
  // The rows the rectangle covers in the target: the first `height` rows of a bottom-up
  // target are the rectangle bottom-up; of a top-down target, top-down.
  const PixelBufferView target{rect.width(), rect.height(), out.bytesPerRow, out.data};
  if (clip != rect) target.fill(QRect(0, 0, rect.width(), rect.height()), kOpaqueBlack);
  if (clip.isEmpty()) return true;
  const QPoint at = clip.topLeft() - rect.topLeft();
  if (preferred_ == Method::SharedMemory && !shmBroken_ &&
      readShmLocked(source, clip, target, rect.height(), at, order))
    return true;
  return readGetImageLocked(source, clip, target, rect.height(), at, order);
}

bool ScreenCapture::readParts(const QRect& globalRect, const QList<QRect>& parts, const PixelBufferView& out,
                              RowOrder order) {
  std::lock_guard lock(mutex_);
  pollEventsLocked();
  const QRect rect = space_.toServer(QRectF(globalRect));
  if (!checkReadLocked(rect, out)) return false;
  const PixelBufferView target{rect.width(), rect.height(), out.bytesPerRow, out.data};
  // Rows as they lie in the target's memory, for the picture's rows [top, top + height).
  auto memoryRows = [&](const QRect& inTarget) {
    if (order == RowOrder::TopDown) return inTarget;
    return QRect(inTarget.x(), rect.height() - inTarget.y() - inTarget.height(), inTarget.width(), inTarget.height());
  };
  const Source source = sourceLocked();
  QList<QRect> clips;
  for (const QRect& g : parts) {
    const QRect part = space_.toServer(QRectF(g)).intersected(rect);
    if (part.isEmpty()) continue;
    const QRect clip = part.intersected(source.rect);
    // Off what is read the picture is opaque black, as a whole read has it.
    if (clip != part) target.fill(memoryRows(part.translated(-rect.topLeft())), kOpaqueBlack);
    if (!clip.isEmpty()) clips << clip;
  }
  if (clips.isEmpty()) return true;
  if (preferred_ == Method::SharedMemory && !shmBroken_ && readShmPartsLocked(source, clips, rect, target, order))
    return true;
  for (const QRect& clip : clips)
    if (!readGetImageLocked(source, clip, target, rect.height(), clip.topLeft() - rect.topLeft(), order)) return false;
  return true;
}

bool ScreenCapture::readShmPartsLocked(const Source& source, const QList<QRect>& clips, const QRect& rect,
                                       const PixelBufferView& out, RowOrder order) {
  // Each part at its own place in the segment, 64-byte aligned.
  std::vector<size_t> offsets;
  size_t total = 0;
  for (const QRect& clip : clips) {
    offsets.push_back(total);
    total += (size_t(serverBytesPerRow(clip.width(), source)) * size_t(clip.height()) + 63) & ~size_t(63);
  }
  if (!ensureSegmentLocked(total)) {
    logLine(QStringLiteral("ScreenCapture: shared memory unavailable, reading with GetImage"));
    shmBroken_ = true;
    return false;
  }
  xcb_connection_t* c = server_->connection();
  std::vector<xcb_shm_get_image_cookie_t> cookies;
  for (qsizetype i = 0; i < clips.size(); ++i) {
    const QRect clip = clips[i].translated(-source.rect.topLeft());
    cookies.push_back(xcb_shm_get_image(c, source.id, int16_t(clip.x()), int16_t(clip.y()),
                                        uint16_t(clip.width()), uint16_t(clip.height()), ~0u,
                                        XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, uint32_t(offsets[size_t(i)])));
  }
  bool ok = true;
  int failure = 0;
  for (xcb_shm_get_image_cookie_t cookie : cookies) {  // every reply is taken, also after a failure
    xcb_generic_error_t* rawErr = nullptr;
    XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, &rawErr));
    XcbReply<xcb_generic_error_t> err(rawErr);
    if (!reply && ok) failure = err ? err->error_code : -1;
    ok = ok && reply;
  }
  if (!ok) {
    logCallError("xcb_shm_get_image", failure);
    if (!server_->isConnected()) return false;
    releaseSegmentLocked();
    shmBroken_ = true;
    return false;
  }
  for (qsizetype i = 0; i < clips.size(); ++i) {
    const QRect& clip = clips[i];
    convertServerPixels(shmAddr_ + offsets[size_t(i)], serverBytesPerRow(clip.width(), source), source.format,
                        clip.size(), out, rect.height(), clip.topLeft() - rect.topLeft(), order);
  }
  return true;
}

bool ScreenCapture::readInPlace(const QRect& globalRect, const std::function<void(const PixelBufferView&)>& use) {
  std::lock_guard lock(mutex_);
  if (!server_->isConnected() || !formatSupported_ || shmBroken_ || preferred_ != Method::SharedMemory) return false;
  if (format_.bitsPerPixel != 32 || format_.redMask != 0xff0000 || format_.greenMask != 0x00ff00 ||
      format_.blueMask != 0x0000ff || format_.msbFirst != (Q_BYTE_ORDER == Q_BIG_ENDIAN))
    return false;
  pollEventsLocked();
  if (win_.top != XCB_WINDOW_NONE) return false;  // a followed window is read by read()
  const Source root = sourceLocked();
  const QRect rect = space_.toServer(QRectF(globalRect));
  if (rect.isEmpty() || !rootRect_.contains(rect)) return false;
  const qsizetype bpr = serverBytesPerRow(rect.width(), root);
  if (!ensureSegmentLocked(size_t(bpr) * size_t(rect.height()))) {
    shmBroken_ = true;
    return false;
  }
  xcb_connection_t* c = server_->connection();
  xcb_generic_error_t* rawErr = nullptr;
  XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
      c,
      xcb_shm_get_image(c, server_->root(), int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
                        uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
      &rawErr));
  XcbReply<xcb_generic_error_t> err(rawErr);
  if (!reply) {
    logCallError("xcb_shm_get_image", err ? err->error_code : -1);
    return false;
  }
  use(PixelBufferView{rect.width(), rect.height(), bpr, shmAddr_});
  return true;
}

bool ScreenCapture::ensureSegmentLocked(size_t bytes) {
  if (shmAddr_ && shmSize_ >= bytes) return true;
  releaseSegmentLocked();
  xcb_connection_t* c = server_->connection();
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) {
    logCallError("shmget", errno);
    return false;
  }
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    logCallError("shmat", errno);
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  const xcb_shm_seg_t seg = xcb_generate_id(c);
  XcbReply<xcb_generic_error_t> err(xcb_request_check(c, xcb_shm_attach_checked(c, seg, uint32_t(id), 0)));
  // Once the server has attached (or failed to), the segment can be marked for removal: it
  // goes away when the last side detaches, also if this process dies.
  shmctl(id, IPC_RMID, nullptr);
  if (err) {
    logCallError("xcb_shm_attach", err->error_code);
    shmdt(addr);
    return false;
  }
  shmSeg_ = seg;
  shmId_ = id;
  shmAddr_ = static_cast<uchar*>(addr);
  shmSize_ = bytes;
  return true;
}

void ScreenCapture::releaseSegmentLocked() {
  if (!shmAddr_) return;
  if (server_->isConnected()) {
    xcb_shm_detach(server_->connection(), shmSeg_);
    server_->sync();  // the server lets go of the segment before our side does
  }
  shmdt(shmAddr_);
  shmAddr_ = nullptr;
  shmSize_ = 0;
  shmId_ = -1;
  shmSeg_ = 0;
}

bool ScreenCapture::readShmLocked(const Source& source, const QRect& clip, const PixelBufferView& out, int outHeight,
                                  QPoint at, RowOrder order) {
  const qsizetype bpr = serverBytesPerRow(clip.width(), source);
  const QPoint from = clip.topLeft() - source.rect.topLeft();
  if (!ensureSegmentLocked(size_t(bpr) * size_t(clip.height()))) {
    logLine(QStringLiteral("ScreenCapture: shared memory unavailable, reading with GetImage"));
    shmBroken_ = true;
    return false;
  }
  xcb_connection_t* c = server_->connection();
  xcb_generic_error_t* rawErr = nullptr;
  XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
      c,
      xcb_shm_get_image(c, source.id, int16_t(from.x()), int16_t(from.y()), uint16_t(clip.width()),
                        uint16_t(clip.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
      &rawErr));
  XcbReply<xcb_generic_error_t> err(rawErr);
  if (!reply) {
    logCallError("xcb_shm_get_image", err ? err->error_code : -1);
    if (!server_->isConnected()) return false;
    // The server could not write the segment: keep to GetImage from now on.
    releaseSegmentLocked();
    shmBroken_ = true;
    return false;
  }
  convertServerPixels(shmAddr_, bpr, source.format, clip.size(), out, outHeight, at, order);
  return true;
}

bool ScreenCapture::readGetImageLocked(const Source& source, const QRect& clip, const PixelBufferView& out,
                                       int outHeight, QPoint at, RowOrder order) {
  xcb_connection_t* c = server_->connection();
  xcb_generic_error_t* rawErr = nullptr;
  const QPoint from = clip.topLeft() - source.rect.topLeft();
  XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, source.id, int16_t(from.x()), int16_t(from.y()),
                    uint16_t(clip.width()), uint16_t(clip.height()), ~0u),
      &rawErr));
  XcbReply<xcb_generic_error_t> err(rawErr);
  if (!reply) {
    logCallError("xcb_get_image", err ? err->error_code : xcb_connection_has_error(c));
    return false;
  }
  const qsizetype bpr = serverBytesPerRow(clip.width(), source);
  if (qsizetype(xcb_get_image_data_length(reply.get())) < bpr * clip.height()) {
    logCallError("xcb_get_image", -2);
    return false;
  }
  convertServerPixels(xcb_get_image_data(reply.get()), bpr, source.format, clip.size(), out, outHeight, at, order);
  return true;
}

}  // namespace tvx
