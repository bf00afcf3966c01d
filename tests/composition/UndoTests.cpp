// Automatic undo of model objects and the coalescing group of the composition undo manager.

#include <gtest/gtest.h>

#include "../support/lib/TestSupport.h"
#include "composition/CompositionUndoManager.h"
#include "composition/CompositionUndoObject.h"
#include "platform/foundation/NotificationCenter.h"

namespace tvx {
namespace {

// A model class with one plain and one to-many undo key path.
class Item : public CompositionUndoObject {
  TVX_OBJECT(Item, CompositionUndoObject)
 public:
  QStringList undoKeyPaths() const override { return {QStringLiteral("title"), QStringLiteral("children")}; }
  UndoManager* undoManager() const override { return manager; }
  void updateAfterUndo() override { ++updates; }

  QString title() const { return title_; }
  void setTitle(const QString& t) { setAndNotify(title_, t, QStringLiteral("title")); }
  double gain() const { return gain_; }
  void setGain(double g) { setAndNotify(gain_, g, QStringLiteral("gain")); }
  // Inserts several elements in one announced change.
  void insertChildren(const QList<ObjectRef>& list, const IndexSet& at) {
    willChange(KeyValueChangeKind::Insertion, at, QStringLiteral("children"));
    qsizetype k = 0;
    for (qsizetype i : at) children_.insert(i, list.at(k++));
    didChange(KeyValueChangeKind::Insertion, at, QStringLiteral("children"));
  }
  void removeChildren(const IndexSet& at) {
    willChange(KeyValueChangeKind::Removal, at, QStringLiteral("children"));
    for (auto it = at.values().crbegin(); it != at.values().crend(); ++it) children_.removeAt(*it);
    didChange(KeyValueChangeKind::Removal, at, QStringLiteral("children"));
  }

  UndoManager* manager = nullptr;  // not owned: the manager's actions own the item
  int updates = 0;
  QList<ObjectRef> children_;

 private:
  QString title_;
  double gain_ = 0;
};
TVX_DEFINE_CLASS(Item) {
  b.property("title", &Item::title, &Item::setTitle)
      .property("gain", &Item::gain, &Item::setGain)
      .listField("children", &Item::children_);
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::drainEvents();
    item->manager = um.get();
  }
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(this);
    test::drainEvents();
  }
  QStringList titles(const Ref<Item>& of) const {
    QStringList out;
    for (const ObjectRef& c : of->children_) out.append(std::static_pointer_cast<Item>(c)->title());
    return out;
  }
  Ref<Item> named(const QString& t) {
    auto i = create<Item>();
    i->setTitle(t);
    return i;
  }
  // A coalescing registration that restores the gain the same way, as the audio clip registers
  // its effect settings (so undo and redo register through it too).
  void coalesce(const Ref<Item>& on, double newGain) {
    double old = on->gain();
    um->customUndoGroupPrepareWithInvocationTarget(on, [this, on, old] { coalesce(on, old); });
    on->setGain(newGain);
  }

  FakeClock clock;
  ScopedClock useClock{clock};
  Ref<CompositionUndoManager> um = create<CompositionUndoManager>();
  Ref<Item> item = create<Item>();
};

TEST_F(UndoTest, PropertyChangeUndoesOnceAndRedoes) {
  item->setTitle(QStringLiteral("a"));
  test::drainEvents();
  item->setTitle(QStringLiteral("b"));
  test::drainEvents();
  um->undo();
  EXPECT_EQ(item->title(), QStringLiteral("a"));
  EXPECT_EQ(item->updates, 1);
  um->redo();
  EXPECT_EQ(item->title(), QStringLiteral("b"));
  um->undo();
  um->undo();
  EXPECT_EQ(item->title(), QString());  // the first assignment undoes to the empty value
}

TEST_F(UndoTest, OnePassThatChangesSeveralKeyPathsIsOneStep) {
  item->addUndoKeyPath(QStringLiteral("gain"));
  item->setTitle(QStringLiteral("x"));
  item->setGain(0.5);
  item->insertValueAtIndexInPropertyWithKey(toVariant(named("c")), 0, QStringLiteral("children"));
  test::drainEvents();
  ASSERT_EQ(um->undoStepCount(), 1);
  um->undo();
  EXPECT_EQ(item->title(), QString());
  EXPECT_EQ(item->gain(), 0.0);
  EXPECT_TRUE(item->children_.isEmpty());
}

