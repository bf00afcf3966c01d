#pragma once
// The movie editor's document: one open composition. It owns the objects container, the undo
// manager and the editor's time step, makes the one editor window controller (through the
// factory the editor registers, CompositionEditorInterface.h) and takes the current time and the
// selection from it; it never keeps either itself.
//
// The edited flag follows the undo manager: a new undo step counts one change, an undo takes one
// back, a redo adds it again; the document is edited while the count differs from the count at
// the last save, or once a new change has made the saved state unreachable (after undoing past
// it). Reading and writing the document package is not here yet: a document opens new, in memory.

#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "composition/CompositionTime.h"
#include "platform/foundation/Object.h"

namespace tvx {

class CompositionBaseObject;
class CompositionObjectsContainer;
class CompositionUndoManager;
class CompositionWindowController;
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
  double timeScale() const { return timeScale_; }
  void setTimeScale(double seconds) { timeScale_ = seconds; }
  QString windowNibName() const { return QStringLiteral("CompositionMainWindow"); }
  // A new globally unique identifier the first time it is asked for.
  QString identifier();
  bool hasIdentifier() const { return !identifier_.isEmpty(); }
  bool isCurrentlyInExport() const;
  double currentExportProgress() const { return currentExportProgress_; }
  void setCurrentExportProgress(double progress) { currentExportProgress_ = progress; }
  bool dontAskAboutEnlargingAgain() const { return dontAskAboutEnlargingAgain_; }
  void setDontAskAboutEnlargingAgain(bool on) { dontAskAboutEnlargingAgain_ = on; }
  Ref<CompositionBaseObject> lastAddedShape() const { return lastAddedShape_.lock(); }
  void setLastAddedShape(const Ref<CompositionBaseObject>& shape) { lastAddedShape_ = shape; }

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

  // ---- lifecycle
  void makeWindowControllers();
  // Stops playback and clears the selection, then closes.
  void close();
  bool isClosed() const { return closed_; }
  // The did-undo notice: "objectChanged" with the container, then the timeline redraws.
  void undoDone();

  // ---- edited state
  bool isDocumentEdited() const { return savedStateLost_ || changeCount_ != 0; }
  // The document was saved: its present state is the clean one.
  void updateChangeCountCleared();

 private:
  void undoManagerNotice(const Notification& n);
  void setChangeCount(int count, bool lost);
  void makeUndoManager();
  void observeUndoSteps();

  Ref<CompositionObjectsContainer> container_;
  std::shared_ptr<CompositionWindowController> windowController_;
  double timeScale_ = 0.04;
  WeakRef<CompositionBaseObject> lastAddedShape_;
  QString identifier_;
  double currentExportProgress_ = 0;
  bool dontAskAboutEnlargingAgain_ = false;
  Ref<CompositionUndoManager> undoManager_;
  int changeCount_ = 0;
  bool savedStateLost_ = false;
  bool closed_ = false;
  bool observingUndoSteps_ = false;
  bool observingObjects_ = false;
};

}  // namespace tvx
