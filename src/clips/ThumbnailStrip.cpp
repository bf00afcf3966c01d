#include "clips/ThumbnailStrip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tvx {

std::vector<ThumbnailSlot> thumbnailStripSlots(const ThumbnailStripLayout& l) {
  std::vector<ThumbnailSlot> placed;
  const double p = l.pixelsPerSecond;
  const double th = l.thumbnailSize.height, tw = l.thumbnailSize.width;
  if (l.thumbnailCount <= 0 || !(p > 0) || !(th > 0) || !(tw > 0) || !std::isfinite(p)) return placed;
  const double laneHeight = std::floor(double(l.laneSize.height));
  const double k = laneHeight / th;
  const double sw = std::round(k * tw), sh = std::round(k * th);
  if (!(sw > 0)) return placed;
  const double q = sw / p;  // seconds per slot
  const double clipX = p * l.clipStartTime;
  const double x0 = l.laneOrigin.x, right = x0 + l.laneSize.width;
  const double j = std::floor((x0 - clipX) / sw);
  const double t0 = j * q, xs = j * sw + clipX;
  const double s = l.scrubTime;
  for (int i = 0;; ++i) {
    const double x = xs + i * sw;
    if (x >= right) break;
    double ts = t0 + i * q;
    if (s > 0 && ts < s && s < ts + q) ts = s;
    const double fi = std::floor(ts * kThumbnailsPerSecond);
    const int index = fi < 0 ? 0 : (fi >= l.thumbnailCount ? l.thumbnailCount : int(fi));
    if (index >= l.thumbnailCount) break;
    placed.push_back({Rect(float(x), l.laneOrigin.y, float(sw), float(sh)), index});
  }
  return placed;
}

int thumbnailCountForDuration(double duration) {
  return duration > 0 ? int(std::ceil(duration * kThumbnailsPerSecond)) : 0;
}

QSize thumbnailPixelSize(QSize frame) {
  if (frame.width() <= 0 || frame.height() <= 0) return QSize();
  const float k = float(frame.height()) * (1.0f / float(kThumbnailHeight));
  return QSize(int(std::lroundf(float(frame.width()) / k)), int(std::lroundf(float(frame.height()) / k)));
}

QImage scaleFrameToThumbnail(const QImage& frame, QSize size) {
  const int dw = size.width(), dh = size.height();
  if (dw <= 0 || dh <= 0 || frame.isNull() || frame.depth() != 32) return QImage();
  const int sw = frame.width(), sh = frame.height();
  std::vector<int> x0(size_t(dw) + 1);
  for (int x = 0; x <= dw; ++x) x0[size_t(x)] = int(int64_t(x) * sw / dw);
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  std::vector<uint32_t> sums(size_t(dw) * 3);
  for (int y = 0; y < dh; ++y) {
    const int ya = int(int64_t(y) * sh / dh);
    const int yb = std::max(ya + 1, int(int64_t(y + 1) * sh / dh));
    std::fill(sums.begin(), sums.end(), 0u);
    for (int sy = ya; sy < yb; ++sy) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(frame.constScanLine(sy));
      for (int x = 0; x < dw; ++x) {
        const int xa = x0[size_t(x)], xb = std::max(xa + 1, x0[size_t(x) + 1]);
        uint32_t r = 0, g = 0, b = 0;
        for (int sx = xa; sx < xb; ++sx) {
          const uint32_t p = row[sx];
          r += (p >> 16) & 0xff;
          g += (p >> 8) & 0xff;
          b += p & 0xff;
        }
        sums[size_t(x) * 3] += r;
        sums[size_t(x) * 3 + 1] += g;
        sums[size_t(x) * 3 + 2] += b;
      }
    }
    uint32_t* dst = reinterpret_cast<uint32_t*>(out.scanLine(y));
    for (int x = 0; x < dw; ++x) {
      const uint32_t n = uint32_t(yb - ya) * uint32_t(std::max(x0[size_t(x)] + 1, x0[size_t(x) + 1]) - x0[size_t(x)]);
      const uint32_t r = (sums[size_t(x) * 3] + n / 2) / n, g = (sums[size_t(x) * 3 + 1] + n / 2) / n,
                     b = (sums[size_t(x) * 3 + 2] + n / 2) / n;
      dst[x] = 0xff000000u | (r << 16) | (g << 8) | b;
    }
  }
  return out;
}

}  // namespace tvx
