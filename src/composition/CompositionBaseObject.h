#pragma once
// An object on the timeline of a composition: its time span, its key-frame states (sorted by
// object time) with the separate state that gives every value while animation is off, the
// animation switch, triggered states, the track that shows it, owner and dependents, metadata
// and identity. Every change of its values ends in `invalidate`, which posts "objectChanged"
// with the container as object and the object under "changedObject".
//
// Times: the span is in composition times; key frames keep object times (composition time minus
// startTime). Readers "for time" take a composition time and convert it themselves; the
// key-frame list operations take object times.
//
// Value lookup: the states to interpolate at a time are found by binary search over the key
// frames (a cache of their times and of the enabled ones, rebuilt after any change of the list,
// of a key frame's time or of its disabled flag). While the list is not sorted (between a
// timeline move and the re-sort) the lookup walks the list in its order: a key frame exactly at
// the time, else the enabled key frames on either side of it (the first or last alone at the ends).

#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <vector>

#include "composition/CompositionBaseState.h"
#include "composition/CompositionTime.h"
#include "composition/CompositionUndoObject.h"
#include "composition/Interpolation.h"
#include "composition/RecordedEvents.h"
#include "platform/graphics/Color.h"

namespace tvx {

class CompositionObjectsContainer;
class CompositionObjectsContainerTrack;
class CompositionBaseTriggeredState;
class CompositionEventTriggeredState;

// The zero, one or two key frames a value at a time is taken from.
struct InterpolationStates {
  CompositionBaseState* first = nullptr;
  CompositionBaseState* second = nullptr;
  int count() const { return first ? (second ? 2 : 1) : 0; }
};

class CompositionBaseObject : public CompositionUndoObject {
  TVX_OBJECT(CompositionBaseObject, CompositionUndoObject)
 public:
  static constexpr double kMinimumStateSpacing = 0.1;  // seconds between key frames

  CompositionBaseObject();
  ~CompositionBaseObject() override;

