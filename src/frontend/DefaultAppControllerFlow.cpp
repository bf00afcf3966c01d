#include "frontend/DefaultAppControllerFlow.h"

#include "audio/AudioRecorder.h"
#include "audio/SoundFlowerController.h"
#include "composition/CompositionEditorInterface.h"
#include "frontend/AppHotKeys.h"
#include "library/MovieLibraryDataSource.h"
#include "platform/foundation/Strings.h"

namespace tvx {

void DefaultAppControllerFlow::delayAnimationFinished(bool finished) {
  if (finished && controller_) controller_->startRecording();
}

void DefaultAppControllerFlow::setIdle(bool) {
  if (!controller_) return;
  controller_->setTavoluxState(0);
  if (AppHotKeys* table = controller_->hotKeysController()) table->enableStartHotKeys(true);
}

void DefaultAppControllerFlow::setCurrentlyIdling(bool idling) {
  MovieLibraryDataSource::sharedInstance().setCurrentlyIdling(idling);
}

void DefaultAppControllerFlow::recordDone() {
  setIdle(false);
  auto& library = MovieLibraryDataSource::sharedInstance();
  library.setCurrentlyIdling(true);
  library.doScan();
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
