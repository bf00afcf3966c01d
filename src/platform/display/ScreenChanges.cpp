#include "platform/display/ScreenChanges.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/display/DisplayServer.h"
#include "platform/display/WindowList.h"
#include "platform/foundation/Log.h"

namespace tvx {

ScreenChangeTracker::ScreenChangeTracker(const QByteArray& displayName) : server_(DisplayServer::open(displayName)) {
  if (!server_->isConnected()) return;  // DisplayServer logged why
  if (!server_->extensions().damage) {
    logLine(QStringLiteral("ScreenChangeTracker: the X server has no DAMAGE extension, every frame is read"));
    return;
  }
  xcb_connection_t* c = server_->connection();
  const xcb_damage_damage_t damage = xcb_generate_id(c);
  XcbReply<xcb_generic_error_t> err(xcb_request_check(
      c, xcb_damage_create_checked(c, damage, server_->root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)));
  if (err) {
    logCallError("xcb_damage_create", err->error_code);
    return;
  }
  damage_ = damage;
  if (server_->extensions().xfixes && server_->extensions().xfixesMajor >= 2) {
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    XcbReply<xcb_generic_error_t> regionErr(
        xcb_request_check(c, xcb_xfixes_create_region_checked(c, region, 0, nullptr)));
    if (regionErr)
      logCallError("xcb_xfixes_create_region", regionErr->error_code);
    else
      region_ = region;
  }
  wakeWindow_ = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, wakeWindow_, server_->root(), -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  wakeAtom_ = server_->atoms().wakeUp;
  xcb_flush(c);
}

ScreenChangeTracker::~ScreenChangeTracker() {
  if (damage_ != XCB_NONE && server_->isConnected()) {
    xcb_damage_destroy(server_->connection(), damage_);
    if (region_ != XCB_NONE) xcb_xfixes_destroy_region(server_->connection(), region_);
    if (wakeWindow_ != XCB_NONE) xcb_destroy_window(server_->connection(), wakeWindow_);
    server_->flush();
  }
}

void ScreenChangeTracker::followWindow(quint32 windowId) {
  askedWindow_ = windowId;
  switchDue_ = true;
  interrupt();  // the waiting thread switches at its next question
}

void ScreenChangeTracker::switchDamageLocked(quint32 windowId) {
  if (!server_->isConnected() || !server_->extensions().damage) return;
  xcb_connection_t* c = server_->connection();
  if (followedTop_ != XCB_WINDOW_NONE) {
    const uint32_t none[] = {XCB_EVENT_MASK_NO_EVENT};
    xcb_change_window_attributes(c, followedTop_, XCB_CW_EVENT_MASK, none);
    followedTop_ = XCB_WINDOW_NONE;
  }
  if (damage_ != XCB_NONE) xcb_damage_destroy(c, damage_);
  damage_ = XCB_NONE;
  originX_ = originY_ = 0;
  xcb_window_t target = server_->root();
  if (windowId != XCB_WINDOW_NONE) {
    const xcb_window_t top = topLevelWindow(windowId, *server_);
    if (top != XCB_WINDOW_NONE && top != server_->root()) {
      // Its moves are selected before its place is read, so none is missed in between.
      const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
      xcb_change_window_attributes(c, top, XCB_CW_EVENT_MASK, mask);
      XcbReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
          c, xcb_translate_coordinates(c, top, server_->root(), 0, 0), nullptr));
      if (at) {
        target = top;
        followedTop_ = top;
        originX_ = at->dst_x;
        originY_ = at->dst_y;
      }
    }
    if (followedTop_ == XCB_WINDOW_NONE)
      logLine(QStringLiteral("ScreenChangeTracker: window %1 is not there; the screen's changes are tracked").arg(windowId));
  }
  const xcb_damage_damage_t damage = xcb_generate_id(c);
  XcbReply<xcb_generic_error_t> err(
      xcb_request_check(c, xcb_damage_create_checked(c, damage, target, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)));
  if (err) {
    logCallError("xcb_damage_create", err->error_code);
    if (target == server_->root()) return;  // answers YES (everywhere) from now on
    switchDamageLocked(0);  // the window went away meanwhile: the root's changes
    return;
  }
  damage_ = damage;
  // What was drawn before cannot be told apart: the next answer is everywhere.
  first_ = true;
  pending_ = false;
}

bool ScreenChangeTracker::isFollowedStructure(const xcb_generic_event_t* e) {
  if (followedTop_ == XCB_WINDOW_NONE) return false;
  switch (e->response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY: {
      const auto* ev = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
      if (ev->window != followedTop_) return false;
      originX_ = ev->x + ev->border_width;
      originY_ = ev->y + ev->border_width;
      return true;
    }
    case XCB_MAP_NOTIFY: return reinterpret_cast<const xcb_map_notify_event_t*>(e)->window == followedTop_;
    case XCB_UNMAP_NOTIFY: return reinterpret_cast<const xcb_unmap_notify_event_t*>(e)->window == followedTop_;
    case XCB_DESTROY_NOTIFY: return reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window == followedTop_;
    default: return false;
  }
}

