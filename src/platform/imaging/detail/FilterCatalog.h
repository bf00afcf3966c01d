#pragma once
// How the built-in filters are described: one FilterSpec per filter, collected by family.

#include <QList>
#include <functional>
#include <optional>

#include "platform/imaging/Filter.h"
#include "platform/imaging/detail/ImageNode.h"

namespace tvx::imaging {

struct FilterSpec {
  QString name;
  QString displayName;
  QStringList categories;
  QList<FilterAttributeDescription> inputs;
  Filter::OutputFunction output;
};

using Limit = std::optional<double>;
inline constexpr std::nullopt_t none = std::nullopt;

FilterAttributeDescription imageInput(const char* key = "inputImage", const char* displayName = "Image");
FilterAttributeDescription numberInput(const char* key, const char* type, const char* displayName, double def,
                                       Limit min, Limit max, double sliderMin, double sliderMax,
                                       QVariant identity = QVariant());
FilterAttributeDescription vectorInput(const char* key, const char* type, const char* displayName,
                                       const FilterVector& def, QVariant identity = QVariant());
FilterAttributeDescription colorInput(const char* key, const char* displayName, const FilterColor& def,
                                      const char* type = "");
// "inputCenter" at (150, 150), the usual default.
FilterAttributeDescription centerInput(double x = 150, double y = 150);

// The built-in categories plus the family's.
QStringList builtIn(std::initializer_list<const char*> categories);

void addBlurFilters(QList<FilterSpec>& out);
void addColorFilters(QList<FilterSpec>& out);
void addStylizeFilters(QList<FilterSpec>& out);
void addHalftoneFilters(QList<FilterSpec>& out);
void addDistortionFilters(QList<FilterSpec>& out);
void addTileFilters(QList<FilterSpec>& out);
void addTransitionFilters(QList<FilterSpec>& out);
void addOwnFilters(QList<FilterSpec>& out);

// ---- helpers shared by the filter families

// The output of a per-pixel colour function over the input: same extent. (A template, so the
// function is compiled into the pixel loop.) Pictures are mapped straight from and to 8 bits.
template <class F> FilterImage mapImage(const FilterImage& input, F f) {
  if (input.isNull()) return FilterImage();
  return FilterImageAccess::generated(
      input.extent(),
      [input, f](const PixelRect& r) {
        Plane out(r, Plane::Uninitialized);
        // A picture is read in place (the same values as its plane) rather than copied first.
        View8 in8;
        if (FilterImageAccess::view8(input, r, in8)) {
          mapPixels(in8, out, f);
          return out;
        }
        Plane in = FilterImageAccess::renderPlane(input, r);
        mapPixels(in, out, f);
        return out;
      },
      [input, f](const Target8& out) {
        View8 in;
        if (FilterImageAccess::view8(input, out.rect(), in)) {
          mapPixels(in, out, f);
        } else {
          const Plane p = FilterImageAccess::renderPlane(input, out.rect());
          forEachPixel(out, [&](int i, int j) { return f(p.at(i, j)); });
        }
        return true;
      });
}

// The float path of the kernel outputs below: the input over the rect grown by `grow` as a
// Plane, the kernel writing a new Plane of the rect.
template <class K> auto planeKernelRenderer(const FilterImage& input, int grow, K kernel) {
  return [input, grow, kernel](const PixelRect& r) {
    Plane src = FilterImageAccess::renderPlane(input, FilterImageAccess::regionOf(input, r.grown(grow, grow)));
    Plane out(r, Plane::Uninitialized);
    kernel(src, out);
    return out;
  };
}

// An output made by a kernel from the input's pixels around each output pixel: kernel(src, out)
// gets the input over the output rect grown by `grow` (a Plane, or a View8 where the input is
// a picture) and writes every pixel of `out` (a Plane, or a Target8) with forEachPixel. The
// kernel is written once for both (a generic lambda) and so gives the same pixels either way.
template <class K> FilterImage kernelImage(const FilterImage& input, const FilterRect& extent, int grow, K kernel) {
  if (input.isNull()) return FilterImage();
  return FilterImageAccess::generated(
      extent,
      planeKernelRenderer(input, grow, kernel),
      [input, grow, kernel](const Target8& out) {
        const PixelRect region = FilterImageAccess::regionOf(input, out.rect().grown(grow, grow));
        View8 src;
        if (FilterImageAccess::view8(input, region, src)) {
          kernel(src, out);
        } else {
          const Plane p = FilterImageAccess::renderPlane(input, region);
          kernel(p, out);
        }
        return true;
      });
}

// The same for kernels that read the input as a Plane only (the output may still be 8-bit).
template <class K> FilterImage planeKernelImage(const FilterImage& input, const FilterRect& extent, int grow, K kernel) {
  if (input.isNull()) return FilterImage();
  return FilterImageAccess::generated(
      extent,
      planeKernelRenderer(input, grow, kernel),
      [input, grow, kernel](const Target8& out) {
        const Plane src =
            FilterImageAccess::renderPlane(input, FilterImageAccess::regionOf(input, out.rect().grown(grow, grow)));
        kernel(src, out);
        return true;
      });
}

// The part of the input a warp's output rect samples: the bounding box of the mapped points
// with a pixel of margin, within the input; empty when no point is finite.
PixelRect warpRegion(const FilterImage& input, const PixelRect& r,
                     const std::function<void(double x, double y, double& sx, double& sy)>& map);

// A geometric warp: each output pixel shows the input at map(point), sampled bilinearly
// (transparent outside the input). `map(x, y, sx, sy)` gives the point. The input is rendered
// only over the bounding box of the points the output rect maps to; a picture is sampled in
// place.
template <class M> FilterImage warpImage(const FilterImage& input, const FilterRect& outputExtent, M map) {
  if (input.isNull()) return FilterImage();
  return FilterImageAccess::generated(
      outputExtent,
      [input, map](const PixelRect& r) {
        const PixelRect roi = warpRegion(input, r, [&](double x, double y, double& sx, double& sy) { map(x, y, sx, sy); });
        if (roi.isEmpty()) return Plane(r);
        Plane src = FilterImageAccess::renderPlane(input, roi);
        Plane out(r, Plane::Uninitialized);
        forEachPixel(out, [&](int i, int j) {
          double sx, sy;
          map(i + 0.5, j + 0.5, sx, sy);
          return src.sample(sx, sy);
        });
        return out;
      },
      [input, map](const Target8& out) {
        // Every point the bilinear samples can reach lies in the picture's pixels or reads
        // transparent there, as it does in the float path's bounding box.
        auto run = [&](const auto& src) {
          forEachPixel(out, [&](int i, int j) {
            double sx, sy;
            map(i + 0.5, j + 0.5, sx, sy);
            return src.sample(sx, sy);
          });
        };
        View8 src;
        if (!input.extent().isInfinite() && FilterImageAccess::view8(input, pixelRectFor(input.extent()), src)) {
          run(src);
          return true;
        }
        const PixelRect roi = warpRegion(input, out.rect(), [&](double x, double y, double& sx, double& sy) { map(x, y, sx, sy); });
        if (roi.isEmpty()) {
          out.fill(0);
          return true;
        }
        run(FilterImageAccess::renderPlane(input, roi));
        return true;
      });
}
// Separable Gaussian of standard deviation `sigma` over the plane `in`, written for `out`'s rect.
// Pixels outside `in` count as transparent.
void gaussianBlur(const Plane& in, Plane& out, double sigma);
void gaussianBlur(const View8& in, Plane& out, double sigma);
void gaussianBlur(const Plane& in, const Target8& out, double sigma);
void gaussianBlur(const View8& in, const Target8& out, double sigma);
// Pixels [x0, x0 + n) of row j of a source as working values, transparent outside it (for a
// View8, outside its valid pixels).
void readLine(const Plane& src, int j, int x0, int n, Vec4* line);
void readLine(const View8& src, int j, int x0, int n, Vec4* line);

// The same over one value per pixel; `in` covers out's rect grown by gaussianReach(sigma) (0
// outside it). The bits are those of the channels of the plane versions.
void gaussianBlur(const Channel& in, Channel& out, double sigma);
// f(src(i, j)) for every pixel of r (src transparent outside itself).
template <class Src, class F> Channel channelOf(const Src& src, const PixelRect& r, F f) {
  Channel c(r, Plane::Uninitialized);
  parallelRows(r, [&](int j0, int j1) {
    std::vector<Vec4> line(size_t(std::max(r.w, 0)));
    for (int j = j0; j < j1; ++j) {
      readLine(src, j, r.x, r.w, line.data());
      float* o = c.row(j);
      for (int i = 0; i < r.w; ++i) o[i] = f(line[size_t(i)]);
    }
  });
  return c;
}
// How far a Gaussian of `sigma` reaches (3 sigma, rounded up).
int gaussianReach(double sigma);

}  // namespace tvx::imaging
