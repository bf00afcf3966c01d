// The container's track handling: flags by index, moving and inserting tracks, and the time
// before an object on its track.
//
// Undo: the flags and numbers of the tracks are recorded by the tracks themselves (their undo key
// paths); adding and removing a track is recorded here, by the track's identity, so that an undo
// takes out exactly the track that was added however the array was re-sorted in between. Each
// composite edit is one undo group. After each restored value the container re-sorts its tracks
// (updateAfterUndo), so once a step is undone the numbers and the order are the old ones.

#include <algorithm>
#include <climits>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "platform/foundation/UndoManager.h"

namespace tvx {

namespace {
const QString kTracksKey = QStringLiteral("tracks");
const QString kDisabledTracksKey = QStringLiteral("disabledTracks");
}  // namespace

void CompositionObjectsContainer::insertTrack(const Ref<CompositionObjectsContainerTrack>& track, qsizetype index) {
  if (!track || tracks_.contains(track)) return;
  index = std::clamp(index, qsizetype(0), tracks_.size());
  if (!insertAndNotify(tracks_, track, index, kTracksKey)) return;
  if (UndoManager* um = undoManager()) {
    auto self = selfAs<CompositionObjectsContainer>();
    um->registerUndo(self, [self, track] {
      self->removeTrack(track);
      self->updateAfterUndo();
    });
  }
}

void CompositionObjectsContainer::removeTrack(const Ref<CompositionObjectsContainerTrack>& track) {
  const qsizetype index = tracks_.indexOf(track);
  if (index < 0) return;
  if (!removeAndNotify(tracks_, index, kTracksKey)) return;
  if (UndoManager* um = undoManager()) {
    auto self = selfAs<CompositionObjectsContainer>();
    um->registerUndo(self, [self, track, index] {
      self->insertTrack(track, index);
      self->updateAfterUndo();
    });
  }
}

bool CompositionObjectsContainer::trackIsLocked(qsizetype index) const {
  return index >= 0 && index < tracks_.size() && tracks_.at(index)->trackLocked();
}

bool CompositionObjectsContainer::trackIsDisabled(qsizetype index) const {
  return index >= 0 && index < tracks_.size() && tracks_.at(index)->isDisabled();
}

void CompositionObjectsContainer::toggleTrackLocked(qsizetype index) {
  if (index < 0 || index >= tracks_.size()) return;
  const auto& track = tracks_.at(index);
  track->setTrackLocked(!track->trackLocked());
}

void CompositionObjectsContainer::setTrackDisabled(qsizetype index, bool disabled) {
  if (index < 0 || index >= tracks_.size()) return;
  willChangeValueForKey(kDisabledTracksKey);
  tracks_.at(index)->setDisabled(disabled);
  // The track's objects leave or rejoin the visible lists before observers hear of it.
  recacheObjectsAndTransitions();
  didChangeValueForKey(kDisabledTracksKey);
}

void CompositionObjectsContainer::toggleTrackDisabled(qsizetype index) {
  if (index < 0 || index >= tracks_.size()) return;
  auto wc = windowController();
  const bool played = wc && wc->isPlaying();
  if (played) wc->stopPlay();
  setTrackDisabled(index, !trackIsDisabled(index));
  updateViews();
  // Playback restarts with the new set of tracks.
  if (played) wc->startPlay();
}

QList<Ref<CompositionObjectsContainerTrack>> CompositionObjectsContainer::disabledTracks() const {
  QList<Ref<CompositionObjectsContainerTrack>> out;
  for (const auto& t : tracks_)
    if (t->isDisabled()) out.append(t);
  return out;
}

void CompositionObjectsContainer::shiftTracksFromToBy(int first, int last, int delta) {
  // The tracks are chosen by their numbers before any of them changes.
  QList<Ref<CompositionObjectsContainerTrack>> chosen;
  for (const auto& t : tracks_)
    if (t->trackNumber() >= first && t->trackNumber() <= last) chosen.append(t);
  for (const auto& t : chosen) t->shiftTrackNumberBy(delta);
  if (auto d = document()) {
    d->updatePreviewView();
    d->updateSequencerView();
  }
}

void CompositionObjectsContainer::moveTrackIDToTrackID(int from, int to) {
  if (from == to) return;
  auto numbered = [this](int n) -> Ref<CompositionObjectsContainerTrack> {
    for (const auto& t : tracks_)
      if (t->trackNumber() == n) return t;
    return nullptr;
  };
  // Both numbers must name tracks: a move from or to a missing number would leave a gap or a
  // doubled number, so it changes nothing.
  Ref<CompositionObjectsContainerTrack> moving = numbered(from);
  if (!moving || !numbered(to)) return;
  UndoGrouping group(undoManager());
  if (from < to)
    shiftTracksFromToBy(from + 1, to, -1);
  else
    shiftTracksFromToBy(to, from - 1, +1);
  moving->setTrackNumber(to);
  sortTracks();
  recacheObjectsAndTransitions();
  updateViews();
}

void CompositionObjectsContainer::insertEmptyTrackAtop() {
  UndoGrouping group(undoManager());
  // Every existing track moves down, also the empty ones below the last object, so that the
  // numbers stay unique and without gaps.
  if (!tracks_.isEmpty()) shiftTracksFromToBy(0, INT_MAX - 1, +1);
  auto track = alloc<CompositionObjectsContainerTrack>();
  track->initWithCompositionObjectsContainer(selfAs<CompositionObjectsContainer>(), 0);
  sortTracks();
  insertTrack(track, 0);
  recacheObjectsAndTransitions();
  updateViews();
}

CompositionTime CompositionObjectsContainer::earliestTimeOnSameTrackForObject(const CompositionBaseObject& object) const {
  auto track = object.containerTrack();
  if (!track) return CompositionTime(0);
  const auto sorted = track->chronologicallySortedClips();
  qsizetype i = -1;
  for (qsizetype k = 0; k < sorted.size(); ++k)
    if (sorted.at(k).get() == &object) {
      i = k;
      break;
    }
  if (i < 0) {
    // Only a broken assignment (a damaged archive) gets here.
    logLine(QStringLiteral("object not in its own track"));
    return CompositionTime(0);
  }
  if (i == 0) return CompositionTime(0);
  return sorted.at(i - 1)->snapEndTime();
}

}  // namespace tvx
