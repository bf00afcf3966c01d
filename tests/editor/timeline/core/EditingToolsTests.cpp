// The timeline's editing gestures on the fixture package, as scripted pointer events against
// the real tools: key frames, transition ends, connections and clip drags (with the drag loop
// standing in as a callback), trims with snapping, whole seconds and transition creation, the
// triggered-state tool, and how every gesture's undo group ends (release, cancel, drag return).

#include <QClipboard>
#include <QGuiApplication>

#include "TimelineToolsFixture.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/timeline/core/SequencerEditingTools.h"
#include "platform/foundation/UndoManager.h"

namespace tvx::test {
namespace {

using timeline::SequencerCursor;
using timeline::SequencerEditingTools;
using timeline::SequencerModifiers;

constexpr SequencerModifiers kShift{false, false, true};
constexpr SequencerModifiers kCommand{true, false, false};
constexpr SequencerModifiers kOption{false, true, false};
constexpr Point kNothing{600, 350};  // lane 3, empty
constexpr Point kFirstKeyFrame{300, 187}, kSecondKeyFrame{390, 187};  // the title's key frames at 0 and 1.5 s

class EditingToolsTest : public TimelineToolsFixture {
 protected:
  void SetUp() override {
    TimelineToolsFixture::SetUp();
    tools.reset();  // the routing-only stand-in of the fixture; these tests use the real tools
    edit = std::make_unique<SequencerEditingTools>(host);
    edit->setDocument(document);
    edit->resetCursorRects();
    drainEvents();
    um = document->undoManager();
    steps = um->undoStepCount();
  }
  void TearDown() override {
    edit.reset();
    TimelineToolsFixture::TearDown();
  }

  timeline::SequencerGeometry g() const { return timeline::SequencerGeometry(host.pps); }
  float x(double t) const { return g().xForTime(t); }
  // The middle of a clip's body, and its top band, at a time.
  Point body(const CompositionBaseObject& o, double t) const {
    const Rect b = g().rectForObject(o, true);
    return Point(x(t), b.midY());
  }
  Point band(const CompositionBaseObject& o, double t) const {
    return Point(x(t), g().rectForObject(o, false).y() + 8);
  }
  Point startHandle(const CompositionBaseObject& o) const { return Point(x(o.snapStartTime().seconds()) + 1, body(o, 0).y); }
  Point endHandle(const CompositionBaseObject& o) const { return Point(x(o.snapEndTime().seconds()) - 1, body(o, 0).y); }

  void hover(Point p) { edit->mouseMoved(at(p.x, p.y)); }
  void press(Point p, SequencerModifiers m = {}, int clicks = 1) { edit->mouseDown(at(p.x, p.y, clicks, m)); }
  void dragTo(Point p) { edit->mouseDragged(at(p.x, p.y)); }
  void release(Point p) { edit->mouseUp(at(p.x, p.y)); }
  void tap(Point p) {
    press(p);
    release(p);
  }
  // A gesture from a hover and press at `from` through the drag steps, released at the last.
  void gesture(Point from, const QList<Point>& through, SequencerModifiers m = {}) {
    hover(from);
    press(from, m);
    for (const Point& p : through) dragTo(p);
    release(through.isEmpty() ? from : through.last());
  }
  // Ends the event pass's undo group of the set-up edits, so that a gesture's group stands alone.
  void settle() {
    drainEvents();
    steps = um->undoStepCount();
  }
  // The undo steps the gestures added since SetUp or the last settle (event groups closed first).
  qsizetype newSteps() {
    drainEvents();
    return um->undoStepCount() - steps;
  }
  Ref<CompositionImageObject> addImage(int lane, double start, double end, const QString& name) {
    auto o = alloc<CompositionImageObject>();
    o->initWithCompositionObjectsContainer(container);
    place(o, lane, start, end, name);
    container->recacheObjectsAndTransitions();
    edit->resetCursorRects();
    settle();
    return o;
  }
  QList<std::pair<double, double>> statesOf(const CompositionBaseObject& o) const {
    QList<std::pair<double, double>> spans;
    for (const auto& s : o.triggeredStates())
      if (auto* t = dynamic_cast<CompositionBaseTriggeredState*>(s.get())) spans.append({t->globalStartTime(), t->globalEndTime()});
    return spans;
  }

