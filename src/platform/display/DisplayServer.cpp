#include "platform/display/DisplayServer.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/HandOff.h"

namespace tvx {

namespace {

std::mutex gSharedMutex;
std::unique_ptr<DisplayServer> gShared;

void stopSharedEvents() {
  std::lock_guard lock(gSharedMutex);
  if (gShared) gShared->stopEvents();
}

struct AtomName {
  xcb_atom_t DisplayAtoms::*field;
  const char* name;
};

const AtomName kAtomNames[] = {
    {&DisplayAtoms::utf8String, "UTF8_STRING"},
    {&DisplayAtoms::wmState, "WM_STATE"},
    {&DisplayAtoms::netActiveWindow, "_NET_ACTIVE_WINDOW"},
    {&DisplayAtoms::netClientListStacking, "_NET_CLIENT_LIST_STACKING"},
    {&DisplayAtoms::netSupportingWmCheck, "_NET_SUPPORTING_WM_CHECK"},
    {&DisplayAtoms::netWmName, "_NET_WM_NAME"},
    {&DisplayAtoms::netWmPid, "_NET_WM_PID"},
    {&DisplayAtoms::netFrameExtents, "_NET_FRAME_EXTENTS"},
    {&DisplayAtoms::netWmState, "_NET_WM_STATE"},
    {&DisplayAtoms::netWmStateHidden, "_NET_WM_STATE_HIDDEN"},
    {&DisplayAtoms::netWmStateAbove, "_NET_WM_STATE_ABOVE"},
    {&DisplayAtoms::netWmWindowType, "_NET_WM_WINDOW_TYPE"},
    {&DisplayAtoms::netWmWindowTypeNormal, "_NET_WM_WINDOW_TYPE_NORMAL"},
    {&DisplayAtoms::netWmWindowTypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
    {&DisplayAtoms::netWmWindowTypeUtility, "_NET_WM_WINDOW_TYPE_UTILITY"},
    {&DisplayAtoms::netWmWindowTypeToolbar, "_NET_WM_WINDOW_TYPE_TOOLBAR"},
    {&DisplayAtoms::netWmWindowTypeSplash, "_NET_WM_WINDOW_TYPE_SPLASH"},
    {&DisplayAtoms::netWmWindowTypeDock, "_NET_WM_WINDOW_TYPE_DOCK"},
    {&DisplayAtoms::netWmWindowTypeDesktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
    {&DisplayAtoms::netWmWindowTypeMenu, "_NET_WM_WINDOW_TYPE_MENU"},
    {&DisplayAtoms::netWmWindowTypeDropdownMenu, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"},
    {&DisplayAtoms::netWmWindowTypePopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
    {&DisplayAtoms::netWmWindowTypeTooltip, "_NET_WM_WINDOW_TYPE_TOOLTIP"},
    {&DisplayAtoms::netWmWindowTypeNotification, "_NET_WM_WINDOW_TYPE_NOTIFICATION"},
    {&DisplayAtoms::edid, "EDID"},
    {&DisplayAtoms::wakeUp, "_TAVOLUX_WAKE_UP"},
};

}  // namespace

DisplayServer& DisplayServer::shared() {
  std::lock_guard lock(gSharedMutex);
  if (!gShared) gShared.reset(new DisplayServer(QByteArray()));
  return *gShared;
}

std::unique_ptr<DisplayServer> DisplayServer::open(const QByteArray& displayName) {
  return std::unique_ptr<DisplayServer>(new DisplayServer(displayName));
}

DisplayServer::DisplayServer(const QByteArray& displayName)
    : displayName_(displayName), alive_(std::make_shared<std::atomic<bool>>(true)) {
  int screenNumber = 0;
  conn_ = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
  if (const int err = xcb_connection_has_error(conn_)) {
    logCallError("xcb_connect", err);
    xcb_disconnect(conn_);
    conn_ = nullptr;
    return;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    logCallError("xcb_setup_roots_iterator", screenNumber);
    xcb_disconnect(conn_);
    conn_ = nullptr;
    return;
  }
  screen_ = it.data;

  // Atoms: all requests first, then all replies (one round trip).
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (const AtomName& a : kAtomNames)
    cookies.push_back(xcb_intern_atom(conn_, 0, uint16_t(std::strlen(a.name)), a.name));
  for (size_t i = 0; i < cookies.size(); ++i) {
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn_, cookies[i], nullptr));
    if (reply) atoms_.*(kAtomNames[i].field) = reply->atom;
  }

  // Extensions. XFixes and Damage must be told our version before any other request.
  xcb_prefetch_extension_data(conn_, &xcb_shm_id);
  xcb_prefetch_extension_data(conn_, &xcb_randr_id);
  xcb_prefetch_extension_data(conn_, &xcb_xfixes_id);
  xcb_prefetch_extension_data(conn_, &xcb_damage_id);
  xcb_prefetch_extension_data(conn_, &xcb_composite_id);
  if (auto* d = xcb_get_extension_data(conn_, &xcb_shm_id); d && d->present) ext_.shm = true;
  if (auto* d = xcb_get_extension_data(conn_, &xcb_composite_id); d && d->present) ext_.composite = true;
  if (auto* d = xcb_get_extension_data(conn_, &xcb_randr_id); d && d->present) {
    XcbReply<xcb_randr_query_version_reply_t> v(
        xcb_randr_query_version_reply(conn_, xcb_randr_query_version(conn_, 1, 5), nullptr));
    if (v) {
      ext_.randr = true;
      ext_.randrMajor = int(v->major_version);
      ext_.randrMinor = int(v->minor_version);
      ext_.randrEventBase = d->first_event;
    }
  }
  if (auto* d = xcb_get_extension_data(conn_, &xcb_xfixes_id); d && d->present) {
    XcbReply<xcb_xfixes_query_version_reply_t> v(
        xcb_xfixes_query_version_reply(conn_, xcb_xfixes_query_version(conn_, 5, 0), nullptr));
    if (v) {
      ext_.xfixes = true;
      ext_.xfixesMajor = int(v->major_version);
      ext_.xfixesEventBase = d->first_event;
    }
  }
  if (auto* d = xcb_get_extension_data(conn_, &xcb_damage_id); d && d->present) {
    XcbReply<xcb_damage_query_version_reply_t> v(
        xcb_damage_query_version_reply(conn_, xcb_damage_query_version(conn_, 1, 1), nullptr));
    if (v) {
      ext_.damage = true;
      ext_.damageEventBase = d->first_event;
    }
  }
}

DisplayServer::~DisplayServer() {
  stopEvents();
  *alive_ = false;
  {
    std::lock_guard lock(componentsMutex_);
    auto components = std::move(components_);
    components.clear();  // components may still send requests (ungrab, destroy) while they go
  }
  if (dispatcher_) {
    if (dispatcher_->thread() == QThread::currentThread())
      delete dispatcher_;
    else
      dispatcher_->deleteLater();
  }
  if (conn_) xcb_disconnect(conn_);
}

bool DisplayServer::isConnected(const char* entryPoint) const {
  const bool ok = conn_ && !xcb_connection_has_error(conn_);
  if (!ok && entryPoint) logLine(QStringLiteral("%1: no X server connection").arg(QString::fromUtf8(entryPoint)));
  return ok;
}

void DisplayServer::flush() const {
  if (conn_) xcb_flush(conn_);
}

void DisplayServer::sync() const {
  if (!conn_) return;
  std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

void DisplayServer::selectRootEvents(quint32 mask) {
  if (!isConnected()) return;
  std::lock_guard lock(rootMaskMutex_);
  if ((rootMask_ | mask) == rootMask_) return;
  rootMask_ |= mask;
  const uint32_t values[] = {rootMask_};
  xcb_change_window_attributes(conn_, root(), XCB_CW_EVENT_MASK, values);
  xcb_flush(conn_);
}

quint64 DisplayServer::addEventHandler(EventHandler onEvent, BatchEndHandler onBatchEnd) {
  if (!isConnected("addEventHandler")) return 0;
  std::lock_guard lock(handlersMutex_);
  if (!eventThread_.joinable() && !startEventsLocked()) return 0;
  auto h = std::make_shared<Handler>();
  h->token = nextToken_++;
  h->onEvent = std::move(onEvent);
  h->onBatchEnd = std::move(onBatchEnd);
  handlers_.push_back(h);
  return h->token;
}

void DisplayServer::removeEventHandler(quint64 token) {
  std::lock_guard lock(handlersMutex_);
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
    if ((*it)->token == token) {
      (*it)->alive = false;
      handlers_.erase(it);
      return;
    }
  }
}

bool DisplayServer::startEventsLocked() {
  if (stopping_) {
    logLine(QStringLiteral("addEventHandler: the display events have stopped"));
    return false;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    logLine(QStringLiteral("addEventHandler: no application object, display events cannot be delivered"));
    return false;
  }
  // A window of our own, never mapped: the destination of the wake-up message at stop.
  wakeWindow_ = xcb_generate_id(conn_);
  xcb_create_window(conn_, XCB_COPY_FROM_PARENT, wakeWindow_, root(), -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_flush(conn_);
  dispatcher_ = new QObject;
  if (dispatcher_->thread() != app->thread()) dispatcher_->moveToThread(app->thread());
  if (this == gShared.get()) qAddPostRoutine(stopSharedEvents);
  eventThread_ = std::thread([this] { eventLoop(); });
  return true;
}

void DisplayServer::stopEvents() {
  std::thread thread;
  {
    std::lock_guard lock(handlersMutex_);
    stopping_ = true;
    thread = std::move(eventThread_);
  }
  if (!thread.joinable()) return;
  if (isConnected()) {
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = wakeWindow_;
    ev.type = atoms_.wakeUp;
    // An empty event mask sends the event to the window's creator: this connection.
    xcb_send_event(conn_, 0, wakeWindow_, 0, reinterpret_cast<const char*>(&ev));
    xcb_flush(conn_);
  }
  thread.join();
}

void DisplayServer::eventLoop() {
  for (;;) {
    XcbReply<xcb_generic_event_t> first(xcb_wait_for_event(conn_));
    if (!first) {
      if (!stopping_) logCallError("xcb_wait_for_event", xcb_connection_has_error(conn_));
      return;
    }
    auto batch = std::make_shared<std::vector<XcbReply<xcb_generic_event_t>>>();
    batch->push_back(std::move(first));
    while (xcb_generic_event_t* more = xcb_poll_for_queued_event(conn_)) batch->emplace_back(more);
    bool wake = false;
    for (auto& e : *batch) {
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
          reinterpret_cast<xcb_client_message_event_t*>(e.get())->type == atoms_.wakeUp)
        wake = true;
    }
    if (wake && stopping_) return;
    std::shared_ptr<std::atomic<bool>> alive = alive_;
    QMetaObject::invokeMethod(dispatcher_, handedOff([this, alive, batch] {
                                if (*alive) dispatch(*batch);
                              }),
                              Qt::QueuedConnection);
  }
}

void DisplayServer::dispatch(std::vector<XcbReply<xcb_generic_event_t>>& batch) {
  std::vector<std::shared_ptr<Handler>> handlers;
  {
    std::lock_guard lock(handlersMutex_);
    handlers = handlers_;
  }
  for (auto& e : batch) {
    if (!e->response_type) continue;  // errors of requests whose cookies nobody checks
    for (auto& h : handlers)
      if (h->alive && h->onEvent) h->onEvent(*e);
  }
  for (auto& h : handlers)
    if (h->alive && h->onBatchEnd) h->onBatchEnd();
}

}  // namespace tvx
