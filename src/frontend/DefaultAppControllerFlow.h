#pragma once
// What the controller asks around a recording, as the program answers it: the return to idle,
// the finishing overlay, the end of a recording, the main window and the dock icon are the
// controller's own steps; recording starts at once (no countdown); alerts are the program's
// alert panel, the sound devices come from the audio engine and a finished recorder's sinks
// are repaired.

#include "frontend/AppController.h"

namespace tvx {

class DefaultAppControllerFlow : public AppControllerFlow {
 public:
  void setController(AppController* controller) { controller_ = controller; }

  void setCurrentlyIdling(bool idling) override;
  bool hasCountdown() override { return false; }
  void runCountdown() override {}
  void delayAnimationFinished(bool finished) override;
  void setIdle(bool idle) override;
  void showFinishingRecord() override;
  void recordDone() override;
  void bringMainWindowFront() override;
  void setNormalDockIcon() override;
  void showAlert(const QString& title, const QString& message) override;
  void repairAudioModules() override;
  QList<QVariantMap> recordDevices() override;

 protected:
  AppController* controller_ = nullptr;
};

}  // namespace tvx
