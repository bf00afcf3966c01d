/*
 * Gives inspector tests a live chain to drive: a test adds objects to the container, selects them
 * through the window controller and reads back which groups the inspector has built. SetUp hands
 * the inspector its window before the document and ends on the state with no current object. The
 * lookups by class name read the inspector's present list of groups, so their results are out of
 * date after a rebuild. Time moves when a test advances the clock, which makes delayed work in the
 * inspector repeatable.
 */
#pragma once
// A document with a window controller and the properties inspector following it, on a fake
// clock; the value groups are registered.

#include <gtest/gtest.h>

#include <QScrollArea>

#include "../../../support/lib/TestSupport.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionUndoManager.h"
#include "editor/controls/view/SmallViews.h"
#include "editor/inspector/view/CompositionObjectPropertiesViewController.h"
#include "editor/inspector/view/InspectorGroupViewController.h"
#include "editor/inspector/view/ValueGroupControllers.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/Clock.h"

namespace tvx::test {

class InspectorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    registerValueGroups();
    document = create<CompositionDocument>();
    container = document->compositionObjectContainer();
    window = create<CompositionMainWindowController>();
    window->setDocument(document);
    inspector = std::make_unique<CompositionObjectPropertiesViewController>();
    inspector->setWindowController(window);
    inspector->setDocument(document);
    inspector->scrollView()->resize(260, 600);
    inspector->scrollView()->show();  // shown, as the properties tab in front is
    inspector->setCurrentObject(nullptr);
  }
  // The inspector goes first, while the window and document it was given are still there. The
  // queue is drained last, before the members themselves are destroyed.
  void TearDown() override {
    inspector.reset();
    window->close();
    drainEvents();
  }
  // The start time is also the time at which the rectangle is set, so an object running from 0 to
  // 10 gets its rectangle at 0. The property names are in place before the container sees the
  // object.
  Ref<CompositionRectangularObject> addObject(const QStringList& propertyNames, double start = 0, double end = 10,
                                              const Rect& rect = Rect(10, 20, 100, 50)) {
    auto o = alloc<CompositionRectangularObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    o->setRectForTime(rect, CompositionTime(start));
    o->setPropertyNames(propertyNames);
    container->addObject(o);
    drainEvents();
    return o;
  }
  void select(const QList<Ref<CompositionBaseObject>>& objects) { window->setSelectedObjects(objects, false); }
  QStringList groupClasses() const {
    QStringList names;
    for (const auto& g : inspector->propertyControllers()) names << g->className();
    return names;
  }
  // Null when no group of that class is in the stack; with several of one class, the first one
  // answers.
  template <class T> T* control(const QString& groupClass, const QString& outlet) const {
    for (const auto& g : inspector->propertyControllers())
      if (g->className() == groupClass) return g->outlet<T>(outlet);
    return nullptr;
  }
  Ref<InspectorGroupViewController> group(const QString& groupClass) const {
    for (const auto& g : inspector->propertyControllers())
      if (g->className() == groupClass) return g;
    return nullptr;
  }
  void endPass() { drainEvents(); }

  // Declared ahead of the scoped clock, which is built from it; members are destroyed in reverse
  // order, so the scope ends while this clock still exists.
  FakeClock clock{0.0};
  ScopedClock useClock{clock};
  Ref<CompositionDocument> document;
  Ref<CompositionObjectsContainer> container;
  Ref<CompositionMainWindowController> window;
  std::unique_ptr<CompositionObjectPropertiesViewController> inspector;
};

}  // namespace tvx::test
