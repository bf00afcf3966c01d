#pragma once
// A 2-D affine transform in the row-vector convention: a point (x, y) maps to
// (m11·x + m21·y + tX, m12·x + m22·y + tY). The editing operations follow the drawing model
// the program was designed on:
//   translate / scale / rotate  put the new step BEFORE the existing ones (M = step · M), so
//                               the step acts first on points, in the transform's own space;
//   append(b)                   M = M · b: b acts after this transform (QTransform's `a * b`);
//   prepend(b)                  M = b · M: b acts first.
// Angles are degrees, counter-clockwise on the y-up plane for positive values.

#include <QMetaType>
#include <QTransform>

#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class Path;

class AffineTransform {
 public:
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, tX = 0, tY = 0;

  constexpr AffineTransform() = default;
  constexpr AffineTransform(double a, double b, double c, double d, double tx, double ty)
      : m11(a), m12(b), m21(c), m22(d), tX(tx), tY(ty) {}
  static AffineTransform fromQt(const QTransform& t);
  QTransform toQt() const { return QTransform(m11, m12, m21, m22, tX, tY); }

  static AffineTransform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
  static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform rotationByDegrees(double degrees);

  bool isIdentity() const { return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1 && tX == 0 && tY == 0; }
  // No rotation or shear: axis-aligned rectangles stay axis-aligned rectangles.
  bool isRectilinear() const { return m12 == 0 && m21 == 0; }

  void translate(double dx, double dy);
  void scale(double s) { scale(s, s); }
  void scale(double sx, double sy);
  void rotateByDegrees(double degrees);
  void rotateByRadians(double radians);
  void append(const AffineTransform& b);
  void prepend(const AffineTransform& b);
  // Inverts in place; a singular transform stays unchanged and the call answers false.
  bool invert();
  AffineTransform inverted(bool* ok = nullptr) const;
  double determinant() const { return m11 * m22 - m12 * m21; }

  Point transformPoint(Point p) const;
  QPointF transformPoint(QPointF p) const;
  // Sizes are vectors: the translation does not apply.
  Size transformSize(Size s) const;
  Path transformPath(const Path& path) const;

  // Concatenates onto / replaces the transform of the current graphics context.
  void concat() const;
  void set() const;

  // a * b: a acts first, then b.
  friend AffineTransform operator*(const AffineTransform& a, const AffineTransform& b);
  friend bool operator==(const AffineTransform& a, const AffineTransform& b) {
    return a.m11 == b.m11 && a.m12 == b.m12 && a.m21 == b.m21 && a.m22 == b.m22 && a.tX == b.tX &&
           a.tY == b.tY;
  }
  friend bool operator!=(const AffineTransform& a, const AffineTransform& b) { return !(a == b); }
};

std::ostream& operator<<(std::ostream& out, const AffineTransform& t);

}  // namespace tvx

Q_DECLARE_METATYPE(tvx::AffineTransform)
