#pragma once
// The model root of one composition: every object (`objects`, in list order), the timeline
// tracks, the canvas size and background colours, chapter marks and the composition's style
// presets, and the lists derived from the objects that drawing, hit testing and export walk.
//
// The indexed operations of `objects` announce each insertion and removal at its index, which is
// how undo records them; an undone removal puts the object back at its old index. Readers never
// filter `objects` for drawing: they use the cached lists, which every operation that changes
// objects, tracks or track flags rebuilds (`recacheObjectsAndTransitions`) before it returns.
//
// Object kinds are told by class name ("CompositionRectangularObject", "CompositionTransition",
// "CompositionAudioTrackObject" and their subclasses), so the kinds defined in other folders
// need not be known here.

#include <QList>
#include <QSizeF>
#include <vector>

#include "composition/CompositionTime.h"
#include "composition/CompositionUndoObject.h"
#include "platform/graphics/Color.h"

namespace tvx {

class CompositionBaseObject;
class CompositionDocument;
class CompositionObjectsContainerTrack;
class CompositionWindowController;

class CompositionObjectsContainer : public CompositionUndoObject {
  TVX_OBJECT(CompositionObjectsContainer, CompositionUndoObject)
 public:
  using ObjectList = QList<Ref<CompositionBaseObject>>;

  CompositionObjectsContainer();
  ~CompositionObjectsContainer() override;
  void init() override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;

  QStringList undoKeyPaths() const override;
  UndoManager* undoManager() const override;
  // Recaches the derived lists and redraws the canvas and the timeline.
  void updateAfterUndo() override;

  Ref<CompositionDocument> document() const { return document_.lock(); }
  void setDocument(const Ref<CompositionDocument>& document) { document_ = document; }

  // ---- objects
  const ObjectList& objects() const { return objects_; }
  const ObjectList& allObjects() const { return objects_; }
  qsizetype countOfObjects() const { return objects_.size(); }
  // Beeps and answers null for an index at or beyond the count.
  Ref<CompositionBaseObject> objectInObjectsAtIndex(qsizetype index) const;
  // Nothing for an object already present; beeps for an index beyond the count; otherwise
  // inserts (announced), recaches and redraws. An object brought back by undo or redo is put on
  // its track again and told awakeAfterUndelete.
  void insertObjectInObjectsAtIndex(const Ref<CompositionBaseObject>& object, qsizetype index);
  // Posts the will-be-deleted notification, lets the object prepare (which may take other objects
  // such as its transitions out first), then removes the object wherever it now stands.
  void removeObjectFromObjectsAtIndex(qsizetype index);
  // Replaces the list (not recorded for undo), recaches, then updateAfterUndo.
  void setObjects(const ObjectList& objects);
  void addObject(const Ref<CompositionBaseObject>& object) { addObjectAndAssignFreeTrackID(object, true); }
  // With `assign`: the first track the object fits on, else the lowest empty one, else a new one.
  void addObjectAndAssignFreeTrackID(const Ref<CompositionBaseObject>& object, bool assign);
  void removeObject(const CompositionBaseObject* object);
  // The last object with that identifier.
  Ref<CompositionBaseObject> objectWithID(const QString& uniqueID) const;
  // In one undo group: each object of the list that accepts the split ends at t and a copy of
  // it starts there; dependents that were split with their owner join the owner's copy.
  void splitObjectsAtTime(const ObjectList& list, CompositionTime t);
  // In one undo group: the owner's dependents become independent objects on their own tracks.
  void separateDependentTracksOfTrack(const Ref<CompositionBaseObject>& owner);
  // A dependent was taken from its owner: the derived lists are rebuilt.
  void noteSubtrackRemoved();

  // ---- derived lists
  void recacheObjectsAndTransitions();
  const ObjectList& cachedOnlyObjects() const { return cachedOnlyObjects_; }
  const ObjectList& transitions() const { return cachedOnlyTransitions_; }
  const ObjectList& transitionsAndObjects() const { return cachedTransitionsAndObjects_; }
  const ObjectList& objectsIgnoringVisibility() const { return cachedOnlyObjectsIgnoringVisibility_; }
  const ObjectList& transitionsIgnoringVisibility() const { return cachedOnlyTransitionsIgnoringVisibility_; }
  const ObjectList& transitionsAndObjectsIgnoringVisibility() const {
    return cachedTransitionsAndObjectsIgnoringVisibility_;
  }
  int maxTrackID() const { return maxTrackID_; }
  // Freshly computed: the audio clips on tracks that are not disabled, in list order.
  ObjectList activeUncachedAudioTracks() const;
  // The largest snap end of the objects that are not transitions, never below 0.
  CompositionTime maximumTime() const;

