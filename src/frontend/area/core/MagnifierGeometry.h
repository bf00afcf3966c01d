#pragma once
// Where the magnifier window goes beside the mouse and how it enlarges the screen picture,
// apart from any widget. Global y-up points.

#include <QList>

#include "platform/graphics/GeometryTypes.h"

namespace tvx::area {

struct MagnifierPlacement {
  Point origin;    // the magnifier window's new origin
  float offsetX;   // the offsets to keep for the next placement
  float offsetY;
};

// The magnifier window of size `window` for the mouse at `p` (screen-local) on the screen of
// frame `screen`, with the current offsets from the mouse: a side is kept until the window
// would leave the screen there, then the offset changes sign.
MagnifierPlacement placeMagnifier(Point p, const Rect& screen, Size window, float offsetX, float offsetY);

inline constexpr int kCentreMagnification = 3;
inline constexpr int kCornerMagnification = 2;

// The four quarters of corner mode in the view's bounds, lower-left, lower-right, upper-right,
// upper-left.
QList<Rect> cornerQuarters(const Rect& bounds);
// The corners of the integral selection in the same order.
QList<Point> selectionCorners(const Rect& selection);
// The translation (in enlarged units) that puts screen point `p` in the middle of `r` when
// the picture is scaled by `scale` and drawn with its lower-left corner at the origin.
Point magnifierTranslation(Point p, const Rect& r, float scale);

}  // namespace tvx::area