TEST_F(UndoTest, AddedKeyPathsAreRecordedUntilRemoved) {
  item->addUndoKeyPath(QStringLiteral("gain"));
  item->addUndoKeyPath(QStringLiteral("gain"));
  EXPECT_EQ(item->additionalObservedUndoProperties().size(), 2);
  item->removeUndoKeyPath(QStringLiteral("gain"));
  item->removeUndoKeyPath(QStringLiteral("gain"));
  EXPECT_TRUE(item->additionalObservedUndoProperties().isEmpty());
  item->setGain(2);
  test::drainEvents();
  EXPECT_FALSE(um->canUndo());
}

TEST_F(UndoTest, EveryIndexOfAMultiElementChangeIsRecorded) {
  for (const char* t : {"a", "b", "c"})
    item->insertValueAtIndexInPropertyWithKey(toVariant(named(QString::fromLatin1(t))), item->children_.size(),
                                              QStringLiteral("children"));
  test::drainEvents();
  item->insertChildren({named("x"), named("y")}, IndexSet{1, 3});
  EXPECT_EQ(titles(item), (QStringList{"a", "x", "b", "y", "c"}));
  test::drainEvents();
  item->removeChildren(IndexSet{0, 2, 4});
  EXPECT_EQ(titles(item), (QStringList{"x", "y"}));
  test::drainEvents();

  um->undo();
  EXPECT_EQ(titles(item), (QStringList{"a", "x", "b", "y", "c"}));
  um->undo();
  EXPECT_EQ(titles(item), (QStringList{"a", "b", "c"}));
  um->redo();
  EXPECT_EQ(titles(item), (QStringList{"a", "x", "b", "y", "c"}));
  um->redo();
  EXPECT_EQ(titles(item), (QStringList{"x", "y"}));
}

TEST_F(UndoTest, RemovedElementsStayAliveForUndo) {
  std::weak_ptr<Item> child;
  {
    auto c = named("only");
    child = c;
    item->insertValueAtIndexInPropertyWithKey(toVariant(c), 0, QStringLiteral("children"));
  }
  test::drainEvents();
  item->removeValueAtIndexFromPropertyWithKey(0, QStringLiteral("children"));
  test::drainEvents();
  EXPECT_FALSE(child.expired());
  um->undo();
  ASSERT_EQ(item->children_.size(), 1);
  EXPECT_EQ(item->children_.first().get(), child.lock().get());
}

TEST_F(UndoTest, ObjectWithoutManagerRecordsNothing) {
  auto loose = create<Item>();
  loose->setTitle(QStringLiteral("z"));
  test::drainEvents();
  EXPECT_FALSE(um->canUndo());
}

// Coalescing registrations on the fake clock: each row is a script of registrations (target
// index, seconds to advance before it) and the expected number of undo steps at the end.
struct CoalescingCase {
  const char* name;
  QList<std::pair<int, double>> script;
  double tail;  // seconds advanced after the last registration
  qsizetype steps;
  bool stillOpen;
};

class CoalescingTest : public UndoTest, public ::testing::WithParamInterface<CoalescingCase> {};

