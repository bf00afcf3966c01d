// Outlines with many edges are filled and stroked by the library's own rasterizer: its pixels
// against Qt's for the same outlines, the fill rules, outlines reaching past the picture, and
// the graphics state (clip, alpha, shadow) applied to it.

#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "PixelProbe.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PathRasterizer.h"
#include "platform/graphics/RowBands.h"

namespace tvx {
namespace {

using test::pixelAt;

// A closed polygon of `n` vertices on an ellipse (a star when `inner` is below 1: every other
// vertex on an ellipse of that scale).
Path polygon(Point c, float rx, float ry, int n, float inner = 1, bool clockwise = false) {
  Path p;
  for (int i = 0; i < n; ++i) {
    const double a = (clockwise ? -1 : 1) * 2 * M_PI * i / n;
    const float k = i % 2 ? inner : 1;
    const Point v(float(c.x + rx * k * std::cos(a)), float(c.y + ry * k * std::sin(a)));
    if (i == 0)
      p.moveTo(v);
    else
      p.lineTo(v);
  }
  p.closePath();
  return p;
}

// The same outline drawn by Qt's own rasterizer into a picture of the size (y up like ours).
QImage qtReference(const Path& path, QSize size, bool stroke, float width = 1) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setTransform(QTransform(1, 0, 0, -1, 0, size.height()));
  QPainterPath q = path.toQPainterPath();
  if (stroke) {
    QPen pen(Qt::black);
    pen.setWidthF(width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::FlatCap);
    p.strokePath(q, pen);
  } else {
    p.fillPath(q, Qt::black);
  }
  return img;
}

struct Difference {
  int worst = 0;          // largest alpha difference of one pixel
  double total = 0;       // relative difference of the summed alpha
  double inkOurs = 0, inkQt = 0;
};

Difference compare(const Image& ours, const QImage& qt) {
  const QImage a = ours.qimage();
  Difference d;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const int oa = qAlpha(a.pixel(x, y)), qa = qAlpha(qt.pixel(x, y));
      d.worst = std::max(d.worst, std::abs(oa - qa));
      d.inkOurs += oa;
      d.inkQt += qa;
    }
  d.total = std::abs(d.inkOurs - d.inkQt) / std::max(1.0, d.inkQt);
  return d;
}

Image drawn(const Path& path, Size size, bool stroke, float width = 1, const std::function<void(GraphicsContext&)>& setUp = {}) {
  Image image(size);
  GraphicsContext ctx(image);
  if (setUp) setUp(ctx);
  if (stroke) {
    Path p = path;
    p.setLineWidth(width);
    p.setLineJoinStyle(LineJoin::Round);
    ctx.setStrokeColor(Color::deviceRGB(0, 0, 0, 1));
    ctx.strokePath(p);
  } else {
    ctx.setFillColor(Color::deviceRGB(0, 0, 0, 1));
    ctx.fillPath(path);
  }
  return image;
}

TEST(PathRasterizerTest, OnlyOutlinesWithManyElementsComeHere) {
  EXPECT_TRUE(raster::hasManyElements(polygon(Point(0, 0), 10, 10, 400).toQPainterPath()));
  EXPECT_FALSE(raster::hasManyElements(polygon(Point(0, 0), 10, 10, 12).toQPainterPath()));
}

