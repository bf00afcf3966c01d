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
#include "platform/graphics/Image.h"

namespace tvx {

class CompositionBaseObject;
class CompositionChapterMark;
class CompositionDocument;
class CompositionRectangularObject;
class CompositionObjectsContainerTrack;
class CompositionWindowController;
class MouseVisualization;
class TextVisualization;

// The context of sortRectValues: the time, and the axis (true: vertical centres).
struct SortRectContext {
  CompositionTime time;
  bool vertical = false;
};
// Orders two visible objects by the centres of their enclosing rects at the context's time
// along its axis: −1 (ascending) when b's centre is larger, 1 when a's is, 0 when they are equal.
int sortRectValues(const CompositionRectangularObject& a, const CompositionRectangularObject& b,
                   const SortRectContext& context);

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
  // Also hands the document to the chapter marks (decoded marks learn it here).
  void setDocument(const Ref<CompositionDocument>& document);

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

  // ---- tracks (the track handling is in CompositionObjectsContainerTrackHandling.cpp)
  // Kept sorted by number, numbered 0, 1, 2, ... without gaps. Adding and removing tracks is
  // announced under "tracks" and recorded for undo; every edit below is one undo step, and
  // undoing it restores every track's number (the tracks are re-sorted after each undo).
  const QList<Ref<CompositionObjectsContainerTrack>>& tracks() const { return tracks_; }
  // Appends tracks numbered from the current count up to n - 1.
  void increaseNumberOfTracksTo(int n);
  Ref<CompositionObjectsContainerTrack> trackByNumber(int n);
  void sortTracks();
  // The flags of the track at an index; false out of range.
  bool trackIsLocked(qsizetype index) const;
  bool trackIsDisabled(qsizetype index) const;
  // Nothing out of range.
  void toggleTrackLocked(qsizetype index);
  // Announced under "disabledTracks"; the derived lists are rebuilt inside the announcement.
  void setTrackDisabled(qsizetype index, bool disabled);
  // The same with the inverse flag; playback stops around it and starts again.
  void toggleTrackDisabled(qsizetype index);
  QList<Ref<CompositionObjectsContainerTrack>> disabledTracks() const;
  // Every track numbered first to last (both included) moves by delta; the views redraw.
  // Neither sorts nor recaches (callers do).
  void shiftTracksFromToBy(int first, int last, int delta);
  // The track numbered `from` takes the number `to`, the tracks between close up. Nothing when
  // the numbers are equal or either names no track.
  void moveTrackIDToTrackID(int from, int to);
  // Every track moves down by one and a new empty track 0 comes on top.
  void insertEmptyTrackAtop();
  // The snap end of the clip just before the object on its track; 0 for the first (and for an
  // object without a track). An object missing from its own track is logged and answers 0.
  CompositionTime earliestTimeOnSameTrackForObject(const CompositionBaseObject& object) const;

  // ---- dependents on the timeline (CompositionObjectsContainerDependents.cpp)
  // In one undo step: every object of the list and every dependent of an owner in it moves by
  // d, each once; d is raised so that none starts before 0. The lengths stay.
  void moveObjectsInTimeBy(const ObjectList& list, double d);
  // In one undo step: copies of the objects (transitions left out) join the container on free
  // tracks; an owner's copy gets copies of its dependents as its own dependents. A dependent
  // whose owner is copied too is copied once, with it. Answers the copies as made: each
  // object's copy, then the copies of its dependents.
  ObjectList duplicateObjects(const ObjectList& list);

  // ---- align and distribute (CompositionObjectsContainerArrange.cpp)
  // In one undo step: criterion 0 to 5 align the enclosing rectangles at t along the bounding
  // box's min x, centre x, max x, max y, centre y or min y; 6 and 7 spread the vertical or
  // horizontal centres evenly between the first and the last object's. Objects that are not
  // visible objects are left alone.
  void arrangeObjectsAtTimeByCriterion(const ObjectList& list, CompositionTime t, int criterion);

