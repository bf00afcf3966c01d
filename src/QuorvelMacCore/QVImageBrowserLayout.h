#pragma once
// The image browser's grid, in the browser's y-up view coordinates (origin bottom-left), with
// single-precision widths. No widgets here: the browser and its tests share these rules.
//
//   columns  = int(frame width / itemWidth), at least 1; rows = ceil(items / columns)
//   spacing  = 0 with one column or one row, else (width − columns × itemWidth) / (columns − 1)
//   cell (row, column) = (column × (spacing + itemWidth), height − (row + 1) × (itemWidth + 20),
//                         itemWidth, itemWidth + 20); row 0 at the top, the lower 20 points of a
//                         cell are the title strip
//   index = column + row × columns

#include <QtGlobal>

#include "platform/graphics/GeometryTypes.h"

namespace qv {

inline constexpr float kImageBrowserTitleHeight = 20;
inline constexpr float kImageBrowserImageInset = 6;

struct QVImageBrowserLayout {
  float itemWidth = 162;
  quint32 numberOfItems = 0;
  quint32 numberOfColumns = 1;
  quint32 numberOfRows = 0;
  float interItemSpacing = 0;
  float boundsHeight = 0;  // the view's height (y of the top edge)

  // The grid for a frame width (the item count and item width as set).
  void recompute(float frameWidth);
  // The view's height: rows × cell height, at least `minimumHeight` (the visible height of the
  // scroll view the browser sits in directly; 0 otherwise).
  float viewHeight(float minimumHeight = 0) const;
  float cellHeight() const { return itemWidth + kImageBrowserTitleHeight; }

  tvx::Rect rectForRowColumn(quint32 row, quint32 column) const;
  tvx::Rect rectForIndex(quint32 index) const;
  void rowColumnFromIndex(quint32 index, quint32* row, quint32* column) const;
  quint32 indexFromRowColumn(quint32 row, quint32 column) const { return column + row * numberOfColumns; }
  // The cell under a point (negative coordinates count as 0); the index may be at or beyond
  // the item count.
  void rowColumnFromPoint(tvx::Point p, quint32* row, quint32* column) const;
  quint32 indexFromPoint(tvx::Point p) const;

  // The image area of a cell: without the title strip, inset by 6 on both axes.
  static tvx::Rect imageAreaForCell(const tvx::Rect& cell);
  // Where a picture of `imageSize` is drawn in `area`: scaled to fit by its larger side and
  // centred on the other axis.
  static tvx::Rect aspectFitRect(const tvx::Rect& area, tvx::Size imageSize);
  // The gap a drop at `location` inserts before: the item under the location moved right by
  // half an item pitch, at most the item count.
  quint32 dropGapForPoint(tvx::Point location) const;
  // The drop marker's left edge for a gap, kept inside [0, boundsWidth − 6].
  float dropMarkerX(quint32 gap, float boundsWidth) const;
};

}  // namespace qv
