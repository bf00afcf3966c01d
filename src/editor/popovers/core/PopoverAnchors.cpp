/*
 * Turns rectangles supplied by the caller into points to aim at and areas to copy, and picks the
 * next step for a bubble; the functions keep no state and don't call each other, so any order of
 * calls works.
 */
#include "editor/popovers/core/PopoverAnchors.h"

#include <algorithm>

namespace tvx::popovers {

Point nameEditorPoint(const Rect& body, const Rect& nameRect, const Rect& visible, float textWidth) {
  // With body x 100 and width 50, nameRect x 104, text width 80 and everything visible, lw is 2 *
  // 4 + 80 = 88; 100 + 88 passes the right edge at 150, so lw becomes 50 and x is 125.
  float lw = 2 * (nameRect.x() - body.x()) + textWidth;
  const float left = std::max(body.x(), visible.x());
  if (left + lw > body.x() + body.width()) lw = body.x() + body.width() - left;
  return Point(left + lw / 2, body.y() + nameRect.height());
}

Point clipEffectsPoint(const Rect& body, const Rect& visible) {
  const Rect r = body.intersected(visible);
  return Point(r.midX(), r.midY());
}

Point triggeredStatePoint(const Rect& stateRectInWindow, const Rect& scrollViewFrameInWindow) {
  const float lo = scrollViewFrameInWindow.minX() + kScrollViewInset;
  const float hi = scrollViewFrameInWindow.maxX() - kScrollViewInset;
  float x = stateRectInWindow.midX();
  // A scroll view narrower than both insets keeps its middle.
  x = lo <= hi ? std::clamp(x, lo, hi) : scrollViewFrameInWindow.midX();
  return Point(x, stateRectInWindow.midY());
}

Point bubblePoint(Point iconCentreOnScreen) { return Point(iconCentreOnScreen.x, iconCentreOnScreen.y + kBubbleRise); }

// The pointers serve only as identities and are never dereferenced.
BubbleStep bubbleStep(const void* openContext, const void* keyFrame) {
  const bool open = openContext != nullptr;
  if (open && openContext == keyFrame) return BubbleStep::Keep;
  if (!keyFrame) return open ? BubbleStep::Close : BubbleStep::Nothing;
  return open ? BubbleStep::Replace : BubbleStep::Open;
}

Rect clipsDragRect(const QList<Rect>& bodies, const Rect& visible) {
  if (bodies.isEmpty()) return {};
  Rect u = bodies.first();
  for (const Rect& b : bodies) u = u.united(b);
  return u.intersected(visible);
}

Rect laneImageSource(int lane, const Rect& visible, float laneHeight) {
  return Rect(visible.x(), laneHeight * float(lane), visible.width(), laneHeight);
}

}  // namespace tvx::popovers
