// The drop shadow's blur against a plain window sum: three box blurs along the rows, then three
// down the columns, each the rounded mean of the window (zero outside the picture). The rows are
// worked several at a time and rows equal to the one above are copied, so the layer mixes rows
// of every kind.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <random>
#include <vector>

#include "platform/graphics/ShadowMask.h"

namespace tvx {
namespace {

// One box blur of radius r along the rows (or columns): the window's sum times 1/size in 16-bit fixed point.
std::vector<int> boxBlur(const std::vector<int>& in, int w, int h, int r, bool rows) {
  const unsigned inv = (1u << 16) / unsigned(2 * r + 1) + 1;
  std::vector<int> out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned sum = 0;
      for (int k = -r; k <= r; ++k) {
        const int xx = rows ? x + k : x, yy = rows ? y : y + k;
        if (xx >= 0 && xx < w && yy >= 0 && yy < h) sum += unsigned(in[size_t(yy) * w + xx]);
      }
      out[size_t(y) * w + x] = int(std::min(255u, (sum * inv) >> 16));
    }
  return out;
}

TEST(ShadowMask, BlurIsThreeBoxBlursEachWay) {
  const int lw = 37, lh = 23, margin = 6;
  QImage layer(lw, lh, QImage::Format_ARGB32_Premultiplied);
  std::mt19937 random(7);
  for (int y = 0; y < lh; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(layer.scanLine(y));
    const bool repeat = y > 0 && (y % 5 == 2 || y % 5 == 3);  // runs of equal rows
    for (int x = 0; x < lw; ++x) {
      const int a = repeat ? qAlpha(reinterpret_cast<const QRgb*>(layer.constScanLine(y - 1))[x]) : int(random() % 256);
      row[x] = qRgba(a, a, a, a);
    }
  }
  // A sigma of 2 makes boxes 3, 3 and 5 wide (their variances add up to its square).
  const double sigma = 2;
  const int radii[3] = {1, 1, 2};
  const QImage shadow = makeShadow(layer, margin, sigma, Color::deviceRGB(0, 0, 0, 1));
  const int w = lw + 2 * margin, h = lh + 2 * margin;
  ASSERT_EQ(shadow.size(), QSize(w, h));
  std::vector<int> expected(size_t(w) * h, 0);
  for (int y = 0; y < lh; ++y)
    for (int x = 0; x < lw; ++x) expected[size_t(y + margin) * w + x + margin] = qAlpha(layer.pixel(x, y));
  for (int r : radii) expected = boxBlur(expected, w, h, r, true);
  for (int r : radii) expected = boxBlur(expected, w, h, r, false);
  int mismatches = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (qAlpha(shadow.pixel(x, y)) != expected[size_t(y) * w + x]) ++mismatches;
  EXPECT_EQ(mismatches, 0);
}

// Put straight on the pixels, the tinted mask gives the painter's bits for source over, and
// stays inside the area it is given and inside the target.
TEST(ShadowMask, DrawnOverPixelsAsThePainterDrawsIt) {
  QImage layer(60, 40, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 200));
    p.drawRoundedRect(QRectF(4, 3, 50, 30), 8, 8);
  }
  const ShadowMask mask(layer, 7, 2.5);
  const Color colour = Color::deviceRGB(0.2f, 0.1f, 0.6f, 0.7f);
  QImage target(80, 50, QImage::Format_ARGB32_Premultiplied);
  std::mt19937 random(3);
  for (int y = 0; y < target.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(target.scanLine(y));
    for (int x = 0; x < target.width(); ++x) {
      const int a = int(random() % 256);
      row[x] = qRgba(int(random() % (a + 1)), int(random() % (a + 1)), int(random() % (a + 1)), a);
    }
  }
  const QPoint at(-5, 6);
  const QRect area(0, 10, 70, 40);
  QImage expected = target.copy();
  {
    QPainter p(&expected);
    p.setClipRect(area);
    p.drawImage(at, mask.tinted(colour));
  }
  QImage drawn = target.copy();
  mask.drawOver(drawn, at, area, colour);
  EXPECT_EQ(drawn, expected);
}

}  // namespace
}  // namespace tvx
