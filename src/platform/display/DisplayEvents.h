#pragma once
// The one watcher of a connection's X events behind the display layer's change notices: screen
// reconfiguration (RandR, root size), screen refresh (Damage on the root) and cursor image
// changes (XFixes). It registers a single handler with the DisplayServer, selects each kind of
// event when its first callback is added, and runs the callbacks on the main thread.

#include <xcb/xcb.h>

#include <QList>
#include <QRect>
#include <atomic>
#include <functional>
#include <map>

#include "platform/display/Screens.h"

namespace tvx {

class DisplayServer;

// Callbacks by token; a callback removed while the list is being called is not called.
template <class... Args> class CallbackList {
 public:
  using Callback = std::function<void(Args...)>;
  quint64 add(Callback cb) {
    const quint64 t = next_++;
    callbacks_[t] = std::move(cb);
    return t;
  }
  void remove(quint64 t) { callbacks_.erase(t); }
  bool empty() const { return callbacks_.empty(); }
  void call(Args... args) {
    auto callbacks = callbacks_;
    for (auto& [t, cb] : callbacks)
      if (callbacks_.count(t)) cb(args...);
  }

 private:
  quint64 next_ = 1;
  std::map<quint64, Callback> callbacks_;
};

class DisplayEventWatcher {
 public:
  // The watcher of `server` (made on first use, kept for the server's life). Main thread.
  static DisplayEventWatcher& of(DisplayServer& server);
  explicit DisplayEventWatcher(DisplayServer& server) : server_(server) {}
  ~DisplayEventWatcher();

  // Each answers a token, or 0 (logged) when the notices cannot be delivered.
  quint64 addReconfiguration(DisplayReconfigurationCallback cb);
  void removeReconfiguration(quint64 token) { reconfiguration_.remove(token); }
  quint64 addRefresh(ScreenRefreshCallback cb);
  void removeRefresh(quint64 token);
  quint64 addCursorChange(std::function<void(quint32 serial)> cb);
  void removeCursorChange(quint64 token) { cursor_.remove(token); }

  // Once cursor changes are watched, the serial of the latest notice.
  bool watchesCursor() const { return watchingCursor_; }
  quint32 cursorSerial() const { return cursorSerial_; }

 private:
  bool start();
  bool watchScreens();
  bool watchCursor();
  void createDamage();
  void destroyDamage();
  void onEvent(const xcb_generic_event_t& e);
  void onBatchEnd();

  DisplayServer& server_;
  quint64 token_ = 0;
  bool watchingScreens_ = false;
  std::atomic<bool> watchingCursor_{false};
  std::atomic<quint32> cursorSerial_{0};
  CallbackList<quint32, quint32> reconfiguration_;
  CallbackList<const QList<QRectF>&> refresh_;
  CallbackList<quint32> cursor_;
  QList<Screen> current_;
  bool screensDirty_ = false;
  quint32 damage_ = 0;  // XCB_NONE
  QList<QRect> damaged_;
};

}  // namespace tvx
