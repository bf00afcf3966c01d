#include "platform/graphics/ShadowMask.h"

#include "platform/foundation/GaussianBoxes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The blur loops are simple enough for the compiler to turn into vector code; GCC does so at
// -O2 only when told to.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize")
#pragma GCC optimize("vect-cost-model=dynamic")
#endif

namespace tvx {

namespace {

// ---- shadow blur: three box blurs approximate a Gaussian of the given sigma ------------------
// Rows equal to the row above give equal results, so the horizontal passes copy them; the
// shapes that cast shadows most (rectangles with rounded corners) have few distinct rows.
// The vertical passes keep one running sum per column and walk the rows in memory order.

void boxBlurRows(const uint8_t* src, uint8_t* dst, int w, int h, int radius) {
  const uint32_t size = uint32_t(2 * radius + 1);
  const uint32_t inv = (1u << 16) / size + 1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + size_t(y) * w;
    uint8_t* d = dst + size_t(y) * w;
    if (y > 0 && std::memcmp(s, s - w, size_t(w)) == 0) {
      std::memcpy(d, d - w, size_t(w));
      continue;
    }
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
}

void boxBlurColumns(const uint8_t* __restrict src, uint8_t* __restrict dst, int w, int h, int radius,
                    std::vector<uint32_t>& sums) {
  const uint32_t size = uint32_t(2 * radius + 1);
  const uint32_t inv = (1u << 16) / size + 1;
  sums.assign(size_t(w), 0);
  uint32_t* __restrict sum = sums.data();
  for (int y = 0; y <= radius && y < h; ++y) {
    const uint8_t* s = src + size_t(y) * w;
    for (int x = 0; x < w; ++x) sum[x] += s[x];
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* __restrict d = dst + size_t(y) * w;
    for (int x = 0; x < w; ++x) d[x] = uint8_t(std::min<uint32_t>(255, (sum[x] * inv) >> 16));
    if (y + radius + 1 < h) {
      const uint8_t* in = src + size_t(y + radius + 1) * w;
      for (int x = 0; x < w; ++x) sum[x] += in[x];
    }
    if (y - radius >= 0) {
      const uint8_t* out = src + size_t(y - radius) * w;
      for (int x = 0; x < w; ++x) sum[x] -= out[x];
    }
  }
}

void blurMask(std::vector<uint8_t>& mask, int w, int h, double sigma) {
  if (sigma < 0.25 || w == 0 || h == 0) return;
  const GaussianBoxes boxes = gaussianBoxes(sigma);
  std::vector<uint8_t> tmp(mask.size());
  std::vector<uint32_t> sums;
  for (int r : boxes.radius) {
    boxBlurRows(mask.data(), tmp.data(), w, h, r);
    mask.swap(tmp);
  }
  for (int r : boxes.radius) {
    boxBlurColumns(mask.data(), tmp.data(), w, h, r, sums);
    mask.swap(tmp);
  }
}

}  // namespace

QImage makeShadow(const QImage& layer, int margin, double sigma, const Color& color) {
  const int w = layer.width() + 2 * margin, h = layer.height() + 2 * margin;
  std::vector<uint8_t> mask(size_t(w) * h, 0);
  const int lw = layer.width(), lh = layer.height();
  for (int y = 0; y < lh; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
    uint8_t* m = mask.data() + size_t(y + margin) * w + margin;
    for (int x = 0; x < lw; ++x) m[x] = uint8_t(qAlpha(row[x]));
  }
  blurMask(mask, w, h, sigma);
  // One premultiplied pixel per coverage value.
  QRgb tint[256];
  const uint32_t ca = uint32_t(std::lround(color.alphaComponent() * 255));
  const uint32_t cr = uint32_t(std::lround(color.redComponent() * 255));
  const uint32_t cg = uint32_t(std::lround(color.greenComponent() * 255));
  const uint32_t cb = uint32_t(std::lround(color.blueComponent() * 255));
  for (uint32_t m = 0; m < 256; ++m) {
    uint32_t a = (m * ca + 127) / 255;
    tint[m] = qRgba(int((cr * a + 127) / 255), int((cg * a + 127) / 255), int((cb * a + 127) / 255), int(a));
  }
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    const uint8_t* m = mask.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) row[x] = tint[m[x]];
  }
  return out;
}

}  // namespace tvx
