#include "frontend/DefaultAppControllerFlow.h"

#include "audio/AudioRecorder.h"
#include "audio/SoundFlowerController.h"
#include "composition/CompositionEditorInterface.h"
#include "frontend/AppHotKeys.h"
#include "library/MovieLibraryDataSource.h"
#include "platform/foundation/Strings.h"

namespace tvx {

void DefaultAppControllerFlow::delayAnimationFinished(bool finished) {
  if (!finished || !controller_) return;
  controller_->showDockIcon(controller_->dockSymbolRecord());
  controller_->startRecording();
}

void DefaultAppControllerFlow::setIdle(bool idle) {
  if (controller_) controller_->setIdle(idle);
}

void DefaultAppControllerFlow::showFinishingRecord() {
  if (controller_) controller_->showFinishingOverlay();
}

void DefaultAppControllerFlow::bringMainWindowFront() {
  if (controller_) controller_->bringMainWindowFront();
}

void DefaultAppControllerFlow::setNormalDockIcon() {
  if (controller_) controller_->showDockIcon(controller_->dockSymbolDefault());
}

void DefaultAppControllerFlow::setCurrentlyIdling(bool idling) {
  MovieLibraryDataSource::sharedInstance().setCurrentlyIdling(idling);
}

void DefaultAppControllerFlow::recordDone() {
  if (controller_) controller_->endRecording();
}

void DefaultAppControllerFlow::showAlert(const QString& title, const QString& message) {
  runAlertPanel(title, message, localizedString(QStringLiteral("OK")));
}

void DefaultAppControllerFlow::repairAudioModules() { SoundFlowerController::repairLeftovers(); }

QList<QVariantMap> DefaultAppControllerFlow::recordDevices() {
  QList<QVariantMap> list;
  const auto recorder = create<AudioRecorder>();
  for (const QVariant& device : AudioRecorder::propertyList(recorder->recordDevices())) list.append(device.toMap());
  return list;
}

}  // namespace tvx
