#pragma once
// The properties tab of the editor's inspector: for the one selected composition object a
// vertical stack of inspector groups, first one per entry of the object's property list (the
// group table, inspector/core/InspectorStack.h), then one per effect of the key frame that
// applies at the current time. Without a single selection it shows the canvas background group.
//
// The stack is a QScrollArea over a flipped document view laid out by hand (`redoInspector`).
// It follows the window controller's "selectedObjects" and "currentTime", the object's property
// list and key frames, the relevant key frame's effects (checked again 0.1 s after they change),
// undo and redo, and remembers per object which groups the user collapsed.
//
// The delayed checks are dropped when the inspector goes or when it stops showing their object,
// so a check never reaches an inspector or an object that is gone.

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "editor/inspector/core/InspectorStack.h"
#include "editor/inspector/view/InspectorGroupView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Object.h"

class QScrollArea;

namespace tvx {

class CompositionBaseObject;
class CompositionBaseState;
class CompositionDocument;
class CompositionMainWindowController;
class InspectorGroupViewController;
class MyDocView;

class CompositionObjectPropertiesViewController : public InspectorGroupViewDelegate {
 public:
  CompositionObjectPropertiesViewController();
  ~CompositionObjectPropertiesViewController() override;

  QString nibName() const { return QStringLiteral("CompositionObjectPropertiesView"); }
  // The content view: the scroll view. Made with the controller; whoever puts it into a window
  // owns it (the controller lets go of it when it goes first).
  QScrollArea* scrollView() const;
  MyDocView* documentView() const;

  // The editor window controller whose selection and time it follows; without one, the
  // document's.
  void setWindowController(const WeakRef<Object>& controller) { windowController_ = controller; }
  void setDocument(const Ref<CompositionDocument>& document);
  Ref<CompositionDocument> document() const { return document_.lock(); }
  void setCurrentObject(const ObjectRef& object) { setCurrentObject(object, false); }
  void setCurrentObject(const ObjectRef& object, bool force);
  void setCurrentTime(double seconds);
  double currentTime() const { return currentTime_; }
  void checkForDifferentRelevantState(bool force);
  void addInspectorsForStateEffects(const Ref<CompositionBaseState>& state);

  // One group at the bottom of the stack; nullptr when its class or nib is unknown.
  Ref<InspectorGroupViewController> groupViewControllerWithTitle(const QString& title, const QString& nibName,
                                                                 const QString& controllerClass, bool isEffect,
                                                                 int options);
  Ref<InspectorGroupViewController> effectGroupViewControllerWithTitle(const QString& title, const QString& nibName,
                                                                       const QString& controllerClass, bool isEffect,
                                                                       int options, const QString& effectName);

  void redoInspector();
  void adjustInspectorViewHeightBy(float delta);
  void viewExpanded(InspectorGroupView* view) override;
  void viewCollapsed(InspectorGroupView* view) override;

  // The collapsed states as the document stores them ("expandedCollapsedPropertyViewStates").
  void setExpandedCollapsedStates(const QVariantMap& states);
  QVariantMap expandedCollapsedPropertyViewStates() const { return states_.toVariant(); }

  ObjectRef observedObject() const { return observed_.lock(); }
  Ref<CompositionBaseObject> selectedCompositionObject() const { return selected_.lock(); }
  Ref<CompositionBaseState> currentlyRelevantState() const { return relevantState_.lock(); }
  const QList<Ref<InspectorGroupViewController>>& propertyControllers() const { return controllers_; }
  // How often the effect groups were built (each full rebuild builds them too).
  int effectGroupBuilds() const { return effectGroupBuilds_; }
  // Delayed key-frame checks not yet run.
  int pendingStateChecks() const { return int(pendingChecks_.size()); }

  bool wantsTextFieldEditorAsFieldEditor(const QObject* field) const;
  bool textfieldIsForProperty(const QObject* field) const;

  void removeAllBindings();

 private:
  void observeWindowController();
  void selectionChanged(bool propertyNamesChanged);
  void observeObject(const Ref<CompositionBaseObject>& object);
  void stopObservingObject();
  void observeEffectsOf(const Ref<CompositionBaseState>& state);
  void stopObservingEffects();
  void scheduleStateCheck();
  // Whether a slider of the stack is held by the mouse (a drag under way).
  bool sliderHeldInStack() const;
  void cancelStateChecks();
  void dropGroup(const Ref<InspectorGroupViewController>& controller);
  static void discardGroupView(InspectorGroupViewController& controller);
  Ref<InspectorGroupViewController> addGroup(const QString& title, const QString& nibName,
                                             const QString& controllerClass, bool isEffect, int options,
                                             const QString* effectName);
  Ref<CompositionBaseState> relevantStateOf(CompositionBaseObject& object, bool whateverTheAnimation) const;
  CompositionMainWindowController* windowController() const;
  double windowTime() const;
  void fitDocumentViewWidth();

  QPointer<QScrollArea> scrollView_;
  QPointer<MyDocView> docView_;
  WeakRef<CompositionDocument> document_;
  std::weak_ptr<Object> windowController_;
  bool observingWindowController_ = false;
  WeakRef<CompositionBaseObject> selected_;
  WeakRef<CompositionBaseState> relevantState_;
  QList<Ref<InspectorGroupViewController>> controllers_;
  WeakRef<Object> observed_;
  WeakRef<CompositionBaseObject> observedComposition_;  // observed for "properties" and "states"
  bool currentlyObservedObjectIsAudio_ = false;
  double currentTime_ = 0;
  inspector::CollapsedStates states_;
  WeakRef<Object> temporarilyRememberedObject_;
  bool effectsObserverAdded_ = false;
  QList<Clock::TimerId> pendingChecks_;
  Clock* checkClock_ = nullptr;
  int effectGroupBuilds_ = 0;
};

}  // namespace tvx
