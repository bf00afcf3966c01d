#pragma once
// Tells a capture thread whether the screen changed, on a connection of its own.
//
// A Damage object on the root window reports the first drawing after each reset; its notices
// are read only by the caller, never through the main thread's event loop.
// waitForChanges() answers as soon as a change is known (or when the timeout passes), so a
// capture thread reads a new state right after the server made it. Before it answers YES it
// resets the damage with a round trip (the server sends notices before the reply); a notice the
// server sent after the reset counts for the next call.

#include <xcb/damage.h>

#include <QByteArray>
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

  // Whether changes are tracked (a connection and the DAMAGE extension).
  bool isTracking() const;
  // Waits at most `timeout` seconds for a change since the previous answer of YES (the first
  // call answers YES at once). interrupt() from another thread ends the wait early with NO.
  bool waitForChanges(double timeout);
  void interrupt();

 private:
  // Resets the damage with a round trip; `before` tells of notices sent before the reset.
  bool resetLocked(bool* before);
  bool isOurDamage(const xcb_generic_event_t* e) const;
  mutable std::mutex mutex_;
  std::unique_ptr<DisplayServer> server_;
  xcb_damage_damage_t damage_ = XCB_NONE;
  xcb_window_t wakeWindow_ = XCB_NONE;  // destination of interrupt()'s message
  xcb_atom_t wakeAtom_ = XCB_NONE;
  bool first_ = true;
  bool pending_ = false;  // a change after the last reset, seen while resetting
};

}  // namespace tvx
