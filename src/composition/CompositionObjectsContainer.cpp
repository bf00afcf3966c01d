/*
 * Holds the objects and tracks of one composition and keeps the lists that drawing and playback
 * read in step with them. Single insertions and removals of objects pass through the two indexed
 * operations, which announce the change, rebuild the derived lists and then redraw the views.
 * Adding, splitting and separating are built on top of these and group their steps for undo where
 * there are several. An object's place in the derived lists comes from its class and its track, so
 * a track has to be set before the rebuild that should show it. The document supplies the undo
 * manager and the window, and both are absent while no document is set. The background picture is
 * a separate cache, made from the canvas size and the two colours.
 */
#include "composition/CompositionObjectsContainer.h"

#include <QHash>
#include <algorithm>
#include <cmath>

#include "clips/CompositionTrackObject.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionChapterMark.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionTransition.h"
#include "composition/CompositionUndoManager.h"
#include "composition/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Shadow.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"

namespace tvx {

using K = CompositionObjectsContainer;

// The "objects" entry has insert and remove functions, so a change made through the key runs the
// same checks, announcements and rebuilds as a direct call. The entries for tracks, canvas size
// and disabled tracks are given readers only; those values change through their own methods.
TVX_DEFINE_CLASS(CompositionObjectsContainer) {
  b.toMany<Ref<CompositionBaseObject>>(
       "objects", [](const K& c) { return c.countOfObjects(); },
       [](const K& c, qsizetype i) { return c.objects().at(i); },
       [](K& c, const Ref<CompositionBaseObject>& o, qsizetype i) { c.insertObjectInObjectsAtIndex(o, i); },
       [](K& c, qsizetype i) { c.removeObjectFromObjectsAtIndex(i); })
      .property("backgroundColor1", &K::backgroundColor1, &K::setBackgroundColor1)
      .property("backgroundColor2", &K::backgroundColor2, &K::setBackgroundColor2)
      .property("backgroundReflects", &K::backgroundReflects, &K::setBackgroundReflects)
      .computed("canvasSize", [](const K& c) { return QVariant(c.canvasSize()); })
      .toMany<Ref<CompositionObjectsContainerTrack>>(
          "tracks", [](const K& c) { return c.tracks().size(); },
          [](const K& c, qsizetype i) { return c.tracks().at(i); })
      .computed("disabledTracks", [](const K& c) {
        QVariantList list;
        for (const auto& t : c.disabledTracks()) list.append(toVariant(t));
        return QVariant(list);
      });
}

// ---- object kinds by class name ------------------------------------------------------------------

namespace {
// Each kind is one bit, because a class can descend from more than one of the named classes and
// then carries several kinds at once.
enum Kind : quint8 { kRectangular = 1, kTransition = 2, kAudio = 4 };

// Walks from the object's class up through its superclasses and sets a bit for each known name, so
// a subclass counts as the kind of its ancestor. The result is stored per class, a result of 0
// included, so the string comparisons run once per class; this matters because every rebuild of
// the derived lists asks for each object's kind.
quint8 kindOf(const CompositionBaseObject& object) {
  static QHash<const ClassInfo*, quint8> cache;
  const ClassInfo* cls = &object.objectClass();
  auto found = cache.constFind(cls);
  if (found != cache.constEnd()) return found.value();
  quint8 kind = 0;
  for (const ClassInfo* c = cls; c; c = c->superclass()) {
    if (c->name() == QLatin1String("CompositionRectangularObject")) kind |= kRectangular;
    if (c->name() == QLatin1String("CompositionTransition")) kind |= kTransition;
    if (c->name() == QLatin1String("CompositionAudioTrackObject")) kind |= kAudio;
  }
  cache.insert(cls, kind);
  return kind;
}
}  // namespace

bool CompositionObjectsContainer::isRectangularObject(const CompositionBaseObject& o) { return kindOf(o) & kRectangular; }
bool CompositionObjectsContainer::isTransition(const CompositionBaseObject& o) { return kindOf(o) & kTransition; }
bool CompositionObjectsContainer::isAudioClip(const CompositionBaseObject& o) { return kindOf(o) & kAudio; }

// ---- construction ---------------------------------------------------------------------------------

CompositionObjectsContainer::CompositionObjectsContainer() = default;

// The observer's closure holds a bare pointer to this container, so it has to be unregistered
// before the memory goes. Objects may be kept alive by others, and their link back is cleared so
// that they don't point at a destroyed container.
CompositionObjectsContainer::~CompositionObjectsContainer() {
  NotificationCenter::defaultCenter().removeObserver(this);
  for (const auto& o : objects_) o->setObjectsContainer(nullptr);
}

// Clears the lists directly, with no announcement and no undo record, so it suits only a container
// that is being set up. The derived lists go together with the objects because they hold
// references of their own.
void CompositionObjectsContainer::setUpFreshLists() {
  tracks_.clear();
  objects_.clear();
  cachedOnlyObjects_.clear();
  cachedOnlyTransitions_.clear();
  cachedTransitionsAndObjects_.clear();
  cachedOnlyObjectsIgnoringVisibility_.clear();
  cachedOnlyTransitionsIgnoringVisibility_.clear();
  cachedTransitionsAndObjectsIgnoringVisibility_.clear();
  projectTextVisualizations_.clear();
  projectMouseVisualizations_.clear();
  chapterMarks_.clear();
  maxTrackID_ = 0;
}

void CompositionObjectsContainer::observeTimeChanges() {
  // A second registration would run the handler twice for each change of time, so the flag makes
  // repeated calls harmless.
  if (observingTime_) return;
  observingTime_ = true;
  NotificationCenter::defaultCenter().addObserver(this, kManuallyChangedTimeNotification, this,
                                                  [this](const Notification& n) { manuallyChangedTime(n.userInfo); });
}

void CompositionObjectsContainer::init() {
  CompositionUndoObject::init();
  setUpFreshLists();
  canvasSize_ = QSizeF(640, 480);
  renderMode_ = 1;
  // The fields are assigned directly rather than through the setters, so the defaults are neither
  // announced nor open to undo, and no background picture is made until one is drawn.
  backgroundColor1_ = Color::deviceRGB(0.5f, 0.5f, 0.5f, 1.0f);
  backgroundColor2_ = Color::deviceRGB(0.35f, 0.35f, 0.35f, 1.0f);
  backgroundReflects_ = false;
  audioExtentScale_ = 0.5f;
  observeTimeChanges();
}

// The canvas size is missing here because setCanvasSize registers its own undo action; listing it
// as well would record the change twice.
QStringList CompositionObjectsContainer::undoKeyPaths() const {
  static const QStringList paths{"objects", "backgroundColor1", "backgroundColor2", "backgroundReflects"};
  return paths;
}

// Null without a document. Callers have to allow for that, as setCanvasSize does by skipping its
// undo record.
UndoManager* CompositionObjectsContainer::undoManager() const {
  auto d = document_.lock();
  return d ? d->undoManager() : nullptr;
}

void CompositionObjectsContainer::setDocument(const Ref<CompositionDocument>& document) {
  document_ = document;
  for (const auto& mark : chapterMarks_) mark->setDocument(document);
}

void CompositionObjectsContainer::updateAfterUndo() {
  // Undo restores track numbers one track at a time; the order follows them.
  sortTracks();
  // The rebuild precedes the redraw, so that the views read lists that already match the restored
  // objects and tracks.
  recacheObjectsAndTransitions();
  updateViews();
}

std::shared_ptr<CompositionWindowController> CompositionObjectsContainer::windowController() const {
  auto d = document_.lock();
  return d ? d->compositionMainWindowController() : nullptr;
}

void CompositionObjectsContainer::updateViews() const {
  if (auto d = document_.lock()) {
    d->updateSequencerView();
    d->updatePreviewView();
  }
}

// ---- objects --------------------------------------------------------------------------------------

Ref<CompositionBaseObject> CompositionObjectsContainer::objectInObjectsAtIndex(qsizetype index) const {
  if (index < 0 || index >= objects_.size()) {
    systemBeep();
    return nullptr;
  }
  return objects_.at(index);
}

void CompositionObjectsContainer::insertObjectInObjectsAtIndex(const Ref<CompositionBaseObject>& object,
                                                               qsizetype index) {
  // An object may stand in the list only once. Leaving early here also keeps a repeated insertion
  // from being announced and recorded.
  if (!object || objects_.contains(object)) return;
  // An index equal to the count is valid and appends.
  if (index < 0 || index > objects_.size()) {
    systemBeep();
    return;
  }
  // A copy takes the track it was copied on when it joins (not before, so that a copy that
  // never joins occupies no track).
  if (!object->containerTrack())
    if (auto pending = object->pendingContainerTrack(); pending && pending->objectsContainer().get() == this)
      object->setContainerTrack(pending);
  insertAndNotify(objects_, object, index, QStringLiteral("objects"));
  // Only an insertion replayed by undo or redo needs this repair; a new object has not been
  // through prepareForDeletion.
  UndoManager* um = undoManager();
  if (um && (um->isUndoing() || um->isRedoing())) {
    // Removal took the object off its track's clips; the object still names the track.
    if (auto track = object->containerTrack(); track && !track->containsClip(object.get())) track->addClip(object);
    object->awakeAfterUndelete();
  }
  // Comes after the track has been settled, since the rebuild sorts by track number and would
  // otherwise place the object among those without a track.
  recacheObjectsAndTransitions();
  updateViews();
}

void CompositionObjectsContainer::removeObjectFromObjectsAtIndex(qsizetype index) {
  if (index < 0 || index >= objects_.size()) {
    logLine(QStringLiteral("[CompositionObjectsContainer removeObjectFromObjectsAtIndex:], index >= count!"));
    return;
  }
  // This reference keeps the object alive through its preparation and until the method returns,
  // even if the list held the last other one.
  Ref<CompositionBaseObject> object = objects_.at(index);
  // Posted while the object is still in the list and still linked, so observers can look it up.
  NotificationCenter::defaultCenter().post(kObjectWillBeDeletedNotification, document_.lock().get());
  object->prepareForDeletion();
  // Preparing may have removed other objects (its transitions): find the object again.
  qsizetype now = objects_.indexOf(object);
  // With a transition at index 1 and its clip at 2, removing the clip first takes out the
  // transition and the clip moves to 1; using the old index 2 would remove its neighbour or run
  // past the end. A result of -1 means the preparation already took the object itself out.
  if (now >= 0) removeAndNotify(objects_, now, QStringLiteral("objects"));
  recacheObjectsAndTransitions();
  updateViews();
}

void CompositionObjectsContainer::setObjects(const ObjectList& objects) {
  objects_ = objects;
  // Loops elsewhere dereference the entries without testing them, so a null must not get into the
  // list.
  objects_.removeAll(nullptr);
  recacheObjectsAndTransitions();
  updateAfterUndo();
}

// Without `assign` the object keeps the track it has, or takes its pending one on insertion. With
// it, the track is chosen in three passes, and a track with room is preferred to an empty one with
// a lower number only if it comes first in the fitting pass. The object may already be in the
// list, in which case just its track changes.
void CompositionObjectsContainer::addObjectAndAssignFreeTrackID(const Ref<CompositionBaseObject>& object, bool assign) {
  if (!object) return;
  if (assign) {
    Ref<CompositionObjectsContainerTrack> chosen;
    // The searches below take the first match, which is the lowest track only when the list is
    // sorted.
    sortTracks();
    for (const auto& t : tracks_)
      if (t->wouldFitObject(*object)) {
        chosen = t;
        break;
      }
    if (!chosen)
      for (const auto& t : tracks_)
        if (t->isEmptyTrack()) {
          chosen = t;
          break;
        }
    if (!chosen) {
      increaseNumberOfTracksTo(int(tracks_.size()) + 1);
      chosen = tracks_.last();
    }
    object->setContainerTrack(chosen);
  }
  if (!objects_.contains(object)) insertObjectInObjectsAtIndex(object, objects_.size());
  // Needed for an object that was already in the list: the insertion above is skipped then, and
  // its new track would not show in the derived lists.
  recacheObjectsAndTransitions();
}

void CompositionObjectsContainer::removeObject(const CompositionBaseObject* object) {
  for (qsizetype i = 0; i < objects_.size(); ++i)
    if (objects_.at(i).get() == object) {
      // The removal can shift or shorten the list, so the loop must not go on after it.
      removeObjectFromObjectsAtIndex(i);
      return;
    }
}

Ref<CompositionBaseObject> CompositionObjectsContainer::objectWithID(const QString& uniqueID) const {
  // Walks backwards, so that of several objects with the same identifier the one added last is
  // found.
  for (auto it = objects_.crbegin(); it != objects_.crend(); ++it)
    if ((*it)->uniqueID() == uniqueID) return *it;
  return nullptr;
}

// Works in two passes. The first cuts the objects and notes which copy belongs to which original;
// the second links copied dependents to copied owners. They can't be merged, because the list may
// name an owner before its dependents, whose copies would not exist yet. An object that refuses
// the cut gets a beep and the others go on.
void CompositionObjectsContainer::splitObjectsAtTime(const ObjectList& list, CompositionTime t) {
  UndoGrouping group(undoManager());
  QHash<QString, QString> copies;  // split object's identifier -> its copy's
  for (const auto& object : list) {
    if (!object || isTransition(*object)) continue;
    if (!object->canBeSplitAtGlobalTime(t)) {
      systemBeep();
      continue;
    }
    // The outgoing transition is dissolved before the cut and made again between the copy and
    // its old to-clip, with the old type and times.
    auto visible = std::dynamic_pointer_cast<CompositionRectangularObject>(object);
    auto outgoing = visible ? std::dynamic_pointer_cast<CompositionTransition>(visible->toTransition()) : nullptr;
    Ref<CompositionRectangularObject> oldTarget;
    double oldStart = 0, oldEnd = 0;
    qint32 oldType = 0;
    if (outgoing) {
      oldTarget = outgoing->toObject();
      oldStart = outgoing->transitionStartTime();
      oldEnd = outgoing->transitionEndTime();
      oldType = outgoing->transitionType();
      // Taken out of the container too, so that no transition without clips stays behind.
      removeObject(outgoing.get());
      outgoing->invalidateTransitionAndRemoveFromObjects();
    }
    // Read before the cut, because the new transition's start is worked out from the start the
    // object had until then.
    const CompositionTime s0 = object->startTime();
    Ref<CompositionBaseObject> copy = object->copy();
    if (!copy) {
      systemBeep();
      continue;
    }
    // Added while both halves still have the full length and so overlap; a search for a free track
    // would put the copy on another one. Being in the list now also lets objectWithID find it in
    // the second pass.
    addObjectAndAssignFreeTrackID(copy, false);  // shares the split object's track
    object->becomeFirstHalfOfSplitAt(t);
    copy->becomeSecondHalfOfSplitAt(t);
    auto visibleCopy = std::dynamic_pointer_cast<CompositionRectangularObject>(copy);
    if (outgoing && oldTarget && visibleCopy) {
      auto remade = alloc<CompositionTransition>();
      remade->initWithStartObjectAndEndObject(visibleCopy, oldTarget, selfAs<CompositionObjectsContainer>());
      addObjectAndAssignFreeTrackID(remade, false);
      // The calculated times come first and the old type and times are set after them, so the old
      // values are the ones that remain.
      remade->setupTimes();
      remade->setContainerTrack(object->containerTrack());
      remade->setTransitionType(oldType);
      // The start counts from the beginning of the from-clip, which is now the copy starting at t.
      // For a clip starting at 10 with the transition at 8, a cut at 13 gives 8 + (10 - 13) = 5,
      // and 13 + 5 is the same moment as 10 + 8. The end time is carried over unshifted.
      remade->setTransitionStartTime(oldStart + (s0 - t));
      remade->setTransitionEndTime(oldEnd);
    }
    copies.insert(object->uniqueID(), copy->uniqueID());
    TVX_ASSERT(object->snapDuration() != 0 && copy->snapDuration() != 0, "duration of object was 0");
  }
  for (const auto& object : list) {
    if (!object || !object->hasDependentTracks() || !copies.contains(object->uniqueID())) continue;
    Ref<CompositionBaseObject> ownerCopy = objectWithID(copies.value(object->uniqueID()));
    if (!ownerCopy) continue;
    const auto dependents = object->dependentTracks();
    for (const auto& dependent : dependents) {
      // Only dependents that were to be split too are linked. If A owns B and C and the list holds
      // A and B, the copy of A gets the copy of B, and C stays with A alone.
      if (!list.contains(dependent)) continue;
      Ref<CompositionBaseObject> dependentCopy =
          copies.contains(dependent->uniqueID()) ? objectWithID(copies.value(dependent->uniqueID())) : nullptr;
      // A dependent in the list has no copy when it refused the cut; it then stays whole with its
      // original owner.
      if (!dependentCopy) {
        logLine(QStringLiteral("copy not found"));
        continue;
      }
      ownerCopy->addDependentTrack(dependentCopy);
    }
  }
  recacheObjectsAndTransitions();
}

void CompositionObjectsContainer::separateDependentTracksOfTrack(const Ref<CompositionBaseObject>& owner) {
  if (!owner) return;
  UndoGrouping group(undoManager());
  // A copy of the list, because unlinking takes entries out of the owner's own list while this
  // loop runs.
  const auto dependents = owner->dependentTracks();
  // Unlinked before they join the objects, so that undo takes them out of the objects (whose
  // removal detaches an object from its owner) before it links them to the owner again.
  for (const auto& d : dependents) {
    owner->removeSubtrack(d.get());
    d->setOwningTrack(nullptr);
  }
  for (const auto& d : dependents) addObjectAndAssignFreeTrackID(d, false);
  recacheObjectsAndTransitions();
}

void CompositionObjectsContainer::noteSubtrackRemoved() { recacheObjectsAndTransitions(); }

// ---- derived lists --------------------------------------------------------------------------------

void CompositionObjectsContainer::recacheObjectsAndTransitions() {
  // One pass collects each object's kind, visibility and track number; a counting sort by track
  // number (stable, linear) orders them; every list is then a filtered walk of that order, so
  // each is sorted by track number.
  // The work buffers are kept between calls: the lists are rebuilt after every edit.
  using Entry = RecacheEntry;
  const qsizetype n = objects_.size();
  std::vector<Entry>& entries = recacheEntries_;
  entries.clear();
  entries.reserve(size_t(n));
  int highest = -1;
  for (qsizetype i = 0; i < n; ++i) {
    const CompositionBaseObject& o = *objects_.at(i);
    auto track = o.containerTrack_.lock();
    // Objects without a track get -1 and so sort before track 0; a negative track number is
    // treated as 0, which keeps the bucket index in range.
    int number = track ? std::max(track->trackNumber(), 0) : -1;
    highest = std::max(highest, number);
    // An object without a track counts as visible; only a disabled track hides its objects.
    entries.push_back({i, number, kindOf(o), !(track && track->isDisabled())});
  }
  std::vector<qsizetype>& start = recacheBuckets_;  // bucket b holds track b - 1
  // Counts are stored one bucket further on than the start positions are read, so that after the
  // summing start[track + 1] is the number of entries on lower tracks. For tracks 1, -1, 0, 1 the
  // counts are 0, 1, 1, 2 and the sums 0, 1, 2, 4; the entries then land at positions 2, 0, 1 and
  // 3. Entries on the same track keep their list order. The three extra places cover -1 and this
  // shift, also when there are no objects.
  start.assign(size_t(highest + 3), 0);
  for (const Entry& e : entries) ++start[size_t(e.track + 2)];
  for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  // These pointers lead into `entries`, so nothing may be added to that buffer until the lists are
  // written.
  std::vector<const Entry*>& order = recacheOrder_;
  order.resize(entries.size());
  for (const Entry& e : entries) order[size_t(start[size_t(e.track + 1)]++)] = &e;

  // Each list is overwritten in place: an element that is already the right object is left as
  // it is, so a rebuild after a small edit touches few reference counts.
  struct Writer {
    ObjectList& list;
    qsizetype next = 0;
    void put(const Ref<CompositionBaseObject>& ref) {
      if (next < list.size()) {
        // data() detaches a QList that is shared, so a copy of the list taken earlier keeps its
        // old contents while this one is overwritten.
        Ref<CompositionBaseObject>& slot = list.data()[next];
        if (slot != ref) slot = ref;
      } else {
        list.append(ref);
      }
      ++next;
    }
    void finish() {
      // Cuts off what is left of a longer previous list; without it, removed objects would stay at
      // the end.
      if (next < list.size()) list.resize(next);
    }
  };
  Writer onlyObjects{cachedOnlyObjects_}, onlyTransitions{cachedOnlyTransitions_},
      transitionsAndObjects{cachedTransitionsAndObjects_}, allObjects{cachedOnlyObjectsIgnoringVisibility_},
      allTransitions{cachedOnlyTransitionsIgnoringVisibility_},
      allTransitionsAndObjects{cachedTransitionsAndObjectsIgnoringVisibility_};
  for (const Entry* e : order) {
    const bool rect = e->kind & kRectangular, transition = e->kind & kTransition, audio = e->kind & kAudio;
    // An object that is neither rectangular nor a transition enters none of the lists. For a sound
    // clip of that sort, activeUncachedAudioTracks searches the objects themselves.
    if (!rect && !transition) continue;
    const Ref<CompositionBaseObject>& ref = objects_.at(e->index);
    if (e->visible) {
      // The two object lists filter differently: this one leaves out audio clips and accepts
      // transitions, while the one ignoring visibility leaves out transitions and accepts
      // rectangular audio clips.
      if (!audio) onlyObjects.put(ref);
      if (transition) onlyTransitions.put(ref);
      transitionsAndObjects.put(ref);
    }
    if (!transition) allObjects.put(ref);
    if (transition) allTransitions.put(ref);
    allTransitionsAndObjects.put(ref);
  }
  for (Writer* w : {&onlyObjects, &onlyTransitions, &transitionsAndObjects, &allObjects, &allTransitions,
                    &allTransitionsAndObjects})
    w->finish();
  // The list is sorted by track, so its last entry is on the highest one. Transitions and objects
  // outside the lists don't count, hidden objects do. The value is 0 both for track 0 and when
  // nothing is on a track.
  maxTrackID_ = 0;
  if (!cachedOnlyObjectsIgnoringVisibility_.isEmpty())
    if (auto t = cachedOnlyObjectsIgnoringVisibility_.last()->containerTrack()) maxTrackID_ = t->trackNumber();
}

CompositionObjectsContainer::ObjectList CompositionObjectsContainer::activeUncachedAudioTracks() const {
  ObjectList out;
  for (const auto& o : objects_) {
    if (!isAudioClip(*o)) continue;
    auto t = o->containerTrack();
    // As in the derived lists, a clip without a track counts as enabled.
    if (!(t && t->isDisabled())) out.append(o);
  }
  return out;
}

CompositionTime CompositionObjectsContainer::maximumTime() const {
  CompositionTime latest(0);
  for (const auto& o : objects_)
    if (!isTransition(*o)) latest = std::max(latest, o->snapEndTime());
  return latest;
}

// ---- tracks -----------------------------------------------------------------------------------------

void CompositionObjectsContainer::increaseNumberOfTracksTo(int n) {
  auto self = selfAs<CompositionObjectsContainer>();
  // The number given to each new track equals the index it is inserted at, which keeps the
  // numbering free of gaps. Nothing happens when there are already n tracks or more.
  for (int number = int(tracks_.size()); number < n; ++number) {
    auto t = alloc<CompositionObjectsContainerTrack>();
    t->initWithCompositionObjectsContainer(self, number);
    insertTrack(t, tracks_.size());
  }
}

Ref<CompositionObjectsContainerTrack> CompositionObjectsContainer::trackByNumber(int n) {
  if (n < 0) return nullptr;
  // Looking up a number can create tracks: with two tracks, asking for number 4 adds 2, 3 and 4.
  // The number is then used as an index, which holds only while the tracks are sorted and without
  // gaps.
  if (tracks_.size() <= n) increaseNumberOfTracksTo(n + 1);
  return tracks_.at(n);
}

void CompositionObjectsContainer::sortTracks() {
  // The sort is stable, so tracks that share a number while undo restores them one by one keep
  // their relative order.
  std::stable_sort(tracks_.begin(), tracks_.end(),
                   [](const auto& a, const auto& b) { return a->trackNumber() < b->trackNumber(); });
}

// ---- canvas and appearance ------------------------------------------------------------------------

void CompositionObjectsContainer::setCanvasSize(QSizeF size) {
  if (UndoManager* um = undoManager()) {
    auto self = selfAs<CompositionObjectsContainer>();
    QSizeF old = canvasSize_;
    // The undo action calls this same setter, which registers the size it replaces in turn; that
    // is how redo comes about.
    um->registerUndo(self, [self, old] { self->setCanvasSize(old); });
  }
  willChangeValueForKey(QStringLiteral("canvasSize"));
  canvasSize_ = QSizeF(float(size.width()), float(size.height()));
  didChangeValueForKey(QStringLiteral("canvasSize"));
  // The cached picture has the old size and has to be made again.
  recacheBackground();
}

void CompositionObjectsContainer::recacheBackground() {
  // Dropped first, so that each early return below leaves no picture rather than an outdated one.
  cachedBackground_ = Image();
  const double w = std::floor(canvasSize_.width()), h = std::floor(canvasSize_.height());
  // Written as negated comparisons so that a NaN size is refused as well. A canvas of 640.7 by
  // 480.2 gives a picture of 640 by 480, and one narrower or lower than a whole pixel gives none.
  if (!(w >= 1) || !(h >= 1)) return;
  Image image{Size(float(w), float(h))};
  if (!image) return;
  {
    // The inner block ends the focus before the finished picture is stored.
    ImageFocus focus(image);
    drawGradientInRect(Rect(0, 0, float(w), float(h)), *GraphicsContext::current(), backgroundColor1_,
                       backgroundColor2_);
  }
  cachedBackground_ = image;
}

void CompositionObjectsContainer::drawBackground() {
  if (!cachedBackground_) recacheBackground();
  GraphicsContext* ctx = GraphicsContext::current();
  // There may still be no picture after the attempt above, for instance on a canvas under one
  // pixel; nothing is drawn then.
  if (!cachedBackground_ || !ctx) return;
  const Size size = cachedBackground_.size();
  ctx->drawImage(cachedBackground_, Rect(0, 0, size.width, size.height), Rect(0, 0, size.width, size.height),
                 CompositingOperation::SourceOver, 1.0f);
}

bool CompositionObjectsContainer::wouldIncreaseCanvasSize(QSizeF size) const {
  return size.width() > canvasSize_.width() || size.height() > canvasSize_.height();
}

void CompositionObjectsContainer::increaseCanvassSizeTo(QSizeF size) {
  if (wouldIncreaseCanvasSize(size)) setCanvasSize(size);
}

void CompositionObjectsContainer::setAudioExtentScale(float scale) {
  audioExtentScale_ = scale;
  // The clips are rescaled through a function supplied by the editor services, which may be unset;
  // the scale is then just stored. The timeline redraws afterwards so that it shows the new
  // waveforms.
  if (const auto& hand = compositionServices().setAudioScaleOfClips) hand(*this, scale);
  if (auto wc = windowController()) wc->updateSequencerView();
}

void CompositionObjectsContainer::setIsInExport(bool on) {
  for (const auto& o : objects_) o->setIsExporting(on);
  inExport_ = on;
  // An export draws the background only on frames that no clip hides it on, and drawBackground
  // makes its picture again for the first of those: a canvas-sized picture (8 MB at 1080p) an
  // export of a recording over the whole canvas never draws is not held through it.
  if (on) cachedBackground_ = Image();
}

// ---- playback -------------------------------------------------------------------------------------

void CompositionObjectsContainer::prepareForPlayBackAtTime(CompositionTime t) {
  // Playback pauses the running thumbnail extraction at its next step.
  if (auto* extracting = CompositionTrackObject::currentlyExtractingTrack()) extracting->interruptExtraction();
  // Walks a copy, since an object's preparation may change the container's list and invalidate the
  // loop. QList shares its data, so the copy costs little unless that happens. The playback and
  // loading loops below do the same.
  const auto list = objects_;
  for (const auto& o : list) o->prepareForPlayBackAtTime(t);
}

void CompositionObjectsContainer::donePlayBackAtTime(CompositionTime t) {
  // The counterpart of the interruption in prepareForPlayBackAtTime; without this call a paused
  // extraction would not be resumed here.
  if (auto* extracting = CompositionTrackObject::currentlyExtractingTrack()) extracting->resumeExtraction();
  const auto list = objects_;
  for (const auto& o : list) o->donePlayBackAtTime(t);
}

void CompositionObjectsContainer::manuallyChangedTime(const QVariantMap& userInfo) {
  auto wc = windowController();
  // The objects are moved to the new time only during playback; at other times the notification is
  // ignored.
  if (!wc || !wc->isPlaying()) return;
  // A notification without the time entry yields 0, because a missing map value converts to 0. The
  // time is the composition's, and each object converts it to its own before seeking.
  CompositionTime t(userInfo.value(kTimeKey).toDouble());
  const auto list = objects_;
  for (const auto& o : list) o->setCurrentMovieTime(o->objectTimeFor(t));
}

void CompositionObjectsContainer::loadTrackResources() {
  const auto list = objects_;
  for (const auto& o : list) o->loadResources();
}

}  // namespace tvx