TEST(PathRasterizerTest, FillsLikeQt) {
  const struct {
    const char* name;
    Path path;
  } cases[] = {
      {"disc", polygon(Point(100, 80), 70, 50, 400)},
      {"star", polygon(Point(100, 80), 90, 70, 600, 0.7f)},
      {"reaching past every side", polygon(Point(100, 80), 150, 120, 400, 0.9f)},
      {"clockwise", polygon(Point(90, 70), 60, 60, 300, 1, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Difference d = compare(drawn(c.path, Size(200, 160), false), qtReference(c.path, QSize(200, 160), false));
    EXPECT_LE(d.worst, 24);
    EXPECT_LT(d.total, 0.005);
    EXPECT_GT(d.inkOurs, 0);
  }
}

TEST(PathRasterizerTest, StrokesLikeQt) {
  // The ink of a closed stroke is its length times its width.
  const double ellipse = M_PI * (3 * (60 + 50) - std::sqrt((3 * 60 + 50) * (60 + 3 * 50.0)));
  for (float width : {1.0f, 3.0f, 10.0f}) {
    SCOPED_TRACE(width);
    const Path disc = polygon(Point(100, 80), 60, 50, 400);
    const Difference e =
        compare(drawn(disc, Size(200, 160), true, width), qtReference(disc, QSize(200, 160), true, width));
    EXPECT_NEAR(e.inkOurs / 255, ellipse * width, 0.01 * ellipse * width);
    // Sixty points: segments much longer than the pen is wide. (Qt's own strokes of one point
    // and less fall short of their width, so the pixels are compared from three points on.)
    const Path star = polygon(Point(100, 80), 70, 60, 120, 0.8f);
    const Difference d =
        compare(drawn(star, Size(200, 160), true, width), qtReference(star, QSize(200, 160), true, width));
    if (width >= 3) {
      EXPECT_LE(e.worst, 96);
      EXPECT_LT(e.total, 0.03);
      EXPECT_LE(d.worst, 96);
      EXPECT_LT(d.total, 0.03);
    }
  }
  // Sharp turns between short segments are left to Qt: the same pixels.
  Path stairs;
  stairs.moveTo(10, 10);
  for (int i = 1; i < 280; ++i) stairs.lineTo(10 + float((i + 1) / 2), 10 + float(i / 2));
  const Difference d = compare(drawn(stairs, Size(200, 160), true, 2), qtReference(stairs, QSize(200, 160), true, 2));
  EXPECT_EQ(d.worst, 0);
}

// Strokes of every join and cap against Qt's for the same pen (the one the drawing context
// makes: SVG miter joins, whose limit bounds the miter's length over the line's width).
// Rings of few elements (ovals, as the click rings are) drawn here when they are tall enough
// for Qt to hand their spans to its threads, yet small: the ink of a ring of that width (Qt's
// strokes of these carry about 4 % more), pixels within Qt's, and nothing for the sizes left
// to Qt.
TEST(PathRasterizerTest, MidSizedRingsStrokeLikeQt) {
  const struct {
    const char* name;
    float radius, width;
    bool here;
  } cases[] = {{"a zoomed click ring", 68, 4, true},
               {"two pixels wide", 34, 2, true},
               {"one pixel wide: Qt's", 68, 1, false},
               {"short: Qt's", 8, 3, false},
               {"large: Qt's", 150, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Path ring = Path::withOvalInRect(Rect(160.3f - c.radius, 160.6f - c.radius, 2 * c.radius, 2 * c.radius));
    QImage target(320, 320, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPen pen(Qt::black, c.width);
    pen.setCapStyle(Qt::FlatCap);
    bool here = false;
    {
      QPainter p(&target);
      p.setRenderHint(QPainter::Antialiasing);
      here = raster::strokeMidSizedPath(p, ring.toQPainterPath(), QTransform(), pen);
    }
    EXPECT_EQ(here, c.here);
    if (!here) continue;
    const Difference d = compare(drawn(ring, Size(320, 320), true, c.width), qtReference(ring, QSize(320, 320), true, c.width));
    EXPECT_LE(d.worst, 96);
    EXPECT_LT(d.total, 0.06);
    EXPECT_NEAR(d.inkOurs / 255, 2 * M_PI * c.radius * c.width, 0.02 * 2 * M_PI * c.radius * c.width);
  }
}

// Fills of few elements (a click label's bubble, a round dot) tall enough for Qt's threads and
// small, against Qt's pixels; the short and the large ones are Qt's, and so are the ones in
// other modes than source over.
TEST(PathRasterizerTest, MidSizedFillsLikeQt) {
  const struct {
    const char* name;
    Rect box;
    float radius;
    bool here;
  } cases[] = {{"a zoomed label bubble", Rect(40.3f, 100.6f, 150, 50), 25, true},
               {"a round dot", Rect(100.5f, 100.5f, 60, 60), 30, true},
               {"short: Qt's", Rect(40.3f, 100.6f, 150, 20), 10, false},
               {"large: Qt's", Rect(10.3f, 10.6f, 300, 300), 40, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Path shape = Path::withRoundedRect(c.box, c.radius, c.radius);
    QImage target(320, 320, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    bool here = false;
    {
      QPainter p(&target);
      p.setRenderHint(QPainter::Antialiasing);
      here = raster::fillMidSizedPath(p, shape.toQPainterPath(), QTransform(), Qt::black);
    }
    EXPECT_EQ(here, c.here);
    // Other compositing modes than source over are Qt's at every size, and for outlines of many
    // elements too.
    {
      QPainter p(&target);
      p.setRenderHint(QPainter::Antialiasing);
      p.setCompositionMode(QPainter::CompositionMode_Clear);
      EXPECT_FALSE(raster::fillMidSizedPath(p, shape.toQPainterPath(), QTransform(), Qt::black));
      p.setCompositionMode(QPainter::CompositionMode_Source);
      EXPECT_FALSE(raster::fillPath(p, polygon(Point(160, 160), 100, 80, 400, 0.5f).toQPainterPath(), QTransform(), Qt::black));
    }
    if (!here) continue;
    // Drawn y up, as the reference is.
    QImage mine(320, 320, QImage::Format_ARGB32_Premultiplied);
    mine.fill(Qt::transparent);
    {
      QPainter p(&mine);
      p.setRenderHint(QPainter::Antialiasing);
      ASSERT_TRUE(raster::fillMidSizedPath(p, shape.toQPainterPath(), QTransform(1, 0, 0, -1, 0, 320), Qt::black));
    }
    const Difference d = compare(Image::fromQImage(mine), qtReference(shape, QSize(320, 320), false));
    EXPECT_LE(d.worst, 64);
    EXPECT_LT(d.total, 0.01);
  }
}

TEST(PathRasterizerTest, JoinsAndCapsLikeQt) {
  // A wave of 300 points: short segments with gentle turns, open.
  Path wave;
  for (int i = 0; i < 300; ++i) {
    const Point p(float(20 + i * 0.55), float(80 + 40 * std::sin(i * 0.05)));
    if (i == 0)
      wave.moveTo(p);
    else
      wave.lineTo(p);
  }
  // A star of 150 corners: long segments with sharp turns, closed. Its miters are 11.9 line
  // widths long at the tips (9.6° wide) and 9.6 at the valleys (12°).
  const Path star = polygon(Point(100, 80), 70, 65, 300, 0.8f);
  const struct {
    const char* name;
    Path path;
    LineJoin join;
    LineCap cap;
    float miterLimit;
    bool mirrored = false;  // drawn through a transform that turns the plane over
  } cases[] = {
      {"wave, butt caps, miter joins", wave, LineJoin::Miter, LineCap::Butt, 10},
      {"wave, square caps, bevel joins", wave, LineJoin::Bevel, LineCap::Square, 10},
      {"wave, round caps, round joins", wave, LineJoin::Round, LineCap::Round, 10},
      {"wave, round caps, round joins, mirrored", wave, LineJoin::Round, LineCap::Round, 10, true},
      {"wave, square caps, miter joins, mirrored", wave, LineJoin::Miter, LineCap::Square, 10, true},
      {"star, round joins", star, LineJoin::Round, LineCap::Butt, 10},
      {"star, bevel joins", star, LineJoin::Bevel, LineCap::Butt, 10},
      {"star, every miter beyond the limit", star, LineJoin::Miter, LineCap::Butt, 5},
      {"star, mitered valleys and bevelled tips", star, LineJoin::Miter, LineCap::Butt, 10},
      {"star, every miter within the limit", star, LineJoin::Miter, LineCap::Butt, 30},
      {"star, round joins, mirrored", star, LineJoin::Round, LineCap::Butt, 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Path path = c.path;
    path.setLineWidth(3);
    path.setLineJoinStyle(c.join);
    path.setLineCapStyle(c.cap);
    path.setMiterLimit(c.miterLimit);
    Image ours(Size(200, 160));
    {
      GraphicsContext ctx(ours);
      if (c.mirrored) {
        ctx.translate(200, 0);
        ctx.scale(-1, 1);
      }
      ctx.setStrokeColor(Color::deviceRGB(0, 0, 0, 1));
      ctx.strokePath(path);
    }
    QImage qt(200, 160, QImage::Format_ARGB32_Premultiplied);
    qt.fill(Qt::transparent);
    {
      QPainter p(&qt);
      p.setRenderHint(QPainter::Antialiasing);
      p.setTransform(c.mirrored ? QTransform(-1, 0, 0, -1, 200, 160) : QTransform(1, 0, 0, -1, 0, 160));
      QPen pen(Qt::black);
      pen.setWidthF(3);
      pen.setJoinStyle(c.join == LineJoin::Round ? Qt::RoundJoin : c.join == LineJoin::Bevel ? Qt::BevelJoin : Qt::SvgMiterJoin);
      pen.setCapStyle(c.cap == LineCap::Round ? Qt::RoundCap : c.cap == LineCap::Square ? Qt::SquareCap : Qt::FlatCap);
      pen.setMiterLimit(c.miterLimit);
      p.strokePath(path.toQPainterPath(), pen);
    }
    const Difference d = compare(ours, qt);
    EXPECT_GT(d.inkOurs, 0);
    // Qt's round joins bulge by up to half a pixel where the outline runs level.
    EXPECT_LE(d.worst, c.join == LineJoin::Round ? 128 : 96);
    EXPECT_LT(d.total, 0.03);
  }
}

// A join is mitered while the miter is at most the limit times the line's width (1 / sin of
// half the angle), else bevelled, whether Qt draws it (few elements) or the library does.
TEST(PathRasterizerTest, TheMiterLimitBoundsTheMiterOverTheWidth) {
  // Legs meeting at (100, 100) at 60°: the miter is twice the width, its tip 10 above the point.
  const auto vee = [](int pointsPerLeg) {
    Path p;
    const Point left(float(100 - 80 * 0.5), float(100 - 80 * 0.8660254)), right(float(100 + 80 * 0.5), left.y);
    p.moveTo(left);
    for (int i = 1; i <= pointsPerLeg; ++i)
      p.lineTo(Point(left.x + (100 - left.x) * float(i) / float(pointsPerLeg), left.y + (100 - left.y) * float(i) / float(pointsPerLeg)));
    for (int i = 1; i <= pointsPerLeg; ++i)
      p.lineTo(Point(100 + (right.x - 100) * float(i) / float(pointsPerLeg), 100 + (right.y - 100) * float(i) / float(pointsPerLeg)));
    return p;
  };
  for (int pointsPerLeg : {1, 150}) {
    SCOPED_TRACE(pointsPerLeg);
    for (const auto& [limit, mitered] : {std::pair{1.9f, false}, std::pair{2.1f, true}}) {
      SCOPED_TRACE(limit);
      Path path = vee(pointsPerLeg);
      EXPECT_EQ(raster::hasManyElements(path.toQPainterPath()), pointsPerLeg > 1);
      path.setLineWidth(10);
      path.setLineJoinStyle(LineJoin::Miter);
      path.setMiterLimit(limit);
      Image image(Size(200, 200));
      {
        GraphicsContext ctx(image);
        ctx.setStrokeColor(Color::deviceRGB(0, 0, 0, 1));
        ctx.strokePath(path);
      }
      // The bevel reaches 2.5 above the point, the miter 10.
      EXPECT_EQ(pixelAt(image, 100, 107).alpha() > 128, mitered);
      EXPECT_EQ(pixelAt(image, 100, 101).alpha(), 255);
    }
  }
}

TEST(PathRasterizerTest, FillRules) {
  // Two rings of the same direction: even-odd leaves the hole, non-zero fills it.
  Path rings = polygon(Point(100, 100), 80, 80, 300);
  rings.appendPath(polygon(Point(100, 100), 40, 40, 300));
  rings.setWindingRule(WindingRule::EvenOdd);
  const Image evenOdd = drawn(rings, Size(200, 200), false);
  EXPECT_EQ(pixelAt(evenOdd, 100, 100).alpha(), 0);
  EXPECT_EQ(pixelAt(evenOdd, 100, 160).alpha(), 255);
  EXPECT_EQ(pixelAt(evenOdd, 5, 5).alpha(), 0);
  rings.setWindingRule(WindingRule::NonZero);
  const Image nonZero = drawn(rings, Size(200, 200), false);
  EXPECT_EQ(pixelAt(nonZero, 100, 100).alpha(), 255);
  EXPECT_EQ(pixelAt(nonZero, 100, 160).alpha(), 255);
}

TEST(PathRasterizerTest, TheGraphicsStateApplies) {
  const Path disc = polygon(Point(100, 100), 60, 60, 400);
  // Clip: only the left half.
  const Image clipped = drawn(disc, Size(200, 200), false, 1, [](GraphicsContext& c) { c.clipToRect(Rect(0, 0, 100, 200)); });
  EXPECT_EQ(pixelAt(clipped, 80, 100).alpha(), 255);
  EXPECT_EQ(pixelAt(clipped, 120, 100).alpha(), 0);
  // Alpha and a transform.
  const Image faded = drawn(disc, Size(200, 200), false, 1, [](GraphicsContext& c) {
    c.setAlpha(0.5f);
    c.translate(50, 0);
  });
  EXPECT_NEAR(pixelAt(faded, 150, 100).alpha(), 128, 2);
  EXPECT_EQ(pixelAt(faded, 60, 100).alpha(), 0);
  // A shadow below.
  const Image shadowed = drawn(disc, Size(200, 200), false, 1, [](GraphicsContext& c) {
    c.setShadow(Shadow{Size(0, -30), 0, Color::deviceRGB(1, 0, 0, 1)});
  });
  EXPECT_EQ(pixelAt(shadowed, 100, 100).alpha(), 255);
  EXPECT_EQ(pixelAt(shadowed, 100, 100).red(), 0);
  EXPECT_EQ(pixelAt(shadowed, 100, 20), QColor(255, 0, 0));
  EXPECT_EQ(pixelAt(shadowed, 100, 175).alpha(), 0);
}

// Coverage is laid straight onto the painter's picture when nothing but source over applies;
// with a clip (the same pixels, the whole picture) it goes through the painter as a picture.
// Both give the same bits, over a background of every kind of pixel.
TEST(PathRasterizerTest, BlendingIntoThePictureMatchesThePainter) {
  QImage background(240, 200, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < background.height(); ++y)
    for (int x = 0; x < background.width(); ++x)
      background.setPixel(x, y, qPremultiply(qRgba(x % 256, (y * 3) % 256, (x * y) % 256, (x + 2 * y) % 256)));
  QPainterPath star;
  for (int i = 0; i < 600; ++i) {
    const double a = 2 * M_PI * i / 600, k = i % 2 ? 0.6 : 1;
    const QPointF v(120 + 100 * k * std::cos(a), 100 + 90 * k * std::sin(a));
    if (i == 0)
      star.moveTo(v);
    else
      star.lineTo(v);
  }
  star.closeSubpath();
  QPen pen(QColor(20, 200, 90, 200), 3);
  pen.setJoinStyle(Qt::BevelJoin);
  for (const QColor& colour : {QColor(230, 80, 40, 150), QColor(10, 20, 250, 255)}) {
    for (Qt::FillRule rule : {Qt::WindingFill, Qt::OddEvenFill}) {
      star.setFillRule(rule);
      QImage images[2] = {background.copy(), background.copy()};
      for (int k = 0; k < 2; ++k) {
        QPainter p(&images[k]);
        p.setRenderHint(QPainter::Antialiasing);
        if (k == 1) p.setClipRect(images[k].rect());
        ASSERT_TRUE(raster::fillPath(p, star, QTransform(), colour));
        ASSERT_TRUE(raster::strokePath(p, star, QTransform(), pen));
      }
      EXPECT_TRUE(images[0] == images[1]) << colour.name().toStdString() << " rule " << int(rule);
      EXPECT_FALSE(images[0] == background);
    }
  }
}

// The loops built for AVX2 give the plain build's bits: fills of both rules and strokes of each
// join, with and without the four-row vector code, straight onto a background of every kind of
// pixel and through a clip.
TEST(PathRasterizerTest, WideCodeGivesThePlainBits) {
  QImage background(260, 230, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < background.height(); ++y)
    for (int x = 0; x < background.width(); ++x)
      background.setPixel(x, y, qPremultiply(qRgba((x * 7) % 256, (y * 5) % 256, (x + y) % 256, (x * y + 40) % 256)));
  QPainterPath star = polygon(Point(128, 112), 150, 110, 900, 0.35f).toQPainterPath();
  const QTransform rotated = QTransform().translate(6, -4).rotate(-9);
  for (Qt::PenJoinStyle join : {Qt::RoundJoin, Qt::BevelJoin, Qt::MiterJoin})
    for (Qt::FillRule rule : {Qt::WindingFill, Qt::OddEvenFill})
      for (bool clipped : {false, true})
        for (bool vectorRows : {true, false}) {
          star.setFillRule(rule);
          QPen pen(QColor(20, 90, 230, 170), 3.2);
          pen.setJoinStyle(join);
          std::array<QImage, 2> images;
          for (int k = 0; k < 2; ++k) {
            raster::setWideCode(k == 0);
            raster::setVectorRows(vectorRows);
            images[size_t(k)] = background.copy();
            QPainter p(&images[size_t(k)]);
            p.setRenderHint(QPainter::Antialiasing);
            if (clipped) p.setClipRect(QRect(10, 15, 230, 190));
            EXPECT_TRUE(raster::fillPath(p, star, rotated, QColor(250, 120, 30, 200)));
            EXPECT_TRUE(raster::strokePath(p, star, rotated, pen));
          }
          raster::setWideCode(true);
          raster::setVectorRows(true);
          EXPECT_TRUE(images[0] == images[1])
              << "join " << int(join) << " rule " << int(rule) << " clipped " << clipped << " vector rows " << vectorRows;
          EXPECT_FALSE(images[0] == background);
        }
}

// Steep edges, and flat ones of up to two columns a row, are worked four rows at a time in
// vector code; the plain loops give the same bits, for fills of both rules and for strokes, also
// for edges that end on the picture's side after whole groups of rows (where a step may round
// past the side and is clamped).
TEST(PathRasterizerTest, VectorRowsGiveThePlainLoopsBits) {
  // The same drawing with the vector rows and with the plain loops.
  auto bothWays = [](QSize size, const std::function<bool(QPainter&)>& draw) {
    std::array<QImage, 2> images;
    for (int k = 0; k < 2; ++k) {
      raster::setVectorRows(k == 0);
      images[size_t(k)] = QImage(size, QImage::Format_ARGB32_Premultiplied);
      images[size_t(k)].fill(Qt::transparent);
      QPainter p(&images[size_t(k)]);
      p.setRenderHint(QPainter::Antialiasing);
      EXPECT_TRUE(draw(p));
    }
    raster::setVectorRows(true);
    return images;
  };

  QPainterPath teeth;
  teeth.moveTo(60, 10);
  for (int k = 0; k < 150; ++k) {
    const double m = 0.6 + 0.35 * std::fmod(k * 0.618034, 1.0);  // dx/dy, rarely exact in binary
    teeth.lineTo(8 * m, 20 + 12 * k);  // crosses x = 0 exactly 8 rows further down
    teeth.lineTo(-m, 29 + 12 * k);
  }
  teeth.lineTo(60, 1850);
  teeth.closeSubpath();
  const auto teethImages = bothWays(QSize(64, 1860), [&](QPainter& p) {
    return raster::fillPath(p, teeth, QTransform(), QColor(0, 0, 0));
  });
  EXPECT_TRUE(teethImages[0] == teethImages[1]);

  // Reaches past the left and the bottom of the picture, so some edges run along its sides.
  QPainterPath star = polygon(Point(100, 110), 120, 125, 700, 0.55f).toQPainterPath();
  QPen pen(QColor(30, 60, 200, 180), 2.5);
  pen.setJoinStyle(Qt::RoundJoin);
  const QTransform rotated = QTransform().translate(8, -6).rotate(7);
  for (Qt::FillRule rule : {Qt::WindingFill, Qt::OddEvenFill}) {
    star.setFillRule(rule);
    const auto images = bothWays(QSize(230, 210), [&](QPainter& p) {
      return raster::fillPath(p, star, rotated, QColor(240, 170, 20, 220)) &&
             raster::strokePath(p, star, rotated, pen);
    });
    EXPECT_TRUE(images[0] == images[1]) << "rule " << int(rule);
    EXPECT_GT(qAlpha(images[0].pixel(100, 100)), 0);
  }
}

// Large outlines drawn straight into the picture are worked in groups of rows on the row runner's
// threads. A runner that starts every group on a thread of its own, the last first, gives the
// bits of drawing in one go: fills of both rules and strokes of each join, outlines reaching past
// the picture, a box that starts inside it, long edges crossing many groups, heights that end
// inside a group. (Small outlines and drawings through a clip stay on the caller's thread.)
std::atomic<int> gGroupsRun{0};
void everyGroupOnItsOwnThread(int rows, const graphics::RowWork& work, int bandRows) {
  std::vector<std::thread> threads;
  for (int first = (rows - 1) / bandRows * bandRows; first >= 0; first -= bandRows)
    threads.emplace_back([&work, first, rows, bandRows] {
      ++gGroupsRun;
      work(first, std::min(rows, first + bandRows));
    });
  for (std::thread& t : threads) t.join();
}

TEST(PathRasterizerTest, GroupsOfRowsOnThreadsGiveTheOneThreadBits) {
  QPainterPath teeth;  // long steep edges down the whole height
  teeth.moveTo(300, 5);
  for (int k = 0; k < 140; ++k) {
    teeth.lineTo(40 + 3 * std::fmod(k * 0.618034, 1.0), 8 + 4.3 * k);
    teeth.lineTo(560, 10 + 4.3 * k);
  }
  teeth.closeSubpath();
  const struct {
    const char* name;
    QPainterPath path;
    QTransform world;
    bool stroke;
    Qt::PenJoinStyle join;
    Qt::FillRule rule;
  } cases[] = {
      {"star filled", polygon(Point(300, 230), 280, 210, 1000, 0.3f).toQPainterPath(), QTransform(), false,
       Qt::RoundJoin, Qt::WindingFill},
      {"star even-odd, rotated", polygon(Point(300, 230), 280, 210, 900, 0.5f).toQPainterPath(),
       QTransform().translate(9, -5).rotate(-6), false, Qt::RoundJoin, Qt::OddEvenFill},
      {"star stroked round", polygon(Point(300, 230), 270, 200, 1000, 0.3f).toQPainterPath(), QTransform(), true,
       Qt::RoundJoin, Qt::WindingFill},
      {"star stroked miter", polygon(Point(300, 230), 270, 200, 600, 0.6f).toQPainterPath(), QTransform(), true,
       Qt::MiterJoin, Qt::WindingFill},
      {"star stroked bevel, past every side", polygon(Point(300, 230), 340, 260, 800, 0.8f).toQPainterPath(),
       QTransform().rotate(3), true, Qt::BevelJoin, Qt::WindingFill},
      {"box starting inside the picture", polygon(Point(330, 260), 240, 170, 700, 0.4f).toQPainterPath(),
       QTransform(), false, Qt::RoundJoin, Qt::WindingFill},
      {"teeth", teeth, QTransform(), false, Qt::RoundJoin, Qt::WindingFill},
      {"teeth stroked", teeth, QTransform(), true, Qt::RoundJoin, Qt::WindingFill},
  };
  QImage background(620, 473, QImage::Format_ARGB32_Premultiplied);  // 473 rows: the last group is short
  for (int y = 0; y < background.height(); ++y)
    for (int x = 0; x < background.width(); ++x)
      background.setPixel(x, y, qPremultiply(qRgba((x * 3) % 256, (y * 7) % 256, (x + 2 * y) % 256, (x * y + 90) % 256)));
  graphics::setRowRunner(&everyGroupOnItsOwnThread);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QPainterPath path = c.path;
    path.setFillRule(c.rule);
    QPen pen(QColor(20, 90, 230, 170), 3.2);
    pen.setJoinStyle(c.join);
    std::array<QImage, 2> images;
    const int groupsBefore = gGroupsRun;
    for (int k = 0; k < 2; ++k) {
      raster::setParallelBands(k == 1);
      images[size_t(k)] = background.copy();
      QPainter p(&images[size_t(k)]);
      p.setRenderHint(QPainter::Antialiasing);
      EXPECT_TRUE(c.stroke ? raster::strokePath(p, path, c.world, pen)
                           : raster::fillPath(p, path, c.world, QColor(250, 120, 30, 200)));
    }
    raster::setParallelBands(true);
    EXPECT_GT(gGroupsRun - groupsBefore, 4);
    EXPECT_TRUE(images[0] == images[1]);
    EXPECT_FALSE(images[0] == background);
  }
  // A small outline is drawn on the caller's thread.
  const int groupsBefore = gGroupsRun;
  QImage small(200, 160, QImage::Format_ARGB32_Premultiplied);
  small.fill(Qt::transparent);
  {
    QPainter p(&small);
    p.setRenderHint(QPainter::Antialiasing);
    EXPECT_TRUE(raster::fillPath(p, polygon(Point(100, 80), 90, 70, 600, 0.7f).toQPainterPath(), QTransform(),
                                 QColor(0, 0, 0)));
  }
  EXPECT_EQ(gGroupsRun, groupsBefore);
  graphics::setRowRunner(nullptr);
}

}  // namespace
}  // namespace tvx
