#pragma once
// The controller bar's time read-out (HH:MM:SS:FF): an opaque fixed-size view over
// TimeDisplayStrip that redraws only the cells of the digits that changed.

#include <memory>

#include "editor/controls/core/TimeDisplayStrip.h"
#include "platform/ui/PaintedView.h"

namespace tvx {

class CompositionTimeDisplay : public PaintedView {
  Q_OBJECT
 public:
  // The geometry is fixed by the initial size; resizing does not move the digits.
  explicit CompositionTimeDisplay(QSize size, QWidget* parent = nullptr);

  void setTime(double seconds);
  void setNumber(int number);
  int representedNumber() const { return strip_->representedNumber(); }
  const TimeDisplayStrip& strip() const { return *strip_; }

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;

 private:
  std::unique_ptr<TimeDisplayStrip> strip_;
};

}  // namespace tvx
