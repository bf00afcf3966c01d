/*
 * Funnels every change that can affect one inspector group into takeValuesFromObject. A new time
 * and a change in the document both arrive through currentTimeChanged, a new object through
 * currentObjectChanged, and undo or redo through redisplay. Every registration here names this
 * controller as the observer, so a single removeObserver call drops them all together.
 * makeGroupController creates a controller from its class name and loads its nib before handing it
 * out.
 */
#include "editor/inspector/view/InspectorGroupViewController.h"

#include "composition/CompositionDocument.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/inspector/view/InspectorGroupView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"

namespace tvx {

TVX_DEFINE_CLASS(InspectorGroupViewController) {}

InspectorGroupViewController::InspectorGroupViewController() = default;

// The callbacks capture a raw `this`, so they must leave the notification centre before the object
// goes. The group view also keeps a raw pointer back and is told to clear it.
InspectorGroupViewController::~InspectorGroupViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
  if (groupView_) groupView_->detachGroupViewController();
  // The nib's views belong to the controller until a group view took them as its content.
  if (topLevel_ && !topLevel_->parent()) delete topLevel_.data();
}

void InspectorGroupViewController::initWithNibNamed(const QString& nibName) {
  if (auto loaded = ui::loadNibNamed(nibName, this)) {
    nib_ = *loaded;
  } else {
    nib_.topLevel = new QWidget;
    nib_.topLevel->resize(240, 0);
  }
  topLevel_ = nib_.topLevel;
  QWidget* view = nib_.outlet<QWidget>(QStringLiteral("nibView"));
  // A nib without a "nibView" outlet shows its whole top-level view.
  nibView_ = view ? view : nib_.topLevel;
  nibDidLoad();
  auto& center = NotificationCenter::defaultCenter();
  for (const QString& name : {kUndoManagerDidUndoChangeNotification, kUndoManagerDidRedoChangeNotification})
    center.addObserver(this, name, nullptr, [this](const Notification& n) { redisplay(n); });
}

void InspectorGroupViewController::setCurrentObject(const ObjectRef& object) {
  // Tests the flag and not currentObject_, because the object is held weakly and may have died
  // since it was set.
  if (hasObject_) removeObservers();
  currentObject_ = object;
  hasObject_ = bool(object);
  currentObjectChanged();
  if (object) installObjectObservers();
}

void InspectorGroupViewController::setCurrentObjectEffectName(const ObjectRef& object, const QString& effectName) {
  effectName_ = effectName;
  setCurrentObject(object);
}

void InspectorGroupViewController::setCurrentTime(double seconds) {
  currentTime_ = seconds;
  currentTimeChanged();
}

void InspectorGroupViewController::setCompositionDocument(const Ref<CompositionDocument>& document) {
  removeObservers();
  document_ = document;
  if (!document) return;
  // Only this document's changes refresh the group; another window's edits do not.
  NotificationCenter::defaultCenter().addObserver(this, kObjectChangedNotification,
                                                  document->compositionObjectContainer().get(),
                                                  [this](const Notification& n) { currentObjectChanged1(n); });
}

bool InspectorGroupViewController::isForEffect() const {
  return groupView_ && groupView_->isEffectInspectorGroupView();
}

void InspectorGroupViewController::removeObservers() { NotificationCenter::defaultCenter().removeObserver(this); }

// Unlike currentObjectChanged, this does not check for an object first, so an override of
// takeValuesFromObject must cope with a null currentObject().
void InspectorGroupViewController::currentTimeChanged() { takeValuesFromObject(); }

void InspectorGroupViewController::currentObjectChanged() {
  if (currentObject()) takeValuesFromObject();
}

void InspectorGroupViewController::currentObjectChanged1(const Notification&) { currentTimeChanged(); }

void InspectorGroupViewController::redisplay(const Notification&) { takeValuesFromObject(); }

void InspectorGroupViewController::setNilValueForKey(const QString& key) {
  logLine(QStringLiteral("InspectorGroupViewController setNilValueForKey:, key: %1").arg(key));
}

Ref<InspectorGroupViewController> makeGroupController(const QString& className, const QString& nibName) {
  const ClassInfo* cls = ClassRegistry::shared().classNamed(className);
  if (!cls || !cls->isSubclassOf(InspectorGroupViewController::staticClass()) || !cls->canInstantiate()) {
    logLine(QStringLiteral("makeGroupController: %1 is no inspector group controller class").arg(className));
    return nullptr;
  }
  auto controller = std::dynamic_pointer_cast<InspectorGroupViewController>(cls->instantiate());
  if (!controller) return nullptr;
  // Loading is a separate step after construction because it calls the virtual nibDidLoad, which
  // would not reach the subclass from the base constructor.
  controller->initWithNibNamed(nibName);
  return controller;
}

}  // namespace tvx
