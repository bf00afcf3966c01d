/*
 * Builds and keeps up to date the scrolling stack of property groups for the selected object, or
 * one background group when nothing is selected. Selection changes arrive from the window
 * controller and pass through setCurrentObject, which empties the stack, adds a group for each
 * property name that has one, and lets addInspectorsForStateEffects add the effect groups of the
 * relevant state. Later changes to states or effects, and time moving to another state, replace
 * just the effect groups. selected_ is what new groups are filled from, so it must be set before
 * setCurrentObject runs; observed_ is what the stack currently shows.
 */
#include "editor/inspector/view/CompositionObjectPropertiesViewController.h"

#include <QAbstractSlider>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "clips/CompositionAudioTrackObject.h"
#include "editor/inspector/view/AudioGroupControllers.h"
#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "clips/FilterChain.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/controls/view/SmallViews.h"
#include "editor/inspector/core/EffectPanelChoice.h"
#include "editor/inspector/view/InspectorGroupViewController.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"

namespace tvx {

namespace {

const QString kSelectedObjectsKey = QStringLiteral("selectedObjects");
const QString kCurrentTimeKey2 = QStringLiteral("currentTime");
// The model announces a change of an object's property list under "properties".
const QString kPropertiesKey = QStringLiteral("properties");
const QString kStatesKey = QStringLiteral("states");
const QString kEffectsKey = QStringLiteral("effects");
constexpr double kStateCheckDelay = 0.1;

// Keeps the document view as wide as the scroll view's viewport.
class ViewportWidthFilter : public QObject {
 public:
  // The scroll view is the filter's parent and deletes it, so nobody else has to keep the pointer.
  ViewportWidthFilter(QObject* parent, std::function<void()> resized) : QObject(parent), resized_(std::move(resized)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) resized_();
    // Returning false lets the viewport go on to handle the event itself.
    return false;
  }

 private:
  std::function<void()> resized_;
};

}  // namespace

CompositionObjectPropertiesViewController::CompositionObjectPropertiesViewController() {
  scrollView_ = new QScrollArea;
  scrollView_->setObjectName(QStringLiteral("scrollView"));
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The document view is sized by hand: redoInspector sets its height from the groups, and the
  // viewport filter sets its width. A resizable widget would have both overridden by the scroll
  // area.
  scrollView_->setWidgetResizable(false);
  scrollView_->setFrameShape(QFrame::NoFrame);
  scrollView_->setBackgroundRole(QPalette::Base);
  QPalette white = scrollView_->palette();
  white.setColor(QPalette::Base, Qt::white);
  white.setColor(QPalette::Window, Qt::white);
  scrollView_->setPalette(white);
  docView_ = new MyDocView;
  docView_->setObjectName(QStringLiteral("documentView"));
  docView_->setPalette(white);
  docView_->resize(240, 0);
  scrollView_->setWidget(docView_);
  scrollView_->viewport()->installEventFilter(new ViewportWidthFilter(scrollView_, [this] { fitDocumentViewWidth(); }));

  // These come from any sender: the inspector has no document yet.
  auto& center = NotificationCenter::defaultCenter();
  // The check is forced because switching animation off also has to change the effect groups, and
  // an unforced check returns early for an object without animation.
  center.addObserver(this, kObjectAnimationEnabledChangedNotification, nullptr,
                     [this](const Notification&) { checkForDifferentRelevantState(true); });
  // The groups let go of their object while it still exists, and the background group takes their
  // place.
  center.addObserver(this, kObjectWillBeDeletedNotification, nullptr,
                     [this](const Notification&) { setCurrentObject(nullptr); });
  // For an audio track, undo, redo and a newly added audio effect rebuild the whole stack. The
  // rebuild is forced because the object is the same one, which setCurrentObject would otherwise
  // skip.
  const auto audioRebuild = [this](const Notification&) {
    if (!currentlyObservedObjectIsAudio_) return;
    if (ObjectRef o = observed_.lock()) setCurrentObject(o, true);
  };
  center.addObserver(this, kUndoManagerDidUndoChangeNotification, nullptr, audioRebuild);
  center.addObserver(this, kUndoManagerDidRedoChangeNotification, nullptr, audioRebuild);
  center.addObserver(this, kWillAddAudioEffectNotification, nullptr, audioRebuild);
  center.addObserver(this, kEffectPresetChangedNotification, nullptr, [this](const Notification&) {
    setCurrentObject(observed_.lock(), true);
  });
}

