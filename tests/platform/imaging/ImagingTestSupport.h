#pragma once
// Pictures and comparisons the imaging tests share.

#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/imaging/Filter.h"
#include "platform/imaging/FilterImage.h"

namespace tvx::test {

// A picture with detail everywhere: colour gradients, a checkerboard, noise, and a
// half-transparent band along the bottom.
inline QImage patternImage(int w = 96, int h = 72, uint32_t seed = 1) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  uint32_t s = seed * 2654435761u + 12345u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      int noise = int((s >> 24) % 41) - 20;
      int r = std::clamp(x * 255 / std::max(1, w - 1) + noise, 0, 255);
      int g = std::clamp(y * 255 / std::max(1, h - 1) - noise, 0, 255);
      int b = ((x / 8 + y / 8) % 2) ? 220 : 30;
      int a = y >= h - 6 ? 128 : 255;
      img.setPixel(x, y, qPremultiply(qRgba(r, g, b, a)));
    }
  return img;
}

inline QImage solidImage(int w, int h, QRgb color) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(qPremultiply(color));
  return img;
}

struct ImageDifference {
  int maxDifference = 0;       // largest channel difference, 0..255
  double changedFraction = 0;  // pixels with a channel differing by more than 2 levels
};

inline ImageDifference compareImages(const QImage& a, const QImage& b) {
  ImageDifference d;
  if (a.size() != b.size()) return {256, 1.0};
  long changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      int m = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                        std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
      d.maxDifference = std::max(d.maxDifference, m);
      if (m > 2) ++changed;
    }
  }
  d.changedFraction = double(changed) / double(std::max(1, a.width() * a.height()));
  return d;
}

// The output of a filter over a rect (the input's extent by default), as a QImage.
inline QImage renderOutput(const Filter& f, const FilterRect& rect) {
  return f.outputImage().render(rect);
}

// The pixel of a QImage at filter-plane coordinates (y up).
inline QRgb pixelAt(const QImage& img, int x, int yUp) { return img.pixel(x, img.height() - 1 - yUp); }

}  // namespace tvx::test
