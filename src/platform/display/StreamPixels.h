#pragma once
// The pictures of a screen-cast stream and where they lie on the screen.
//
// A stream's picture is 32-bit BGRx or BGRA, top row first: in memory B, G, R and X (or A) per
// pixel, which read as one little-endian word is the 0xAARRGGBB layout of our pixel buffers
// (PixelBuffer.h) with an alpha byte that is forced opaque. A monitor's stream covers the
// monitor's place in the desktop's layout (logical pixels, the X server coordinates of XWayland)
// at the negotiated video size, which on a scaled (HiDPI, fractional) monitor has more pixels than
// logical ones; a window's stream is the window alone.

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>

#include "platform/display/PixelBuffer.h"

namespace tvx {

struct StreamGeometry {
  QRect logical;     // the monitor in X server coordinates (logical pixels); a window: at 0, 0
  QSize video;       // the stream's pixels

  bool isValid() const { return !logical.isEmpty() && !video.isEmpty(); }
  double scaleX() const { return double(video.width()) / logical.width(); }
  double scaleY() const { return double(video.height()) / logical.height(); }
  // An area in X server coordinates -> the stream's pixels (not clipped).
  QRectF toStream(const QRectF& serverRect) const;
  // Stream pixels -> the smallest server rectangle that holds them.
  QRect toServer(const QRect& streamRect) const;
};

// Copies the stream area `source` (stream pixels, may reach outside the picture) scaled to
// `outSize` into `out`: `outSize` pixels whose first row is the bottom one (BottomUp) or the
// top one. Only the output rectangle `part` (top-down, relative to the output's top left) is
// written; an empty `part` writes all. Output pixels whose source lies outside the picture are
// opaque black. The scaling takes the nearest pixel; at scale 1 on whole pixels rows are copied
// as they are, with the alpha made opaque. One pass over the output.
void convertStreamPixels(const uchar* picture, qsizetype pictureBytesPerRow, QSize pictureSize, const QRectF& source,
                         const PixelBufferView& out, QSize outSize, RowOrder order, const QRect& part = {});

}  // namespace tvx
