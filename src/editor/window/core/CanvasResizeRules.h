#pragma once
// The canvas resize sheet's rules without widgets: the field limits, the anchor's offsets, the
// direction arrows of the 3 x 3 anchor grid, the largest object size, and the resize itself.

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>

#include "platform/foundation/Object.h"

namespace tvx {

class CompositionObjectsContainer;
class UndoManager;

namespace canvas_resize {

inline constexpr int kMaximumSide = 4000;
inline constexpr int kMinimumSide = 100;

// A field's value after a change: capped at 4000 while typing; when editing ends, at least 100
// (anything that reads as no number, 0, counts as too small).
int limitedFieldValue(int value, bool editingEnded);
// A field's text read as an integer the way a text field reads it: leading spaces and sign, then
// the digits up to the first other character; 0 when there are none.
int integerValue(const QString& text);

// The offset every object moves by so that the anchor cell's point of the canvas stays in
// place (row 0 is the top row, column 0 the left column; y grows upward).
QPointF anchorOffset(int row, int column, QSizeF oldSize, QSizeF newSize);

enum class Arrow { Left, Right, Up, Down, UpLeft, UpRight, DownLeft, DownRight };
// Counter-clockwise rotation of the up arrow that gives each arrow.
int arrowRotationDegrees(Arrow arrow);
struct ArrowPlacement {
  Arrow arrow;
  int row;
  int column;
  bool operator==(const ArrowPlacement&) const = default;
};
// The arrows around the anchor: pointing away from it when the side grows, towards it from the
// far side when it shrinks or stays. Places outside the grid are left out.
QList<ArrowPlacement> arrowPlacements(int row, int column, bool widthGrows, bool heightGrows);

// The largest unscaled width and height (taken separately) over the composition's visible
// objects on the canvas; nothing when it has none.
std::optional<QSizeF> largestObjectSize(const CompositionObjectsContainer& container);

// The canvas becomes `newSize` and every object moves over its whole life by the anchor's
// offset, in one undo group.
void resizeCanvas(CompositionObjectsContainer& container, UndoManager* undo, QSizeF newSize, int row, int column);

}  // namespace canvas_resize
}  // namespace tvx
