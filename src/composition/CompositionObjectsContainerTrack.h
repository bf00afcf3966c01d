#pragma once
// One timeline row of a composition: its number (0 is the top row), its disabled and locked
// flags, and the set of objects lying on it. The container keeps the tracks numbered 0, 1, 2, ...
// in array order; an object is in the clips of exactly the track that is its containerTrack.

#include <QList>

#include "composition/CompositionUndoObject.h"

namespace tvx {

class CompositionBaseObject;
class CompositionObjectsContainer;

class CompositionObjectsContainerTrack : public CompositionUndoObject {
  TVX_OBJECT(CompositionObjectsContainerTrack, CompositionUndoObject)
 public:
  void initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container, int trackNumber);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;

  QStringList undoKeyPaths() const override;
  UndoManager* undoManager() const override;
  void updateAfterUndo() override;

  Ref<CompositionObjectsContainer> objectsContainer() const { return container_.lock(); }
  void setObjectsContainer(const Ref<CompositionObjectsContainer>& c) { container_ = c; }

  int trackNumber() const { return trackNumber_; }
  void setTrackNumber(int n) { setAndNotify(trackNumber_, n, QStringLiteral("trackNumber")); }
  void shiftTrackNumberBy(int delta) { setTrackNumber(trackNumber_ + delta); }
  bool isDisabled() const { return disabled_; }
  // Stores the flag, then tells every clip noteTrackEnabledChanged.
  void setDisabled(bool disabled);
  bool trackLocked() const { return trackLocked_; }
  void setTrackLocked(bool locked) { setAndNotify(trackLocked_, locked, QStringLiteral("trackLocked")); }

  // The clip set (each object once), announced to observers of "clips".
  const QList<Ref<CompositionBaseObject>>& clips() const { return clips_; }
  qsizetype countOfClips() const { return clips_.size(); }
  bool containsClip(const CompositionBaseObject* object) const;
  void addClip(const Ref<CompositionBaseObject>& object);
  void removeClip(const CompositionBaseObject* object);
  bool isEmptyTrack() const { return clips_.isEmpty(); }
  // True when no clip overlaps the object in time (true for an empty track).
  bool wouldFitObject(const CompositionBaseObject& object) const;
  QList<Ref<CompositionBaseObject>> chronologicallySortedClips() const;

  QString description() const;

 private:
  WeakRef<CompositionObjectsContainer> container_;
  QList<Ref<CompositionBaseObject>> clips_;
  int trackNumber_ = 0;
  bool disabled_ = false;
  bool trackLocked_ = false;
};

}  // namespace tvx
