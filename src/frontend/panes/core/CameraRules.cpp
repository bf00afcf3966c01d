/*
 * Plain arithmetic on sizes and points, with no stored state. A camera picture is scaled first and
 * then placed on each axis separately by a position number; a dragged point goes the other way,
 * from thirds of the view back to those same numbers.
 */
#include "frontend/panes/core/CameraRules.h"

namespace tvx::panes {

namespace {
constexpr double kMargin = 5;

// With an extent of 300 and a size of 100, positions 0, 1 and 2 give 5, 100 and 195.
double place(qint64 position, double extent, double size) {
  switch (position) {
    case 0: return kMargin;
    case 1: return (extent - size) / 2;
    case 2: return extent - size - kMargin;
    default: return 0;
  }
}

// An extent of 100 has thirds of 33, so 98 is in the last third and 99 is in none. An extent below
// 3 has no thirds at all.
std::optional<int> third(double coordinate, double extent) {
  const int p = int(coordinate);
  const int t = int(extent) / 3;
  if (p < 0 || t <= 0) return std::nullopt;
  if (p < t) return 0;
  if (p < 2 * t) return 1;
  if (p < 3 * t) return 2;
  return std::nullopt;
}
}  // namespace

double cameraScaleForSize(qint64 size) {
  switch (size) {
    case 0: return 0.4;
    case 1: return 0.7;
    default: return 1.0;
  }
}

QRectF cameraPictureBox(QSizeF view, QSizeF frame, qint64 size, qint64 positionX, qint64 positionY) {
  const double f = cameraScaleForSize(size);
  const double w = frame.width() * f, h = frame.height() * f;
  return {place(positionX, view.width(), w), place(positionY, view.height(), h), w, h};
}

CameraPositionChoice cameraPositionForPoint(QPointF point, QSizeF view) {
  return {third(point.x(), view.width()), third(point.y(), view.height())};
}

QRectF centredCropWithAspectOf(QSizeF image, QSizeF target) {
  // Also keeps the divisions below from meeting a zero height or width.
  if (image.isEmpty() || target.isEmpty()) return {QPointF(0, 0), image};
  // A wider image loses its sides, any other its top and bottom. A 1600 x 900 image for a 400 x
  // 300 target keeps a width of 900 * 400 / 300 = 1200, starting at x = 200.
  if (image.width() / image.height() > target.width() / target.height()) {
    const double w = image.height() * target.width() / target.height();
    return {(image.width() - w) / 2, 0, w, image.height()};
  }
  const double h = image.width() * target.height() / target.width();
  return {0, (image.height() - h) / 2, image.width(), h};
}

// In a 400 x 300 view this is a square of 140 at (125, 160), whose upper edge meets the top of the
// view.
QRectF noCameraPictureRect(QSizeF view) {
  const double side = view.height() / 2 - 10;
  return {(view.width() - view.height() / 2) / 2, view.height() / 2 + 10, side, side};
}

QRectF imageCellRect(const QRectF& cell) {
  return {cell.x() + (cell.width() - 80) / 2, cell.y() + (cell.height() - 60) / 2, 80, 60};
}

}  // namespace tvx::panes
