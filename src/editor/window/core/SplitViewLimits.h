#pragma once
// Where the editor window's two dividers may stand and where they can be grabbed. Lengths are
// in points; W and H are the window frame's width and height (title bar and toolbar included),
// read anew for every move and resize.
//
// The horizontal divider (canvas above, controller bar and timeline below) keeps the canvas at
// least 512 high and stands at most H - 256 from the top of its split view. The vertical divider
// (editing column left, inspector right) stands between W - 630 and W - 280, an inspector of
// about 280 to 630 wide. Growing the window gives all extra room to the canvas and the editing
// column.

#include <QRectF>

namespace tvx::split_views {

struct DividerRange {
  double minimum = 0;
  double maximum = 0;
};

DividerRange horizontalDividerRange(double windowFrameHeight);
DividerRange verticalDividerRange(double windowFrameWidth);
// The divider position within the range; when the window is too small for both limits (the
// range is empty) the position stays as proposed, within the panes' own least sizes.
double constrainDivider(double proposed, DividerRange range);

// The strips, in the split view's coordinates (y down), that drag a divider besides the
// 1-point divider itself: 10 points along the controller bar's top edge, and 6 points centred
// on the inspector's left edge.
QRectF horizontalGrabStrip(const QRectF& controllerBarFrame);
QRectF verticalGrabStrip(const QRectF& inspectorFrame);

inline constexpr int kDividerThickness = 1;

}  // namespace tvx::split_views
