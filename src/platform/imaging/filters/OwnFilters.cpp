// The program's own filters: "ChromaKey" and "WhiteTransition". They are registered like the
// built-in ones but belong only to the video and still-image categories.

#include <array>
#include <cmath>

#include "platform/foundation/Strings.h"
#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx::imaging {

namespace {

namespace A = FilterAttribute;
namespace C = FilterCategory;

QStringList ownCategories() {
  return {QString::fromLatin1(C::Video), QString::fromLatin1(C::StillImage)};
}

// Pixels whose colour lies within `threshold` of the key colour (distance in RGB, 0..√3)
// become transparent; over the next `smoothing` they fade back in.
FilterImage chromaKeyOutput(const Filter& f) {
  FilterImage in = f.image(QStringLiteral("inputImage"));
  if (in.isNull()) return in;
  FilterColor key = f.color(QStringLiteral("inputColor"));
  float threshold = float(f.number(QStringLiteral("inputThreshold")));
  float smoothing = float(f.number(QStringLiteral("inputSmoothing")));
  Vec4 k{key.red, key.green, key.blue, 0};
  return mapImage(in, [k, threshold, smoothing](Vec4 p) {
    if (p[3] <= 0) return splat(0);
    Vec4 c = unpremultiply(p) - k;
    float d = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    float keep = smoothing > 0 ? smoothstep(threshold, threshold + smoothing, d) : (d <= threshold ? 0.0f : 1.0f);
    return p * keep;
  });
}

// Source (time 0) to white (time 0.5) to destination (time 1). The output covers the size of
// the source's extent from the origin; each picture is read from its own extent's origin.
FilterImage whiteTransitionOutput(const Filter& f) {
  FilterImage src = f.image(QStringLiteral("sourceImage"));
  FilterImage dst = f.image(QStringLiteral("destinationImage"));
  if (src.isNull() || dst.isNull() || src.extent().isInfinite()) return FilterImage();
  float t = float(std::clamp(f.number(QStringLiteral("inputTime")), 0.0, 1.0));
  FilterRect se = src.extent(), de = dst.extent();
  FilterRect domain(0, 0, se.width(), se.height());
  int sox = int(std::floor(se.x())), soy = int(std::floor(se.y()));
  int dox = de.isInfinite() ? 0 : int(std::floor(de.x())), doy = de.isInfinite() ? 0 : int(std::floor(de.y()));
  // Only one of the pictures shows at any time; its pixels are read in place where they are
  // held as 8-bit pixels (the same values the float planes give).
  auto pixelOf = [=](const auto& a, const auto& b) {
    return [&a, &b, t, sox, soy, dox, doy](int i, int j) {
      const Vec4 white = splat(1);
      if (t <= 0.5f) return mix(a.at(i + sox, j + soy), white, t * 2);
      return mix(white, b.at(i + dox, j + doy), t * 2 - 1);
    };
  };
  return FilterImageAccess::generated(
      domain,
      [=](const PixelRect& r) {
        const PixelRect none{r.x, r.y, 0, 0};
        Plane a = FilterImageAccess::renderPlane(src, t <= 0.5f ? PixelRect{r.x + sox, r.y + soy, r.w, r.h} : none);
        Plane b = FilterImageAccess::renderPlane(dst, t <= 0.5f ? none : PixelRect{r.x + dox, r.y + doy, r.w, r.h});
        Plane out(r, Plane::Uninitialized);
        forEachPixel(out, pixelOf(a, b));
        return out;
      },
      [=](const Target8& out) {
        // Row by row over the one picture that shows: the same working values as above.
        const PixelRect r = out.rect();
        const bool first = t <= 0.5f;
        const int ox = first ? sox : dox, oy = first ? soy : doy;
        View8 in;
        if (!FilterImageAccess::view8(first ? src : dst, PixelRect{r.x + ox, r.y + oy, r.w, r.h}, in)) return false;
        const float k = first ? t * 2 : t * 2 - 1;
        const PixelRect valid = in.valid();
        // The mix with white treats every channel alike, so a table of the 256 results gives
        // each channel exactly what the working values give. Colour never exceeds alpha in a
        // premultiplied pixel, so toPixel's hold of colour to alpha changes nothing as long as
        // the results never fall as the value rises; a table that did falls back to the
        // working values.
        std::array<uchar, 256> table;
        bool rising = true;
        float previous = -1;
        for (int v = 0; v < 256; ++v) {
          const Vec4 p = splat(float(v) * (1.0f / 255.0f));
          const Vec4 m = first ? mix(p, splat(1), k) : mix(splat(1), p, k);
          rising = rising && m[0] >= previous;
          previous = m[0];
          table[size_t(v)] = uchar(qAlpha(toPixel(m)));
        }
        if (rising) {
          parallelRows(r, [&](int j0, int j1) {
            const QRgb none = qRgba(table[0], table[0], table[0], table[0]);
            for (int j = j0; j < j1; ++j) {
              QRgb* o = out.row(j);
              const bool rowShows = valid.containsRow(j + oy);
              const QRgb* s = rowShows ? in.row(j + oy) : nullptr;
              const int from = rowShows ? std::clamp(valid.x - ox, r.x, r.maxX()) : r.maxX();
              const int to = rowShows ? std::clamp(valid.maxX() - ox, from, r.maxX()) : r.maxX();
              for (int i = r.x; i < from; ++i) o[i] = none;
              for (int i = from; i < to; ++i) {
                const QRgb p = s[i + ox];
                o[i] = QRgb(table[p >> 24]) << 24 | QRgb(table[(p >> 16) & 0xff]) << 16 |
                       QRgb(table[(p >> 8) & 0xff]) << 8 | table[p & 0xff];
              }
              for (int i = to; i < r.maxX(); ++i) o[i] = none;
            }
          });
          return true;
        }
        parallelRows(r, [&](int j0, int j1) {
          const Vec4 white = splat(1), none = splat(0);
          for (int j = j0; j < j1; ++j) {
            QRgb* o = out.row(j);
            const bool rowShows = valid.containsRow(j + oy);
            const QRgb* s = rowShows ? in.row(j + oy) : nullptr;
            for (int i = r.x; i < r.maxX(); ++i) {
              const int si = i + ox;
              const Vec4 p = rowShows && si >= valid.x && si < valid.maxX() ? fromPixel(s[si]) : none;
              o[i] = toPixel(first ? mix(p, white, k) : mix(white, p, k));
            }
          }
        });
        return true;
      });
}

}  // namespace

void addOwnFilters(QList<FilterSpec>& out) {
  out << FilterSpec{QStringLiteral("ChromaKey"), QStringLiteral("Chroma Key"), ownCategories(),
                    {imageInput(), colorInput("inputColor", "Color", FilterColor(0, 1, 0, 1)),
                     numberInput("inputThreshold", A::TypeScalar, "Threshold", 0.1, 0.0, 1.0, 0, 1),
                     numberInput("inputSmoothing", A::TypeScalar, "Smoothing", 0.1, 0.0, 1.0, 0, 1)},
                    chromaKeyOutput};
  out << FilterSpec{QStringLiteral("WhiteTransition"), localizedString(QStringLiteral("White Transition")),
                    ownCategories(),
                    {imageInput("sourceImage", "Source Image"), imageInput("destinationImage", "Destination Image"),
                     numberInput("inputTime", A::TypeTime, "Time", 0.5, 0.0, 1.0, 0, 1, 0.0)},
                    whiteTransitionOutput};
}

}  // namespace tvx::imaging
