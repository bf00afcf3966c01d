// Text: measurement in points and upright drawing (pinned font DejaVu Sans).

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

#include "PixelProbe.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

QFont dejaVu(double points) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPointSizeF(points);
  return f;
}

// Ink bounds on the y-up plane: min x, min y, max x, max y (inclusive pixel numbers).
QRect inkBounds(const Image& image) {
  QImage px = image.qimage();
  int x0 = px.width(), y0 = px.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < px.height(); ++y)
    for (int x = 0; x < px.width(); ++x)
      if (px.pixelColor(x, y).alpha() > 100) {
        int up = px.height() - 1 - y;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, up);
        y1 = std::max(y1, up);
      }
  return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

TEST(Text, PinnedFontIsAvailable) {
  EXPECT_EQ(QFontInfo(dejaVu(12)).family(), QStringLiteral("DejaVu Sans"));
}

TEST(Text, PointSizesArePointsOfThePlane) {
  // DejaVu Sans capitals are 0.729 em high: 73 points at 100 points.
  Image img(Size(200, 200));
  GraphicsContext ctx(img);
  ctx.drawText(QStringLiteral("H"), dejaVu(100), Color::blackColor(), Point(10, 10));
  QRect ink = inkBounds(img);
  EXPECT_NEAR(ink.height(), 73, 2);
  // The box's bottom is at y = 10 and the baseline sits the descent above it.
  const Size box = GraphicsContext::sizeOfText(QStringLiteral("H"), dejaVu(100));
  EXPECT_NEAR(box.height, 116.4, 1.5);  // ascent 92.8 + descent 23.6
  EXPECT_NEAR(ink.bottom() + 1, 10 + box.height - 92.8 + 73, 2);  // cap top
  EXPECT_NEAR(ink.top(), 10 + 23.6, 1.5);                        // baseline
}

TEST(Text, MeasurementScalesWithTheSize) {
  const QString text = QStringLiteral("Tavolux 0123");
  Size small = GraphicsContext::sizeOfText(text, dejaVu(12));
  Size large = GraphicsContext::sizeOfText(text, dejaVu(24));
  EXPECT_NEAR(large.width, 2 * small.width, 1.5);
  EXPECT_NEAR(large.height, 2 * small.height, 1.5);
  // Wrapping: a narrow box takes two lines.
  Rect one = GraphicsContext::boundingRectOfText(QStringLiteral("word word"), dejaVu(12), Size(1000, 0));
  Rect two = GraphicsContext::boundingRectOfText(QStringLiteral("word word"), dejaVu(12), Size(40, 0));
  EXPECT_NEAR(two.height(), 2 * one.height(), 1);
}

TEST(Text, BoxTextStartsAtTheTopAndIsUpright) {
  Image img(Size(120, 100));
  GraphicsContext ctx(img);
  ctx.drawText(QStringLiteral("T"), dejaVu(40), Color::blackColor(), Rect(0, 0, 120, 100));
  QRect ink = inkBounds(img);
  EXPECT_GT(ink.bottom(), 80);  // near the top of the box
  // A T: the bar at its top is wider than the stem at its foot.
  QImage px = img.qimage();
  auto widthAtRow = [&](int yUp) {
    int n = 0;
    for (int x = 0; x < px.width(); ++x) n += px.pixelColor(x, px.height() - 1 - yUp).alpha() > 100;
    return n;
  };
  EXPECT_GT(widthAtRow(ink.bottom() - 1), 3 * widthAtRow(ink.top() + 1));
}

}  // namespace
}  // namespace tvx
