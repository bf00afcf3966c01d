// The drawing context on real pixels: orientation, graphics state, fills, strokes, shadows,
// ramps and compositing.

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <functional>

#include "PixelProbe.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

using test::near;
using test::pixelAt;
using test::premultipliedAt;
using test::Premultiplied;

struct Canvas {
  explicit Canvas(float w, float h, float scale = 1) : image(Size(w, h), scale), ctx(image) {}
  Image image;
  GraphicsContext ctx;
};

TEST(GraphicsContext, OriginIsBottomLeftWithYUp) {
  Canvas c(10, 10);
  c.ctx.setFillColor(Color::deviceRGB(1, 0, 0));
  c.ctx.fillRect(Rect(0, 0, 3, 2));
  QImage img = c.image.qimage();
  EXPECT_EQ(img.pixelColor(0, 9), QColor(255, 0, 0));  // bottom row of the QImage
  EXPECT_EQ(img.pixelColor(2, 8), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(0, 7).alpha(), 0);
  EXPECT_EQ(img.pixelColor(3, 9).alpha(), 0);
  EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);  // top row untouched
}

TEST(GraphicsContext, ScaledPictureKeepsPointsAsUserUnits) {
  Canvas c(10, 10, 2);
  EXPECT_EQ(c.image.pixelSize(), QSize(20, 20));
  c.ctx.setFillColor(Color::deviceRGB(0, 0, 1));
  c.ctx.fillRect(Rect(0, 0, 1, 1));
  QImage img = c.image.qimage();
  EXPECT_EQ(img.pixelColor(1, 19), QColor(0, 0, 255));  // one point = two pixels
  EXPECT_EQ(img.pixelColor(2, 19).alpha(), 0);
}

TEST(GraphicsContext, CurrentContextStack) {
  EXPECT_EQ(GraphicsContext::current(), nullptr);
  Canvas a(4, 4), b(4, 4);
  {
    GraphicsContextScope sa(a.ctx);
    EXPECT_EQ(GraphicsContext::current(), &a.ctx);
    {
      GraphicsContextScope sb(b.ctx);
      EXPECT_EQ(GraphicsContext::current(), &b.ctx);
      Color::deviceRGB(0, 1, 0).set();
      Path::withRect(Rect(0, 0, 4, 4)).fill();
    }
    EXPECT_EQ(GraphicsContext::current(), &a.ctx);
  }
  EXPECT_EQ(GraphicsContext::current(), nullptr);
  EXPECT_EQ(pixelAt(b.image, 1, 1), QColor(0, 255, 0));
  EXPECT_EQ(pixelAt(a.image, 1, 1).alpha(), 0);
}

// Each piece of the graphics state comes back after a save / change / restore.
TEST(GraphicsContext, SaveAndRestoreEachStatePiece) {
  struct Piece {
    const char* name;
    std::function<void(GraphicsContext&)> change;
    std::function<bool(const GraphicsContext&)> isOriginal;
  };
  const Piece pieces[] = {
      {"transform", [](GraphicsContext& c) { c.translate(3, 4); },
       [](const GraphicsContext& c) { return c.transform().isIdentity(); }},
      {"clip", [](GraphicsContext& c) { c.clipToRect(Rect(1, 1, 2, 2)); },
       [](const GraphicsContext& c) { return !c.hasClip() && c.clipBoundingBox() == Rect(0, 0, 8, 8); }},
      {"shadow", [](GraphicsContext& c) { c.setShadow({Size(1, -1), 2, Color::blackColor()}); },
       [](const GraphicsContext& c) { return !c.shadow().has_value(); }},
      {"operation", [](GraphicsContext& c) { c.setCompositingOperation(CompositingOperation::Xor); },
       [](const GraphicsContext& c) { return c.compositingOperation() == CompositingOperation::SourceOver; }},
      {"alpha", [](GraphicsContext& c) { c.setAlpha(0.25f); },
       [](const GraphicsContext& c) { return c.alpha() == 1; }},
      {"interpolation", [](GraphicsContext& c) { c.setImageInterpolation(ImageInterpolation::High); },
       [](const GraphicsContext& c) { return c.imageInterpolation() == ImageInterpolation::Default; }},
      {"font smoothing", [](GraphicsContext& c) { c.setShouldSmoothFonts(false); },
       [](const GraphicsContext& c) { return c.shouldSmoothFonts(); }},
      {"fill colour", [](GraphicsContext& c) { c.setFillColor(Color::redColor()); },
       [](const GraphicsContext& c) { return c.fillColor() == Color::blackColor(); }},
      {"stroke colour", [](GraphicsContext& c) { c.setStrokeColor(Color::redColor()); },
       [](const GraphicsContext& c) { return c.strokeColor() == Color::blackColor(); }},
      {"line width", [](GraphicsContext& c) { c.setLineWidth(7); },
       [](const GraphicsContext& c) { return c.lineWidth() == 1; }},
  };
  for (const Piece& p : pieces) {
    Canvas c(8, 8);
    c.ctx.saveGraphicsState();
    p.change(c.ctx);
    EXPECT_FALSE(p.isOriginal(c.ctx)) << p.name;
    c.ctx.restoreGraphicsState();
    EXPECT_TRUE(p.isOriginal(c.ctx)) << p.name;
  }
}

