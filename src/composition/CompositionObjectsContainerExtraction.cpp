// The document's steps of the background extraction queue: what a container does when the work
// starts or a clip reported back, before the queue (registered by the clips library) goes on.

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionDocumentPackage.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "platform/foundation/NotificationCenter.h"

namespace tvx {

namespace {

void startOfExtractionWork(CompositionObjectsContainer& container) {
  if (const auto& idle = compositionServices().setMovieLibraryCurrentlyIdling) idle(false);
  if (auto document = container.document())
    if (auto* view = document->viewState()) view->prepareToShowAudioExtractionProgress();
}

void showExtractionProgress(CompositionObjectsContainer& container, double value) {
  if (auto document = container.document())
    if (auto* view = document->viewState()) view->showAudioExtractionProgress(value);
}

}  // namespace

void CompositionObjectsContainer::waveformExtractionDone(CompositionBaseObject* clip) {
  if (clip) {
    NotificationCenter::defaultCenter().post(kWaveformGeneratedNotification, this,
                                             {{kTrackKey, toVariant(clip->selfAs<CompositionBaseObject>())}});
  } else {
    startOfExtractionWork(*this);
  }
  if (const auto& step = compositionServices().queueWaveformExtractionDone) step(clip);
}

void CompositionObjectsContainer::thumbnailGenerationDone(CompositionBaseObject* clip) {
  if (!clip) startOfExtractionWork(*this);
  if (const auto& step = compositionServices().queueThumbnailGenerationDone) step(clip);
}

void CompositionObjectsContainer::takeAudioExtractionProgress(double value) { showExtractionProgress(*this, value); }

void CompositionObjectsContainer::takeVideoExtractionProgress(double value) { showExtractionProgress(*this, value); }

}  // namespace tvx