// Notifications and pending checks go first, so nothing calls back into the controller while its
// groups are being taken apart.
CompositionObjectPropertiesViewController::~CompositionObjectPropertiesViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
  cancelStateChecks();
  removeAllBindings();
  for (const auto& g : controllers_) {
    g->removeObservers();
    g->setCurrentObject(nullptr);
    discardGroupView(*g);
  }
  controllers_.clear();
  // The scroll view stays with whoever shows it; without an owner it goes with the controller.
  if (scrollView_ && !scrollView_->parent()) delete scrollView_.data();
}

QScrollArea* CompositionObjectPropertiesViewController::scrollView() const { return scrollView_; }
MyDocView* CompositionObjectPropertiesViewController::documentView() const { return docView_; }

// Gives null when the controller is gone or is of another class. The pointer holds no reference,
// so use it within the call and fetch it again later instead of storing it.
CompositionMainWindowController* CompositionObjectPropertiesViewController::windowController() const {
  return dynamic_cast<CompositionMainWindowController*>(windowController_.lock().get());
}

// Without a window controller this falls back to the last time passed to setCurrentTime.
double CompositionObjectPropertiesViewController::windowTime() const {
  if (auto* wc = windowController()) return wc->currentTimeSeconds();
  return currentTime_;
}

// ---- the document and the window controller ---------------------------------------------------

void CompositionObjectPropertiesViewController::setDocument(const Ref<CompositionDocument>& document) {
  document_ = document;
  if (!document) return;
  // A window controller that was set earlier and still lives is kept; the document's own is used
  // only when there is none.
  if (windowController_.expired())
    windowController_ = std::dynamic_pointer_cast<CompositionMainWindowController>(
        document->compositionMainWindowController());
  auto* wc = windowController();
  observeWindowController();
  auto& center = NotificationCenter::defaultCenter();
  const auto container = document->compositionObjectContainer();
  // The object is remembered before the stack is emptied, because setCurrentObject(nullptr)
  // replaces observed_ with the document's container. The fill notification below brings the
  // remembered object back.
  center.addObserver(this, kEmptyInspectorNotification, container.get(), [this](const Notification&) {
    temporarilyRememberedObject_ = observed_;
    setCurrentObject(nullptr);
  });
  center.addObserver(this, kFillInspectorNotification, container.get(), [this](const Notification&) {
    ObjectRef remembered = temporarilyRememberedObject_.lock();
    // selected_ has to be restored before setCurrentObject, since addGroup hands selected_ to the
    // new groups. If the object has died in the meantime, both are null and the background group
    // is shown.
    selected_ = std::dynamic_pointer_cast<CompositionBaseObject>(remembered);
    setCurrentObject(remembered);
    temporarilyRememberedObject_.reset();
  });
  effectsObserverAdded_ = false;
  if (wc) {
    // Of several selected objects, the one selected last.
    const auto selection = wc->selectedObjects();
    if (!selection.isEmpty()) {
      selected_ = selection.last();
      setCurrentObject(selection.last());
    }
  }
}

void CompositionObjectPropertiesViewController::observeWindowController() {
  auto* wc = windowController();
  // The flag keeps a repeated setDocument from registering the same observers twice;
  // removeAllBindings clears it so that they can be added again.
  if (!wc || observingWindowController_) return;
  observingWindowController_ = true;
  wc->addObserver(this, kSelectedObjectsKey, ObservingNew | ObservingOld, nullptr,
                  [this](const QString&, Object*, const KeyValueChange&, void*) { selectionChanged(false); });
  wc->addObserver(this, kCurrentTimeKey2, ObservingNew | ObservingOld, nullptr,
                  [this](const QString&, Object*, const KeyValueChange&, void*) { setCurrentTime(windowTime()); });
}

