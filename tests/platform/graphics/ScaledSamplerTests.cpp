// The scaled sampler that lays zoomed pictures down without the painter: its eight-pixel (AVX2)
// rows against its two-pixel rows, and its pictures against the painter's smooth scaling.

#include <gtest/gtest.h>

#include <QPainter>
#include <QRandomGenerator>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ScaledSampler.h"

namespace tvx {
namespace {

// Premultiplied pixels of every kind: opaque, half transparent, clear.
QImage noisePicture(int w, int h, quint32 seed) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  QRandomGenerator random(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int kind = int(random.bounded(4));
      const int a = kind == 0 ? 0 : kind == 1 ? 255 : int(random.bounded(256));
      auto c = [&] { return a == 0 ? 0 : int(random.bounded(a + 1)); };
      image.setPixel(x, y, qRgba(c(), c(), c(), a));
    }
  return image;
}

int worstDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  return worst;
}

struct WideRowsOff {
  WideRowsOff() { sampling::setWideRows(false); }
  ~WideRowsOff() { sampling::setWideRows(true); }
};

// Every group of four and every leftover pixel, upscaled, downscaled and near 1, copied and
// laid over at full, partial and no opacity: the same bits both ways.
TEST(ScaledSampler, WideRowsGiveTheTwoPixelRowsBits) {
  const QImage source = noisePicture(41, 29, 7);
  const QImage background = noisePicture(53, 37, 11);
  struct Case {
    double sx, sy, tx, ty;
    QRect area;
    int alpha;
    bool copy;
  };
  const Case cases[] = {
      {2.0, 2.0, -10.25, -7.5, QRect(0, 0, 53, 37), 255, true},
      {2.0, 2.0, -10.25, -7.5, QRect(0, 0, 53, 37), 255, false},
      // Twice the size at whole and half pixel shifts, from odd and even columns: the groups of
      // eight worked two pixels a source pixel, in both phases.
      {2.0, 2.0, 0.0, 0.0, QRect(1, 0, 52, 37), 255, true},
      {2.0, 2.0, -3.0, -1.0, QRect(0, 0, 53, 37), 160, false},
      {2.0, 2.0, -0.5, 0.0, QRect(0, 3, 50, 30), 255, true},
      // ...and with odd weights, whose byte multiply-adds take the remainder's second step.
      {2.0, 2.0, -0.37, -1.7, QRect(0, 0, 53, 37), 255, true},
      {2.0, 2.0, -0.37, -1.7, QRect(2, 1, 51, 30), 204, false},
      {1.37, 1.91, -3.3, -2.2, QRect(3, 2, 47, 31), 204, false},
      {0.61, 0.77, 1.7, 0.4, QRect(1, 1, 22, 19), 128, false},
      {3.3, 1.03, -40.6, 0.0, QRect(0, 5, 50, 9), 0, false},
      {1.0, 1.0, 0.5, 0.5, QRect(2, 0, 39, 29), 255, true},
      {5.9, 4.2, -100.0, -60.0, QRect(0, 0, 3, 37), 77, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.sx << " x " << c.sy << ", alpha " << c.alpha
                                    << (c.copy ? ", copied" : ", laid over") << ", width " << c.area.width());
    QImage wide = background.copy(), narrow = background.copy();
    ASSERT_TRUE(sampling::drawScaled(source, wide, c.sx, c.sy, c.tx, c.ty, c.area, c.alpha, c.copy));
    {
      WideRowsOff off;
      ASSERT_TRUE(sampling::drawScaled(source, narrow, c.sx, c.sy, c.tx, c.ty, c.area, c.alpha, c.copy));
    }
    EXPECT_EQ(wide, narrow);
    // Outside the area nothing changed.
    for (int y = 0; y < background.height(); ++y)
      for (int x = 0; x < background.width(); ++x)
        if (!c.area.contains(x, y)) {
          ASSERT_EQ(wide.pixel(x, y), background.pixel(x, y)) << x << ", " << y;
        }
  }
}

