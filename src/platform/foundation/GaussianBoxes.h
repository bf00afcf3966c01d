#pragma once
// Three box blurs in a row approximate a Gaussian. The drawing layer's shadows and the image
// filters both blur this way and must agree on the box sizes, so both take them from here.

#include <cmath>

namespace tvx {

struct GaussianBoxes {
  int radius[3];  // half-widths of the three boxes (each box is 2 * radius + 1 wide)
  // How far the three passes together reach from a pixel.
  int reach() const { return radius[0] + radius[1] + radius[2]; }
};

// The odd box widths whose successive application has the variance of a Gaussian of standard
// deviation `sigma`: m boxes of the largest odd width below the ideal one and the rest two wider,
// with m chosen to come nearest to the variance.
inline GaussianBoxes gaussianBoxes(double sigma) {
  constexpr int n = 3;
  const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
  int lower = int(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
  const long narrow = std::lround(m);
  GaussianBoxes b{};
  for (int i = 0; i < n; ++i) b.radius[i] = ((i < narrow ? lower : upper) - 1) / 2;
  return b;
}

}  // namespace tvx