// Called with true when the shown object's property list changed, and with false when the
// selection itself did. The difference matters for an unchanged selection, where only the first
// case can call for a rebuild.
void CompositionObjectPropertiesViewController::selectionChanged(bool propertyNamesChanged) {
  auto* wc = windowController();
  if (!wc) return;
  const auto selection = wc->selectedObjects();
  // Of several selected objects, the one selected last shows its properties.
  const Ref<CompositionBaseObject> one = selection.isEmpty() ? nullptr : selection.last();
  // Testing `one` first keeps an empty selection from counting as the same object when selected_
  // is null too.
  const auto action = inspector::selectionAction(int(selection.size()), one && one == selected_.lock(),
                                                 propertyNamesChanged);
  switch (action) {
    case inspector::SelectionAction::Nothing:
      return;
    case inspector::SelectionAction::ShowBackground:
      setCurrentObject(nullptr);
      return;
    case inspector::SelectionAction::ShowObject:
      selected_ = one;
      setCurrentObject(one);
      return;
    case inspector::SelectionAction::RebuildObject:
      // Forced, because the object is already shown and setCurrentObject would otherwise return
      // without reading the new property names.
      setCurrentObject(one, true);
      return;
  }
}

// Cuts the observers of the window controller, the object, its state and the groups, but leaves
// the groups in the stack and the notification centre's observers registered; the destructor
// removes those.
void CompositionObjectPropertiesViewController::removeAllBindings() {
  if (auto* wc = windowController(); wc && observingWindowController_) {
    wc->removeObserver(this, kCurrentTimeKey2);
    wc->removeObserver(this, kSelectedObjectsKey);
  }
  observingWindowController_ = false;
  for (const auto& g : controllers_) g->removeObservers();
  stopObservingObject();
  // This must come before relevantState_ is reset, because the state to stop observing is found
  // through it.
  stopObservingEffects();
  relevantState_.reset();
  observed_.reset();
  cancelStateChecks();
}

// ---- observing the object and its key frame -----------------------------------------------------

void CompositionObjectPropertiesViewController::observeObject(const Ref<CompositionBaseObject>& object) {
  observedComposition_ = object;
  const auto changed = [this](const QString& key, Object*, const KeyValueChange&, void*) {
    // A changed property list goes to selectionChanged at once, as it may need other groups. A
    // change of states only schedules the delayed check, which touches nothing but the effect
    // groups.
    if (key == kPropertiesKey)
      selectionChanged(true);
    else
      scheduleStateCheck();
  };
  object->addObserver(this, kPropertiesKey, ObservingNew, nullptr, changed);
  object->addObserver(this, kStatesKey, ObservingNew, nullptr, changed);
}

void CompositionObjectPropertiesViewController::stopObservingObject() {
  if (auto o = observedComposition_.lock()) {
    o->removeObserver(this, kPropertiesKey);
    o->removeObserver(this, kStatesKey);
  }
  observedComposition_.reset();
}

// Makes the state the relevant one even if it is null. It does not release the state observed
// before, so call stopObservingEffects first, while relevantState_ still points to the old one.
void CompositionObjectPropertiesViewController::observeEffectsOf(const Ref<CompositionBaseState>& state) {
  relevantState_ = state;
  if (!state) return;
  state->addObserver(this, kEffectsKey, ObservingNew, nullptr,
                     [this](const QString&, Object*, const KeyValueChange&, void*) { scheduleStateCheck(); });
  effectsObserverAdded_ = true;
}

// relevantState_ itself stays set, so later checks can still compare against it. If the state has
// already died there is nothing to unregister and only the flag is cleared.
void CompositionObjectPropertiesViewController::stopObservingEffects() {
  if (auto s = relevantState_.lock(); s && effectsObserverAdded_) s->removeObserver(this, kEffectsKey);
  effectsObserverAdded_ = false;
}

void CompositionObjectPropertiesViewController::scheduleStateCheck() {
  // One forced check 0.1 s after each change; it is dropped with the inspector or its object.
  Clock& clock = Clock::current();
  // Timer ids belong to the clock that issued them, so pending checks are cancelled on the old
  // clock before the new one is stored. Changes at 0 s and 0.05 s give two checks, at 0.1 s and
  // 0.15 s.
  if (checkClock_ && checkClock_ != &clock) cancelStateChecks();
  checkClock_ = &clock;
  // The id is known only once schedule returns, yet the callback needs it to strike itself off
  // pendingChecks_. Both therefore share one heap value that is filled in afterwards.
  auto id = std::make_shared<Clock::TimerId>(0);
  const WeakRef<Object> object = observed_;
  *id = clock.schedule(kStateCheckDelay, [this, id, object] {
    pendingChecks_.removeOne(*id);
    // The separate expired test matters: if the object died, both locks could give null and would
    // compare equal.
    if (object.expired() || object.lock() != observed_.lock()) return;
    // A rebuild would take the slider from under a drag that is still making these changes:
    // the check waits until the mouse lets go.
    if (sliderHeldInStack()) {
      // This asks again every 0.1 s until the slider is released. The new check is in
      // pendingChecks_ as well, so it can be cancelled like any other.
      scheduleStateCheck();
      return;
    }
    checkForDifferentRelevantState(true);
  });
  pendingChecks_.append(*id);
}

