#include "editor/window/core/SplitViewLimits.h"

#include <algorithm>

namespace tvx::split_views {

DividerRange horizontalDividerRange(double windowFrameHeight) { return {512, windowFrameHeight - 256}; }

DividerRange verticalDividerRange(double windowFrameWidth) { return {windowFrameWidth - 630, windowFrameWidth - 280}; }

double constrainDivider(double proposed, DividerRange range) {
  // A window too small for both limits keeps the divider where it is: either limit alone would
  // squeeze the other pane to nothing.
  if (range.maximum < range.minimum) return proposed;
  return std::min(std::max(proposed, range.minimum), range.maximum);
}

QRectF horizontalGrabStrip(const QRectF& bar) { return QRectF(bar.x(), bar.y(), bar.width(), 10); }

QRectF verticalGrabStrip(const QRectF& inspector) { return QRectF(inspector.x() - 3, inspector.y(), 6, inspector.height()); }

}  // namespace tvx::split_views
