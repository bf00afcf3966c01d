/*
 * Keeps the controller bar's view in step with playback, selection and the document, and turns its
 * button clicks into window controller and editing commands. Observers on the window controller,
 * the timeline pane and the objects container lead to playStateChanged or reenableToolbarButtons,
 * which push the state to the view. The window controller has to be set before the document,
 * because setDocument attaches nothing without one. The cached currentlyPlaying_ decides whether
 * editing buttons may be enabled at all.
 */
#include "editor/window/core/CompositionControllerBarViewController.h"

#include "composition/CompositionDocument.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/timeline/core/CompositionSequencerViewController.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/core/DocumentEditingActions.h"
#include "platform/foundation/NotificationCenter.h"

namespace tvx {

TVX_DEFINE_CLASS(CompositionControllerBarViewController) {
  b.computed("currentlyPlaying", [](const CompositionControllerBarViewController& c) { return QVariant(c.currentlyPlaying()); });
}

namespace {
// setDocument and removeAllBindings both walk this list, so a key added here is observed and
// released together. A key the callback doesn't name is treated like a selection change.
const QStringList kWindowKeys = {QStringLiteral("currentTime"), QStringLiteral("isPlaying"),
                                 QStringLiteral("selectedObjects")};
}

CompositionControllerBarViewController::CompositionControllerBarViewController() = default;

CompositionControllerBarViewController::~CompositionControllerBarViewController() {
  // The registered callbacks hold a bare `this`, so all of them must be gone before the object is.
  NotificationCenter::defaultCenter().removeObserver(this);
  removeAllBindings();
}

Ref<CompositionMainWindowController> CompositionControllerBarViewController::windowController() const {
  // Gives null when the controller is gone or is of another class; callers have to test for it.
  return std::dynamic_pointer_cast<CompositionMainWindowController>(windowController_.lock());
}

void CompositionControllerBarViewController::setWindowController(const WeakRef<Object>& controller) {
  windowController_ = controller;
}

void CompositionControllerBarViewController::setView(ControllerBarView* view) {
  view_ = view;
  // Passing null detaches the view, and later state changes then skip it.
  if (!view_) return;
  auto wc = windowController();
  view_->setTime(wc ? wc->currentTimeSeconds() : 0.0);
  // The transport buttons are enabled once here, since reenableToolbarButtons doesn't set them.
  // playStateChanged then settles the editing buttons.
  for (ControllerBarButton b : {ControllerBarButton::Beginning, ControllerBarButton::StepBack, ControllerBarButton::Play,
                                ControllerBarButton::StepForward, ControllerBarButton::End})
    view_->setButtonEnabled(b, true);
  playStateChanged();
}

void CompositionControllerBarViewController::setDocument(const Ref<CompositionDocument>& document) {
  // Releases the previous document's observers first, so that setting a document twice doesn't
  // make each change arrive twice.
  removeAllBindings();
  document_ = document;
  auto wc = windowController();
  if (!document || !wc) return;
  // Remembered apart from windowController_, so the observers are taken off the right object even
  // if another controller has been set since.
  observedWindowController_ = wc;
  for (const QString& key : kWindowKeys) {
    wc->addObserver(this, key, ObservingNew, nullptr, [this](const QString& k, Object*, const KeyValueChange& c, void*) {
      if (k == QLatin1String("currentTime")) {
        if (view_) view_->setTime(c.newValue.toDouble());
        reenableToolbarButtons();  // does nothing while playing
      } else if (k == QLatin1String("isPlaying")) {
        playStateChanged();
      } else {
        reenableToolbarButtons();
      }
    });
  }
  // A window without a timeline pane of this class just goes without this trigger.
  if (auto* timeline = dynamic_cast<CompositionSequencerViewController*>(wc->pane(EditorPaneKind::Timeline))) {
    observedTimeline_ = timeline->selfAs<Object>();
    timeline->addObserver(this, CompositionSequencerViewController::kSelectedTriggeredStateKey, ObservingNew, nullptr,
                          [this](const QString&, Object*, const KeyValueChange&, void*) { reenableToolbarButtons(); });
  }
  if (auto container = document->compositionObjectContainer()) {
    observedContainer_ = container.get();
    // Limited to this document's container, so changes in other open documents don't reach the
    // bar.
    NotificationCenter::defaultCenter().addObserver(this, kObjectChangedNotification, container.get(),
                                                    [this](const Notification&) { reenableToolbarButtons(); });
  }
  // Shows the present state at once instead of waiting for a first change.
  playStateChanged();
}

void CompositionControllerBarViewController::removeAllBindings() {
  // An observed object that no longer exists is skipped.
  if (auto wc = observedWindowController_.lock())
    for (const QString& key : kWindowKeys) wc->removeObserver(this, key);
  if (auto t = observedTimeline_.lock())
    t->removeObserver(this, CompositionSequencerViewController::kSelectedTriggeredStateKey);
  if (observedContainer_)
    NotificationCenter::defaultCenter().removeObserver(
        this, kObjectChangedNotification, static_cast<const Object*>(observedContainer_));
  // Cleared so that a repeated call, such as from the destructor after setDocument, finds nothing
  // left to remove.
  observedWindowController_.reset();
  observedTimeline_.reset();
  observedContainer_ = nullptr;
}

void CompositionControllerBarViewController::playStateChanged() {
  auto wc = windowController();
  // Must be stored before the buttons are touched, because reenableToolbarButtons returns early
  // while the flag is set. Without a window controller the bar counts as not playing.
  currentlyPlaying_ = wc && wc->isPlaying();
  if (view_) view_->setPlayButtonShowsPause(currentlyPlaying_);
  if (currentlyPlaying_)
    disableToolbarButtons();
  else
    reenableToolbarButtons();
}

void CompositionControllerBarViewController::disableToolbarButtons() {
  if (!view_) return;
  for (ControllerBarButton b : kControllerBarEditingButtons) view_->setButtonEnabled(b, false);
  // The animations button also loses its "on" look, which reenableToolbarButtons restores from the
  // model later.
  view_->setAnimationsButtonOn(false);
}

void CompositionControllerBarViewController::reenableToolbarButtons() {
  // Selection, time and object changes keep arriving during playback; this keeps them from
  // enabling the editing buttons too early.
  if (currentlyPlaying_ || !view_) return;
  auto wc = windowController();
  if (!wc || document_.expired()) {
    disableToolbarButtons();
    return;
  }
  using B = ControllerBarButton;
  // These are the same tests buttonClicked makes before acting, so a button's look and its effect
  // agree. They need changing in both places.
  view_->setButtonEnabled(B::Cut, editing::canSplit(*wc));
  view_->setButtonEnabled(B::Delete, editing::canRemoveSelectedObjects(*wc));
  view_->setButtonEnabled(B::SmartZoom, editing::canAddSmartZoomPhase(*wc));
  view_->setButtonEnabled(B::Mute, editing::canAddMutePhase(*wc));
  const bool canAnimate = editing::canEnableAnimations(*wc);
  view_->setButtonEnabled(B::EnableAnimations, canAnimate);
  // Shown as on only if animations can be enabled for the selection as well as being enabled.
  view_->setAnimationsButtonOn(canAnimate && editing::animationsAreEnabled(*wc));
  view_->setButtonEnabled(B::AddAnimationMarker, editing::canAddAnimationMarks(*wc));
  view_->setButtonEnabled(B::Revert, editing::canRevertAll(*wc));
}

void CompositionControllerBarViewController::buttonClicked(ControllerBarButton button) {
  auto wc = windowController();
  if (!wc) return;
  auto doc = wc->document();
  using B = ControllerBarButton;
  // Transport buttons are handled first and return, so they work during playback too. Only the two
  // step buttons need a document, whose timeScale is the length of a step.
  switch (button) {
    case B::Beginning: wc->setCurrentTime(0.0, true); return;
    case B::End: wc->jumpToEnd(); return;
    case B::StepBack: if (doc) wc->addTimeIntervalToCurrentTime(-doc->timeScale()); return;
    case B::StepForward: if (doc) wc->addTimeIntervalToCurrentTime(doc->timeScale()); return;
    case B::Play:
      // The button's picture isn't changed here; it follows through the isPlaying observer.
      if (wc->isPlaying()) wc->stopPlay(); else wc->startPlay();
      return;
    default: break;
  }
  // Editing buttons act only when enabled: a click that raced a state change does nothing.
  if (currentlyPlaying_ || !doc) return;
  switch (button) {
    case B::SmartZoom: if (editing::canAddSmartZoomPhase(*wc)) editing::addSmartZoomPhase(*wc); break;
    case B::Mute: if (editing::canAddMutePhase(*wc)) editing::addMutePhase(*wc); break;
    case B::EnableAnimations:
      if (editing::canEnableAnimations(*wc)) editing::enableAnimations(*wc);
      // Runs even if the command was refused, so the button's on state is read back from the model
      // after every click.
      reenableToolbarButtons();
      break;
    case B::AddAnimationMarker: if (editing::canAddAnimationMarks(*wc)) editing::addAnimationMarks(*wc); break;
    case B::Revert: if (editing::canRevertAll(*wc)) editing::revertAll(*wc); break;
    case B::Cut: if (editing::canSplit(*wc)) editing::split(*wc); break;
    case B::Delete: if (editing::canRemoveSelectedObjects(*wc)) editing::removeSelectedObjects(*wc); break;
    default: break;
  }
}

}  // namespace tvx