bool CompositionObjectPropertiesViewController::sliderHeldInStack() const {
  if (!docView_) return false;
  // The search covers all descendants of the document view, however deeply a group nests its
  // sliders. The scroll area's own scroll bar is not among them, so scrolling does not hold up a
  // check.
  for (const QAbstractSlider* slider : docView_->findChildren<QAbstractSlider*>())
    if (slider->isSliderDown()) return true;
  return false;
}

void CompositionObjectPropertiesViewController::cancelStateChecks() {
  if (checkClock_)
    for (Clock::TimerId id : pendingChecks_) checkClock_->cancel(id);
  pendingChecks_.clear();
}

Ref<CompositionBaseState> CompositionObjectPropertiesViewController::relevantStateOf(CompositionBaseObject& object,
                                                                                   bool whateverTheAnimation) const {
  // With animation off, the object's noneAnimationState counts, whatever the time. With animation
  // on, or when whateverTheAnimation is true, the window time is converted to the object's own
  // time and the state for effects at that moment is used.
  if (!whateverTheAnimation && !object.isAnimationEnabled()) return object.noneAnimationState();
  return ObjectEffects(object).stateForEffectsAtTime(object.objectTimeFor(CompositionTime(windowTime())));
}

// ---- the stack ----------------------------------------------------------------------------------

void CompositionObjectPropertiesViewController::setCurrentObject(const ObjectRef& object, bool force) {
  const ObjectRef before = observed_.lock();
  // Only a non-null object can be skipped as unchanged; a null object always rebuilds the
  // background group. Callers that need the same object rebuilt pass force.
  if (!force && object && object == before) return;
  stopObservingEffects();
  relevantState_.reset();
  stopObservingObject();
  // A forced rebuild of the same object keeps its pending checks, as they still apply to it.
  if (object != before) cancelStateChecks();
  observed_ = object;
  currentlyObservedObjectIsAudio_ = bool(std::dynamic_pointer_cast<CompositionAudioTrackObject>(object));
  // The stack is hidden while it is emptied and filled for no object, and shown again only if it
  // was shown: as a page of the inspector's tabs it is hidden while another tab is in front,
  // and showing it then would lay it under that tab's page.
  const bool shown = scrollView_ && !scrollView_->isHidden();
  if (!object && shown) scrollView_->hide();

  for (const auto& g : controllers_) {
    g->removeObservers();
    g->setCurrentObject(nullptr);
    NotificationCenter::defaultCenter().removeObserver(this, kPropertiesViewFrameChangedNotification, g.get());
  }
  // The copy keeps the controllers alive while their views are discarded, and controllers_ is
  // already empty by then, so code that walks the stack meanwhile finds no half-removed groups.
  const auto old = controllers_;
  controllers_.clear();
  for (auto it = old.rbegin(); it != old.rend(); ++it)
    discardGroupView(**it);
  if (docView_) docView_->resize(docView_->width(), 0);

  const auto composition = std::dynamic_pointer_cast<CompositionBaseObject>(object);
  if (!object) {
    // With selected_ cleared, addGroup gives the background group no object; it gets the
    // document's container just below. observed_ is then the container, not null, while selected_
    // stays null, which makes checkForDifferentRelevantState return at once.
    selected_.reset();
    auto doc = document();
    const auto& bg = inspector::backgroundGroup();
    if (auto g = addGroup(inspector::backgroundGroupTitle(), bg.nibName, bg.controllerClass, false, 0, nullptr)) {
      if (doc) {
        observed_ = doc->compositionObjectContainer();
        g->setCurrentObject(doc->compositionObjectContainer());
      }
    }
  } else if (composition) {
    for (const QString& name : composition->propertyNames()) {
      const auto row = inspector::groupForPropertyName(name);
      // A property name without a group of its own is skipped, so the stack can hold fewer groups
      // than the object has names.
      if (!row) continue;
      addGroup(inspector::groupTitle(row->titleKey), row->propertyName, row->controllerClass, false, 0, nullptr);
    }
    addInspectorsForStateEffects(relevantStateOf(*composition, false));
  }

  redoInspector();
  if (scrollView_) {
    scrollView_->verticalScrollBar()->setValue(0);
    if (shown) scrollView_->show();
  }
  if (composition) {
    // addInspectorsForStateEffects normally observes the state already; the flag prevents a second
    // registration. The object itself is observed only now, so changes to its properties or states
    // during the filling above do not reach the observer.
    if (auto s = relevantState_.lock(); s && !effectsObserverAdded_) observeEffectsOf(s);
    observeObject(composition);
  }
}

