/*
 * Turns mouse positions into zones, rectangles and cursors, keeping no state of its own. A press
 * is classified by zoneAtPoint, and the caller puts the zone, the last point and, for a new
 * rectangle, the anchor into a DragState. Each applyDrag step then builds a candidate rectangle
 * and either commits it together with the new last point or changes nothing. Hit tests and
 * tracking areas share zoneRect, so the cursor bands and the drag zones coincide.
 */
#include "frontend/area/core/AreaSelectionGeometry.h"

#include <algorithm>
#include <cmath>

namespace tvx::area {

namespace {

// The two factors of a row must stay reciprocal, since one side is computed from the other in both
// directions. Rows are found by their type value, not by index.
constexpr AspectRatio kRatios[] = {
    {0, "4:3", 0.75, 4.0 / 3.0},
    {1, "16:9", 0.5625, 16.0 / 9.0},
    {2, "21:9", 3.0 / 7.0, 7.0 / 3.0},
    {3, "3:2", 2.0 / 3.0, 1.5},
};

constexpr float kHandle = 20;      // corner squares and edge bands
constexpr float kHalfHandle = 10;

// Shared edges count as inside, so a selection may fill the bounds completely.
bool containsOrEquals(const Rect& outer, const Rect& inner) {
  return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
         inner.maxY() <= outer.maxY();
}

}  // namespace

const AspectRatio* aspectRatio(int type) {
  for (const AspectRatio& r : kRatios)
    if (r.type == type) return &r;
  return nullptr;
}

QString aspectRatioName(int type) {
  const AspectRatio* r = aspectRatio(type);
  return r ? QString::fromLatin1(r->name) : QString();
}

// Either side may be off by less than one point: 1000 × 560 misses 16:9, which wants 562.5. Tiny
// areas can fit several rows, and then the first row wins: 2 × 2 answers 4:3.
int matchingAspectRatio(int width, int height) {
  if (width <= 0 || height <= 0) return -1;
  for (const AspectRatio& r : kRatios)
    if (std::fabs(width * r.heightFromWidth - height) < 1 || std::fabs(height * r.widthFromHeight - width) < 1)
      return r.type;
  return -1;
}

// Handles are centred on the border and reach 10 points to both sides: with the left edge at 100,
// the left band covers 90 up to 110. ZoneNone and ZoneNew have no rectangle of their own.
Rect zoneRect(int zone, const Rect& s) {
  switch (zone) {
    case ZoneLowerLeft: return {s.x() - kHalfHandle, s.y() - kHalfHandle, kHandle, kHandle};
    case ZoneLowerRight: return {s.maxX() - kHalfHandle, s.y() - kHalfHandle, kHandle, kHandle};
    case ZoneUpperRight: return {s.maxX() - kHalfHandle, s.maxY() - kHalfHandle, kHandle, kHandle};
    case ZoneUpperLeft: return {s.x() - kHalfHandle, s.maxY() - kHalfHandle, kHandle, kHandle};
    case ZoneBottom: return {s.x(), s.y() - kHalfHandle, s.width(), kHandle};
    case ZoneRight: return {s.maxX() - kHalfHandle, s.y(), kHandle, s.height()};
    case ZoneTop: return {s.x(), s.maxY() - kHalfHandle, s.width(), kHandle};
    case ZoneLeft: return {s.x() - kHalfHandle, s.y(), kHandle, s.height()};
    case ZoneMove: return s;
    default: return {};
  }
}

int zoneAtPoint(Point p, const Rect& selection, bool allowsUserDefinedSize) {
  int zone = ZoneMove;
  if (allowsUserDefinedSize) {
    for (int edge : {ZoneBottom, ZoneRight, ZoneTop, ZoneLeft}) {
      if (zoneRect(edge, selection).contains(p)) {
        zone = edge;
        break;
      }
    }
    // Edge bands run the full length of a side and overlap the corner squares, so corners are
    // tested second to overwrite the edge. For a selection starting at 100, 100, a press at 105,
    // 105 hits the bottom band first and ends as lower-left.
    for (int corner : {ZoneLowerLeft, ZoneLowerRight, ZoneUpperRight, ZoneUpperLeft}) {
      if (zoneRect(corner, selection).contains(p)) {
        zone = corner;
        break;
      }
    }
  }
  // An edge or corner hit stands even when the point lies up to 10 points outside the selection;
  // only a press that hit no handle is checked against the selection itself.
  if (zone == ZoneMove && !selection.contains(p)) zone = allowsUserDefinedSize ? ZoneNew : ZoneNone;
  return zone;
}

float nextAntsPhase(float phase) {
  phase += 1.5f;
  // Subtracting keeps the remainder, so the ants do not jump at the wrap: 23 becomes 24.5 and then
  // 0.5.
  if (phase >= 24) phase -= 24;
  return phase;
}

Rect selectionFrame(const Rect& selection) { return selection.insetBy(-1, -1).integral(); }

Rect safeAreaRect(const Rect& frame, Size percent) {
  // A width of 1000 with 3.5 percent is inset by 70 on the left and on the right, leaving 860.
  const float dx = 2 * frame.width() * percent.width / 100;
  const float dy = 2 * frame.height() * percent.height / 100;
  return frame.insetBy(dx, dy);
}

QList<Point> handlePoints(const Rect& f) {
  return {{f.minX(), f.minY()}, {f.midX(), f.minY()}, {f.maxX(), f.minY()}, {f.maxX(), f.midY()},
          {f.maxX(), f.maxY()}, {f.midX(), f.maxY()}, {f.minX(), f.maxY()}, {f.minX(), f.midY()}};
}

QList<Rect> moveCornerSquares(const Rect& s) {
  QList<Rect> out;
  for (Point c : {Point(s.minX(), s.minY()), Point(s.maxX(), s.minY()), Point(s.maxX(), s.maxY()),
                  Point(s.minX(), s.maxY())})
    out.append({c.x - 24, c.y - 24, 48, 48});
  return out;
}

namespace {

// Measures from the fixed anchor on every step, not from the last point. With the ratio locked,
// the pointer's height only decides whether the rectangle goes up or down: from 100, 100 to 260,
// 150 at 16:9 gives 160 × 90.
bool drawNewRectangle(DragState& state, Point location, const DragSettings& settings) {
  const Rect& b = settings.bounds;
  const Point to(std::clamp(location.x, b.minX(), b.maxX()), std::clamp(location.y, b.minY(), b.maxY()));
  const Point from = state.anchor;
  const float w = std::fabs(to.x - from.x);
  float h = std::fabs(to.y - from.y);
  if (settings.lockAspectRatio)
    if (const AspectRatio* ratio = aspectRatio(settings.aspectRatioType)) h = float(w * ratio->heightFromWidth);
  const Rect r(to.x < from.x ? from.x - w : from.x, to.y < from.y ? from.y - h : from.y, w, h);
  // The clamped pointer alone does not keep the rectangle inside, because a locked height may
  // reach beyond the pointer. Until a step passes, the previous selection stays.
  if (w < kMinimumMouseSize || h < kMinimumMouseSize || !containsOrEquals(b, r)) return false;
  state.selection = r;
  state.lastPoint = location;
  return true;
}

}  // namespace

bool applyDrag(DragState& state, Point location, const DragSettings& settings) {
  const int zone = state.zone;
  if (zone == ZoneNone) return false;
  if (zone == ZoneNew) return drawNewRectangle(state, location, settings);
  float dx = location.x - state.lastPoint.x;
  float dy = location.y - state.lastPoint.y;
  const Rect saved = state.selection;
  const AspectRatio* ratio = settings.lockAspectRatio ? aspectRatio(settings.aspectRatioType) : nullptr;

  // With a locked ratio the horizontal movement drives both sides. At the lower-right and
  // upper-left corners the sides grow with opposite signs of movement, hence the flip: at the
  // lower right, dx 16 at 16:9 gives dy −9, so the width grows by 16 and the height by 9.
  if (settings.lockAspectRatio && isCornerZone(zone)) {
    if (ratio) dy = float(dx * ratio->heightFromWidth);
    if (zone == ZoneLowerRight || zone == ZoneUpperLeft) dy = -dy;
  }

  // The references below change this copy; the state is written only after the checks.
  Rect r = saved;
  float& x = r.origin.x;
  float& y = r.origin.y;
  float& w = r.size.width;
  float& h = r.size.height;
  switch (zone) {
    case ZoneMove: x += dx; y += dy; break;
    case ZoneLowerLeft: x += dx; y += dy; w -= dx; h -= dy; break;
    case ZoneLowerRight: y += dy; w += dx; h -= dy; break;
    case ZoneUpperRight: w += dx; h += dy; break;
    case ZoneUpperLeft: x += dx; w -= dx; h += dy; break;
    case ZoneBottom: y += dy; h -= dy; break;
    case ZoneRight: w += dx; break;
    case ZoneTop: h += dy; break;
    case ZoneLeft: x += dx; w -= dx; break;
    default: break;
  }

  // An edge drag sets one side, and the other follows evenly around its middle: raising the top of
  // 160 × 90 by 18 at 16:9 gives 192 × 108 with x moved 16 to the left.
  if (ratio) {
    if (zone == ZoneBottom || zone == ZoneTop) {
      const float oldW = w;
      w = float(h * ratio->widthFromHeight);
      x -= (w - oldW) / 2;
    } else if (zone == ZoneLeft || zone == ZoneRight) {
      const float oldH = h;
      h = float(w * ratio->heightFromWidth);
      y -= (h - oldH) / 2;
    }
  }

  bool accepted = true;
  const Rect& b = settings.bounds;
  // Only the position is corrected in a move, never the size. The lower limits are 0, so the
  // bounds are expected to start at the origin.
  if (zone == ZoneMove) {
    if (x + w > b.maxX()) x = b.maxX() - w;
    else if (x < 0) x = 0;
    if (y + h > b.maxY()) y = b.maxY() - h;
    else if (y < 0) y = 0;
  } else if (!containsOrEquals(b, r)) {
    accepted = false;
  }
  if (w < kMinimumMouseSize || h < kMinimumMouseSize) accepted = false;

  if (!accepted) return false;
  state.selection = r;
  // A move stopped at the border still takes the real pointer position, so pulling back moves the
  // area at once, without first making up the overshoot.
  state.lastPoint = location;
  return true;
}

// The order matters to cursorAtPoint, which takes the first hit. The inside is inset by 10, half a
// handle, so the open hand begins where the bands end.
QList<TrackingArea> trackingAreas(const Rect& s) {
  return {
      {zoneRect(ZoneLowerLeft, s), AreaCursor::Crosshair},
      {zoneRect(ZoneLowerRight, s), AreaCursor::Crosshair},
      {zoneRect(ZoneUpperRight, s), AreaCursor::Crosshair},
      {zoneRect(ZoneUpperLeft, s), AreaCursor::Crosshair},
      {zoneRect(ZoneBottom, s), AreaCursor::ResizeUpDown},
      {zoneRect(ZoneTop, s), AreaCursor::ResizeUpDown},
      {zoneRect(ZoneLeft, s), AreaCursor::ResizeLeftRight},
      {zoneRect(ZoneRight, s), AreaCursor::ResizeLeftRight},
      {s.insetBy(10, 10), AreaCursor::OpenHand},
  };
}

AreaCursor cursorAtPoint(Point p, const Rect& selection) {
  for (const TrackingArea& a : trackingAreas(selection))
    if (a.rect.contains(p)) return a.cursor;
  return AreaCursor::None;
}

// Differs from the hover cursor for a move, where the open hand becomes the closed one.
AreaCursor cursorForZone(int zone) {
  if (zone == ZoneMove) return AreaCursor::ClosedHand;
  if (isCornerZone(zone)) return AreaCursor::Crosshair;
  if (zone == ZoneBottom || zone == ZoneTop) return AreaCursor::ResizeUpDown;
  if (zone == ZoneLeft || zone == ZoneRight) return AreaCursor::ResizeLeftRight;
  if (zone == ZoneNew) return AreaCursor::Crosshair;
  return AreaCursor::None;
}

}  // namespace tvx::area
