#pragma once
// Tells a capture thread whether the screen changed, on a connection of its own.
//
// A Damage object on the root window reports the first drawing after each reset; its notices
// are read only by the caller, never through the main thread's event loop. takeChanges() resets
// the damage, then makes one round trip to the server: the server sends notices before the
// reply, so every change it made before the call is known when the call answers.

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
  // YES when the screen changed since the previous call; the first call answers YES.
  bool takeChanges();

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<DisplayServer> server_;
  xcb_damage_damage_t damage_ = XCB_NONE;
  bool first_ = true;
};

}  // namespace tvx
