#pragma once
// The time read-out's drawing: the three-part bar, eight digits from pre-rendered pictures with
// the dimmed leading zeros, and the three-part gloss, drawn only where the area to redraw asks.
// The view (CompositionTimeDisplay) hands it the dirty area; tests and benchmarks draw it into
// pictures directly.

#include <array>

#include "editor/controls/core/TimeDisplayCells.h"
#include "platform/graphics/Image.h"

namespace tvx {

class GraphicsContext;

class TimeDisplayStrip {
 public:
  // Loads the bar and gloss pictures and renders the eleven digit pictures once; the geometry
  // is fixed by the initial view size.
  explicit TimeDisplayStrip(Size viewSize);

  // Shows a time or a number; answers the area to redraw (the zero rect: nothing changed).
  Rect setTime(double seconds) { return setNumber(timedisplay::numberForTime(seconds)); }
  Rect setNumber(int number);
  int representedNumber() const { return representedNumber_; }
  const timedisplay::Digits& digits() const { return digits_; }
  const timedisplay::Layout& layout() const { return layout_; }
  Size viewSize() const { return viewSize_; }

  // Draws the parts that meet `dirty` (the context should be clipped to it).
  void draw(GraphicsContext& ctx, const Rect& dirty) const;
  // A picture of the whole strip as a full repaint draws it.
  Image renderWhole() const;

  // The digit pictures: "0" to "9" and ":" (index 10).
  const Image& digitImage(int index) const { return digitImageReps_[index]; }
  static Image newImageWithDigit(const QString& digit, float width);

 private:
  Size viewSize_;
  timedisplay::Layout layout_;
  timedisplay::Digits digits_{};
  int representedNumber_ = 0;
  Image leftBackImage_, middleBackImage_, rightBackImage_;
  Image leftGlossImage_, middleGlossImage_, rightGlossImage_;
  float leftBarImageWidth_ = 0, rightBarImageWidth_ = 0;
  std::array<Image, 11> digitImageReps_;
};

}  // namespace tvx
