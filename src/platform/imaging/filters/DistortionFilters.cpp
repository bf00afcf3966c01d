// Distortions: each output point shows the input at a moved point (see warpImage). All are
// centred on "inputCenter" in the filter plane and leave points beyond their radius alone.

#include <cmath>

#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx::imaging {

namespace {

namespace A = FilterAttribute;
namespace C = FilterCategory;
const QString kImage = QStringLiteral("inputImage");

struct Centre {
  double x, y;
};
// What every distortion reads first: the picture and the circle it works in. (Taken apart into
// plain variables, not structured bindings, which clang 14 cannot capture in the warp lambdas.)
struct Lens {
  FilterImage in;
  Centre c;
  double radius;
};
Lens lensOf(const Filter& f) {
  FilterVector c = f.vector(QStringLiteral("inputCenter"));
  return {f.image(kImage), {c.x(), c.y()}, f.number(QStringLiteral("inputRadius"))};
}

// A bulge (scale > 0) or a dent (scale < 0) of the given radius.
FilterImage bumpOutput(const Filter& f) {
  const Lens lens = lensOf(f);
  const FilterImage& in = lens.in;
  const Centre c = lens.c;
  const double radius = lens.radius;
  if (in.isNull()) return in;
  double scale = f.number(QStringLiteral("inputScale"));
  if (scale == 0 || radius <= 0) return in;
  return warpImage(in, in.extent(), [c, radius, scale](double x, double y, double& sx, double& sy) {
    double dx = x - c.x, dy = y - c.y, d = std::sqrt(dx * dx + dy * dy) / radius;
    double k = d < 1 ? 1 - scale * (1 - smoothstep(0, 1, float(d))) : 1;
    sx = c.x + dx * k, sy = c.y + dy * k;
  });
}

// The bump across a line through the centre at the angle: only distances from the line change.
FilterImage bumpLinearOutput(const Filter& f) {
  const Lens lens = lensOf(f);
  const FilterImage& in = lens.in;
  const Centre c = lens.c;
  const double radius = lens.radius;
  if (in.isNull()) return in;
  double scale = f.number(QStringLiteral("inputScale"));
  double angle = f.number(QStringLiteral("inputAngle"));
  if (scale == 0 || radius <= 0) return in;
  double nx = -std::sin(angle), ny = std::cos(angle);
  return warpImage(in, in.extent(), [=](double x, double y, double& sx, double& sy) {
    double dx = x - c.x, dy = y - c.y;
    double n = dx * nx + dy * ny;  // signed distance from the line
    double d = std::fabs(n) / radius;
    double k = d < 1 ? 1 - scale * (1 - smoothstep(0, 1, float(d))) : 1;
    sx = x + nx * n * (k - 1), sy = y + ny * n * (k - 1);
  });
}

// Pulls the picture toward the centre (the middle shrinks).
FilterImage pinchOutput(const Filter& f) {
  const Lens lens = lensOf(f);
  const FilterImage& in = lens.in;
  const Centre c = lens.c;
  const double radius = lens.radius;
  if (in.isNull()) return in;
  double scale = f.number(QStringLiteral("inputScale"));
  if (scale == 0 || radius <= 0) return in;
  double e = scale * 0.45;  // below 1 for the whole range, so the mapping stays one-to-one
  return warpImage(in, in.extent(), [=](double x, double y, double& sx, double& sy) {
    double dx = x - c.x, dy = y - c.y, d = std::sqrt(dx * dx + dy * dy) / radius;
    double k = d < 1 && d > 0 ? std::pow(d, -e) : 1;
    sx = c.x + dx * k, sy = c.y + dy * k;
  });
}

// A ring-shaped glass lens: inside the ring points are refracted along the radius.
FilterImage torusOutput(const Filter& f) {
  const Lens lens = lensOf(f);
  const FilterImage& in = lens.in;
  const Centre c = lens.c;
  const double radius = lens.radius;
  if (in.isNull()) return in;
  double width = f.number(QStringLiteral("inputWidth"));
  double refraction = f.number(QStringLiteral("inputRefraction"));
  if (refraction == 1 || width <= 0) return in;
  double half = width / 2;
  return warpImage(in, in.extent(), [=](double x, double y, double& sx, double& sy) {
    double dx = x - c.x, dy = y - c.y, d = std::sqrt(dx * dx + dy * dy);
    double t = (d - radius) / half;
    sx = x, sy = y;
    if (std::fabs(t) >= 1 || d <= 0) return;
    // The lens surface is a half circle across the ring; its slope bends the ray.
    double slope = t / std::sqrt(std::max(1e-6, 1 - t * t));
    double shift = (1 - 1 / refraction) * slope * half * 0.5;
    shift = std::clamp(shift, -half, half);
    double k = (d - shift) / d;
    sx = c.x + dx * k, sy = c.y + dy * k;
  });
}

// Turns points about the centre, most near it, fading to nothing at the radius.
FilterImage vortexOutput(const Filter& f) {
  const Lens lens = lensOf(f);
  const FilterImage& in = lens.in;
  const Centre c = lens.c;
  const double radius = lens.radius;
  if (in.isNull()) return in;
  double angle = f.number(QStringLiteral("inputAngle"));
  if (angle == 0 || radius <= 0) return in;
  return warpImage(in, in.extent(), [=](double x, double y, double& sx, double& sy) {
    double dx = x - c.x, dy = y - c.y, d = std::sqrt(dx * dx + dy * dy) / radius;
    sx = x, sy = y;
    if (d >= 1) return;
    double turn = angle * (1 - d) * (1 - d);
    double cs = std::cos(turn), sn = std::sin(turn);
    sx = c.x + dx * cs - dy * sn, sy = c.y + dx * sn + dy * cs;
  });
}

// Bends the picture's horizontal axis around a transparent circle: the picture's bottom edge
// lies on the circle, its middle column at the top (rotated by the angle), its rows outward.
FilterImage circularWrapOutput(const Filter& f) {
  const Lens lens = lensOf(f);
  const FilterImage& in = lens.in;
  const Centre c = lens.c;
  const double lensRadius = lens.radius;
  if (in.isNull()) return in;
  FilterRect e = in.extent();
  if (e.isInfinite()) return in;
  double radius = std::max(1.0, lensRadius);
  double angle = f.number(QStringLiteral("inputAngle"));
  double reachOut = radius + e.height();
  FilterRect outExtent(c.x - reachOut, c.y - reachOut, 2 * reachOut, 2 * reachOut);
  double midX = e.x() + e.width() / 2, y0 = e.y();
  return warpImage(in, outExtent, [=](double x, double y, double& sx, double& sy) {
    double dx = x - c.x, dy = y - c.y, d = std::sqrt(dx * dx + dy * dy);
    if (d < radius) {
      sx = sy = NAN;
      return;
    }
    double phi = std::atan2(dy, dx) - (M_PI / 2 + angle);
    phi = std::remainder(phi, 2 * M_PI);  // -pi..pi, 0 at the top
    sx = midX - phi * radius;
    sy = y0 + (d - radius);
  });
}

}  // namespace

