#pragma once
// The configuration pop-over of an event-triggered state ("TriggeredEffectStateConfiguration"):
// a pop-up of the kinds the recording allows (bound by kind value, since the kinds a recording
// lacks are left out) and the suspension pop-up that belongs to the chosen kind (the mouse one
// for click zoom and spotlight, the focus-rectangle one for the window zoom). Every choice is a
// model change with its undo step. It closes when it loses the keyboard or through its close
// widget, and then lets the state go.

#include <memory>

#include "composition/CompositionTriggeredStates.h"
#include "editor/controls/view/PXInspectorWindow.h"
#include "platform/foundation/Object.h"

class QComboBox;

namespace tvx {

namespace popovers {
class ResignKeyWatcher;
}

class TriggeredEffectStateConfigurationWindow : public PXInspectorWindow {
  Q_OBJECT
 public:
  using PXInspectorWindow::PXInspectorWindow;
  ~TriggeredEffectStateConfigurationWindow() override;

  using PXInspectorWindow::initWithOriginPoint;
  bool initWithOriginPoint(Point origin, int direction, const Ref<CompositionEventTriggeredState>& state);
  QString nibName() const override { return QStringLiteral("TriggeredEffectStateConfiguration"); }
  void closeCurrentInspector(QObject* sender) override;

  // Nil once the window has closed.
  Ref<CompositionEventTriggeredState> triggeredState() const;
  QComboBox* kindChooserPopup() const { return kindChooserPopup_; }
  QComboBox* mouseSuspensionBehaviourPopup() const { return mouseSuspensionBehaviourPopup_; }
  QComboBox* focusRectSuspensionBehaviourPopup() const { return focusRectSuspensionBehaviourPopup_; }

  static void registerNib();

 private:
  // The controls show the state's values; the suspension pop-up of its kind is shown.
  void refresh();
  void stopObserving();

  std::unique_ptr<TriggeredStateConfiguration> configuration_;
  QComboBox* kindChooserPopup_ = nullptr;
  QComboBox* mouseSuspensionBehaviourPopup_ = nullptr;
  QComboBox* focusRectSuspensionBehaviourPopup_ = nullptr;
  popovers::ResignKeyWatcher* watch_ = nullptr;
  bool observing_ = false;
};

}  // namespace tvx