TEST_P(CoalescingTest, FormsTheExpectedSteps) {
  const CoalescingCase& c = GetParam();
  Ref<Item> targets[2] = {item, create<Item>()};
  for (auto [target, wait] : c.script) {
    clock.advance(wait);
    coalesce(targets[target], targets[target]->gain() + 1);
  }
  clock.advance(c.tail);
  EXPECT_EQ(um->hasBegunCustomUndoGrouping(), c.stillOpen);
  clock.advance(2);
  EXPECT_EQ(um->undoStepCount(), c.steps);
  EXPECT_EQ(um->groupingLevel(), 0);
  while (um->canUndo()) um->undo();
  EXPECT_EQ(targets[0]->gain(), 0.0);
  EXPECT_EQ(targets[1]->gain(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CoalescingTest,
    ::testing::Values(CoalescingCase{"ThreeHalfSecondsApart", {{0, 0}, {0, 0.5}, {0, 0.5}}, 0.99, 1, true},
                      CoalescingCase{"ClosedOneSecondAfterTheLast", {{0, 0}, {0, 0.5}, {0, 0.5}}, 1.0, 1, false},
                      CoalescingCase{"SecondTargetSplits", {{0, 0}, {0, 0.5}, {1, 0.1}, {0, 0.4}}, 0, 3, true},
                      CoalescingCase{"PauseOfASecondSplits", {{0, 0}, {0, 1.0}, {0, 0.5}}, 0, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UndoTest, OrdinaryRegistrationClosesTheCoalescingGroupFirst) {
  coalesce(item, 1);
  coalesce(item, 2);
  item->setTitle(QStringLiteral("t"));  // ordinary: its own step
  EXPECT_FALSE(um->hasBegunCustomUndoGrouping());
  EXPECT_FALSE(um->hasCloseTimer());
  test::drainEvents();
  EXPECT_EQ(um->undoStepCount(), 2);
  um->undo();
  EXPECT_EQ(item->title(), QString());
  EXPECT_EQ(item->gain(), 2.0);
  um->undo();
  EXPECT_EQ(item->gain(), 0.0);
}

TEST_F(UndoTest, CoalescingAfterOrdinaryChangesOfTheSamePassIsASeparateStep) {
  item->setTitle(QStringLiteral("t"));  // opens this pass's group
  coalesce(item, 1);                    // closes it and opens the coalescing group
  EXPECT_EQ(um->undoStepCount(), 1);
  test::drainEvents();  // the end of the pass leaves the coalescing group open
  EXPECT_TRUE(um->hasBegunCustomUndoGrouping());
  coalesce(item, 2);
  clock.advance(1.0);
  EXPECT_EQ(um->undoStepCount(), 2);
  um->undo();
  EXPECT_EQ(item->gain(), 0.0);
  EXPECT_EQ(item->title(), QStringLiteral("t"));
}

TEST_F(UndoTest, CoalescingInsideACallersGroupJoinsThatGroup) {
  um->beginUndoGrouping();
  item->setTitle(QStringLiteral("t"));
  coalesce(item, 1);
  EXPECT_FALSE(um->hasBegunCustomUndoGrouping());
  um->endUndoGrouping();
  EXPECT_EQ(um->groupingLevel(), 0);
  EXPECT_EQ(um->undoStepCount(), 1);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(UndoTest, UndoWithAnOpenCoalescingGroupClosesItOnce) {
  int closes = 0;
  NotificationCenter::defaultCenter().addObserver(this, kUndoManagerDidCloseUndoGroupNotification, um.get(),
                                                  [&](const Notification&) { ++closes; });
  coalesce(item, 1);
  coalesce(item, 2);
  um->undo();
  EXPECT_EQ(item->gain(), 0.0);
  EXPECT_FALSE(um->hasBegunCustomUndoGrouping());
  EXPECT_FALSE(um->hasCloseTimer());
  EXPECT_EQ(clock.pendingTimers(), 0);
  clock.advance(5);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(um->groupingLevel(), 0);
  // Coalescing registrations while undoing and redoing are ordinary ones: the steps stay whole.
  EXPECT_EQ(um->redoStepCount(), 1);
  um->redo();
  EXPECT_EQ(item->gain(), 2.0);
  EXPECT_FALSE(um->hasBegunCustomUndoGrouping());
  EXPECT_EQ(um->groupingLevel(), 0);
  EXPECT_EQ(um->undoStepCount(), 1);
  um->undo();
  EXPECT_EQ(item->gain(), 0.0);
}

TEST_F(UndoTest, AGroupClosedByItsOwnerIsNotClosedAgain) {
  coalesce(item, 1);
  LogCapture log;
  um->endUndoGrouping();  // unbalanced close by someone else
  static_cast<UndoManager&>(*um).UndoManager::beginUndoGrouping();  // a group the manager did not open
  clock.advance(1.0);  // the timer must not close it
  EXPECT_EQ(um->groupingLevel(), 1);
  um->endUndoGrouping();
  EXPECT_EQ(um->groupingLevel(), 0);
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(UndoTest, DidUndoIsAnnouncedWithTheManager) {
  Object* sender = nullptr;
  NotificationCenter::defaultCenter().addObserver(this, kUndoManagerDidUndoChangeNotification, nullptr,
                                                  [&](const Notification& n) { sender = n.object; });
  item->setTitle(QStringLiteral("q"));
  um->undo();  // closes this pass's group, then undoes it
  EXPECT_EQ(sender, um.get());
  EXPECT_EQ(item->title(), QString());
}

TEST_F(UndoTest, LevelsChangedLiveKeepTheNewestSteps) {
  for (int i = 0; i < 4; ++i) {
    item->setTitle(QString::number(i));
    test::drainEvents();
  }
  um->setLevelsOfUndo(2);
  um->undo();
  um->undo();
  EXPECT_FALSE(um->canUndo());
  EXPECT_EQ(item->title(), QStringLiteral("1"));
}

TEST_F(UndoTest, ReleasingTheManagerClosesTheCoalescingGroup) {
  int closes = 0;
  auto other = create<CompositionUndoManager>();
  NotificationCenter::defaultCenter().addObserver(this, kUndoManagerDidCloseUndoGroupNotification, other.get(),
                                                  [&](const Notification&) { ++closes; });
  auto target = create<Item>();
  other->customUndoGroupPrepareWithInvocationTarget(target, [] {});
  other.reset();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

}  // namespace
}  // namespace tvx
