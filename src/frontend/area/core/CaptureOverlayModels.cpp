/*
 * Steps two integer tick counters and hands out fixed button rectangles for the question view.
 */
#include "frontend/area/core/CaptureOverlayModels.h"

namespace tvx::area {

float QueryPulse::step() {
  f_ += dir_;
  // At or below 10 the step grows by one a tick, so the start runs 10, 7, 5, 4, 4, 5, 7, 10, 14,
  // 18, 22.
  if (f_ >= 20) dir_ = -1;
  else if (f_ <= 10) dir_ += 1;
  return value();
}

bool RecordAreaFade::tick() {
  if (!fadingOut_) {
    if (tenths_ < 6) ++tenths_;
    return false;
  }
  if (tenths_ > 0) {
    --tenths_;
    return false;
  }
  return true;
}

QueryButtonLayout initialQueryButtons() { return {{160, 10, 64, 24}, true, {32, 10, 64, 24}, false}; }

QueryButtonLayout queryButtons(bool noWindowInfo) {
  if (noWindowInfo) return {{160, 10, 64, 24}, false, {270, 24, 100, 24}, true};
  return {{136, 24, 64, 24}, true, {56, 24, 64, 24}, false};
}

}  // namespace tvx::area
