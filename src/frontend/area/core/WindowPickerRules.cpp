/*
 * Chooses the window to offer, places the question box over it and finds its screen. Window
 * rectangles arrive y-down for queryBoxForWindow(), while the two functions that take screens need
 * them y-up.
 */
#include "frontend/area/core/WindowPickerRules.h"

#include <algorithm>

namespace tvx::area {

PickerResult pickCandidate(const QList<PickerWindow>& frontToBack, qint64 overlayWindowId) {
  for (const PickerWindow& w : frontToBack) {
    if (w.windowId <= 0 || w.windowId == overlayWindowId || w.level != 0) continue;
    // Tested before the size, so even a tiny window of ours ends the search; the overlay has
    // already been skipped above.
    if (w.ours) return {PickerResult::OwnWindowInFront, {}};
    if (w.serverRect.width() < 44 || w.serverRect.height() < 44) continue;
    return {PickerResult::Candidate, w};
  }
  return {PickerResult::NoWindow, {}};
}

Rect queryBoxForWindow(const Rect& r, float mainHeight, float scale) {
  const float w = kQueryBoxSize.width * scale, h = kQueryBoxSize.height * scale;
  // Flips the window's middle, then drops half the box: height 1080, window y 100 and height 400
  // give 1080 - 100 - 200 - 64 = 716.
  return {r.x() + (r.width() - w) / 2, mainHeight - r.y() - r.height() / 2 - h / 2, w, h};
}

Rect keepQueryBoxOnScreen(const Rect& box, const Rect& window, const QList<Rect>& screens) {
  const Rect* best = nullptr;
  float bestArea = 0;
  for (const Rect& s : screens) {
    const Rect common = s.intersected(window);
    const float area = common.width() * common.height();
    if (area > bestArea) best = &s, bestArea = area;
  }
  if (!best) return box;
  const auto into = [](float at, float length, float lo, float hi) {
    // std::clamp needs lo <= hi, so a box as long as the screen or longer starts at the lower edge
    // instead.
    return length >= hi - lo ? lo : std::clamp(at, lo, hi - length);
  };
  return {into(box.x(), box.width(), best->minX(), best->maxX()),
          into(box.y(), box.height(), best->minY(), best->maxY()), box.width(), box.height()};
}

Rect noWindowBox(Size main, float scale) {
  const float w = kNoWindowBoxSize.width * scale, h = kNoWindowBoxSize.height * scale;
  return {(main.width - w) / 2, (main.height - h) / 2, w, h};
}

std::optional<int> screenIndexForWindow(const Rect& r, const QList<Rect>& screens) {
  // Strictly more than half: a window split evenly between two screens belongs to neither.
  for (int i = 0; i < screens.size(); ++i)
    if (screens[i].intersected(r).width() > r.width() / 2) return i;
  return std::nullopt;
}

}  // namespace tvx::area
