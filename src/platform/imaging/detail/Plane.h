#pragma once
// Working pixels of the filters: premultiplied RGBA as four floats (0..1), stored bottom row
// first so that filter code indexes pixels in filter-plane coordinates (y up) directly. Pixel
// (i, j) covers the unit square [i, i+1] x [j, j+1]; its centre is (i + 0.5, j + 0.5).
// QImage rows run top-down; FilterImage converts between the two (the one place that flips).

#include <QImage>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "platform/imaging/FilterTypes.h"

namespace tvx::imaging {

using Vec4 = float __attribute__((vector_size(16)));  // r, g, b, a

inline Vec4 splat(float v) { return Vec4{v, v, v, v}; }
inline Vec4 vmin(Vec4 a, Vec4 b) { return a < b ? a : b; }
inline Vec4 vmax(Vec4 a, Vec4 b) { return a > b ? a : b; }
// NaN components stay NaN (the conversion to QImage turns them into 0).
inline Vec4 clamp01(Vec4 v) { return vmin(vmax(v, splat(0)), splat(1)); }
inline Vec4 mix(Vec4 a, Vec4 b, float t) { return a + (b - a) * t; }
inline float luminance(Vec4 p) { return 0.2125f * p[0] + 0.7154f * p[1] + 0.0721f * p[2]; }

// Unpremultiplied colour of a premultiplied pixel (alpha kept); transparent pixels read black.
inline Vec4 unpremultiply(Vec4 p) {
  float a = p[3];
  if (a <= 0.0f) return Vec4{0, 0, 0, 0};
  Vec4 r = p / a;
  r[3] = a;
  return r;
}
inline Vec4 premultiply(Vec4 c) {
  float a = c[3];
  Vec4 r = c * a;
  r[3] = a;
  return r;
}
// Applies a colour function to the unpremultiplied colour of p; the result keeps p's alpha and
// is clamped to 0..1.
template <class F> inline Vec4 mapColor(Vec4 p, F&& f) {
  const float a = p[3];
  if (a <= 0.0f) return Vec4{0, 0, 0, 0};
  Vec4 o = clamp01(f(p / a)) * a;
  o[3] = a;
  return o;
}

inline float smoothstep(float e0, float e1, float x) {
  if (e1 <= e0) return x < e0 ? 0.0f : 1.0f;
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// A rectangle of whole pixels in the filter plane.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool isEmpty() const { return w <= 0 || h <= 0; }
  int maxX() const { return x + w; }
  int maxY() const { return y + h; }
  long long area() const { return isEmpty() ? 0 : (long long)w * h; }
  PixelRect intersected(const PixelRect& o) const;
  PixelRect grown(int dx, int dy) const { return PixelRect{x - dx, y - dy, w + 2 * dx, h + 2 * dy}; }
  bool containsRow(int j) const { return j >= y && j < y + h; }
  bool contains(const PixelRect& o) const {
    return o.x >= x && o.y >= y && o.maxX() <= maxX() && o.maxY() <= maxY();
  }
  FilterRect toFilterRect() const { return FilterRect(x, y, w, h); }
  bool operator==(const PixelRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// The whole-pixel cover of a finite rect, limited to the coordinate range filters work in
// (an infinite rect gives that whole range).
PixelRect pixelRectFor(const FilterRect& r);

class Plane {
 public:
  // Planes that the caller fills completely skip clearing.
  enum Fill { Transparent, Uninitialized };
  Plane() = default;
  explicit Plane(const PixelRect& r, Fill fill = Transparent);
  Plane(const Plane& o);
  Plane& operator=(const Plane& o);
  ~Plane();
  Plane(Plane&& o) noexcept : rect_(o.rect_), px_(std::move(o.px_)) { o.rect_ = PixelRect{}; }
  Plane& operator=(Plane&& o) noexcept {
    if (this == &o) return *this;
    rect_ = o.rect_;
    px_ = std::move(o.px_);
    o.rect_ = PixelRect{};
    return *this;
  }

  const PixelRect& rect() const { return rect_; }
  bool isEmpty() const { return rect_.isEmpty(); }
  int width() const { return rect_.w; }
  int height() const { return rect_.h; }

  // Row j (filter-plane y) as an array indexed by i - rect().x.
  Vec4* row(int j) { return px_.get() + size_t(j - rect_.y) * size_t(rect_.w); }
  const Vec4* row(int j) const { return px_.get() + size_t(j - rect_.y) * size_t(rect_.w); }
  Vec4* data() { return px_.get(); }
  const Vec4* data() const { return px_.get(); }

  bool inside(int i, int j) const {
    return i >= rect_.x && j >= rect_.y && i < rect_.x + rect_.w && j < rect_.y + rect_.h;
  }
  // Transparent outside the plane.
  Vec4 at(int i, int j) const { return inside(i, j) ? row(j)[i - rect_.x] : Vec4{0, 0, 0, 0}; }
  // The nearest edge pixel outside the plane.
  Vec4 atClamped(int i, int j) const;
  // Bilinear sample at a filter-plane point; transparent outside the plane.
  Vec4 sample(double x, double y) const;
  // The value at pixel-centre point (x, y) of the nearest pixel.
  Vec4 sampleNearest(double x, double y) const {
    return at(int(std::floor(x)), int(std::floor(y)));
  }

  // Copies of a sub-rectangle (transparent where this plane has no pixels).
  Plane copied(const PixelRect& r) const;

 private:
  struct Release {
    Release() noexcept {}
    explicit Release(size_t c) noexcept : capacity(c) {}
    void operator()(Vec4* p) const;
    size_t capacity = 0;
  };
  PixelRect rect_;
  std::unique_ptr<Vec4[], Release> px_;
};

// Runs fn(j0, j1) over bands of rows [rect.y, rect.maxY()) on the filter threads. The band
// height is fixed, so each row is computed the same way whatever the thread count. Calls made
// from inside a band run inline.
void parallelRows(const PixelRect& rect, const std::function<void(int j0, int j1)>& fn);
// Per pixel: out(i, j) = f(i, j) for every pixel of `out`.
template <class F> void forEachPixel(Plane& out, F&& f) {
  const PixelRect r = out.rect();
  parallelRows(r, [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
      Vec4* o = out.row(j);
      for (int i = 0; i < r.w; ++i) o[i] = f(r.x + i, j);
    }
  });
}
// out(i, j) = f(in(i, j)) on the pixels both share; `out` is usually in's rect.
template <class F> void mapPixels(const Plane& in, Plane& out, F&& f) {
  const PixelRect r = out.rect();
  const PixelRect common = r.intersected(in.rect());
  parallelRows(r, [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
      Vec4* o = out.row(j);
      if (common.containsRow(j) && common.x == r.x && common.w == r.w) {
        const Vec4* s = in.row(j) + (r.x - in.rect().x);
        for (int i = 0; i < r.w; ++i) o[i] = f(s[i]);
      } else {
        for (int i = 0; i < r.w; ++i) o[i] = f(in.at(r.x + i, j));
      }
    }
  });
}

// Conversions with QImage (premultiplied ARGB32). `image` covers `imageRect` in the filter
// plane: its top scanline is row imageRect.maxY() - 1.
void copyFromImage(const QImage& image, const PixelRect& imageRect, Plane& out);
QImage toImage(const Plane& plane);

}  // namespace tvx::imaging
