#include "editor/window/core/ZoomedFrame.h"

namespace tvx {

ZoomedFrame zoomedWindowFrame(const QRectF& current, QSizeF canvasSize, QSizeF canvasViewSize, double missingYToFit,
                              const QRectF& defaultFrame) {
  // What the window has besides the canvas view stays; the canvas view takes the canvas's size.
  double h = canvasSize.height() + current.height() - canvasViewSize.height();
  const double w = canvasSize.width() + current.width() - canvasViewSize.width();
  double growth = 0;
  if (missingYToFit > 0 && h + missingYToFit <= defaultFrame.height()) {
    growth = missingYToFit;
    h += missingYToFit;
  }
  return {QRectF(current.topLeft(), QSizeF(w, h)), growth};
}

}  // namespace tvx
