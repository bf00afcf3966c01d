#pragma once
// Tells a capture thread whether and where the screen changed, on a connection of its own.
//
// A Damage object on the root window reports the first drawing after each reset; its notices
// are read only by the caller, never through the main thread's event loop.
// waitForChanges() answers as soon as a change is known (or when the timeout passes), so a
// capture thread reads a new state right after the server made it. Before it answers YES it
// moves the damage into an XFixes region and fetches the region's rectangles with one round
// trip (the server sends notices before the reply): the answer says where everything drawn
// since the previous YES lies. A notice the server sent after the reset counts for the next
// call. Without XFixes regions the answer only says that something changed.
//
// A tracker can follow one window instead of the root (followWindow): it then reports what is
// drawn into the window's top-level window (also where it lies off the screen or under other
// windows, as a reader of the window's pixmap sees it), and each move, resize, map or unmap of
// that window as a change everywhere.

#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <QByteArray>
#include <QList>
#include <QRect>
#include <atomic>
#include <memory>
#include <mutex>

namespace tvx {

class DisplayServer;

class ScreenChangeTracker {
 public:
  // Opens a connection to `displayName` (empty: DISPLAY). Failures are logged; the tracker then
  // answers YES to every question, so a caller reads at every tick instead of missing changes.
  explicit ScreenChangeTracker(const QByteArray& displayName = {});
  ~ScreenChangeTracker();
  ScreenChangeTracker(const ScreenChangeTracker&) = delete;
  ScreenChangeTracker& operator=(const ScreenChangeTracker&) = delete;

  // Where the screen changed: rectangles in X server coordinates, or everywhere (the first
  // answer, no region support, a tracker that lost its connection).
  struct Changes {
    bool everywhere = true;
    QList<QRect> rects;
  };

  // Whether changes are tracked (a connection and the DAMAGE extension).
  bool isTracking() const;
  // Whether the answers say where (XFixes regions).
  bool knowsWhere() const;
  // Waits at most `timeout` seconds for a change since the previous answer of YES (the first
  // call answers YES at once). interrupt() from another thread ends the wait early with NO.
  // With `where`, a YES fills in where the screen changed since the previous YES.
  bool waitForChanges(double timeout, Changes* where = nullptr);
  void interrupt();
  // From now on tracks `windowId` (a client window or its frame), as above; 0 goes back to the
  // root. Any thread: a wait in progress ends early with NO, and the next answer is YES,
  // everywhere.
  void followWindow(quint32 windowId);

 private:
  // Makes the damage of the window asked for by followWindow (or of the root).
  void switchDamageLocked(quint32 windowId);
  // A move, resize, map, unmap or end of the followed window.
  bool isFollowedStructure(const xcb_generic_event_t* e);
  // Resets the damage with a round trip, collecting its region into `where`.
  bool resetLocked(Changes* where);
  bool isOurDamage(const xcb_generic_event_t* e) const;
  mutable std::mutex mutex_;
  std::unique_ptr<DisplayServer> server_;
  xcb_damage_damage_t damage_ = XCB_NONE;
  xcb_xfixes_region_t region_ = XCB_NONE;  // where the reset moves the damage
  xcb_window_t wakeWindow_ = XCB_NONE;  // destination of interrupt()'s message
  xcb_atom_t wakeAtom_ = XCB_NONE;
  bool first_ = true;
  bool pending_ = false;  // a change after the last reset, seen while resetting
  bool moved_ = false;    // the followed window moved (or the like) since the last answer
  std::atomic<quint32> askedWindow_{0};
  std::atomic<bool> switchDue_{false};
  xcb_window_t followedTop_ = XCB_WINDOW_NONE;  // the window the damage is on, when not the root
  int originX_ = 0, originY_ = 0;  // its pixel (0, 0) in root coordinates
};

}  // namespace tvx