Ref<InspectorGroupViewController> CompositionObjectPropertiesViewController::addGroup(
    const QString& title, const QString& nibName, const QString& controllerClass, bool isEffect, int options,
    const QString* effectName) {
  auto g = makeGroupController(controllerClass, nibName);
  // A null result means that no controller could be made and nothing was added to the stack.
  // Callers have to test for it.
  if (!g) return nullptr;
  const auto selected = selected_.lock();
  // A null effectName makes an ordinary group bound to the object; otherwise the group is bound to
  // that one effect of the object.
  if (effectName)
    g->setCurrentObjectEffectName(selected, *effectName);
  else
    g->setCurrentObject(selected);
  g->setCurrentTime(windowTime());
  g->setCompositionDocument(document());
  QWidget* nibView = g->nibView();
  const int width = docView_ ? docView_->width() : 240;
  if (nibView) nibView->resize(width, nibView->height());
  // The collapsed state is looked up by object id and controller class name, the same pair
  // viewCollapsed and viewExpanded record. Groups of one class on one object thus share it, and a
  // group without a selected object starts expanded.
  const bool collapsed = selected && states_.isCollapsed(selected->uniqueID(), g->className());
  auto* view = new InspectorGroupView(nibView, title, this, g.get(), !collapsed, options, docView_);
  g->setGroupView(view);
  view->setDelegate(this);
  if (isEffect) view->setIsEffectInspectorGroupView(true);
  view->resize(width, view->height());
  view->show();
  controllers_.append(g);
  return g;
}

Ref<InspectorGroupViewController> CompositionObjectPropertiesViewController::groupViewControllerWithTitle(
    const QString& title, const QString& nibName, const QString& controllerClass, bool isEffect, int options) {
  return addGroup(title, nibName, controllerClass, isEffect, options, nullptr);
}

Ref<InspectorGroupViewController> CompositionObjectPropertiesViewController::effectGroupViewControllerWithTitle(
    const QString& title, const QString& nibName, const QString& controllerClass, bool isEffect, int options,
    const QString& effectName) {
  return addGroup(title, nibName, controllerClass, isEffect, options, &effectName);
}

void CompositionObjectPropertiesViewController::discardGroupView(InspectorGroupViewController& g) {
  InspectorGroupView* v = g.inspectorGroupView();
  if (!v) return;
  // A rebuild may run inside a signal of one of the group's own controls (a transition's type
  // pop-up empties and fills the stack): the view goes once that signal has returned.
  g.setGroupView(nullptr);
  // The view outlives this call until the event loop deletes it, so its links to the group and to
  // this delegate are cut now. Taking it out of the document view also hides its sliders from
  // sliderHeldInStack.
  v->detachGroupViewController();
  v->setDelegate(nullptr);
  v->hide();
  v->setParent(nullptr);
  v->deleteLater();
}

// Pass a reference that does not point into controllers_ itself, because the last step removes
// that element.
void CompositionObjectPropertiesViewController::dropGroup(const Ref<InspectorGroupViewController>& g) {
  g->removeObservers();
  g->setCurrentObject(nullptr);
  NotificationCenter::defaultCenter().removeObserver(this, kPropertiesViewFrameChangedNotification, g.get());
  discardGroupView(*g);
  controllers_.removeOne(g);
}

