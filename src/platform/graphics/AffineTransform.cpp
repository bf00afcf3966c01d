#include "platform/graphics/AffineTransform.h"

#include <cmath>
#include <ostream>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

namespace tvx {

AffineTransform AffineTransform::fromQt(const QTransform& t) {
  return {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
}

AffineTransform AffineTransform::rotationByDegrees(double degrees) {
  AffineTransform t;
  t.rotateByDegrees(degrees);
  return t;
}

AffineTransform operator*(const AffineTransform& a, const AffineTransform& b) {
  return {a.m11 * b.m11 + a.m12 * b.m21,       a.m11 * b.m12 + a.m12 * b.m22,
          a.m21 * b.m11 + a.m22 * b.m21,       a.m21 * b.m12 + a.m22 * b.m22,
          a.tX * b.m11 + a.tY * b.m21 + b.tX,  a.tX * b.m12 + a.tY * b.m22 + b.tY};
}

void AffineTransform::translate(double dx, double dy) {
  tX += dx * m11 + dy * m21;
  tY += dx * m12 + dy * m22;
}

void AffineTransform::scale(double sx, double sy) {
  m11 *= sx;
  m12 *= sx;
  m21 *= sy;
  m22 *= sy;
}

void AffineTransform::rotateByDegrees(double degrees) {
  // Exact values for the quarter turns, so that rotated rectangles keep whole-number corners.
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  double c, s;
  if (r == 0) { c = 1; s = 0; }
  else if (r == 90) { c = 0; s = 1; }
  else if (r == 180) { c = -1; s = 0; }
  else if (r == 270) { c = 0; s = -1; }
  else {
    double rad = degrees * M_PI / 180.0;
    c = std::cos(rad);
    s = std::sin(rad);
  }
  *this = AffineTransform(c, s, -s, c, 0, 0) * *this;
}

void AffineTransform::rotateByRadians(double radians) {
  double c = std::cos(radians), s = std::sin(radians);
  *this = AffineTransform(c, s, -s, c, 0, 0) * *this;
}

void AffineTransform::append(const AffineTransform& b) { *this = *this * b; }
void AffineTransform::prepend(const AffineTransform& b) { *this = b * *this; }

AffineTransform AffineTransform::inverted(bool* ok) const {
  double det = determinant();
  if (det == 0 || !std::isfinite(det)) {
    if (ok) *ok = false;
    return *this;
  }
  if (ok) *ok = true;
  double i11 = m22 / det, i12 = -m12 / det, i21 = -m21 / det, i22 = m11 / det;
  return {i11, i12, i21, i22, -(tX * i11 + tY * i21), -(tX * i12 + tY * i22)};
}

bool AffineTransform::invert() {
  bool ok = false;
  AffineTransform inv = inverted(&ok);
  if (ok) *this = inv;
  return ok;
}

QPointF AffineTransform::transformPoint(QPointF p) const {
  return QPointF(m11 * p.x() + m21 * p.y() + tX, m12 * p.x() + m22 * p.y() + tY);
}

Point AffineTransform::transformPoint(Point p) const {
  return {float(m11 * p.x + m21 * p.y + tX), float(m12 * p.x + m22 * p.y + tY)};
}

Size AffineTransform::transformSize(Size s) const {
  return {float(m11 * s.width + m21 * s.height), float(m12 * s.width + m22 * s.height)};
}

Path AffineTransform::transformPath(const Path& path) const {
  Path copy = path;
  copy.transformUsingAffineTransform(*this);
  return copy;
}

void AffineTransform::concat() const {
  if (GraphicsContext* ctx = GraphicsContext::current()) ctx->concatTransform(*this);
}

void AffineTransform::set() const {
  if (GraphicsContext* ctx = GraphicsContext::current()) ctx->setTransform(*this);
}

std::ostream& operator<<(std::ostream& out, const AffineTransform& t) {
  return out << "[" << t.m11 << " " << t.m12 << " " << t.m21 << " " << t.m22 << " " << t.tX << " "
             << t.tY << "]";
}

}  // namespace tvx
