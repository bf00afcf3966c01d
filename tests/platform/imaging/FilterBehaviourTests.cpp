// Filters with clear arithmetic: the Gaussian, colour controls, transitions, chroma key,
// tiles; and the conventions every filter shares (y-up geometry, chaining, inputs).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ImagingTestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/detail/ImageNode.h"

namespace tvx {
namespace {

using test::compareImages;
using test::patternImage;
using test::pixelAt;
using test::solidImage;

FilterRef make(const char* name) {
  FilterRef f = Filter::filterWithName(QString::fromLatin1(name));
  EXPECT_NE(f, nullptr) << name;
  return f;
}

QVariant img(const QImage& i) { return QVariant::fromValue(FilterImage(i)); }

double alphaSum(const QImage& i) {
  double s = 0;
  for (int y = 0; y < i.height(); ++y)
    for (int x = 0; x < i.width(); ++x) s += qAlpha(i.pixel(x, y));
  return s;
}

// ---- Gaussian blur ------------------------------------------------------------------------------

class GaussianBlur : public testing::TestWithParam<double> {};

TEST_P(GaussianBlur, KeepsTotalAlphaAndIsSymmetric) {
  const double radius = GetParam();
  // An opaque square in the middle of a transparent picture, large enough that the blurred
  // values stay well above the 8-bit step.
  const int side = 9 + 2 * int(radius), margin = 16, size = side + 2 * margin;
  QImage in(size, size, QImage::Format_ARGB32_Premultiplied);
  in.fill(Qt::transparent);
  for (int y = margin; y < margin + side; ++y)
    for (int x = margin; x < margin + side; ++x) in.setPixel(x, y, qRgba(255, 255, 255, 255));
  auto blur = make("CIGaussianBlur");
  blur->setValue(img(in), "inputImage");
  blur->setValue(radius, "inputRadius");
  FilterImage out = blur->outputImage();
  // The extent grows so that nothing of the blur is lost.
  FilterRect e = out.extent();
  EXPECT_LT(e.x(), -2 * radius);
  EXPECT_GT(e.maxX(), size + 2 * radius);
  QImage pixels = out.toImage();
  ASSERT_FALSE(pixels.isNull());
  EXPECT_NEAR(alphaSum(pixels), alphaSum(in), alphaSum(in) * 0.01);
  // Symmetric under both mirrors and the diagonal (up to rounding to 8 bits).
  EXPECT_LE(compareImages(pixels, pixels.mirrored(true, false)).maxDifference, 1);
  EXPECT_LE(compareImages(pixels, pixels.mirrored(false, true)).maxDifference, 1);
  QImage t(pixels.height(), pixels.width(), pixels.format());
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) t.setPixel(y, x, pixels.pixel(x, y));
  EXPECT_LE(compareImages(pixels, t).maxDifference, 1);
  // Spread out: the square's edge is lighter, the pixel beside it no longer transparent.
  int ox = int(-e.x()), mid = int(-e.x()) + size / 2;
  EXPECT_LT(qAlpha(pixels.pixel(ox + margin, mid)), 255);
  EXPECT_GT(qAlpha(pixels.pixel(ox + margin - 1, mid)), 0);
  EXPECT_GT(qAlpha(pixels.pixel(ox + margin, mid)), qAlpha(pixels.pixel(ox + margin - 2, mid)));
}

// Small radii use the sampled Gaussian, large ones the box approximation.
INSTANTIATE_TEST_SUITE_P(Radii, GaussianBlur, testing::Values(1.5, 4.0, 30.0));

TEST(GaussianBlurEdges, ZeroRadiusGivesTheInputAndHugeRadiiStayBounded) {
  QImage in = patternImage(40, 30);
  auto blur = make("CIGaussianBlur");
  blur->setValue(img(in), "inputImage");
  blur->setValue(0.0, "inputRadius");
  EXPECT_EQ(blur->outputImage().extent(), FilterRect(0, 0, 40, 30));
  EXPECT_TRUE(blur->outputImage().toImage() == in);
  // A radius from a damaged document is held to the filter's maximum and cropping works.
  blur->setValue(1e12, "inputRadius");
  EXPECT_EQ(blur->number("inputRadius"), 1000.0);
  QImage cropped = blur->outputImage().imageByCroppingToRect(FilterRect(0, 0, 40, 30)).toImage();
  ASSERT_EQ(cropped.size(), QSize(40, 30));
  EXPECT_LT(qAlpha(cropped.pixel(20, 15)), 8);  // spread thin over a huge area
}

// ---- colour controls ----------------------------------------------------------------------------

struct ColorCase {
  double saturation, brightness, contrast;
  QRgb in;
  QRgb expected;
};

class ColorControls : public testing::TestWithParam<ColorCase> {};

TEST_P(ColorControls, ProbePixels) {
  const ColorCase& c = GetParam();
  auto f = make("CIColorControls");
  f->setValue(img(solidImage(4, 4, c.in)), "inputImage");
  f->setValue(c.saturation, "inputSaturation");
  f->setValue(c.brightness, "inputBrightness");
  f->setValue(c.contrast, "inputContrast");
  QRgb p = qUnpremultiply(f->outputImage().toImage().pixel(1, 1));
  // Within 2 levels: half-transparent pixels are stored premultiplied in 8 bits.
  EXPECT_NEAR(qRed(p), qRed(c.expected), 2);
  EXPECT_NEAR(qGreen(p), qGreen(c.expected), 2);
  EXPECT_NEAR(qBlue(p), qBlue(c.expected), 2);
  EXPECT_EQ(qAlpha(p), qAlpha(c.expected));
}

// Luminance of (200, 100, 50): 0.2125·200 + 0.7154·100 + 0.0721·50 = 117.645.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorControls,
    testing::Values(ColorCase{1, 0, 1, qRgb(200, 100, 50), qRgb(200, 100, 50)},          // neutral
                    ColorCase{0, 0, 1, qRgb(200, 100, 50), qRgb(118, 118, 118)},         // grey
                    ColorCase{0.5, 0, 1, qRgb(200, 100, 50), qRgb(159, 109, 84)},        // halfway to grey
                    ColorCase{2, 0, 1, qRgb(100, 120, 110), qRgb(85, 125, 105)},         // more colour
                    ColorCase{1, 0.2, 1, qRgb(200, 100, 50), qRgb(251, 151, 101)},       // brighter
                    ColorCase{1, -1, 1, qRgb(200, 100, 50), qRgb(0, 0, 0)},              // black
                    ColorCase{1, 0, 2, qRgb(200, 100, 50), qRgb(255, 73, 0)},            // contrast about grey
                    ColorCase{1, 0, 0, qRgb(200, 100, 50), qRgb(128, 128, 128)},         // no contrast
                    ColorCase{1, 0.5, 1, qRgba(100, 50, 0, 128), qRgba(228, 178, 128, 128)}));  // alpha kept

