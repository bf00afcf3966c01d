#pragma once
// Pictures and comparisons the imaging tests share.

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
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

// A photo-like picture for looking at filter results: a sky-to-ground gradient with a sun,
// hard and soft shapes, fine lines, text, and a half-transparent corner.
inline QImage photoImage(int w = 320, int h = 240) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const double kx = w / 320.0, ky = h / 240.0;
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, QColor(40, 90, 170));
  sky.setColorAt(0.55, QColor(230, 200, 150));
  sky.setColorAt(0.56, QColor(70, 110, 50));
  sky.setColorAt(1, QColor(30, 50, 20));
  p.fillRect(img.rect(), sky);
  QRadialGradient sun(QPointF(240 * kx, 50 * ky), 40 * kx);
  sun.setColorAt(0, QColor(255, 250, 220));
  sun.setColorAt(1, QColor(255, 200, 120, 0));
  p.fillRect(img.rect(), sun);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 40, 40));
  p.drawEllipse(QPointF(70 * kx, 170 * ky), 45 * kx, 30 * ky);
  p.setBrush(QColor(30, 30, 30));
  p.drawRect(QRectF(150 * kx, 110 * ky, 60 * kx, 90 * ky));
  p.setBrush(QColor(250, 250, 250));
  p.drawRect(QRectF(160 * kx, 125 * ky, 18 * kx, 18 * ky));
  p.setPen(QPen(QColor(20, 20, 120), 1));
  for (int i = 0; i < 8; ++i) p.drawLine(QPointF(230 * kx, (140 + 6 * i) * ky), QPointF(310 * kx, (140 + 6 * i) * ky));
  p.setPen(QColor(255, 255, 255));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(std::max(8, int(26 * ky)));
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRectF(12 * kx, 8 * ky, 220 * kx, 40 * ky), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tavolux"));
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  p.fillRect(QRectF(w - 40 * kx, h - 30 * ky, 40 * kx, 30 * ky), QColor(0, 0, 0, 128));
  p.end();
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
