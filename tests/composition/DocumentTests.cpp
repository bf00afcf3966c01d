// The composition document: what a new document holds, the edited flag that follows undo, the
// undo levels from the defaults, the selection helpers, duration and closing.

#include "CompositionFixtures.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserDefaultsController.h"

namespace tvx {
namespace {

using test::audioKind;
using test::rectangularKind;
using test::transitionKind;

class DocumentTest : public test::DocumentFixture {
 protected:
  void TearDown() override {
    defaults()->removeObjectForKey(QStringLiteral("numberOfUndoSteps"));
    DocumentFixture::TearDown();
  }
  static UserDefaults* defaults() { return UserDefaultsController::sharedUserDefaultsController()->defaults(); }
};

TEST_F(DocumentTest, NewDocumentHoldsItsContainerTimeStepAndUndoManager) {
  EXPECT_EQ(container->document(), document);
  EXPECT_DOUBLE_EQ(document->timeScale(), 0.04);
  ASSERT_NE(um, nullptr);
  EXPECT_EQ(um->levelsOfUndo(), 10);
  EXPECT_EQ(container->undoManager(), um);
  EXPECT_EQ(document->compositionMainWindowController(), window);
  EXPECT_FALSE(document->isDocumentEdited());
  EXPECT_FALSE(document->hasIdentifier());
  QString id = document->identifier();
  EXPECT_FALSE(id.isEmpty());
  EXPECT_EQ(document->identifier(), id);
}

TEST_F(DocumentTest, EditedFlagFollowsUndoAndRedo) {
  add(0, 4);
  EXPECT_FALSE(document->isDocumentEdited());  // the step closes with the pass
  endPass();
  EXPECT_TRUE(document->isDocumentEdited());
  um->undo();
  EXPECT_FALSE(document->isDocumentEdited());
  um->redo();
  EXPECT_TRUE(document->isDocumentEdited());
  document->updateChangeCountCleared();
  EXPECT_FALSE(document->isDocumentEdited());
  um->undo();
  EXPECT_TRUE(document->isDocumentEdited());
  add(5, 6);  // a new change after undoing past the save: the saved state is gone
  endPass();
  um->undo();
  EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(DocumentTest, UndoAnnouncesTheChangeAndRedrawsTheTimeline) {
  add(0, 4);
  endPass();
  QList<Notification> seen;
  NotificationCenter::defaultCenter().addObserver(this, kObjectChangedNotification, container.get(),
                                                  [&](const Notification& n) { seen.append(n); });
  int before = window->sequencerUpdates;
  um->undo();
  ASSERT_FALSE(seen.isEmpty());
  EXPECT_TRUE(seen.last().userInfo.isEmpty());
  EXPECT_GT(window->sequencerUpdates, before);
}

TEST_F(DocumentTest, UndoLevelsFollowTheDefaultsAtOnce) {
  UserDefaultsController::sharedUserDefaultsController()->setValueForKeyPath(3, QStringLiteral("values.numberOfUndoSteps"));
  EXPECT_EQ(um->levelsOfUndo(), 3);
  for (int i = 0; i < 5; ++i) {
    add(i, i + 0.5);
    endPass();
  }
  EXPECT_EQ(um->undoStepCount(), 3);
  defaults()->removeObjectForKey(QStringLiteral("numberOfUndoSteps"));
  EXPECT_EQ(um->levelsOfUndo(), 10);  // back to the initial value
}

TEST_F(DocumentTest, SelectionVisibleAroundTheCurrentTime) {
  auto inside = add(1, 5), startsNow = add(3, 6, transitionKind()), sound = add(0, 9, audioKind());
  window->now = CompositionTime(3);
  window->selection = {startsNow, sound, inside};
  using List = CompositionDocument::ObjectList;
  EXPECT_EQ(document->selectedVisibleObjectsForCurrentTimeWithTolerance(0), (List{sound, inside}));
  EXPECT_EQ(document->selectedVisibleObjectsForCurrentTimeWithTolerance(2.5), (List{sound}));
  EXPECT_EQ(document->selectedVisibleObjectsForCurrentTimeWithTolerance(0, audioKind()), (List{sound}));
  EXPECT_EQ(document->selectedVisibleObjectsForCurrentTimeWithToleranceNotOfClass(0, audioKind()), (List{inside}));
}

TEST_F(DocumentTest, DurationLeavesOutSoundAndDisabledTracks) {
  EXPECT_DOUBLE_EQ(document->documentDuration(), 0);
  add(0, 4);
  add(0, 20, audioKind());
  auto hidden = add(0, 12);
  EXPECT_DOUBLE_EQ(document->documentDuration(), 12);
  hidden->containerTrack()->setDisabled(true);
  container->recacheObjectsAndTransitions();
  EXPECT_DOUBLE_EQ(document->documentDuration(), 4);
}

TEST_F(DocumentTest, EditingAnEffectSelectsTheObjectAndSetsTheCanvasMode) {
  auto o = add(0, 4);
  document->editMaskForObject(o, QStringLiteral("CIBloom"));
  EXPECT_EQ(window->selection, (CompositionDocument::ObjectList{o}));
  EXPECT_EQ(window->editingEffect, QStringLiteral("CIBloom"));
  EXPECT_EQ(window->dragMode, 2);
  document->editCenterForObject(o, QStringLiteral("CIBloom"));
  EXPECT_EQ(window->dragMode, 1);
}

TEST_F(DocumentTest, ClosingStopsPlaybackAndClearsTheSelection) {
  auto o = add(0, 4);
  window->selection = {o};
  window->playing = true;
  window->now = CompositionTime(2.5);
  QVariantMap info;
  NotificationCenter::defaultCenter().addObserver(this, kDidStopPlayNotification, container.get(),
                                                  [&](const Notification& n) { info = n.userInfo; });
  document->close();
  EXPECT_DOUBLE_EQ(info.value(kCurrentTimeKey).toDouble(), 2.5);
  EXPECT_EQ(window->stops, 1);
  EXPECT_TRUE(window->selection.isEmpty());
  EXPECT_TRUE(document->isClosed());
}

TEST_F(DocumentTest, LastAddedShapeIsForgottenWhenItLeaves) {
  auto shape = add(0, 4);
  document->setLastAddedShape(shape);
  container->removeObject(shape.get());
  EXPECT_EQ(document->lastAddedShape(), nullptr);
}

}  // namespace
}  // namespace tvx
