// Transitions from "inputImage" (time 0) to "inputTargetImage" (time 1): copy machine, page
// curl and ripple. "inputExtent" (x, y, width, height) is the area the effect sweeps over; the
// output covers both images.

#include <cmath>

#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx::imaging {

namespace {

namespace A = FilterAttribute;
namespace C = FilterCategory;

FilterRect bothExtents(const FilterImage& a, const FilterImage& b) {
  return a.extent().united(b.extent());
}

// Where an input has pixels for a rect of the output: the rect grown by `grow`, or the whole
// input when it is finite and `whole` is set.
PixelRect inputRegion(const FilterImage& in, const PixelRect& r, int grow, bool whole = false) {
  if (in.isNull()) return PixelRect{};
  if (whole && !in.extent().isInfinite()) return pixelRectFor(in.extent());
  return FilterImageAccess::regionOf(in, r.grown(grow, grow));
}

struct Sweep {
  double lo, hi;  // the extent's corners projected on the direction
};
Sweep sweepOf(const FilterVector& ext, double dx, double dy) {
  QRectF e = ext.toRect();
  Sweep s{INFINITY, -INFINITY};
  for (double x : {e.left(), e.right()})
    for (double y : {e.top(), e.bottom()}) {
      double p = x * dx + y * dy;
      s.lo = std::min(s.lo, p), s.hi = std::max(s.hi, p);
    }
  return s;
}

// A bar of light moves across the extent in the direction of the angle; behind it the target
// shows, ahead of it the source.
FilterImage copyMachineOutput(const Filter& f) {
  FilterImage src = f.image(QStringLiteral("inputImage"));
  FilterImage dst = f.image(QStringLiteral("inputTargetImage"));
  if (src.isNull() || dst.isNull()) return FilterImage();
  double t = std::clamp(f.number(QStringLiteral("inputTime")), 0.0, 1.0);
  double angle = f.number(QStringLiteral("inputAngle"));
  double width = f.number(QStringLiteral("inputWidth"));
  float opacity = float(f.number(QStringLiteral("inputOpacity")));
  FilterColor col = f.color(QStringLiteral("inputColor"));
  Vec4 light = premultiply(clamp01(Vec4{col.red, col.green, col.blue, col.alpha}));
  double dx = std::cos(angle), dy = std::sin(angle);
  Sweep s = sweepOf(f.vector(QStringLiteral("inputExtent")), dx, dy);
  // The bar starts wholly before the extent and ends wholly past it.
  double pos = (s.lo - width) + t * (s.hi - s.lo + 2 * width);
  double half = width / 2;
  return FilterImageAccess::generated(bothExtents(src, dst), [=](const PixelRect& r) {
    Plane a = FilterImageAccess::renderPlane(src, inputRegion(src, r, 0));
    Plane b = FilterImageAccess::renderPlane(dst, inputRegion(dst, r, 0));
    Plane out(r, Plane::Uninitialized);
    forEachPixel(out, [&](int i, int j) {
      double p = (i + 0.5) * dx + (j + 0.5) * dy;
      Vec4 base = p < pos ? b.at(i, j) : a.at(i, j);
      double d = std::fabs(p - pos);
      if (d >= half) return base;
      float g = float(1 - d / half);
      float k = std::min(1.0f, opacity * g * g);
      return mix(base, light, k);
    });
    return out;
  });
}

// Brightness from the shading image at fraction f across it (its middle row); 1 without one.
struct Shading {
  Plane plane;
  FilterRect extent;
  bool present = false;
  float at(double fraction) const {
    if (!present) return 1.0f;
    double x = extent.x() + std::clamp(fraction, 0.0, 1.0) * extent.width();
    double y = extent.y() + extent.height() / 2;
    Vec4 p = plane.sample(std::clamp(x, extent.x() + 0.5, extent.maxX() - 0.5), y);
    return 0.5f + luminance(unpremultiply(p));
  }
};
Shading shadingFrom(const FilterImage& image) {
  Shading s;
  if (image.isNull() || image.extent().isInfinite()) return s;
  s.extent = image.extent();
  s.plane = FilterImageAccess::renderPlane(image, pixelRectFor(s.extent));
  s.present = !s.plane.isEmpty();
  return s;
}

// The page curl's geometry at one time, and its colour at a pixel from the source and target
// (planes, or 8-bit views of pictures, which read the same values) and the backside plane.
struct PageCurl {
  double dx, dy, axis, R, shadowStrength;
  FilterRect page, whole;
  bool hasBack;

