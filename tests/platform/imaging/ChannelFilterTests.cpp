// Filters that blur one value per pixel (a luminance, a mask) instead of four: the one-value
// Gaussian gives the bits of a channel of the four-value one, and the filters built on it give
// what blurring the whole pixels gives.

#include <gtest/gtest.h>

#include <cstring>

#include "ImagingTestSupport.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx {
namespace {

using namespace imaging;

class ChannelGaussian : public testing::TestWithParam<double> {};

TEST_P(ChannelGaussian, GivesTheBitsOfAPlaneChannelWithEitherVectorUnit) {
  const double sigma = GetParam();
  // The source is larger than the output by more than the reach on every side; odd sizes leave
  // partial vector groups.
  const PixelRect source{-41, -33, 187, 151}, rect{-3, 2, 101, 83};
  Plane plane(source);
  uint32_t s = 99;
  for (int j = source.y; j < source.maxY(); ++j)
    for (int i = source.x; i < source.maxX(); ++i) {
      s = s * 1664525u + 1013904223u;
      const float v = float(s >> 8) / float(1u << 24);
      plane.row(j)[i - source.x] = Vec4{v, v * 0.5f, 1 - v, 1};
    }
  const Channel values = channelOf(plane, source, [](Vec4 p) { return p[0]; });
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide vectors" : "plain");
    setWideVectorsEnabled(wide);
    Plane blurred(rect, Plane::Uninitialized);
    gaussianBlur(plane, blurred, sigma);
    Channel out(rect, Plane::Uninitialized);
    gaussianBlur(values, out, sigma);
    int differing = 0;
    for (int j = rect.y; j < rect.maxY(); ++j)
      for (int i = rect.x; i < rect.maxX(); ++i) {
        const float a = blurred.row(j)[i - rect.x][0], b = out.row(j)[i - rect.x];
        differing += std::memcmp(&a, &b, sizeof a) != 0;
      }
    EXPECT_EQ(differing, 0);
  }
  setWideVectorsEnabled(true);
}

// The sampled kernel up to 4, box passes above.
INSTANTIATE_TEST_SUITE_P(Radii, ChannelGaussian, testing::Values(0.7, 1.2, 3.0, 4.0, 4.5, 10.0));

// Channel 0 of a rendered image as working values.
Plane planeOf(const FilterImage& image, const PixelRect& rect) { return FilterImageAccess::renderPlane(image, rect); }

FilterImage blurred(const FilterImage& image, double radius) {
  auto f = Filter::filterWithName(QStringLiteral("CIGaussianBlur"));
  f->setValue(QVariant::fromValue(image), QStringLiteral("inputImage"));
  f->setValue(radius, QStringLiteral("inputRadius"));
  return f->outputImage();
}

class EdgeWork : public testing::TestWithParam<double> {};

TEST_P(EdgeWork, MatchesTheDifferenceOfBlurredPictures) {
  const double radius = GetParam();
  const QImage picture = test::photoImage(160, 120);
  const FilterImage input(picture);
  const PixelRect rect{0, 0, 160, 120};
  auto f = Filter::filterWithName(QStringLiteral("CIEdgeWork"));
  f->setValue(QVariant::fromValue(input), QStringLiteral("inputImage"));
  f->setValue(radius, QStringLiteral("inputRadius"));
  const QImage ours = f->outputImage().render(rect.toFilterRect());
  // The woodcut made from whole blurred pixels.
  const Plane wide = planeOf(blurred(input, radius), rect), narrow = planeOf(blurred(input, radius * 0.4), rect);
  QImage expected(160, 120, QImage::Format_ARGB32_Premultiplied);
  for (int j = 0; j < 120; ++j)
    for (int i = 0; i < 160; ++i) {
      const Vec4 c = fromPixel(picture.pixel(i, 119 - j));
      Vec4 o = splat(0);
      if (c[3] > 0) {
        const float v = smoothstep(-0.06f, -0.02f, luminance(narrow.row(j)[i]) - luminance(wide.row(j)[i]));
        o = premultiply(Vec4{v, v, v, c[3]});
      }
      expected.setPixel(i, 119 - j, toPixel(o));
    }
  const auto d = test::compareImages(ours, expected);
  EXPECT_LE(d.maxDifference, 1);
}

INSTANTIATE_TEST_SUITE_P(Radii, EdgeWork, testing::Values(3.0, 12.0));

TEST(HeightFieldFromMask, MatchesTheBlurredThresholdedPicture) {
  const QImage picture = test::photoImage(160, 120);
  const PixelRect rect{0, 0, 160, 120};
  // The mask as a picture: white where the luminance is above one half, transparent elsewhere.
  QImage mask(160, 120, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) mask.setPixel(x, y, luminance(fromPixel(picture.pixel(x, y))) > 0.5f ? 0xffffffffu : 0u);
  for (double radius : {10.0, 5.0}) {
    SCOPED_TRACE(radius);
    auto f = Filter::filterWithName(QStringLiteral("CIHeightFieldFromMask"));
    f->setValue(QVariant::fromValue(FilterImage(picture)), QStringLiteral("inputImage"));
    f->setValue(radius, QStringLiteral("inputRadius"));
    const Plane ours = planeOf(f->outputImage(), rect);
    const Plane b = planeOf(blurred(FilterImage(mask), radius / 2), rect);
    int differing = 0;
    for (int j = 0; j < 120; ++j)
      for (int i = 0; i < 160; ++i) {
        const bool inside = (mask.pixel(i, 119 - j) & 0xff) != 0;
        const float h = inside ? smoothstep(0.5f, 1.0f, b.row(j)[i][0]) : 0.0f;
        const Vec4 expected{h, h, h, 1};
        differing += std::memcmp(&ours.row(j)[i], &expected, sizeof expected) != 0;
      }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace tvx
