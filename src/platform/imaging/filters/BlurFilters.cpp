// Blurs and sharpening: Gaussian, zoom and motion blur, median, noise reduction, unsharp mask,
// luminance sharpening.

#include <cmath>

#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx::imaging {

namespace {

namespace A = FilterAttribute;
namespace C = FilterCategory;
const QString kImage = QStringLiteral("inputImage");

FilterRect grownExtent(const FilterImage& in, double dx, double dy) {
  FilterRect e = in.extent();
  return e.isInfinite() ? e : e.insetBy(-dx, -dy);
}

FilterImage gaussianOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  double sigma = f.number(QStringLiteral("inputRadius"));
  if (sigma <= 0) return in;
  int reach = gaussianReach(sigma);
  return FilterImageAccess::generated(grownExtent(in, reach, reach), [in, sigma, reach](const PixelRect& r) {
    Plane src = FilterImageAccess::renderPlane(in, FilterImageAccess::regionOf(in, r.grown(reach, reach)));
    Plane out(r, Plane::Uninitialized);
    gaussianBlur(src, out, sigma);
    return out;
  });
}

FilterImage zoomBlurOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  FilterVector c = f.vector(QStringLiteral("inputCenter"));
  // Each pixel averages the input along the line toward the centre; the streak is `amount`
  // percent of the pixel's distance from the centre.
  double k = f.number(QStringLiteral("inputAmount")) / 100.0;
  if (k <= 0) return in;
  const double cx = c.x(), cy = c.y();
  return FilterImageAccess::generated(in.extent(), [in, cx, cy, k](const PixelRect& r) {
    // Samples lie between each point and its image scaled by (1 - k) about the centre.
    double ax = cx + (r.x - cx) * (1 - k), ay = cy + (r.y - cy) * (1 - k);
    double bx = cx + (r.maxX() - cx) * (1 - k), by = cy + (r.maxY() - cy) * (1 - k);
    FilterRect need = FilterRect(r.x, r.y, r.w, r.h)
                          .united(FilterRect(std::min(ax, bx), std::min(ay, by), std::fabs(bx - ax), std::fabs(by - ay)))
                          .insetBy(-2, -2);
    Plane src = FilterImageAccess::renderPlane(in, FilterImageAccess::regionOf(in, pixelRectFor(need.integral())));
    Plane out(r, Plane::Uninitialized);
    forEachPixel(out, [&](int i, int j) {
      double px = i + 0.5, py = j + 0.5;
      double len = k * std::hypot(px - cx, py - cy);
      int n = std::clamp(int(std::ceil(len)), 1, 64);
      Vec4 acc = splat(0);
      for (int s = 0; s <= n; ++s) {
        double t = k * double(s) / n;
        acc += src.sample(px + (cx - px) * t, py + (cy - py) * t);
      }
      return acc / float(n + 1);
    });
    return out;
  });
}

FilterImage motionBlurOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  double radius = f.number(QStringLiteral("inputRadius"));
  double angle = f.number(QStringLiteral("inputAngle"));
  if (radius <= 0) return in;
  const double dx = std::cos(angle), dy = std::sin(angle);
  const int steps = int(std::ceil(radius));
  // Weights fall off like a Gaussian of sigma radius / 2 along the direction of motion.
  std::vector<float> w(size_t(2 * steps + 1));
  double sum = 0;
  for (int s = -steps; s <= steps; ++s) {
    double t = s * radius / steps;
    double v = std::exp(-t * t / (2.0 * (radius / 2) * (radius / 2)));
    w[size_t(s + steps)] = float(v);
    sum += v;
  }
  for (float& v : w) v = float(v / sum);
  int gx = int(std::ceil(std::fabs(dx) * radius)) + 1, gy = int(std::ceil(std::fabs(dy) * radius)) + 1;
  return FilterImageAccess::generated(grownExtent(in, gx, gy), [in, dx, dy, steps, radius, w, gx, gy](const PixelRect& r) {
    Plane src = FilterImageAccess::renderPlane(in, FilterImageAccess::regionOf(in, r.grown(gx, gy)));
    Plane out(r, Plane::Uninitialized);
    forEachPixel(out, [&](int i, int j) {
      double px = i + 0.5, py = j + 0.5;
      Vec4 acc = splat(0);
      for (int s = -steps; s <= steps; ++s) {
        double t = s * radius / steps;
        acc += src.sample(px + dx * t, py + dy * t) * w[size_t(s + steps)];
      }
      return acc;
    });
    return out;
  });
}

