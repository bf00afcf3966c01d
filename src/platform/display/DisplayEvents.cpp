#include "platform/display/DisplayEvents.h"

#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/xfixes.h>

#include "platform/display/Cursor.h"
#include "platform/display/DisplayServer.h"
#include "platform/foundation/Log.h"

namespace tvx {

namespace {
const char kWatcherKey = 0;
}  // namespace

DisplayEventWatcher& DisplayEventWatcher::of(DisplayServer& server) {
  return server.component<DisplayEventWatcher>(&kWatcherKey,
                                               [&server] { return std::make_unique<DisplayEventWatcher>(server); });
}

DisplayEventWatcher::~DisplayEventWatcher() {
  if (token_) server_.removeEventHandler(token_);
  destroyDamage();
}

bool DisplayEventWatcher::start() {
  if (token_) return true;
  token_ = server_.addEventHandler([this](const xcb_generic_event_t& e) { onEvent(e); }, [this] { onBatchEnd(); });
  return token_ != 0;
}

bool DisplayEventWatcher::watchScreens() {
  if (watchingScreens_) return true;
  if (!start()) return false;
  if (server_.extensions().randr) {
    xcb_randr_select_input(server_.connection(), server_.root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  }
  server_.selectRootEvents(XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  server_.flush();
  current_ = screens(server_);
  watchingScreens_ = true;
  return true;
}

bool DisplayEventWatcher::watchCursor() {
  if (watchingCursor_) return true;
  if (!server_.extensions().xfixes) {
    logLine(QStringLiteral("addCursorChangeCallback: the X server has no XFIXES extension"));
    return false;
  }
  if (!start()) return false;
  xcb_xfixes_select_cursor_input(server_.connection(), server_.root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
  server_.flush();
  // Notices only tell of changes: the serial of now comes from the image.
  if (auto image = currentCursorImage(server_)) cursorSerial_ = image->serial;
  watchingCursor_ = true;
  return true;
}

quint64 DisplayEventWatcher::addReconfiguration(DisplayReconfigurationCallback cb) {
  if (!watchScreens()) return 0;
  return reconfiguration_.add(std::move(cb));
}

quint64 DisplayEventWatcher::addRefresh(ScreenRefreshCallback cb) {
  if (!watchScreens()) return 0;
  if (!server_.extensions().damage) {
    logLine(QStringLiteral("addScreenRefreshCallback: the X server has no DAMAGE extension"));
    return 0;
  }
  if (damage_ == XCB_NONE) createDamage();
  return refresh_.add(std::move(cb));
}

void DisplayEventWatcher::removeRefresh(quint64 token) {
  refresh_.remove(token);
  if (refresh_.empty()) destroyDamage();
}

quint64 DisplayEventWatcher::addCursorChange(std::function<void(quint32)> cb) {
  if (!watchCursor()) return 0;
  return cursor_.add(std::move(cb));
}

void DisplayEventWatcher::createDamage() {
  xcb_connection_t* c = server_.connection();
  damage_ = xcb_generate_id(c);
  xcb_void_cookie_t ck = xcb_damage_create_checked(c, damage_, server_.root(), XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES);
  if (XcbReply<xcb_generic_error_t> err{xcb_request_check(c, ck)}) {
    logCallError("xcb_damage_create", err->error_code);
    damage_ = XCB_NONE;
  }
}

void DisplayEventWatcher::destroyDamage() {
  if (damage_ == XCB_NONE) return;
  if (server_.isConnected()) {
    xcb_damage_destroy(server_.connection(), damage_);
    server_.flush();
  }
  damage_ = XCB_NONE;
}

void DisplayEventWatcher::onEvent(const xcb_generic_event_t& e) {
  const quint8 type = e.response_type & 0x7f;
  const DisplayExtensions& ext = server_.extensions();
  if (ext.randr && (type == ext.randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                    type == ext.randrEventBase + XCB_RANDR_NOTIFY)) {
    screensDirty_ = true;
  } else if (type == XCB_CONFIGURE_NOTIFY &&
             reinterpret_cast<const xcb_configure_notify_event_t&>(e).window == server_.root()) {
    screensDirty_ = true;
  } else if (ext.damage && type == ext.damageEventBase + XCB_DAMAGE_NOTIFY) {
    const auto& d = reinterpret_cast<const xcb_damage_notify_event_t&>(e);
    if (d.damage == damage_ && damage_ != XCB_NONE) damaged_.append(QRect(d.area.x, d.area.y, d.area.width, d.area.height));
  } else if (ext.xfixes && type == ext.xfixesEventBase + XCB_XFIXES_CURSOR_NOTIFY) {
    const auto& n = reinterpret_cast<const xcb_xfixes_cursor_notify_event_t&>(e);
    cursorSerial_ = n.cursor_serial;
    cursor_.call(n.cursor_serial);
  }
}

void DisplayEventWatcher::onBatchEnd() {
  if (screensDirty_ && watchingScreens_) {
    screensDirty_ = false;
    const QList<Screen> now = screens(server_);
    const auto changes = screenChanges(current_, now);
    current_ = now;
    // For every display a change touches: first the begin flag alone, then what changed.
    for (const auto& [id, flags] : changes) reconfiguration_.call(id, quint32(DisplayChangeBegin));
    for (const auto& [id, flags] : changes) reconfiguration_.call(id, flags);
  }
  if (!damaged_.isEmpty()) {
    if (damage_ != XCB_NONE) {
      xcb_damage_subtract(server_.connection(), damage_, XCB_NONE, XCB_NONE);
      server_.flush();
    }
    const CoordinateSpace space = current_.isEmpty() ? CoordinateSpace() : CoordinateSpace(current_.first().serverFrame);
    QList<QRectF> rects;
    rects.reserve(damaged_.size());
    for (const QRect& r : damaged_) rects.append(space.toGlobal(r));
    damaged_.clear();
    refresh_.call(rects);
  }
}

}  // namespace tvx
