#include "composition/CompositionDocument.h"

#include <QUuid>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocumentController.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionUndoManager.h"
#include "composition/DocumentMediaManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaultsController.h"

namespace tvx {

namespace {
// Context of the document's own key-value observations.
char gObjectsContext;
char gUndoStepsContext;

const QString kUndoStepsKeyPath = QStringLiteral("values.numberOfUndoSteps");
// The value the application hands the defaults controller at start-up.
constexpr int kInitialUndoSteps = 10;

int undoStepsFrom(const QVariant& value) { return value.isValid() ? value.toInt() : kInitialUndoSteps; }
}  // namespace

TVX_DEFINE_CLASS(CompositionDocument) {
  b.computed("documentEdited", [](const CompositionDocument& d) { return QVariant(d.isDocumentEdited()); });
}

CompositionDocument::CompositionDocument() = default;

CompositionDocument::~CompositionDocument() {
  NotificationCenter::defaultCenter().removeObserver(this);
  if (observingUndoSteps_)
    UserDefaultsController::sharedUserDefaultsController()->removeObserver(this, kUndoStepsKeyPath, &gUndoStepsContext);
  stopObservingContainer();
  windowController_.reset();
}

void CompositionDocument::init() {
  Object::init();
  container_ = create<CompositionObjectsContainer>();
  container_->setDocument(selfAs<CompositionDocument>());
  observeContainer();
  timeScale_ = 0.04;
  mediaManager_ = alloc<DocumentMediaManager>();
  mediaManager_->initWithDocument(selfAs<CompositionDocument>());
  makeUndoManager();
}

void CompositionDocument::observeContainer() {
  if (observingObjects_ || !container_) return;
  container_->addObserver(this, QStringLiteral("objects"), ObservingNew, &gObjectsContext,
                          [this](const QString&, Object*, const KeyValueChange&, void*) {
                            auto shape = lastAddedShape_.lock();
                            if (shape && !container_->allObjects().contains(shape)) lastAddedShape_.reset();
                          });
  observingObjects_ = true;
}

void CompositionDocument::stopObservingContainer() {
  if (observingObjects_ && container_) container_->removeObserver(this, QStringLiteral("objects"), &gObjectsContext);
  observingObjects_ = false;
}

void CompositionDocument::makeUndoManager() {
  if (undoManager_) NotificationCenter::defaultCenter().removeObserver(this, {}, undoManager_.get());
  undoManager_ = create<CompositionUndoManager>();
  undoManager_->setLevelsOfUndo(
      undoStepsFrom(UserDefaultsController::sharedUserDefaultsController()->valueForKeyPath(kUndoStepsKeyPath)));
  NotificationCenter::defaultCenter().addObserver(this, {}, undoManager_.get(),
                                                  [this](const Notification& n) { undoManagerNotice(n); });
}

CompositionUndoManager* CompositionDocument::undoManager() {
  if (!undoManager_) makeUndoManager();
  return undoManager_.get();
}

void CompositionDocument::undoManagerNotice(const Notification& n) {
  if (n.name == kUndoManagerDidUndoChangeNotification) {
    setChangeCount(changeCount_ - 1, savedStateLost_);
    undoDone();
  } else if (n.name == kUndoManagerDidRedoChangeNotification) {
    setChangeCount(changeCount_ + 1, savedStateLost_);
  } else if (n.name == kUndoManagerDidCloseUndoGroupNotification) {
    if (!n.userInfo.value(kUndoGroupKeptKey).toBool()) return;
    // A new step while the saved state lay on the redo side: that state is gone for good.
    setChangeCount(changeCount_ + 1, savedStateLost_ || changeCount_ < 0);
  }
}

void CompositionDocument::setChangeCount(int count, bool lost) {
  bool was = isDocumentEdited();
  bool will = lost || count != 0;
  if (was != will) willChangeValueForKey(QStringLiteral("documentEdited"));
  changeCount_ = count;
  savedStateLost_ = lost;
  if (was != will) didChangeValueForKey(QStringLiteral("documentEdited"));
}

void CompositionDocument::updateChangeCountCleared() { setChangeCount(0, false); }

void CompositionDocument::undoDone() {
  NotificationCenter::defaultCenter().post(kObjectChangedNotification, container_.get());
  updateSequencerView();
}

QString CompositionDocument::identifier() {
  if (identifier_.isEmpty()) identifier_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
  return identifier_;
}

bool CompositionDocument::isCurrentlyInExport() const { return container_ && container_->isInExport(); }

void CompositionDocument::setCurrentExportProgress(double progress) {
  currentExportProgress_ = progress;
  CompositionDocumentController::sharedDocumentController()->exportStateChanged(selfAs<CompositionDocument>());
}

// ---- the editor ---------------------------------------------------------------------------------------

void CompositionDocument::updatePreviewView() {
  if (windowController_) windowController_->updatePreviewView();
}

void CompositionDocument::updateSequencerView() {
  if (windowController_) windowController_->updateSequencerView();
}

CompositionTime CompositionDocument::currentTime() const {
  return windowController_ ? windowController_->currentTime() : CompositionTime(0);
}

CompositionDocument::ObjectList CompositionDocument::selectedVisibleObjectsForCurrentTimeWithTolerance(
    double tolerance) const {
  ObjectList out;
  if (!windowController_) return out;
  CompositionTime t = currentTime();
  for (const auto& o : windowController_->selectedObjects())
    if (o && o->snapStartTime() < t - tolerance && o->snapEndTime() > t + tolerance) out.append(o);
  return out;
}

CompositionDocument::ObjectList CompositionDocument::selectedVisibleObjectsForCurrentTimeWithTolerance(
    double tolerance, const ClassInfo& ofClass) const {
  ObjectList out = selectedVisibleObjectsForCurrentTimeWithTolerance(tolerance);
  out.removeIf([&](const Ref<CompositionBaseObject>& o) { return !o->isKindOfClass(ofClass); });
  return out;
}

CompositionDocument::ObjectList CompositionDocument::selectedVisibleObjectsForCurrentTimeWithToleranceNotOfClass(
    double tolerance, const ClassInfo& notOfClass) const {
  ObjectList out = selectedVisibleObjectsForCurrentTimeWithTolerance(tolerance);
  out.removeIf([&](const Ref<CompositionBaseObject>& o) { return o->isKindOfClass(notOfClass); });
  return out;
}

void CompositionDocument::editMaskForObject(const Ref<CompositionBaseObject>& object, const QString& effectName) {
  if (!windowController_) return;
  windowController_->setSelectedObjects({object});
  windowController_->setCurrentlyEditingEffectName(effectName);
  windowController_->setDisplayAndDragMode(2);
}

void CompositionDocument::editCenterForObject(const Ref<CompositionBaseObject>& object, const QString& effectName) {
  if (!windowController_) return;
  windowController_->setSelectedObjects({object});
  windowController_->setCurrentlyEditingEffectName(effectName);
  windowController_->setDisplayAndDragMode(1);
}

double CompositionDocument::documentDuration() const {
  double latest = 0;
  for (const auto& o : container_->cachedOnlyObjects()) latest = std::max(latest, o->snapEndTime().seconds());
  return latest;
}

// ---- lifecycle -------------------------------------------------------------------------------------------

void CompositionDocument::observeUndoSteps() {
  if (observingUndoSteps_) return;
  observingUndoSteps_ = true;
  UserDefaultsController::sharedUserDefaultsController()->addObserver(
      this, kUndoStepsKeyPath, ObservingNew, &gUndoStepsContext,
      [this](const QString&, Object*, const KeyValueChange& change, void*) {
        undoManager()->setLevelsOfUndo(undoStepsFrom(change.newValue));
      });
}

void CompositionDocument::makeWindowControllers() {
  if (!windowController_) {
    if (const auto& make = compositionServices().makeWindowController) windowController_ = make(*this);
  }
  NotificationCenter::defaultCenter().post(kChapterMarksChangedNotification, this);
  passOnViewValues();
  observeUndoSteps();
}

void CompositionDocument::close() {
  if (closed_) return;
  // The document's clips leave the extraction queue; the one extracting is stopped and waited
  // for, so nothing its worker uses goes away with the document.
  if (container_)
    if (const auto& remove = compositionServices().removeClipsFromExtractionQueue) remove(*container_);
  NotificationCenter::defaultCenter().post(kDidStopPlayNotification, container_.get(),
                                           {{kCurrentTimeKey, currentTime().seconds()}});
  if (windowController_) {
    if (windowController_->isPlaying()) windowController_->stopPlay();
    windowController_->setSelectedObjects({});
  }
  closed_ = true;
  // As the platform's close does: the document leaves the document controller's lists.
  CompositionDocumentController::sharedDocumentController()->removeDocument(selfAs<CompositionDocument>());
}

}  // namespace tvx
