// The undo manager: stacks, groups, the event-loop group, levels, removal and notifications.

#include <gtest/gtest.h>

#include "../../support/lib/TestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"

namespace tvx {
namespace {

// A value whose setter records its inverse, as model setters do.
class Box : public Object {
  TVX_OBJECT(Box, Object)
 public:
  int value() const { return value_; }
  // Reads the old value before storing the new one, because the action must carry the value to
  // return to. Undo runs that action through this same setter, which registers again and so
  // supplies the redo: going from 0 to 1 records set(0), and undoing that records set(1).
  void set(int v, UndoManager& um) {
    int old = value_;
    auto self = selfAs<Box>();
    // The action owns the box through self but holds the manager by reference, so the manager must
    // still exist when the action runs.
    um.registerUndo(self, [self, old, &um] { self->set(old, um); });
    value_ = v;
  }

 private:
  int value_ = 0;
};
TVX_DEFINE_CLASS(Box) {}

// Draining events on both sides of a test lets a group left open by its last pass close there, not
// in the middle of the next test.
class UndoManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { test::drainEvents(); }
  void TearDown() override {
    // The handler captures this fixture, so it has to be gone before the fixture is destroyed.
    NotificationCenter::defaultCenter().removeObserver(this);
    test::drainEvents();
  }
  // Records the names of the undo manager's notifications.
  void recordNotifications() {
    // The empty name lets every notification of this manager through; only the sender is filtered.
    NotificationCenter::defaultCenter().addObserver(this, {}, um.get(), [this](const Notification& n) {
      QString name = n.name;
      // Cuts the common prefix and suffix, so the expected lists below can use short names such as
      // DidOpenUndoGroup.
      name.remove(QStringLiteral("NSUndoManager")).remove(QStringLiteral("Notification"));
      // The mark goes on after the cutting: "+" when the closed group was kept as a step, "-" when
      // it was not.
      if (n.userInfo.contains(kUndoGroupKeptKey))
        name += n.userInfo.value(kUndoGroupKeptKey).toBool() ? QStringLiteral("+") : QStringLiteral("-");
      notices.append(name);
    });
  }
  Ref<UndoManager> um = create<UndoManager>();
  Ref<Box> box = create<Box>();
  QStringList notices;
};

// The first change opens a group for the pass and the next two join it, so the level is 1 and not
// 3. Draining the events ends the pass and turns the group into one step.
TEST_F(UndoManagerTest, OnePassOfTheEventLoopIsOneStep) {
  box->set(1, *um);
  box->set(2, *um);
  box->set(3, *um);
  EXPECT_EQ(um->groupingLevel(), 1);
  test::drainEvents();
  EXPECT_EQ(um->groupingLevel(), 0);
  ASSERT_EQ(um->undoStepCount(), 1);
  box->set(4, *um);
  test::drainEvents();
  EXPECT_EQ(um->undoStepCount(), 2);

  um->undo();
  EXPECT_EQ(box->value(), 3);
  // The step's three actions must run newest first, taking the box through 2 and 1 to 0. Run in
  // the order they were recorded, they would end at 2.
  um->undo();
  EXPECT_EQ(box->value(), 0);
  EXPECT_FALSE(um->canUndo());
  um->redo();
  EXPECT_EQ(box->value(), 3);
  um->redo();
  EXPECT_EQ(box->value(), 4);
  EXPECT_FALSE(um->canRedo());
}

// Three passes make three steps. Two undos take the box from 3 to 1 and leave two redo steps; one
// redo brings it to 2 and uses up one of them.
TEST_F(UndoManagerTest, UndoingFillsRedoAndRedoingKeepsTheRestOfRedo) {
  for (int v : {1, 2, 3}) {
    box->set(v, *um);
    test::drainEvents();
  }
  um->undo();
  um->undo();
  EXPECT_EQ(um->redoStepCount(), 2);
  um->redo();  // registers on the undo stack without clearing redo
  EXPECT_EQ(box->value(), 2);
  EXPECT_EQ(um->redoStepCount(), 1);
  EXPECT_EQ(um->undoStepCount(), 2);
  box->set(7, *um);  // a fresh change forgets redo at once
  EXPECT_EQ(um->redoStepCount(), 0);
  EXPECT_FALSE(um->canRedo());
}

TEST_F(UndoManagerTest, UndoAndRedoStatesAreVisibleToActions) {
  bool sawUndoing = false, sawRedoing = false;
  // With event grouping off, a registration is a finished step at once, so undo can follow without
  // draining events.
  um->setGroupsByEvent(false);
  auto probe = [&] {
    // The outer action runs during undo, and what it registers there lands on the redo stack. Redo
    // then runs the inner action, so each flag is read while its own state holds.
    um->registerUndo(box, [&] {
      sawUndoing = um->isUndoing();
      um->registerUndo(box, [&] { sawRedoing = um->isRedoing(); });
    });
  };
  probe();
  um->undo();
  um->redo();
  EXPECT_TRUE(sawUndoing);
  EXPECT_TRUE(sawRedoing);
  EXPECT_FALSE(um->isUndoing());
  EXPECT_FALSE(um->isRedoing());
}

// Inner groups hand their actions to the group around them; only the outermost close can add a
// step, and only when it holds an action.
TEST_F(UndoManagerTest, NestedGroupsFlattenAndEmptyGroupsAreDropped) {
  recordNotifications();
  um->beginUndoGrouping();
  box->set(1, *um);
  um->beginUndoGrouping();
  box->set(2, *um);
  um->endUndoGrouping();
  um->beginUndoGrouping();
  um->endUndoGrouping();
  box->set(3, *um);
  um->endUndoGrouping();
  ASSERT_EQ(um->undoStepCount(), 1);
  // One action before the nested group, one from inside it and one after it; the empty group adds
  // nothing.
  EXPECT_EQ(um->actionCountOfNextUndoStep(), 3);
  um->beginUndoGrouping();
  um->endUndoGrouping();
  EXPECT_EQ(um->undoStepCount(), 1);
  // The nested group that held an action also closes with "-", since its action moved outwards and
  // it made no step itself. The single "+" belongs to the outermost group.
  EXPECT_EQ(notices, (QStringList{"DidOpenUndoGroup", "DidOpenUndoGroup", "WillCloseUndoGroup",
                                  "DidCloseUndoGroup-", "DidOpenUndoGroup", "WillCloseUndoGroup",
                                  "DidCloseUndoGroup-", "WillCloseUndoGroup", "DidCloseUndoGroup+",
                                  "DidOpenUndoGroup", "WillCloseUndoGroup", "DidCloseUndoGroup-"}));
  um->undo();
  EXPECT_EQ(box->value(), 0);
  um->redo();
  EXPECT_EQ(box->value(), 3);
}

TEST_F(UndoManagerTest, UndoClosesAnOpenTopLevelGroupButNotNestedOnes) {
  um->beginUndoGrouping();
  box->set(5, *um);
  EXPECT_TRUE(um->canUndo());
  um->undo();
  EXPECT_EQ(box->value(), 0);
  EXPECT_EQ(um->groupingLevel(), 0);

  LogCapture log;
  um->beginUndoGrouping();
  um->beginUndoGrouping();
  box->set(6, *um);
  // With two groups open undo changes nothing and only logs, so the box stays at 6. The groups
  // remain open and must still be ended by their owner before undo works again.
  um->undo();
  EXPECT_EQ(box->value(), 6);
  EXPECT_TRUE(log.contains(QStringLiteral("nested undo groups open")));
  um->endUndoGrouping();
  um->endUndoGrouping();
  um->undo();
  EXPECT_EQ(box->value(), 0);
}

// The end of the pass cannot close its own group while a nested one is open, so the level stays 2
// after draining. Ending the nested group then closes both, and the two changes form one step.
TEST_F(UndoManagerTest, EventGroupLeftBehindANestedGroupClosesWithIt) {
  box->set(1, *um);      // opens this pass's group
  um->beginUndoGrouping();  // a nested group that outlives the pass
  box->set(2, *um);
  test::drainEvents();
  EXPECT_EQ(um->groupingLevel(), 2);
  um->endUndoGrouping();
  EXPECT_EQ(um->groupingLevel(), 0);
  EXPECT_EQ(um->undoStepCount(), 1);
}

TEST_F(UndoManagerTest, ThePassGroupCanEndBeforeThePassDoes) {
  // Two changes of one pass, then a decision within the same pass that must count them.
  box->set(1, *um);
  box->set(2, *um);
  // Closes the pass's group without waiting for the event loop, so the step count is already right
  // on the next lines.
  um->endEventGroupNow();
  EXPECT_EQ(um->groupingLevel(), 0);
  EXPECT_EQ(um->undoStepCount(), 1);
  // A change after that is a step of its own; the pass's end closes it as usual.
  box->set(3, *um);
  test::drainEvents();
  EXPECT_EQ(um->groupingLevel(), 0);
  EXPECT_EQ(um->undoStepCount(), 2);
  // Takes back only the third change, which shows that the early close really split the pass into
  // two steps.
  um->undo();
  EXPECT_EQ(box->value(), 2);

  // Never the group of a caller: with a nested group open nothing closes.
  box->set(4, *um);
  um->beginUndoGrouping();
  um->endEventGroupNow();
  EXPECT_EQ(um->groupingLevel(), 2);
  um->endUndoGrouping();
  test::drainEvents();
  EXPECT_EQ(um->groupingLevel(), 0);
  um->endEventGroupNow();  // none open: nothing to do
  EXPECT_EQ(um->undoStepCount(), 2);  // the undone step went to redo; 4 with its nested group is one new step
}

// A loose registration is one made with no group open. Each becomes its own step, and no group is
// left waiting for the end of a pass.
TEST_F(UndoManagerTest, WithoutEventGroupingEachLooseRegistrationIsAStep) {
  um->setGroupsByEvent(false);
  box->set(1, *um);
  box->set(2, *um);
  EXPECT_EQ(um->groupingLevel(), 0);
  EXPECT_EQ(um->undoStepCount(), 2);
}

TEST_F(UndoManagerTest, LevelsKeepTheNewestStepsAndChangeLive) {
  for (int v = 1; v <= 5; ++v) {
    box->set(v, *um);
    test::drainEvents();
  }
  // Lowering the limit trims the existing stack at once. Of five steps the two newest stay, so two
  // undos go from 5 to 4 to 3 and no further.
  um->setLevelsOfUndo(2);
  EXPECT_EQ(um->undoStepCount(), 2);
  um->undo();
  um->undo();
  EXPECT_EQ(box->value(), 3);
  EXPECT_FALSE(um->canUndo());
  um->redo();
  um->redo();
  um->undo();
  um->undo();
  // The two undos just before moved both steps to redo, so this shows that the limit trims the
  // redo stack as well.
  um->setLevelsOfUndo(1);
  EXPECT_EQ(um->redoStepCount(), 1);
  um->setLevelsOfUndo(0);  // unlimited
  for (int v = 10; v < 20; ++v) {
    box->set(v, *um);
    test::drainEvents();
  }
  // The undo stack was empty before the loop, so ten passes give exactly ten steps.
  EXPECT_EQ(um->undoStepCount(), 10);
}

TEST_F(UndoManagerTest, RemovingActionsReleasesTheirTargets) {
  std::weak_ptr<Box> gone;
  {
    auto other = create<Box>();
    gone = other;
    // The first step holds an action of each box, the second one only of the other box. Removing
    // that box's actions must therefore thin out one step and drop the other whole.
    box->set(1, *um);
    other->set(2, *um);
    test::drainEvents();
    other->set(3, *um);
    test::drainEvents();
  }
  EXPECT_FALSE(gone.expired());  // the actions keep their target alive
  // The pointer from lock() lives to the end of this statement, so the box can be released only
  // after the call returns.
  um->removeAllActionsWithTarget(gone.lock().get());
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(um->undoStepCount(), 1);  // the second step held only the other box's action
  um->undo();
  EXPECT_EQ(box->value(), 0);
  EXPECT_EQ(um->redoStepCount(), 1);
  um->removeAllActions();
  EXPECT_FALSE(um->canUndo());
  EXPECT_FALSE(um->canRedo());
}

TEST_F(UndoManagerTest, ActionNamesTravelBetweenTheStacks) {
  box->set(1, *um);
  // Names the step while its group is still open. The name then moves with the step to redo and
  // back without being set again.
  um->setActionName(QStringLiteral("Move"));
  EXPECT_EQ(um->undoActionName(), QStringLiteral("Move"));
  test::drainEvents();
  um->undo();
  EXPECT_EQ(um->redoActionName(), QStringLiteral("Move"));
  um->redo();
  EXPECT_EQ(um->undoActionName(), QStringLiteral("Move"));
}

TEST_F(UndoManagerTest, SelectorRegistrationKeepsItsArgument) {
  std::weak_ptr<Box> arg;
  {
    auto b = create<Box>();
    arg = b;
    // The argument's own reference ends with this block, so only the registered action keeps it
    // alive. The result is 42 if it still arrives as a Box and -1 if not. The setter gets a
    // throwaway manager, which keeps its inverse out of the one under test.
    um->registerUndoWithTarget(box, [](Object& target, const QVariant& a) {
      static_cast<Box&>(target).set(objectFromVariant<Box>(a) ? 42 : -1, *create<UndoManager>());
    }, toVariant(b));
  }
  EXPECT_FALSE(arg.expired());
  // No events were drained, so the registration still sits in the pass's open group, which undo
  // closes first.
  um->undo();
  EXPECT_EQ(box->value(), 42);
}

// A change made while registration is off does not even open the pass's group, so nothing is left
// to close when events are drained.
TEST_F(UndoManagerTest, DisabledRegistrationRecordsNothing) {
  um->disableUndoRegistration();
  box->set(1, *um);
  EXPECT_EQ(um->groupingLevel(), 0);
  um->enableUndoRegistration();
  test::drainEvents();
  EXPECT_FALSE(um->canUndo());
}

TEST_F(UndoManagerTest, UndoAndRedoAreAnnounced) {
  box->set(1, *um);
  test::drainEvents();
  // Recording starts after the pass has ended, which keeps that group's notices out of the list.
  // Undo and redo themselves announce no groups, although the box registers its inverse during
  // both.
  recordNotifications();
  um->undo();
  um->redo();
  EXPECT_EQ(notices, (QStringList{"WillUndoChange", "DidUndoChange", "WillRedoChange", "DidRedoChange"}));
}

}  // namespace
}  // namespace tvx
