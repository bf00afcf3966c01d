/*
 * Connects the timeline's view with the document and the rest of the editor. It keeps the zoom and
 * a weak hold on the document, and passes redraws, edit commands and track reordering on to the
 * view, the container or the pop-up opener. The selected state stays in the view and is read from
 * there when asked for. View, document and opener may each be missing; the work that needs the
 * missing one is then skipped. setDocument starts listening for clip notifications;
 * removeAllBindings and the destructor end it.
 */
#include "editor/timeline/core/CompositionSequencerViewController.h"

#include "clips/CompositionMovieTrackObject.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTriggeredStates.h"
#include "editor/timeline/core/TimelineGeometry.h"
#include "editor/timeline/core/TimelinePopupOpener.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace tvx {

// Makes two values reachable by key. Writing the zoom goes through setPixelsPerSecond and so
// through its range check, and a value that does not convert to a number is dropped. The selected
// state has no setter here.
TVX_DEFINE_CLASS(CompositionSequencerViewController) {
  b.computed(
      "pixelsPerSecond", [](const CompositionSequencerViewController& c) { return QVariant(c.pixelsPerSecond()); },
      [](CompositionSequencerViewController& c, const QVariant& v) {
        bool ok = false;
        const double pps = v.toDouble(&ok);
        if (ok) c.setPixelsPerSecond(pps);
      });
  b.computed("selectedTriggeredState", [](const CompositionSequencerViewController& c) {
    return toVariant(c.selectedTriggeredState());
  });
}

namespace {
// canPerformCommand and performCommand compare whole strings, so the trailing colon belongs to the
// name.
const QString kShowChapterMarks = QStringLiteral("showChapterMarks:");
const QString kScaleAudio = QStringLiteral("scaleAudio:");
const QString kInsertEmptyTrack = QStringLiteral("insertEmptyTrack:");
const QString kCopy = QStringLiteral("copy:");
const QString kCut = QStringLiteral("cut:");
const QString kPaste = QStringLiteral("paste:");
const QString kDelete = QStringLiteral("delete:");
}  // namespace

CompositionSequencerViewController::CompositionSequencerViewController() = default;

CompositionSequencerViewController::~CompositionSequencerViewController() {
  // The notification blocks capture this, so they have to be gone before the object is.
  NotificationCenter::defaultCenter().removeObserver(this);
}

void CompositionSequencerViewController::setPaneView(SequencerPaneView* view) {
  view_ = view;
  // A zoom set while there was no view reaches the view here.
  if (view_) view_->applyPixelsPerSecond(pixelsPerSecond_);
}

// ---- document ----------------------------------------------------------------------------------

void CompositionSequencerViewController::setDocument(const Ref<CompositionDocument>& document) {
  // Ends the notifications of the previous document's container first; otherwise its clips would
  // go on asking for redraws in this view.
  NotificationCenter::defaultCenter().removeObserver(this);
  document_ = document;
  // Runs for a null document too, so the view learns that it has none.
  if (view_) view_->bindDocument(document);
  if (!document) return;
  if (auto c = document->compositionObjectContainer()) listenToClips(*c);
}

void CompositionSequencerViewController::listenToClips(CompositionObjectsContainer& container) {
  // Thumbnails and waveforms arrive one clip at a time: only that clip's rectangle redraws.
  const auto redrawClip = [this](const Notification& n) {
    auto clip = objectFromVariant<CompositionBaseObject>(n.userInfo.value(kTrackKey));
    // If the notification carries no clip, the pointer is null and the whole view redraws instead.
    updateSequencerViewForObject(clip.get());
  };
  auto& center = NotificationCenter::defaultCenter();
  center.addObserver(this, kThumbnailsPartiallyGeneratedNotification, &container, redrawClip);
  center.addObserver(this, kWaveformGeneratedNotification, &container, redrawClip);
}