TEST(GraphicsContext, RestoredClipAndAlphaGoverningPixelsAgain) {
  Canvas c(8, 8);
  c.ctx.setFillColor(Color::deviceRGB(1, 0, 0));
  c.ctx.saveGraphicsState();
  c.ctx.clipToRect(Rect(0, 0, 2, 2));
  c.ctx.setAlpha(0.5f);
  c.ctx.fillRect(Rect(0, 0, 8, 8));
  EXPECT_NEAR(pixelAt(c.image, 1, 1).alphaF(), 0.5, 0.01);
  EXPECT_EQ(pixelAt(c.image, 5, 5).alpha(), 0);
  c.ctx.restoreGraphicsState();
  c.ctx.fillRect(Rect(4, 4, 4, 4));
  EXPECT_EQ(pixelAt(c.image, 5, 5), QColor(255, 0, 0));
}

TEST(GraphicsContext, UnbalancedRestoreIsLoggedAndIgnored) {
  LogCapture log;
  Canvas c(2, 2);
  c.ctx.translate(1, 1);
  c.ctx.restoreGraphicsState();
  EXPECT_TRUE(log.contains(QStringLiteral("without a saved state")));
  EXPECT_FALSE(c.ctx.transform().isIdentity());
}

TEST(GraphicsContext, ClipsIntersectAndFollowTheTransform) {
  Canvas c(20, 20);
  c.ctx.translate(10, 10);
  c.ctx.clipToRect(Rect(0, 0, 10, 10));  // upper right quarter
  c.ctx.setTransform(AffineTransform());
  c.ctx.clipToPath(Path::withOvalInRect(Rect(0, 0, 20, 20)));
  EXPECT_EQ(c.ctx.clipBoundingBox(), Rect(10, 10, 10, 10));
  c.ctx.setFillColor(Color::deviceRGB(0, 0, 1));
  c.ctx.fillRect(Rect(0, 0, 20, 20));
  EXPECT_EQ(pixelAt(c.image, 12, 12).alpha(), 255);
  EXPECT_EQ(pixelAt(c.image, 19, 19).alpha(), 0);  // outside the circle
  EXPECT_EQ(pixelAt(c.image, 5, 5).alpha(), 0);    // outside the quarter
}

TEST(GraphicsContext, EvenOddAndWindingFills) {
  Path p;
  p.appendRect(Rect(0, 0, 10, 10));
  p.appendRect(Rect(3, 3, 4, 4));
  for (WindingRule rule : {WindingRule::NonZero, WindingRule::EvenOdd}) {
    Canvas c(10, 10);
    p.setWindingRule(rule);
    c.ctx.fillPath(p);
    EXPECT_EQ(pixelAt(c.image, 1, 1).alpha(), 255);
    EXPECT_EQ(pixelAt(c.image, 5, 5).alpha(), rule == WindingRule::NonZero ? 255 : 0);
  }
  // The rule also decides clipping, and the current path takes the rule at the fill.
  Canvas c(10, 10);
  c.ctx.addRect(Rect(0, 0, 10, 10));
  c.ctx.addRect(Rect(3, 3, 4, 4));
  c.ctx.clipToCurrentPath(WindingRule::EvenOdd);
  EXPECT_TRUE(c.ctx.isPathEmpty());
  c.ctx.fillRect(Rect(0, 0, 10, 10));
  EXPECT_EQ(pixelAt(c.image, 5, 5).alpha(), 0);
  EXPECT_EQ(pixelAt(c.image, 1, 1).alpha(), 255);
}

