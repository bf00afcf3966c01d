/*
 * Keeps one editor window's shared state (playhead, selection, rendering mode, view values) and
 * passes changes on in two ways: key-value notifications for whoever observes, and direct calls to
 * the panes, the container and the host. Panes, host, keyboard, document and container may each be
 * absent, so nearly every path checks for null first and falls back to a stored value or does
 * nothing. createPanes hands over no document, so it has to run before setDocument for the panes
 * to receive one. Values that arrive before windowDidLoad are parked and applied there. close and
 * the destructor undo the observations, playback and the delayed callback.
 */
#include "editor/window/core/CompositionMainWindowController.h"

#include <cmath>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionChapterMark.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionUndoManager.h"
#include "editor/timeline/core/TimelineGeometry.h"
#include "editor/window/core/EditorKeys.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace tvx {

namespace {
const QString kCurrentTime = QStringLiteral("currentTime");
const QString kSelectedObjects = QStringLiteral("selectedObjects");
const QString kPreviewRenderMode = QStringLiteral("previewRenderMode");
const QString kObjects = QStringLiteral("objects");
const QString kCanvasSize = QStringLiteral("canvasSize");
// The keyboard goes back to the timeline this long after Return ends editing in a text field.
constexpr double kFirstResponderDelay = 0.1;
}  // namespace

// The keys that other objects can observe or read by name. Only "currentTime" and
// "previewRenderMode" are given a setter here; "selectedObjects" and "isPlaying" can be read but
// are changed through the methods.
TVX_DEFINE_CLASS(CompositionMainWindowController) {
  b.computed(
      "currentTime", [](const CompositionMainWindowController& c) { return QVariant(c.currentTimeSeconds()); },
      [](CompositionMainWindowController& c, const QVariant& v) {
        // A value that does not convert to a number moves the playhead to 0, whereas the rendering
        // mode below ignores such a value and keeps what it had.
        bool ok = false;
        const double t = v.toDouble(&ok);
        c.setCurrentTime(ok ? t : 0.0);
      });
  b.computed("selectedObjects", [](const CompositionMainWindowController& c) {
    QVariantList list;
    for (const auto& o : c.selectedObjects()) list.append(toVariant(o));
    return QVariant(list);
  });
  b.computed("isPlaying", [](const CompositionMainWindowController& c) { return QVariant(c.isPlaying()); });
  b.computed(
      "previewRenderMode",
      [](const CompositionMainWindowController& c) { return QVariant(c.previewRenderModeValue()); },
      [](CompositionMainWindowController& c, const QVariant& v) {
        bool ok = false;
        const int mode = v.toInt(&ok);
        if (ok) c.setPreviewRenderMode(mode);
      });
}

CompositionMainWindowController::CompositionMainWindowController() = default;

