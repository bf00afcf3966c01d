#pragma once
// The timed parts of the capture overlays, apart from any widget: the question box's pulse,
// the record-area frame's fade, and where the question view's buttons go in each state.
// Buttons are placed on the view's y-up plane.

#include "platform/graphics/GeometryTypes.h"

namespace tvx::area {

// The question box's darkness: it dips from 0.5 to 0.2, rises past 1 and then swings between
// 0.5 and 1.0 in steps of 0.05 (21 ticks a cycle, a tick every 1/24 s). Kept in whole
// twentieths so the turning points are met exactly.
class QueryPulse {
 public:
  // One tick: the new dim amount.
  float step();
  float value() const { return f_ / 20.0f; }

 private:
  int f_ = 10;    // 0.5
  int dir_ = -3;  // −1.5, in halves
};

// The record-area frame's fade: 0.1 a tick up to 0.6, and after the fade-out starts 0.1 a tick
// down to 0; every tick after that reports the fade-out finished.
class RecordAreaFade {
 public:
  // One tick: YES when the fade-out has finished (on every tick after reaching 0).
  bool tick();
  void startFadeOut() { fadingOut_ = true; }
  bool fadingOut() const { return fadingOut_; }
  float dimAmount() const { return tenths_ / 10.0f; }

 private:
  int tenths_ = 0;
  bool fadingOut_ = false;
};

struct QueryButtonLayout {
  Rect yes;
  bool yesVisible;
  Rect no;
  bool noIsCancel;  // titled "Cancel" instead of "No"
};
// At creation (before either state is chosen), in the question state and in the no-window state.
QueryButtonLayout initialQueryButtons();
QueryButtonLayout queryButtons(bool noWindowInfo);

}  // namespace tvx::area
