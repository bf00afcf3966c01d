/*
 * Turns a time into the number the strip shows and repaints only the rectangle the strip reports
 * as changed, none when it is empty.
 */
#include "editor/controls/view/CompositionTimeDisplay.h"

namespace tvx {

CompositionTimeDisplay::CompositionTimeDisplay(QSize size, QWidget* parent)
    : PaintedView(parent), strip_(std::make_unique<TimeDisplayStrip>(Size(float(size.width()), float(size.height())))) {
  // Qt no longer clears the background, so drawRect must cover each dirty pixel.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(size);
}

void CompositionTimeDisplay::setTime(double seconds) { setNumber(timedisplay::numberForTime(seconds)); }

void CompositionTimeDisplay::setNumber(int number) {
  const Rect changed = strip_->setNumber(number);
  if (!changed.isEmpty()) setNeedsDisplayInRect(changed);
}

void CompositionTimeDisplay::drawRect(GraphicsContext& ctx, const Rect& dirty) { strip_->draw(ctx, dirty); }

}  // namespace tvx