int inkedRows(const Image& image, int column) {
  int n = 0;
  for (int y = 0; y < image.pixelSize().height(); ++y) n += pixelAt(image, column, y).alpha() > 0;
  return n;
}

TEST(GraphicsContext, HairlineIsOneDevicePixelAtAnyScale) {
  for (double scale : {1.0, 4.0}) {
    Canvas c(40, 40);
    c.ctx.scale(scale, scale);
    Path line;
    line.moveTo(0, 5.5f / scale);
    line.lineTo(40, 5.5f / scale);
    line.setLineWidth(0);
    c.ctx.strokePath(line);
    EXPECT_EQ(inkedRows(c.image, 2), 1) << "scale " << scale;
    EXPECT_GT(pixelAt(c.image, 2, 5).alpha(), 200);
  }
  Canvas wide(40, 40);
  Path line;
  line.moveTo(0, 5.5f);
  line.lineTo(40, 5.5f);
  line.setLineWidth(3);
  wide.ctx.strokePath(line);
  EXPECT_EQ(inkedRows(wide.image, 2), 3);
}

TEST(GraphicsContext, DashesAreInPoints) {
  Canvas c(40, 4);
  Path line;
  line.moveTo(0, 2);
  line.lineTo(40, 2);
  line.setLineWidth(2);
  line.setLineDash({4, 6}, 0);
  c.ctx.strokePath(line);
  EXPECT_GT(pixelAt(c.image, 1, 2).alpha(), 200);  // dash 0…4
  EXPECT_EQ(pixelAt(c.image, 6, 2).alpha(), 0);    // gap 4…10
  EXPECT_GT(pixelAt(c.image, 11, 2).alpha(), 200); // dash 10…14
}

TEST(GraphicsContext, CurrentPathPointsAreFixedWhenAdded) {
  Canvas c(20, 20);
  c.ctx.moveToPoint(Point(0, 0));
  c.ctx.translate(10, 0);  // applies to later points only
  c.ctx.addLineToPoint(Point(0, 10));
  c.ctx.addLineToPoint(Point(-10, 10));
  c.ctx.closePath();
  Path seen = c.ctx.currentPath();  // in today's user space
  EXPECT_EQ(seen.element(0).points[0], Point(-10, 0));
  c.ctx.fillCurrentPath();
  EXPECT_EQ(pixelAt(c.image, 2, 8).alpha(), 255);  // the triangle (0,0) (10,10) (0,10)
  EXPECT_EQ(pixelAt(c.image, 8, 2).alpha(), 0);
}

TEST(GraphicsContext, ShadowFallsUnderTheShapeAtItsOffset) {
  Canvas c(100, 100);
  c.ctx.setShadow({Size(10, -10), 0, Color::deviceRGB(0, 0, 0, 1)});
  c.ctx.setFillColor(Color::deviceRGB(1, 0, 0));
  c.ctx.fillRect(Rect(20, 40, 30, 30));
  EXPECT_EQ(pixelAt(c.image, 30, 50), QColor(255, 0, 0));  // the shape covers its shadow
  EXPECT_EQ(pixelAt(c.image, 55, 35), QColor(0, 0, 0));    // shadow: 10 right, 10 down
  EXPECT_EQ(pixelAt(c.image, 25, 35).alpha(), 0);
  EXPECT_EQ(pixelAt(c.image, 55, 65).alpha(), 0);
}

TEST(GraphicsContext, BlurredShadowFadesAndIgnoresTheTransform) {
  Canvas c(100, 100);
  c.ctx.translate(50, 50);
  c.ctx.rotateByDegrees(90);  // the offset stays in base space: still straight down
  c.ctx.setShadow({Size(0, -20), 8, Color::deviceRGB(0, 0, 1, 0.5f)});
  c.ctx.fillRect(Rect(-10, -10, 20, 20));
  Premultiplied centre = premultipliedAt(c.image, 50, 30);  // shadow centre, under nothing
  EXPECT_NEAR(centre.a, 0.5, 0.06);
  EXPECT_NEAR(centre.b, centre.a, 0.01);
  double edge = premultipliedAt(c.image, 50, 18).a;  // 2 points outside the shadow's edge
  EXPECT_GT(edge, 0.02);
  EXPECT_LT(edge, 0.25);
  EXPECT_EQ(premultipliedAt(c.image, 50, 2).a, 0);
  EXPECT_EQ(pixelAt(c.image, 50, 50), QColor(0, 0, 0));  // the shape itself
}

