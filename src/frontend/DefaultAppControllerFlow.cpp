/*
 * Routes what the controller asks for to the record flow or back to the controller, and a few
 * requests to the movie library, the alert panel and the audio code. Both pointers are set from
 * outside, are not owned and may be null, so a call whose receiver is missing does nothing or
 * takes a fallback. Where both could serve, as for idle and the end of the countdown, the record
 * flow goes first.
 */
#include "frontend/DefaultAppControllerFlow.h"

#include "audio/AudioRecorder.h"
#include "audio/SoundFlowerController.h"
#include "composition/CompositionEditorInterface.h"
#include "frontend/AppHotKeys.h"
#include "frontend/RecordFlow.h"
#include "library/MovieLibraryDataSource.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace tvx {

bool DefaultAppControllerFlow::hasCountdown() { return recordFlow_ && recordFlow_->hasCountdown(); }

void DefaultAppControllerFlow::runCountdown() {
  if (recordFlow_) recordFlow_->runCountdown();
}

void DefaultAppControllerFlow::cancelChoosers() {
  if (recordFlow_) recordFlow_->cancelChoosers();
}

void DefaultAppControllerFlow::restoreWindows() {
  if (recordFlow_) recordFlow_->restoreHiddenWindows();
}

void DefaultAppControllerFlow::screenCastGranted() {
  if (recordFlow_) recordFlow_->showStartHint();
}

// States 1 to 4 choose the start command and other values are ignored, so this numbering has to
// match the caller's.
void DefaultAppControllerFlow::startAction(int state) {
  if (!recordFlow_) return;
  switch (state) {
    case 1: recordFlow_->fixedAreaAction(); break;
    case 2: recordFlow_->fullScreenAction(); break;
    case 3: recordFlow_->mouseAreaAction(); break;
    case 4: recordFlow_->singleWindowAction(); break;
    default: break;
  }
}

// A record flow gets the flag either way and decides for itself. Without one, an animation that
// was cut short starts nothing, and a finished one changes the dock icon before recording starts.
void DefaultAppControllerFlow::delayAnimationFinished(bool finished) {
  if (recordFlow_) {
    recordFlow_->delayAnimationFinished(finished);
    return;
  }
  if (!finished || !controller_) return;
  controller_->showDockIcon(controller_->dockSymbolRecord());
  controller_->startRecording();
}

void DefaultAppControllerFlow::setIdle(bool idle) {
  if (recordFlow_)
    recordFlow_->setIdle(idle);
  else if (controller_)
    controller_->setIdle(idle);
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
  logLine(QStringLiteral("alert: %1: %2").arg(title, message));  // what the user was told, in the log too
  runAlertPanel(title, message, localizedString(QStringLiteral("OK")));
}

void DefaultAppControllerFlow::repairAudioModules() { SoundFlowerController::repairLeftovers(); }

QList<QVariantMap> DefaultAppControllerFlow::recordDevices() {
  QList<QVariantMap> list;
  // A recorder made just for this query lists the devices; each is handed back as a property map.
  const auto recorder = create<AudioRecorder>();
  for (const QVariant& device : AudioRecorder::propertyList(recorder->recordDevices())) list.append(device.toMap());
  return list;
}

}  // namespace tvx
