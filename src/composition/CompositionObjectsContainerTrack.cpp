#include "composition/CompositionObjectsContainerTrack.h"

#include <algorithm>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionObjectsContainer.h"

namespace tvx {

using T = CompositionObjectsContainerTrack;

TVX_DEFINE_CLASS(CompositionObjectsContainerTrack) {
  b.property("trackNumber", &T::trackNumber, &T::setTrackNumber)
      .property("disabled", &T::isDisabled, &T::setDisabled)
      .property("trackLocked", &T::trackLocked, &T::setTrackLocked)
      .computed("clips", [](const T& t) {
        QVariantList list;
        for (const auto& c : t.clips()) list.append(toVariant(c));
        return QVariant(list);
      });
}

void CompositionObjectsContainerTrack::initWithCompositionObjectsContainer(
    const Ref<CompositionObjectsContainer>& container, int trackNumber) {
  CompositionUndoObject::init();
  container_ = container;
  trackNumber_ = trackNumber;
}

QStringList CompositionObjectsContainerTrack::undoKeyPaths() const {
  static const QStringList paths{"disabled", "trackNumber", "trackLocked"};
  return paths;
}

UndoManager* CompositionObjectsContainerTrack::undoManager() const {
  auto c = container_.lock();
  return c ? c->undoManager() : nullptr;
}

void CompositionObjectsContainerTrack::updateAfterUndo() {
  auto c = container_.lock();
  if (!c) return;
  // The restored value may be the disabled flag: observers of the container's disabled tracks
  // hear of it, with the lists rebuilt inside the announcement.
  c->willChangeValueForKey(QStringLiteral("disabledTracks"));
  c->updateAfterUndo();
  c->didChangeValueForKey(QStringLiteral("disabledTracks"));
}

void CompositionObjectsContainerTrack::setDisabled(bool disabled) {
  setAndNotify(disabled_, disabled, QStringLiteral("disabled"));
  const auto clips = clips_;
  for (const auto& c : clips) c->noteTrackEnabledChanged();
}

bool CompositionObjectsContainerTrack::containsClip(const CompositionBaseObject* object) const {
  return std::any_of(clips_.begin(), clips_.end(), [object](const auto& c) { return c.get() == object; });
}

void CompositionObjectsContainerTrack::addClip(const Ref<CompositionBaseObject>& object) {
  if (!object || containsClip(object.get())) return;
  willChangeValueForKey(QStringLiteral("clips"));
  clips_.append(object);
  didChangeValueForKey(QStringLiteral("clips"));
}

void CompositionObjectsContainerTrack::removeClip(const CompositionBaseObject* object) {
  for (qsizetype i = 0; i < clips_.size(); ++i)
    if (clips_.at(i).get() == object) {
      willChangeValueForKey(QStringLiteral("clips"));
      clips_.removeAt(i);
      didChangeValueForKey(QStringLiteral("clips"));
      return;
    }
}

bool CompositionObjectsContainerTrack::wouldFitObject(const CompositionBaseObject& object) const {
  return std::none_of(clips_.begin(), clips_.end(), [&](const auto& c) { return c->timeOverlapsObject(object); });
}

QList<Ref<CompositionBaseObject>> CompositionObjectsContainerTrack::chronologicallySortedClips() const {
  QList<Ref<CompositionBaseObject>> sorted = clips_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a->snapStartTime() < b->snapStartTime(); });
  return sorted;
}

QString CompositionObjectsContainerTrack::description() const {
  return QStringLiteral("<%1: %2>, trackID %3").arg(className()).arg(quintptr(this), 0, 16).arg(trackNumber_);
}

}  // namespace tvx
