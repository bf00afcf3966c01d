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

#ifdef __SSE2__
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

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

// ---- 8-bit pixels ----
// The working value of a premultiplied ARGB32 pixel (each channel / 255), and back: negative
// and NaN components become 0, alpha is held to 0..1 and colour to alpha, rounded to nearest.
// Every conversion between QImage pixels and working values goes through these two, so 8-bit
// shortcuts give exactly what the float path gives.
inline Vec4 fromPixel(QRgb p) {
#ifdef __SSE2__
  __m128i z = _mm_setzero_si128();
  __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p)), z), z);  // b, g, r, a
  Vec4 f = reinterpret_cast<Vec4>(_mm_cvtepi32_ps(v));
  return __builtin_shufflevector(f, f, 2, 1, 0, 3) * (1.0f / 255.0f);
#else
  using Int4 = int __attribute__((vector_size(16)));
  Int4 c = Int4{int(p >> 16), int(p >> 8), int(p), int(p >> 24)} & 0xff;
  return __builtin_convertvector(c, Vec4) * (1.0f / 255.0f);
#endif
}
inline QRgb toPixel(Vec4 p) {
  // NaN fails every comparison and becomes 0 here; colour never exceeds alpha.
  float a = p[3] > 0.0f ? std::min(p[3], 1.0f) : 0.0f;
  Vec4 c = p > Vec4{0, 0, 0, 0} ? p : Vec4{0, 0, 0, 0};
  c = c < Vec4{a, a, a, a} ? c : Vec4{a, a, a, a};
  c[3] = a;
  c = c * 255.0f + 0.5f;
#ifdef __SSE2__
  Vec4 bgra = __builtin_shufflevector(c, c, 2, 1, 0, 3);
  __m128i q = _mm_cvttps_epi32(reinterpret_cast<__m128>(bgra));
  q = _mm_packs_epi32(q, q);
  q = _mm_packus_epi16(q, q);
  return QRgb(_mm_cvtsi128_si32(q));
#else
  using Int4 = int __attribute__((vector_size(16)));
  Int4 q = __builtin_convertvector(c, Int4);
  return QRgb((q[3] << 24) | (q[0] << 16) | (q[1] << 8) | q[2]);
#endif
}

// toPixel of four working values at once (the same pixels: the same comparisons, products and
// sums per value).
inline void toPixels4(const Vec4* p, QRgb* out) {
#ifdef __SSE2__
  __m128 r = reinterpret_cast<__m128>(p[0]), g = reinterpret_cast<__m128>(p[1]);
  __m128 b = reinterpret_cast<__m128>(p[2]), a = reinterpret_cast<__m128>(p[3]);
  _MM_TRANSPOSE4_PS(r, g, b, a);  // now the reds, greens, blues and alphas of the four
  const __m128 zero = _mm_setzero_ps(), scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  a = _mm_and_ps(_mm_cmpgt_ps(a, zero), _mm_min_ps(a, _mm_set1_ps(1.0f)));
  auto colour = [&](__m128 c) {
    c = _mm_min_ps(_mm_and_ps(_mm_cmpgt_ps(c, zero), c), a);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half));
  };
  const __m128i ir = colour(r), ig = colour(g), ib = colour(b);
  const __m128i ia = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(a, scale), half));
  const __m128i px = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(ia, 24), _mm_slli_epi32(ir, 16)),
                                  _mm_or_si128(_mm_slli_epi32(ig, 8), ib));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), px);
#else
  for (int i = 0; i < 4; ++i) out[i] = toPixel(p[i]);
#endif
}