  // ---- construction and coding
  // The container may be null (an object outside any document).
  virtual void initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container);
  // The same with `baseState` as the none-animation state (copying uses it).
  void initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container,
                                           const Ref<CompositionBaseState>& baseState);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  // A new independent object of the same class with copies of the states and triggered states,
  // named with the copy suffix. It goes on the source's track when it joins the container
  // (pendingContainerTrack), not before. A triggered state is copied through the Copying
  // interface (Helpers.h) and re-pointed through its "object" key; one that cannot be copied
  // is left out (logged). Subclasses copy their own fields.
  virtual Ref<CompositionBaseObject> copy() const;

  // ---- undo
  QStringList undoKeyPaths() const override;
  UndoManager* undoManager() const override;
  void updateAfterUndo() override;
  void prepareForDeletion() override;

  // ---- container
  Ref<CompositionObjectsContainer> objectsContainer() const { return container_.lock(); }
  virtual void setObjectsContainer(const Ref<CompositionObjectsContainer>& container);

  // ---- time span
  CompositionTime startTime() const { return startTime_; }
  CompositionTime endTime() const { return endTime_; }
  // Raised to 0 when negative; a start after the end is first pulled back to the end; stored
  // and invalidated only when it differs.
  virtual void setStartTime(CompositionTime t);
  // Stores the larger of t and the start, then invalidates.
  virtual void setEndTime(CompositionTime t);
  // Both at once (one announcement of each); the start is raised to 0 and the end to the start.
  void setStartTimeEndTime(CompositionTime start, CompositionTime end);
  virtual CompositionTime snapStartTime() const { return startTime_; }
  virtual CompositionTime snapEndTime() const { return endTime_; }
  double snapDuration() const { return snapEndTime() - snapStartTime(); }
  // Moves the object so that its snap start is at t, keeping its length; a move before 0 stops
  // with the start at 0.
  void moveSnapStartTimeTo(CompositionTime t);
  void setSnapStartTime(CompositionTime t) { moveSnapStartTimeTo(t); }
  // Adds d to the start (and to the end when alsoWantsEndSetWhenMovingInTime); the start stays
  // at or above 0 and, when only it moves, at or below the end.
  void moveSnapStartTimeByTimeValue(double d);
  // The closed snap intervals share a point (touching ends count).
  bool timeOverlapsObject(const CompositionBaseObject& other) const;
  virtual double duration() const { return 10.0; }
  double length() const { return endTime_ - startTime_; }
  ObjectTime objectTimeFor(CompositionTime t) const { return toObjectTime(t, startTime_); }
  CompositionTime compositionTimeFor(ObjectTime t) const { return toCompositionTime(t, startTime_); }

  ObjectTime currentMovieTime() const { return currentMovieTime_; }
  virtual void setCurrentMovieTime(ObjectTime t) { currentMovieTime_ = t; }

  // ---- animation switch
  bool isAnimationEnabled() const { return animationEnabled_; }
  void setAnimationEnabled(bool on);
  void enableAnimations();
  void disableAnimations();
  virtual bool canEnableAnimations() const { return true; }
  virtual void toggleAnimationEnabled();
  // With animation on: adds a key frame at currentMovieTime with the values at time 0.
  void reset();

  // ---- names and inspector views
  QString name() const { return name_; }
  void setName(const QString& name);
  const QStringList& propertyNames() const { return propertyNames_; }
  void setPropertyNames(const QStringList& names);
  void addPropertyName(const QString& name);

  // ---- track
  Ref<CompositionObjectsContainerTrack> containerTrack() const { return containerTrack_.lock(); }
  // Moves the object from its old track's clips to the new track's.
  void setContainerTrack(const Ref<CompositionObjectsContainerTrack>& track);
  // Leaves the track's clips; the reference stays.
  void removeFromContainerTrack();
  // The track a copy takes when it joins its container (the source's track); none once the
  // object has a track.
  Ref<CompositionObjectsContainerTrack> pendingContainerTrack() const { return pendingContainerTrack_.lock(); }
  virtual void noteTrackEnabledChanged() {}

  // ---- ownership
  Ref<CompositionBaseObject> owningTrack() const { return owningTrack_.lock(); }
  void setOwningTrack(const Ref<CompositionBaseObject>& owner);
  bool isSubtrack() const { return !owningTrack_.expired(); }
  const QList<Ref<CompositionBaseObject>>& dependentTracks() const { return dependentTracks_; }
  qsizetype countOfDependentTracks() const { return dependentTracks_.size(); }
  qsizetype numberOfDependentTracks() const { return dependentTracks_.size(); }
  Ref<CompositionBaseObject> objectInDependentTracksAtIndex(qsizetype index) const {
    return index >= 0 && index < dependentTracks_.size() ? dependentTracks_.at(index) : nullptr;
  }
  bool hasDependentTracks() const { return !dependentTracks_.isEmpty(); }
  void insertObjectInDependentTracksAtIndex(const Ref<CompositionBaseObject>& object, qsizetype index);
  void addDependentTrack(const Ref<CompositionBaseObject>& object);
  void removeObjectFromDependentTracksAtIndex(qsizetype index);
  void removeSubtrack(const CompositionBaseObject* object);
  bool isDependentTrack(const CompositionBaseObject* object) const;
  // Ownership stays one level deep and free of cycles: false when the receiver has an owner,
  // when o is the receiver, already its dependent, has an owner or has dependents.
  bool canBecomeOwnerOfObject(const CompositionBaseObject& o) const {
    return &o != this && !isSubtrack() && !isDependentTrack(&o) && !o.isSubtrack() && !o.hasDependentTracks();
  }

  // ---- metadata and identity
  QVariant metaDataObjectForKey(const QString& key) const;
  void setMetaDataObject(const QVariant& value, const QString& key);
  bool hasMetaData() const { return metaData_.has_value(); }
  const QString& uniqueID() const { return uniqueID_; }
  const QString& originalObjectUniqueID() const { return originalObjectUniqueID_; }
  void setOriginalObjectUniqueID(const QString& id);
  quint32 compositionObjectHash() const { return compositionObjectHash_; }

  // ---- triggered states (the list; their model lives with the triggered-state classes)
  const QList<ObjectRef>& triggeredStates() const { return triggeredStates_; }
  qsizetype countOfTriggeredStates() const { return triggeredStates_.size(); }
  ObjectRef objectInTriggeredStatesAtIndex(qsizetype index) const;
  void insertObjectInTriggeredStatesAtIndex(const ObjectRef& state, qsizetype index);
  void removeObjectFromTriggeredStatesAtIndex(qsizetype index);
  bool hasTriggeredStates() const { return !triggeredStates_.isEmpty(); }
  // The class new triggered states are made of (the base state here; clips answer theirs).
  virtual const ClassInfo& triggeredStateClass() const;
  // Null unless allowsAddingTriggeredStates; else a new state of triggeredStateClass for the
  // span (global times), added with addTriggeredState.
  virtual Ref<CompositionBaseTriggeredState> addNewTriggeredStateAtGlobalStartTime(double globalStart,
                                                                                  double globalEnd);
  // Inserts at indexForTriggeredState (equal starts go after), points the state at this object.
  void addTriggeredState(const Ref<CompositionBaseTriggeredState>& state);
  // A state of another object is a caller error (asserted).
  void removeTriggeredState(const CompositionBaseTriggeredState* state);
  qsizetype indexForTriggeredState(const CompositionBaseTriggeredState& state) const;
  void sortTriggeredStates();
  // No state touches or overlaps [t, t + d] (closed comparisons; the extent is not tested).
  bool wouldFitTriggeredStateAtObjectTime(double t, double d) const;
  // The first state with start ≤ t ≤ end.
  Ref<CompositionBaseTriggeredState> triggeredStateAtObjectTime(double t) const;
  // The states that start no later than t + 0.5 and end no earlier than t − 2.5, in list
  // order; none in the fast preview (render mode 0) unless the container exports.
  QList<Ref<CompositionBaseTriggeredState>> triggeredStatesAtObjectTime(double t) const;
  // Whether `state` may be dragged to the global span: inside the snap extent and no other
  // state in the way (touching is allowed). `inTheWay` gets the nearest blocking state.
  bool eventTriggeredStateCanBeDragged(const CompositionBaseTriggeredState* state, double globalStart,
                                       double globalEnd, Ref<CompositionBaseTriggeredState>* inTheWay) const;
  // The recorded pointer positions (none here; screen-recording clips answer theirs).
  virtual const std::vector<MouseLocationEvent>& mouseLocationsArray() const;
  virtual bool hasMouseClicks() const { return false; }
  virtual bool hasFocusWindowRects() const { return false; }

  // ---- key frames (object times)
  const QList<Ref<CompositionBaseState>>& states() const { return states_; }
  qsizetype countOfStates() const { return states_.size(); }
  Ref<CompositionBaseState> objectInStatesAtIndex(qsizetype index) const;
  void insertObjectInStatesAtIndex(const Ref<CompositionBaseState>& state, qsizetype index);
  void removeObjectFromStatesAtIndex(qsizetype index);
  // Replaces the list (no invalidation, not recorded: used on new objects).
  void setStates(const QList<Ref<CompositionBaseState>>& states);
  void setStatesTriggeredStates(const QList<Ref<CompositionBaseState>>& states, const QList<ObjectRef>& triggered);
  // The index of the first key frame later than the state's time (the count when none).
  qsizetype indexForState(const CompositionBaseState& state) const;
  void addNewState(const Ref<CompositionBaseState>& state);
  // Never removes the key frame at index 0 nor a state not in the list.
  void removeState(const CompositionBaseState* state);
  void removeAndReinsertState(const Ref<CompositionBaseState>& state);
  bool canMoveState(const CompositionBaseState* state) const;
  Ref<CompositionBaseState> noneAnimationState() const { return noneAnimationState_; }
  void setNoneAnimationState(const Ref<CompositionBaseState>& state);
  Ref<CompositionBaseState> noneAnimationStateOrFirstAnimationState() const;
  Ref<CompositionBaseState> firstNoneAnimationStateState() const;
  virtual const ClassInfo& stateClass() const;
  // A new state (not added) filled with the values at t; null outside [0, length].
  Ref<CompositionBaseState> createNewStateForTime(ObjectTime t);
  bool canCreateStateAtTime(ObjectTime t) const;
  // The first key frame at exactly t, or (not exact) less than 0.1 s from t; disabled ones too.
  Ref<CompositionBaseState> stateForTime(ObjectTime t, bool useExactTime) const;
  // The states a value at object time t is interpolated from.
  QList<Ref<CompositionBaseState>> findStatesToInterpolateForTime(ObjectTime t) const;
  InterpolationStates statesToInterpolate(ObjectTime t) const;
  // Subclasses fill their own values first, then call this.
  virtual void fillStateWithInterpolatedValuesForTime(CompositionBaseState& state, CompositionTime t);
  void validateTimeForState(const Ref<CompositionBaseState>& state);
  ObjectTime timeForStateBeforeState(const CompositionBaseState& state) const;
  ObjectTime timeForStateAfterState(const CompositionBaseState& state) const;
  // A key frame's time or disabled flag changed (the lookup cache is rebuilt).
  void noteStateTimingChanged() { lookupValid_ = false; }

  // The value at composition time t by the interpolation rule: two states blend by the
  // fraction f = (t - Ta) / (Tb - Ta); one state gives its value; none gives `fallback`.
  template <class S, class V, class Get, class Blend>
  V valueForTime(CompositionTime t, Get get, Blend blend, const V& fallback) const {
    return valueForTimeOr<S, V>(t, get, blend, [&] { return fallback; });
  }
  // The same, with the fallback made only when no state is found.
  template <class S, class V, class Get, class Blend, class Fallback>
  V valueForTimeOr(CompositionTime t, Get get, Blend blend, Fallback fallback) const {
    InterpolationStates s = statesToInterpolate(objectTimeFor(t));
    if (!s.first) return fallback();
    const S& a = static_cast<const S&>(*s.first);
    if (!s.second) return get(a);
    const S& b = static_cast<const S&>(*s.second);
    double ta = startTime_.seconds() + a.time().seconds();
    double tb = startTime_.seconds() + b.time().seconds();
    return blend(get(a), get(b), (t.seconds() - ta) / (tb - ta));
  }
  // The number or colour parameter of an effect at t (the filter's default when no state holds
  // one; 0 or an invalid colour when the filter is unknown).
  float floatForEffectNamed(const QString& effectName, const QString& attributeName, CompositionTime t) const;
  // The same with the filter's default given, for a caller that holds it (a slider re-read at
  // every playback tick).
  float floatForEffectNamed(const QString& effectName, const QString& attributeName, CompositionTime t,
                            float filterDefault) const;
  Color colorForEffectNamed(const QString& effectName, const QString& attributeName, CompositionTime t) const;
  QVariantMap attributeDescriptionForAttribute(const QString& attributeName, const QString& filterName) const;

  // ---- change
  // Recaches the state differences, then posts "objectChanged" when in a container.
  virtual bool invalidate();
  bool postsChangeNotifications() const { return !container_.expired(); }
  void recacheStateDifferences();

  // ---- behaviour of the kinds (base answers)
  virtual bool acceptsAnimationGroups() const { return true; }
  virtual QString description() const;
  virtual void revertAtTime(CompositionTime) {}
  virtual bool alsoWantsEndSetWhenMovingInTime() const { return false; }
  virtual void sequencerLightColor(Color* light, Color* dark) const;
  virtual bool transitionsToOtherObjects() const { return false; }
  virtual bool drawsInPreviewView() const { return false; }
  virtual void prepareForPlayBackAtTime(CompositionTime) {}
  virtual void donePlayBackAtTime(CompositionTime) {}
  virtual void loadResources() {}
  virtual bool needsToDrawAtTime(CompositionTime) const { return false; }
  virtual bool allowsAddingTriggeredStates() const { return false; }
  virtual void setIsExporting(bool) {}
  // Hooks of the container's split: a plain object is split when t lies strictly inside its
  // snap span; its first half ends at t and its copy starts at t. Clips override these to cut
  // their media instead.
  virtual bool canBeSplitAtGlobalTime(CompositionTime t) const;
  virtual void becomeFirstHalfOfSplitAt(CompositionTime t) { setEndTime(t); }
  virtual void becomeSecondHalfOfSplitAt(CompositionTime t) { setStartTime(t); }
  // Called by the effect model when a key frame joins the list.
  virtual void stateAdded(CompositionBaseState&) {}

 protected:
  // "objectChanged" with this object, when in a container.
  void postObjectChanged();
  // Decoding reads the time span as archived (checked by the caller).
  void setTimesUnchecked(CompositionTime start, CompositionTime end) {
    startTime_ = start;
    endTime_ = end;
  }

 private:
  template <class Default>
  float floatForEffectNamedOr(const QString& effectName, const QString& attributeName, CompositionTime t,
                              Default defaultValue) const;
  friend class CompositionObjectsContainer;
  void rebuildLookup() const;
  void setNameField(const QString& n) { setAndNotify(name_, n, QStringLiteral("name")); }

  WeakRef<CompositionObjectsContainer> container_;
  CompositionTime startTime_;
  CompositionTime endTime_;
  ObjectTime currentMovieTime_;
  WeakRef<CompositionObjectsContainerTrack> containerTrack_;
  WeakRef<CompositionObjectsContainerTrack> pendingContainerTrack_;
  QString name_;
  Ref<CompositionBaseState> noneAnimationState_;
  QStringList propertyNames_;
  WeakRef<CompositionBaseObject> owningTrack_;
  QList<Ref<CompositionBaseObject>> dependentTracks_;
  bool animationEnabled_ = false;
  std::optional<QVariantMap> metaData_;
  QList<Ref<CompositionBaseState>> states_;
  QList<ObjectRef> triggeredStates_;
  quint32 compositionObjectHash_ = 0;
  QString uniqueID_;
  QString originalObjectUniqueID_;

  // Lookup cache over states_.
  mutable bool lookupValid_ = false;
  mutable bool lookupSorted_ = true;
  mutable std::vector<double> allTimes_;      // every key frame's time, list order
  mutable std::vector<int> enabledIndexes_;   // the enabled key frames, list order
  mutable std::vector<double> enabledTimes_;  // their times
};

}  // namespace tvx
