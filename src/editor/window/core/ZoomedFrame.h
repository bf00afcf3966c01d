#pragma once
// The editor window's zoomed frame: the window that shows the canvas at 100 %, grown by what the
// timeline lacks to show every track when that still fits the screen's default frame.

#include <QRectF>
#include <QSizeF>

namespace tvx {

struct ZoomedFrame {
  QRectF frame;            // the window's frame: origin kept, width and height new
  double timelineGrowth;   // points moved from the canvas area to the timeline area (0: none)
};

// `current` the window's frame, `canvasSize` the composition's canvas, `canvasViewSize` the
// canvas view's frame size, `missingYToFit` the height the timeline lacks, `defaultFrame` the
// screen's default frame.
ZoomedFrame zoomedWindowFrame(const QRectF& current, QSizeF canvasSize, QSizeF canvasViewSize, double missingYToFit,
                              const QRectF& defaultFrame);

}  // namespace tvx
