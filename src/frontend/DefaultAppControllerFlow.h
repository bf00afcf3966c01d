#pragma once
// What the controller asks around a recording, as far as the program has it: idle and the end
// of a recording return to state 0 with the start keys registered, recording starts at once
// (no countdown), alerts are the program's alert panel, the sound devices come from the audio
// engine and a finished recorder's sinks are repaired.

#include "frontend/AppController.h"

namespace tvx {

class DefaultAppControllerFlow : public AppControllerFlow {
 public:
  void setController(AppController* controller) { controller_ = controller; }

  void setCurrentlyIdling(bool idling) override;
  bool hasCountdown() override { return false; }
  void runCountdown() override {}
  void delayAnimationFinished(bool finished) override;
  void setIdle(bool) override;
  void showFinishingRecord() override {}
  // Back to idle; the library takes up the new movie.
  void recordDone() override;
  void bringMainWindowFront() override {}
  void setNormalDockIcon() override {}
  void showAlert(const QString& title, const QString& message) override;
  void repairAudioModules() override;
  QList<QVariantMap> recordDevices() override;

 private:
  AppController* controller_ = nullptr;
};

}  // namespace tvx