bool ScreenChangeTracker::isOurDamage(const xcb_generic_event_t* e) const {
  return (e->response_type & 0x7f) == server_->extensions().damageEventBase + XCB_DAMAGE_NOTIFY &&
         reinterpret_cast<const xcb_damage_notify_event_t*>(e)->damage == damage_;
}

bool ScreenChangeTracker::resetLocked(Changes* where) {
  xcb_connection_t* c = server_->connection();
  const xcb_void_cookie_t reset = xcb_damage_subtract(c, damage_, XCB_NONE, region_);
  xcb_generic_error_t* rawErr = nullptr;
  bool ok;
  if (region_ != XCB_NONE) {
    // The region's rectangles; the reply is the round trip.
    XcbReply<xcb_xfixes_fetch_region_reply_t> reply(
        xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region_), &rawErr));
    ok = bool(reply);
    if (ok && where) {
      where->everywhere = false;
      where->rects.clear();
      const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(reply.get());
      const int n = xcb_xfixes_fetch_region_rectangles_length(reply.get());
      where->rects.reserve(n);
      // A window's damage lies in the window's own coordinates.
      for (int i = 0; i < n; ++i) where->rects << QRect(r[i].x + originX_, r[i].y + originY_, r[i].width, r[i].height);
    }
  } else {
    XcbReply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), &rawErr));
    ok = bool(reply);
  }
  XcbReply<xcb_generic_error_t> err(rawErr);
  if (!ok) {
    logCallError(region_ != XCB_NONE ? "xcb_xfixes_fetch_region" : "xcb_get_input_focus",
                 err ? err->error_code : xcb_connection_has_error(c));
    damage_ = XCB_NONE;  // answers YES (everywhere) from now on; the error is logged once
    return false;
  }
  // A notice the server sent after it processed the reset (its sequence number is the reset's
  // or later) is a change of the next question; earlier ones belong to this one.
  while (xcb_generic_event_t* e = xcb_poll_for_queued_event(c)) {
    if (isOurDamage(e) && int16_t(uint16_t(e->sequence - uint16_t(reset.sequence))) >= 0) pending_ = true;
    if (isFollowedStructure(e)) pending_ = moved_ = true;
    std::free(e);
  }
  return true;
}

bool ScreenChangeTracker::waitForChanges(double timeout, Changes* where) {
  std::lock_guard lock(mutex_);
  if (where) *where = Changes();  // everywhere, unless the reset says where
  if (switchDue_.exchange(false) && damage_ != XCB_NONE) switchDamageLocked(askedWindow_);
  if (damage_ == XCB_NONE || !server_->isConnected()) return true;
  xcb_connection_t* c = server_->connection();
  // The first answer cannot say what changed before the tracker began: everywhere. Its reset
  // still runs, so that the next answer starts from here.
  const bool first = std::exchange(first_, false);
  bool changed = first || std::exchange(pending_, false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(0.0, timeout));
  while (!changed) {
    bool woken = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      changed = changed || isOurDamage(e);
      if (isFollowedStructure(e)) changed = moved_ = true;
      woken = woken || ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                        reinterpret_cast<const xcb_client_message_event_t*>(e)->type == wakeAtom_);
      std::free(e);
    }
    if (changed || woken) break;
    if (xcb_connection_has_error(c)) {
      logCallError("xcb_poll_for_event", xcb_connection_has_error(c));
      damage_ = XCB_NONE;
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    if (poll(&fd, 1, int(std::min<long long>(left.count() + 1, 1000))) < 0 && errno != EINTR) {
      logCallError("poll", errno);
      return true;
    }
  }
  if (!changed) return false;
  Changes found;
  // A followed window that moved, changed its size or was mapped: everywhere.
  const bool moved = std::exchange(moved_, false);
  if (resetLocked(&found) && where && !first && !moved) *where = std::move(found);
  return true;
}

void ScreenChangeTracker::interrupt() {
  // Not under the lock: the waiting thread holds it. XCB serialises the request itself.
  if (wakeWindow_ == XCB_NONE || !server_->isConnected()) return;
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = wakeWindow_;
  ev.type = wakeAtom_;
  // An empty event mask sends the event to the window's creator: this connection.
  xcb_send_event(server_->connection(), 0, wakeWindow_, 0, reinterpret_cast<const char*>(&ev));
  xcb_flush(server_->connection());
}

bool ScreenChangeTracker::isTracking() const {
  std::lock_guard lock(mutex_);
  return damage_ != XCB_NONE && server_->isConnected();
}

bool ScreenChangeTracker::knowsWhere() const {
  std::lock_guard lock(mutex_);
  return damage_ != XCB_NONE && region_ != XCB_NONE && server_->isConnected();
}


}  // namespace tvx