  template <class Picture>
  Vec4 pixel(const Picture& a, const Picture& b, const Plane& bs, const Shading& shade, int i, int j) const {
    auto onPage = [&](double x, double y) {
      return x >= page.x() && x < page.maxX() && y >= page.y() && y < page.maxY();
    };
    auto backside = [&](double x, double y) {
      if (hasBack) return bs.sample(x, y);
      Vec4 p = a.sample(x, y);
      Vec4 dim = p * 0.75f;
      dim[3] = p[3];
      return dim;
    };
    double px = i + 0.5, py = j + 0.5;
    double u = px * dx + py * dy, x = u - axis;
    // The sheet point at arc length sl beyond the axis, projected back onto the page.
    auto sheet = [&](double sl, double& qx, double& qy) {
      double move = axis + sl - u;
      qx = px + dx * move, qy = py + dy * move;
      return onPage(qx, qy);
    };
    double qx, qy;
    const bool onSource = px >= whole.x() && px < whole.maxX() && py >= whole.y() && py < whole.maxY();
    // Where the page does not lift and no part of the curl lies over it, the source stays flat.
    const Vec4 flat = onSource ? a.at(i, j) : b.at(i, j);
    if (x > R) {
      if (!onPage(px, py)) return flat;
      // Beneath the lifted page: the target, in the curl's shadow near it. Far from the curl
      // the shadow's darkening (below 2^-27 past 18 falloff lengths) rounds away in single
      // precision, so the target shows as it is there.
      const double falloff = (x - R) / std::max(1.0, R * 0.5);
      if (falloff > 18) return b.at(i, j);
      float shadow = float(1 - shadowStrength * std::exp(-falloff));
      Vec4 p = b.at(i, j);
      Vec4 o = p * shadow;
      o[3] = p[3];
      return o;
    }
    if (x >= 0) {
      double th = std::asin(std::clamp(x / R, -1.0, 1.0));
      if (sheet(R * (M_PI - th), qx, qy)) {  // top of the cylinder: the back side
        float light = float(0.55 + 0.45 * std::cos(th)) * shade.at(0.5 + 0.5 * x / R);
        Vec4 p = backside(qx, qy), o = clamp01(p * light);
        o[3] = p[3];
        for (int n = 0; n < 3; ++n) o[n] = std::min(o[n], o[3]);
        return o;
      }
      if (sheet(R * th, qx, qy)) {  // rising front of the page
        float light = float(0.7 + 0.3 * std::cos(th));
        Vec4 p = a.sample(qx, qy), o = p * light;
        o[3] = p[3];
        return o;
      }
      return onPage(px, py) ? b.at(i, j) : flat;
    }
    if (sheet(M_PI * R - x, qx, qy)) return backside(qx, qy);  // the flap lying over the page
    return flat;
  }
};

// The source page lifts off around a cylinder of the given radius whose axis moves across the
// extent against the direction of the angle; its back side (the backside image, else the
// source dimmed) shows on the curl, the target beneath.
FilterImage pageCurlOutput(const Filter& f) {
  FilterImage src = f.image(QStringLiteral("inputImage"));
  FilterImage dst = f.image(QStringLiteral("inputTargetImage"));
  if (src.isNull() || dst.isNull()) return FilterImage();
  FilterImage back = f.image(QStringLiteral("inputBacksideImage"));
  FilterImage shadingImage = f.image(QStringLiteral("inputShadingImage"));
  double t = std::clamp(f.number(QStringLiteral("inputTime")), 0.0, 1.0);
  double angle = f.number(QStringLiteral("inputAngle"));
  PageCurl curl;
  curl.R = f.number(QStringLiteral("inputRadius"));
  curl.dx = std::cos(angle), curl.dy = std::sin(angle);
  Sweep s = sweepOf(f.vector(QStringLiteral("inputExtent")), curl.dx, curl.dy);
  // At time 0 the axis lies at the far edge (nothing lifted); at time 1 the whole page has
  // gone past the near edge.
  curl.axis = s.hi + t * ((s.lo - curl.R - 1) - s.hi);
  // Only the part of the source inside the extent lifts; the rest stays flat.
  curl.page = src.extent().intersected(FilterRect(f.vector(QStringLiteral("inputExtent")).toRect()));
  curl.whole = src.extent();
  // The curl's shadow on the target fades out as the page leaves.
  curl.shadowStrength = 0.35 * std::min(1.0, (1 - t) * 5);
  curl.hasBack = !back.isNull();
  // What the pixels of `r` read: all of the source and the backside (the curl folds any part
  // of them over any pixel), the target beneath `r`.
  const double R = curl.R;
  auto reach = [R](const PixelRect& r) { return int(std::ceil(M_PI * R)) + r.w + r.h; };
  auto sourceRegion = [src, reach](const PixelRect& r) { return inputRegion(src, r, reach(r), true); };
  auto backsidePlane = [back, reach](const PixelRect& r) {
    return back.isNull() ? Plane() : FilterImageAccess::renderPlane(back, inputRegion(back, r, reach(r), true));
  };
  return FilterImageAccess::generated(
      bothExtents(src, dst),
      [=](const PixelRect& r) {
        Plane a = FilterImageAccess::renderPlane(src, sourceRegion(r));
        Plane b = FilterImageAccess::renderPlane(dst, inputRegion(dst, r, 0));
        Plane bs = backsidePlane(r);
        Shading shade = shadingFrom(shadingImage);
        Plane out(r, Plane::Uninitialized);
        forEachPixel(out, [&](int i, int j) { return curl.pixel(a, b, bs, shade, i, j); });
        return out;
      },
      [=](const Target8& out) {
        // Pictures are read in place and the pixels written straight to 8 bits: the same
        // values as the planes above, without a full-frame float copy of either picture.
        const PixelRect r = out.rect();
        View8 a, b;
        if (!FilterImageAccess::view8(src, sourceRegion(r), a) || !FilterImageAccess::view8(dst, inputRegion(dst, r, 0), b))
          return false;
        Plane bs = backsidePlane(r);
        Shading shade = shadingFrom(shadingImage);
        forEachPixel(out, [&](int i, int j) { return curl.pixel(a, b, bs, shade, i, j); });
        return true;
      });
}

// A ring expands from the centre; inside it the target shows, outside the source, and the
// ring itself bends both like a wave front.
FilterImage rippleOutput(const Filter& f) {
  FilterImage src = f.image(QStringLiteral("inputImage"));
  FilterImage dst = f.image(QStringLiteral("inputTargetImage"));
  if (src.isNull() || dst.isNull()) return FilterImage();
  FilterImage shadingImage = f.image(QStringLiteral("inputShadingImage"));
  double t = std::clamp(f.number(QStringLiteral("inputTime")), 0.0, 1.0);
  FilterVector cv = f.vector(QStringLiteral("inputCenter"));
  double cx = cv.x(), cy = cv.y();
  double width = std::max(1.0, f.number(QStringLiteral("inputWidth")));
  double scale = f.number(QStringLiteral("inputScale"));
  QRectF e = f.vector(QStringLiteral("inputExtent")).toRect();
  double far = 0;
  for (double x : {e.left(), e.right()})
    for (double y : {e.top(), e.bottom()}) far = std::max(far, std::hypot(x - cx, y - cy));
  double ring = -width + t * (far + 2 * width);
  double half = width / 2;
  int grow = int(std::ceil(std::fabs(scale))) + 2;
  return FilterImageAccess::generated(bothExtents(src, dst), [=](const PixelRect& r) {
    Plane a = FilterImageAccess::renderPlane(src, inputRegion(src, r, grow));
    Plane b = FilterImageAccess::renderPlane(dst, inputRegion(dst, r, grow));
    Shading shade = shadingFrom(shadingImage);
    Plane out(r, Plane::Uninitialized);
    forEachPixel(out, [&](int i, int j) {
      double px = i + 0.5, py = j + 0.5;
      double ddx = px - cx, ddy = py - cy, d = std::sqrt(ddx * ddx + ddy * ddy);
      if (d <= ring - half) return b.at(i, j);
      if (d >= ring + half) return a.at(i, j);
      double phase = (d - ring) / half;  // -1 .. 1 across the ring
      double bend = scale * std::sin(M_PI * phase) * 0.5 * (1 - phase * phase);
      double ux = d > 0 ? ddx / d : 0, uy = d > 0 ? ddy / d : 0;
      double qx = px + ux * bend, qy = py + uy * bend;
      float k = smoothstep(-1, 1, float(phase));
      Vec4 p = mix(b.sample(qx, qy), a.sample(qx, qy), k);
      float light = shade.present ? shade.at(0.5 + 0.5 * phase) : float(1 + 0.25 * std::cos(M_PI * phase) * (1 - phase * phase));
      Vec4 o = clamp01(p * light);
      o[3] = p[3];
      for (int n = 0; n < 3; ++n) o[n] = std::min(o[n], o[3]);
      return o;
    });
    return out;
  });
}

FilterAttributeDescription extentInput() {
  return vectorInput("inputExtent", A::TypeRectangle, "Extent", FilterVector(0, 0, 300, 300));
}
FilterAttributeDescription timeInput(double def = 0) {
  return numberInput("inputTime", A::TypeTime, "Time", def, 0.0, 1.0, 0, 1, 0.0);
}

}  // namespace

