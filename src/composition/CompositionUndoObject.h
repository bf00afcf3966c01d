#pragma once
// Root class of every model class of a composition. Undo is automatic: each instance observes
// its own undoable key paths (`undoKeyPaths`, plus those added at run time) and records, for
// every change, the inverse change with its undo manager. No setter writes undo code of its own.
//
// What is recorded for a change of a key path:
//   * insertion at indexes: one action that removes the elements at those indexes again
//     (highest first), through the property's indexed remove operation;
//   * removal at indexes: one action that inserts the removed elements at their old indexes
//     again (lowest first), through the property's indexed insert operation;
//   * replacement at indexes: one action that puts the old elements back at those indexes;
//   * a plain setting: `changeKeyPath(keyPath, oldValue)`.
// Every index of a multi-element change is recorded. Performing an undo action changes the
// property again, which this same mechanism records on the other stack. Actions keep the object
// (and removed elements) alive. Main thread only.

#include <QStringList>

#include "platform/foundation/Object.h"

namespace tvx {

class UndoManager;

class CompositionUndoObject : public Object {
  TVX_OBJECT(CompositionUndoObject, Object)
 public:
  CompositionUndoObject();
  ~CompositionUndoObject() override;

  // Registers the undo key paths, then makes the empty list of additional key paths.
  void init() override;
  // Decoding runs the same initialisation (subclasses call this first, then read their keys).
  bool initWithCoder(KeyedUnarchiver& coder) override;

  // ---- what subclasses override
  // The key paths recorded automatically. Asked during the base initialisation, before the
  // subclass has set up its fields, so every class answers a constant list.
  virtual QStringList undoKeyPaths() const { return {}; }
  // The manager to record with; none (the default) records nothing.
  virtual UndoManager* undoManager() const { return nullptr; }
  // Called after a property value was restored by undo or redo.
  virtual void updateAfterUndo() {}
  // Called by the container just before the object leaves it.
  virtual void prepareForDeletion() {}
  // Called for an object brought back by undo.
  virtual void awakeAfterUndelete() {}

  void registerUndoKeyPaths();
  void deregisterUndoKeyPaths();
  // Observes `keyPath` (old values only) and remembers it in additionalObservedUndoProperties.
  void addUndoKeyPath(const QString& keyPath);
  // Stops observing it and forgets the first equal entry.
  void removeUndoKeyPath(const QString& keyPath);
  const QStringList& additionalObservedUndoProperties() const { return additionalObservedUndoProperties_; }

  // The undo action of a plain change: a null value (a QVariant holding nullptr) becomes an
  // empty value; sets the value for the key path, then calls updateAfterUndo.
  void changeKeyPath(const QString& keyPath, const QVariant& value);

  void observeValueForKeyPath(const QString& keyPath, Object* object, const KeyValueChange& change,
                              void* context) override;

  // True on systems where model changes are recorded (Mac OS X 10.6 or later; always here).
  static bool recordsUndoOnThisSystem();

 private:
  void setUpUndoObservation();
  void recordInverse(const QString& keyPath, const KeyValueChange& change);

  QStringList additionalObservedUndoProperties_;
  bool undoKeyPathsRegistered_ = false;
  bool undoSetUp_ = false;
};

}  // namespace tvx