TEST(GraphicsContext, ShadowWithoutColourCastsNothing) {
  Canvas c(20, 20);
  c.ctx.setShadow({Size(5, -5), 0, Color()});
  c.ctx.fillRect(Rect(0, 10, 10, 10));
  EXPECT_EQ(pixelAt(c.image, 12, 7).alpha(), 0);
}

TEST(GraphicsContext, LinearGradientWithAndWithoutExtension) {
  Gradient g(Color::deviceRGB(1, 0, 0), Color::deviceRGB(0, 0, 1));
  Canvas c(100, 4);
  c.ctx.drawLinearGradient(g, Point(20, 0), Point(80, 0), 0);
  EXPECT_EQ(pixelAt(c.image, 10, 1).alpha(), 0);  // before the start: nothing
  EXPECT_EQ(pixelAt(c.image, 90, 1).alpha(), 0);
  QColor start = pixelAt(c.image, 20, 1), mid = pixelAt(c.image, 50, 1), end = pixelAt(c.image, 79, 1);
  EXPECT_GT(start.red(), 245);
  EXPECT_NEAR(mid.red(), 128, 6);
  EXPECT_NEAR(mid.blue(), 128, 6);
  EXPECT_GT(end.blue(), 245);

  Canvas e(100, 4);
  e.ctx.drawLinearGradient(g, Point(20, 0), Point(80, 0), GradientDrawsBeforeStart | GradientDrawsAfterEnd);
  EXPECT_EQ(pixelAt(e.image, 5, 1), QColor(255, 0, 0));
  EXPECT_EQ(pixelAt(e.image, 95, 1), QColor(0, 0, 255));
}

TEST(GraphicsContext, RadialGradientFromTheCentre) {
  Gradient g(Color::deviceRGB(1, 1, 1), Color::deviceRGB(0, 0, 0));
  Canvas c(40, 40);
  c.ctx.drawRadialGradient(g, Point(20, 20), 0, Point(20, 20), 20, 0);
  EXPECT_GT(pixelAt(c.image, 20, 20).red(), 240);
  EXPECT_NEAR(pixelAt(c.image, 30, 20).red(), 128, 10);
  EXPECT_EQ(pixelAt(c.image, 1, 1).alpha(), 0);  // outside the end circle
}

TEST(GraphicsContext, GradientAtAnAngleSpansTheRect) {
  Gradient g(Color::deviceRGB(0, 0, 0), Color::deviceRGB(1, 1, 1));
  Canvas c(10, 100);
  g.drawInRect(c.ctx, Rect(0, 0, 10, 100), 90);  // bottom to top
  EXPECT_LT(pixelAt(c.image, 5, 0).red(), 8);
  EXPECT_GT(pixelAt(c.image, 5, 99).red(), 247);
  EXPECT_NEAR(pixelAt(c.image, 5, 50).red(), 128, 6);
  EXPECT_FALSE(c.ctx.hasClip());
  EXPECT_NEAR(g.interpolatedColorAtLocation(0.25f).redComponent(), 0.25, 1e-6);
}

