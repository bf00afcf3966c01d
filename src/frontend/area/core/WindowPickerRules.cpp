#include "frontend/area/core/WindowPickerRules.h"

namespace tvx::area {

PickerResult pickCandidate(const QList<PickerWindow>& frontToBack, qint64 overlayWindowId) {
  for (const PickerWindow& w : frontToBack) {
    if (w.windowId <= 0 || w.windowId == overlayWindowId || w.level != 0) continue;
    if (w.ours) return {PickerResult::OwnWindowInFront, {}};
    if (w.serverRect.width() < 44 || w.serverRect.height() < 44) continue;
    return {PickerResult::Candidate, w};
  }
  return {PickerResult::NoWindow, {}};
}

Rect queryBoxForWindow(const Rect& r, float mainHeight) {
  return {r.x() + (r.width() - kQueryBoxSize.width) / 2,
          mainHeight - r.y() - r.height() / 2 - kQueryBoxSize.height / 2, kQueryBoxSize.width,
          kQueryBoxSize.height};
}

Rect noWindowBox(Size main) {
  return {(main.width - kNoWindowBoxSize.width) / 2, (main.height - kNoWindowBoxSize.height) / 2,
          kNoWindowBoxSize.width, kNoWindowBoxSize.height};
}

std::optional<int> screenIndexForWindow(const Rect& r, const QList<Rect>& screens) {
  for (int i = 0; i < screens.size(); ++i)
    if (screens[i].intersected(r).width() > r.width() / 2) return i;
  return std::nullopt;
}

}  // namespace tvx::area
