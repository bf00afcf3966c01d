// The time read-out's numbers, digit brightness and the cells a change redraws.

#include "editor/controls/core/TimeDisplayCells.h"

#include <gtest/gtest.h>

namespace tvx::timedisplay {
namespace {

TEST(TimeDisplayCells, TimesToNumbers) {
  const struct {
    double t;
    int number;
  } cases[] = {
      {0, 0}, {0.29, 29}, {59.99, 5999}, {60.0, 10000}, {3725.5, 1020550},
      {9.99, 999}, {10.0, 1000}, {-3, 0}, {360000.0 + 1.5, 150},  // 100 hours: the hours overflow
  };
  for (const auto& c : cases) EXPECT_EQ(numberForTime(c.t), c.number) << c.t;
  EXPECT_EQ(digitsOf(1020550), (Digits{0, 1, 0, 2, 0, 5, 5, 0}));
}

TEST(TimeDisplayCells, LeadingZerosOfHoursAndMinutesAreDimmed) {
  using O = std::array<float, 8>;
  EXPECT_EQ(opacities(digitsOf(0)), (O{.25f, .25f, .25f, .25f, 1, 1, 1, 1}));
  EXPECT_EQ(opacities(digitsOf(1020550)), (O{.25f, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(opacities(digitsOf(10000)), (O{.25f, .25f, .25f, 1, 1, 1, 1, 1}));
}

TEST(TimeDisplayCells, CellsWalkTheRowWithColonsAfterPairs) {
  const Layout l = Layout::forSize({180, 34});
  EXPECT_EQ(l.firstDigitOffset, 22);
  EXPECT_EQ(l.digitsBaseOffset, 7);
  const float xs[8] = {23, 38, 58, 73, 93, 108, 128, 143};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(l.digitRect(i), Rect(xs[i], 7, 13, 22)) << i;
  EXPECT_EQ(l.colonRect(1), Rect(53, 9, 4, 22));
  EXPECT_EQ(l.colonRect(2), Rect());
  // Each colon is part of the cell of the digit before it; cells do not overlap.
  EXPECT_EQ(l.cell(1), Rect(38, 0, 19, 34));
  for (int i = 0; i + 1 < 8; ++i) EXPECT_FALSE(l.cell(i).intersects(l.cell(i + 1))) << i;
}

TEST(TimeDisplayCells, ChangedAreaCoversChangedValuesAndBrightness) {
  const Layout l = Layout::forSize({180, 34});
  auto area = [&](int from, int to) { return changedArea(l, digitsOf(from), digitsOf(to)); };
  EXPECT_EQ(area(5999, 5999), Rect());
  // 59.99 → 60.00: the minutes' last digit, both seconds and both hundredths.
  EXPECT_EQ(area(5999, 10000), l.cell(3).united(l.cell(7)));
  // 00:00:09:99 → 00:00:10:00 takes the colon after the seconds with its digit.
  EXPECT_EQ(area(999, 1000), l.cell(4).united(l.cell(7)));
  // 00:05:… → 10:05:…: the 0 of the hours and the minutes' 0 brighten without changing.
  EXPECT_EQ(area(50000, 10050000), l.cell(0).united(l.cell(2)));
}

}  // namespace
}  // namespace tvx::timedisplay