// ---- transitions --------------------------------------------------------------------------------

struct TransitionCase {
  const char* name;
  const char* source;
  const char* target;
};

class Transition : public testing::TestWithParam<TransitionCase> {};

TEST_P(Transition, ShowsTheSourceAtTimeZeroAndTheTargetAtTimeOne) {
  const TransitionCase& c = GetParam();
  QImage a = patternImage(80, 60, 1), b = patternImage(80, 60, 7).mirrored(true, false);
  auto f = make(c.name);
  f->setValue(img(a), c.source);
  f->setValue(img(b), c.target);
  if (f->attributeDescription("inputExtent")) f->setValue(QVariant::fromValue(FilterVector(0, 0, 80, 60)), "inputExtent");
  if (f->attributeDescription("inputCenter")) f->setValue(QVariant::fromValue(FilterVector(40, 30)), "inputCenter");
  const FilterRect rect(0, 0, 80, 60);
  f->setValue(0.0, "inputTime");
  EXPECT_LE(compareImages(f->outputImage().render(rect), a).maxDifference, 1);
  f->setValue(1.0, "inputTime");
  EXPECT_LE(compareImages(f->outputImage().render(rect), b).maxDifference, 1);
  f->setValue(0.5, "inputTime");
  QImage mid = f->outputImage().render(rect);
  EXPECT_GT(compareImages(mid, a).changedFraction, 0.1);
  EXPECT_GT(compareImages(mid, b).changedFraction, 0.1);
  EXPECT_EQ(f->outputImage().extent(), rect);
}

