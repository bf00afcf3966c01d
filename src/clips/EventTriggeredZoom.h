#pragma once
// The event-triggered zoom of a screen-recording clip as pure functions of a phase and a clip
// time: the zoom towards clicks (kind 0), the spotlight's centre and strength (kind 1) and the
// zoom to the focused window that glides from window to window (kind 2). All ramps last 0.5 s.
//
// A zoom transform maps the clip's own drawing area (0, 0, R.width, R.height) onto itself.
// Click positions and focus rectangles are in recording pixels; they are scaled into the area
// by R.size ÷ the recording's pixel size, so a caller that passes R = the frame's size works in
// frame pixels (the spotlight), and the clip's rectangle gives canvas units.
//
// Sound behaviour where the phase is odd: the zoom holds while the last click is at most
// 2.0 s old (so it never drops out for one frame at exactly 2.0 s); a focus rectangle is first
// cut to the picture, and an empty one stands for the whole picture; a suspension or follow
// behaviour other than 0 or 1 (from a damaged document) is logged once and read as 0.

#include <functional>
#include <optional>
#include <vector>

#include "composition/RecordedEvents.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class CompositionEventTriggeredState;

struct ZoomPhase {
  double startTime = 0;  // clip times
  double endTime = 0;
  int kind = 0;
  int suspensionBehaviour = 0;
  int followBehaviour = 0;
  const std::vector<MouseClickEvent>* clicks = nullptr;      // the clicks inside the span
  const std::vector<FocusRectEvent>* focus = nullptr;         // the focus events that matter
  const std::vector<EnterLeaveEvent>* enterLeave = nullptr;  // entering and leaving the window

  static ZoomPhase of(const CompositionEventTriggeredState& state);
};

// The recorded pointer position at a clip time.
using MouseLocationAt = std::function<Point(double)>;

// Kinds 0 and 1 (kind 2 hands over to focusZoomTransform): the zoom at clip time t, or none.
// `point` gets the limited centre, `factor` the zoom fraction (0 to 1).
std::optional<AffineTransform> eventZoomTransform(double t, const ZoomPhase& phase, const Rect& R, Size originalSize,
                                                  const MouseLocationAt& mouseAt, Point* point = nullptr,
                                                  float* factor = nullptr);
// Kind 2: the view of the focused window at t, or none.
std::optional<AffineTransform> focusZoomTransform(double t, const ZoomPhase& phase, const Rect& R, Size originalSize);
// The view that shows F as large as possible in R's size: its origin and zoom (at least 1; an
// empty F gives the whole area).
void pointZoomFactorInFocusRect(Point* origin, float* zoom, const Rect& F, const Rect& R);
// The phase's focus events (kind 2) or clicks (other kinds) split at t: the before list gets
// the entries before the split index, the after list the rest.
template <class E> void splitEventsAtTime(const std::vector<E>& events, double t, std::vector<E>* before,
                                          std::vector<E>* after) {
  const qsizetype i = indexOfTime(t, events);
  if (i < 0) return;
  const size_t split = size_t(t > events[size_t(i)].time ? i + 1 : i);
  if (before) before->assign(events.begin(), events.begin() + qsizetype(split));
  if (after) after->assign(events.begin() + qsizetype(split), events.end());
}

}  // namespace tvx
