// Timeline edits that carry an owner's dependents along: moving in time and duplicating.

#include <QSet>
#include <algorithm>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "platform/foundation/UndoManager.h"

namespace tvx {

void CompositionObjectsContainer::moveObjectsInTimeBy(const ObjectList& list, double d) {
  if (!std::isfinite(d) || d == 0) return;
  ObjectList moving;
  QSet<const CompositionBaseObject*> seen;
  auto take = [&](const Ref<CompositionBaseObject>& o) {
    if (o && !seen.contains(o.get())) {
      seen.insert(o.get());
      moving.append(o);
    }
  };
  for (const auto& o : list) {
    take(o);
    if (o)
      for (const auto& dependent : o->dependentTracks()) take(dependent);
  }
  if (moving.isEmpty()) return;
  // One distance for all, so that the owner and its dependents stay in step at time 0.
  for (const auto& o : moving) d = std::max(d, -o->snapStartTime().seconds());
  UndoGrouping group(undoManager());
  for (const auto& o : moving) o->moveSnapStartTimeTo(o->snapStartTime() + d);
  recacheObjectsAndTransitions();
  updateViews();
}

CompositionObjectsContainer::ObjectList CompositionObjectsContainer::duplicateObjects(const ObjectList& list) {
  ObjectList copies;
  UndoGrouping group(undoManager());
  auto duplicate = [&](const Ref<CompositionBaseObject>& source) -> Ref<CompositionBaseObject> {
    Ref<CompositionBaseObject> copy = source->copy();
    if (!copy) {
      systemBeep();
      return nullptr;
    }
    addObjectAndAssignFreeTrackID(copy, true);
    copies.append(copy);
    return copy;
  };
  for (const auto& o : list) {
    if (!o || isTransition(*o)) continue;
    // A dependent whose owner is duplicated too comes along with the owner.
    if (auto owner = o->owningTrack(); owner && list.contains(owner)) continue;
    Ref<CompositionBaseObject> copy = duplicate(o);
    if (!copy) continue;
    for (const auto& dependent : o->dependentTracks())
      if (Ref<CompositionBaseObject> dependentCopy = duplicate(dependent)) copy->addDependentTrack(dependentCopy);
  }
  recacheObjectsAndTransitions();
  return copies;
}

}  // namespace tvx
