#pragma once
// Antialiased filling and stroking of outlines with many edges (private to the graphics
// library). Qt's antialiased rasterizer works in bands of a small fixed cell pool and walks the
// whole outline again for every band, so its cost grows with edges times bands: a star of a
// thousand points takes a quarter of a second. This rasterizer accumulates the signed area each
// edge covers in every pixel of the outline's bounds and sums each row once, so its cost is the
// edges' length plus the covered area.
//
// Coverage follows the fill rule: non-zero gives min(1, |winding|), even-odd folds the winding
// into 0…1. Strokes are built as pieces of one orientation (a quad per segment, the joins and
// caps), filled non-zero, so overlapping pieces cover once. The result is drawn as a coverage
// picture through the painter, so its clip and opacity apply; where neither of
// them would change anything, it is blended straight into the painter's picture with the
// painter's own arithmetic (the same bits).
//
// Large outlines drawn straight into the picture are worked in fixed groups of rows on the row
// runner's threads (RowBands.h); each group's pixels depend only on the edges that reach it, so
// the bits are those of one thread.
//
// Used for outlines of at least kManyElements elements without dashes, and for mid-sized ones
// of few elements (below), drawn antialiased in source over; anything else is left to Qt (the
// functions answer false and draw nothing).

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

namespace tvx::raster {

inline constexpr int kManyElements = 256;

inline bool hasManyElements(const QPainterPath& path) { return path.elementCount() >= kManyElements; }

// Fills `path` (in the coordinates `world` maps to the painter's device pixels) with `color`.
bool fillPath(QPainter& painter, const QPainterPath& path, const QTransform& world, const QColor& color);
// Strokes it with the pen's width (in path coordinates), joins, caps and colour.
bool strokePath(QPainter& painter, const QPainterPath& path, const QTransform& world, const QPen& pen);
// Strokes of few elements that cover at least kThreadedRows rows of device pixels and at most
// kMidSizedArea pixels of them (a click ring under a zoom, a handle's ring on a large canvas).
// Qt hands the spans of such a stroke (about a hundred spans, some two dozen rows of an
// antialiased outline) to its painting threads and waits for them, which costs more than the
// stroke itself (on one core, a switch of threads there and back for each batch); covering
// the stroke's whole box here costs less. Answers false, drawing nothing, for other sizes, for
// strokes of a device pixel or thinner (which Qt draws quickly its own way) and for the pens
// strokePath leaves to Qt.
inline constexpr double kThreadedRows = 24;
inline constexpr double kMidSizedArea = 256.0 * 256.0;
bool strokeMidSizedPath(QPainter& painter, const QPainterPath& path, const QTransform& world, const QPen& pen);
// Fills of few elements of the same sizes (a click's label bubble under a zoom), for the same
// reason. Answers false, drawing nothing, for other sizes.
bool fillMidSizedPath(QPainter& painter, const QPainterPath& path, const QTransform& world, const QColor& color);
// Fills rectangles given in device pixels with `color`, each pixel covered by the share of its
// area that the rectangle covers, blended straight into the painter's picture with the
// painter's arithmetic (rectangles that overlap blend twice there). Axis-aligned dashes and
// thin lines laid down this way cost their pixels; the painter's own stroker and its fills of
// small antialiased rectangles cost far more per dash. Answers false, drawing nothing, where
// the painter's clip, mode or opacity would act (or it does not draw antialiased into a
// premultiplied picture).
bool fillDeviceRects(QPainter& painter, const QRectF* rects, size_t count, const QColor& color);
// Whether fillDeviceRects draws through this painter now.
bool fillsDeviceRectsDirectly(QPainter& painter);
// Bounds that hold the stroke, in path coordinates (without building it).
QRectF strokeBounds(const QPainterPath& path, const QPen& pen);
// Whether the rows of steep edges, and of flat ones up to two columns a row, are worked four at
// a time in vector code (on by default where the processor has it). Both ways give the same
// bits; tests draw with each.
void setVectorRows(bool on);
// Whether the loops built for AVX2 run where the processor has it (on by default); the same
// bits as the plain build, which tests check.
void setWideCode(bool on);
// Whether large outlines are drawn in groups of rows on the row runner's threads (on by
// default); both ways give the same bits, which tests check.
void setParallelBands(bool on);

}  // namespace tvx::raster
