#pragma once
// The base of every inspector group's controller. A group loads one nib of controls (a view
// builder registered under the nib's name, platform/ui/ViewBuilders.h, with the controller as
// owner), reads its object's values at the editor's current time into the controls
// (`takeValuesFromObject`) and writes each edited control back through the object's time-based
// setters. The model registers the undo of every change; groups do none of their own.
//
// A group refreshes on a new object (`setCurrentObject`), a new time (`setCurrentTime`) and any
// change of any object of its own document ("objectChanged" of the document's objects container,
// which the model posts after every change, undo and redo included). Until a document is set the
// controller refreshes on every undo and redo instead.
//
// Subclasses are runtime classes (TVX_OBJECT) under the literal class names documents store;
// the inspector makes them by name from the class registry (`makeGroupController`).

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "platform/foundation/Object.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

class CompositionDocument;
class InspectorGroupView;
struct Notification;

// Posted by an effect group whose view changed its height (object = the group's controller):
// the inspector lays its stack out again.
inline const QString kPropertiesViewFrameChangedNotification =
    QStringLiteral("TavoluxPropertiesViewFrameChangedNotification");
// Posted around a change of a transition's type (object = the document's objects container):
// the inspector empties its stack before the transition changes its property list and fills it
// again after.
inline const QString kEmptyInspectorNotification = QStringLiteral("Tavolux_EmptyInspectorNotification");
inline const QString kFillInspectorNotification = QStringLiteral("Tavolux_FillInspectorNotification");

class InspectorGroupViewController : public Object {
  TVX_OBJECT(InspectorGroupViewController, Object)

 public:
  InspectorGroupViewController();
  ~InspectorGroupViewController() override;

  // Second phase of construction: loads the nib (a missing nib leaves an empty view and one log
  // line), keeps its top-level view, calls nibDidLoad and refreshes on any undo or redo.
  virtual void initWithNibNamed(const QString& nibName);

  // ---- the object, time and document
  void setCurrentObject(const ObjectRef& object);
  // Effect panels: the object and the effect the panel edits (stored before the object is set,
  // so the first read already knows it).
  virtual void setCurrentObjectEffectName(const ObjectRef& object, const QString& effectName);
  const QString& effectName() const { return effectName_; }
  ObjectRef currentObject() const { return currentObject_.lock(); }
  // The object as a T, or nullptr when none is set or it is of another kind.
  template <class T> Ref<T> currentObjectAs() const { return std::dynamic_pointer_cast<T>(currentObject()); }
  void setCurrentTime(double seconds);
  double currentTime() const { return currentTime_; }
  virtual void setCompositionDocument(const Ref<CompositionDocument>& document);
  Ref<CompositionDocument> document() const { return document_.lock(); }

  // ---- its view
  void setGroupView(InspectorGroupView* view) { groupView_ = view; }
  InspectorGroupView* inspectorGroupView() const { return groupView_; }
  QWidget* nibView() const { return nibView_; }
  // The loaded nib: its top-level view and outlets.
  const ui::NibContents& nib() const { return nib_; }
  bool isForEffect() const;

  // Leaves the notification centre for every name and sender.
  virtual void removeObservers();

  // ---- hooks (base: as noted)
  virtual void nibDidLoad() {}
  virtual void takeValuesFromObject() {}
  virtual void installObjectObservers() {}
  virtual void removeObjectObservers() {}
  // Whether the text field shows one of the group's properties (base NO) and whether the field
  // may use the editor that hands the keyboard back to the timeline after Return (base YES).
  virtual bool textfieldIsForProperty(const QWidget* /*field*/) const { return false; }
  virtual bool wantsTextFieldEditorAsFieldEditor(const QWidget* /*field*/) const { return true; }
  // → takeValuesFromObject.
  virtual void currentTimeChanged();
  // → takeValuesFromObject when an object is set.
  virtual void currentObjectChanged();
  // "objectChanged" of the document → currentTimeChanged.
  virtual void currentObjectChanged1(const Notification& notification);
  // Undo or redo before a document is set → takeValuesFromObject.
  virtual void redisplay(const Notification& notification);
  // A bound control that sent an empty value: ignored, with a log line naming the key.
  void setNilValueForKey(const QString& key);

  // The effect groups' mask and centre buttons (effect panels override).
  virtual void editMask() {}
  virtual void editCenter() {}

  // The outlet of that name in the group's nib, as a T.
  template <class T> T* outlet(const QString& name) const { return nib_.outlet<T>(name); }

 protected:
  void setNibView(QWidget* view) { nibView_ = view; }

 private:
  ui::NibContents nib_;
  QPointer<QWidget> nibView_;
  QPointer<QWidget> topLevel_;  // owned unless a group view took it
  WeakRef<Object> currentObject_;
  QString effectName_;
  bool hasObject_ = false;
  double currentTime_ = 0;
  WeakRef<CompositionDocument> document_;
  InspectorGroupView* groupView_ = nullptr;
};

// A new group controller of a registered class (its name as documents store it), initialised
// with the nib; nullptr (and a log line) for a name that is no group controller class.
Ref<InspectorGroupViewController> makeGroupController(const QString& className, const QString& nibName);

}  // namespace tvx