void addDistortionFilters(QList<FilterSpec>& out) {
  out << FilterSpec{QStringLiteral("CIBumpDistortion"), QStringLiteral("Bump Distortion"), builtIn({C::DistortionEffect}),
                    {imageInput(), centerInput(),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 300, 0.0, 10000.0, 0, 600),
                     numberInput("inputScale", A::TypeScalar, "Scale", 0.5, -1.0, 1.0, -1, 1, 0.0)},
                    bumpOutput};
  out << FilterSpec{QStringLiteral("CIBumpDistortionLinear"), QStringLiteral("Bump Distortion Linear"),
                    builtIn({C::DistortionEffect}),
                    {imageInput(), centerInput(300, 300),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 300, 0.0, 10000.0, 0, 600),
                     numberInput("inputAngle", A::TypeAngle, "Angle", 0, none, none, -M_PI, M_PI),
                     numberInput("inputScale", A::TypeScalar, "Scale", 0.5, -1.0, 1.0, -1, 1, 0.0)},
                    bumpLinearOutput};
  out << FilterSpec{QStringLiteral("CIPinchDistortion"), QStringLiteral("Pinch Distortion"), builtIn({C::DistortionEffect}),
                    {imageInput(), centerInput(),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 300, 0.0, 10000.0, 0, 1000),
                     numberInput("inputScale", A::TypeScalar, "Scale", 0.5, 0.0, 2.0, 0, 2, 0.0)},
                    pinchOutput};
  out << FilterSpec{QStringLiteral("CITorusLensDistortion"), QStringLiteral("Torus Lens Distortion"),
                    builtIn({C::DistortionEffect}),
                    {imageInput(), centerInput(),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 160, 0.0, 10000.0, 0, 500),
                     numberInput("inputWidth", A::TypeDistance, "Width", 80, 0.0, 10000.0, 0, 200),
                     numberInput("inputRefraction", A::TypeScalar, "Refraction", 1.7, 0.1, 10.0, 0.1, 5, 1.0)},
                    torusOutput};
  out << FilterSpec{QStringLiteral("CIVortexDistortion"), QStringLiteral("Vortex Distortion"), builtIn({C::DistortionEffect}),
                    {imageInput(), centerInput(),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 300, 0.0, 10000.0, 0, 800),
                     numberInput("inputAngle", A::TypeAngle, "Angle", 56.55, -1000.0, 1000.0, -94.25, 94.25, 0.0)},
                    vortexOutput};
  out << FilterSpec{QStringLiteral("CICircularWrap"), QStringLiteral("Circular Wrap Distortion"),
                    builtIn({C::DistortionEffect}),
                    {imageInput(), centerInput(),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 150, 0.0, 10000.0, 0, 600),
                     numberInput("inputAngle", A::TypeAngle, "Angle", 0, none, none, -M_PI, M_PI)},
                    circularWrapOutput};
}

}  // namespace tvx::imaging
