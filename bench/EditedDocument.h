#pragma once
// A composition document for the benchmarks of the editor's actions: the effects installed, its
// alerts answered by no one, and plain 64x48 objects added to its container.

#include "clips/Effects.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"

namespace tvx::bench {

struct EditedDocument {
  Ref<CompositionDocument> document;
  EditedDocument() {
    installEffectSupport();
    compositionServices().runAlert = [](const QString&, const QString&, const QString&) {};
    document = create<CompositionDocument>();
  }
  ~EditedDocument() { document->close(); }
  EditedDocument(const EditedDocument&) = delete;
  EditedDocument& operator=(const EditedDocument&) = delete;

  // An object from `start` to `end` seconds in the document's container.
  Ref<CompositionRectangularObject> add(double start, double end) {
    auto container = document->compositionObjectContainer();
    auto o = alloc<CompositionRectangularObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    o->setRectForTime(Rect(0, 0, 64, 48), CompositionTime(start));
    container->addObject(o);
    return o;
  }
};

}  // namespace tvx::bench