void CompositionObjectPropertiesViewController::addInspectorsForStateEffects(const Ref<CompositionBaseState>& state) {
  ++effectGroupBuilds_;
  // The loop walks a copy because dropGroup removes entries from controllers_. Property groups
  // stay where they are, and the new effect groups are appended after them.
  for (const auto& g : QList(controllers_))
    if (g->isForEffect()) dropGroup(g);
  stopObservingEffects();
  observeEffectsOf(state);
  const auto owner = state ? state->baseObject() : nullptr;
  if (state && owner) {
    const QVariantList effects = state->effects();
    ObjectEffects objectEffects(*owner);
    const auto clip = std::dynamic_pointer_cast<CompositionAudioTrackObject>(owner);
    // i is the position in the state's full effect list, and the clip is asked about its units by
    // that same number. Skipped entries must still be counted, or later groups would address the
    // wrong unit.
    for (int i = 0; i < effects.size(); ++i) {
      const QVariantMap entry = effects.at(i).toMap();
      Ref<InspectorGroupViewController> g;
      if (entry.value(QStringLiteral("audio")).toBool()) {
        // An audio unit's group needs its own view from the clip; without one it gets no group.
        // Each request makes the unit a new view: it is asked for once.
        auto* unitView = clip ? qobject_cast<QWidget*>(clip->propertiesViewForEffectAtIndex(i)) : nullptr;
        if (!unitView) continue;
        const bool presets = clip->unitWithIndexHasPresets(i);
        const auto& unit = inspector::audioUnitGroup();
        g = addGroup(entry.value(QStringLiteral("displayName")).toString(), unit.nibName, unit.controllerClass, true,
                     inspector::audioUnitGroupOptions(presets), nullptr);
        if (!g) {
          // No group has taken the unit's view yet, so it is deleted here.
          delete unitView;
          continue;
        }
        InspectorGroupView* v = g->inspectorGroupView();
        if (presets) {
          QVariantList presetList;
          for (const QVariantMap& preset : clip->presetsOfUnitAtIndex(i)) presetList.append(preset);
          v->setPresets(presetList);
          // -1 means that no preset is selected, and then none is checked.
          if (int chosen = clip->indexOfCurrentlySelectedPresetForUnitAtIndex(i); chosen != -1)
            v->checkPresetAtIndex(chosen);
        }
        v->setContextTag(i);
        // The unit's view keeps its height and takes the group's width; the group hosts it.
        unitView->resize(g->nibView() ? g->nibView()->width() : unitView->width(), unitView->height());
        if (auto unit = std::dynamic_pointer_cast<AudioUnitPropertiesViewController>(g))
          unit->setAudioUnitPropertiesView(unitView);
        v->adjustToContentViewSize();
      } else {
        const QString name = entry.value(QStringLiteral("name")).toString();
        // A filter this program does not know, or whose inputs do not fit its panel, gets the
        // panel without values (and a log line).
        const inspector::EffectPanel panel = inspector::effectPanelForFilter(name);
        g = addGroup(objectEffects.localizedNameForEffect(name), panel.nibName, panel.controllerClass, true,
                     inspector::effectGroupOptions(FilterChain(*owner).effectWithNameHasCenter(name)), &name);
        if (!g) continue;
      }
      // The group is the sender, so a change of its frame lays out the stack again. dropGroup and
      // setCurrentObject remove this observer by the same sender.
      NotificationCenter::defaultCenter().addObserver(this, kPropertiesViewFrameChangedNotification, g.get(),
                                                      [this](const Notification&) { redoInspector(); });
    }
  }
  // Also needed when the state is null or has no effects: the groups dropped above would otherwise
  // leave their space in the document view.
  redoInspector();
}

void CompositionObjectPropertiesViewController::setCurrentTime(double seconds) {
  currentTime_ = seconds;
  for (const auto& g : controllers_) g->setCurrentTime(seconds);
  // The groups get the new time first. The unforced check then swaps the effect groups only if an
  // animated object has reached a different state, so moving through time within one state
  // normally keeps the controls.
  checkForDifferentRelevantState(false);
}

void CompositionObjectPropertiesViewController::checkForDifferentRelevantState(bool force) {
  const auto object = selected_.lock();
  // Does nothing for the background group, or while the stack shows something other than the
  // selected object.
  if (!object || observed_.lock() != object) return;
  if (!force && !object->isAnimationEnabled()) return;
  const auto state = relevantStateOf(*object, true);
  if (inspector::rebuildsEffectGroups(force, object->isAnimationEnabled(), state != relevantState_.lock()))
    addInspectorsForStateEffects(state);
}

