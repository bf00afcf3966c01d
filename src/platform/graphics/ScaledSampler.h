#pragma once
// Bilinear drawing of a premultiplied ARGB picture scaled (not turned) over a block of a target
// picture (private to the graphics library). It does what the painter's smooth scaling does for
// a picture that covers the whole block: samples at pixel centres with 8-bit weights, the rows
// first, clamped at the picture's edges, then either copies the samples (an opaque picture at
// full opacity) or lays them over the target with source over at an 8-bit opacity, with the
// painter's rounding.
//
// On processors with AVX2 the rows are worked eight target pixels at a time with byte
// multiply-adds, else two (SSE2) in 16-bit lanes; both give the same bits.

#include <QImage>
#include <QRect>

namespace tvx::sampling {

// target(x, y) = source((x + 0.5 - tx) / sx - 0.5, (y + 0.5 - ty) / sy - 0.5) for every pixel of
// `area` (which must lie in `dst`); `src` and `dst` are premultiplied ARGB, `src` at least 2×2.
// `alpha` is the drawing's opacity out of 255; `copy` writes the samples as they are (for an
// opaque picture at alpha 255, where source over is a copy). Answers false, drawing nothing,
// where the processor has no vector unit for it.
bool drawScaled(const QImage& src, QImage& dst, double sx, double sy, double tx, double ty, const QRect& area, int alpha,
                bool copy);

// The painter's opacity as the 8-bit alpha its blends use.
int alphaOfOpacity(double opacity);

// Whether the AVX2 rows are used where the processor has them (on by default); tests turn them
// off to compare against the two-pixel rows.
void setWideRows(bool on);

}  // namespace tvx::sampling
