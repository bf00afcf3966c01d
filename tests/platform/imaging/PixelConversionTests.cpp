// Working values to 8-bit pixels: the four-at-a-time conversion gives exactly what the one-pixel
// conversion gives, also for values out of range, NaN and the rounding boundaries.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/imaging/detail/Plane.h"

namespace tvx::imaging {
namespace {

TEST(PixelConversion, FourAtOnceMatchesOneAtATime) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {0, -0.0f, 1, -1, 2, nan, inf, -inf, 1e-30f, 0.5f, 0.999f, 1.0001f};
  // Both sides of every rounding step.
  for (int k = 0; k < 256; ++k) {
    const float boundary = (k + 0.5f) / 255.0f;
    values.push_back(std::nextafter(boundary, 0.0f));
    values.push_back(boundary);
    values.push_back(std::nextafter(boundary, 1.0f));
  }
  std::vector<Vec4> pixels;
  uint32_t s = 7;
  auto pick = [&] {
    s = s * 1664525u + 1013904223u;
    return values[(s >> 8) % values.size()];
  };
  for (int n = 0; n < 40000; ++n) pixels.push_back(Vec4{pick(), pick(), pick(), pick()});
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    QRgb four[4];
    toPixels4(&pixels[i], four);
    for (int k = 0; k < 4; ++k) {
      const Vec4 p = pixels[i + size_t(k)];
      ASSERT_EQ(four[k], toPixel(p)) << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
    }
  }
}

}  // namespace
}  // namespace tvx::imaging
