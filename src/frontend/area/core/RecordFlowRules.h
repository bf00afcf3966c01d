#pragma once
// Small rules of the record flow, apart from any window: the area the area-selection window
// opens with, the user-defaults key of a screen's last area, and the display-change counter.

#include <QString>
#include <optional>

#include "platform/graphics/GeometryTypes.h"

namespace tvx {
class UserDefaults;
}

namespace tvx::area {

// "<screen frame in rectangle text form>.selectedArea".
QString selectedAreaKey(const Rect& screenFrame);
// The middle half of a screen: (w/4, h/4, w/2, h/2).
Rect defaultArea(Size screen);
// The stored area when it lies wholly inside (0, 0, w, h) with a size, else the middle half.
// A stored value that does not parse is ignored with one log line.
Rect openingArea(UserDefaults& defaults, const Rect& screenFrame);
// Stores the area under the screen frame's key.
void storeArea(UserDefaults& defaults, const Rect& screenFrame, const Rect& area);

// Counts the displays whose change has begun and not yet completed. A begin closes the area
// window; the completion that brings the count back to 0 reopens it. A completion without a
// begin leaves the count at 0.
class DisplayChangeCounter {
 public:
  enum class Action { None, CloseWindow, ReshowLater };
  Action change(bool begins);
  unsigned count() const { return count_; }

 private:
  unsigned count_ = 0;
};

}  // namespace tvx::area
