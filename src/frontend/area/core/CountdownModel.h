#pragma once
// The countdown before a recording, apart from any widget: the seconds and their ticks (30 a
// second), when the sound plays and when it ends, the window and circle geometry and the two
// tones of the sweep.

#include "platform/graphics/Color.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx::area {

class CountdownModel {
 public:
  static constexpr int kTicksPerSecond = 30;
  // 0 seconds count as 5.
  explicit CountdownModel(unsigned seconds);

  enum class Tick { Running, NextSecond, Finished };
  // One tick: the next second starts (its sound plays) or the countdown has finished.
  Tick tick();

  unsigned counter() const { return counter_; }
  double progress() const { return progress_; }
  int tickCounter() const { return tickCounter_; }

 private:
  unsigned counter_;
  double progress_ = 0;
  int tickCounter_ = 0;
};

// The countdown window's frame, centred on the display: a square of 0.75 × its shorter side.
Rect countdownWindowFrame(const Rect& display);
// The circle's square in a view of `size`, raised by the label font's ascender.
Rect countdownCircleRect(Size size, float ascender);

struct CountdownTones {
  Color background;
  Color sweep;
};
// Light (white 0.6) and dark (white 0.25): each second a new tone is revealed over the old one.
CountdownTones countdownTones(unsigned counter, double progress);
// The point on the circle a sweep of `progress` of a turn has reached (clockwise from twelve).
Point sweepPoint(Point centre, float radius, double progress);

}  // namespace tvx::area
