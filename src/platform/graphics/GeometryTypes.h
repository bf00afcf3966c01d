#pragma once
// Plane geometry in points: single-precision points, sizes and rectangles on a y-up plane
// (origin bottom-left, "lower" means smaller y). These are the model's geometry types; views
// and the screen layer convert to Qt's y-down types in one place each.

#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <algorithm>
#include <cmath>
#include <iosfwd>

namespace tvx {

struct Point {
  float x = 0;
  float y = 0;
  constexpr Point() = default;
  constexpr Point(float px, float py) : x(px), y(py) {}
  static Point fromQt(const QPointF& p) { return {float(p.x()), float(p.y())}; }
  QPointF toQt() const { return QPointF(x, y); }
  friend constexpr bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
  friend constexpr bool operator!=(const Point& a, const Point& b) { return !(a == b); }
  friend constexpr Point operator+(const Point& a, const Point& b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Point operator-(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y}; }
};

struct Size {
  float width = 0;
  float height = 0;
  constexpr Size() = default;
  constexpr Size(float w, float h) : width(w), height(h) {}
  static Size fromQt(const QSizeF& s) { return {float(s.width()), float(s.height())}; }
  QSizeF toQt() const { return QSizeF(width, height); }
  constexpr bool isZero() const { return width == 0 && height == 0; }
  friend constexpr bool operator==(const Size& a, const Size& b) {
    return a.width == b.width && a.height == b.height;
  }
  friend constexpr bool operator!=(const Size& a, const Size& b) { return !(a == b); }
};

struct Rect {
  Point origin;
  Size size;
  constexpr Rect() = default;
  constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
  constexpr Rect(Point o, Size s) : origin(o), size(s) {}
  // The Qt rectangle with the same numbers (x, y, width, height); no flip is applied.
  static Rect fromQt(const QRectF& r) {
    return {float(r.x()), float(r.y()), float(r.width()), float(r.height())};
  }
  QRectF toQt() const { return QRectF(origin.x, origin.y, size.width, size.height); }

  constexpr float x() const { return origin.x; }
  constexpr float y() const { return origin.y; }
  constexpr float width() const { return size.width; }
  constexpr float height() const { return size.height; }
  constexpr float minX() const { return origin.x; }
  constexpr float minY() const { return origin.y; }
  constexpr float maxX() const { return origin.x + size.width; }
  constexpr float maxY() const { return origin.y + size.height; }
  constexpr float midX() const { return origin.x + size.width * 0.5f; }
  constexpr float midY() const { return origin.y + size.height * 0.5f; }
  // No area: zero or negative width or height.
  constexpr bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }
  constexpr bool isZero() const { return origin.x == 0 && origin.y == 0 && size.isZero(); }
  // Half-open hit test: the minimum edges belong to the rect, the maximum edges do not.
  constexpr bool contains(Point p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }
  constexpr Rect insetBy(float dx, float dy) const {
    return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
  }
  constexpr Rect offsetBy(float dx, float dy) const {
    return {origin.x + dx, origin.y + dy, size.width, size.height};
  }
  // Smallest rect holding both; an empty rect does not contribute.
  Rect united(const Rect& o) const {
    if (o.isEmpty()) return *this;
    if (isEmpty()) return o;
    float x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
    float x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
  }
  // The common part; the zero rect when they do not overlap.
  Rect intersected(const Rect& o) const {
    float x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
    float x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
  }
  bool intersects(const Rect& o) const { return !intersected(o).isEmpty(); }
  // The smallest rect with whole-number edges that holds this one.
  Rect integral() const {
    if (isEmpty()) return {};
    float x0 = std::floor(minX()), y0 = std::floor(minY());
    return {x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0};
  }
  friend constexpr bool operator==(const Rect& a, const Rect& b) {
    return a.origin == b.origin && a.size == b.size;
  }
  friend constexpr bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }
};

// Readable values in test failure messages.
std::ostream& operator<<(std::ostream& out, const Point& p);
std::ostream& operator<<(std::ostream& out, const Size& s);
std::ostream& operator<<(std::ostream& out, const Rect& r);

}  // namespace tvx

Q_DECLARE_METATYPE(tvx::Point)
Q_DECLARE_METATYPE(tvx::Size)
Q_DECLARE_METATYPE(tvx::Rect)
