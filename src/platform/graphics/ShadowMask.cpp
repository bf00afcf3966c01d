#include "platform/graphics/ShadowMask.h"

#include "platform/foundation/GaussianBoxes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/graphics/PixelBlend.h"

// The blur loops are simple enough for the compiler to turn into vector code; GCC does so at
// -O2 only when told to.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize")
#pragma GCC optimize("vect-cost-model=dynamic")
#endif

namespace tvx {

namespace {

// ---- shadow blur: three box blurs approximate a Gaussian of the given sigma ------------------
// Each box is the window's sum times 1/size in 16-bit fixed point, zero outside the mask.

void boxBlurRow(const uint8_t* s, uint8_t* d, int w, int radius) {
  const uint32_t size = uint32_t(2 * radius + 1);
  const uint32_t inv = (1u << 16) / size + 1;
  uint32_t sum = 0;
  for (int x = 0; x <= radius && x < w; ++x) sum += s[x];
  int x = 0;
  // Left edge: nothing leaves the window yet.
  for (; x < w && x - radius < 0; ++x) {
    d[x] = uint8_t(std::min<uint32_t>(255, (sum * inv) >> 16));
    if (x + radius + 1 < w) sum += s[x + radius + 1];
  }
  // Middle: one in, one out.
  for (; x + radius + 1 < w; ++x) {
    d[x] = uint8_t(std::min<uint32_t>(255, (sum * inv) >> 16));
    sum += s[x + radius + 1];
    sum -= s[x - radius];
  }
  // Right edge: nothing enters any more.
  for (; x < w; ++x) {
    d[x] = uint8_t(std::min<uint32_t>(255, (sum * inv) >> 16));
    sum -= s[x - radius];
  }
}

// Rows kept once per run: ids name stored rows, stored row 0 is all zero.
struct Rows {
  int w = 0;
  std::vector<int> ids;
  std::vector<uint8_t> store;
  void reset(int width, int height) {
    w = width;
    ids.assign(size_t(height), 0);
    store.assign(size_t(width), 0);
  }
  int count() const { return int(store.size() / size_t(w)); }
  int append() {
    store.resize(store.size() + size_t(w));
    return count() - 1;
  }
  uint8_t* at(int id) { return store.data() + size_t(id) * size_t(w); }
  const uint8_t* at(int id) const { return store.data() + size_t(id) * size_t(w); }
};

// The vertical box blur of one pass. One running sum per column; the window's sums change only
// where the row entering differs from the row leaving, and a new output row is stored only then.
void boxBlurColumns(const Rows& in, Rows& out, int radius, std::vector<uint32_t>& sums) {
  const int w = in.w, h = int(in.ids.size());
  const uint32_t size = uint32_t(2 * radius + 1);
  const uint32_t inv = (1u << 16) / size + 1;
  out.reset(w, h);
  sums.assign(size_t(w), 0);
  uint32_t* __restrict sum = sums.data();
  for (int y = 0; y <= radius && y < h; ++y) {
    if (in.ids[size_t(y)] == 0) continue;
    const uint8_t* s = in.at(in.ids[size_t(y)]);
    for (int x = 0; x < w; ++x) sum[x] += s[x];
  }
  bool changed = false, nonZero = false;
  for (int x = 0; x < w && !nonZero; ++x) nonZero = sum[x] != 0;
  int current = 0;
  if (nonZero) changed = true;
  for (int y = 0; y < h; ++y) {
    if (changed) {
      current = out.append();
      uint8_t* __restrict d = out.at(current);
      for (int x = 0; x < w; ++x) d[x] = uint8_t(std::min<uint32_t>(255, (sum[x] * inv) >> 16));
      changed = false;
    }
    out.ids[size_t(y)] = current;
    const int entering = y + radius + 1 < h ? in.ids[size_t(y + radius + 1)] : 0;
    const int leaving = y - radius >= 0 ? in.ids[size_t(y - radius)] : 0;
    if (entering == leaving) continue;
    if (entering != 0) {
      const uint8_t* s = in.at(entering);
      for (int x = 0; x < w; ++x) sum[x] += s[x];
    }
    if (leaving != 0) {
      const uint8_t* s = in.at(leaving);
      for (int x = 0; x < w; ++x) sum[x] -= s[x];
    }
    changed = true;
  }
}

// One tinted pixel per coverage value.
void tintTable(const Color& color, QRgb tint[256]) {
  const uint32_t ca = uint32_t(std::lround(color.alphaComponent() * 255));
  const uint32_t cr = uint32_t(std::lround(color.redComponent() * 255));
  const uint32_t cg = uint32_t(std::lround(color.greenComponent() * 255));
  const uint32_t cb = uint32_t(std::lround(color.blueComponent() * 255));
  for (uint32_t m = 0; m < 256; ++m) {
    uint32_t a = (m * ca + 127) / 255;
    tint[m] = qRgba(int((cr * a + 127) / 255), int((cg * a + 127) / 255), int((cb * a + 127) / 255), int(a));
  }
}

}  // namespace

ShadowMask::ShadowMask(const QImage& layer, int margin, double sigma) {
  const int lw = layer.width(), lh = layer.height();
  const int w = lw + 2 * margin, h = lh + 2 * margin;
  w_ = w;
  Rows rows;
  rows.reset(w, h);
  // The layer's alpha, one stored row per run of equal rows.
  std::vector<uint8_t> line(size_t(w), 0);
  int previous = 0;
  for (int y = 0; y < lh; ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
    uint8_t* m = line.data() + margin;
    for (int x = 0; x < lw; ++x) m[x] = uint8_t(qAlpha(src[x]));
    if (std::memcmp(line.data(), rows.at(previous), size_t(w)) != 0) {
      previous = rows.append();
      std::memcpy(rows.at(previous), line.data(), size_t(w));
    }
    rows.ids[size_t(y + margin)] = previous;
  }
  if (sigma >= 0.25 && w > 0 && h > 0) {
    const GaussianBoxes boxes = gaussianBoxes(sigma);
    // Along the rows: each stored row once (the zero row stays zero).
    std::vector<uint8_t> tmp(static_cast<size_t>(w));
    for (int id = 1; id < rows.count(); ++id) {
      uint8_t* r = rows.at(id);
      for (int radius : boxes.radius) {
        boxBlurRow(r, tmp.data(), w, radius);
        std::memcpy(r, tmp.data(), size_t(w));
      }
    }
    Rows other;
    std::vector<uint32_t> sums;
    for (int radius : boxes.radius) {
      boxBlurColumns(rows, other, radius, sums);
      std::swap(rows, other);
    }
  }
  ids_ = std::move(rows.ids);
  rows_ = std::move(rows.store);
}

QImage ShadowMask::tinted(const Color& color) const {
  QRgb tint[256];
  tintTable(color, tint);
  QImage out(w_, height(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < height(); ++y) {
    QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    const uint8_t* m = row(y);
    for (int x = 0; x < w_; ++x) dst[x] = tint[m[x]];
  }
  return out;
}

void ShadowMask::drawOver(QImage& target, QPoint at, const QRect& area, const Color& color) const {
  const QRect span = QRect(at, QSize(w_, height())).intersected(area).intersected(target.rect());
  if (span.isEmpty()) return;
  QRgb tint[256];
  tintTable(color, tint);
  for (int ty = span.top(); ty <= span.bottom(); ++ty) {
    const uint8_t* m = row(ty - at.y()) - at.x();
    QRgb* d = reinterpret_cast<QRgb*>(target.scanLine(ty));
    int x = span.left();
    const int end = span.right() + 1;
#if defined(__SSE2__)
    // Four pixels at a time where the coverage changes from pixel to pixel (the blurred edges);
    // four clear ones are skipped.
    for (; x + 4 <= end; x += 4) {
      uint32_t four;
      std::memcpy(&four, m + x, 4);
      if (four == 0) continue;
      const __m128i s = _mm_setr_epi32(int(tint[m[x]]), int(tint[m[x + 1]]), int(tint[m[x + 2]]), int(tint[m[x + 3]]));
      __m128i* p = reinterpret_cast<__m128i*>(d + x);
      _mm_storeu_si128(p, blend::over4(_mm_loadu_si128(p), s));
    }
#endif
    while (x < end) {
      // A run of one coverage value: one source pixel over the run.
      const uint8_t v = m[x];
      int runEnd = x + 1;
      while (runEnd < end && m[runEnd] == v) ++runEnd;
      const QRgb s = tint[v];
      const uint32_t sa = qAlpha(s);
      if (sa == 255) {
        for (int i = x; i < runEnd; ++i) d[i] = s;
      } else if (s != 0) {
        for (int i = x; i < runEnd; ++i) d[i] = blend::over(d[i], s);
      }
      x = runEnd;
    }
  }
}

QImage makeShadow(const QImage& layer, int margin, double sigma, const Color& color) {
  return ShadowMask(layer, margin, sigma).tinted(color);
}

}  // namespace tvx
