// Timeline tracks: numbering, moving and inserting tracks, the locked and disabled flags, the
// derived lists after each change and after undo, and the time before an object on its track.

#include "CompositionFixtures.h"
#include "composition/CompositionArchiving.h"
#include "platform/foundation/KeyedArchiver.h"

namespace tvx {
namespace {

using test::KindObject;
using test::rectangularKind;
using test::transitionKind;

// A clip that counts the notes of its track's disabled flag (archived as a registered class).
class NotedClip : public CompositionBaseObject {
  TVX_OBJECT(NotedClip, CompositionBaseObject)
 public:
  void noteTrackEnabledChanged() override { ++notes; }
  int notes = 0;
};
TVX_DEFINE_CLASS(NotedClip) {}

using Track = CompositionObjectsContainerTrack;

class TracksTest : public test::DocumentFixture {
 protected:
  // n objects that all overlap in time, so each lies on its own track; named "o0", "o1", ...
  QList<Ref<KindObject>> stacked(int n) {
    QList<Ref<KindObject>> out;
    for (int i = 0; i < n; ++i) {
      auto o = add(0, 10);
      o->setName(QStringLiteral("o%1").arg(i));
      out.append(o);
    }
    return out;
  }
  QList<int> numbers() const {
    QList<int> out;
    for (const auto& t : container->tracks()) out.append(t->trackNumber());
    return out;
  }
  QList<Track*> order() const {
    QList<Track*> out;
    for (const auto& t : container->tracks()) out.append(t.get());
    return out;
  }
  static QStringList names(const QList<Ref<CompositionBaseObject>>& list) {
    QStringList out;
    for (const auto& o : list) out.append(o->name());
    return out;
  }
  // The numbers run 0, 1, 2, ... in array order, and each object is in its own track's clips.
  void expectSound() const {
    for (qsizetype i = 0; i < container->tracks().size(); ++i)
      EXPECT_EQ(container->tracks().at(i)->trackNumber(), i) << "track at index " << i;
    for (const auto& o : container->objects())
      if (auto t = o->containerTrack()) {
        EXPECT_TRUE(t->containsClip(o.get())) << o->name().toStdString();
      }
  }
  // Forgets what was done so far, so that the next step is the only one.
  void freshUndo() {
    endPass();
    um->removeAllActions();
  }
};

TEST_F(TracksTest, TrackByNumberMakesTheMissingTracksAsOneUndoStep) {
  stacked(2);
  freshUndo();
  auto t = container->trackByNumber(5);
  EXPECT_EQ(numbers(), (QList<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(t, container->tracks().last());
  EXPECT_TRUE(container->tracks().at(4)->wouldFitObject(*container->objects().first()));  // empty track
  endPass();
  EXPECT_EQ(um->undoStepCount(), 1);
  um->undo();
  EXPECT_EQ(numbers(), (QList<int>{0, 1}));
  um->redo();
  EXPECT_EQ(numbers(), (QList<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(container->tracks().last(), t);
}

struct MoveCase {
  int from, to;
  QList<int> order;  // the original indexes of the tracks, in their new order
  bool changes;
};

class TrackMoveTest : public TracksTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(TrackMoveTest, MovesRenumberAndUndoRestoresTheNumbers) {
  const MoveCase c = GetParam();
  stacked(4);
  const QList<Track*> before = order();
  freshUndo();
  container->moveTrackIDToTrackID(c.from, c.to);
  QList<Track*> expected;
  for (int i : c.order) expected.append(before.at(i));
  EXPECT_EQ(order(), expected);
  expectSound();
  // The derived lists follow the new track order.
  QStringList expectedNames;
  for (int i : c.order) expectedNames.append(QStringLiteral("o%1").arg(i));
  EXPECT_EQ(names(container->cachedOnlyObjects()), expectedNames);
  endPass();
  EXPECT_EQ(um->undoStepCount(), c.changes ? 1 : 0);
  if (!c.changes) return;
  um->undo();
  EXPECT_EQ(order(), before);
  expectSound();
  EXPECT_EQ(names(container->cachedOnlyObjects()), (QStringList{"o0", "o1", "o2", "o3"}));
  um->redo();
  EXPECT_EQ(order(), expected);
  expectSound();
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrackMoveTest,
    ::testing::Values(MoveCase{0, 2, {1, 2, 0, 3}, true}, MoveCase{2, 0, {2, 0, 1, 3}, true},
                      MoveCase{3, 0, {3, 0, 1, 2}, true}, MoveCase{1, 3, {0, 2, 3, 1}, true},
                      MoveCase{1, 1, {0, 1, 2, 3}, false},
                      // Missing numbers change nothing (no new tracks, no gaps, no doubles).
                      MoveCase{0, 4, {0, 1, 2, 3}, false}, MoveCase{7, 1, {0, 1, 2, 3}, false},
                      MoveCase{-1, 0, {0, 1, 2, 3}, false}, MoveCase{2, -3, {0, 1, 2, 3}, false}));

TEST_F(TracksTest, MovingATrackBackRestoresTheOrder) {
  stacked(3);
  const QList<Track*> before = order();
  container->moveTrackIDToTrackID(0, 2);
  container->moveTrackIDToTrackID(2, 0);
  EXPECT_EQ(order(), before);
  expectSound();
}

TEST_F(TracksTest, InsertingATopTrackKeepsTheNumbersUniqueAndUndoes) {
  auto objects = stacked(2);
  auto fade = add(0, 10, transitionKind());  // track 2: above maxTrackID, which skips transitions
  container->trackByNumber(4);               // tracks 3 and 4: empty
  ASSERT_EQ(container->maxTrackID(), 1);
  const QList<Track*> before = order();
  freshUndo();

  container->insertEmptyTrackAtop();
  EXPECT_EQ(numbers(), (QList<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(container->tracks().first()->isEmptyTrack());
  EXPECT_EQ(order().mid(1), before);
  expectSound();
  EXPECT_EQ(objects.at(0)->containerTrack()->trackNumber(), 1);
  EXPECT_EQ(fade->containerTrack()->trackNumber(), 3);
  EXPECT_EQ(container->maxTrackID(), 2);
  EXPECT_EQ(container->trackByNumber(5), container->tracks().last());
  endPass();
  EXPECT_EQ(um->undoStepCount(), 1);

  um->undo();
  EXPECT_EQ(order(), before);
  EXPECT_EQ(numbers(), (QList<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(container->maxTrackID(), 1);
  expectSound();
  um->redo();
  EXPECT_EQ(numbers(), (QList<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(order().mid(1), before);
  expectSound();
}

TEST_F(TracksTest, InsertingATopTrackIntoAnEmptyComposition) {
  container->insertEmptyTrackAtop();
  EXPECT_EQ(numbers(), QList<int>{0});
  auto o = add(0, 1);
  EXPECT_EQ(o->containerTrack(), container->tracks().first());  // the empty track is used
}

TEST_F(TracksTest, UndoingAnAddedObjectTakesItsNewTrackToo) {
  stacked(1);
  freshUndo();
  auto o = add(0, 10);
  ASSERT_EQ(numbers(), (QList<int>{0, 1}));
  endPass();
  um->undo();
  EXPECT_EQ(numbers(), QList<int>{0});
  EXPECT_FALSE(container->objects().contains(o));
  um->redo();
  EXPECT_EQ(numbers(), (QList<int>{0, 1}));
  EXPECT_TRUE(o->containerTrack()->containsClip(o.get()));
  expectSound();
}

TEST_F(TracksTest, EachEditOfASeriesIsOneStepAndUndoingThemRestoresTheNumbers) {
  stacked(3);
  container->toggleTrackLocked(1);
  const QList<Track*> before = order();
  freshUndo();
  const std::function<void()> edits[] = {
      [&] { container->insertEmptyTrackAtop(); },
      [&] { container->moveTrackIDToTrackID(0, 2); },
      [&] { add(0, 10); },  // a fourth overlapping object: the empty track, now number 2
      [&] { container->moveTrackIDToTrackID(3, 0); },
      [&] { container->trackByNumber(6); },
      [&] { container->setTrackDisabled(4, true); },
  };
  for (const auto& edit : edits) {
    edit();
    endPass();  // one user action per pass of the event loop
    expectSound();
  }
  const QList<Track*> after = order();
  ASSERT_EQ(um->undoStepCount(), std::size(edits));
  while (um->canUndo()) {
    um->undo();
    expectSound();
  }
  EXPECT_EQ(order(), before);
  EXPECT_EQ(numbers(), (QList<int>{0, 1, 2}));
  EXPECT_TRUE(container->disabledTracks().isEmpty());
  EXPECT_TRUE(container->trackIsLocked(1));
  EXPECT_EQ(names(container->cachedOnlyObjects()), (QStringList{"o0", "o1", "o2"}));
  while (um->canRedo()) um->redo();
  EXPECT_EQ(order(), after);
  expectSound();
}

struct ToggleCase {
  bool playing;
  int stops, playingAfter;
};

class TrackToggleTest : public TracksTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(TrackToggleTest, DisablingStopsAndRestartsPlaybackAndUndoes) {
  const ToggleCase c = GetParam();
  auto objects = stacked(2);
  int notices = 0;
  container->addObserver(this, QStringLiteral("disabledTracks"), ObservingNew, nullptr,
                         [&](const QString&, Object*, const KeyValueChange&, void*) {
                           ++notices;
                           // The lists are already rebuilt when observers hear of it.
                           EXPECT_EQ(container->cachedOnlyObjects().size(),
                                     2 - container->disabledTracks().size());
                         });
  freshUndo();
  window->playing = c.playing;
  container->toggleTrackDisabled(0);
  EXPECT_EQ(window->stops, c.stops);
  EXPECT_EQ(window->playing, bool(c.playingAfter));
  EXPECT_TRUE(container->trackIsDisabled(0));
  EXPECT_EQ(container->disabledTracks(), QList<Ref<Track>>{container->tracks().at(0)});
  EXPECT_EQ(names(container->cachedOnlyObjects()), QStringList{"o1"});
  EXPECT_EQ(names(container->objectsIgnoringVisibility()), (QStringList{"o0", "o1"}));
  EXPECT_EQ(notices, 1);
  endPass();
  EXPECT_EQ(um->undoStepCount(), 1);
  um->undo();
  EXPECT_FALSE(container->trackIsDisabled(0));
  EXPECT_TRUE(container->disabledTracks().isEmpty());
  EXPECT_EQ(names(container->cachedOnlyObjects()), (QStringList{"o0", "o1"}));
  EXPECT_EQ(notices, 2);
  container->removeObserver(this, QStringLiteral("disabledTracks"));
}

INSTANTIATE_TEST_SUITE_P(Table, TrackToggleTest,
                         ::testing::Values(ToggleCase{false, 0, 0}, ToggleCase{true, 1, 1}));

TEST_F(TracksTest, FlagsByIndexIgnoreIndexesOutOfRange) {
  stacked(1);
  freshUndo();
  for (qsizetype i : {qsizetype(-1), qsizetype(1), qsizetype(9)}) {
    EXPECT_FALSE(container->trackIsLocked(i));
    EXPECT_FALSE(container->trackIsDisabled(i));
    container->toggleTrackLocked(i);
    container->toggleTrackDisabled(i);
    container->setTrackDisabled(i, true);
  }
  EXPECT_TRUE(container->disabledTracks().isEmpty());
  EXPECT_FALSE(container->trackIsLocked(0));
  endPass();
  EXPECT_FALSE(um->canUndo());

  container->toggleTrackLocked(0);
  EXPECT_TRUE(container->trackIsLocked(0));
  endPass();
  um->undo();
  EXPECT_FALSE(container->trackIsLocked(0));
}

TEST_F(TracksTest, EarliestTimeIsTheEndOfTheClipBefore) {
  auto a = add(6, 8), b = add(0, 2), c = add(3, 5);
  ASSERT_EQ(a->containerTrack(), b->containerTrack());
  ASSERT_EQ(a->containerTrack(), c->containerTrack());
  EXPECT_EQ(container->earliestTimeOnSameTrackForObject(*b), CompositionTime(0));
  EXPECT_EQ(container->earliestTimeOnSameTrackForObject(*c), CompositionTime(2));
  EXPECT_EQ(container->earliestTimeOnSameTrackForObject(*a), CompositionTime(5));

  auto loose = alloc<KindObject>();
  loose->initWithCompositionObjectsContainer(container);
  EXPECT_EQ(container->earliestTimeOnSameTrackForObject(*loose), CompositionTime(0));
  // A broken assignment (as a damaged archive could give) is logged, not fatal.
  loose->setContainerTrack(a->containerTrack());
  a->containerTrack()->removeClip(loose.get());
  LogCapture log;
  EXPECT_EQ(container->earliestTimeOnSameTrackForObject(*loose), CompositionTime(0));
  EXPECT_TRUE(log.contains(QStringLiteral("object not in its own track")));
}

TEST_F(TracksTest, ShiftingTakesTheRangeByNumberAndRedraws) {
  stacked(4);
  const int redraws = window->sequencerUpdates;
  container->shiftTracksFromToBy(1, 2, 5);
  EXPECT_EQ(numbers(), (QList<int>{0, 6, 7, 3}));  // neither sorted nor recached
  EXPECT_GT(window->sequencerUpdates, redraws);
}

TEST_F(TracksTest, ADecodedTrackKeepsItsFlagsAndTellsItsClips) {
  auto clip = alloc<NotedClip>();
  clip->initWithCompositionObjectsContainer(container);
  clip->setStartTimeEndTime(CompositionTime(0), CompositionTime(4));
  container->addObject(clip);
  container->tracks().at(0)->setTrackLocked(true);
  container->setTrackDisabled(0, true);

  QString error;
  const QByteArray data = archivedDataWithRootObject(container, &error);
  auto decoded =
      objectFromVariant<CompositionObjectsContainer>(unarchiveObjectWithData(data, compositionArchiveClasses(), &error));
  ASSERT_TRUE(decoded) << error.toStdString();
  ASSERT_EQ(decoded->tracks().size(), 1);
  auto track = decoded->tracks().at(0);
  EXPECT_TRUE(track->trackLocked());
  EXPECT_TRUE(track->isDisabled());
  EXPECT_EQ(track->objectsContainer(), decoded);
  auto decodedClip = std::dynamic_pointer_cast<NotedClip>(decoded->objectInObjectsAtIndex(0));
  ASSERT_TRUE(decodedClip);
  track->setDisabled(false);
  EXPECT_EQ(decodedClip->notes, 1);
}

}  // namespace
}  // namespace tvx