void CompositionSequencerViewController::removeAllBindings() {
  // The document and the view stay set; a later setDocument starts the clip notifications again.
  if (view_) view_->removeObservers();
  NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- zoom --------------------------------------------------------------------------------------

void CompositionSequencerViewController::setPixelsPerSecond(double pps) {
  // A refused zoom leaves the value as it was and sends no change notification.
  if (!timeline::isAcceptedZoom(pps)) {
    logLine(QStringLiteral("[CompositionSequencerViewController setPixelsPerSecond:] %1 is outside [1, 100]; kept %2")
                .arg(pps)
                .arg(pixelsPerSecond_));
    return;
  }
  const double old = pixelsPerSecond_;
  // Read before the new zoom is applied, because zoomedLeftEdge needs the old visible part
  // together with the old zoom.
  const Rect visible = view_ ? view_->documentVisibleRect() : Rect{};
  willChangeValueForKey(kPixelsPerSecondKey);
  pixelsPerSecond_ = pps;
  didChangeValueForKey(kPixelsPerSecondKey);
  // Without a view the zoom is still stored and announced; setPaneView hands it on later.
  if (!view_) return;
  // The scroll position below is worked out from the width this returns, so the zoom has to be
  // applied before scrolling.
  const float width = view_->applyPixelsPerSecond(pps);
  view_->setNeedsDisplay();
  // Scrolls sideways only, keeping the vertical position, and not at all when zoomedLeftEdge has
  // no answer.
  if (auto left = timeline::zoomedLeftEdge(old, pps, visible, width)) view_->scrollToPoint(Point(*left, visible.y()));
  view_->rulerNeedsDisplay();
  view_->resetCursorRects();
}

// ---- redraw requests ---------------------------------------------------------------------------

void CompositionSequencerViewController::update() {
  if (!view_) return;
  view_->setNeedsDisplay();
  view_->trackHeaderNeedsDisplay();
  view_->trackHeaderRedoTooltips();
}

void CompositionSequencerViewController::updateSequencerViewForObject(const CompositionBaseObject* object) {
  // A null object means that no single rectangle is known, and the whole view redraws.
  if (!view_) return;
  if (object)
    view_->setNeedsDisplayForObject(*object);
  else
    view_->setNeedsDisplay();
}

void CompositionSequencerViewController::updateRuler() {
  if (view_) view_->rulerNeedsDisplay();
}

void CompositionSequencerViewController::noteSizeMightHaveChanged() {
  if (view_) view_->trackHeaderNeedsDisplay();
}

// ---- forwarding --------------------------------------------------------------------------------

Ref<CompositionBaseTriggeredState> CompositionSequencerViewController::selectedTriggeredState() const {
  return view_ ? view_->selectedTriggeredState() : nullptr;
}

void CompositionSequencerViewController::selectedTriggeredStateChanged() {
  // The controller stores no copy of the state, so the pair merely tells observers of the key to
  // read it again from the view.
  willChangeValueForKey(kSelectedTriggeredStateKey);
  didChangeValueForKey(kSelectedTriggeredStateKey);
}

void CompositionSequencerViewController::setDragDropReorderTargetTrack(int lane) {
  if (view_) view_->setDragDropReorderTargetTrack(lane);
}

void CompositionSequencerViewController::makeSequencerFirstResponder() {
  if (view_) view_->makeFirstResponder();
}

void CompositionSequencerViewController::stopPlaying() {
  if (auto d = document())
    if (auto w = d->compositionMainWindowController()) w->stopPlay();
}

// ---- actions -----------------------------------------------------------------------------------

bool CompositionSequencerViewController::canPerformCommand(const QString& name) const {
  // These two need the opener and a document but no view, so they are decided before the view is
  // asked for. The same goes for the empty track, which needs just the document.
  if (name == kShowChapterMarks || name == kScaleAudio) return opener_ && !document_.expired();
  if (name == kInsertEmptyTrack) return !document_.expired();
  if (!view_ || document_.expired()) return false;
  if (name == kCopy) return view_->canCopy();
  if (name == kCut) return view_->canCut();
  if (name == kPaste) return view_->canPaste();
  if (name == kDelete) return view_->canRemoveSelection();
  // An unknown name is answered with no, and performCommand does nothing for it.
  return false;
}

void CompositionSequencerViewController::performCommand(const QString& name) {
  // The first three commands check what they need in their own methods and work without a view;
  // the edit commands below go straight to the view.
  if (name == kShowChapterMarks)
    showChapterMarks();
  else if (name == kScaleAudio)
    scaleAudio();
  else if (name == kInsertEmptyTrack)
    insertEmptyTrack();
  else if (!view_)
    return;
  else if (name == kCopy)
    view_->copy();
  else if (name == kCut)
    view_->cut();
  else if (name == kPaste)
    view_->paste();
  else if (name == kDelete)
    view_->removeSelection();
}

void CompositionSequencerViewController::showChapterMarks() {
  if (opener_ && !document_.expired()) opener_->showChapterMarks();
}

void CompositionSequencerViewController::showEffectNameCantBeAddedToState(const QString& effectName,
                                                                          const Ref<CompositionBaseState>& keyFrame) {
  if (opener_) opener_->showEffectNameCantBeAddedToState(effectName, keyFrame);
}

void CompositionSequencerViewController::showEditorForChapterMark(const Ref<CompositionChapterMark>& mark) {
  if (opener_ && mark) opener_->showEditorForChapterMark(mark);
}

void CompositionSequencerViewController::scaleAudio() {
  if (opener_ && !document_.expired()) opener_->scaleAudio();
}

void CompositionSequencerViewController::insertEmptyTrack() {
  // The document is held weakly, so it is fetched anew and kept alive for the length of the call.
  if (auto d = document())
    if (auto c = d->compositionObjectContainer()) c->insertEmptyTrackAtop();
}

// ---- track reordering --------------------------------------------------------------------------

int CompositionSequencerViewController::trackDraggingUpdated(float headerY) {
  // Marks a lane and moves nothing. Both reorder methods work from dragStartTrackID_, which has to
  // hold the dragged track before the first call.
  setDragDropReorderTargetTrack(timeline::reorderMarkedLane(dragStartTrackID_, headerY));
  return kPrivateDragOperation;
}

bool CompositionSequencerViewController::performTrackDragDropOperation(float headerY) {
  // Takes the mark away before the first return, so a refused drop leaves no lane marked.
  setDragDropReorderTargetTrack(-1);
  const int target = timeline::reorderLaneAtY(headerY);
  // A drop that would not move the track ends here, before the container is touched, and is
  // answered with no.
  if (!timeline::reorderDropMoves(dragStartTrackID_, target)) return false;
  auto d = document();
  auto c = d ? d->compositionObjectContainer() : nullptr;
  if (!c) return false;
  c->moveTrackIDToTrackID(dragStartTrackID_, target);
  // The lanes have changed places under the pointer, so the cursor areas are set up again.
  if (view_) view_->resetCursorRects();
  return true;
}

}  // namespace tvx
