#include "platform/display/Coordinates.h"

#include <cmath>

namespace tvx {

QPointF CoordinateSpace::toGlobal(const QPointF& p) const {
  return QPointF(p.x() - main_.x(), bottom() - p.y());
}

QRectF CoordinateSpace::toGlobal(const QRectF& r) const {
  return QRectF(r.x() - main_.x(), bottom() - r.y() - r.height(), r.width(), r.height());
}

QPointF CoordinateSpace::toServer(const QPointF& p) const {
  return QPointF(p.x() + main_.x(), bottom() - p.y());
}

QRectF CoordinateSpace::toServerF(const QRectF& r) const {
  return QRectF(r.x() + main_.x(), bottom() - r.y() - r.height(), r.width(), r.height());
}

QRect CoordinateSpace::toServer(const QRectF& r) const {
  const QRectF s = toServerF(r.normalized());
  const long left = std::lround(s.left());
  const long top = std::lround(s.top());
  const long right = std::lround(s.left() + s.width());
  const long bottomEdge = std::lround(s.top() + s.height());
  return QRect(int(left), int(top), int(right - left), int(bottomEdge - top));
}

QRectF CoordinateSpace::windowServerToGlobal(const QRectF& ws) const {
  return QRectF(ws.x(), double(main_.height()) - ws.y() - ws.height(), ws.width(), ws.height());
}

}  // namespace tvx
