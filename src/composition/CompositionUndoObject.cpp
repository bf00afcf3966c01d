#include "composition/CompositionUndoObject.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UndoManager.h"

namespace tvx {

namespace {
// Marks the observations that belong to the undo mechanism.
char gUndoObservationContext;

// The object that owns the last component of `keyPath` on `root`, and that component.
Object* ownerOfLastComponent(Object* root, const QString& keyPath, QString* key) {
  qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) {
    *key = keyPath;
    return root;
  }
  *key = keyPath.mid(dot + 1);
  return objectFromVariant(root->valueForKeyPath(keyPath.left(dot))).get();
}
}  // namespace

TVX_DEFINE_CLASS(CompositionUndoObject) {}

CompositionUndoObject::CompositionUndoObject() = default;

CompositionUndoObject::~CompositionUndoObject() { deregisterUndoKeyPaths(); }

bool CompositionUndoObject::recordsUndoOnThisSystem() { return System::isAtLeast(10, 6); }

void CompositionUndoObject::setUpUndoObservation() {
  if (undoSetUp_) return;  // a second initialisation must not observe twice
  undoSetUp_ = true;
  registerUndoKeyPaths();
  additionalObservedUndoProperties_.clear();
}

void CompositionUndoObject::init() {
  Object::init();
  setUpUndoObservation();
}

bool CompositionUndoObject::initWithCoder(KeyedUnarchiver&) {
  setUpUndoObservation();
  return true;
}

void CompositionUndoObject::registerUndoKeyPaths() {
  if (!recordsUndoOnThisSystem() || undoKeyPathsRegistered_) return;
  undoKeyPathsRegistered_ = true;
  // One registration for all of them: a model of ten thousand key frames opens with 220,000
  // observed keys.
  addObserverForKeys(this, undoKeyPaths(), ObservingOld | ObservingNew, &gUndoObservationContext);
}

void CompositionUndoObject::deregisterUndoKeyPaths() {
  if (!recordsUndoOnThisSystem() || !undoKeyPathsRegistered_) return;
  undoKeyPathsRegistered_ = false;
  removeObserverForKeys(this, undoKeyPaths(), &gUndoObservationContext);
  for (const QString& keyPath : additionalObservedUndoProperties_)
    removeObserver(this, keyPath, &gUndoObservationContext);
  additionalObservedUndoProperties_.clear();
}

void CompositionUndoObject::addUndoKeyPath(const QString& keyPath) {
  addObserver(this, keyPath, ObservingOld, &gUndoObservationContext);
  additionalObservedUndoProperties_.append(keyPath);
}

void CompositionUndoObject::removeUndoKeyPath(const QString& keyPath) {
  qsizetype i = additionalObservedUndoProperties_.indexOf(keyPath);
  if (i < 0) {
    logLine(QStringLiteral("%1: removeUndoKeyPath for %2, which was not added").arg(className(), keyPath));
    return;
  }
  removeObserver(this, keyPath, &gUndoObservationContext);
  additionalObservedUndoProperties_.removeAt(i);
}

void CompositionUndoObject::changeKeyPath(const QString& keyPath, const QVariant& value) {
  QVariant v = value.metaType() == QMetaType::fromType<std::nullptr_t>() ? QVariant() : value;
  setValueForKeyPath(v, keyPath);
  updateAfterUndo();
}

void CompositionUndoObject::observeValueForKeyPath(const QString& keyPath, Object* object,
                                                   const KeyValueChange& change, void* context) {
  if (context != &gUndoObservationContext) {
    Object::observeValueForKeyPath(keyPath, object, change, context);
    return;
  }
  if (change.isPrior) return;
  recordInverse(keyPath, change);
}

void CompositionUndoObject::recordInverse(const QString& keyPath, const KeyValueChange& change) {
  UndoManager* um = undoManager();
  if (!um) return;
  // No self while the object is being destroyed: nothing to record then.
  ObjectRef self = weak_from_this().lock();
  if (!self) return;
  TVX_ASSERT(isMainThread(), "model changes are made on the main thread");
  CompositionUndoObject* me = this;  // kept alive by the action's target
  const QList<qsizetype> indexes = change.indexes.values();
  switch (change.kind) {
    case KeyValueChangeKind::Insertion:
      um->registerUndo(self, [me, keyPath, indexes] {
        QString key;
        Object* owner = ownerOfLastComponent(me, keyPath, &key);
        if (!owner) return;
        for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
          owner->removeValueAtIndexFromPropertyWithKey(*it, key);
      });
      break;
    case KeyValueChangeKind::Removal: {
      QVariantList old = change.oldValue.toList();
      um->registerUndo(self, [me, keyPath, indexes, old] {
        QString key;
        Object* owner = ownerOfLastComponent(me, keyPath, &key);
        if (!owner) return;
        for (qsizetype i = 0; i < indexes.size() && i < old.size(); ++i)
          owner->insertValueAtIndexInPropertyWithKey(old.at(i), indexes.at(i), key);
      });
      break;
    }
    case KeyValueChangeKind::Replacement:
      if (!indexes.isEmpty()) {
        QVariantList old = change.oldValue.toList();
        um->registerUndo(self, [me, keyPath, indexes, old] {
          QString key;
          Object* owner = ownerOfLastComponent(me, keyPath, &key);
          if (!owner) return;
          for (qsizetype i = 0; i < indexes.size() && i < old.size(); ++i) {
            owner->removeValueAtIndexFromPropertyWithKey(indexes.at(i), key);
            owner->insertValueAtIndexInPropertyWithKey(old.at(i), indexes.at(i), key);
          }
        });
        break;
      }
      [[fallthrough]];
    case KeyValueChangeKind::Setting: {
      QVariant old = change.oldValue;
      um->registerUndo(self, [me, keyPath, old] { me->changeKeyPath(keyPath, old); });
      break;
    }
  }
}

}  // namespace tvx
