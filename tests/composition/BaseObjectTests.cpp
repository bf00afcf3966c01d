// The composition base object: time span rules, the animation switch, names, identity and the
// change notification.

#include "CompositionFixtures.h"

namespace tvx {
namespace {

class BaseObjectTest : public test::DocumentFixture {};

// Moves with the end too, as images, texts and shapes do.
class MovingObject : public CompositionBaseObject {
  TVX_OBJECT(MovingObject, CompositionBaseObject)
 public:
  bool alsoWantsEndSetWhenMovingInTime() const override { return true; }
};
TVX_DEFINE_CLASS(MovingObject) {}

struct SpanCase {
  const char* name;
  std::function<void(CompositionBaseObject&)> edit;
  double start, end;
};

class SpanTest : public BaseObjectTest, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(SpanTest, KeepsStartAtOrAboveZeroAndEndAtOrAboveStart) {
  auto o = add(2, 6);
  GetParam().edit(*o);
  EXPECT_DOUBLE_EQ(o->startTime().seconds(), GetParam().start);
  EXPECT_DOUBLE_EQ(o->endTime().seconds(), GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpanTest,
    ::testing::Values(
        SpanCase{"NegativeStart", [](auto& o) { o.setStartTime(CompositionTime(-3)); }, 0, 6},
        SpanCase{"EndBelowStart", [](auto& o) { o.setEndTime(CompositionTime(1)); }, 2, 2},
        SpanCase{"BothNegative", [](auto& o) { o.setStartTimeEndTime(CompositionTime(-3), CompositionTime(-5)); }, 0, 0},
        SpanCase{"EndBeforeStart", [](auto& o) { o.setStartTimeEndTime(CompositionTime(5), CompositionTime(2)); }, 5, 5},
        SpanCase{"NotFinite",
                 [](auto& o) { o.setStartTimeEndTime(CompositionTime(NAN), CompositionTime(INFINITY)); }, 2, 6},
        SpanCase{"SnapMoveKeepsLength", [](auto& o) { o.moveSnapStartTimeTo(CompositionTime(10)); }, 10, 14},
        SpanCase{"SnapMoveBeforeZeroStopsAtZero", [](auto& o) { o.moveSnapStartTimeTo(CompositionTime(-7)); }, 0, 4},
        SpanCase{"ShiftMovesOnlyTheStart", [](auto& o) { o.moveSnapStartTimeByTimeValue(1.5); }, 3.5, 6},
        SpanCase{"ShiftStopsAtTheEnd", [](auto& o) { o.moveSnapStartTimeByTimeValue(9); }, 6, 6},
        SpanCase{"ShiftStopsAtZero", [](auto& o) { o.moveSnapStartTimeByTimeValue(-9); }, 0, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BaseObjectTest, ShiftOfAnObjectThatMovesWholeKeepsItsLength) {
  auto o = alloc<MovingObject>();
  o->initWithCompositionObjectsContainer(container);
  o->setStartTimeEndTime(CompositionTime(2), CompositionTime(6));
  o->moveSnapStartTimeByTimeValue(-5);
  EXPECT_EQ(o->startTime(), CompositionTime(0));
  EXPECT_EQ(o->endTime(), CompositionTime(4));
}

TEST_F(BaseObjectTest, EveryChangeIsAnnouncedWithTheObject) {
  auto o = add(2, 6);
  QList<Notification> seen;
  NotificationCenter::defaultCenter().addObserver(this, kObjectChangedNotification, container.get(),
                                                  [&](const Notification& n) { seen.append(n); });
  o->setStartTime(CompositionTime(2));  // equal: neither stored nor announced
  EXPECT_TRUE(seen.isEmpty());
  o->setName(QStringLiteral("clip"));
  o->setMetaDataObject(3, QStringLiteral("k"));
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(objectFromVariant(seen.first().userInfo.value(kChangedObjectKey)).get(), o.get());

  auto loose = create<CompositionBaseObject>();  // no container: nothing is posted
  loose->setName(QStringLiteral("x"));
  EXPECT_EQ(seen.size(), 2);
}

TEST_F(BaseObjectTest, TouchingSpansOverlap) {
  auto a = add(0, 4), b = add(4, 8), c = add(8.5, 9);
  EXPECT_TRUE(a->timeOverlapsObject(*b));
  EXPECT_FALSE(a->timeOverlapsObject(*c));
}

TEST_F(BaseObjectTest, SwitchingAnimationOnMakesTheNoneStateTheOnlyKeyFrame) {
  auto o = add(0, 5);
  int* animation = count(kObjectAnimationEnabledChangedNotification, container.get());
  o->setAnimationEnabled(true);
  ASSERT_EQ(o->countOfStates(), 1);
  EXPECT_EQ(o->objectInStatesAtIndex(0), o->noneAnimationState());
  EXPECT_EQ(o->propertyNames().first(), QStringLiteral("CompositionInspectorReset.nib"));
  o->setAnimationEnabled(true);
  EXPECT_EQ(o->countOfStates(), 1);
  EXPECT_EQ(o->propertyNames().count(QStringLiteral("CompositionInspectorReset.nib")), 1);
  EXPECT_EQ(*animation, 2);
  o->setAnimationEnabled(false);
  EXPECT_TRUE(o->propertyNames().isEmpty());
  EXPECT_EQ(o->countOfStates(), 1);  // the key frames stay
}

TEST_F(BaseObjectTest, SwitchingOffLeavesOtherViewNamesAlone) {
  auto o = add(0, 5);
  o->setAnimationEnabled(true);
  o->setPropertyNames({QStringLiteral("A.nib"), QStringLiteral("CompositionInspectorReset.nib")});
  o->setAnimationEnabled(false);
  EXPECT_EQ(o->propertyNames().size(), 2);
}

TEST_F(BaseObjectTest, ResetAddsAKeyFrameOnlyWithAnimationOn) {
  auto o = add(0, 5);
  o->reset();
  EXPECT_EQ(o->countOfStates(), 0);
  o->enableAnimations();
  o->setCurrentMovieTime(ObjectTime(2));
  o->reset();
  ASSERT_EQ(o->countOfStates(), 2);
  EXPECT_EQ(o->objectInStatesAtIndex(1)->time(), ObjectTime(2));
}

TEST_F(BaseObjectTest, AddPropertyNameTakesEachNameOnce) {
  auto o = add(0, 5);
  int notices = 0;
  o->addObserver(this, QStringLiteral("properties"), ObservingNew, nullptr,
                 [&](const QString&, Object*, const KeyValueChange&, void*) { ++notices; });
  o->addPropertyName(QStringLiteral("A.nib"));
  o->addPropertyName(QString::fromLatin1("A.nib"));
  EXPECT_EQ(o->propertyNames(), QStringList{"A.nib"});
  EXPECT_EQ(notices, 1);
  o->removeObserver(this, QStringLiteral("properties"));
}

TEST_F(BaseObjectTest, NewObjectsHaveIdentityAndDefaults) {
  auto a = add(0, 1), b = add(1, 2);
  EXPECT_NE(a->uniqueID(), b->uniqueID());
  EXPECT_EQ(a->name(), QStringLiteral("Unnamed"));
  EXPECT_EQ(b->compositionObjectHash(), 1u);
  EXPECT_TRUE(a->noneAnimationState());
  EXPECT_FALSE(a->isAnimationEnabled());
  EXPECT_DOUBLE_EQ(a->duration(), 10.0);
  LogCapture log;
  a->setOriginalObjectUniqueID(QStringLiteral("x"));
  a->setOriginalObjectUniqueID(QStringLiteral("y"));
  EXPECT_TRUE(log.contains(QStringLiteral("originalObjectUniqueID was not nil. Overwriting anyway.")));
}

TEST_F(BaseObjectTest, AMoveIsOneUndoStep) {
  auto o = add(2, 6);
  endPass();
  o->setStartTimeEndTime(CompositionTime(10), CompositionTime(12));
  endPass();
  um->undo();
  EXPECT_EQ(o->startTime(), CompositionTime(2));
  EXPECT_EQ(o->endTime(), CompositionTime(6));
  um->redo();
  EXPECT_EQ(o->startTime(), CompositionTime(10));
  EXPECT_EQ(o->endTime(), CompositionTime(12));
}

TEST_F(BaseObjectTest, CopiesAreIndependentAndNameTheirFirstOriginal) {
  auto a = add(1, 3);
  a->enableAnimations();
  auto copy = a->copy();
  auto copyOfCopy = copy->copy();
  EXPECT_NE(copy->uniqueID(), a->uniqueID());
  EXPECT_EQ(copy->originalObjectUniqueID(), a->uniqueID());
  EXPECT_EQ(copyOfCopy->originalObjectUniqueID(), a->uniqueID());
  EXPECT_TRUE(copy->name().endsWith(QStringLiteral(" copy")));
  ASSERT_EQ(copy->countOfStates(), 1);
  EXPECT_NE(copy->objectInStatesAtIndex(0), a->objectInStatesAtIndex(0));
  EXPECT_EQ(copy->objectInStatesAtIndex(0)->baseObject(), copy);
  // The copy takes the source's track when it joins the container, not before.
  EXPECT_EQ(copy->containerTrack(), nullptr);
  EXPECT_EQ(copy->pendingContainerTrack(), a->containerTrack());
  EXPECT_FALSE(a->containerTrack()->containsClip(copy.get()));
  EXPECT_TRUE(copy->isAnimationEnabled());
}

}  // namespace
}  // namespace tvx
