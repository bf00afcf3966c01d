#pragma once
// The time read-out of the controller bar as pure geometry and rules: the number a time shows
// (HH MM SS FF as eight decimal digits), where each digit and colon cell lies, which cells a
// change invalidates and how bright each digit is drawn. Coordinates are the view's, y up.

#include "platform/graphics/GeometryTypes.h"

#include <array>

namespace tvx::timedisplay {

constexpr float kDigitWidth = 13;
constexpr float kColonWidth = 4;
constexpr float kDigitHeight = 22;
constexpr float kSpacing = 1;
constexpr float kColonYOff = 2;
constexpr float kCellHeight = 34;
constexpr float kDimmedOpacity = 0.25f;

using Digits = std::array<int, 8>;

// H·1,000,000 + M·10,000 + S·100 + F for a time in seconds (negative times show 0).
int numberForTime(double seconds);
// The eight decimal digits of a number, most significant first (only the last eight show).
Digits digitsOf(int number);
// Leading zeros of the hours and minutes are dimmed; from the first non-zero digit, and from
// the seconds on, every digit is at full opacity.
std::array<float, 8> opacities(const Digits& digits);

struct Layout {
  float firstDigitOffset = 0;
  float digitsBaseOffset = 0;
  // Fixed at creation from the view's initial size.
  static Layout forSize(Size view);
  // Where digit i is drawn (whole points).
  Rect digitRect(int i) const;
  // Where the colon after digit 1, 3 or 5 is drawn; the zero rect for the other digits.
  Rect colonRect(int i) const;
  // The cell of digit i: the digit, full cell height, and the colon that follows it, which is
  // always drawn and redrawn together with that digit.
  Rect cell(int i) const;
};

// The area that changing from one set of digits to another must redraw: the cells of the
// digits whose value or brightness changed. The zero rect when nothing changed.
Rect changedArea(const Layout& layout, const Digits& before, const Digits& after);

}  // namespace tvx::timedisplay
