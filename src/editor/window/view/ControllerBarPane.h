#pragma once
// The controller bar's widgets ("CompositionControllerBar"): the time read-out and the two
// joined button rows over the bar's grey gradient. The logic is
// CompositionControllerBarViewController's; this widget only shows what it is told and
// forwards clicks.

#include <QHash>
#include <QWidget>

#include "editor/window/core/CompositionControllerBarViewController.h"
#include "platform/ui/PaintedView.h"

namespace tvx {

class CompositionButton;
class CompositionTimeDisplay;

// The bar's background on the y-up plane: a ramp from light grey (212) at the top to 161 at the
// bottom, a white line along the top edge and a dark one along the bottom edge, both inside.
class ControllerBarBackgroundView : public PaintedView {
  Q_OBJECT
 public:
  explicit ControllerBarBackgroundView(QWidget* parent = nullptr);

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
};

class ControllerBarWidget : public ControllerBarBackgroundView, public ControllerBarView {
  Q_OBJECT
 public:
  explicit ControllerBarWidget(const Ref<CompositionControllerBarViewController>& controller, QWidget* parent = nullptr);
  ~ControllerBarWidget() override;

  CompositionButton* button(ControllerBarButton b) const { return buttons_.value(int(b)); }
  CompositionTimeDisplay* segmentDisplay() const { return display_; }

  // ---- ControllerBarView
  void setButtonEnabled(ControllerBarButton b, bool on) override;
  void setAnimationsButtonOn(bool on) override;
  void setPlayButtonShowsPause(bool pause) override;
  void setTime(double seconds) override;

 private:
  WeakRef<CompositionControllerBarViewController> controller_;
  QHash<int, CompositionButton*> buttons_;
  CompositionTimeDisplay* display_ = nullptr;
};

// Registers the pane and its view builder.
void registerControllerBarPane();

}  // namespace tvx
