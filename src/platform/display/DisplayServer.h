#pragma once
// The connection to the X server that the display layer shares within the process.
//
// One DisplayServer per X display: `shared()` is the process's (opened from DISPLAY on first
// use); `open()` makes a separate one, for a reader that wants a connection of its own or for
// a test. Requests may be sent from any thread (XCB serialises them). Events are read by a
// thread of the server's own and handed to the registered handlers on the main thread, in
// batches: every event of a batch, then each handler's end-of-batch step.
//
// A server whose connection could not be opened stays usable: isConnected() answers NO, every
// entry point of the display layer logs and answers an error, and nothing crashes.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

namespace tvx {

// Frees an XCB reply (malloc'ed by XCB) when it goes out of scope.
struct XcbFree {
  void operator()(void* p) const { std::free(p); }
};
template <class T> using XcbReply = std::unique_ptr<T, XcbFree>;

// The atoms the display layer uses, interned once per connection.
struct DisplayAtoms {
  xcb_atom_t utf8String = XCB_ATOM_NONE;
  xcb_atom_t wmState = XCB_ATOM_NONE;
  xcb_atom_t netActiveWindow = XCB_ATOM_NONE;
  xcb_atom_t netClientListStacking = XCB_ATOM_NONE;
  xcb_atom_t netSupportingWmCheck = XCB_ATOM_NONE;
  xcb_atom_t netWmName = XCB_ATOM_NONE;
  xcb_atom_t netWmPid = XCB_ATOM_NONE;
  xcb_atom_t netFrameExtents = XCB_ATOM_NONE;
  xcb_atom_t netWmState = XCB_ATOM_NONE;
  xcb_atom_t netWmStateHidden = XCB_ATOM_NONE;
  xcb_atom_t netWmStateAbove = XCB_ATOM_NONE;
  xcb_atom_t netWmWindowType = XCB_ATOM_NONE;
  xcb_atom_t netWmWindowTypeNormal = XCB_ATOM_NONE;
  xcb_atom_t netWmWindowTypeDialog = XCB_ATOM_NONE;
  xcb_atom_t netWmWindowTypeUtility = XCB_ATOM_NONE;
  xcb_atom_t netWmWindowTypeToolbar = XCB_ATOM_NONE;
  xcb_atom_t netWmWindowTypeSplash = XCB_ATOM_NONE;
  xcb_atom_t netWmWindowTypeDock = XCB_ATOM_NONE;
  xcb_atom_t netWmWindowTypeDesktop = XCB_ATOM_NONE;
  xcb_atom_t netWmWindowTypeMenu = XCB_ATOM_NONE;
  xcb_atom_t netWmWindowTypeDropdownMenu = XCB_ATOM_NONE;
  xcb_atom_t netWmWindowTypePopupMenu = XCB_ATOM_NONE;
  xcb_atom_t netWmWindowTypeTooltip = XCB_ATOM_NONE;
  xcb_atom_t netWmWindowTypeNotification = XCB_ATOM_NONE;
  xcb_atom_t edid = XCB_ATOM_NONE;
  xcb_atom_t wakeUp = XCB_ATOM_NONE;  // our own client message that wakes the event thread
};

// What the server offers of the extensions the layer uses (0 = absent).
struct DisplayExtensions {
  bool shm = false;
  bool randr = false;
  int randrMajor = 0, randrMinor = 0;
  quint8 randrEventBase = 0;
  bool xfixes = false;
  int xfixesMajor = 0;
  quint8 xfixesEventBase = 0;
  bool damage = false;
  quint8 damageEventBase = 0;
  bool composite = false;
};

class DisplayServer {
 public:
  using EventHandler = std::function<void(const xcb_generic_event_t& event)>;
  using BatchEndHandler = std::function<void()>;

  // The process's connection, opened from DISPLAY on first use.
  static DisplayServer& shared();
  // A connection of its own to `displayName` (empty: DISPLAY). Never null.
  static std::unique_ptr<DisplayServer> open(const QByteArray& displayName = {});

  ~DisplayServer();
  DisplayServer(const DisplayServer&) = delete;
  DisplayServer& operator=(const DisplayServer&) = delete;

  // YES while the connection is open and has not failed. Logs "<entryPoint>: no X server
  // connection" when it answers NO and `entryPoint` is given.
  bool isConnected(const char* entryPoint = nullptr) const;
  xcb_connection_t* connection() const { return conn_; }
  const xcb_screen_t* screen() const { return screen_; }
  xcb_window_t root() const { return screen_ ? screen_->root : xcb_window_t(XCB_WINDOW_NONE); }
  const DisplayAtoms& atoms() const { return atoms_; }
  const DisplayExtensions& extensions() const { return ext_; }
  QByteArray displayName() const { return displayName_; }

  // Handlers run on the main thread. Answers a token, or 0 (logged) when events cannot be
  // delivered: no connection, or no application object whose main thread could run them.
  quint64 addEventHandler(EventHandler onEvent, BatchEndHandler onBatchEnd = {});
  void removeEventHandler(quint64 token);

  // Adds event-mask bits to this client's selection on the root window (the union is kept).
  void selectRootEvents(quint32 mask);

  // A per-connection helper object (screen watcher, cursor watcher, hot keys), made on first
  // request by `make` and kept for the life of the server.
  template <class T> T& component(const void* key, const std::function<std::unique_ptr<T>()>& make) {
    std::lock_guard lock(componentsMutex_);
    auto& slot = components_[key];
    if (!slot) slot = std::shared_ptr<void>(make().release(), [](void* p) { delete static_cast<T*>(p); });
    return *static_cast<T*>(slot.get());
  }

  void flush() const;
  // Waits for every request sent so far to be processed (one round trip).
  void sync() const;

  // Stops the event thread (run at the latest when the application object goes away).
  void stopEvents();

 private:
  explicit DisplayServer(const QByteArray& displayName);
  bool startEventsLocked();
  void eventLoop();
  void dispatch(std::vector<XcbReply<xcb_generic_event_t>>& batch);

  struct Handler {
    quint64 token;
    EventHandler onEvent;
    BatchEndHandler onBatchEnd;
    bool alive = true;
  };

  QByteArray displayName_;
  xcb_connection_t* conn_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
  DisplayAtoms atoms_;
  DisplayExtensions ext_;

  std::mutex handlersMutex_;
  std::vector<std::shared_ptr<Handler>> handlers_;
  quint64 nextToken_ = 1;
  std::thread eventThread_;
  std::atomic<bool> stopping_{false};
  xcb_window_t wakeWindow_ = XCB_WINDOW_NONE;
  QObject* dispatcher_ = nullptr;  // lives on the main thread; queued calls land there
  // Guards against the server going away while queued batches wait on the main thread.
  std::shared_ptr<std::atomic<bool>> alive_;

  std::mutex rootMaskMutex_;
  quint32 rootMask_ = 0;

  std::mutex componentsMutex_;
  std::map<const void*, std::shared_ptr<void>> components_;
};

}  // namespace tvx
