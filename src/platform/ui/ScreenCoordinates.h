#pragma once
// The one conversion between the y-up screen plane of the geometry rules (origin at the bottom
// left of the virtual desktop) and Qt's y-down global coordinates.

#include <QRect>

#include "platform/graphics/GeometryTypes.h"

namespace tvx::screen {

Rect fromQt(const QRect& globalRect);
QRect toQt(const Rect& yUpRect);
Point fromQt(const QPoint& globalPoint);
QPoint toQt(Point yUpPoint);
// The X server's device pixels as Qt's global coordinates, which are logical pixels: the offset
// from the origin of the screen holding the point or the rectangle's centre, divided by that
// screen's scale (Qt keeps each screen's origin). The same numbers at scale 1.
QPoint qtPointForServerPoint(const QPoint& serverPoint);
QRect qtRectForServerRect(const QRect& serverRect);

// The full frame of the screen under a y-up point; the nearest screen when none holds it.
Rect screenFrameAt(Point yUpPoint);
// Whether a compositing manager runs on the X display (translucent windows show as such).
bool hasCompositingManager();

}  // namespace tvx::screen
