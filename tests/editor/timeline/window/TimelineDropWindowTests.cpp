// Drops on the timeline in the real editor window on the test X server, by real drag and drop
// driven with XTest: a recording's clip dragged to other lanes (its sound along), undone with
// Ctrl+Z, copied with Alt held; a lane dragged by its handle in the track header and dropped on
// the lanes. The drag carries the timeline's own clip payload from the view;
// the pointer moves and the release come from a timer while the drag session runs its own loop.
// The drag is the timeline's own, started by the press and the first moves.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QTest>

#include "TimelineWindowFixture.h"
#include "editor/timeline/core/ClipMoveAndCopy.h"
#include "editor/timeline/view/TrackHeaderView.h"

namespace tvx::test {
namespace {

class TimelineDropWindowTest : public TimelineWindowFixture {
 protected:
  void SetUp() override {
    // A recording with its sound (lanes 0 and 1).
    RecordingSpec spec;
    spec.sounds.push_back(RecordingSound{});
    ASSERT_NO_FATAL_FAILURE(openRecording(QStringLiteral("Drops.tavolux"), spec));
  }

  // Presses on the clip and drags it to `to` as a user does: a first move of 5 points starts the
  // timeline's clip drag (which counts the move from there), then the moves along the path and
  // the release come from a timer while the drag session runs its own loop. The clip thus moves
  // by to - from. Returns when the session is over.
  void dragSelection(Point from, Point to) {
    input.click(global(from));
    input.moveTo(global(from));
    input.button(true);
    const Point nudge(5, 0);
    const Point start(from.x + nudge.x, from.y), end(to.x + nudge.x, to.y);
    ScriptedDragPath script(x, global(start), global(end));
    bool sessionSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { sessionSeen = sessionSeen || view->isInDragSession(); });
    watch.start(10);
    QTimer::singleShot(0, [&] {
      const QPoint g = global(start);
      x.fakeMotion(g.x(), g.y());
      x.sync();
      script.start();
    });
    EXPECT_TRUE(waitUntil([&] { return sessionSeen && !view->isInDragSession(); }, kOutcomeMs))
        << "no drag session ran";
    script.stop();
    QTest::qWait(50);
  }
};

TEST_F(TimelineDropWindowTest, AClipDraggedToAnotherLaneTakesItsSoundAndCtrlZPutsThemBack) {
  const Point from = bodyPoint(*movie);
  // One lane down, onto its sound's lane, and one second later: the sound goes to a new lane.
  const Point to(from.x + 60, from.y + 106);
  dragSelection(from, to);
  ASSERT_TRUE(waitUntil([&] { return timeline::laneNumberOf(*movie) == 1; }, kOutcomeMs)) << "the clip did not move";
  EXPECT_EQ(timeline::laneNumberOf(*sound), 2);
  EXPECT_NEAR(movie->snapStartTime().seconds(), 1.5, 1e-6);
  EXPECT_NEAR(sound->snapStartTime().seconds(), 1.5, 1e-6);
  EXPECT_EQ(sound->owningTrack(), movie);
  session->screenshots(QStringLiteral("moved"));

  input.tapWith(kKeysymControl, kKeysymZ);
  ASSERT_TRUE(waitUntil([&] { return timeline::laneNumberOf(*movie) == 0; }, kOutcomeMs)) << "Ctrl+Z left the clip";
  EXPECT_EQ(timeline::laneNumberOf(*sound), 1);
  EXPECT_NEAR(movie->snapStartTime().seconds(), 0.5, 1e-6);
  EXPECT_NEAR(sound->snapStartTime().seconds(), 0.5, 1e-6);
}

TEST_F(TimelineDropWindowTest, AltDragCopiesTheClipAndItsSound) {
  const qsizetype count = container->countOfObjects();
  const Point from = bodyPoint(*movie);
  const Point to(from.x + 5 * 60, from.y);
  input.holdKey(kKeysymAlt, true);
  dragSelection(from, to);
  input.holdKey(kKeysymAlt, false);
  ASSERT_TRUE(waitUntil([&] { return container->countOfObjects() == count + 2; }, kOutcomeMs)) << "nothing was copied";
  EXPECT_NEAR(movie->snapStartTime().seconds(), 0.5, 1e-6) << "the original moved";
  Ref<CompositionBaseObject> movieCopy, soundCopy;
  for (const auto& o : container->objects()) {
    if (o == movie || o == sound) continue;
    if (o->isKindOf<CompositionMovieTrackObject>()) movieCopy = o;
    if (o->isKindOf<CompositionAudioTrackObject>()) soundCopy = o;
  }
  ASSERT_TRUE(movieCopy && soundCopy);
  EXPECT_NEAR(movieCopy->snapStartTime().seconds(), 5.5, 1e-6);
  EXPECT_EQ(timeline::laneNumberOf(*movieCopy), 0);
  EXPECT_EQ(soundCopy->owningTrack(), movieCopy);
  session->screenshots(QStringLiteral("copied"));
}


TEST_F(TimelineDropWindowTest, ALaneDraggedByItsHandleAndDroppedOnTheLanesMovesItsTrack) {
  auto* header = window->findChild<TrackHeaderView*>();
  ASSERT_NE(header, nullptr);
  const QPoint handle = header->mapToGlobal(header->geometry().dragHandleRectForTrackID(0).toQt().center().toPoint());
  // The lower half of lane 0 targets lane 1: the recording's lane and its sound's swap.
  const QPoint onLanes = global(Point(400, 90));
  input.moveTo(handle);
  input.button(true);
  ScriptedDragPath script(x, handle, onLanes);
  script.start();
  ASSERT_TRUE(waitUntil([&] { return timeline::laneNumberOf(*movie) == 1; }, kOutcomeMs)) << "the lane did not move";
  script.stop();
  EXPECT_EQ(timeline::laneNumberOf(*sound), 0);
  EXPECT_EQ(view->dragDropReorderTargetTrack(), -1) << "the target mark stayed";
  input.tapWith(kKeysymControl, kKeysymZ);
  ASSERT_TRUE(waitUntil([&] { return timeline::laneNumberOf(*movie) == 0; }, kOutcomeMs)) << "Ctrl+Z left the lane";
  EXPECT_EQ(timeline::laneNumberOf(*sound), 1);
}

}  // namespace
}  // namespace tvx::test
