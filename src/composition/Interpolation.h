#pragma once
// Blending of two key-frame values by a fraction f in [0, 1): numbers (single precision),
// rectangles (each component as a number), colours (each RGBA component), and any other value
// (the first of the two).

#include <QRectF>

#include "platform/graphics/Color.h"

namespace tvx {

// a + (b - a) * f, the difference taken in single precision, the result rounded to it.
inline float interpolateFloat(float a, float b, double f) {
  float d = b - a;
  return float(double(a) + double(d) * f);
}

inline QRectF interpolateRect(const QRectF& a, const QRectF& b, double f) {
  return QRectF(interpolateFloat(float(a.x()), float(b.x()), f), interpolateFloat(float(a.y()), float(b.y()), f),
                interpolateFloat(float(a.width()), float(b.width()), f),
                interpolateFloat(float(a.height()), float(b.height()), f));
}

// Each RGBA component (1 - f) * a + f * b, in calibrated RGB.
inline Color blendColor(const Color& a, const Color& b, double f) {
  if (!a.isValid() || !b.isValid()) return a;
  return a.usingCalibratedRGB().blendedColorWithFraction(float(f), b);
}

template <class V> V takeFirst(const V& a, const V&, double) { return a; }

}  // namespace tvx
