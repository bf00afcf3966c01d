#pragma once
// The camera preview's geometry, apart from any widget, on y-up view coordinates: the camera
// picture's box for its size and position choices, the position chosen by a point of a drag
// (thirds of the view), the part of the desktop picture that fills the view, the no-camera
// picture's square, and where an 80 x 60 list image sits in its cell.

#include <QRectF>
#include <QSizeF>
#include <optional>

namespace tvx::panes {

// The scale of the camera picture for "iSightSize": 0.4, 0.7, else 1.0.
double cameraScaleForSize(qint64 size);
// The picture's box in a view of `view` size: the frame scaled, placed with a margin of 5 at
// the left/centre/right (0, 1, 2) and bottom/middle/top (0, 1, 2); any other position puts
// that axis at 0.
QRectF cameraPictureBox(QSizeF view, QSizeF frame, qint64 size, qint64 positionX, qint64 positionY);

// The thirds a point falls in, per axis; nothing for an axis where the point lies outside
// [0, 3 * (extent / 3)) (extents truncated to integers first).
struct CameraPositionChoice {
  std::optional<int> x, y;
};
CameraPositionChoice cameraPositionForPoint(QPointF point, QSizeF view);

// The centred part of an image of `image` size with the aspect ratio of `target`.
QRectF centredCropWithAspectOf(QSizeF image, QSizeF target);
// The no-camera picture's square: side H / 2 - 10, left edge (W - H / 2) / 2, bottom H / 2 + 10.
QRectF noCameraPictureRect(QSizeF view);
// An 80 x 60 image centred in a cell rectangle (y-down, as the list draws).
QRectF imageCellRect(const QRectF& cell);

}  // namespace tvx::panes
