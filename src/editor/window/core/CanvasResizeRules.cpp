/*
 * Works out the numbers and arrows of the canvas resize sheet and carries out the resize. All but
 * resizeCanvas leave the composition unchanged. resizeCanvas takes its shift from anchorOffset,
 * which uses canvas coordinates with y growing upward, while grid rows count downward from the
 * top.
 */
#include "editor/window/core/CanvasResizeRules.h"

#include <algorithm>

#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "platform/foundation/UndoManager.h"

namespace tvx::canvas_resize {

int limitedFieldValue(int value, bool editingEnded) {
  // The lower limit waits for the end of editing, or typing 500 would fail at its first digit: 5
  // stays 5 while typing but becomes 100 afterwards. 5000 becomes 4000 in both cases.
  if (editingEnded && value < kMinimumSide) return kMinimumSide;
  return std::min(value, kMaximumSide);
}

int integerValue(const QString& text) {
  const QString t = text.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) negative = t[i++] == QLatin1Char('-');
  long long v = 0;
  // The test against 128 admits ASCII digits only, since isDigit also accepts those of other
  // scripts and the subtraction of '0' would misread them. "-12px" gives -12.
  for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
    v = v * 10 + (t[i].unicode() - '0');
    if (v > 1000000000) break;  // far beyond any side the sheet takes
  }
  return int(negative ? -v : v);
}

QPointF anchorOffset(int row, int column, QSizeF oldSize, QSizeF newSize) {
  const double dW = newSize.width() - oldSize.width();
  const double dH = newSize.height() - oldSize.height();
  // From 800 x 600 to 1000 x 700 the centre cell gives (100, 50), the top left cell (0, 100) and
  // the bottom right cell (200, 0).
  const double dx = column == 0 ? 0 : column == 1 ? dW / 2 : dW;
  const double dy = row == 0 ? dH : row == 1 ? dH / 2 : 0;
  return {dx, dy};
}

int arrowRotationDegrees(Arrow arrow) {
  switch (arrow) {
    case Arrow::Up: return 0;
    case Arrow::UpLeft: return 45;
    case Arrow::Left: return 90;
    case Arrow::DownLeft: return 135;
    case Arrow::Down: return 180;
    case Arrow::DownRight: return 225;
    case Arrow::Right: return 270;
    case Arrow::UpRight: return 315;
  }
  return 0;
}

QList<ArrowPlacement> arrowPlacements(int r, int c, bool widthGrows, bool heightGrows) {
  // A shrinking side swaps the two neighbours, which turns the arrows inward. For anchor (0, 0)
  // with growing width and shrinking height, only Right at (0, 1), Up at (1, 0) and UpRight at (1,
  // 1) stay on the grid.
  const int cL = widthGrows ? c - 1 : c + 1;
  const int cR = widthGrows ? c + 1 : c - 1;
  const int rU = heightGrows ? r - 1 : r + 1;
  const int rD = heightGrows ? r + 1 : r - 1;
  const ArrowPlacement all[] = {
      {Arrow::Left, r, cL},      {Arrow::Right, r, cR},      {Arrow::Up, rU, c},          {Arrow::Down, rD, c},
      {Arrow::UpLeft, rU, cL},   {Arrow::UpRight, rU, cR},   {Arrow::DownLeft, rD, cL},   {Arrow::DownRight, rD, cR},
  };
  QList<ArrowPlacement> out;
  for (const ArrowPlacement& p : all)
    if (p.row >= 0 && p.row <= 2 && p.column >= 0 && p.column <= 2) out.append(p);
  return out;
}

std::optional<QSizeF> largestObjectSize(const CompositionObjectsContainer& container) {
  std::optional<QSizeF> largest;
  for (const auto& o : container.cachedOnlyObjects()) {
    // Sound clips have no picture to measure.
    if (o->isKindOfClass(QStringLiteral("CompositionAudioTrackObject"))) continue;
    auto* r = dynamic_cast<const CompositionRectangularObject*>(o.get());
    if (!r) continue;
    const Size s = r->originalSize();
    // Set only once a measurable object turns up, so an empty result differs from a size of zero.
    // Objects of 300 x 900 and 800 x 200 together give 800 x 900.
    if (!largest) largest = QSizeF(0, 0);
    largest->setWidth(std::max(largest->width(), double(s.width)));
    largest->setHeight(std::max(largest->height(), double(s.height)));
  }
  return largest;
}

void resizeCanvas(CompositionObjectsContainer& container, UndoManager* undo, QSizeF newSize, int row, int column) {
  // Must be read before setCanvasSize, or the offset would come out as zero.
  const QSizeF old = container.canvasSize();
  UndoGrouping group(undo);
  container.setCanvasSize(newSize);
  const QPointF d = anchorOffset(row, column, old, newSize);
  for (const auto& o : container.objects()) {
    auto* r = dynamic_cast<CompositionRectangularObject*>(o.get());
    if (!r) continue;
    r->moveObjectOverEntireLifeTimeByPoint(Point{float(d.x()), float(d.y())});
    r->invalidate();
  }
}

}  // namespace tvx::canvas_resize
