#pragma once
// What the controller asks around a recording, as the program answers it: the start actions,
// the countdown and the return to idle are the record flow's (without one, recording starts
// at once and idle is the controller's own step); the finishing overlay, the end of a
// recording, the main window and the dock icon are the controller's own steps; alerts are the
// program's alert panel, the sound devices come from the audio engine and a finished
// recorder's sinks are repaired.

#include "frontend/AppController.h"

namespace tvx {

class RecordFlow;

class DefaultAppControllerFlow : public AppControllerFlow {
 public:
  void setController(AppController* controller) { controller_ = controller; }
  void setRecordFlow(RecordFlow* flow) { recordFlow_ = flow; }

  void setCurrentlyIdling(bool idling) override;
  bool hasCountdown() override;
  void runCountdown() override;
  void delayAnimationFinished(bool finished) override;
  void setIdle(bool idle) override;
  void showFinishingRecord() override;
  void recordDone() override;
  void bringMainWindowFront() override;
  void setNormalDockIcon() override;
  void showAlert(const QString& title, const QString& message) override;
  void repairAudioModules() override;
  QList<QVariantMap> recordDevices() override;
  void cancelChoosers() override;
  void restoreWindows() override;
  void startAction(int state) override;
  void screenCastGranted() override;

 protected:
  AppController* controller_ = nullptr;
  RecordFlow* recordFlow_ = nullptr;
};

}  // namespace tvx