void addTransitionFilters(QList<FilterSpec>& out) {
  out << FilterSpec{QStringLiteral("CICopyMachineTransition"), QStringLiteral("Copy Machine"), builtIn({C::Transition}),
                    {imageInput(), imageInput("inputTargetImage", "Target Image"), extentInput(),
                     colorInput("inputColor", "Color", FilterColor(0.6f, 1.0f, 0.8f, 1.0f), A::TypeOpaqueColor),
                     timeInput(), numberInput("inputAngle", A::TypeAngle, "Angle", 0, none, none, 0, M_PI),
                     numberInput("inputWidth", A::TypeDistance, "Width", 200, 0.1, 10000.0, 0.1, 500),
                     numberInput("inputOpacity", A::TypeScalar, "Opacity", 1.3, 0.0, 3.0, 0, 3)},
                    copyMachineOutput};
  out << FilterSpec{QStringLiteral("CIPageCurlTransition"), QStringLiteral("Page Curl"), builtIn({C::Transition}),
                    {imageInput(), imageInput("inputTargetImage", "Target Image"),
                     imageInput("inputBacksideImage", "Backside Image"), imageInput("inputShadingImage", "Shading Image"),
                     extentInput(), timeInput(),
                     numberInput("inputAngle", A::TypeAngle, "Angle", 0, none, none, -M_PI, M_PI),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 100, 0.01, 10000.0, 0.01, 400)},
                    pageCurlOutput};
  out << FilterSpec{QStringLiteral("CIRippleTransition"), QStringLiteral("Ripple"), builtIn({C::Transition}),
                    {imageInput(), imageInput("inputTargetImage", "Target Image"),
                     imageInput("inputShadingImage", "Shading Image"), centerInput(), extentInput(), timeInput(),
                     numberInput("inputWidth", A::TypeDistance, "Width", 100, 1.0, 10000.0, 10, 300),
                     numberInput("inputScale", A::TypeScalar, "Scale", 50, -50.0, 50.0, -50, 50)},
                    rippleOutput};
}

}  // namespace tvx::imaging
