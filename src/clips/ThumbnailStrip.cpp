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

}  // namespace tvx