INSTANTIATE_TEST_SUITE_P(All, Transition,
                         testing::Values(TransitionCase{"CICopyMachineTransition", "inputImage", "inputTargetImage"},
                                         TransitionCase{"CIPageCurlTransition", "inputImage", "inputTargetImage"},
                                         TransitionCase{"CIRippleTransition", "inputImage", "inputTargetImage"},
                                         TransitionCase{"WhiteTransition", "sourceImage", "destinationImage"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WhiteTransitionFilter, PassesThroughWhiteAndStartsAtTheOrigin) {
  auto f = make("WhiteTransition");
  QImage a = solidImage(20, 10, qRgb(255, 0, 0)), b = solidImage(20, 10, qRgb(0, 0, 255));
  f->setValue(QVariant::fromValue(FilterImage(a, QPointF(30, 40))), "sourceImage");
  f->setValue(img(b), "destinationImage");
  EXPECT_EQ(f->outputImage().extent(), FilterRect(0, 0, 20, 10));
  QImage mid = f->outputImage().toImage();  // default time 0.5: white
  EXPECT_EQ(mid.pixel(5, 5), qRgba(255, 255, 255, 255));
  f->setValue(0.25, "inputTime");
  EXPECT_EQ(f->outputImage().toImage().pixel(5, 5), qRgba(255, 128, 128, 255));
  f->setValue(0.0, "inputTime");
  EXPECT_EQ(f->outputImage().toImage().pixel(5, 5), qRgba(255, 0, 0, 255));
}

TEST(PageCurlFilter, ShowsTheBacksideOnTheCurl) {
  QImage a = solidImage(200, 100, qRgb(255, 0, 0)), b = solidImage(200, 100, qRgb(0, 0, 255));
  auto f = make("CIPageCurlTransition");
  f->setValue(img(a), "inputImage");
  f->setValue(img(b), "inputTargetImage");
  f->setValue(img(solidImage(200, 100, qRgb(0, 255, 0))), "inputBacksideImage");
  f->setValue(QVariant::fromValue(FilterVector(0, 0, 200, 100)), "inputExtent");
  f->setValue(20.0, "inputRadius");
  f->setValue(0.4, "inputTime");
  QImage out = f->outputImage().toImage();
  int red = 0, green = 0, blue = 0;
  for (int x = 0; x < 200; ++x) {
    QRgb p = out.pixel(x, 50);
    red += qRed(p) > 100, green += qGreen(p) > 100, blue += qBlue(p) > 100;
  }
  // The flat page on one side, the target on the other, the green back of the page between.
  EXPECT_GT(red, 40);
  EXPECT_GT(blue, 40);
  EXPECT_GT(green, 20);
}

// ---- chroma key ---------------------------------------------------------------------------------

TEST(ChromaKeyFilter, MakesTheKeyColourTransparent) {
  QImage in(30, 1, QImage::Format_ARGB32_Premultiplied);
  for (int x = 0; x < 10; ++x) in.setPixel(x, 0, qRgb(0, 255, 0));   // the key
  for (int x = 10; x < 20; ++x) in.setPixel(x, 0, qRgb(40, 230, 30)); // near it
  for (int x = 20; x < 30; ++x) in.setPixel(x, 0, qRgb(200, 30, 40)); // far from it
  auto f = make("ChromaKey");
  f->setValue(img(in), "inputImage");
  QImage out = f->outputImage().toImage();
  EXPECT_EQ(qAlpha(out.pixel(5, 0)), 0);
  // (40, 230, 30) lies 0.2 from the key: beyond threshold 0.1 + smoothing 0.1, so kept.
  EXPECT_EQ(out.pixel(15, 0), in.pixel(15, 0));
  EXPECT_EQ(out.pixel(25, 0), in.pixel(25, 0));
  // A wider smoothing makes the near colour partly transparent.
  f->setValue(0.3, "inputSmoothing");
  int a = qAlpha(f->outputImage().toImage().pixel(15, 0));
  EXPECT_GT(a, 0);
  EXPECT_LT(a, 255);
  // Another key colour.
  f->setValue(QVariant::fromValue(FilterColor(200 / 255.f, 30 / 255.f, 40 / 255.f)), "inputColor");
  out = f->outputImage().toImage();
  EXPECT_EQ(qAlpha(out.pixel(25, 0)), 0);
  EXPECT_EQ(qAlpha(out.pixel(5, 0)), 255);
}

// ---- tiles --------------------------------------------------------------------------------------

struct TileCase {
  const char* name;
  double width;
  double angle;
  // Lattice periods in units of width along the angle and along the second lattice direction.
  double periodA, periodB, angleB;
};

class Tile : public testing::TestWithParam<TileCase> {};

TEST_P(Tile, RepeatsWithItsPeriod) {
  const TileCase& c = GetParam();
  auto f = make(c.name);
  // A smooth picture, so that comparing points a fraction of a pixel apart is fair.
  QImage smooth(96, 72, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 72; ++y)
    for (int x = 0; x < 96; ++x) smooth.setPixel(x, y, qRgb(x * 2, y * 3, 255 - x - y));
  f->setValue(img(smooth), "inputImage");
  f->setValue(QVariant::fromValue(FilterVector(40, 30)), "inputCenter");
  f->setValue(c.width, "inputWidth");
  f->setValue(c.angle, "inputAngle");
  FilterImage out = f->outputImage();
  EXPECT_TRUE(out.extent().isInfinite());
  QImage area = out.render(FilterRect(-200, -200, 600, 600));
  ASSERT_FALSE(area.isNull());
  auto at = [&](double x, double y) { return pixelAt(area, int(std::floor(x)) + 200, int(std::floor(y)) + 200); };
  double ax = c.periodA * c.width * std::cos(c.angle), ay = c.periodA * c.width * std::sin(c.angle);
  double b = c.angle + c.angleB;
  double bx = c.periodB * c.width * std::cos(b), by = c.periodB * c.width * std::sin(b);
  int same = 0, total = 0;
  for (int y = -40; y < 120; y += 7)
    for (int x = -40; x < 140; x += 5) {
      // Points whose shift by a period lands on a whole pixel compare exactly; the others
      // are compared up to resampling.
      for (auto [dx, dy] : {std::pair{ax, ay}, std::pair{bx, by}, std::pair{2 * ax, 2 * ay}}) {
        QRgb p = at(x + 0.5, y + 0.5), q = at(x + 0.5 + dx, y + 0.5 + dy);
        ++total;
        if (std::abs(qRed(p) - qRed(q)) <= 8 && std::abs(qGreen(p) - qGreen(q)) <= 8 &&
            std::abs(qBlue(p) - qBlue(q)) <= 8 && std::abs(qAlpha(p) - qAlpha(q)) <= 8)
          ++same;
      }
    }
  EXPECT_GT(double(same) / total, 0.9);
  // Not constant: a shift by half a period differs.
  int differ = 0;
  for (int y = 0; y < 60; y += 3)
    for (int x = 0; x < 80; x += 3)
      differ += at(x + 0.5, y + 0.5) != at(x + 0.5 + ax / 2 + bx / 3, y + 0.5 + ay / 2 + by / 3);
  EXPECT_GT(differ, 50);
}

INSTANTIATE_TEST_SUITE_P(All, Tile,
                         testing::Values(TileCase{"CITriangleTile", 20, 0, 1, 1, M_PI / 3},
                                         TileCase{"CITriangleTile", 24, 0.5, 1, 1, M_PI / 3},
                                         TileCase{"CIParallelogramTile", 16, 0, 2, 2, M_PI / 2},
                                         TileCase{"CIParallelogramTile", 16, 0.3, 2, 2, M_PI / 2}),
                         [](const auto& info) { return std::string(info.param.name) + std::to_string(info.index); });

// ---- blurs that work row by row ----------------------------------------------------------------

struct PartCase {
  const char* name;
  QVariantMap settings;
};
void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }

class RenderedPart : public testing::TestWithParam<PartCase> {};

// Kernels that run over rows in blocks of pixels, with tables made per rendered rect, must not
// depend on where a pixel falls in the rect: a part rendered alone holds the same working values
// as that part of a larger render, also across the picture's edges.
TEST_P(RenderedPart, HoldsTheSameValuesAsTheWhole) {
  const PartCase& c = GetParam();
  auto f = make(c.name);
  f->setValue(QVariant::fromValue(FilterImage(patternImage(96, 72, 3), QPointF(-4, 3))), "inputImage");
  for (auto it = c.settings.begin(); it != c.settings.end(); ++it) f->setValue(it.value(), it.key());
  const FilterImage out = f->outputImage();
  const imaging::PixelRect all{-20, -15, 136, 106};
  const imaging::Plane whole = FilterImageAccess::renderPlane(out, all);
  ASSERT_EQ(whole.rect(), all);
  for (const imaging::PixelRect part : {imaging::PixelRect{3, 5, 41, 30}, imaging::PixelRect{-9, -2, 7, 70},
                                        imaging::PixelRect{50, 60, 53, 11}, imaging::PixelRect{17, 20, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << part.x << "," << part.y << " " << part.w << "x" << part.h);
    const imaging::Plane alone = FilterImageAccess::renderPlane(out, part);
    ASSERT_EQ(alone.rect(), part);
    int differing = 0;
    for (int j = part.y; j < part.maxY(); ++j)
      for (int i = part.x; i < part.maxX(); ++i) {
        const imaging::Vec4 a = alone.at(i, j), b = whole.at(i, j);
        differing += std::memcmp(&a, &b, sizeof a) != 0;
      }
    EXPECT_EQ(differing, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blurs, RenderedPart,
    testing::Values(PartCase{"CIZoomBlur", {{"inputCenter", QVariant::fromValue(FilterVector(40, 30))}}},
                    PartCase{"CIZoomBlur", {{"inputCenter", QVariant::fromValue(FilterVector(-30, 90))}, {"inputAmount", 60.0}}},
                    PartCase{"CIMotionBlur", {}},
                    PartCase{"CIMotionBlur", {{"inputRadius", 6.5}, {"inputAngle", 2.2}}},
                    PartCase{"CINoiseReduction", {}},
                    PartCase{"CINoiseReduction", {{"inputNoiseLevel", 0.1}, {"inputSharpness", 1.5}}}),
    [](const auto& info) { return std::string(info.param.name) + std::to_string(info.index); });

TEST(ZoomBlurFilter, StreaksRunTowardTheCentreAndGrowWithTheDistance) {
  // One white dot on black at (60, 20), the centre at (20, 20): the streak runs from the dot
  // toward the centre along the row, 20% of the distance long (8 pixels), and no further.
  QImage in(80, 40, QImage::Format_ARGB32_Premultiplied);
  in.fill(Qt::black);
  in.setPixel(60, 40 - 1 - 20, qRgb(255, 255, 255));  // filter-plane row 20
  auto f = make("CIZoomBlur");
  f->setValue(img(in), "inputImage");
  f->setValue(QVariant::fromValue(FilterVector(20.5, 20.5)), "inputCenter");
  const QImage out = f->outputImage().render(FilterRect(0, 0, 80, 40));
  auto lit = [&](int x, int y) { return qRed(out.pixel(x, 40 - 1 - y)) > 0; };
  // Pixels from the dot out to about 1.25 times its distance see it (the streak of a pixel at
  // distance d covers 0.8d .. d); nearer the centre and off the row nothing does.
  EXPECT_TRUE(lit(60, 20));
  EXPECT_TRUE(lit(66, 20));
  EXPECT_FALSE(lit(56, 20));
  EXPECT_FALSE(lit(75, 20));
  EXPECT_FALSE(lit(63, 23));
  // The dot's light spreads over the streak: its own pixel keeps only a small share.
  EXPECT_LT(qRed(out.pixel(60, 40 - 1 - 20)), 64);
}

// ---- shared conventions -------------------------------------------------------------------------

TEST(FilterGeometry, CentresAreMeasuredFromTheBottomLeft) {
  // A bump near the top-left corner (high y) changes only the top rows of the QImage.
  QImage in(60, 60, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) in.setPixel(x, y, qRgb(x * 4, y * 4, (x + y) % 2 ? 255 : 0));
  auto f = make("CIBumpDistortion");
  f->setValue(img(in), "inputImage");
  f->setValue(QVariant::fromValue(FilterVector(15, 45)), "inputCenter");
  f->setValue(10.0, "inputRadius");
  f->setValue(0.8, "inputScale");
  QImage out = f->outputImage().toImage();
  EXPECT_TRUE(out.copy(0, 30, 60, 30) == in.copy(0, 30, 60, 30));   // bottom half untouched
  EXPECT_FALSE(out.copy(0, 0, 30, 30) == in.copy(0, 0, 30, 30));    // top-left quarter bulges
  EXPECT_TRUE(out.copy(30, 0, 30, 30) == in.copy(30, 0, 30, 30));
}

TEST(FilterImageTest, PlacesCropsAndRendersInTheFilterPlane) {
  QImage in = patternImage(40, 20);
  FilterImage placed(in, QPointF(100, 50));
  EXPECT_EQ(placed.extent(), FilterRect(100, 50, 40, 20));
  EXPECT_TRUE(placed.toImage() == in);
  // Rendering a larger rect pads with transparent pixels; the bottom row is the rect's bottom.
  QImage padded = placed.render(FilterRect(90, 40, 60, 40));
  EXPECT_EQ(padded.size(), QSize(60, 40));
  EXPECT_EQ(pixelAt(padded, 10, 10), pixelAt(in, 0, 0));
  EXPECT_EQ(qAlpha(pixelAt(padded, 5, 5)), 0);
  // The bottom-left quarter in filter coordinates is the lower-left of the QImage.
  FilterImage quarter = placed.imageByCroppingToRect(FilterRect(100, 50, 20, 10));
  EXPECT_EQ(quarter.extent(), FilterRect(100, 50, 20, 10));
  EXPECT_TRUE(quarter.toImage() == in.copy(0, 10, 20, 10));
  EXPECT_TRUE(placed.imageByCroppingToRect(FilterRect(0, 0, 10, 10)).extent().isEmpty());
  // Infinite images render only through a crop.
  FilterImage red = FilterImage::imageWithColor(FilterColor(1, 0, 0, 1));
  EXPECT_TRUE(red.extent().isInfinite());
  EXPECT_TRUE(red.toImage().isNull());
  EXPECT_EQ(red.imageByCroppingToRect(FilterRect(0, 0, 3, 3)).toImage().pixel(1, 1), qRgb(255, 0, 0));
  LogCapture log;
  EXPECT_TRUE(red.render(FilterRect(0, 0, 100000, 100000)).isNull());
  EXPECT_TRUE(log.contains("too large"));
}

TEST(FilterChain, OutputsFeedTheNextFilterAndKeepTheirInputs) {
  QImage in = patternImage(64, 48);
  auto blur = make("CIGaussianBlur");
  blur->setValue(img(in), "inputImage");
  blur->setValue(3.0, "inputRadius");
  auto invert = make("CIColorInvert");
  invert->setValue(QVariant::fromValue(blur->outputImage()), "inputImage");
  FilterImage chained = invert->outputImage();
  EXPECT_EQ(chained.extent(), blur->outputImage().extent());
  QImage first = chained.imageByCroppingToRect(FilterRect(0, 0, 64, 48)).toImage();
  // Changing the blur afterwards does not change the output already made.
  blur->setValue(10.0, "inputRadius");
  QImage again = chained.imageByCroppingToRect(FilterRect(0, 0, 64, 48)).toImage();
  EXPECT_TRUE(first == again);
  // The inverted blur is the blur inverted.
  blur->setValue(3.0, "inputRadius");
  QImage blurred = blur->outputImage().imageByCroppingToRect(FilterRect(0, 0, 64, 48)).toImage();
  QRgb b = qUnpremultiply(blurred.pixel(30, 20)), c = qUnpremultiply(first.pixel(30, 20));
  EXPECT_NEAR(qRed(c), 255 - qRed(b), 2);
  // A tile's infinite output can be blurred and cropped.
  auto tile = make("CITriangleTile");
  tile->setValue(img(in), "inputImage");
  tile->setValue(QVariant::fromValue(FilterVector(20, 20)), "inputCenter");
  tile->setValue(20.0, "inputWidth");
  blur->setValue(QVariant::fromValue(tile->outputImage()), "inputImage");
  EXPECT_TRUE(blur->outputImage().extent().isInfinite());
  QImage tiled = blur->outputImage().imageByCroppingToRect(FilterRect(1000, 1000, 50, 50)).toImage();
  EXPECT_EQ(tiled.size(), QSize(50, 50));
  EXPECT_GT(qAlpha(tiled.pixel(25, 25)), 0);
}

TEST(FilterInputs, AcceptTheirKindsAndRefuseOthers) {
  auto f = make("CIColorControls");
  LogCapture log;
  f->setValue(QString("bright"), "inputBrightness");
  EXPECT_TRUE(log.contains("does not fit input inputBrightness"));
  EXPECT_EQ(f->value("inputBrightness").toDouble(), 0.0);
  f->setValue(0.25f, "inputBrightness");  // a single-precision number, as the effect values hold
  EXPECT_DOUBLE_EQ(f->value("inputBrightness").toDouble(), 0.25);
  f->setValue(5.0, "inputBrightness");  // beyond the maximum: kept as set, read clamped
  EXPECT_EQ(f->value("inputBrightness").toDouble(), 5.0);
  EXPECT_EQ(f->number("inputBrightness"), 1.0);
  f->setValue(std::nan(""), "inputBrightness");
  EXPECT_EQ(f->value("inputBrightness").toDouble(), 5.0);
  log.clear();
  f->setValue(1.0, "inputNoSuchKey");
  EXPECT_TRUE(log.contains("no input named inputNoSuchKey"));
  f->setDefaults();
  EXPECT_EQ(f->value("inputBrightness").toDouble(), 0.0);
  // QImage and QPointF are taken for images and vectors; value("outputImage") is the output.
  f->setValue(patternImage(8, 8), "inputImage");
  EXPECT_TRUE(f->value("outputImage").value<FilterImage>().extent() == FilterRect(0, 0, 8, 8));
  auto bump = make("CIBumpDistortion");
  bump->setValue(QPointF(3, 4), "inputCenter");
  EXPECT_EQ(bump->vector("inputCenter"), FilterVector(3, 4));
  EXPECT_EQ(bump->value("inputCenter").value<FilterVector>(), FilterVector(3, 4));
  // Clearing an image input leaves the filter without output.
  f->setValue(QVariant(), "inputImage");
  EXPECT_FALSE(f->value("outputImage").isValid());
}

}  // namespace
}  // namespace tvx
