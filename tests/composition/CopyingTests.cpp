// Ownership and copying: who may own whom, copies with their key frames and triggered states
// that are independent of the source, the track a copy takes when it joins, and the timeline
// edits that carry an owner's dependents along.

#include "RectangularFixtures.h"
#include "composition/CompositionArchiving.h"
#include "composition/Helpers.h"
#include "platform/foundation/KeyedArchiver.h"

namespace tvx {
namespace {

using test::at;
using test::KindObject;
using test::PictureObject;

// A triggered state that copies itself and belongs to an object through its "object" key.
class SpanState : public CompositionUndoObject, public Copying {
  TVX_OBJECT(SpanState, CompositionUndoObject)
 public:
  ObjectRef copyObject() const override {
    auto c = create<SpanState>();
    c->start = start;
    c->object_ = object_;
    return c;
  }
  Ref<CompositionBaseObject> object() const { return object_.lock(); }
  void setObject(const Ref<CompositionBaseObject>& o) { object_ = o; }
  double start = 0;

 private:
  WeakRef<CompositionBaseObject> object_;
};
TVX_DEFINE_CLASS(SpanState) { b.property("object", &SpanState::object, &SpanState::setObject); }

// A triggered state without a copy.
class FixedState : public CompositionUndoObject {
  TVX_OBJECT(FixedState, CompositionUndoObject)
};
TVX_DEFINE_CLASS(FixedState) {}

class CopyingTest : public test::RectangularFixture {
 protected:
  Ref<KindObject> independent() {
    auto o = alloc<KindObject>();
    o->initWithCompositionObjectsContainer(container);
    return o;
  }
  static CompositionRectangularState& rectState(const Ref<CompositionBaseState>& s) {
    return static_cast<CompositionRectangularState&>(*s);
  }
};

// ---- ownership

TEST_F(CopyingTest, WhoCanBecomeAnOwner) {
  auto owner = independent(), dependent = independent(), other = independent(), withDependents = independent(),
       free = independent();
  owner->addDependentTrack(dependent);
  withDependents->addDependentTrack(independent());
  struct Case {
    const char* what;
    Ref<KindObject> receiver, object;
    bool answer;
  } cases[] = {
      {"independent without dependents", other, free, true},
      {"an owner takes one more", owner, free, true},
      {"object with dependents", other, withDependents, false},
      {"receiver is a dependent", dependent, free, false},
      {"object already its dependent", owner, dependent, false},
      {"object has an owner", other, dependent, false},
      {"itself", free, free, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.receiver->canBecomeOwnerOfObject(*c.object), c.answer) << c.what;
}

TEST_F(CopyingTest, RemovingADependentKeepsItsOwnerReference) {
  auto owner = independent(), a = independent(), b = independent();
  owner->addDependentTrack(a);
  owner->insertObjectInDependentTracksAtIndex(b, 0);
  EXPECT_EQ(owner->numberOfDependentTracks(), 2);
  EXPECT_EQ(owner->objectInDependentTracksAtIndex(0), b);
  EXPECT_EQ(owner->objectInDependentTracksAtIndex(2), nullptr);
  owner->removeSubtrack(a.get());
  owner->removeSubtrack(a.get());  // not a dependent any more: nothing
  EXPECT_FALSE(owner->isDependentTrack(a.get()));
  EXPECT_TRUE(a->isSubtrack());  // until its owner reference is cleared
  a->setOwningTrack(nullptr);
  EXPECT_FALSE(a->isSubtrack());
}

// ---- copies

TEST_F(CopyingTest, ACopyHasItsOwnKeyFramesAndIdentity) {
  auto source = picture(0, 10);
  source->setName(QStringLiteral("photo"));
  source->enableAnimations();
  source->setOpacityForTime(0.5f, at(4));
  source->addDependentTrack(independent());
  source->setMetaDataObject(1, QStringLiteral("k"));
  auto copy = std::dynamic_pointer_cast<PictureObject>(source->copy());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->name(), QStringLiteral("photo copy"));
  EXPECT_NE(copy->uniqueID(), source->uniqueID());
  EXPECT_EQ(copy->originalObjectUniqueID(), source->uniqueID());
  EXPECT_EQ(copy->copy()->originalObjectUniqueID(), source->uniqueID());
  EXPECT_FALSE(copy->hasDependentTracks());  // independent
  EXPECT_FALSE(copy->isSubtrack());
  EXPECT_FALSE(copy->hasMetaData());
  EXPECT_EQ(copy->startTime(), source->startTime());
  EXPECT_EQ(copy->endTime(), source->endTime());
  ASSERT_EQ(copy->countOfStates(), source->countOfStates());
  for (qsizetype i = 0; i < copy->countOfStates(); ++i) {
    EXPECT_NE(copy->objectInStatesAtIndex(i), source->objectInStatesAtIndex(i));
    EXPECT_EQ(copy->objectInStatesAtIndex(i)->baseObject(), copy);
    EXPECT_EQ(copy->objectInStatesAtIndex(i)->time(), source->objectInStatesAtIndex(i)->time());
  }
  EXPECT_FLOAT_EQ(copy->opacityForTime(at(4)), 0.5f);
  copy->setOpacityForTime(0.1f, at(4));
  copy->setRectForTime(Rect(5, 5, 10, 10), at(4));
  EXPECT_FLOAT_EQ(source->opacityForTime(at(4)), 0.5f);
  EXPECT_EQ(source->rectForTime(at(4)), Rect(0, 0, 100, 50));
}

TEST_F(CopyingTest, TheNoneAnimationStateIsCopiedApartFromTheFirstKeyFrame) {
  auto source = picture(0, 10);
  source->enableAnimations();
  ASSERT_EQ(source->objectInStatesAtIndex(0), source->noneAnimationState());
  auto copy = std::dynamic_pointer_cast<PictureObject>(source->copy());
  EXPECT_NE(copy->objectInStatesAtIndex(0), copy->noneAnimationState());
  EXPECT_EQ(copy->noneAnimationState()->baseObject(), copy);
  copy->setRectForTime(Rect(1, 2, 30, 40), at(0));  // edits the copy's first key frame
  copy->disableAnimations();
  EXPECT_EQ(copy->rectForTime(at(0)), Rect(0, 0, 100, 50));  // as at copying
}

TEST_F(CopyingTest, StateCopiesKeepTimeFlagAndValues) {
  auto o = picture(0, 10);
  o->enableAnimations();
  auto& first = rectState(o->objectInStatesAtIndex(0));
  first.setFrameColor(Color::deviceRGB(0.2f, 0.4f, 0.6f, 1));
  first.setShadowColor(Color::deviceRGB(0.1f, 0.1f, 0.1f, 0.5f));
  first.setCornerRadius(7);
  first.setDrawsBackground(true);
  first.setBackgroundColor(Color::deviceWhite(0.3f, 1));
  first.setDisabled(true);
  auto c = std::dynamic_pointer_cast<CompositionRectangularState>(first.copy());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->time(), ObjectTime(0));  // time 0 stays 0
  EXPECT_TRUE(c->isDisabled());
  EXPECT_EQ(c->rect(), first.rect());
  EXPECT_EQ(c->frameColor(), first.frameColor());
  EXPECT_EQ(c->shadowColor(), first.shadowColor());
  EXPECT_FLOAT_EQ(c->cornerRadius(), 7);
  EXPECT_TRUE(c->drawsBackground());
  EXPECT_EQ(c->backgroundColor(), Color::deviceWhite(0.3f, 1));
  c->setFrameColor(Color::deviceRGB(1, 1, 1, 1));
  EXPECT_EQ(first.frameColor(), Color::deviceRGB(0.2f, 0.4f, 0.6f, 1));
}

TEST_F(CopyingTest, TriggeredStatesAreCopiedAndRepointed) {
  auto source = picture(0, 10);
  auto span = create<SpanState>();
  span->start = 2;
  span->setObject(source);
  source->insertObjectInTriggeredStatesAtIndex(span, 0);
  source->insertObjectInTriggeredStatesAtIndex(create<FixedState>(), 1);
  LogCapture log;
  auto copy = source->copy();
  ASSERT_EQ(copy->countOfTriggeredStates(), 1);  // the one without a copy is left out, logged
  EXPECT_TRUE(log.contains(QStringLiteral("cannot be copied")));
  auto copied = std::dynamic_pointer_cast<SpanState>(copy->objectInTriggeredStatesAtIndex(0));
  ASSERT_TRUE(copied);
  EXPECT_NE(copied, span);
  EXPECT_EQ(copied->object(), copy);
  EXPECT_EQ(copied->start, 2);
  EXPECT_EQ(span->object(), source);
}

// ---- the track of a copy

TEST_F(CopyingTest, ACopyThatNeverJoinsOccupiesNoTrack) {
  auto source = picture(0, 10);
  auto track = source->containerTrack();
  auto copy = source->copy();
  EXPECT_EQ(track->countOfClips(), 1);
  EXPECT_EQ(copy->containerTrack(), nullptr);
  auto later = alloc<PictureObject>();
  later->initWithCompositionObjectsContainer(container);
  later->setStartTimeEndTime(at(12), at(14));
  EXPECT_TRUE(track->wouldFitObject(*later));
  EXPECT_EQ(container->earliestTimeOnSameTrackForObject(*source), CompositionTime(0));
  // Nor does it reach the archive through the track.
  QString error;
  auto decoded = objectFromVariant<CompositionObjectsContainer>(unarchiveObjectWithData(
      archivedDataWithRootObject(container, &error), compositionArchiveClasses(), &error));
  ASSERT_TRUE(decoded) << error.toStdString();
  EXPECT_EQ(decoded->tracks().at(0)->countOfClips(), 1);
}

TEST_F(CopyingTest, ACopyTakesItsSourcesTrackWhenItJoins) {
  auto source = picture(0, 10);
  source->setEndTime(at(4));
  auto track = source->containerTrack();
  endPass();
  auto copy = source->copy();
  copy->setStartTimeEndTime(at(5), at(9));
  container->addObjectAndAssignFreeTrackID(copy, false);
  EXPECT_EQ(copy->containerTrack(), track);
  EXPECT_TRUE(track->containsClip(copy.get()));
  EXPECT_EQ(container->earliestTimeOnSameTrackForObject(*copy), CompositionTime(4));
  endPass();
  um->undo();
  EXPECT_FALSE(track->containsClip(copy.get()));
  EXPECT_FALSE(container->objects().contains(copy));
  um->redo();
  EXPECT_TRUE(track->containsClip(copy.get()));
  EXPECT_EQ(copy->containerTrack(), track);
}

TEST_F(CopyingTest, AFreeTrackOrAnotherContainerOverridesTheSourcesTrack) {
  auto source = picture(0, 10);
  auto copy = source->copy();
  container->addObject(copy);  // overlaps its source: a track of its own
  EXPECT_NE(copy->containerTrack(), source->containerTrack());
  EXPECT_EQ(copy->pendingContainerTrack(), nullptr);

  auto elsewhere = create<CompositionObjectsContainer>();
  auto stranger = source->copy();
  elsewhere->addObjectAndAssignFreeTrackID(stranger, false);
  EXPECT_EQ(stranger->containerTrack(), nullptr);  // the source's track is not of that container
  EXPECT_EQ(source->containerTrack()->countOfClips(), 1);
}

// ---- dependents follow their owner on the timeline

class DependentsTest : public CopyingTest {
 protected:
  void SetUp() override {
    CopyingTest::SetUp();
    owner = picture(2, 6);
    sound = picture(2, 6);
    owner->addDependentTrack(sound);
    other = picture(1, 3);
    endPass();
    um->removeAllActions();
  }
  Ref<PictureObject> owner, sound, other;
};

TEST_F(DependentsTest, MovingAnOwnerMovesItsDependentsInOneStep) {
  container->moveObjectsInTimeBy({owner, sound}, 3);  // the dependent named too moves once
  EXPECT_EQ(owner->startTime(), at(5));
  EXPECT_EQ(sound->startTime(), at(5));
  EXPECT_EQ(sound->endTime(), at(9));
  endPass();
  EXPECT_EQ(um->undoStepCount(), 1);
  container->moveObjectsInTimeBy({owner, other}, -4);  // stops where the earliest reaches 0
  EXPECT_EQ(other->startTime(), at(0));
  EXPECT_EQ(owner->startTime(), at(4));
  EXPECT_EQ(sound->startTime(), at(4));
  endPass();
  um->undo();
  um->undo();
  EXPECT_EQ(owner->startTime(), at(2));
  EXPECT_EQ(sound->startTime(), at(2));
  EXPECT_EQ(other->startTime(), at(1));
}

TEST_F(DependentsTest, DuplicatingAnOwnerDuplicatesItsDependents) {
  const qsizetype before = container->countOfObjects();
  auto copies = container->duplicateObjects({owner, sound, other});
  ASSERT_EQ(copies.size(), 3);
  auto ownerCopy = copies.at(0), soundCopy = copies.at(1), otherCopy = copies.at(2);
  EXPECT_EQ(ownerCopy->originalObjectUniqueID(), owner->uniqueID());
  EXPECT_EQ(soundCopy->originalObjectUniqueID(), sound->uniqueID());
  EXPECT_EQ(otherCopy->originalObjectUniqueID(), other->uniqueID());
  EXPECT_TRUE(ownerCopy->isDependentTrack(soundCopy.get()));
  EXPECT_EQ(soundCopy->owningTrack(), ownerCopy);
  EXPECT_EQ(owner->dependentTracks(), QList<Ref<CompositionBaseObject>>{sound});
  for (const auto& c : copies) {
    ASSERT_TRUE(c->containerTrack());
    EXPECT_TRUE(c->containerTrack()->containsClip(c.get()));
    for (const auto& clip : c->containerTrack()->clips())
      if (clip != c) {
        EXPECT_FALSE(clip->timeOverlapsObject(*c));
      }
  }
  endPass();
  um->undo();
  EXPECT_EQ(container->countOfObjects(), before);
  EXPECT_FALSE(owner->containerTrack()->containsClip(ownerCopy.get()));
}

}  // namespace
}  // namespace tvx