// floor(v) for a v known to lie well inside the int range (std::floor is a library call on
// the baseline instruction set).
inline int floorInside(double v) {
  const int t = int(v);
  return t > v ? t - 1 : t;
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
  bool containsPoint(int i, int j) const { return i >= x && j >= y && i < x + w && j < y + h; }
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
  __attribute__((always_inline)) Vec4 sample(double x, double y) const {
    double fx = x - 0.5, fy = y - 0.5;
    if (!(fx > rect_.x - 1.0 && fy > rect_.y - 1.0 && fx < rect_.x + rect_.w && fy < rect_.y + rect_.h))
      return Vec4{0, 0, 0, 0};  // also rejects NaN
    const int i = floorInside(fx), j = floorInside(fy);
    float tx = float(fx - i), ty = float(fy - j);
    Vec4 a, b, c, d;
    if (rect_.x <= i && i + 1 < rect_.maxX() && rect_.y <= j && j + 1 < rect_.maxY()) {
      const Vec4* r0 = row(j) + (i - rect_.x);
      const Vec4* r1 = row(j + 1) + (i - rect_.x);
      a = r0[0], b = r0[1], c = r1[0], d = r1[1];
    } else {
      a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
    }
    return mix(mix(a, b, tx), mix(c, d, tx), ty);
  }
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

// One working value per pixel (a luminance or a mask), rows bottom first like a Plane's. Rows
// are padded to whole groups of 16 values, so vector loops may read and write whole groups; the
// padding starts as 0.
class Channel {
 public:
  static constexpr int kGroup = 16;
  explicit Channel(const PixelRect& r, Plane::Fill fill = Plane::Transparent)
      : rect_(r), stride_(size_t((std::max(r.w, 0) + kGroup - 1) / kGroup * kGroup)),
        storage_(PixelRect{0, 0, int(stride_ / 4), std::max(r.h, 0)}, fill) {
    if (fill == Plane::Uninitialized && stride_ > size_t(r.w))
      for (int j = r.y; j < r.maxY(); ++j) std::fill(row(j) + r.w, row(j) + stride_, 0.0f);
  }
  Channel(Channel&&) = default;
  Channel& operator=(Channel&&) = default;

  const PixelRect& rect() const { return rect_; }
  // Values between one row and the next.
  size_t stride() const { return stride_; }
  // Row j as an array indexed by i - rect().x.
  float* row(int j) { return reinterpret_cast<float*>(storage_.data()) + size_t(j - rect_.y) * stride_; }
  const float* row(int j) const {
    return reinterpret_cast<const float*>(storage_.data()) + size_t(j - rect_.y) * stride_;
  }
  // 0 outside the rect.
  float at(int i, int j) const { return rect_.containsPoint(i, j) ? row(j)[i - rect_.x] : 0.0f; }

 private:
  PixelRect rect_;
  size_t stride_;
  Plane storage_;  // pooled memory, four values to a pixel
};

// Whether kernels that have a variant for processors with AVX use it (on processors that have
// it). Both variants give the same bits; tests switch the wide one off to compare.
bool wideVectorsAvailable();
void setWideVectorsEnabled(bool enabled);

// Runs fn(j0, j1) over bands of rows [rect.y, rect.maxY()) on the filter threads. The band
// height is fixed (16 rows unless `bandRows` says otherwise), so each row is computed the same
// way whatever the thread count. Calls made from inside a band run inline.
void parallelRows(const PixelRect& rect, const std::function<void(int j0, int j1)>& fn, int bandRows = 0);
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

// ---- 8-bit pictures -----------------------------------------------------------------------------
// Filters whose input is held as 8-bit pixels (a picture, or a crop of one) read it in place
// through a View8, and outputs rendered to a QImage are written through a Target8, so neither
// end needs a full-frame float copy. Both read and write the same values the float path does
// (fromPixel, toPixel), and View8 answers the reads of Plane the same way, so a filter kernel
// written once for either source type gives identical pixels.

// Pixels of a premultiplied ARGB32 QImage placed in the filter plane, read as working values.
// `rect()` plays the part of a Plane's rect (at, atClamped, inside and sample treat it as the
// plane's bounds); inside it, pixels outside `valid` read transparent.
class View8 {
 public:
  View8() = default;
  // `image` covers `imageRect`; its top scanline is row imageRect.maxY() - 1.
  View8(const QImage& image, const PixelRect& imageRect)
      : image_(image), imageRect_(imageRect), rect_(imageRect), valid_(imageRect) {
    bits_ = image_.constBits();
    bpl_ = image_.bytesPerLine();
  }
  const PixelRect& rect() const { return rect_; }
  const PixelRect& valid() const { return valid_; }
  bool isEmpty() const { return rect_.isEmpty(); }
  // The same picture with reads limited to `r` (the part of it a plane of `r` would hold).
  View8 restricted(const PixelRect& r) const {
    View8 v = *this;
    v.rect_ = r;
    v.valid_ = valid_.intersected(r);
    return v;
  }
  // Pixels outside `keep` read transparent.
  View8 keeping(const PixelRect& keep) const {
    View8 v = *this;
    v.valid_ = valid_.intersected(keep);
    return v;
  }
  // Row j of the picture as an array indexed by i - imageRect.x; only for rows and columns
  // inside valid().
  const QRgb* row(int j) const {
    return reinterpret_cast<const QRgb*>(bits_ + qsizetype(imageRect_.maxY() - 1 - j) * bpl_) - imageRect_.x;
  }
  QRgb pixel(int i, int j) const { return valid_.containsPoint(i, j) ? row(j)[i] : 0; }

  bool inside(int i, int j) const { return rect_.containsPoint(i, j); }
  Vec4 at(int i, int j) const { return valid_.containsPoint(i, j) ? fromPixel(row(j)[i]) : Vec4{0, 0, 0, 0}; }
  Vec4 atClamped(int i, int j) const {
    if (rect_.isEmpty()) return Vec4{0, 0, 0, 0};
    return at(std::clamp(i, rect_.x, rect_.x + rect_.w - 1), std::clamp(j, rect_.y, rect_.y + rect_.h - 1));
  }
  __attribute__((always_inline)) Vec4 sample(double x, double y) const {
    double fx = x - 0.5, fy = y - 0.5;
    if (!(fx > rect_.x - 1.0 && fy > rect_.y - 1.0 && fx < rect_.x + rect_.w && fy < rect_.y + rect_.h))
      return Vec4{0, 0, 0, 0};  // also rejects NaN
    const int i = floorInside(fx), j = floorInside(fy);
    float tx = float(fx - i), ty = float(fy - j);
    Vec4 a, b, c, d;
    if (valid_.x <= i && i + 1 < valid_.maxX() && valid_.y <= j && j + 1 < valid_.maxY()) {
      const QRgb* r0 = row(j) + i;
      const QRgb* r1 = row(j + 1) + i;
      a = fromPixel(r0[0]), b = fromPixel(r0[1]), c = fromPixel(r1[0]), d = fromPixel(r1[1]);
    } else {
      a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);  // valid() lies in rect()
    }
    return mix(mix(a, b, tx), mix(c, d, tx), ty);
  }
  Vec4 sampleNearest(double x, double y) const { return at(int(std::floor(x)), int(std::floor(y))); }

 private:
  QImage image_;  // keeps the pixels alive
  const uchar* bits_ = nullptr;
  qsizetype bpl_ = 0;
  PixelRect imageRect_, rect_, valid_;
};

