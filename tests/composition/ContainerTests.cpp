// The objects container: defaults, the derived lists, track assignment, indexed insertion and
// removal with undo, splitting and detaching dependents.

#include "CompositionFixtures.h"

namespace tvx {
namespace {

using test::audioKind;
using test::KindObject;
using test::rectangularKind;
using test::transitionKind;

class ContainerTest : public test::DocumentFixture {
 protected:
  // The identities of a list, by the objects' names.
  static QStringList names(const QList<Ref<CompositionBaseObject>>& list) {
    QStringList out;
    for (const auto& o : list) out.append(o->name());
    return out;
  }
  Ref<KindObject> named(const QString& n, double start, double end, const ClassInfo& kind = rectangularKind()) {
    auto o = add(start, end, kind);
    o->setName(n);
    return o;
  }
};

TEST_F(ContainerTest, NewContainerDefaults) {
  EXPECT_EQ(container->canvasSize(), QSizeF(640, 480));
  EXPECT_EQ(container->backgroundColor1(), Color::deviceRGB(0.5f, 0.5f, 0.5f, 1));
  EXPECT_EQ(container->backgroundColor2(), Color::deviceRGB(0.35f, 0.35f, 0.35f, 1));
  EXPECT_FLOAT_EQ(container->audioExtentScale(), 0.5f);
  EXPECT_TRUE(container->tracks().isEmpty());
  EXPECT_EQ(container->previewRenderMode(), 1);
  EXPECT_EQ(container->maxTrackID(), 0);
  EXPECT_EQ(container->document(), document);
}

TEST_F(ContainerTest, DerivedListsByKindVisibilityAndTrack) {
  auto clip = named("clip", 0, 5);               // track 0
  auto sound = named("sound", 0, 5, audioKind());  // track 1
  auto fade = named("fade", 0, 5, transitionKind());  // track 2
  auto late = named("late", 6, 9);              // fits on track 0
  EXPECT_EQ(late->containerTrack(), clip->containerTrack());

  EXPECT_EQ(names(container->cachedOnlyObjects()), (QStringList{"clip", "late", "fade"}));
  EXPECT_EQ(names(container->transitions()), QStringList{"fade"});
  EXPECT_EQ(names(container->transitionsAndObjects()), (QStringList{"clip", "late", "sound", "fade"}));
  EXPECT_EQ(names(container->objectsIgnoringVisibility()), (QStringList{"clip", "late", "sound"}));
  EXPECT_EQ(container->maxTrackID(), 1);
  EXPECT_EQ(names(container->activeUncachedAudioTracks()), QStringList{"sound"});
  EXPECT_EQ(container->maximumTime(), CompositionTime(9));

  container->tracks().at(0)->setDisabled(true);
  container->recacheObjectsAndTransitions();
  EXPECT_EQ(names(container->cachedOnlyObjects()), QStringList{"fade"});
  EXPECT_EQ(names(container->transitionsAndObjects()), (QStringList{"sound", "fade"}));
  EXPECT_EQ(names(container->objectsIgnoringVisibility()), (QStringList{"clip", "late", "sound"}));
  EXPECT_EQ(names(container->transitionsAndObjectsIgnoringVisibility()),
            (QStringList{"clip", "late", "sound", "fade"}));
  container->tracks().at(1)->setDisabled(true);
  EXPECT_TRUE(container->activeUncachedAudioTracks().isEmpty());
}

TEST_F(ContainerTest, MaxTrackIgnoresTransitions) {
  named("fade", 0, 5, transitionKind());
  EXPECT_EQ(container->maxTrackID(), 0);
}

TEST_F(ContainerTest, AnObjectThatFitsNowhereGetsExactlyOneNewTrack) {
  named("a", 0, 10);
  named("b", 0, 10);
  EXPECT_EQ(container->tracks().size(), 2);
  auto c = named("c", 5, 6);
  EXPECT_EQ(container->tracks().size(), 3);
  EXPECT_EQ(c->containerTrack()->trackNumber(), 2);
  EXPECT_TRUE(c->containerTrack()->containsClip(c.get()));
}

TEST_F(ContainerTest, OnlyRealInsertionsAreAnnouncedAndRecorded) {
  auto a = named("a", 0, 1);
  endPass();
  um->removeAllActions();
  int notices = 0;
  container->addObserver(this, QStringLiteral("objects"), ObservingNew, nullptr,
                         [&](const QString&, Object*, const KeyValueChange&, void*) { ++notices; });
  container->insertObjectInObjectsAtIndex(a, 0);  // already present
  auto b = alloc<KindObject>();
  b->kind = &rectangularKind();
  b->initWithCompositionObjectsContainer(container);
  container->insertObjectInObjectsAtIndex(b, 5);  // beyond the count
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(container->objectInObjectsAtIndex(7), nullptr);
  EXPECT_EQ(beeps, 2);
  endPass();
  EXPECT_FALSE(um->canUndo());
  container->removeObserver(this, QStringLiteral("objects"));
}

TEST_F(ContainerTest, RemovalFindsTheObjectAgainAfterItPrepared) {
  auto fade = named("fade", 0, 2, transitionKind());
  auto clip = named("clip", 0, 5);
  auto other = named("other", 6, 8);
  // Removing the clip takes its transition out first, which shifts the indexes.
  clip->onPrepareForDeletion = [this, fade] { container->removeObject(fade.get()); };
  endPass();
  int* willDelete = count(kObjectWillBeDeletedNotification, document.get());
  container->removeObjectFromObjectsAtIndex(1);
  EXPECT_EQ(names(container->objects()), QStringList{"other"});
  EXPECT_EQ(*willDelete, 2);
  EXPECT_FALSE(clip->containerTrack()->containsClip(clip.get()));
  endPass();

  um->undo();  // one step: both come back at their old indexes, on their tracks
  EXPECT_EQ(names(container->objects()), (QStringList{"fade", "clip", "other"}));
  EXPECT_TRUE(clip->containerTrack()->containsClip(clip.get()));
  EXPECT_TRUE(fade->containerTrack()->containsClip(fade.get()));
  um->redo();
  EXPECT_EQ(names(container->objects()), QStringList{"other"});
}

TEST_F(ContainerTest, OutOfRangeRemovalIsLoggedAndChangesNothing) {
  named("a", 0, 1);
  LogCapture log;
  container->removeObjectFromObjectsAtIndex(3);
  EXPECT_TRUE(log.contains(QStringLiteral("[CompositionObjectsContainer removeObjectFromObjectsAtIndex:], index >= count!")));
  EXPECT_EQ(container->countOfObjects(), 1);
}

TEST_F(ContainerTest, InsertionUndoesThroughTheIndexedRemoval) {
  named("a", 0, 1);
  endPass();
  auto b = named("b", 2, 3);
  endPass();
  int* willDelete = count(kObjectWillBeDeletedNotification, document.get());
  um->undo();
  EXPECT_EQ(names(container->objects()), QStringList{"a"});
  EXPECT_EQ(*willDelete, 1);
  um->redo();
  EXPECT_EQ(names(container->objects()), (QStringList{"a", "b"}));
  EXPECT_EQ(container->objectWithID(b->uniqueID()), b);
  EXPECT_EQ(container->objectWithID(QStringLiteral("none")), nullptr);
}

TEST_F(ContainerTest, CanvasGrowsOnlyWhenLargerAndUndoes) {
  endPass();
  container->increaseCanvassSizeTo(QSizeF(600, 400));
  endPass();
  EXPECT_FALSE(um->canUndo());
  container->increaseCanvassSizeTo(QSizeF(800, 100));
  EXPECT_EQ(container->canvasSize(), QSizeF(800, 100));
  endPass();
  um->undo();
  EXPECT_EQ(container->canvasSize(), QSizeF(640, 480));
}

TEST_F(ContainerTest, SplitMakesTwoHalvesInOneUndoStep) {
  auto owner = named("owner", 0, 10);
  auto sound = named("sound", 0, 10, audioKind());
  owner->addDependentTrack(sound);
  auto shortOne = named("short", 20, 21);
  endPass();
  container->splitObjectsAtTime({owner, sound, shortOne}, CompositionTime(4));
  EXPECT_EQ(beeps, 1);  // the short object does not span the time
  ASSERT_EQ(container->countOfObjects(), 5);
  EXPECT_EQ(owner->endTime(), CompositionTime(4));
  auto ownerCopy = container->objectInObjectsAtIndex(3);
  auto soundCopy = container->objectInObjectsAtIndex(4);
  EXPECT_EQ(ownerCopy->startTime(), CompositionTime(4));
  EXPECT_EQ(ownerCopy->endTime(), CompositionTime(10));
  EXPECT_EQ(ownerCopy->containerTrack(), owner->containerTrack());
  EXPECT_EQ(ownerCopy->originalObjectUniqueID(), owner->uniqueID());
  EXPECT_TRUE(ownerCopy->isDependentTrack(soundCopy.get()));
  EXPECT_EQ(soundCopy->owningTrack(), ownerCopy);
  EXPECT_EQ(um->groupingLevel(), 0);
  endPass();
  um->undo();
  EXPECT_EQ(container->countOfObjects(), 3);
  EXPECT_EQ(owner->endTime(), CompositionTime(10));
  EXPECT_FALSE(owner->containerTrack()->containsClip(ownerCopy.get()));
}

TEST_F(ContainerTest, SeparatingDependentsMakesThemIndependent) {
  auto owner = named("owner", 0, 10);
  auto sound = alloc<KindObject>();
  sound->kind = &audioKind();
  sound->initWithCompositionObjectsContainer(container);
  sound->setStartTimeEndTime(CompositionTime(0), CompositionTime(10));
  sound->setContainerTrack(container->trackByNumber(3));
  owner->addDependentTrack(sound);
  endPass();
  container->separateDependentTracksOfTrack(owner);
  EXPECT_FALSE(owner->hasDependentTracks());
  EXPECT_FALSE(sound->isSubtrack());
  EXPECT_TRUE(container->objects().contains(sound));
  EXPECT_EQ(sound->containerTrack()->trackNumber(), 3);
  endPass();
  um->undo();
  EXPECT_TRUE(owner->isDependentTrack(sound.get()));
  EXPECT_EQ(sound->owningTrack(), owner);
  EXPECT_FALSE(container->objects().contains(sound));
}

TEST_F(ContainerTest, ManualTimeChangesReachObjectsOnlyDuringPlayback) {
  auto o = named("a", 2, 8);
  NotificationCenter::defaultCenter().post(kManuallyChangedTimeNotification, container.get(), {{kTimeKey, 5.0}});
  EXPECT_EQ(o->currentMovieTime(), ObjectTime(0));
  window->playing = true;
  NotificationCenter::defaultCenter().post(kManuallyChangedTimeNotification, container.get(), {{kTimeKey, 5.0}});
  EXPECT_EQ(o->currentMovieTime(), ObjectTime(3));
}

}  // namespace
}  // namespace tvx