// One pixel, every operation: destination blue at alpha 0.5, source red at alpha 0.6.
TEST(GraphicsContext, CompositingOperationsOnOnePixel) {
  struct Case {
    CompositingOperation op;
    double r, g, b, a;  // premultiplied result
  };
  const Case cases[] = {
      {CompositingOperation::Clear, 0, 0, 0, 0},
      {CompositingOperation::Copy, 0.6, 0, 0, 0.6},
      {CompositingOperation::SourceOver, 0.6, 0, 0.2, 0.8},
      {CompositingOperation::SourceIn, 0.3, 0, 0, 0.3},
      {CompositingOperation::SourceOut, 0.3, 0, 0, 0.3},
      {CompositingOperation::SourceAtop, 0.3, 0, 0.2, 0.5},
      {CompositingOperation::DestinationOver, 0.3, 0, 0.5, 0.8},
      {CompositingOperation::DestinationIn, 0, 0, 0.3, 0.3},
      {CompositingOperation::DestinationOut, 0, 0, 0.2, 0.2},
      {CompositingOperation::DestinationAtop, 0.3, 0, 0.3, 0.6},
      {CompositingOperation::Xor, 0.3, 0, 0.2, 0.5},
      {CompositingOperation::PlusDarker, 0.3, 0, 0.2, 0.8},
      {CompositingOperation::Highlight, 0.6, 0, 0.2, 0.8},
      {CompositingOperation::PlusLighter, 0.6, 0, 0.5, 1.0},
  };
  for (const Case& k : cases) {
    for (bool viaImage : {false, true}) {
      Canvas c(1, 1);
      c.ctx.setFillColor(Color::deviceRGB(0, 0, 1, 0.5f));
      c.ctx.fillRect(Rect(0, 0, 1, 1), CompositingOperation::Copy);
      if (viaImage) {
        Image source(Size(1, 1));
        {
          ImageFocus focus(source);
          Color::deviceRGB(1, 0, 0, 0.6f).set();
          rectFill(Rect(0, 0, 1, 1));
        }
        c.ctx.drawImage(source, Rect(0, 0, 1, 1), Rect(), k.op, 1);
      } else {
        c.ctx.setCompositingOperation(k.op);
        c.ctx.setFillColor(Color::deviceRGB(1, 0, 0, 0.6f));
        c.ctx.fillRect(Rect(0, 0, 1, 1));
      }
      Premultiplied p = premultipliedAt(c.image, 0, 0);
      const char* how = viaImage ? "image" : "fill";
      EXPECT_TRUE(near(p.r, k.r) && near(p.g, k.g) && near(p.b, k.b) && near(p.a, k.a))
          << how << " op " << int(k.op) << ": got " << p.r << " " << p.g << " " << p.b << " " << p.a;
    }
  }
}

TEST(GraphicsContext, PlusDarkerOfOpaqueColoursAndInsideAClip) {
  Canvas c(2, 1);
  c.ctx.setFillColor(Color::deviceRGB(0.6f, 0.2f, 0.9f));
  c.ctx.fillRect(Rect(0, 0, 2, 1));
  c.ctx.clipToRect(Rect(0, 0, 1, 1));
  c.ctx.setCompositingOperation(CompositingOperation::PlusDarker);
  c.ctx.setFillColor(Color::deviceRGB(0.7f, 0.7f, 0.7f));
  c.ctx.fillRect(Rect(0, 0, 2, 1));
  Premultiplied in = premultipliedAt(c.image, 0, 0), out = premultipliedAt(c.image, 1, 0);
  EXPECT_TRUE(near(in.r, 0.3) && near(in.g, 0) && near(in.b, 0.6) && near(in.a, 1))
      << in.r << " " << in.g << " " << in.b;
  EXPECT_TRUE(near(out.r, 0.6) && near(out.g, 0.2) && near(out.b, 0.9));  // clipped away
  // The context keeps drawing normally afterwards.
  c.ctx.setCompositingOperation(CompositingOperation::Copy);
  c.ctx.setFillColor(Color::deviceRGB(0, 1, 0));
  c.ctx.fillRect(Rect(0, 0, 2, 1));
  EXPECT_EQ(pixelAt(c.image, 0, 0), QColor(0, 255, 0));
  EXPECT_TRUE(near(premultipliedAt(c.image, 1, 0).g, 0.2));
}

TEST(GraphicsContext, ShadowWithAnotherOperationActsOnShapeAndShadowTogether) {
  Canvas c(20, 20);
  c.ctx.setFillColor(Color::deviceRGB(0, 0, 1));
  c.ctx.fillRect(Rect(0, 0, 20, 20));
  c.ctx.setShadow({Size(5, 0), 0, Color::deviceRGB(0, 0, 0)});
  c.ctx.setCompositingOperation(CompositingOperation::DestinationOut);
  c.ctx.fillRect(Rect(5, 5, 5, 5));
  EXPECT_EQ(pixelAt(c.image, 6, 6).alpha(), 0);   // the shape punched out
  EXPECT_EQ(pixelAt(c.image, 12, 6).alpha(), 0);  // and its shadow too
  EXPECT_EQ(pixelAt(c.image, 17, 6).alpha(), 255);
}

