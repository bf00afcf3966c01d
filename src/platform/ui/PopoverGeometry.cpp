/*
 * Computes where a pop-over goes, what outline it has and how it is kept on the screen, as plain
 * calculations that touch no window. windowFrame and contentFrame fix the layout, outlinePath
 * draws the body around the content frame, and unclipPlan returns the corrections for the caller
 * to apply to frame, pointer and main window. Only PointerState and MoveBackTracker hold state:
 * the pointer's offsets, and the main window move that is to be undone at closing.
 */
#include "platform/ui/PopoverGeometry.h"

#include <algorithm>
#include <cmath>

namespace tvx::popover {

int normalizedDirection(int direction) { return direction == 0 ? 4 : direction; }

Rect windowFrame(Size content, Point origin, int direction) {
  const float w = content.width, h = content.height, px = origin.x, py = origin.y;
  switch (normalizedDirection(direction)) {
    case 1: return {px - w / 2, py - h - 22, w, h + kPointerBand};
    case 2: return {px - w / 2, py + 6, w, h + kPointerBand};
    case 3: return {px - w - 28, py - h / 2, w + kPointerBand, h};
    default: return {px, py - h / 2, w + kPointerBand, h};
  }
}

// The direction is not normalized here, so 0 removes no band. For bounds of 216 by 100 and
// direction 4 the result is (22, 6, 188, 88).
Rect contentFrame(Rect bounds, int direction) {
  Rect r = bounds.insetBy(kInset, kInset);
  switch (direction) {
    case 1: r.size.height -= kPointerBand; break;
    case 2: r.origin.y += kPointerBand; r.size.height -= kPointerBand; break;
    case 3: r.size.width -= kPointerBand; break;
    case 4: r.origin.x += kPointerBand; r.size.width -= kPointerBand; break;
    default: break;
  }
  return r;
}

void PointerState::fix(Rect bounds) {
  // Later calls return at once, so offsets added to fixedTriangleY since the first call survive.
  if (hasFixedTrianglePoint) return;
  hasFixedTrianglePoint = true;
  const Rect inner = bounds.insetBy(kInset, kInset);
  fixedTriangleY = inner.y() + inner.height() / 2;
}

Path outlinePath(Rect bounds, int direction, const PointerState& pointer) {
  const Rect cf = contentFrame(bounds, direction);
  const float L = cf.minX(), B = cf.minY(), R = cf.maxX(), T = cf.maxY();
  const float r = kCornerRadius, hb = kPointerHalfBase, band = kPointerBand;
  const float m = L + cf.width() / 2 + pointer.xTriangleDelta;
  // Once fixed, the tip is measured down from the top, so it keeps its distance from the top edge
  // when the height changes.
  const float c = pointer.hasFixedTrianglePoint ? T - pointer.fixedTriangleY : B + cf.height() / 2;
  // Each corner is one cubic curve with both control points on the corner itself.
  auto corner = [](Path& p, Point to, Point at) { p.curveTo(to, at, at); };
  Path p;
  // The outline runs counterclockwise from the bottom left, and the pointer's three points follow
  // that direction on whichever edge has it. Nothing here keeps the pointer clear of the corners;
  // the offsets have to.
  p.moveTo(L + r, B);
  if (direction == 2) {
    p.lineTo(m - hb, B);
    p.lineTo(m, B - band);
    p.lineTo(m + hb, B);
  }
  p.lineTo(R - r, B);
  corner(p, {R, B + r}, {R, B});
  if (direction == 3) {
    p.lineTo(R, c - hb);
    p.lineTo(R + band, c);
    p.lineTo(R, c + hb);
  }
  p.lineTo(R, T - r);
  corner(p, {R - r, T}, {R, T});
  if (direction == 1) {
    p.lineTo(m + hb, T);
    p.lineTo(m, T + band);
    p.lineTo(m - hb, T);
  }
  p.lineTo(L + r, T);
  corner(p, {L, T - r}, {L, T});
  if (direction == 4) {
    p.lineTo(L, c + hb);
    p.lineTo(L - band, c);
    p.lineTo(L, c - hb);
  }
  p.lineTo(L, B + r);
  corner(p, {L + r, B}, {L, B});
  p.closePath();
  return p;
}

Rect closeWidgetRect(Rect cf) {
  return {cf.maxX() - 15, cf.maxY() - 15, kCloseWidgetSize, kCloseWidgetSize};
}

UnclipPlan unclipPlan(Rect frame, Rect screen) {
  UnclipPlan plan;
  plan.frame = frame;
  Rect I = frame.intersected(screen);
  if (I == frame) return plan;
  if (I.isEmpty()) {
    // Wholly off the screen: put it on the screen's nearest edge rather than at y = 0.
    Rect f = frame;
    // The inner max keeps the upper limit from falling below the lower one when the frame is
    // larger than the screen, which std::clamp does not allow; the frame then starts at the
    // screen's minimum.
    f.origin.x = std::clamp(f.x(), screen.minX(), std::max(screen.minX(), screen.maxX() - f.width()));
    f.origin.y = std::clamp(f.y(), screen.minY(), std::max(screen.minY(), screen.maxY() - f.height()));
    plan.fixPointer = true;
    // The pointer moves against the frame so its tip stays put: a frame raised by 30 needs a tip
    // 30 further below its top.
    plan.pointerYBy = f.y() - frame.y();
    plan.pointerXBy = -(f.x() - frame.x());
    plan.frame = f;
    return plan;
  }
  // The furthest a top or bottom pointer can slide before its base meets a corner: half the width
  // less inset 6, corner 14 and half base 16. A frame 216 wide allows 72.
  const float limit = frame.width() / 2 - 36;
  Rect& f = plan.frame;
  if (I.y() != f.y()) {
    plan.fixPointer = true;
    const float dy = I.y() - f.y();
    f.origin.y = I.y();
    plan.pointerYBy += dy;
  } else if (I.height() != f.height()) {
    plan.fixPointer = true;
    // The overhang plus 20: a frame at y = 750, 100 high, on a screen ending at 800 shows 50, so
    // it drops by 70 and its top ends at 780.
    const float d = f.height() + kMainWindowMargin - I.height();
    f.origin.y -= d;
    plan.pointerYBy -= d;
  }
  // Intersected again because f is plan.frame itself and has just moved vertically.
  I = f.intersected(screen);
  if (I.isEmpty()) return plan;
  if (I.x() != f.x()) {
    const float delta = I.x() - f.x();
    // With a limit of 72, a frame 50 past the left edge slides in by 50 and its pointer back by
    // 50. At 90 the pointer cannot follow, so the pop-over and main window both move by 110.
    if (limit > std::fabs(delta)) {
      f.origin.x += delta;
      plan.pointerXBy -= delta;
    } else {
      const float m = delta + kMainWindowMargin;
      plan.mainWindowDx = m;
      f.origin.x += m;
    }
  } else if (I.width() != f.width()) {
    const float delta = f.width() - I.width();
    if (limit > std::fabs(delta)) {
      f.origin.x -= delta;
      plan.pointerXBy += delta;
    } else {
      const float m = delta + kMainWindowMargin;
      plan.mainWindowDx = -m;
      f.origin.x -= m;
    }
  }
  return plan;
}

Rect resizedToHeight(Rect frame, float height, int direction) {
  Rect r = frame;
  // In y-up coordinates a fixed top means lowering the origin: y = 300 and height 100 grown to 140
  // gives y = 260, with the top still at 400.
  if (direction != 2) r.origin.y -= height - frame.height();
  r.size.height = height;
  return r;
}

// Has to be called before the window is moved, since a move event with no matching pending move
// cancels the move back.
void MoveBackTracker::beginOwnMove(Point from, float dx) {
  toMoveBack_ = dx;
  pending_ = Pending{from, {from.x + dx, from.y}};
}

bool MoveBackTracker::mainWindowMoved(Point position) {
  if (pending_) {
    const float lo = std::min(pending_->from.x, pending_->to.x);
    // The ends are sorted because dx may be negative: from x = 100 by -110 accepts positions from
    // -10 to 100. The pending move stays set after a match, so late repeats are recognized too.
    const float hi = std::max(pending_->from.x, pending_->to.x);
    // An animated move reports the positions on its way, and the X server confirms each of
    // them again later, possibly after the move has ended: all of them are ours.
    if (position.y == pending_->from.y && position.x >= lo && position.x <= hi) return true;
  }
  invalidate();
  return false;
}

}  // namespace tvx::popover
