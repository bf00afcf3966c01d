#pragma once
// The controller bar's widgets ("CompositionControllerBar"): the time read-out and the two
// joined button rows over the bar's grey gradient. The logic is
// CompositionControllerBarViewController's; this widget only shows what it is told and
// forwards clicks.

#include <QHash>
#include <QWidget>

#include "editor/window/core/CompositionControllerBarViewController.h"

namespace tvx {

class CompositionButton;
class CompositionTimeDisplay;

// Opaque, drawn top to bottom: the gradient, a light top edge and a dark bottom edge.
class ControllerBarBackgroundView : public QWidget {
  Q_OBJECT
 public:
  explicit ControllerBarBackgroundView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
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