// Teardown order matters: container callbacks capture this and go first, then three panes, then
// playback, then the canvas that playback still draws to.
CompositionMainWindowController::~CompositionMainWindowController() {
  stopObservingContainer();
  // The panes go in a fixed order: the canvas last, after playback has stopped, since playback
  // still redraws it.
  for (EditorPaneKind kind : {EditorPaneKind::ControllerBar, EditorPaneKind::Inspector, EditorPaneKind::Timeline})
    panes_[int(kind)].reset();
  // Playback ends with the controller, so the timer cannot call into a controller that is gone;
  // the clips hear of it as from any stop (key-value observers of a controller that is going
  // are not told).
  if (playTimer_) {
    playTimer_->invalidate();
    playTimer_.reset();
    // The last timer tick can leave the playhead past the end, so it is pulled back to maxTime_
    // before listeners and the container are told where playback stopped.
    if (currentTime_ > maxTime_) currentTime_ = maxTime_;
    auto c = container();
    NotificationCenter::defaultCenter().post(kDidStopPlayNotification, c.get(), {{kCurrentTimeKey, currentTime_}});
    if (c) c->donePlayBackAtTime(CompositionTime(currentTime_));
  }
  // The delayed callback captures this, so it must not stay scheduled once the controller is gone.
  if (pendingFirstResponder_) Clock::current().cancel(pendingFirstResponder_);
  panes_[int(EditorPaneKind::Canvas)].reset();
  selection_.clear();
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Fills all slots of panes_: a missing factory, or a null result from it, yields a plain
// EditorPane. Each pane gets only a weak reference back, so controller and panes do not keep each
// other alive.
void CompositionMainWindowController::createPanes(const PaneFactory& factory) {
  for (EditorPaneKind kind : kEditorPaneCreationOrder) {
    std::shared_ptr<EditorPane> pane = factory ? factory(kind) : nullptr;
    panes_[int(kind)] = pane ? std::move(pane) : std::make_shared<EditorPane>();
    panes_[int(kind)]->setWindowController(weak_from_this());
  }
  // A zoom the package handed over before the panes existed goes to the timeline.
  panes_[int(EditorPaneKind::Timeline)]->setTimelineZoom(pixelsPerSecond_);
}

// Looked up through the weak document on each call, so it is null without a document and callers
// have to check the result.
Ref<CompositionObjectsContainer> CompositionMainWindowController::container() const {
  auto doc = document_.lock();
  return doc ? doc->compositionObjectContainer() : nullptr;
}

// ---- the document ----------------------------------------------------------------------------

void CompositionMainWindowController::setDocument(const Ref<CompositionDocument>& document) {
  // The old bindings go while document_ still names the old document; swapping the two steps would
  // let panes detach with the new one already in place.
  removeAllBindings();
  NotificationCenter::defaultCenter().removeObserver(this);
  document_ = document;
  // A new document starts at time 0 with nothing selected; observers learn it from the document.
  currentTime_ = 0;
  previousTime_ = 0;
  selection_.clear();
  // The panes get the document after time and selection are reset, so whatever they read from the
  // controller while attaching is already the fresh state.
  for (EditorPaneKind kind : kEditorPaneCreationOrder) {
    if (auto& pane = panes_[int(kind)]) pane->setDocument(document);
  }
  if (document) observeDocument(*document);
}

// Registers for deletions, undo and redo, and container changes. setDocument drops the previous
// registrations first; calling this twice without that would register the handlers again.
void CompositionMainWindowController::observeDocument(CompositionDocument& document) {
  auto& center = NotificationCenter::defaultCenter();
  center.addObserver(this, kObjectWillBeDeletedNotification, &document,
                     [this](const Notification&) { objectWillBeDeleted(); });
  if (auto* um = document.undoManager()) {
    observedUndoManager_ = um;
    // Undo and redo share one handler, which ends playback before the model changes under it.
    const auto stop = [this](const Notification&) { undoManagerWillUndo(); };
    center.addObserver(this, kUndoManagerWillUndoChangeNotification, um, stop);
    center.addObserver(this, kUndoManagerWillRedoChangeNotification, um, stop);
  }
  if (auto c = document.compositionObjectContainer()) {
    // Held weakly so that stopObservingContainer can detach from exactly this container later, or
    // skip the step if it has already gone.
    observedContainer_ = c;
    // A change of "objects" leaves the selection alone: removals announce themselves first
    // through the will-be-deleted notification, which clears it.
    c->addObserver(this, kObjects, ObservingNew, nullptr,
                   [](const QString&, Object*, const KeyValueChange&, void*) {});
    c->addObserver(this, kCanvasSize, ObservingNew, nullptr,
                   [this](const QString&, Object*, const KeyValueChange&, void*) {
                     // The size is read from the container, not from the change record, and both
                     // container and host are checked because either may be gone by the time the
                     // change arrives.
                     if (auto c = observedContainer_.lock(); c && host_) host_->canvasSizeChanged(c->canvasSize());
                   });
  }
}

void CompositionMainWindowController::removeAllBindings() {
  for (EditorPaneKind kind : {EditorPaneKind::ControllerBar, EditorPaneKind::Canvas, EditorPaneKind::Timeline,
                              EditorPaneKind::Inspector}) {
    if (auto& pane = panes_[int(kind)]) pane->removeAllBindings();
  }
  stopObservingContainer();
}

// Can be called repeatedly: the reference is cleared at the end, so a second call finds nothing to
// detach. removeAllBindings and the destructor both rely on this.
void CompositionMainWindowController::stopObservingContainer() {
  if (auto c = observedContainer_.lock()) {
    c->removeObserver(this, kObjects);
    c->removeObserver(this, kCanvasSize);
  }
  observedContainer_.reset();
}

// The flag is set first, so values handed over from now on are applied at once instead of parked.
// An empty optional means nothing was handed over, and the current value stays; the inspector
// receives its group states either way.
void CompositionMainWindowController::windowDidLoad() {
  windowLoaded_ = true;
  if (previewRenderModeToPassOn_) setPreviewRenderMode(*previewRenderModeToPassOn_);
  previewRenderModeToPassOn_.reset();
  if (expandedStatesToPassOn_) expandedStates_ = *expandedStatesToPassOn_;
  expandedStatesToPassOn_.reset();
  if (EditorPane* inspector = pane(EditorPaneKind::Inspector))
    inspector->setExpandedCollapsedStatesForPropertyViews(expandedStates_);
}

// An empty map from the inspector counts as its answer; only a missing optional leads to the
// stored states.
QVariantMap CompositionMainWindowController::expandedCollapsedPropertyViewStates() const {
  if (const EditorPane* inspector = pane(EditorPaneKind::Inspector))
    if (auto states = inspector->expandedCollapsedPropertyViewStates()) return *states;
  return expandedStates_;
}

void CompositionMainWindowController::showPropertiesInInspector() {
  if (EditorPane* inspector = pane(EditorPaneKind::Inspector)) inspector->showProperties();
}

// Playback stops and the selection empties while the panes are still bound, so they see both
// changes. Only then are the bindings removed.
void CompositionMainWindowController::close() {
  if (isPlaying()) stopPlay();
  setSelectedObjects({}, false);
  stopPlay();
  if (pendingFirstResponder_) Clock::current().cancel(pendingFirstResponder_);
  // Zero means nothing is scheduled, which keeps the destructor from cancelling the same callback
  // again.
  pendingFirstResponder_ = 0;
  removeAllBindings();
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Clears the whole selection, whichever object is about to go, so no observer is left showing it.
void CompositionMainWindowController::objectWillBeDeleted() { setSelectedObjects({}, false); }

void CompositionMainWindowController::undoManagerWillUndo() {
  if (isPlaying()) stopPlay();
}

// ---- the playhead ------------------------------------------------------------------------------

void CompositionMainWindowController::setCurrentTime(double t) {
  willChangeValueForKey(kCurrentTime);
  previousTime_ = currentTime_;
  // Not-a-number and infinities would poison every later step; they count as the start.
  currentTime_ = (std::isfinite(t) && t > 0) ? t : 0.0;
  didChangeValueForKey(kCurrentTime);
}

// The notification goes out after the time is stored and carries the stored value: a manual move
// to -1 is announced as 0. Programmatic moves return before it and tell only the key-value
// observers.
void CompositionMainWindowController::setCurrentTime(double t, bool manualEvent) {
  setCurrentTime(t);
  if (!manualEvent) return;
  auto c = container();
  NotificationCenter::defaultCenter().post(kManuallyChangedTimeNotification, c.get(), {{QStringLiteral("time"), currentTime_}});
  updateSequencerView();
}

// With a duration of 10 and the playhead at 9.98, a step of 0.04 gives 10.02 and ends at 10.
// Without a document the duration is 0, so every step lands on 0.
void CompositionMainWindowController::addTimeIntervalToCurrentTime(double d) {
  auto doc = document_.lock();
  const double duration = doc ? doc->documentDuration() : 0.0;
  willChangeValueForKey(kCurrentTime);
  double t = currentTime_ + d;
  // Written as a negated comparison because a plain t < 0 is false for not-a-number and would let
  // it through.
  if (!(t >= 0)) t = 0;  // also a step that is not a number
  if (t > duration) t = duration;
  currentTime_ = t;
  didChangeValueForKey(kCurrentTime);
}

// Counts as a manual move, so the time notification is posted and the timeline redrawn.
void CompositionMainWindowController::jumpToEnd() {
  auto doc = document_.lock();
  setCurrentTime(doc ? doc->documentDuration() : 0.0, true);
}

// ---- selection ---------------------------------------------------------------------------------

CompositionMainWindowController::ObjectList CompositionMainWindowController::selectedObjects() const {
  // Objects that have gone since they were selected are skipped, so the list can be shorter than
  // selection_ but never holds a null.
  ObjectList list;
  list.reserve(selection_.size());
  for (const auto& weak : selection_) {
    if (auto o = weak.lock()) list.append(o);
  }
  return list;
}

// Replaces the selection, dropping null entries. The align state is updated inside the will/did
// pair, so observers that react to the new selection already find it current.
void CompositionMainWindowController::setSelectedObjects(const ObjectList& objects, bool scrollToVisible) {
  willChangeValueForKey(kSelectedObjects);
  selection_.clear();
  // One title drawn on the canvas plus one audio clip gives a count of 1, and aligning stays
  // disabled.
  int onCanvas = 0;
  for (const auto& o : objects) {
    if (!o) continue;
    selection_.append(o);
    if (o->drawsInPreviewView()) ++onCanvas;
  }
  // Aligning needs two objects on the canvas; audio clips and the like do not count.
  alignMenuEnabled_ = onCanvas >= 2;
  if (host_) host_->setAlignMenuEnabled(alignMenuEnabled_);
  didChangeValueForKey(kSelectedObjects);
  // Moves the playhead to the middle of the first selected object: from 2 s to 6 s that is 2 + 4 *
  // 0.5 = 4 s. This follows the selection notification, so observers know the selection before the
  // time changes.
  if (scrollToVisible && !selection_.isEmpty()) {
    if (auto first = selection_.first().lock()) {
      const double start = first->snapStartTime().seconds();
      const double end = first->snapEndTime().seconds();
      setCurrentTime(start + (end - start) * 0.5);
    }
  }
}

// ---- rendering mode and view values ------------------------------------------------------------

void CompositionMainWindowController::setPreviewRenderMode(int mode) {
  setAndNotify(previewRenderMode_, mode, kPreviewRenderMode);
  if (auto c = container()) c->setPreviewRenderMode(mode);
}

// Before the window has loaded the mode is only remembered, with no notification and no call to
// the container; windowDidLoad then applies it through setPreviewRenderMode.
void CompositionMainWindowController::setPreviewRenderModeToPassOn(int mode) {
  if (windowLoaded_) {
    setPreviewRenderMode(mode);
  } else {
    previewRenderModeToPassOn_ = mode;
    // Saving before the window loaded keeps what the file said.
    previewRenderMode_ = mode;
  }
}

namespace {
// The inspector's group states: {object id -> {group controller class name -> collapsed}}. Entries
// of another shape (a damaged or foreign document) are dropped, with one line for all of them.
QVariantMap usableGroupStates(const QVariantMap& states) {
  // Given {a: {G: true, H: 3}, b: 7}, the result is {a: {G: true}} with two entries dropped, H and
  // b. An object whose groups are all dropped stays, with an empty map.
  QVariantMap usable;
  qsizetype dropped = 0;
  for (auto it = states.cbegin(); it != states.cend(); ++it) {
    if (it.value().metaType().id() != QMetaType::QVariantMap) {
      ++dropped;
      continue;
    }
    QVariantMap groups;
    const QVariantMap given = it.value().toMap();
    for (auto g = given.cbegin(); g != given.cend(); ++g) {
      // The stored type must be a boolean; a number such as 1 is dropped, not converted.
      if (g.value().metaType().id() == QMetaType::Bool)
        groups.insert(g.key(), g.value());
      else
        ++dropped;
    }
    usable.insert(it.key(), groups);
  }
  if (dropped)
    logLine(QStringLiteral("CompositionMainWindowController: %1 inspector group states are not of the form "
                           "{object: {group: boolean}}; dropped")
                .arg(dropped));
  return usable;
}
}  // namespace

void CompositionMainWindowController::setExpandedCollapsedPropertyViewStatesToPassOn(const QVariantMap& given) {
  // Filtered before the branch, so neither the inspector nor a later save sees an entry of the
  // wrong shape.
  const QVariantMap states = usableGroupStates(given);
  if (windowLoaded_) {
    expandedStates_ = states;
    if (EditorPane* inspector = pane(EditorPaneKind::Inspector))
      inspector->setExpandedCollapsedStatesForPropertyViews(states);
  } else {
    expandedStatesToPassOn_ = states;
    // Stored here as well, so that a save before the window loads answers with the states handed
    // over.
    expandedStates_ = states;
  }
}

// A refused zoom changes neither the stored value nor the timeline. An accepted one is stored even
// without a timeline pane, and createPanes passes it on later.
void CompositionMainWindowController::setPixelsPerSecond(double pixelsPerSecond) {
  if (!timeline::isAcceptedZoom(pixelsPerSecond)) {
    logLine(QStringLiteral("CompositionMainWindowController: timeline zoom %1 is outside [1, 100]; kept %2")
                .arg(pixelsPerSecond)
                .arg(pixelsPerSecond_));
    return;
  }
  pixelsPerSecond_ = pixelsPerSecond;
  if (auto* timeline = pane(EditorPaneKind::Timeline)) timeline->setTimelineZoom(pixelsPerSecond);
}

double CompositionMainWindowController::pixelsPerSecond() const {
  // The timeline pane owns the zoom once it exists (the wheel and pinch change it there).
  if (const auto* timeline = pane(EditorPaneKind::Timeline))
    if (auto zoom = timeline->timelineZoom()) return *zoom;
  return pixelsPerSecond_;
}

// ---- menu commands ---------------------------------------------------------------------------

Ref<CompositionChapterMark> CompositionMainWindowController::createChapterMark() {
  auto c = container();
  if (!c) return nullptr;
  auto mark = c->createChapterMarkAtTime(CompositionTime(currentTime_));
  if (mark) {
    if (auto* timeline = pane(EditorPaneKind::Timeline)) timeline->showEditorForChapterMark(mark);
  }
  return mark;
}

bool CompositionMainWindowController::canSendToTimeline(const QString& command) const {
  const EditorPane* timeline = pane(EditorPaneKind::Timeline);
  return timeline && timeline->canPerformCommand(command);
}

bool CompositionMainWindowController::sendToTimeline(const QString& command) {
  if (!canSendToTimeline(command)) return false;
  // No null check is needed: canSendToTimeline has just confirmed that the pane exists and takes
  // the command.
  pane(EditorPaneKind::Timeline)->performCommand(command);
  return true;
}

// ---- keys --------------------------------------------------------------------------------------

bool CompositionMainWindowController::handleKeyEquivalent(int keyCode) {
  const bool command = keyboard_ && keyboard_->commandHeld();
  auto doc = document_.lock();
  // One arrow press moves by the document's time scale, or by 0.04 s without a document.
  const double step = doc ? doc->timeScale() : kPlaybackInterval;
  switch (keyCode) {
    case editor_keys::kSpace:
      if (isPlaying()) {
        stopPlay();
      } else {
        startPlay();
      }
      return true;
    case editor_keys::kLeftArrow:
      if (command) {
        setCurrentTime(0.0);
      } else {
        addTimeIntervalToCurrentTime(-step);
      }
      return true;
    case editor_keys::kRightArrow:
      if (command) {
        jumpToEnd();
      } else {
        addTimeIntervalToCurrentTime(step);
      }
      return true;
    default:
      return false;
  }
}

// ---- forwarders and progress -------------------------------------------------------------------

void CompositionMainWindowController::updatePreviewView() {
  if (auto* canvas = pane(EditorPaneKind::Canvas)) canvas->updatePreviewView();
}

// Kept here too, so the getter answers even when there is no canvas pane to ask.
void CompositionMainWindowController::setCurrentlyEditingEffectName(const QString& effectName) {
  editingEffectName_ = effectName;
  if (auto* canvas = pane(EditorPaneKind::Canvas)) canvas->setCurrentlyEditingEffectName(effectName);
}

void CompositionMainWindowController::setDisplayAndDragMode(int mode) {
  displayAndDragMode_ = mode;
  if (auto* canvas = pane(EditorPaneKind::Canvas)) canvas->setDisplayAndDragMode(mode);
}

// A missing timeline pane adds no extra height; a missing container or canvas view returns the
// current frame unchanged.
ZoomedFrame CompositionMainWindowController::zoomedFrame(const QRectF& current, const QRectF& defaultFrame) const {
  const auto c = container();
  const EditorPane* canvas = pane(EditorPaneKind::Canvas);
  const std::optional<QSizeF> view = canvas ? canvas->canvasViewFrameSize() : std::nullopt;
  // Without a canvas view there is nothing to show at 100 %: the frame stays.
  if (!c || !view) return {current, 0};
  const EditorPane* timeline = pane(EditorPaneKind::Timeline);
  return zoomedWindowFrame(current, c->canvasSize(), *view, timeline ? timeline->missingYToFit() : 0, defaultFrame);
}

QVariantList CompositionMainWindowController::helperLines() const {
  if (auto* canvas = pane(EditorPaneKind::Canvas)) {
    if (auto lines = canvas->helperLineRecords()) return *lines;
  }
  return helperLines_;
}

// The stored copy is what helperLines answers when the canvas keeps no records of its own.
void CompositionMainWindowController::setHelperLines(const QVariantList& lines) {
  helperLines_ = lines;
  if (auto* canvas = pane(EditorPaneKind::Canvas)) canvas->setHelperLineRecords(lines);
}
void CompositionMainWindowController::updateSequencerView() {
  if (auto* timeline = pane(EditorPaneKind::Timeline)) timeline->update();
}

void CompositionMainWindowController::fieldEditorEndedEditing(int textMovement) {
  if (textMovement != kReturnTextMovement) return;
  // A second Return restarts the wait: with Returns at 0 s and 0.05 s, the keyboard moves once, at
  // about 0.15 s.
  if (pendingFirstResponder_) Clock::current().cancel(pendingFirstResponder_);
  pendingFirstResponder_ = Clock::current().schedule(kFirstResponderDelay, [this] {
    // Cleared before anything else, so that a later cancel does not use the id of a callback that
    // has already run.
    pendingFirstResponder_ = 0;
    if (host_) host_->makeSequencerViewFirstResponder();
  });
}

void CompositionMainWindowController::showCopyMediaProgress() {
  if (host_) host_->showIndeterminateProgress();
}
void CompositionMainWindowController::hideCopyMediaProgress() {
  if (host_) host_->hideProgress();
}
void CompositionMainWindowController::showCopyProgressSheet() {
  if (host_) host_->showCopyProgressSheet();
}
void CompositionMainWindowController::setCopyProgress(double fraction) {
  if (host_) host_->setCopyProgress(fraction);
}
void CompositionMainWindowController::hideCopyProgressSheet() {
  if (host_) host_->hideCopyProgressSheet();
}
void CompositionMainWindowController::prepareToShowAudioExtractionProgress() {
  if (host_) host_->showDeterminateProgress(0);
}
// A value of 1.3 shows as 1 and -0.2 as 0; the negated comparison also turns not-a-number into 0.
void CompositionMainWindowController::showAudioExtractionProgress(double value) {
  // The indicator shows a fraction; anything else from a worker is held to its ends.
  if (!(value >= 0)) value = 0;
  if (value > 1) value = 1;
  if (host_) host_->showDeterminateProgress(value);
}

}  // namespace tvx