// A drawing with a shadow is put on the target from its shadow's layer where nothing clips it;
// a clip that keeps the whole canvas makes the painter draw it again instead. Both give the
// same bits, over a background of every kind of pixel, for fills and strokes (of few and of
// many elements), translucent colours, the context's alpha and a picture laid over.
TEST(GraphicsContext, ShadowedDrawingsFromTheLayerMatchDrawingThemAgain) {
  QImage speckled(6, 5, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) speckled.setPixel(x, y, qRgba(x * 20, y * 30, 10, (x + y) % 3 ? 200 : 0));
  const Image picture = Image::fromQImage(speckled);
  Path star;
  for (int i = 0; i < 600; ++i) {
    const double a = i * 2 * M_PI / 600, radius = i % 2 ? 18 : 30;
    const Point p(float(50 + radius * std::cos(a)), float(40 + radius * std::sin(a)));
    if (i == 0) star.moveTo(p);
    else star.lineTo(p);
  }
  star.closePath();
  struct Case {
    const char* name;
    std::function<void(GraphicsContext&)> draw;
  };
  const Case cases[] = {
      {"opaque fill", [](GraphicsContext& c) { c.fillPath(Path::withOvalInRect(Rect(20.3f, 10.6f, 40, 33))); }},
      {"translucent stroke at alpha 0.6",
       [](GraphicsContext& c) {
         c.setAlpha(0.6f);
         c.setStrokeColor(Color::deviceRGB(0.9f, 0.2f, 0.1f, 0.7f));
         Path ring = Path::withOvalInRect(Rect(30.5f, 12.25f, 37, 41));
         ring.setLineWidth(3.5f);
         c.strokePath(ring);
       }},
      {"star filled", [&](GraphicsContext& c) { c.fillPath(star); }},
      {"star outlined",
       [&](GraphicsContext& c) {
         Path outline = star;
         outline.setLineWidth(3);
         c.strokePath(outline);
       }},
      {"picture scaled and faded",
       [&](GraphicsContext& c) { picture.drawInRect(Rect(12.5f, 9, 53, 41), Rect(), CompositingOperation::SourceOver, 0.7f); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto draw = [&](bool clipped) {
      Canvas c(90, 70);
      for (int i = 0; i < 9; ++i) {
        c.ctx.setFillColor(Color::deviceRGB(i * 0.11f, 1 - i * 0.1f, 0.5f, i % 3 == 0 ? 1.0f : i * 0.1f));
        c.ctx.fillRect(Rect(float(i * 10), 0, 10, 70));
      }
      if (clipped) c.ctx.clipToRect(Rect(0, 0, 90, 70));
      c.ctx.setFillColor(Color::deviceRGB(0.1f, 0.3f, 0.9f, 0.8f));
      c.ctx.setShadow({Size(4, -3), 5, Color::deviceRGB(0, 0, 0, 0.6f)});
      k.draw(c.ctx);
      return c.image.qimage().copy();
    };
    EXPECT_EQ(draw(false), draw(true));
  }
}

// A shadowed stroke is drawn in a layer as large as its bounds: sharp miters, square caps at a
// slant, dashes and thick round pens all land in it whole, as the same stroke drawn without a
// shadow (cast off the canvas here, so only the stroke itself shows).
TEST(GraphicsContext, ShadowedStrokesKeepEveryPixelOfTheStroke) {
  struct Case {
    const char* name;
    LineJoin join;
    LineCap cap;
    float width;
    bool dashed;
  };
  const Case cases[] = {{"sharp miter", LineJoin::Miter, LineCap::Butt, 6, false},
                        {"square caps at a slant", LineJoin::Bevel, LineCap::Square, 9, false},
                        {"dashed with square caps", LineJoin::Miter, LineCap::Square, 5, true},
                        {"thick and round", LineJoin::Round, LineCap::Round, 14, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Path zigzag;
    zigzag.moveTo(20, 20);
    zigzag.lineTo(60, 85);
    zigzag.lineTo(70, 20);
    zigzag.lineTo(100, 60);
    zigzag.setLineWidth(k.width);
    zigzag.setLineJoinStyle(k.join);
    zigzag.setLineCapStyle(k.cap);
    if (k.dashed) zigzag.setLineDash({7, 3}, 0);
    auto draw = [&](bool shadowed) {
      Canvas c(120, 110);
      c.ctx.setStrokeColor(Color::deviceRGB(0.8f, 0.1f, 0.2f, 1));
      if (shadowed) c.ctx.setShadow({Size(500, -500), 0, Color::deviceRGB(0, 0, 0, 1)});
      c.ctx.strokePath(zigzag);
      return c.image.qimage().copy();
    };
    const QImage plain = draw(false), layered = draw(true);
    int worst = 0;
    for (int y = 0; y < plain.height(); ++y)
      for (int x = 0; x < plain.width(); ++x)
        worst = std::max(worst, std::abs(qAlpha(plain.pixel(x, y)) - qAlpha(layered.pixel(x, y))));
    EXPECT_LE(worst, 1);
  }
}

// Outlines of horizontal and vertical lines (a marquee, a frame, helper lines and guides across
// the canvas) are laid down dash by dash, or as one rectangle for a solid line; they match the
// painter's own dashing and stroking of the same outline, whose phase runs on round the corners
// and starts again with each subpath, under the canvas's zoom too. (The painter joins a closed
// outline's last and first dashes at its start; that one pixel may differ.)
TEST(GraphicsContext, OutlinesOfAxisLinesMatchThePaintersStrokes) {
  struct Case {
    const char* name;
    std::function<void(Path&)> outline;
    float width, phase, zoom;
    bool dashed = true;
  };
  const auto line = [](Point a, Point b) {
    return [a, b](Path& p) {
      p.moveTo(a);
      p.lineTo(b);
    };
  };
  const Case cases[] = {
      {"rectangle", [](Path& p) { p = Path::withRect(Rect(10.5f, 12.25f, 150, 90)); }, 1.5f, 6, 1},
      {"rectangle zoomed, wide", [](Path& p) { p = Path::withRect(Rect(33.3f, 22.7f, 117.1f, 83.9f)); }, 3, 13.7f, 0.5f},
      {"open corners with a dash across each",
       [](Path& p) {
         p.moveTo(20, 20.5f);
         p.lineTo(95, 20.5f);
         p.lineTo(95, 110);
         p.lineTo(40.25f, 110);
       },
       2, 5, 1},
      {"two subpaths",
       [](Path& p) {
         p.moveTo(15, 30);
         p.lineTo(15, 120);
         p.lineTo(100, 120);
         p.moveTo(130.5f, 10);
         p.lineTo(130.5f, 90);
         p.lineTo(60, 90);
       },
       1.5f, 3, 1.25f},
      {"a horizontal line across, on a pixel edge", line({0, 70}, {180, 70}), 1.5f, 0, 1},
      {"a vertical line from the top down, zoomed", line({101.3f, 180}, {101.3f, -5}), 1.5f, 10, 0.75f},
      {"a line ending inside a dash", line({12.6f, 33.3f}, {167.1f, 33.3f}), 1, 4.5f, 1.1f},
      {"a solid vertical line", line({90, 0}, {90, 140}), 1.5f, 0, 1, false},
      {"a solid horizontal line, zoomed", line({-10, 50.2f}, {300, 50.2f}), 1.5f, 0, 0.6f, false},
  };
  const int w = 180, h = 140;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Path outline;
    k.outline(outline);
    outline.setLineWidth(k.width);
    if (k.dashed) outline.setLineDash({10, 10}, k.phase);
    Canvas c(w, h);
    c.ctx.setFillColor(Color::deviceRGB(0.2f, 0.4f, 0.6f, 1));
    c.ctx.fillRect(Rect(0, 0, w, h));
    c.ctx.scale(k.zoom, k.zoom);
    c.ctx.setStrokeColor(Color::whiteColor());
    c.ctx.strokePath(outline);
    const QImage ours = c.image.qimage().convertToFormat(QImage::Format_ARGB32_Premultiplied);

    QImage painters(w, h, QImage::Format_ARGB32_Premultiplied);
    painters.fill(Color::deviceRGB(0.2f, 0.4f, 0.6f, 1).toQColor());
    {
      QPainter p(&painters);
      p.setRenderHint(QPainter::Antialiasing);
      p.setTransform(QTransform::fromScale(k.zoom, k.zoom) * QTransform(1, 0, 0, -1, 0, h));
      QPen pen(Qt::white, k.width);
      pen.setCapStyle(Qt::FlatCap);
      pen.setJoinStyle(Qt::SvgMiterJoin);
      if (k.dashed) {
        pen.setDashPattern({10 / k.width, 10 / k.width});
        pen.setDashOffset(k.phase / k.width);
      }
      p.setPen(pen);
      p.drawPath(outline.toQPainterPath());
    }
    int differing = 0, painted = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const QRgb a = ours.pixel(x, y), b = painters.pixel(x, y);
        painted += qRed(b) > 60;
        differing += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 2;
      }
    EXPECT_GT(painted, 100);
    EXPECT_LE(differing, 1);
  }
}

}  // namespace
}  // namespace tvx
