/*
 * Computes the grid of an image browser and converts between item indexes, cells and points. The
 * conversions use the columns and spacing that recompute stores, so it has to run again after a
 * change of width, item width or item count. Coordinates grow upward, which puts row 0 at the top,
 * just below boundsHeight. Point lookups may give an index past the last item, which callers must
 * check; only the drop gap is limited to the item count.
 */
#include "QuorvelMacCore/QVImageBrowserLayout.h"

#include <algorithm>
#include <cmath>

namespace qv {

using tvx::Point;
using tvx::Rect;
using tvx::Size;

void QVImageBrowserLayout::recompute(float frameWidth) {
  const float width = std::max(frameWidth, 0.0f);
  // At least one column keeps the divisions by numberOfColumns valid. Width 350 and item width 100
  // give 3 columns, 7 items then fill 3 rows, and the 50 left over make two spaces of 25.
  numberOfColumns = itemWidth > 0 ? std::max<quint32>(1, quint32(width / itemWidth)) : 1;
  numberOfRows = (numberOfItems + numberOfColumns - 1) / numberOfColumns;
  interItemSpacing = (numberOfColumns == 1 || numberOfRows == 1)
                         ? 0
                         : (width - float(numberOfColumns) * itemWidth) / float(numberOfColumns - 1);
}

float QVImageBrowserLayout::viewHeight(float minimumHeight) const {
  return std::max(float(numberOfRows) * cellHeight(), minimumHeight);
}

Rect QVImageBrowserLayout::rectForRowColumn(quint32 row, quint32 column) const {
  return Rect(float(column) * interItemSpacing + float(column) * itemWidth,
              boundsHeight - float(row + 1) * cellHeight(), itemWidth, cellHeight());
}

Rect QVImageBrowserLayout::rectForIndex(quint32 index) const {
  quint32 row = 0, column = 0;
  rowColumnFromIndex(index, &row, &column);
  return rectForRowColumn(row, column);
}

void QVImageBrowserLayout::rowColumnFromIndex(quint32 index, quint32* row, quint32* column) const {
  *row = index / numberOfColumns;
  *column = index % numberOfColumns;
}

void QVImageBrowserLayout::rowColumnFromPoint(Point p, quint32* row, quint32* column) const {
  const float pitch = itemWidth + interItemSpacing;
  const float c = pitch > 0 ? p.x / pitch : 0;
  const float r = (boundsHeight - p.y) / cellHeight();
  *column = c > 0 ? quint32(std::min(c, 4.0e9f)) : 0;
  *row = r > 0 ? quint32(std::min(r, 4.0e9f)) : 0;
}

quint32 QVImageBrowserLayout::indexFromPoint(Point p) const {
  quint32 row = 0, column = 0;
  rowColumnFromPoint(p, &row, &column);
  // The 64-bit product keeps a far-off row from wrapping round to a low index that exists.
  const quint64 index = quint64(column) + quint64(row) * numberOfColumns;
  return quint32(std::min<quint64>(index, 0xffffffffu));
}

Rect QVImageBrowserLayout::imageAreaForCell(const Rect& cell) {
  // The title strip lies at the bottom of the cell, so the image area starts above it.
  return Rect(cell.origin.x, cell.origin.y + kImageBrowserTitleHeight, cell.size.width,
              cell.size.height - kImageBrowserTitleHeight)
      .insetBy(kImageBrowserImageInset, kImageBrowserImageInset);
}

Rect QVImageBrowserLayout::aspectFitRect(const Rect& area, Size imageSize) {
  Rect r = area;
  const float w = imageSize.width, h = imageSize.height;
  if (w <= 0 || h <= 0) return r;
  // The longer side sets the scale. A 200 by 100 image in a 100 by 100 area gets scale 0.5 and
  // offset 25, leaving a centred strip 50 high.
  const float scale = area.size.width / std::max(w, h);
  if (w > h) {
    const float offset = (w - h) / 2 * scale;
    r.origin.y += offset;
    r.size.height -= 2 * offset;
  } else if (h > w) {
    const float offset = (h - w) / 2 * scale;
    r.origin.x += offset;
    r.size.width -= 2 * offset;
  }
  return r;
}

quint32 QVImageBrowserLayout::dropGapForPoint(Point location) const {
  // Half a pitch to the right makes the left half of a cell mean the gap before it and the right
  // half the gap after it.
  const Point moved(location.x + (itemWidth + interItemSpacing) / 2, location.y);
  return std::min(indexFromPoint(moved), numberOfItems);
}

float QVImageBrowserLayout::dropMarkerX(quint32 gap, float boundsWidth) const {
  float x = std::max(rectForIndex(gap).origin.x - 3, 0.0f);
  // Pulls the 6 wide marker back inside: with width 300, x 297 becomes 294.
  if (x + 6 > boundsWidth) x -= x + 6 - boundsWidth;
  return x;
}

}  // namespace qv