FilterImage medianOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  return FilterImageAccess::generated(in.extent(), [in](const PixelRect& r) {
    Plane src = FilterImageAccess::renderPlane(in, FilterImageAccess::regionOf(in, r.grown(1, 1)));
    Plane out(r, Plane::Uninitialized);
    forEachPixel(out, [&](int i, int j) {
      if (!src.inside(i, j)) return splat(0);
      Vec4 result;
      for (int c = 0; c < 4; ++c) {
        float v[9];
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) v[n++] = src.atClamped(i + dx, j + dy)[c];
        std::nth_element(v, v + 4, v + 9);
        result[c] = v[4];
      }
      for (int c = 0; c < 3; ++c) result[c] = std::min(result[c], result[3]);
      return result;
    });
    return out;
  });
}

FilterImage noiseReductionOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  float level = float(f.number(QStringLiteral("inputNoiseLevel")));
  float sharpness = float(f.number(QStringLiteral("inputSharpness")));
  return FilterImageAccess::generated(in.extent(), [in, level, sharpness](const PixelRect& r) {
    Plane src = FilterImageAccess::renderPlane(in, FilterImageAccess::regionOf(in, r.grown(1, 1)));
    Plane out(r, Plane::Uninitialized);
    forEachPixel(out, [&](int i, int j) {
      if (!src.inside(i, j)) return splat(0);
      // Neighbours whose luminance differs by less than the noise level are averaged in;
      // where some neighbour differs more there is an edge, which is sharpened.
      Vec4 c = src.at(i, j);
      float lc = luminance(c);
      Vec4 smooth = c, all = splat(0);
      int n = 1;
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if (!dx && !dy) continue;
          Vec4 p = src.atClamped(i + dx, j + dy);
          all += p;
          if (std::fabs(luminance(p) - lc) < level) {
            smooth += p;
            ++n;
          } else {
            edge = true;
          }
        }
      Vec4 o = smooth / float(n);
      if (edge && sharpness != 0) o += (c - all / 8.0f) * sharpness;
      o = clamp01(o);
      for (int k = 0; k < 3; ++k) o[k] = std::min(o[k], o[3]);
      return o;
    });
    return out;
  });
}

FilterImage unsharpMaskOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  double sigma = f.number(QStringLiteral("inputRadius"));
  float amount = float(f.number(QStringLiteral("inputIntensity")));
  if (amount == 0 || sigma <= 0) return in;
  int reach = gaussianReach(sigma);
  return FilterImageAccess::generated(in.extent(), [in, sigma, amount, reach](const PixelRect& r) {
    Plane src = FilterImageAccess::renderPlane(in, FilterImageAccess::regionOf(in, r.grown(reach, reach)));
    Plane blurred(r, Plane::Uninitialized);
    gaussianBlur(src, blurred, sigma);
    Plane out(r, Plane::Uninitialized);
    forEachPixel(out, [&](int i, int j) {
      Vec4 c = src.at(i, j);
      if (c[3] <= 0) return splat(0);
      Vec4 o = c + (c - blurred.at(i, j)) * amount;
      o[3] = c[3];
      for (int k = 0; k < 3; ++k) o[k] = std::clamp(o[k], 0.0f, c[3]);
      return o;
    });
    return out;
  });
}

