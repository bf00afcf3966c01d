// The box sizes that stand in for a Gaussian: the three boxes together have the Gaussian's
// variance as nearly as odd widths allow.

#include <gtest/gtest.h>

#include "platform/foundation/GaussianBoxes.h"

namespace tvx {
namespace {

TEST(GaussianBoxes, ThreeBoxesMatchTheVarianceOfTheGaussian) {
  for (double sigma : {0.5, 1.0, 2.5, 4.01, 5.0, 7.3, 10.0, 25.0, 100.0, 300.0}) {
    SCOPED_TRACE(sigma);
    const GaussianBoxes b = gaussianBoxes(sigma);
    double variance = 0;
    int smallest = b.radius[0], largest = b.radius[0];
    for (int r : b.radius) {
      ASSERT_GE(r, 0);
      const int width = 2 * r + 1;
      variance += (double(width) * width - 1) / 12;
      smallest = std::min(smallest, r), largest = std::max(largest, r);
    }
    // Two neighbouring odd widths at most, the narrow ones first.
    EXPECT_LE(largest - smallest, 1);
    EXPECT_LE(b.radius[0], b.radius[2]);
    // One box two wider changes the variance by (lower + 1) / 3; the best choice is within half.
    const int lower = 2 * smallest + 1;
    EXPECT_NEAR(variance, sigma * sigma, (lower + 1) / 6.0 + 1e-9);
    EXPECT_EQ(b.reach(), b.radius[0] + b.radius[1] + b.radius[2]);
  }
}

TEST(GaussianBoxes, RadiusTenGivesTheKnownBoxes) {
  // Widths 19, 19 and 21: variance 30 + 30 + 36.67 against 100.
  const GaussianBoxes b = gaussianBoxes(10);
  EXPECT_EQ(b.radius[0], 9);
  EXPECT_EQ(b.radius[1], 9);
  EXPECT_EQ(b.radius[2], 10);
  EXPECT_EQ(b.reach(), 28);
}

}  // namespace
}  // namespace tvx
