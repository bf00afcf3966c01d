#include "platform/imaging/FilterTypes.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace tvx {

QString FilterVector::description() const {
  QStringList parts;
  for (int i = 0; i < count_; ++i) parts << QString::number(v_[size_t(i)]);
  return QStringLiteral("[%1]").arg(parts.join(QLatin1Char(' ')));
}

bool FilterVector::operator==(const FilterVector& o) const {
  if (count_ != o.count_) return false;
  for (int i = 0; i < count_; ++i)
    if (v_[size_t(i)] != o.v_[size_t(i)]) return false;
  return true;
}

QString FilterColor::description() const {
  return QStringLiteral("(%1 %2 %3 %4)").arg(red).arg(green).arg(blue).arg(alpha);
}

FilterRect FilterRect::infinite() {
  return FilterRect(-kHuge / 2, -kHuge / 2, kHuge, kHuge);
}

FilterRect FilterRect::intersected(const FilterRect& o) const {
  if (isEmpty() || o.isEmpty()) return FilterRect();
  if (isInfinite()) return o;
  if (o.isInfinite()) return *this;
  double x0 = std::max(x_, o.x_), y0 = std::max(y_, o.y_);
  double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
  if (x1 <= x0 || y1 <= y0) return FilterRect();
  return FilterRect(x0, y0, x1 - x0, y1 - y0);
}

FilterRect FilterRect::united(const FilterRect& o) const {
  if (isEmpty()) return o;
  if (o.isEmpty()) return *this;
  if (isInfinite() || o.isInfinite()) return infinite();
  double x0 = std::min(x_, o.x_), y0 = std::min(y_, o.y_);
  double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
  return FilterRect(x0, y0, x1 - x0, y1 - y0);
}

FilterRect FilterRect::insetBy(double dx, double dy) const {
  if (isInfinite() || isEmpty()) return *this;
  FilterRect r(x_ + dx, y_ + dy, w_ - 2 * dx, h_ - 2 * dy);
  return r.isEmpty() ? FilterRect() : r;
}

FilterRect FilterRect::integral() const {
  if (isInfinite() || isEmpty()) return *this;
  double x0 = std::floor(x_), y0 = std::floor(y_);
  double x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
  return FilterRect(x0, y0, x1 - x0, y1 - y0);
}

bool FilterRect::contains(const FilterRect& o) const {
  if (o.isEmpty()) return true;
  if (isInfinite()) return true;
  if (isEmpty() || o.isInfinite()) return false;
  return o.x_ >= x_ && o.y_ >= y_ && o.maxX() <= maxX() && o.maxY() <= maxY();
}

QString FilterRect::description() const {
  if (isInfinite()) return QStringLiteral("{infinite}");
  return QStringLiteral("{%1, %2, %3, %4}").arg(x_).arg(y_).arg(w_).arg(h_);
}

}  // namespace tvx
