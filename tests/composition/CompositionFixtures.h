#pragma once
// Fakes and fixtures shared by the composition model tests: a window controller that records
// what the model asks of it, objects that carry the class names of the kinds built elsewhere,
// and a document fixture on a fake clock.

#include <gtest/gtest.h>

#include "../support/lib/TestSupport.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionUndoManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

namespace tvx::test {

class FakeWindowController : public CompositionWindowController {
 public:
  CompositionTime currentTime() const override { return now; }
  QList<Ref<CompositionBaseObject>> selectedObjects() const override { return selection; }
  void setSelectedObjects(const QList<Ref<CompositionBaseObject>>& objects) override { selection = objects; }
  bool isPlaying() const override { return playing; }
  void startPlay() override { playing = true; }
  void stopPlay() override {
    playing = false;
    ++stops;
  }
  void updatePreviewView() override { ++previewUpdates; }
  void updateSequencerView() override { ++sequencerUpdates; }
  void setCurrentlyEditingEffectName(const QString& name) override { editingEffect = name; }
  void setDisplayAndDragMode(int mode) override { dragMode = mode; }

  CompositionTime now;
  QList<Ref<CompositionBaseObject>> selection;
  bool playing = false;
  int stops = 0, previewUpdates = 0, sequencerUpdates = 0, dragMode = 0;
  QString editingEffect;
};

// An object of a kind told by class name only: its class description carries the kind's name.
class KindObject : public CompositionBaseObject {
 public:
  const ClassInfo* kind = &CompositionBaseObject::staticClass();
  const ClassInfo& objectClass() const override { return *kind; }
  // Run from prepareForDeletion (a transition leaving with its clip, for instance).
  std::function<void()> onPrepareForDeletion;
  void prepareForDeletion() override {
    CompositionBaseObject::prepareForDeletion();
    if (onPrepareForDeletion) onPrepareForDeletion();
  }
};

inline ObjectRef makeKind(const ClassInfo& info) {
  auto o = std::make_shared<KindObject>();
  o->kind = &info;
  return o;
}
// Unregistered descriptions, so they never meet the real classes in the registry.
inline const ClassInfo& rectangularKind() {
  static ClassInfo c(QStringLiteral("CompositionRectangularObject"), &CompositionBaseObject::staticClass(),
                     [] { return makeKind(rectangularKind()); });
  return c;
}
inline const ClassInfo& transitionKind() {
  static ClassInfo c(QStringLiteral("CompositionTransition"), &rectangularKind(), [] { return makeKind(transitionKind()); });
  return c;
}
inline const ClassInfo& audioKind() {
  static ClassInfo c(QStringLiteral("CompositionAudioTrackObject"), &rectangularKind(),
                     [] { return makeKind(audioKind()); });
  return c;
}

class DocumentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    drainEvents();
    compositionServices().makeWindowController = [this](CompositionDocument&) { return window; };
    compositionServices().beep = [this] { ++beeps; };
    document = create<CompositionDocument>();
    document->makeWindowControllers();
    container = document->compositionObjectContainer();
    um = document->undoManager();
  }
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(this);
    compositionServices() = CompositionServices();
    drainEvents();
  }
  // An object of the given kind from start to end, added to the container with a free track.
  Ref<KindObject> add(double start, double end, const ClassInfo& kind = rectangularKind()) {
    auto o = std::static_pointer_cast<KindObject>(kind.instantiate());
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    container->addObject(o);
    return o;
  }
  // Ends this pass of the event loop, so that the pass's undo group closes.
  void endPass() { drainEvents(); }
  // Counts the notifications of one name (and, when given, one sender).
  int* count(const QString& name, const Object* sender = nullptr) {
    counters.push_back(std::make_unique<int>(0));
    int* c = counters.back().get();
    NotificationCenter::defaultCenter().addObserver(this, name, sender, [c](const Notification&) { ++*c; });
    return c;
  }

  FakeClock clock;
  ScopedClock useClock{clock};
  std::shared_ptr<FakeWindowController> window = std::make_shared<FakeWindowController>();
  int beeps = 0;
  Ref<CompositionDocument> document;
  Ref<CompositionObjectsContainer> container;
  CompositionUndoManager* um = nullptr;
  std::vector<std::unique_ptr<int>> counters;
};

}  // namespace tvx::test
