#pragma once
// The movie editor's document: one open composition. It owns the objects container, the undo
// manager and the editor's time step, makes the one editor window controller (through the
// factory the editor registers, CompositionEditorInterface.h) and takes the current time and the
// selection from it; it never keeps either itself.
//
// The edited flag follows the undo manager: a new undo step counts one change, an undo takes one
// back, a redo adds it again; the document is edited while the count differs from the count at
// the last save, or once a new change has made the saved state unreachable (after undoing past
// it).
//
// The document also owns the media manager of its media files and, once saved or read, knows
// the folder of its package (`filePath`). Reading and writing the package and the copy progress
// displays are in CompositionDocumentPackage.cpp (see CompositionDocumentPackage.h).

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "composition/CompositionTime.h"
#include "composition/CompositionDocumentPackage.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Image.h"

namespace tvx {

class CompositionBaseObject;
class CompositionObjectsContainer;
class CompositionUndoManager;
class CompositionWindowController;
class DocumentMediaManager;
struct Notification;

class CompositionDocument : public Object {
  TVX_OBJECT(CompositionDocument, Object)
 public:
  using ObjectList = QList<Ref<CompositionBaseObject>>;

  CompositionDocument();
  ~CompositionDocument() override;
  // An empty composition: a new container, time step 0.04 s, an undo manager whose levels are
  // `values.numberOfUndoSteps` of the shared defaults controller (10 while it holds none). The
  // levels follow that value from makeWindowControllers on.
  void init() override;

  Ref<CompositionObjectsContainer> compositionObjectContainer() const { return container_; }
  std::shared_ptr<CompositionWindowController> compositionMainWindowController() const { return windowController_; }
  // Made on demand.
  CompositionUndoManager* undoManager();
  Ref<DocumentMediaManager> mediaManager() const { return mediaManager_; }
  double timeScale() const { return timeScale_; }
  void setTimeScale(double seconds) { timeScale_ = seconds; }
  QString windowNibName() const { return QStringLiteral("CompositionMainWindow"); }
  // A new globally unique identifier the first time it is asked for.
  QString identifier();
  bool hasIdentifier() const { return !identifier_.isEmpty(); }
  bool isCurrentlyInExport() const;
  double currentExportProgress() const { return currentExportProgress_; }
  // Stores the value and tells the shared document controller (exportStateChanged).
  void setCurrentExportProgress(double progress);
  bool dontAskAboutEnlargingAgain() const { return dontAskAboutEnlargingAgain_; }
  void setDontAskAboutEnlargingAgain(bool on) { dontAskAboutEnlargingAgain_ = on; }
  Ref<CompositionBaseObject> lastAddedShape() const { return lastAddedShape_.lock(); }
  void setLastAddedShape(const Ref<CompositionBaseObject>& shape) { lastAddedShape_ = shape; }

  // ---- media import (the importer the clips library registers in compositionServices(); each
  // call is one undo group; without an importer nothing is added, logged)
  // Movie or sound file at t: the new movie clips followed by the new audio clips.
  ObjectList addMovieFromPath(const QString& path, CompositionTime t, bool askToEnlarge);
  ObjectList addMovieFromPath(const QString& path, bool askToEnlarge) { return addMovieFromPath(path, CompositionTime(0), askToEnlarge); }
  ObjectList addMovieFromPath(const QString& path) { return addMovieFromPath(path, CompositionTime(0), true); }
  ObjectList addImagesFromPaths(const QStringList& paths, CompositionTime t);
  // Dropped files by type: pictures, movies and sounds; the others are skipped.
  void addFilesFromPaths(const QStringList& paths, CompositionTime t);
  bool canAddFileFromURL(const QString& path) const;
  // Pasted objects: all start at t with their lengths, each on the first track it fits.
  void addTracks(const ObjectList& objects, CompositionTime t);

  // ---- the editor
  void updatePreviewView();
  void updateSequencerView();
  // The window controller's playhead (0 without one).
  CompositionTime currentTime() const;
  // The selected objects that start strictly before now - tolerance and end strictly after
  // now + tolerance, in selection order (optionally only of, or not of, a class).
  ObjectList selectedVisibleObjectsForCurrentTimeWithTolerance(double tolerance) const;
  ObjectList selectedVisibleObjectsForCurrentTimeWithTolerance(double tolerance, const ClassInfo& ofClass) const;
  ObjectList selectedVisibleObjectsForCurrentTimeWithToleranceNotOfClass(double tolerance,
                                                                         const ClassInfo& notOfClass) const;
  void editMaskForObject(const Ref<CompositionBaseObject>& object, const QString& effectName);
  void editCenterForObject(const Ref<CompositionBaseObject>& object, const QString& effectName);
  // The largest snap end over the visible objects (audio clips excluded), never below 0.
  double documentDuration() const;

