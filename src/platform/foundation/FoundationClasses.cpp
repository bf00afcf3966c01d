/*
 * Collects the foundation library's class descriptions through their staticClass() calls into one
 * static list, built on the first call and answered by reference from then on.
 */
#include "platform/foundation/FoundationClasses.h"

#include "platform/foundation/Object.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaultsController.h"

namespace tvx {

const QList<const ClassInfo*>& registerFoundationClasses() {
  static const QList<const ClassInfo*> classes = {
      &Object::staticClass(),
      &UndoManager::staticClass(),
      &UserDefaultsValues::staticClass(),
      &UserDefaultsController::staticClass(),
  };
  return classes;
}

}  // namespace tvx