FilterImage sharpenLuminanceOutput(const Filter& f) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  float amount = float(f.number(QStringLiteral("inputSharpness")));
  if (amount == 0) return in;
  return FilterImageAccess::generated(in.extent(), [in, amount](const PixelRect& r) {
    Plane src = FilterImageAccess::renderPlane(in, FilterImageAccess::regionOf(in, r.grown(1, 1)));
    Plane out(r, Plane::Uninitialized);
    static const float kW[3] = {0.25f, 0.5f, 0.25f};
    forEachPixel(out, [&](int i, int j) {
      Vec4 c = src.at(i, j);
      if (c[3] <= 0 || !src.inside(i, j)) return splat(0);
      float blurred = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) blurred += kW[dx + 1] * kW[dy + 1] * luminance(src.atClamped(i + dx, j + dy));
      // The luminance detail is added to all three channels, so colours keep their hue.
      float delta = amount * (luminance(c) - blurred);
      Vec4 o = c + splat(delta);
      o[3] = c[3];
      for (int k = 0; k < 3; ++k) o[k] = std::clamp(o[k], 0.0f, c[3]);
      return o;
    });
    return out;
  });
}

}  // namespace

void addBlurFilters(QList<FilterSpec>& out) {
  out << FilterSpec{QStringLiteral("CIGaussianBlur"), QStringLiteral("Gaussian Blur"), builtIn({C::Blur}),
                    {imageInput(),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 10, 0.0, 1000.0, 0, 100, 0.0)},
                    gaussianOutput};
  out << FilterSpec{QStringLiteral("CIZoomBlur"), QStringLiteral("Zoom Blur"), builtIn({C::Blur}),
                    {imageInput(), centerInput(),
                     numberInput("inputAmount", A::TypeDistance, "Amount", 20, 0.0, 200.0, 0, 200, 0.0)},
                    zoomBlurOutput};
  out << FilterSpec{QStringLiteral("CIMotionBlur"), QStringLiteral("Motion Blur"), builtIn({C::Blur}),
                    {imageInput(),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 20, 0.0, 1000.0, 0, 100, 0.0),
                     numberInput("inputAngle", A::TypeAngle, "Angle", 0, none, none, -M_PI, M_PI, 0.0)},
                    motionBlurOutput};
  out << FilterSpec{QStringLiteral("CIMedianFilter"), QStringLiteral("Median"), builtIn({C::Blur}),
                    {imageInput()}, medianOutput};
  out << FilterSpec{QStringLiteral("CINoiseReduction"), QStringLiteral("Noise Reduction"), builtIn({C::Blur}),
                    {imageInput(),
                     numberInput("inputNoiseLevel", A::TypeScalar, "Noise Level", 0.02, 0.0, 1.0, 0, 0.1, 0.0),
                     numberInput("inputSharpness", A::TypeScalar, "Sharpness", 0.4, 0.0, 10.0, 0, 2, 0.0)},
                    noiseReductionOutput};
  out << FilterSpec{QStringLiteral("CIUnsharpMask"), QStringLiteral("Unsharp Mask"), builtIn({C::Sharpen}),
                    {imageInput(),
                     numberInput("inputRadius", A::TypeDistance, "Radius", 2.5, 0.0, 1000.0, 0, 100),
                     numberInput("inputIntensity", A::TypeScalar, "Intensity", 0.5, 0.0, 10.0, 0, 1, 0.0)},
                    unsharpMaskOutput};
  out << FilterSpec{QStringLiteral("CISharpenLuminance"), QStringLiteral("Sharpen Luminance"), builtIn({C::Sharpen}),
                    {imageInput(),
                     numberInput("inputSharpness", A::TypeScalar, "Sharpness", 0.4, 0.0, 10.0, 0, 2, 0.0)},
                    sharpenLuminanceOutput};
}

}  // namespace tvx::imaging