// ---- layout ------------------------------------------------------------------------------------

void CompositionObjectPropertiesViewController::fitDocumentViewWidth() {
  if (!scrollView_ || !docView_) return;
  const int width = scrollView_->viewport()->width();
  // Laying out changes the document's height, which can show or hide the vertical scroll bar and
  // so resize the viewport again. This test ends that round when the width has settled.
  if (width == docView_->width()) return;
  docView_->resize(width, docView_->height());
  redoInspector();
}

void CompositionObjectPropertiesViewController::redoInspector() {
  if (!docView_) return;
  QList<float> heights;
  // A group without a view still contributes a height of 0, so that the origins keep the same
  // indexes as controllers_.
  for (const auto& g : controllers_)
    heights.append(g->inspectorGroupView() ? float(g->inspectorGroupView()->height()) : 0);
  const inspector::StackLayout layout = inspector::layoutStack(heights);
  const int width = docView_->width();
  for (int i = 0; i < controllers_.size(); ++i)
    if (InspectorGroupView* v = controllers_[i]->inspectorGroupView())
      v->setGeometry(0, int(std::lround(layout.origins[i])), width, v->height());
  docView_->resize(width, int(std::lround(layout.height)));
}

void CompositionObjectPropertiesViewController::adjustInspectorViewHeightBy(float delta) {
  if (!docView_) return;
  // The height never drops below 0. With a height of 500, a delta of -120.5 rounds to -121 and
  // gives 379.
  docView_->resize(docView_->width(), std::max(0, docView_->height() + int(std::lround(delta))));
}

// Moves the groups below up and shortens the document without a full layout. With groups at 0, 150
// and 250 in a 330 high document, collapsing the second by 80 moves the third to 170 and leaves a
// height of 250.
void CompositionObjectPropertiesViewController::viewCollapsed(InspectorGroupView* view) {
  const float d = view->originalHeightWithoutTitleBar();
  bool after = false;
  for (const auto& g : controllers_) {
    InspectorGroupView* v = g->inspectorGroupView();
    if (after && v) v->move(v->x(), v->y() - int(std::lround(d)));
    // Set after the move, so the collapsing view itself keeps its place and only the views behind
    // it shift.
    if (v == view) after = true;
  }
  adjustInspectorViewHeightBy(-d);
  if (auto* g = view->groupViewController())
    if (auto o = g->currentObjectAs<CompositionBaseObject>()) states_.record(o->uniqueID(), g->className(), true);
}

// The mirror of viewCollapsed, using the same height and rounding, so collapsing and expanding a
// group brings the ones below back to where they were.
void CompositionObjectPropertiesViewController::viewExpanded(InspectorGroupView* view) {
  const float d = view->originalHeightWithoutTitleBar();
  bool after = false;
  for (const auto& g : controllers_) {
    InspectorGroupView* v = g->inspectorGroupView();
    if (after && v) v->move(v->x(), v->y() + int(std::lround(d)));
    if (v == view) after = true;
  }
  adjustInspectorViewHeightBy(d);
  if (auto* g = view->groupViewController())
    if (auto o = g->currentObjectAs<CompositionBaseObject>()) states_.record(o->uniqueID(), g->className(), false);
}

// Takes effect for groups built from now on, since addGroup reads the states; groups already in
// the stack are not changed.
void CompositionObjectPropertiesViewController::setExpandedCollapsedStates(const QVariantMap& states) {
  states_ = inspector::CollapsedStates::fromVariant(states);
}

// ---- the text-field questions -------------------------------------------------------------------

bool CompositionObjectPropertiesViewController::wantsTextFieldEditorAsFieldEditor(const QObject* field) const {
  // A field that is not a widget reaches the groups as null, here and in textfieldIsForProperty.
  const auto* widget = qobject_cast<const QWidget*>(field);
  return inspector::allGroupsWantTextFieldEditor(
      int(controllers_.size()), [&](int i) { return controllers_[i]->wantsTextFieldEditorAsFieldEditor(widget); });
}

bool CompositionObjectPropertiesViewController::textfieldIsForProperty(const QObject* field) const {
  const auto* widget = qobject_cast<const QWidget*>(field);
  return inspector::anyGroupOwnsTextField(int(controllers_.size()),
                                          [&](int i) { return controllers_[i]->textfieldIsForProperty(widget); });
}

}  // namespace tvx
