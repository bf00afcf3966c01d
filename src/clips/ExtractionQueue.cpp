#include "clips/ExtractionQueue.h"

#include <algorithm>

#include "composition/CompositionDocument.h"
#include "composition/CompositionDocumentController.h"
#include "composition/CompositionDocumentPackage.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"

namespace tvx {

namespace {

using ClipList = QList<WeakRef<CompositionTrackObject>>;

struct QueueState {
  std::mutex lock;
  ClipList audio;
  ClipList video;
};

QueueState& queue() {
  static QueueState* state = new QueueState;  // never destroyed: clips may leave it at exit
  return *state;
}

void addTo(ClipList& list, const Ref<CompositionTrackObject>& clip) {
  if (!clip) return;
  std::lock_guard<std::mutex> guard(queue().lock);
  for (const auto& w : list)
    if (w.lock() == clip) return;
  list.append(clip);
}

void removeFrom(ClipList& list, const CompositionBaseObject* clip) {
  if (!clip) return;
  std::lock_guard<std::mutex> guard(queue().lock);
  list.removeIf([clip](const WeakRef<CompositionTrackObject>& w) {
    auto c = w.lock();
    return !c || c.get() == clip;
  });
}

QList<Ref<CompositionTrackObject>> snapshot(const ClipList& list) {
  std::lock_guard<std::mutex> guard(queue().lock);
  QList<Ref<CompositionTrackObject>> result;
  for (const auto& w : list)
    if (auto c = w.lock()) result.append(c);
  return result;
}

// Drops from the head of the list every clip that needs no work (or is gone) and answers the
// first one that does, or nothing when the list became empty.
template <class Client, class Done>
Ref<CompositionTrackObject> firstWaiting(ClipList& list, Done done, Client** client) {
  std::lock_guard<std::mutex> guard(queue().lock);
  while (!list.isEmpty()) {
    auto clip = list.first().lock();
    auto* c = clip ? dynamic_cast<Client*>(clip.get()) : nullptr;
    if (c && !done(*c)) {
      *client = c;
      return clip;
    }
    list.removeFirst();
  }
  return nullptr;
}

bool listEmpty(const ClipList& list) {
  std::lock_guard<std::mutex> guard(queue().lock);
  return list.isEmpty();
}

void endOfExtractionWork() {
  if (const auto& idle = compositionServices().setMovieLibraryCurrentlyIdling) idle(true);
  const auto documents = CompositionDocumentController::sharedDocumentController()->documents();
  for (const auto& document : documents) {
    if (!document) continue;
    if (auto wc = document->compositionMainWindowController()) wc->updateSequencerView();
    if (auto* view = document->viewState()) view->hideCopyMediaProgress();
  }
}

}  // namespace

void CompositionExtractionQueue::addAudioTrack(const Ref<CompositionTrackObject>& clip) { addTo(queue().audio, clip); }
void CompositionExtractionQueue::addVideoTrack(const Ref<CompositionTrackObject>& clip) { addTo(queue().video, clip); }
void CompositionExtractionQueue::removeAudioTrack(const CompositionBaseObject* clip) { removeFrom(queue().audio, clip); }
void CompositionExtractionQueue::removeVideoTrack(const CompositionBaseObject* clip) { removeFrom(queue().video, clip); }
QList<Ref<CompositionTrackObject>> CompositionExtractionQueue::globalAudioTracks() { return snapshot(queue().audio); }
QList<Ref<CompositionTrackObject>> CompositionExtractionQueue::globalVideoTracks() { return snapshot(queue().video); }

void CompositionExtractionQueue::clear() {
  std::lock_guard<std::mutex> guard(queue().lock);
  queue().audio.clear();
  queue().video.clear();
}

void CompositionExtractionQueue::waveformExtractionDone(CompositionBaseObject* clip) {
  // The clip reported back: it leaves the list whatever became of its work.
  if (clip) removeAudioTrack(clip);
  WaveformQueueClient* client = nullptr;
  auto next = firstWaiting<WaveformQueueClient>(
      queue().audio, [](const WaveformQueueClient& c) { return c.waveformExtractionDone(); }, &client);
  if (next) {
    client->extractWaveFormAndNotify();
    return;
  }
  thumbnailGenerationDone(nullptr);
}

void CompositionExtractionQueue::thumbnailGenerationDone(CompositionBaseObject* clip) {
  if (clip) removeVideoTrack(clip);
  ThumbnailQueueClient* client = nullptr;
  auto next = firstWaiting<ThumbnailQueueClient>(
      queue().video,
      [](const ThumbnailQueueClient& c) { return c.previewThumbnailsGenerated() || c.thumbnailExtractionFailed(); },
      &client);
  if (next) {
    client->generateThumbnails();
    return;
  }
  if (!listEmpty(queue().audio)) {
    waveformExtractionDone(nullptr);
    return;
  }
  endOfExtractionWork();
}

void CompositionExtractionQueue::removeClipsOfContainer(CompositionObjectsContainer& container) {
  const auto objects = container.objects();
  CompositionTrackObject* extracting = CompositionTrackObject::currentlyExtractingTrack();
  bool extractingIsOurs = false;
  for (const auto& o : objects) {
    if (!o) continue;
    removeVideoTrack(o.get());
    removeAudioTrack(o.get());
    if (o.get() == extracting) extractingIsOurs = true;
  }
  if (extractingIsOurs) {
    // Held by the container's list, so it lives through the wait.
    extracting->resumeExtraction();
    extracting->cancelExtraction();
  }
}

void CompositionExtractionQueue::setAudioScaleOfClips(CompositionObjectsContainer& container, float scale) {
  const auto objects = container.objects();
  for (const auto& o : objects)
    if (auto* clip = dynamic_cast<WaveformQueueClient*>(o.get())) clip->setAudioScale(scale);
}

void CompositionExtractionQueue::install() {
  // Hooks set already (a test's fakes) stay.
  auto fill = [](auto& hook, auto value) {
    if (!hook) hook = value;
  };
  auto& model = compositionServices();
  fill(model.queueWaveformExtractionDone, &CompositionExtractionQueue::waveformExtractionDone);
  fill(model.queueThumbnailGenerationDone, &CompositionExtractionQueue::thumbnailGenerationDone);
  fill(model.removeClipsFromExtractionQueue, &CompositionExtractionQueue::removeClipsOfContainer);
  fill(model.setAudioScaleOfClips, &CompositionExtractionQueue::setAudioScaleOfClips);
  auto& clips = trackClipServices();
  fill(clips.takeVideoExtractionProgress, [](CompositionObjectsContainer* container, double value) {
    if (container) container->takeVideoExtractionProgress(value);
  });
  fill(clips.thumbnailGenerationDone, [](CompositionObjectsContainer* container, CompositionBaseObject* clip) {
    if (container)
      container->thumbnailGenerationDone(clip);
    else
      CompositionExtractionQueue::thumbnailGenerationDone(clip);
  });
  fill(clips.removeVideoTrack, [](CompositionBaseObject* clip) { CompositionExtractionQueue::removeVideoTrack(clip); });
  fill(clips.removeAudioTrack, [](CompositionBaseObject* clip) { CompositionExtractionQueue::removeAudioTrack(clip); });
}

}  // namespace tvx
