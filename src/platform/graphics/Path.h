#pragma once
// A vector outline as a list of elements: move to, line to, cubic curve to and close path (a
// close is an element of its own, not a line). Points are single-precision points on the y-up
// plane. The path carries its own stroke and fill settings: line width (0 draws the thinnest
// line the device can show), cap, join, miter limit, dash pattern in points, and the winding
// rule used for filling, clipping and hit tests.

#include <QList>
#include <QMetaType>
#include <QPainterPath>
#include <QVector>

#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class AffineTransform;

enum class PathElementType { MoveTo, LineTo, CurveTo, ClosePath };
enum class WindingRule { NonZero = 0, EvenOdd = 1 };
enum class LineCap { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin { Miter = 0, Round = 1, Bevel = 2 };

struct PathElement {
  PathElementType type = PathElementType::MoveTo;
  // MoveTo / LineTo: points[0]. CurveTo: control point 1, control point 2, end point.
  Point points[3];
  Point endPoint() const { return type == PathElementType::CurveTo ? points[2] : points[0]; }
  friend bool operator==(const PathElement& a, const PathElement& b);
};

class Path {
 public:
  Path() = default;

  static Path withRect(const Rect& r);
  static Path withOvalInRect(const Rect& r);
  static Path withRoundedRect(const Rect& r, float xRadius, float yRadius);
  static Path fromQPainterPath(const QPainterPath& p);

  // ---- construction
  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point end, Point control1, Point control2);
  void closePath();
  void moveTo(float x, float y) { moveTo(Point(x, y)); }
  void lineTo(float x, float y) { lineTo(Point(x, y)); }
  void appendPath(const Path& other);
  // Closed rectangle: (minX, minY) → (maxX, minY) → (maxX, maxY) → (minX, maxY) → close.
  void appendRect(const Rect& r);
  // Four curves counter-clockwise from (maxX, midY), closed.
  void appendOvalInRect(const Rect& r);
  // Circular corners; radii are limited to half the width and height.
  void appendRoundedRect(const Rect& r, float xRadius, float yRadius);
  // An arc of a circle in degrees; joined to the current point by a line when there is one.
  void appendArc(Point center, float radius, float startAngle, float endAngle, bool clockwise = false);
  void removeAllPoints();

  // ---- queries
  bool isEmpty() const { return elements_.isEmpty(); }
  int elementCount() const { return int(elements_.size()); }
  const PathElement& element(int index) const { return elements_.at(index); }
  const QList<PathElement>& elements() const { return elements_; }
  PathElementType elementAt(int index, Point* points = nullptr) const;
  void setAssociatedPoints(int index, const Point* points);
  int subpathCount() const;
  bool hasCurrentPoint() const { return !elements_.isEmpty(); }
  // The end point of the last element (the subpath start after a close); (0, 0) when empty.
  Point currentPoint() const;
  // Tight bounds of the outline (curves by their extrema); the zero rect when empty.
  Rect bounds() const;
  // Bounds of all points including curve control points.
  Rect controlPointBounds() const;
  // Hit test with the path's winding rule; open subpaths count as closed.
  bool containsPoint(Point p) const;
  // The same outline walked backwards, subpath by subpath; closed subpaths stay closed.
  Path reversed() const;
  void transformUsingAffineTransform(const AffineTransform& t);

  // ---- settings
  float lineWidth() const { return lineWidth_; }
  void setLineWidth(float w) { lineWidth_ = w; }
  LineCap lineCapStyle() const { return cap_; }
  void setLineCapStyle(LineCap c) { cap_ = c; }
  LineJoin lineJoinStyle() const { return join_; }
  void setLineJoinStyle(LineJoin j) { join_ = j; }
  float miterLimit() const { return miterLimit_; }
  void setMiterLimit(float m) { miterLimit_ = m; }
  WindingRule windingRule() const { return rule_; }
  void setWindingRule(WindingRule r) { rule_ = r; }
  // Dash lengths in points (on, off, on, …) and the phase; an empty pattern draws solid lines.
  const QVector<float>& lineDash() const { return dash_; }
  float lineDashPhase() const { return dashPhase_; }
  void setLineDash(const QVector<float>& pattern, float phase) {
    dash_ = pattern;
    dashPhase_ = phase;
  }

  // The outline as a Qt path (same coordinates, no flip) with the winding rule as fill rule.
  QPainterPath toQPainterPath() const;

  // ---- drawing into the current graphics context
  void fill() const;
  void stroke() const;
  // Intersects the current clip with the path (its winding rule).
  void addClip() const;
  // Replaces the current clip by the path.
  void setClip() const;

  // Same elements and settings.
  friend bool operator==(const Path& a, const Path& b);
  friend bool operator!=(const Path& a, const Path& b) { return !(a == b); }

 private:
  void add(PathElementType type, Point p0, Point p1 = {}, Point p2 = {});
  QList<PathElement> elements_;
  float lineWidth_ = 1;
  LineCap cap_ = LineCap::Butt;
  LineJoin join_ = LineJoin::Miter;
  float miterLimit_ = 10;
  WindingRule rule_ = WindingRule::NonZero;
  QVector<float> dash_;
  float dashPhase_ = 0;
};

std::ostream& operator<<(std::ostream& out, const Path& p);

}  // namespace tvx

Q_DECLARE_METATYPE(tvx::Path)
