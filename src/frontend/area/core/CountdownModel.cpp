/*
 * Counts seconds in ticks and works out the matching geometry and tones; countdownTones() and
 * sweepPoint() take the kind of progress that tick() builds up.
 */
#include "frontend/area/core/CountdownModel.h"

#include <algorithm>
#include <cmath>

namespace tvx::area {

CountdownModel::CountdownModel(unsigned seconds) : counter_(seconds == 0 ? 5 : seconds) {}

CountdownModel::Tick CountdownModel::tick() {
  progress_ += 1.0 / kTicksPerSecond;
  tickCounter_ += 1;
  if (tickCounter_ < kTicksPerSecond) return Tick::Running;
  if (counter_ >= 2) {
    progress_ = 0;
    tickCounter_ = 0;
    counter_ -= 1;
    return Tick::NextSecond;
  }
  // Nothing is reset here, so further ticks return Finished again. A count of 5 first finishes on
  // tick 150.
  return Tick::Finished;
}

Rect countdownWindowFrame(const Rect& d) {
  const float side = 0.75f * std::min(d.width(), d.height());
  return {d.x() + (d.width() - side) / 2, d.y() + (d.height() - side) / 2, side, side};
}

Rect countdownCircleRect(Size size, float ascender) {
  const float c = 0.7f * std::min(size.width, size.height);
  return {(size.width - c) / 2, (size.height - c) / 2 + ascender, c, c};
}

CountdownTones countdownTones(unsigned counter, double progress) {
  const Color light = Color::calibratedWhite(0.6f, 1), dark = Color::calibratedWhite(0.25f, 1);
  const bool even = counter % 2 == 0;
  // At exactly 0 the pair is still the previous second's: 4 at 0 gives dark and light, as 5 does
  // while it runs.
  if ((even && progress > 0) || (!even && progress == 0)) return {light, dark};
  return {dark, light};
}

Point sweepPoint(Point c, float r, double p) {
  // Sine drives x, so a quarter turn gives (c.x + r, c.y).
  return {float(c.x + r * std::sin(2 * M_PI * p)), float(c.y + r * std::cos(2 * M_PI * p))};
}

}  // namespace tvx::area