// Where 8-bit output goes: the pixels of `rect()` of a premultiplied ARGB32 QImage that covers
// a larger or equal rect of the filter plane (top scanline first, as everywhere).
class Target8 {
 public:
  Target8(QImage& image, const PixelRect& imageRect)
      : bits_(image.bits()), bpl_(image.bytesPerLine()), imageRect_(imageRect), rect_(imageRect) {}
  const PixelRect& rect() const { return rect_; }
  // The part of this target for `r` (inside rect()).
  Target8 part(const PixelRect& r) const {
    Target8 t = *this;
    t.rect_ = r;
    return t;
  }
  // Row j as an array indexed by i - imageRect.x.
  QRgb* row(int j) const { return reinterpret_cast<QRgb*>(bits_ + qsizetype(imageRect_.maxY() - 1 - j) * bpl_) - imageRect_.x; }
  void fill(QRgb value) const;

 private:
  uchar* bits_;
  qsizetype bpl_;
  PixelRect imageRect_, rect_;
};

// Per pixel: out(i, j) = f(i, j), as the float path's forEachPixel followed by toPixel.
template <class F> void forEachPixel(const Target8& out, F&& f) {
  const PixelRect r = out.rect();
  parallelRows(r, [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
      QRgb* o = out.row(j);
      for (int i = r.x; i < r.maxX(); ++i) o[i] = toPixel(f(i, j));
    }
  });
}
// out(i, j) = f(in(i, j)).
template <class F> void mapPixels(const View8& in, const Target8& out, F&& f) {
  const PixelRect r = out.rect();
  const PixelRect v = in.valid();
  const bool whole = v.x <= r.x && v.maxX() >= r.maxX();
  parallelRows(r, [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
      QRgb* o = out.row(j);
      if (whole && v.containsRow(j)) {
        const QRgb* s = in.row(j);
        for (int i = r.x; i < r.maxX(); ++i) o[i] = toPixel(f(fromPixel(s[i])));
      } else {
        for (int i = r.x; i < r.maxX(); ++i) o[i] = toPixel(f(in.at(i, j)));
      }
    }
  });
}
// out(i, j) = f(in(i, j)) into a plane.
template <class F> void mapPixels(const View8& in, Plane& out, F&& f) {
  const PixelRect r = out.rect();
  const PixelRect v = in.valid();
  const bool whole = v.x <= r.x && v.maxX() >= r.maxX();
  parallelRows(r, [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
      Vec4* o = out.row(j) - r.x;
      if (whole && v.containsRow(j)) {
        const QRgb* s = in.row(j);
        for (int i = r.x; i < r.maxX(); ++i) o[i] = f(fromPixel(s[i]));
      } else {
        for (int i = r.x; i < r.maxX(); ++i) o[i] = f(in.at(i, j));
      }
    }
  });
}
// Writes n working values as pixels [x0, x0 + n) of row j of a plane or a target.
inline void storeLine(Plane& out, int j, int x0, const Vec4* values, int n) {
  std::copy(values, values + n, out.row(j) + (x0 - out.rect().x));
}
inline void storeLine(const Target8& out, int j, int x0, const Vec4* values, int n) {
  QRgb* o = out.row(j) + x0;
  int i = 0;
  for (; i + 4 <= n; i += 4) toPixels4(values + i, o + i);
  for (; i < n; ++i) o[i] = toPixel(values[i]);
}
// Packs a plane into the target (the float path's last step).
void storePlane(const Plane& plane, const Target8& out);

// Conversions with QImage (premultiplied ARGB32). `image` covers `imageRect` in the filter
// plane: its top scanline is row imageRect.maxY() - 1.
void copyFromImage(const QImage& image, const PixelRect& imageRect, Plane& out);
QImage toImage(const Plane& plane);
// A new premultiplied ARGB32 picture in pooled memory, not cleared.
QImage newImage(int width, int height);

}  // namespace tvx::imaging
