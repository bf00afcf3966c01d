#pragma once
// The user-defaults values the composition model reads, with their initial values. Observable
// by key-value observation under the defaults' own keys, so a document follows a change at
// once; the application points them at the shared user defaults at start-up.

#include "platform/foundation/Object.h"

namespace tvx {

class CompositionDefaults : public Object {
  TVX_OBJECT(CompositionDefaults, Object)
 public:
  static CompositionDefaults& shared();

  // "numberOfUndoSteps": the levels of every document's undo manager (initial value 10).
  int numberOfUndoSteps() const { return numberOfUndoSteps_; }
  void setNumberOfUndoSteps(int steps) { setAndNotify(numberOfUndoSteps_, steps, QStringLiteral("numberOfUndoSteps")); }

 private:
  int numberOfUndoSteps_ = 10;
};

}  // namespace tvx