  // ---- canvas and appearance
  QSizeF canvasSize() const { return canvasSize_; }
  // Records an undo action that restores the old size.
  void setCanvasSize(QSizeF size);
  bool wouldIncreaseCanvasSize(QSizeF size) const;
  void increaseCanvassSizeTo(QSizeF size);
  Color backgroundColor1() const { return backgroundColor1_; }
  void setBackgroundColor1(const Color& c) {
    setAndNotify(backgroundColor1_, c, QStringLiteral("backgroundColor1"));
    recacheBackground();
  }
  Color backgroundColor2() const { return backgroundColor2_; }
  void setBackgroundColor2(const Color& c) {
    setAndNotify(backgroundColor2_, c, QStringLiteral("backgroundColor2"));
    recacheBackground();
  }
  // The background drawn once at canvas size (whole pixels): the vertical gradient from
  // backgroundColor2 at the bottom to backgroundColor1 at the top. drawBackground draws it at
  // the origin of the current context, rebuilding it first when there is none.
  void recacheBackground();
  void drawBackground();
  const Image& cachedBackground() const { return cachedBackground_; }
  bool backgroundReflects() const { return backgroundReflects_; }
  void setBackgroundReflects(bool on) { setAndNotify(backgroundReflects_, on, QStringLiteral("backgroundReflects")); }
  float audioExtentScale() const { return audioExtentScale_; }
  // Every sound clip rescales its waveform (setAudioScale), then the timeline redraws.
  void setAudioExtentScale(float scale);

  // ---- background extraction (the document's steps of the program-wide queue)
  // With a clip: its waveform is done (the waveform-generated notification). With nullptr: the
  // work starts (the movie library is told it is no longer idle and the window readies its
  // progress display). Then the queue's step, which starts the next waveform.
  void waveformExtractionDone(CompositionBaseObject* clip);
  // The same for thumbnails (nothing is posted for a clip).
  void thumbnailGenerationDone(CompositionBaseObject* clip);
  // Progress of the running extraction (0..1) in the document's window.
  void takeAudioExtractionProgress(double value);
  void takeVideoExtractionProgress(double value);

  // ---- rendering state
  bool isInExport() const { return inExport_; }
  void setIsInExport(bool on);
  int previewRenderMode() const { return renderMode_; }
  void setPreviewRenderMode(int mode) { renderMode_ = mode; }

  // ---- playback
  void prepareForPlayBackAtTime(CompositionTime t);
  void donePlayBackAtTime(CompositionTime t);
  // Once an archive is decoded whole (objects may be decoded while the graph is still being
  // read): an object without a track of this composition goes on the first lane (logged), since
  // the timeline's rules take every object's track for granted.
  void giveTracksToObjectsWithoutOne();
  void loadTrackResources();

  // ---- presets and chapter marks (kept and archived here; their kinds live elsewhere)
  const QList<ObjectRef>& projectTextVisualizations() const { return projectTextVisualizations_; }
  const QList<ObjectRef>& projectMouseVisualizations() const { return projectMouseVisualizations_; }
  // The composition's own copy of a style (the style itself when it is built-in or already a
  // copy); made with the kind's controller and kept when there is none. Defined with the style
  // classes (clips/ContainerVisualizations.cpp).
  Ref<TextVisualization> projectTextVisualizationForVisualization(const Ref<TextVisualization>& style);
  Ref<MouseVisualization> projectMouseVisualizationForVisualization(const Ref<MouseVisualization>& style);
  // The one element whose original identifier is `uid`; null when none or several are.
  static ObjectRef visualizationWithOriginalVisualizationUID(const QString& uid, const QList<ObjectRef>& list);
  // Drops the copies that no object uses, directly or through the style they were copied
  // from, and sorts both lists by name.
  void recacheVisualizations();

  // ---- chapter marks (CompositionChapterMark.cpp): a set, each mark once
  const QList<Ref<CompositionChapterMark>>& chapterMarks() const { return chapterMarks_; }
  bool hasChapterMarks() const { return !chapterMarks_.isEmpty(); }
  QList<Ref<CompositionChapterMark>> chronologicallySortedChapterMarks() const;
  // A new mark of this container's document, added with addChapterMark.
  Ref<CompositionChapterMark> createChapterMarkAtTime(CompositionTime t);
  // Each records the other as its undo action and posts Tavolux_ChapterMarksChangedNotification
  // (object = the document); nothing for a mark already in (not in) the set.
  void addChapterMark(const Ref<CompositionChapterMark>& mark);
  void removeChapterMark(const Ref<CompositionChapterMark>& mark);

 private:
  void manuallyChangedTime(const QVariantMap& userInfo);
  void updateViews() const;
  std::shared_ptr<CompositionWindowController> windowController() const;
  void setUpFreshLists();
  // After decoding: a transition that lacks a clip, or whose clips are not in the composition,
  // is taken out (logged) and never draws; a clip's link to a transition that does not link it
  // back is cleared.
  void removeDamagedTransitions();
  // Track insertion and removal, announced under "tracks" and recorded for undo by identity.
  void insertTrack(const Ref<CompositionObjectsContainerTrack>& track, qsizetype index);
  void removeTrack(const Ref<CompositionObjectsContainerTrack>& track);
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
  QList<Ref<CompositionChapterMark>> chapterMarks_;
  int maxTrackID_ = 0;
  Color backgroundColor1_;
  Color backgroundColor2_;
  Image cachedBackground_;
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
