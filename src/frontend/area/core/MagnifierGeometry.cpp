/*
 * Places the magnifier window beside the mouse and supplies the rectangles, corners and
 * translation for drawing its picture.
 */
#include "frontend/area/core/MagnifierGeometry.h"

#include <algorithm>

namespace tvx::area {

MagnifierPlacement placeMagnifier(Point p, const Rect& s, Size m, float ox, float oy) {
  const Point g = p + s.origin;
  // The second pass turns an offset back when the other side has no room either; the clamps below
  // then decide. With a screen 0 to 1000, width 200 and offset 20, a mouse at 900 flips to -20 and
  // x becomes 680.
  for (int pass = 0; pass < 2; ++pass) {
    if ((ox > 0 && g.x + ox + m.width > s.maxX()) || (ox <= 0 && g.x + ox - m.width < s.minX())) ox = -ox;
    if ((oy > 0 && g.y + oy + m.height > s.maxY()) || (oy <= 0 && g.y + oy - m.height < s.minY())) oy = -oy;
  }
  float x = ox >= 0 ? g.x + ox : g.x + ox - m.width;
  float y = oy >= 0 ? g.y + oy : g.y + oy - m.height;
  if (x < s.minX()) x = s.minX();
  else if (x > s.maxX() - m.width) x = s.maxX() - m.width;
  if (y < s.minY()) y = s.minY();
  else if (y > s.maxY() - m.height) y = s.maxY() - m.height;
  return {{x, y}, ox, oy};
}

QList<Rect> cornerQuarters(const Rect& b) {
  // Leaves a gap of 8 between left and right: width 200 gives 0 to 96 and 104 to 200.
  const float qw = b.width() / 2 - 4, qh = b.height() / 2 - 4;
  return {{b.x(), b.y() + 4, qw, qh},
          {b.x() + qw + 8, b.y() + 4, qw, qh},
          {b.x() + qw + 8, b.y() + 12 + qh, qw, qh},
          {b.x(), b.y() + 12 + qh, qw, qh}};
}

QList<Point> selectionCorners(const Rect& selection) {
  const Rect i = selection.integral();
  return {{i.minX(), i.minY()}, {i.maxX(), i.minY()}, {i.maxX(), i.maxY()}, {i.minX(), i.maxY()}};
}

Point magnifierTranslation(Point p, const Rect& r, float s) {
  // Solves s * (p + t) = middle of r for t.
  return {r.width() / (2 * s) + r.x() / s - p.x, r.height() / (2 * s) + r.y() / s - p.y};
}

}  // namespace tvx::area
