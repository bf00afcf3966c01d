#include "platform/display/ScreenChanges.h"

#include "platform/display/DisplayServer.h"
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
}

ScreenChangeTracker::~ScreenChangeTracker() {
  if (damage_ != XCB_NONE && server_->isConnected()) {
    xcb_damage_destroy(server_->connection(), damage_);
    server_->flush();
  }
}

bool ScreenChangeTracker::isTracking() const {
  std::lock_guard lock(mutex_);
  return damage_ != XCB_NONE && server_->isConnected();
}

bool ScreenChangeTracker::takeChanges() {
  std::lock_guard lock(mutex_);
  if (damage_ == XCB_NONE || !server_->isConnected()) return true;
  xcb_connection_t* c = server_->connection();
  // Reset first: drawing after the reset sends a new notice, which arrives before the reply
  // below when the server made it before this call, or after it and counts for the next call.
  xcb_damage_subtract(c, damage_, XCB_NONE, XCB_NONE);
  xcb_generic_error_t* rawErr = nullptr;
  XcbReply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), &rawErr));
  XcbReply<xcb_generic_error_t> err(rawErr);
  if (!reply) {
    logCallError("xcb_get_input_focus", err ? err->error_code : xcb_connection_has_error(c));
    damage_ = XCB_NONE;  // answers YES from now on; the error is logged once
    return true;
  }
  bool changed = first_;
  first_ = false;
  const quint8 notify = server_->extensions().damageEventBase + XCB_DAMAGE_NOTIFY;
  while (xcb_generic_event_t* e = xcb_poll_for_queued_event(c)) {
    if ((e->response_type & 0x7f) == notify &&
        reinterpret_cast<const xcb_damage_notify_event_t*>(e)->damage == damage_)
      changed = true;
    std::free(e);
  }
  return changed;
}

}  // namespace tvx