TEST(ScaledSampler, TheOpacityIsThePaintersAlpha) {
  EXPECT_EQ(sampling::alphaOfOpacity(1.0), 255);
  EXPECT_EQ(sampling::alphaOfOpacity(0.8), 204);
  EXPECT_EQ(sampling::alphaOfOpacity(0.5), 127);
  EXPECT_EQ(sampling::alphaOfOpacity(0.0), 0);
  EXPECT_EQ(sampling::alphaOfOpacity(1.7), 255);
}

// A picture with transparent rounded corners and see-through parts, zoomed over the whole
// canvas, laid over a half-transparent background by the sampler (unclipped) and by the painter
// (clipped to the whole canvas, which changes nothing but takes the painter's way), at full and
// partial opacity, as a copy and with a shadow (the sampler draws the shadow's layer); with the
// wide rows and without.
TEST(ScaledSampler, ZoomedPictureLaidOverLikeThePainter) {
  QImage pixels(40, 30, QImage::Format_ARGB32_Premultiplied);
  pixels.fill(Qt::transparent);
  {
    QPainter p(&pixels);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, 40, 30), 6, 6);
    p.setClipPath(rounded);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) p.fillRect(x, y, 1, 1, QColor(x * 6, y * 8, (x * y) % 256, x < 20 ? 255 : 90 + y * 4));
  }
  const Image picture = Image::fromQImage(pixels);
  Image opaque = Image::fromQImage(noisePicture(40, 30, 3).convertToFormat(QImage::Format_RGB32).convertToFormat(
      QImage::Format_ARGB32_Premultiplied));
  opaque.setOpaque();
  struct Case {
    const char* name;
    const Image& picture;
    Rect destination;
    float fraction;
    CompositingOperation op;
    bool shadowed = false;
  };
  const Case cases[] = {
      {"twice the size, over", picture, Rect(-20, -15, 80, 60), 1, CompositingOperation::SourceOver},
      {"zoomed, over", picture, Rect(-20.3f, -15.6f, 98, 74), 1, CompositingOperation::SourceOver},
      {"zoomed, at 0.8", picture, Rect(-20.3f, -15.6f, 98, 74), 0.8f, CompositingOperation::SourceOver},
      {"corner on the canvas, at 0.3", picture, Rect(0, 0, 71, 55), 0.3f, CompositingOperation::SourceOver},
      {"zoomed, copied", picture, Rect(-3.1f, -2.2f, 61, 47), 1, CompositingOperation::Copy},
      {"opaque, zoomed, copied", opaque, Rect(-20.3f, -15.6f, 98, 74), 1, CompositingOperation::SourceOver},
      {"opaque, zoomed, at 0.8", opaque, Rect(-20.3f, -15.6f, 98, 74), 0.8f, CompositingOperation::SourceOver},
      {"zoomed at 0.8 with a shadow", picture, Rect(-20.3f, -15.6f, 98, 74), 0.8f, CompositingOperation::SourceOver, true},
      {"opaque, zoomed, with a shadow", opaque, Rect(-20.3f, -15.6f, 98, 74), 1, CompositingOperation::SourceOver, true}};
  for (bool wide : {true, false}) {
    sampling::setWideRows(wide);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (wide ? ", wide rows" : ", two-pixel rows"));
      auto draw = [&](bool throughThePainter) {
        Image canvas(Size(50, 40));
        ImageFocus focus(canvas);
        GraphicsContext* ctx = GraphicsContext::current();
        ctx->setFillColor(Color::deviceRGB(0.1f, 0.6f, 0.3f, 0.5f));
        ctx->fillRect(Rect(0, 0, 50, 40));
        if (throughThePainter) ctx->clipToRect(Rect(0, 0, 50, 40));
        if (c.shadowed) ctx->setShadow({Size(3, -4), 4, Color::deviceRGB(0, 0, 0, 0.8f)});
        c.picture.drawInRect(c.destination, Rect(), c.op, c.fraction);
        return canvas.qimage();
      };
      const QImage expected = draw(true), drawn = draw(false);
      EXPECT_LE(worstDifference(expected, drawn), 3);
    }
  }
  sampling::setWideRows(true);
}

}  // namespace
}  // namespace tvx