  static bool isRectangularObject(const CompositionBaseObject& object);
  static bool isTransition(const CompositionBaseObject& object);
  static bool isAudioClip(const CompositionBaseObject& object);

  // ---- tracks
  const QList<Ref<CompositionObjectsContainerTrack>>& tracks() const { return tracks_; }
  // Appends tracks numbered from the current count up to n - 1.
  void increaseNumberOfTracksTo(int n);
  Ref<CompositionObjectsContainerTrack> trackByNumber(int n);
  void sortTracks();

  // ---- canvas and appearance
  QSizeF canvasSize() const { return canvasSize_; }
  // Records an undo action that restores the old size.
  void setCanvasSize(QSizeF size);
  bool wouldIncreaseCanvasSize(QSizeF size) const;
  void increaseCanvassSizeTo(QSizeF size);
  Color backgroundColor1() const { return backgroundColor1_; }
  void setBackgroundColor1(const Color& c) { setAndNotify(backgroundColor1_, c, QStringLiteral("backgroundColor1")); }
  Color backgroundColor2() const { return backgroundColor2_; }
  void setBackgroundColor2(const Color& c) { setAndNotify(backgroundColor2_, c, QStringLiteral("backgroundColor2")); }
  bool backgroundReflects() const { return backgroundReflects_; }
  void setBackgroundReflects(bool on) { setAndNotify(backgroundReflects_, on, QStringLiteral("backgroundReflects")); }
  float audioExtentScale() const { return audioExtentScale_; }
  void setAudioExtentScale(float scale);

  // ---- rendering state
  bool isInExport() const { return inExport_; }
  void setIsInExport(bool on);
  int previewRenderMode() const { return renderMode_; }
  void setPreviewRenderMode(int mode) { renderMode_ = mode; }

  // ---- playback
  void prepareForPlayBackAtTime(CompositionTime t);
  void donePlayBackAtTime(CompositionTime t);
  void loadTrackResources();

  // ---- presets and chapter marks (kept and archived here; their kinds live elsewhere)
  const QList<ObjectRef>& projectTextVisualizations() const { return projectTextVisualizations_; }
  const QList<ObjectRef>& projectMouseVisualizations() const { return projectMouseVisualizations_; }
  const QList<ObjectRef>& chapterMarks() const { return chapterMarks_; }

 private:
  void manuallyChangedTime(const QVariantMap& userInfo);
  void updateViews() const;
  std::shared_ptr<CompositionWindowController> windowController() const;
  void setUpFreshLists();
  void observeTimeChanges();

  QList<Ref<CompositionObjectsContainerTrack>> tracks_;
  ObjectList objects_;
  QSizeF canvasSize_{640, 480};
  bool inExport_ = false;
  int renderMode_ = 1;
  ObjectList cachedOnlyObjects_;
  ObjectList cachedOnlyTransitions_;
  ObjectList cachedTransitionsAndObjects_;
  ObjectList cachedOnlyObjectsIgnoringVisibility_;
  ObjectList cachedOnlyTransitionsIgnoringVisibility_;
  ObjectList cachedTransitionsAndObjectsIgnoringVisibility_;
  QList<ObjectRef> projectTextVisualizations_;
  QList<ObjectRef> projectMouseVisualizations_;
  WeakRef<CompositionDocument> document_;
  QList<ObjectRef> chapterMarks_;
  int maxTrackID_ = 0;
  Color backgroundColor1_;
  Color backgroundColor2_;
  bool backgroundReflects_ = false;
  float audioExtentScale_ = 0.5f;
  bool observingTime_ = false;

  struct RecacheEntry {
    qsizetype index;
    int track;  // -1 without a track
    quint8 kind;
    bool visible;
  };
  std::vector<RecacheEntry> recacheEntries_;
  std::vector<qsizetype> recacheBuckets_;
  std::vector<const RecacheEntry*> recacheOrder_;
};

}  // namespace tvx
