// Pictures: drawing with a source rect and fraction, upright placement, offscreen drawing,
// files and sizes.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "PixelProbe.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsContext.h"

namespace tvx {
namespace {

using test::pixelAt;
using test::premultipliedAt;
using test::Premultiplied;

// A 4 × 2 point picture: left half red, right half green; its top row (y = 1) has a blue
// pixel at the far left.
Image sample() {
  Image img(Size(4, 2));
  ImageFocus focus(img);
  Color::deviceRGB(1, 0, 0).set();
  rectFill(Rect(0, 0, 2, 2));
  Color::deviceRGB(0, 1, 0).set();
  rectFill(Rect(2, 0, 2, 2));
  Color::deviceRGB(0, 0, 1).set();
  rectFill(Rect(0, 1, 1, 1));
  return img;
}

TEST(Image, OffscreenDrawingThroughLockFocus) {
  Image img = sample();
  QImage px = img.qimage();
  EXPECT_EQ(px.pixelColor(0, 0), QColor(0, 0, 255));  // top-left pixel of the QImage
  EXPECT_EQ(px.pixelColor(0, 1), QColor(255, 0, 0));
  EXPECT_EQ(px.pixelColor(3, 1), QColor(0, 255, 0));
  EXPECT_EQ(GraphicsContext::current(), nullptr);
}

TEST(Image, LockFocusNestsAndRestoresTheOuterContext) {
  Image outer(Size(2, 2)), inner(Size(2, 2));
  outer.lockFocus();
  GraphicsContext* outerCtx = GraphicsContext::current();
  inner.lockFocus();
  EXPECT_NE(GraphicsContext::current(), outerCtx);
  EXPECT_EQ(GraphicsContext::current()->image(), inner);
  inner.unlockFocus();
  EXPECT_EQ(GraphicsContext::current(), outerCtx);
  outer.unlockFocus();
  EXPECT_EQ(GraphicsContext::current(), nullptr);

  LogCapture log;
  outer.unlockFocus();
  EXPECT_TRUE(log.contains(QStringLiteral("without lockFocus")));
}

TEST(Image, DrawnUprightIntoTheDestination) {
  Image img = sample();
  Image target(Size(8, 4));
  GraphicsContext ctx(target);
  ctx.drawImage(img, Rect(0, 0, 8, 4), Rect(), CompositingOperation::SourceOver, 1);
  // The picture's top row lands at the top of the destination (high y).
  EXPECT_EQ(pixelAt(target, 0, 3), QColor(0, 0, 255));
  EXPECT_EQ(pixelAt(target, 0, 0), QColor(255, 0, 0));
  EXPECT_EQ(pixelAt(target, 7, 0), QColor(0, 255, 0));
}

TEST(Image, SourceRectIsInPointsFromTheBottomAndFractionFades) {
  Image img = sample();
  Image target(Size(4, 4));
  GraphicsContext ctx(target);
  ctx.setImageInterpolation(ImageInterpolation::None);
  // The right half, drawn over the whole target at half strength.
  ctx.drawImage(img, Rect(0, 0, 4, 4), Rect(2, 0, 2, 2), CompositingOperation::SourceOver, 0.5f);
  Premultiplied p = premultipliedAt(target, 1, 1);
  EXPECT_NEAR(p.g, 0.5, 0.01);
  EXPECT_NEAR(p.a, 0.5, 0.01);
  EXPECT_EQ(p.r, 0);
  // The bottom-left point only: red (the blue pixel is above it).
  Image second(Size(2, 2));
  GraphicsContext c2(second);
  c2.drawImage(img, Rect(0, 0, 2, 2), Rect(0, 0, 1, 1), CompositingOperation::Copy, 1);
  EXPECT_EQ(pixelAt(second, 1, 1), QColor(255, 0, 0));
  // At a point, the source rect's size is kept.
  Image third(Size(6, 6));
  GraphicsContext c3(third);
  c3.drawImageAtPoint(img, Point(3, 3), Rect(0, 1, 1, 1), CompositingOperation::SourceOver, 1);
  EXPECT_EQ(pixelAt(third, 3, 3), QColor(0, 0, 255));
  EXPECT_EQ(pixelAt(third, 4, 3).alpha(), 0);
  EXPECT_EQ(pixelAt(third, 3, 4).alpha(), 0);
}

TEST(Image, FlippedPictureShowsUpsideDown) {
  Image img = sample();
  img.setFlipped(true);
  Image target(Size(4, 2));
  GraphicsContext ctx(target);
  ctx.drawImage(img, Rect(0, 0, 4, 2), Rect(), CompositingOperation::SourceOver, 1);
  EXPECT_EQ(pixelAt(target, 0, 0), QColor(0, 0, 255));
}

TEST(Image, ZeroFractionOrEmptyDestinationDrawNothing) {
  Image img = sample();
  Image target(Size(4, 4));
  GraphicsContext ctx(target);
  ctx.drawImage(img, Rect(0, 0, 4, 4), Rect(), CompositingOperation::Copy, 0);
  ctx.drawImage(img, Rect(0, 0, 0, 4), Rect(), CompositingOperation::Copy, 1);
  ctx.drawImage(Image(), Rect(0, 0, 4, 4), Rect(), CompositingOperation::Copy, 1);
  EXPECT_EQ(pixelAt(target, 1, 1).alpha(), 0);
}

TEST(Image, SizesAndFiles) {
  EXPECT_FALSE(Image(Size(0, 5)).isValid());
  Image half(Size(10.5f, 3));
  EXPECT_EQ(half.pixelSize(), QSize(11, 3));

  QTemporaryDir dir;
  QImage px(300, 150, QImage::Format_ARGB32);
  px.fill(Qt::red);
  px.setDotsPerMeterX(5906);  // 150 dpi
  px.setDotsPerMeterY(5906);
  const QString hiRes = dir.filePath(QStringLiteral("hires.png"));
  ASSERT_TRUE(px.save(hiRes));
  Image loaded = Image::fromFile(hiRes);
  ASSERT_TRUE(loaded.isValid());
  EXPECT_EQ(loaded.pixelSize(), QSize(300, 150));
  EXPECT_NEAR(loaded.size().width, 144, 0.1);  // 300 pixels at 150 dpi
  EXPECT_NEAR(loaded.size().height, 72, 0.1);

  // TIFF round trip through data.
  QByteArray tiff = sample().tiffRepresentation();
  ASSERT_FALSE(tiff.isEmpty());
  Image back = Image::fromData(tiff);
  ASSERT_TRUE(back.isValid());
  EXPECT_EQ(back.qimage().pixelColor(0, 0), QColor(0, 0, 255));

  LogCapture log;
  EXPECT_FALSE(Image::fromFile(dir.filePath(QStringLiteral("missing.png"))).isValid());
  EXPECT_TRUE(log.contains(QStringLiteral("QImageReader::read error")));
}

// The value of a TIFF's Compression tag (259) in its first directory; -1 when there is none.
int tiffCompression(const QByteArray& tiff) {
  if (tiff.size() < 8) return -1;
  const bool little = tiff.startsWith("II");
  auto u16 = [&](qsizetype at) {
    const auto b = [&](qsizetype i) { return quint16(uchar(tiff.at(at + i))); };
    return little ? quint16(b(0) | b(1) << 8) : quint16(b(0) << 8 | b(1));
  };
  auto u32 = [&](qsizetype at) { return little ? quint32(u16(at) | quint32(u16(at + 2)) << 16) : quint32(quint32(u16(at)) << 16 | u16(at + 2)); };
  const qsizetype ifd = u32(4);
  if (ifd + 2 > tiff.size()) return -1;
  for (int i = 0; i < u16(ifd); ++i) {
    const qsizetype entry = ifd + 2 + 12 * i;
    if (entry + 12 > tiff.size()) return -1;
    if (u16(entry) == 259) return u16(entry + 8);
  }
  return -1;
}

TEST(Image, TiffDataIsLzwCompressedAndKeepsEveryPixel) {
  // A picture like a composition's preview: a gradient under a shape, 1920 × 1080.
  Image picture(Size(1920, 1080), 1);
  {
    ImageFocus focus(picture);
    GraphicsContext* ctx = GraphicsContext::current();
    for (int row = 0; row < 1080; row += 4) {
      ctx->setFillColor(Color::deviceRGB(0.2f, 0.3f, float(row) / 1080, 1));
      ctx->fillRect(Rect(0, float(row), 1920, 4));
    }
    ctx->setFillColor(Color::deviceRGB(1, 0.5f, 0, 0.7f));
    ctx->fillRect(Rect(400, 300, 640, 480));
  }
  const QByteArray tiff = picture.tiffRepresentation();
  ASSERT_FALSE(tiff.isEmpty());
  EXPECT_EQ(tiffCompression(tiff), 5) << "LZW";
  EXPECT_LT(tiff.size(), 1920 * 1080 * 4 / 8) << tiff.size() << " bytes";
  const Image back = Image::fromData(tiff);
  ASSERT_TRUE(back.isValid());
  EXPECT_EQ(back.pixelSize(), QSize(1920, 1080));
  EXPECT_EQ(back.qimage().convertToFormat(QImage::Format_ARGB32), picture.qimage().convertToFormat(QImage::Format_ARGB32));
}

TEST(Image, CopiesShareThePictureUntilCopied) {
  Image a(Size(2, 2));
  Image b = a;
  Image c = a.copy();
  {
    ImageFocus f(b);
    rectFill(Rect(0, 0, 2, 2));
  }
  EXPECT_EQ(pixelAt(a, 0, 0).alpha(), 255);
  EXPECT_EQ(pixelAt(c, 0, 0).alpha(), 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(Image, ASnapshotTakenWhileDrawingStaysPut) {
  Image img(Size(2, 2));
  GraphicsContext ctx(img);
  QImage before = img.qimage();
  ctx.fillRect(Rect(0, 0, 2, 2));
  EXPECT_EQ(before.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(img.qimage().pixelColor(0, 0).alpha(), 255);
}

// A picture marked opaque draws as the same picture unmarked: laid down unscaled at whole
// pixels (partly off the canvas), zoomed over the whole canvas, and scaled, faded and clipped
// through the painter; drawing into it takes the mark back.
TEST(Image, OpaquePictureDrawsAsItsUnmarkedTwin) {
  QImage pixels(40, 30, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) pixels.setPixel(x, y, qRgba(x * 6, y * 8, (x * y) % 256, 255));
  const Image plain = Image::fromQImage(pixels);
  Image opaque = Image::fromQImage(pixels);
  opaque.setOpaque();
  ASSERT_TRUE(opaque.isOpaque());
  struct Case {
    const char* name;
    Rect destination;
    float fraction;
    bool clipped;
    int tolerance;  // sampled by our own code, not the painter's: its positions may round apart
    Rect source = Rect();
  };
  const Case cases[] = {{"whole pixels, partly outside", Rect(-7, 12, 40, 30), 1, false, 0},
                        {"a part at whole pixels", Rect(-3, 6, 17, 21), 1, false, 0, Rect(9, 4, 17, 21)},
                        {"scaled", Rect(3.5f, 2, 61, 33), 1, false, 1},
                        {"zoomed over the whole canvas", Rect(-20.3f, -15.6f, 98, 74), 1, false, 3},
                        {"faded", Rect(5, 5, 40, 30), 0.4f, false, 1},
                        {"clipped", Rect(5, 5, 40, 30), 1, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto draw = [&](const Image& picture) {
      Image canvas(Size(50, 40));
      ImageFocus focus(canvas);
      GraphicsContext* ctx = GraphicsContext::current();
      ctx->setFillColor(Color::deviceRGB(0.1f, 0.6f, 0.3f, 0.5f));
      ctx->fillRect(Rect(0, 0, 50, 40));
      if (c.clipped) ctx->clipToPath(Path::withOvalInRect(Rect(8, 6, 30, 25)));
      picture.drawInRect(c.destination, c.source, CompositingOperation::SourceOver, c.fraction);
      return canvas.qimage();
    };
    const QImage expected = draw(plain), drawn = draw(opaque);
    int worst = 0;
    for (int y = 0; y < expected.height(); ++y)
      for (int x = 0; x < expected.width(); ++x) {
        const QRgb a = expected.pixel(x, y), b = drawn.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                          std::abs(qAlpha(a) - qAlpha(b))});
      }
    EXPECT_LE(worst, c.tolerance);
  }
  {
    ImageFocus focus(opaque);
  }
  EXPECT_FALSE(opaque.isOpaque());
}

}  // namespace
}  // namespace tvx