  std::unique_ptr<SequencerEditingTools> edit;
  UndoManager* um = nullptr;
  qsizetype steps = 0;
};

// ---- key frames, transition ends, connections ------------------------------------------------

TEST_F(EditingToolsTest, AKeyFrameDragBringsThePlayheadToItFirstThenMovesTheSelectedKeyFramesInOneUndoStep) {
  // The title's key frame at 1.5 s (6.5 s on the timeline, x 390), grabbed 3 points right of its
  // marker's centre.
  const Point grab(393, 187);
  press(grab);
  ASSERT_EQ(selectedKeyFrameTimes(), QList<double>{1.5});
  dragTo(Point(x(7.2), 187));
  EXPECT_DOUBLE_EQ(controller->currentTime().seconds(), 6.5);
  EXPECT_DOUBLE_EQ(secondKey->time().seconds(), 1.5);  // the first step moves nothing
  dragTo(Point(x(7.0), 187));
  EXPECT_NEAR(controller->currentTime().seconds(), 7.0, 1e-6);
  EXPECT_NEAR(secondKey->time().seconds(), 2.0, 1e-5);
  // Past the title's end the key frame stays at the last time it took.
  dragTo(Point(x(9.0), 187));
  EXPECT_NEAR(secondKey->time().seconds(), 2.0, 1e-5);
  release(Point(x(9.0), 187));
  EXPECT_EQ(newSteps(), 1);
  um->undo();
  EXPECT_DOUBLE_EQ(secondKey->time().seconds(), 1.5);

  // With the first key frame selected as well, only the other one moves.
  tap(kFirstKeyFrame);
  host.commandKey = true;  // Command, as the keyboard holds it, adds to the key frames
  tap(kSecondKeyFrame);
  host.commandKey = false;
  ASSERT_EQ(selectedKeyFrameTimes(), (QList<double>{0.0, 1.5}));
  press(kSecondKeyFrame);
  dragTo(Point(x(6.6), 187));
  dragTo(Point(x(6.9), 187));
  release(Point(x(6.9), 187));
  EXPECT_DOUBLE_EQ(firstKey->time().seconds(), 0.0);
  EXPECT_NEAR(secondKey->time().seconds(), 1.9, 1e-5);
}

TEST_F(EditingToolsTest, ATransitionEndFollowsThePointerInsideTheOverlapAsOneUndoStep) {
  // Just above the transition's end point, which lies on the top edge of the bodies.
  const Point endPoint = g().endPointForTransition(*transition);
  const Point end(endPoint.x, endPoint.y - 3);
  press(end);
  ASSERT_EQ(edit->currentlyDraggingTransition(), transition);
  dragTo(Point(x(2.8), end.y));
  EXPECT_NEAR(transition->transitionEndTimeInGlobalTime().seconds(), 2.8, 1e-5);
  dragTo(Point(x(5.0), end.y));  // past the overlap: refused by the transition
  EXPECT_NEAR(transition->transitionEndTimeInGlobalTime().seconds(), 2.8, 1e-5);
  release(Point(x(5.0), end.y));
  EXPECT_EQ(newSteps(), 1);
  um->undo();
  EXPECT_NEAR(transition->transitionEndTimeInGlobalTime().seconds(), 3.0, 1e-5);
}

TEST_F(EditingToolsTest, TheConnectionLinePointsOnlyAtClipsTheOriginCanOwn) {
  controller->setSelectedObjects({image}, false);
  press(body(*image, 1.0), kCommand);
  dragTo(body(*text, 6.0));
  EXPECT_EQ(host.state_.connectToObject.lock(), text);
  EXPECT_EQ(host.state_.highlightTrack.lock(), text);
  dragTo(body(*sound, 2.0));  // owned by the recording already
  EXPECT_TRUE(host.state_.connectToObject.expired());
  EXPECT_TRUE(host.state_.highlightTrack.expired());
  dragTo(body(*text, 6.0));
  release(body(*text, 6.0));
  EXPECT_EQ(text->owningTrack(), image);

  // Released over empty space: no connection.
  controller->setSelectedObjects({shape}, false);
  press(body(*shape, 5.0), kCommand);
  dragTo(body(*plainMovie, 5.0));
  dragTo(kNothing);
  release(kNothing);
  EXPECT_FALSE(shape->hasDependentTracks());
}

// ---- clip drags --------------------------------------------------------------------------------

TEST_F(EditingToolsTest, AClipDragCarriesTheClipsAndTheirDependentsOnTheDragAndLeavesTheClipboardAlone) {
  QGuiApplication::clipboard()->setText(QStringLiteral("copied before"));
  controller->setCurrentTime(CompositionTime(0.5));
  const Point grab = body(*movie, 2.0);
  // 4 points or less from the press start nothing; the release then only selects.
  gesture(grab, {Point(grab.x + 3, grab.y + 2)});
  EXPECT_EQ(host.drags, 0);
  EXPECT_EQ(selectedNames(), QStringList{movie->name()});

  // Further, the drag starts once and carries the recording with its sound.
  QStringList duringDrop;
  host.drop = [&](const QMimeData& payload) {
    duringDrop << QString::number(host.state_.independentDraggingClips.size())
               << QString::number(host.state_.nonDraggingClips.size()) << selectedNames().join("+");
    EXPECT_TRUE(pasteboard::hasType(payload, pasteboard::kClipDragDropType));
    // The drop moves the playhead where it likes; the release puts it back.
    controller->setCurrentTime(CompositionTime(3.0));
    return Qt::MoveAction;
  };
  hover(grab);
  press(grab);
  dragTo(Point(grab.x + 5, grab.y));
  EXPECT_EQ(host.drags, 1);
  const auto indexes = pasteboard::decodeClipIndexes(pasteboard::payload(*host.dragPayload, pasteboard::kCopyPasteTypeTrack));
  ASSERT_TRUE(indexes);
  EXPECT_EQ(*indexes, (QList<qint64>{container->objects().indexOf(movie), container->objects().indexOf(sound)}));
  const qsizetype others = container->objectsIgnoringVisibility().size() - 2;
  EXPECT_EQ(duringDrop.join(",").toStdString(),
            QStringLiteral("1,%1,%2+%3").arg(others).arg(movie->name(), sound->name()).toStdString());
  EXPECT_EQ(host.cursorsDuringDrag, QList<SequencerCursor>{SequencerCursor::ClosedHand});

  // The drag returned: its release steps ran, and the view's late release belongs to nothing.
  EXPECT_FALSE(edit->isInGesture());
  EXPECT_FALSE(host.state_.isCurrentlyInDrag);
  EXPECT_TRUE(host.cursors.isEmpty());
  EXPECT_TRUE(host.state_.independentDraggingClips.isEmpty());
  EXPECT_DOUBLE_EQ(controller->currentTime().seconds(), 0.5);
  dragTo(Point(grab.x + 40, grab.y));
  release(Point(grab.x + 40, grab.y));
  EXPECT_EQ(host.drags, 1);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied before"));
}

TEST_F(EditingToolsTest, ASelectedTransitionIsNeverDragged) {
  controller->setSelectedObjects({shape, transition}, false);
  gesture(body(*shape, 5.0), {body(*shape, 5.5)});
  EXPECT_EQ(host.drags, 1);
  EXPECT_EQ(host.draggedClips, QList<Ref<CompositionBaseObject>>{shape});
  // Only the transition selected: the drag has nothing to carry.
  controller->setSelectedObjects({transition}, false);
  press(kNothing, kShift);
  dragTo(Point(kNothing.x + 20, kNothing.y));
  release(Point(kNothing.x + 20, kNothing.y));
  EXPECT_EQ(host.drags, 1);
}

// ---- trimming ----------------------------------------------------------------------------------

TEST_F(EditingToolsTest, ATrimSnapsWithinTwoPointsPreferringStartsNeverWithShiftAndAltKeepsWholeSeconds) {
  // A clip from 2 to 4 s on lane 3 has its end trimmed towards the others (60 points per
  // second); the title starts 0.01 s after the recording and its sound end.
  host.visible = Rect(0, 0, 800, 500);
  text->setStartTime(CompositionTime(4.01));
  const auto clip = addImage(3, 2.0, 4.0, QStringLiteral("Clip"));
  struct Case {
    const char* name;
    float pointerX;
    SequencerModifiers keys;
    double edge, playhead;
    QList<double> lines;
    int outlined;
  } cases[] = {
      {"2 points from the quiet recording's start", 270 + 2, {}, 4.5, 4.5, {4.5}, 1},
      {"3 points away", 270 + 3, {}, 4.55, 4.55, {}, 0},
      {"a start and two ends in reach: the start", 240.3f, {}, 4.01, 4.01, {4.01, 4.0}, 3},
      {"Shift outlines without snapping", 240.3f, kShift, 4.005, 4.005, {}, 3},
      {"Alt: 3.4 s long becomes 3", float(5.4 * 60), kOption, 5.0, 5.4, {}, 0},
      {"Alt: a length rounding to nothing follows the pointer", float(2.3 * 60), kOption, 2.3, 2.3, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clip->setEndTime(CompositionTime(4.0));
    edit->resetCursorRects();
    const Point handle = endHandle(*clip);
    hover(handle);
    press(handle);
    ASSERT_TRUE(host.state_.isCurrentlyInTimeCropDrag);
    host.keys = c.keys;
    dragTo(Point(c.pointerX, handle.y));
    EXPECT_NEAR(clip->endTime().seconds(), c.edge, 1e-4);
    EXPECT_NEAR(controller->currentTime().seconds(), c.playhead, 1e-4);
    ASSERT_EQ(host.state_.timesToSnapTo.size(), c.lines.size());
    for (qsizetype i = 0; i < c.lines.size(); ++i) EXPECT_NEAR(host.state_.timesToSnapTo.at(i), c.lines.at(i), 1e-9);
    EXPECT_EQ(host.state_.snapToTracks.live().size(), c.outlined);
    ASSERT_FALSE(host.popups.durations.isEmpty());
    EXPECT_EQ(host.popups.durations.last(), QStringLiteral("Clip end %1").arg(clip->snapDuration()));
    EXPECT_TRUE(host.popups.durationOpen);
    release(Point(c.pointerX, handle.y));
    host.keys = {};
    EXPECT_FALSE(host.state_.isCurrentlyInTimeCropDrag);
    EXPECT_FALSE(host.popups.durationOpen);
    EXPECT_TRUE(host.state_.timesToSnapTo.isEmpty());
    EXPECT_TRUE(host.state_.snapToTracks.isEmpty());
  }
}

TEST_F(EditingToolsTest, TrimmingAClipBackedByATrackMovesItsInPoint) {
  // The recording starts at 1 s with its in point at 0; its start edge dragged to 2 s.
  gesture(startHandle(*movie), {Point(x(1.5), 40), Point(x(2.0), 40)});
  EXPECT_DOUBLE_EQ(movie->startTime().seconds(), 1.0);
  EXPECT_NEAR(movie->movieStartTime(), 1.0, 1e-4);
  EXPECT_NEAR(movie->snapStartTime().seconds(), 2.0, 1e-4);
  EXPECT_EQ(newSteps(), 1);
  um->undo();
  EXPECT_DOUBLE_EQ(movie->movieStartTime(), 0.0);
}

TEST_F(EditingToolsTest, AStartDraggedIntoOneClipOfItsLaneMakesATransitionOnRelease) {
  host.visible = Rect(0, 0, 800, 500);
  const auto a = addImage(3, 0.0, 3.0, QStringLiteral("A"));
  const auto b = addImage(3, 4.0, 7.0, QStringLiteral("B"));
  const Point handle = startHandle(*b);
  // Each step looks for the clip around the edge as it was before the step.
  gesture(handle, {Point(x(3.5), handle.y), Point(x(2.0), handle.y), Point(x(2.0), handle.y)});
  EXPECT_NEAR(b->startTime().seconds(), 2.0, 1e-4);
  ASSERT_TRUE(b->hasFromTransition());
  const auto made = std::dynamic_pointer_cast<CompositionTransition>(b->fromTransition());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->fromObject(), a);
  EXPECT_EQ(made->containerTrack(), b->containerTrack());
  EXPECT_NEAR(made->transitionStartTimeInGlobalTime().seconds(), 2.0, 1e-4);
  EXPECT_NEAR(made->transitionEndTimeInGlobalTime().seconds(), 3.0, 1e-4);
  // The trim and the transition are one undo step.
  EXPECT_EQ(newSteps(), 1);
  um->undo();
  EXPECT_FALSE(b->hasFromTransition());
  EXPECT_FALSE(container->objects().contains(made));
  EXPECT_DOUBLE_EQ(b->startTime().seconds(), 4.0);

  // With two clips there, none.
  addImage(3, 1.0, 3.5, QStringLiteral("C"));
  gesture(startHandle(*b), {Point(x(3.8), handle.y), Point(x(2.5), handle.y), Point(x(2.5), handle.y)});
  EXPECT_FALSE(b->hasFromTransition());

  // Dragged in and back out again before the release: the clips no longer overlap, so no
  // transition of no length is made.
  b->setStartTime(CompositionTime(4.0));
  container->removeObject(container->objects().last().get());  // C
  edit->resetCursorRects();
  gesture(startHandle(*b), {Point(x(3.5), handle.y), Point(x(2.5), handle.y), Point(x(2.5), handle.y),
                            Point(x(3.6), handle.y)});
  EXPECT_FALSE(b->hasFromTransition());
}

TEST_F(EditingToolsTest, APressOnAHandleWhoseEdgeGainedATransitionBeepsAndTrimsNothing) {
  host.visible = Rect(0, 0, 800, 500);
  const auto a = addImage(3, 0.0, 3.0, QStringLiteral("A"));
  const auto b = addImage(3, 2.0, 7.0, QStringLiteral("B"));
  hover(startHandle(*b));
  ASSERT_TRUE(edit->currentDraggingHandle());
  // The transition comes after the areas were built.
  auto t = alloc<CompositionTransition>();
  t->initWithStartObjectAndEndObject(a, b, container);
  t->setContainerTrack(b->containerTrack());
  container->addObjectAndAssignFreeTrackID(t, false);
  t->setupTimes();
  press(startHandle(*b));
  EXPECT_EQ(host.beeps, 1);
  EXPECT_FALSE(host.state_.isCurrentlyInTimeCropDrag);
  dragTo(Point(x(4.0), startHandle(*b).y));
  release(Point(x(4.0), startHandle(*b).y));
  EXPECT_DOUBLE_EQ(b->startTime().seconds(), 2.0);
  EXPECT_TRUE(host.popups.durations.isEmpty());
}

// ---- triggered states -------------------------------------------------------------------------

TEST_F(EditingToolsTest, AClickInTheBandMakesATwoSecondStateWhereOneFits) {
  // A movie clip's state is selected and its configuration opens.
  gesture(band(*movie, 1.2), {});
  EXPECT_EQ(statesOf(*movie), (QList<std::pair<double, double>>{{1.2, 3.2}}));
  ASSERT_TRUE(host.state_.selectedTriggeredState.lock());
  EXPECT_DOUBLE_EQ(host.state_.selectedTriggeredState.lock()->globalStartTime(), 1.2);
  EXPECT_EQ(host.popups.opened, QStringList{"state 1.2-3.2"});
  // A click 0.1 s before it: 2 seconds do not fit.
  gesture(band(*movie, 1.1), {});
  EXPECT_EQ(statesOf(*movie).size(), 1);

  // A mute phase opens nothing.
  sound->removeTriggeredState(mute.get());
  edit->resetCursorRects();
  host.popups.opened.clear();
  gesture(band(*sound, 1.4), {});
  EXPECT_EQ(statesOf(*sound), (QList<std::pair<double, double>>{{1.4, 3.4}}));
  EXPECT_TRUE(host.popups.opened.isEmpty());
}

TEST_F(EditingToolsTest, ADragInTheBandMakesAStateOnlyOverFreeTimeInsideTheClip) {
  // Leftwards from 3.5 s to 2.0 s: the left edge follows the pointer; one undo step.
  gesture(band(*movie, 3.5), {band(*movie, 3.4), band(*movie, 2.6), band(*movie, 2.0)});
  EXPECT_EQ(statesOf(*movie).size(), 1);
  EXPECT_NEAR(statesOf(*movie).value(0).first, 2.0, 1e-4);
  EXPECT_NEAR(statesOf(*movie).value(0).second, 3.5, 1e-4);
  EXPECT_EQ(host.popups.opened.size(), 1);
  EXPECT_TRUE(host.cursors.isEmpty());
  EXPECT_EQ(newSteps(), 1);
  um->undo();
  EXPECT_TRUE(statesOf(*movie).isEmpty());

  // Across a state: nothing, until the span is free again.
  movie->addNewTriggeredStateAtGlobalStartTime(1.2, 2.2);
  edit->resetCursorRects();
  settle();
  hover(band(*movie, 3.5));
  press(band(*movie, 3.5));
  dragTo(band(*movie, 1.5));
  EXPECT_EQ(statesOf(*movie).size(), 1);
  dragTo(band(*movie, 2.3));
  release(band(*movie, 2.3));
  ASSERT_EQ(statesOf(*movie).size(), 2);
  EXPECT_NEAR(statesOf(*movie).value(1).first, 2.3, 1e-4);

  // Past the clip's end: nothing.
  sound->removeTriggeredState(mute.get());
  edit->resetCursorRects();
  gesture(band(*sound, 3.0), {band(*sound, 4.5)});
  EXPECT_TRUE(statesOf(*sound).isEmpty());
}

TEST_F(EditingToolsTest, HandlesResizeWithinTheClipAndMovesStopShortOfTheStateInTheWay) {
  const auto first = movie->addNewTriggeredStateAtGlobalStartTime(1.0, 2.0);
  const auto second = movie->addNewTriggeredStateAtGlobalStartTime(3.0, 4.0);
  edit->resetCursorRects();
  settle();
  const auto handles = g().triggeredStateHandles(*first);
  const Point right(handles[1].midX(), handles[1].midY());

  // The right handle into the next state: nothing moves, that state is shown in the way.
  hover(right);
  press(right);
  ASSERT_TRUE(edit->currentEventTriggeredStateHandle());
  dragTo(band(*movie, 2.5));
  EXPECT_NEAR(first->globalEndTime(), 2.5, 1e-4);
  dragTo(band(*movie, 3.4));
  EXPECT_NEAR(first->globalEndTime(), 2.5, 1e-4);
  EXPECT_EQ(host.state_.triggeredStateInTheWay.lock(), second);
  EXPECT_EQ(host.cursors, QList<SequencerCursor>{SequencerCursor::ResizeLeftRight});
  release(band(*movie, 3.4));
  EXPECT_TRUE(host.cursors.isEmpty());
  EXPECT_TRUE(host.state_.triggeredStateInTheWay.expired());
  um->undo();
  EXPECT_NEAR(first->globalEndTime(), 2.0, 1e-4);

  // The body moved right by 1.5 s runs into the state at 3.0 s: it stops 0.01 s before it.
  edit->resetCursorRects();
  hover(band(*movie, 1.5));
  press(band(*movie, 1.5));
  EXPECT_EQ(host.state_.selectedTriggeredState.lock(), first);
  dragTo(band(*movie, 3.0));
  EXPECT_EQ(host.cursors, QList<SequencerCursor>{SequencerCursor::ClosedHand});
  release(band(*movie, 3.0));
  EXPECT_NEAR(first->globalStartTime(), 1.99, 1e-4);
  EXPECT_NEAR(first->globalEndTime(), 2.99, 1e-4);
  // The right handle beyond the clip's visible end leaves the edge where it was.
  edit->resetCursorRects();
  const auto h2 = g().triggeredStateHandles(*second);
  gesture(Point(h2[1].midX(), h2[1].midY()), {band(*movie, 4.6)});
  EXPECT_NEAR(second->globalEndTime(), 4.0, 1e-4);
}

// ---- ending gestures ---------------------------------------------------------------------------

TEST_F(EditingToolsTest, ACancelEndsTheGestureAsItsReleaseAndItsLateEventsAreIgnored) {
  const int level = um->groupingLevel();
  hover(endHandle(*shape));
  press(endHandle(*shape));
  dragTo(Point(x(6.5), endHandle(*shape).y));
  EXPECT_EQ(um->groupingLevel(), level + 1);
  edit->cancelGesture();  // Escape, focus loss or the window closing
  EXPECT_EQ(um->groupingLevel(), level);
  EXPECT_FALSE(host.state_.isCurrentlyInTimeCropDrag);
  EXPECT_FALSE(host.popups.durationOpen);
  dragTo(Point(x(7.5), endHandle(*shape).y));
  release(Point(x(7.5), endHandle(*shape).y));
  EXPECT_NEAR(shape->endTime().seconds(), 6.5, 1e-4);
  EXPECT_EQ(newSteps(), 1);
}

}  // namespace
}  // namespace tvx::test