  // ---- adding objects (CompositionDocumentActions.cpp)
  // A text object of 4 s at the playhead, centred on the canvas, sized to its text and then
  // resizing with it; one undo step.
  Ref<CompositionBaseObject> addText();
  // A shape of 4 s at the playhead, centred on the canvas. Kinds: 0 arrow, 1 oval, 2 polygon or
  // star, 3 rectangle, 4 oval; 3 and 4 are the red unfilled highlight frames, the others take
  // the last added shape's look (unless values.defaultsAlwaysUseDefaults) or the new-shape
  // defaults, and become the last added shape.
  Ref<CompositionBaseObject> addShapeOfShapeKind(int kind);
  // Adds the effect to each selected object that the playhead lies in (ends included) and that
  // takes it, in one undo step; when none takes it, the editor shows the "no selection" alert.
  // Answers how many objects took it.
  int addEffectsToCurrentSelectionAndTime(const QVariant& effect);

  // ---- lifecycle
  void makeWindowControllers();
  // Stops playback and clears the selection, then closes.
  void close();
  bool isClosed() const { return closed_; }
  // The did-undo notice: "objectChanged" with the container, then the timeline redraws.
  void undoDone();

  // ---- the package (CompositionDocumentPackage.cpp)
  // The package folder; empty for a document never saved or read.
  const QString& filePath() const { return filePath_; }
  void setFilePath(const QString& path) { filePath_ = path; }
  // Writes the package into the folder at `path`; the kind of save changes nothing of the
  // writing. NO with `error` set when a step failed; the disk then holds what it held before.
  bool writeSafelyToURL(const QString& path, SaveOperation operation, DocumentError* error = nullptr);
  // Writes, then for Save and Save As moves the document to the package and marks it saved.
  bool saveToURL(const QString& path, SaveOperation operation, DocumentError* error = nullptr);
  // Reads the package at `path` (the folder or its "composition" file) into this document.
  bool readFromURL(const QString& path, DocumentError* error = nullptr);
  // Reads the archive of a package whose folder is `packagePath` (the media are found there).
  bool readFromArchiveData(const QByteArray& data, const QString& packagePath, DocumentError* error = nullptr);
  bool isSaving() const { return saving_; }
  // The composition at the current time, drawn at full quality on its background.
  Image iconPreview();
  // The copy sheet: shown while any asynchronous media copy runs.
  void showProgressSheet();
  void takeCopyProgress(double fraction);
  void hideProgressSheet();
  bool isShowingCopyProgressSheet() const { return copySheetDepth_ > 0; }
  // The window controller's view state and progress displays; nullptr without a window.
  CompositionDocumentViewState* viewState() const;
  double copyProgress() const { return copyProgress_; }
  // The view values read from a package that wait for the window controller.
  const std::optional<QVariantList>& helperLinesToBePassedOn() const { return helperLinesToBePassedOn_; }
  const std::optional<double>& ppsToBePassedOn() const { return ppsToBePassedOn_; }
  const std::optional<int>& renderModeToBePassedOn() const { return renderModeToBePassedOn_; }
  const std::optional<QVariantMap>& expandedCollapsedPropertyViewsStatesToPassOn() const {
    return expandedCollapsedPropertyViewsStatesToPassOn_;
  }

  // ---- edited state
  bool isDocumentEdited() const { return savedStateLost_ || changeCount_ != 0; }
  // The document was saved: its present state is the clean one.
  void updateChangeCountCleared();

 private:
  void undoManagerNotice(const Notification& n);
  void setChangeCount(int count, bool lost);
  void makeUndoManager();
  void observeUndoSteps();
  void observeContainer();
  void stopObservingContainer();
  // The package's view values: handed to the window controller's view state when it has one.
  void passOnViewValues();
  QVariantMap packageRootDictionary() const;
  bool writePackage(const QString& path, DocumentError* error);

  Ref<CompositionObjectsContainer> container_;
  std::shared_ptr<CompositionWindowController> windowController_;
  double timeScale_ = 0.04;
  WeakRef<CompositionBaseObject> lastAddedShape_;
  QString identifier_;
  double currentExportProgress_ = 0;
  bool dontAskAboutEnlargingAgain_ = false;
  Ref<CompositionUndoManager> undoManager_;
  Ref<DocumentMediaManager> mediaManager_;
  QString filePath_;
  bool saving_ = false;
  int copySheetDepth_ = 0;
  double copyProgress_ = 0;
  std::optional<QVariantList> helperLinesToBePassedOn_;
  std::optional<double> ppsToBePassedOn_;
  std::optional<int> renderModeToBePassedOn_;
  std::optional<QVariantMap> expandedCollapsedPropertyViewsStatesToPassOn_;
  int changeCount_ = 0;
  bool savedStateLost_ = false;
  bool closed_ = false;
  bool observingUndoSteps_ = false;
  bool observingObjects_ = false;
};

}  // namespace tvx
