// Monochrome halftone screens: dots, hatching, lines and circles. Each compares the
// luminance of a pixel with a periodic threshold pattern; black ink where the picture is darker
// than the pattern, white paper elsewhere. Sharpness sets how hard the edge of the ink is.

#include <cmath>
#include <vector>

#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx::imaging {

namespace {

namespace A = FilterAttribute;
namespace C = FilterCategory;
const QString kImage = QStringLiteral("inputImage");

enum class Screen { Dot, Hatched, Line, Circular };

FilterImage screenOutput(const Filter& f, Screen kind) {
  FilterImage in = f.image(kImage);
  if (in.isNull()) return in;
  FilterVector c = f.vector(QStringLiteral("inputCenter"));
  const double cx = c.x(), cy = c.y();
  const double width = std::max(1.0, f.number(QStringLiteral("inputWidth")));
  const double angle = kind == Screen::Circular ? 0.0 : f.number(QStringLiteral("inputAngle"));
  const float sharp = float(std::clamp(f.number(QStringLiteral("inputSharpness")), 0.0, 1.0));
  const float soft = (1.0f - sharp) * 0.5f + 0.01f;
  const double cs = std::cos(angle), sn = std::sin(angle);
  const double k = 2 * M_PI / width;
  return kernelImage(in, in.extent(), 0, [=](const auto& src, auto& out) {
    auto ink = [soft](float pattern, float l) { return smoothstep(pattern - soft, pattern + soft, l); };
    const PixelRect r = out.rect();
    parallelRows(r, [&](int j0, int j1) {
      std::vector<Vec4> line(size_t(r.w));
      for (int j = j0; j < j1; ++j) {
        const double y = j + 0.5 - cy;
        // cos(k·u) and cos(k·v) along the row by turning a unit vector one pixel's phase at a
        // time (set afresh every 64 pixels, so rounding does not build up).
        double cu = 1, su = 0, cv = 1, sv = 0;
        const double du = k * cs, dv = -k * sn;
        const double cdu = std::cos(du), sdu = std::sin(du), cdv = std::cos(dv), sdv = std::sin(dv);
        for (int i = r.x; i < r.maxX(); ++i) {
          const double x = i + 0.5 - cx;
          if ((i - r.x) % 64 == 0) {
            const double u = x * cs + y * sn, v = -x * sn + y * cs;
            cu = std::cos(k * u), su = std::sin(k * u), cv = std::cos(k * v), sv = std::sin(k * v);
          }
          Vec4 p = src.at(i, j);
          Vec4& o = line[size_t(i - r.x)];
          if (p[3] <= 0) {
            o = splat(0);
          } else {
            float l = luminance(unpremultiply(p));
            float value = 1;
            switch (kind) {
              case Screen::Dot: value = ink(float(0.5 + 0.25 * (cu + cv)), l); break;
              case Screen::Line: value = ink(float(0.5 + 0.5 * cv), l); break;
              case Screen::Hatched:
                // Lines in light areas, cross-hatching in dark ones.
                value = std::min(ink(float(0.5 + 0.5 * cv), l), ink(float(0.5 + 0.5 * cu), std::min(1.0f, l * 2)));
                break;
              case Screen::Circular: value = ink(float(0.5 + 0.5 * std::cos(k * std::sqrt(x * x + y * y))), l); break;
            }
            o = premultiply(Vec4{value, value, value, p[3]});
          }
          const double nu = cu * cdu - su * sdu, nv = cv * cdv - sv * sdv;
          su = su * cdu + cu * sdu, sv = sv * cdv + cv * sdv;
          cu = nu, cv = nv;
        }
        storeLine(out, j, r.x, line.data(), r.w);
      }
    });
  });
}

QList<FilterAttributeDescription> screenInputs(bool withAngle) {
  QList<FilterAttributeDescription> in{imageInput(), centerInput()};
  if (withAngle) in << numberInput("inputAngle", A::TypeAngle, "Angle", 0, none, none, -M_PI, M_PI);
  in << numberInput("inputWidth", A::TypeDistance, "Width", 6, 1.0, 1000.0, 2, 50)
     << numberInput("inputSharpness", A::TypeScalar, "Sharpness", 0.7, 0.0, 1.0, 0, 1);
  return in;
}

}  // namespace

void addHalftoneFilters(QList<FilterSpec>& out) {
  out << FilterSpec{QStringLiteral("CIDotScreen"), QStringLiteral("Dot Screen"), builtIn({C::HalftoneEffect}),
                    screenInputs(true), [](const Filter& f) { return screenOutput(f, Screen::Dot); }};
  out << FilterSpec{QStringLiteral("CIHatchedScreen"), QStringLiteral("Hatched Screen"), builtIn({C::HalftoneEffect}),
                    screenInputs(true), [](const Filter& f) { return screenOutput(f, Screen::Hatched); }};
  out << FilterSpec{QStringLiteral("CILineScreen"), QStringLiteral("Line Screen"), builtIn({C::HalftoneEffect}),
                    screenInputs(true), [](const Filter& f) { return screenOutput(f, Screen::Line); }};
  out << FilterSpec{QStringLiteral("CICircularScreen"), QStringLiteral("Circular Screen"), builtIn({C::HalftoneEffect}),
                    screenInputs(false), [](const Filter& f) { return screenOutput(f, Screen::Circular); }};
}

}  // namespace tvx::imaging
