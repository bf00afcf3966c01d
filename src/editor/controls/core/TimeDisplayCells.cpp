#include "editor/controls/core/TimeDisplayCells.h"

#include <cmath>

namespace tvx::timedisplay {

int numberForTime(double t) {
  if (!(t > 0)) return 0;
  const long long hours = static_cast<long long>(t / 3600);
  const long long s = static_cast<long long>(t);
  const long long minutes = (s % 3600) / 60;
  const long long seconds = s % 60;
  // Hundredths of the fraction, rounded to single precision so that 0.29 shows 29 and not 28;
  // taking the fraction first keeps them right for long times, where a float of t × 100 has
  // no hundredths left.
  const long long hundredths = static_cast<long long>(static_cast<float>((t - double(s)) * 100)) % 100;
  const long long n = hours * 1000000 + minutes * 10000 + seconds * 100 + hundredths;
  return static_cast<int>(n % 100000000);
}

Digits digitsOf(int number) {
  Digits d{};
  long long n = number < 0 ? 0 : number;
  for (int i = 7; i >= 0; --i) {
    d[i] = int(n % 10);
    n /= 10;
  }
  return d;
}

std::array<float, 8> opacities(const Digits& digits) {
  std::array<float, 8> out{};
  float opacity = kDimmedOpacity;
  for (int i = 0; i < 8; ++i) {
    if (digits[i] != 0 || i >= 4) opacity = 1.0f;
    out[i] = opacity;
  }
  return out;
}

Layout Layout::forSize(Size view) {
  Layout l;
  l.firstDigitOffset = std::floor((view.width - 32 - 104) / 2);
  l.digitsBaseOffset = std::floor((view.height - kDigitHeight) / 2) + 1;
  return l;
}

namespace {
// x of each digit and of the colon after it, walking the row d d : d d : d d : d d.
struct Positions {
  std::array<float, 8> digitX{};
  std::array<float, 8> colonX{};
};
Positions positions(float firstDigitOffset) {
  Positions p;
  float x = firstDigitOffset;
  for (int i = 0; i < 8; ++i) {
    const float at = x + kSpacing;
    p.digitX[i] = std::floor(at);
    x = at + kDigitWidth + kSpacing;
    if (i == 1 || i == 3 || i == 5) {
      p.colonX[i] = std::floor(x) + kSpacing;
      x += kSpacing + kColonWidth;
    }
  }
  return p;
}
}  // namespace

Rect Layout::digitRect(int i) const {
  return {positions(firstDigitOffset).digitX[i], digitsBaseOffset, kDigitWidth, kDigitHeight};
}

Rect Layout::colonRect(int i) const {
  if (i != 1 && i != 3 && i != 5) return {};
  return {positions(firstDigitOffset).colonX[i], digitsBaseOffset + kColonYOff, kColonWidth, kDigitHeight};
}

Rect Layout::cell(int i) const {
  const Positions p = positions(firstDigitOffset);
  float right = p.digitX[i] + kDigitWidth;
  if (i == 1 || i == 3 || i == 5) right = p.colonX[i] + kColonWidth;
  return {p.digitX[i], 0, right - p.digitX[i], kCellHeight};
}

Rect changedArea(const Layout& layout, const Digits& before, const Digits& after) {
  const auto o0 = opacities(before), o1 = opacities(after);
  Rect area;
  for (int i = 0; i < 8; ++i)
    if (before[i] != after[i] || o0[i] != o1[i]) area = area.united(layout.cell(i));
  return area;
}

}  // namespace tvx::timedisplay
