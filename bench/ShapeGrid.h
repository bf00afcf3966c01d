#pragma once
// The timeline benchmarks' composition: shape clips laid out in a grid of lanes.

#include <QList>

#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionShapeObject.h"

namespace tvx::bench {

// Adds `clips` shape clips to `container`: clip i on lane i % lanes from 2 (i / lanes) s for
// 1.5 s. Answers them in that order, the container's caches rebuilt.
inline QList<Ref<CompositionBaseObject>> addShapeGrid(const Ref<CompositionObjectsContainer>& container, int clips,
                                                      int lanes) {
  QList<Ref<CompositionBaseObject>> all;
  all.reserve(clips);
  for (int i = 0; i < clips; ++i) {
    auto o = alloc<CompositionShapeObject>();
    o->initWithCompositionObjectsContainer(container);
    const double start = 2.0 * (i / lanes);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(start + 1.5));
    o->setContainerTrack(container->trackByNumber(i % lanes));
    container->addObjectAndAssignFreeTrackID(o, false);
    all.append(o);
  }
  container->recacheObjectsAndTransitions();
  return all;
}

}  // namespace tvx::bench
