// The timeline ruler and the track header without widgets, on a real document: the scale at each
// zoom, the time labels, the playhead's triangle; clicks, double clicks, mark drags (one undo step,
// closed however the gesture ends) and the context menu; the header's rectangles, lanes under a
// point, toggles, the handle's drag threshold, tool tips and the lane reorder it leads to.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "../../../support/editor/EditorDocumentSetup.h"
#include "../../../support/lib/TestSupport.h"
#include "composition/CompositionChapterMark.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionUndoManager.h"
#include "editor/timeline/core/CompositionSequencerViewController.h"
#include "editor/timeline/core/TimelineRuler.h"
#include "editor/timeline/core/TrackHeader.h"
#include "platform/foundation/Strings.h"

namespace tvx::test {
namespace {

using timeline::RulerMark;

// ---- the scale ---------------------------------------------------------------------------------

TEST(TimelineRulerScale, LabelsStandAtLeastFiftyPointsApartOnPowersOfTwoSeconds) {
  // Spacing begins at one second and doubles until neighbouring labels are at least 50 points
  // apart. At 10 points per second, 4 s would give 40 points, so 8 s and 80 points are expected;
  // at 25, 2 s gives exactly 50, which is enough. At 100 the interval stays at 1 s and isn't
  // divided further.
  struct Case {
    double pps;
    double seconds;   // between labels
    float spacing;    // points between labels
    // A fifth of the label spacing, cut to a whole point.
    int minorStep;    // points between minor ticks
  } cases[] = {
      {60, 1, 60, 12},
      {10, 8, 80, 16},
      {1, 64, 64, 12},  // 12.8 truncated from each label's x
      {100, 1, 100, 20},
      {25, 2, 50, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pps);
    const QList<RulerMark> marks = timeline::rulerMarks(c.pps, 0, 1000, 0, 1000);
    ASSERT_GE(marks.size(), 3);
    EXPECT_EQ(marks[0].seconds, 0);
    EXPECT_EQ(marks[1].seconds, c.seconds);
    EXPECT_FLOAT_EQ(marks[1].x - marks[0].x, c.spacing);
    // Tick positions are truncated, not the step: at 1 point per second the second label stands at
    // 64 and its first tick at int(76.8) = 76, which leaves 12.
    EXPECT_EQ(marks[1].minorX[0] - marks[1].majorX, c.minorStep);
    // The fourth tick is worked out from the label's x, not by adding up truncated steps. At 1
    // point per second that is int(64 + 51.2) = 115, where four steps of 12 would end at 112.
    EXPECT_EQ(marks[1].minorX[3], int(marks[1].x + 4 * 0.2f * timeline::rulerScale(c.pps).labelSpacing));
  }
}

TEST(TimelineRulerScale, ScrolledAndPartialRedrawsGiveTheSameLabelsAtShiftedPositions) {
  // At 60 points per second scrolled by 90: the label of 2 s stands at 30.
  const QList<RulerMark> marks = timeline::rulerMarks(60, 90, 600, 0, 600);
  // Looked up by its time and not by index, because the scroll decides which label comes first in
  // the list.
  const auto two = std::find_if(marks.begin(), marks.end(), [](const RulerMark& m) { return m.seconds == 2; });
  ASSERT_NE(two, marks.end());
  EXPECT_FLOAT_EQ(two->x, 30);
  // 1 s (x -30) still shows its minor ticks; 0 s (x -90) reaches nothing.
  EXPECT_EQ(marks.first().seconds, 1);
  // A redraw of 100 to 200 only takes the labels that can reach it.
  QList<int> seconds;
  // With the scroll of 90, the labels of 3, 4 and 5 s stand at 90, 150 and 210. The one at 210 is
  // expected although it lies 10 points past the redrawn range, while 2 s at 30 has its last minor
  // tick at 78 and is left out.
  for (const auto& m : timeline::rulerMarks(60, 90, 600, 100, 200)) seconds << m.seconds;
  EXPECT_EQ(seconds, (QList<int>{3, 4, 5}));
}

TEST(TimelineRulerScale, TimeLabelsUseMinutesAndSecondsBelowAnHour) {
  EXPECT_EQ(timeline::rulerLabelText(5), "00:05");
  EXPECT_EQ(timeline::rulerLabelText(75), "01:15");
  EXPECT_EQ(timeline::rulerLabelText(3600), "01:00:00");
  // One point per second puts a label at each multiple of 64 s. 3584 s is the last multiple below
  // an hour and the next is 3648 s, so a single redraw holds both text formats, and the hour field
  // appears with the first label that needs it.
  const QList<RulerMark> hour = timeline::rulerMarks(1, 3550, 200, 0, 200);
  const auto it = std::find_if(hour.begin(), hour.end(), [](const RulerMark& m) { return m.seconds == 3584; });
  ASSERT_NE(it, hour.end());
  EXPECT_EQ(it->text, "59:44");
  ASSERT_NE(it + 1, hour.end());
  EXPECT_EQ((it + 1)->text, "01:00:48");
}

TEST(TimelineRulerScale, ThePlayheadPointsDownAtItsWholePixel) {
  // 1.26 s at 100 points per second: x 126 on the pixel, the tip 2 above the lower edge.
  const auto t = timeline::playheadTriangle(100, 1.26, 0);
  // The half point centres the shape on pixel 126. The upper corners lie 8 points to either side
  // and 12 above the tip.
  EXPECT_EQ(t[0], Point(126.5f, 22));
  EXPECT_EQ(t[1], Point(118.5f, 10));
  EXPECT_EQ(t[2], Point(134.5f, 10));
  // The scroll is subtracted before the half point is added: 126 - 26 + 0.5 = 100.5.
  EXPECT_EQ(timeline::playheadTriangle(100, 1.26, 26)[0].x, 100.5f);
}

// ---- the ruler's gestures ------------------------------------------------------------------------

class FakeRulerHost : public timeline::TimelineRulerHost {
 public:
  // The document is held weakly, so the fake doesn't prolong its life past the fixture's
  // tear-down; once it is gone the ruler gets null.
  Ref<CompositionDocument> document() const override { return document_.lock(); }
  double pixelsPerSecond() const override { return pps; }
  float visibleOriginX() const override { return V; }
  double currentTime() const override { return time; }
  // Records the request without changing the time field, so currentTime() keeps its value and a
  // test reads the playhead's moves from the list alone.
  void setCurrentTimeManually(double t) override { moves << t; }
  void showChapterMarkInspectorForMark(const Ref<CompositionChapterMark>& mark) override { opened << mark; }
  void setNeedsDisplay() override { ++redraws; }

  WeakRef<CompositionDocument> document_;
  double pps = 60;
  float V = 0;
  double time = 0;
  QList<double> moves;
  QList<Ref<CompositionChapterMark>> opened;
  int redraws = 0;
};

// Holds a ruler on a real document with a fake host. Tests feed it x positions in view points; at
// the default 60 points per second and no scroll, x / 60 is the time in seconds.
class TimelineRulerTest : public ::testing::Test {
 protected:
  // The host must have its document before the ruler is made and starts observing. The shape is
  // there to give the composition an end, which limits the playhead, and settle() then drops the
  // undo steps of this preparation.
  void SetUp() override {
    setup.setUp();
    host.document_ = setup.document;
    // The composition ends at 10 s.
    shape = alloc<CompositionShapeObject>();
    shape->initWithCompositionObjectsContainer(setup.container);
    shape->setStartTimeEndTime(CompositionTime(0), CompositionTime(10));
    setup.container->addObject(shape);
    ruler = std::make_unique<timeline::TimelineRuler>(host);
    ruler->registerObservers(setup.document);
    settle();
  }
  // Each gesture comes in its own passes of the event loop: the pass's undo group closes first.
  void settle() {
    // Draining comes first because the group of the current pass is still open until the event
    // loop runs. With the stack emptied afterwards, canUndo() answers for the test's own gestures.
    drainEvents();
    undo()->removeAllActions();
  }
  void TearDown() override {
    // The ruler refers to the host and observes the document, so it goes before the document is
    // torn down. Tests that have already destroyed it are no problem, as resetting an empty
    // pointer does nothing.
    ruler.reset();
    setup.tearDown();
  }
  UndoManager* undo() { return setup.document->undoManager(); }
  // Creating and naming the mark are settled away, so a later undo() reaches the gesture under
  // test and not the mark's creation.
  Ref<CompositionChapterMark> addMark(double t, const QString& name) {
    auto m = setup.container->createChapterMarkAtTime(CompositionTime(t));
    m->setName(name);
    settle();
    return m;
  }
  // A point inside the mark's label.
  float labelX(const CompositionChapterMark& m) { return ruler->layout().rectForMark(m).x() + 3; }

  EditorDocumentSetup setup;
  FakeRulerHost host;
  Ref<CompositionShapeObject> shape;
  std::unique_ptr<timeline::TimelineRuler> ruler;
};

TEST_F(TimelineRulerTest, ClicksAndDragsMoveThePlayheadButNotPastTheEnd) {
  host.V = 120;  // scrolled by 2 s
  ruler->mouseDown(60, 1);
  ruler->mouseDragged(300);
  ruler->mouseDragged(900);  // 17 s
  ruler->mouseUp();
  // View x plus scroll, divided by the zoom: (60 + 120) / 60 = 3 s, (300 + 120) / 60 = 7 s, and 17
  // s is held at the composition's end of 10 s. Moving the playhead leaves nothing to undo.
  EXPECT_EQ(host.moves, (QList<double>{3, 7, 10}));
  EXPECT_FALSE(undo()->canUndo());
}

TEST_F(TimelineRulerTest, ADoubleClickPastTheEndMakesAMarkThereAndOpensItsNamePopup) {
  // The click count is what turns the second press into a double click. The mark's time is 900 /
  // 60 = 15 s: unlike the playhead, a mark isn't held at the end of the composition.
  ruler->mouseDown(900, 1);
  ruler->mouseDown(900, 2);
  ruler->mouseUp();
  ASSERT_EQ(setup.container->chapterMarks().size(), 1);
  const auto mark = setup.container->chapterMarks().first();
  EXPECT_DOUBLE_EQ(mark->time().seconds(), 15);
  EXPECT_EQ(mark->name(), localizedString(QStringLiteral("New_ChapterMark")));
  EXPECT_EQ(host.opened, (QList<Ref<CompositionChapterMark>>{mark}));
  // The ruler keeps its own list of marks, which has to follow the container both when the mark is
  // made and when undo takes it away.
  EXPECT_EQ(ruler->cachedChapterMarks(), (QList<Ref<CompositionChapterMark>>{mark}));
  // The first click of the pair put the playhead at the end.
  EXPECT_EQ(host.moves, (QList<double>{10}));
  // Closes the undo group of this pass, so that undo() takes back the whole creation.
  drainEvents();
  undo()->undo();
  EXPECT_TRUE(setup.container->chapterMarks().isEmpty());
  EXPECT_TRUE(ruler->cachedChapterMarks().isEmpty());
}

TEST_F(TimelineRulerTest, ADoubleClickOnAMarkOpensItsPopupAndMakesNoOther) {
  const auto mark = addMark(2, QStringLiteral("Intro"));
  ruler->mouseDown(labelX(*mark), 1);
  ruler->mouseUp();
  ruler->mouseDown(labelX(*mark), 2);
  ruler->mouseUp();
  EXPECT_EQ(setup.container->chapterMarks().size(), 1);
  EXPECT_EQ(host.opened, (QList<Ref<CompositionChapterMark>>{mark}));
  // A press on a label takes hold of the mark and leaves the playhead alone, even for the first
  // click of the pair.
  EXPECT_TRUE(host.moves.isEmpty());
}

TEST_F(TimelineRulerTest, AMarkDragKeepsItsGripStopsAtZeroAndIsOneUndoStep) {
  const auto mark = addMark(2, QStringLiteral("Intro"));
  // Kept from before the drag, since labelX() would follow the moving mark. The offset inside the
  // label is preserved, so 60 points of pointer travel are exactly one second of mark travel.
  const float grip = labelX(*mark);
  ruler->mouseDown(grip, 1);
  ruler->mouseDragged(grip + 60);
  EXPECT_TRUE(ruler->hasBegunUndoGrouping());
  EXPECT_DOUBLE_EQ(mark->time().seconds(), 3);
  ruler->mouseDragged(grip - 90);  // 0.5 s
  ruler->mouseDragged(grip - 180);  // -1 s: refused, the mark stays at 0.5 s
  // A move below zero is dropped whole instead of being limited to 0, so the last accepted time
  // stays.
  EXPECT_DOUBLE_EQ(mark->time().seconds(), 0.5);
  ruler->mouseUp();
  EXPECT_FALSE(ruler->hasBegunUndoGrouping());
  EXPECT_EQ(undo()->groupingLevel(), 0);
  EXPECT_TRUE(host.moves.isEmpty());
  // No event loop pass is needed here, because the ruler has closed its own group at the release.
  // A single undo crosses both accepted moves, 3 s and 0.5 s, back to 2 s.
  undo()->undo();
  EXPECT_DOUBLE_EQ(mark->time().seconds(), 2);
  EXPECT_FALSE(undo()->canUndo());
}

TEST_F(TimelineRulerTest, ACancelledMarkDragClosesItsUndoGroup) {
  const auto a = addMark(2, QStringLiteral("A"));
  const auto b = addMark(4, QStringLiteral("B"));
  ruler->mouseDown(labelX(*a), 1);
  // 240 points are 4 s, which takes A from 2 s to 6 s, beyond B at 4 s.
  ruler->mouseDragged(labelX(*a) + 240);  // past B
  ruler->cancelTracking();  // focus loss or the window closing: no release comes
  EXPECT_EQ(undo()->groupingLevel(), 0);
  // Cancelling ends the gesture but keeps the mark where it was dragged. The cached list is in
  // time order, so A now follows B.
  EXPECT_EQ(ruler->cachedChapterMarks(), (QList<Ref<CompositionChapterMark>>{b, a}));
  EXPECT_FALSE(ruler->draggingChapterMark());
  undo()->undo();
  EXPECT_DOUBLE_EQ(a->time().seconds(), 2);
  // A new press after a lost release starts afresh.
  ruler->mouseDown(labelX(*b), 1);
  ruler->mouseDragged(labelX(*b) + 60);
  // Destroying the ruler in the middle of a drag must close the group too; left open, it would
  // take in later edits of the document.
  ruler.reset();  // the ruler goes with the window
  EXPECT_EQ(undo()->groupingLevel(), 0);
}

TEST_F(TimelineRulerTest, TheContextMenuRemovesTheMarkUnderThePointerOnly) {
  const auto a = addMark(2, QStringLiteral("A"));
  addMark(6, QStringLiteral("B"));
  // x 240 is 4 s, clear of both labels at 2 s and 6 s, and there the ruler offers no menu at all.
  EXPECT_FALSE(ruler->menuForX(240));  // between the marks
  const auto menu = ruler->menuForX(labelX(*a));
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->items.size(), 1);
  EXPECT_EQ(menu->items[0].title, "Remove Chapter Mark");
  EXPECT_TRUE(menu->title.isEmpty());
  // The item carries the mark it was built for, so perform() acts on that mark and needs no
  // pointer position.
  EXPECT_EQ(menu->items[0].representedObject, a);
  menu->items[0].perform();
  EXPECT_FALSE(setup.container->chapterMarks().contains(a));
  EXPECT_EQ(ruler->cachedChapterMarks().size(), 1);
  drainEvents();
  undo()->undo();
  EXPECT_EQ(ruler->cachedChapterMarks().size(), 2);
}

TEST_F(TimelineRulerTest, RenamingACachedMarkRedrawsTheRuler) {
  const auto a = addMark(2, QStringLiteral("A"));
  const int before = host.redraws;
  a->setName(QStringLiteral("Renamed"));
  // Compared with a count taken after the mark was added, and with "greater than", since one
  // rename may ask for more than one redraw.
  EXPECT_GT(host.redraws, before);
  ruler->removeObservers();
  const int after = host.redraws;
  a->setName(QStringLiteral("Again"));
  addMark(3, QStringLiteral("C"));
  // After removeObservers() neither a rename nor a new mark in the container may reach the host.
  EXPECT_EQ(host.redraws, after);
}

// ---- the track header ----------------------------------------------------------------------------

const timeline::TrackHeaderImageSizes kImages{Size(18, 11), Size(12, 14), Size(16, 9)};

// Lanes are 106 high and begin below a band of 24, so lane 2 starts at 24 + 2 * 106 = 236. The
// images are centred across the width of 30: the eye 10 below the lane's top, the padlock 10 above
// its bottom, the handle in the middle.
TEST(TrackHeaderGeometryTest, LanesFollowTheVerticalScrollBelowTheBand) {
  const timeline::TrackHeaderGeometry g(Size(30, 400), 0, kImages);
  EXPECT_EQ(g.rectForTrack(2), Rect(0, 236, 30, 106));
  EXPECT_EQ(g.enabledImageRectForTrackID(2), Rect(6, 246, 18, 11));
  EXPECT_EQ(g.trackLockedImageRectForTrackID(2), Rect(9, 318, 12, 14));
  EXPECT_EQ(g.dragHandleRectForTrackID(2), Rect(7, 284.5f, 16, 9));
  const timeline::TrackHeaderGeometry scrolled(Size(30, 400), 130, kImages);
  EXPECT_EQ(scrolled.rectForTrack(2), Rect(0, 106, 30, 106));
  struct Case {
    float vy, y;
    int lane;
  } cases[] = {
      {0, 5, 0},      // the band, not scrolled: lane 0
      {0, 129, 0},    {0, 130, 1}, {0, 236, 2},
      {130, 5, 1},    // the band over lane 1 scrolled under it
      {130, 106, 2},
  };
  // The lane is (y + scroll - 24) / 106 rounded down: with a scroll of 130, y 5 gives 111 / 106,
  // lane 1. Unscrolled, y 5 would be negative and is held at lane 0.
  for (const Case& c : cases)
    EXPECT_EQ(timeline::TrackHeaderGeometry(Size(30, 400), c.vy, kImages).trackAtPoint(Point(10, c.y)), c.lane)
        << c.vy << " " << c.y;
  // The argument caps the second number: 9 leaves it at 5, while 3 brings it down to 3. Scrolled
  // by 250, the first lane is (250 - 24) / 106 = 2.1, so 2.
  EXPECT_EQ(g.visibleLanes(9), std::make_pair(0, 5));
  EXPECT_EQ(g.visibleLanes(3), std::make_pair(0, 3));
  EXPECT_EQ(timeline::TrackHeaderGeometry(Size(30, 400), 250, kImages).visibleLanes(20), std::make_pair(2, 7));
}

// Lane 2 has its eye at y 246 to 257, the handle at 284.5 to 293.5 and the padlock at 318 to 332.
// Several rows set the flag of the other control, so a key chosen from the wrong flag shows up.
// Points beside or between the images give an empty key.
TEST(TrackHeaderGeometryTest, ToolTipsNameTheControlUnderThePoint) {
  const timeline::TrackHeaderGeometry g(Size(30, 400), 0, kImages);
  struct Case {
    Point p;
    bool disabled, locked;
    QString key;
  } cases[] = {
      {Point(15, 290), false, false, timeline::kDragHandleToolTipKey},
      {Point(15, 250), true, false, timeline::kDisabledToolTipKey},
      {Point(15, 250), false, true, timeline::kEnabledToolTipKey},
      {Point(15, 325), false, true, timeline::kLockedToolTipKey},
      {Point(15, 325), true, false, timeline::kUnlockedToolTipKey},
      {Point(2, 250), false, false, QString()},
      {Point(15, 270), false, false, QString()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(g.toolTipKeyAtPoint(2, c.p, c.disabled, c.locked), c.key) << c.p.x << "," << c.p.y;
}

// Logs what the header asks for in order, so tests can compare the sequence of requests and not
// just the final state.
class FakeHeaderHost : public timeline::TrackHeaderHost {
 public:
  Ref<CompositionObjectsContainer> container() const override { return container_.lock(); }
  // Passes the lane on when a pane is attached, because the pane needs it later for the drop;
  // without one it is just logged. -1 means that no lane is being dragged.
  void setDragStartTrackID(int id) override {
    if (auto p = pane.lock()) p->setDragStartTrackID(id);
    log << QStringLiteral("start %1").arg(id);
  }
  void setDragDropReorderTargetTrack(int lane) override { log << QStringLiteral("mark %1").arg(lane); }
  void makeSequencerFirstResponder() override { log << "focus"; }
  void setNeedsDisplay() override {}
  WeakRef<CompositionObjectsContainer> container_;
  WeakRef<CompositionSequencerViewController> pane;
  QStringList log;
};

// Gives the header six occupied lanes. Since each shape is named and indexed by its first lane, a
// reorder can be read from where the shapes end up.
class TrackHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup.setUp();
    host.container_ = setup.container;
    // One shape on each of the lanes 0 to 5, named by its lane.
    for (int lane = 0; lane <= 5; ++lane) {
      auto s = alloc<CompositionShapeObject>();
      s->initWithCompositionObjectsContainer(setup.container);
      s->setStartTimeEndTime(CompositionTime(0), CompositionTime(3));
      s->setName(QString::number(lane));
      s->setContainerTrack(setup.container->trackByNumber(lane));
      setup.container->addObjectAndAssignFreeTrackID(s, false);
      shapes.append(s);
    }
    setup.container->recacheObjectsAndTransitions();
    // Confirms that the shapes kept the lanes they were given; the tests rely on 5 being the last
    // lane and 6 having no track.
    ASSERT_EQ(setup.container->maxTrackID(), 5);
    drainEvents();
    setup.document->undoManager()->removeAllActions();
  }
  void TearDown() override { setup.tearDown(); }
  timeline::TrackHeaderGeometry geometry() const { return timeline::TrackHeaderGeometry(Size(30, 700), 0, kImages); }

  EditorDocumentSetup setup;
  FakeHeaderHost host;
  QList<Ref<CompositionShapeObject>> shapes;
};

TEST_F(TrackHeaderTest, TheEyeAndThePadlockToggleTheirLaneAsUndoableSteps) {
  timeline::TrackHeader header(host);
  const auto g = geometry();
  header.mouseDown(g, Point(15, g.enabledImageRectForTrackID(1).midY()));
  EXPECT_TRUE(setup.container->trackIsDisabled(1));
  drainEvents();  // each click is its own pass of the event loop
  header.mouseDown(g, Point(15, g.trackLockedImageRectForTrackID(3).midY()));
  EXPECT_TRUE(setup.container->trackIsLocked(3));
  // Neither the eye nor the padlock arms a drag, so the log holds two focus requests and no
  // "start" entry.
  EXPECT_EQ(header.dragStartTrackID(), -1);
  EXPECT_EQ(host.log, (QStringList{"focus", "focus"}));
  drainEvents();
  auto* undo = setup.document->undoManager();
  // Undo runs backwards, so the padlock, clicked last, is released first and the eye needs a
  // second step.
  undo->undo();
  EXPECT_FALSE(setup.container->trackIsLocked(3));
  undo->undo();
  EXPECT_FALSE(setup.container->trackIsDisabled(1));
}

TEST_F(TrackHeaderTest, BelowTheLastLaneNothingTogglesAndTheFocusStays) {
  timeline::TrackHeader header(host);
  const timeline::TrackHeaderGeometry g = geometry();
  // Lane 6 has no track: its eye, handle and padlock places do nothing.
  for (const Rect& r : {g.enabledImageRectForTrackID(6), g.dragHandleRectForTrackID(6), g.trackLockedImageRectForTrackID(6)})
    header.mouseDown(g, Point(r.midX(), r.midY()));
  EXPECT_TRUE(host.log.isEmpty());
  EXPECT_TRUE(setup.container->disabledTracks().isEmpty());
  EXPECT_FALSE(setup.container->trackIsLocked(5));
  EXPECT_EQ(header.dragStartTrackID(), -1);
}

TEST_F(TrackHeaderTest, TheHandleArmsALaneDragThatStartsPastFourPoints) {
  timeline::TrackHeader header(host);
  const auto g = geometry();
  const Rect handle = g.dragHandleRectForTrackID(2);
  const Point p(handle.midX(), handle.midY());
  header.mouseDown(g, p);
  EXPECT_EQ(header.dragStartTrackID(), 2);
  EXPECT_EQ(host.log, (QStringList{"start 2", "focus"}));
  // The distance must exceed 4 in a straight line: exactly 4 isn't enough, (2.8, 2.8) is 3.96 and
  // fails, and (3, 3) is 4.24 and starts the drag.
  EXPECT_FALSE(header.mouseDraggedStartsLaneDrag(Point(p.x + 4, p.y)));
  EXPECT_FALSE(header.mouseDraggedStartsLaneDrag(Point(p.x + 2.8f, p.y + 2.8f)));
  EXPECT_TRUE(header.mouseDraggedStartsLaneDrag(Point(p.x + 3, p.y + 3)));
  EXPECT_FALSE(header.mouseDraggedStartsLaneDrag(Point(p.x, p.y + 40)));  // once per press
  header.cancelOperation();
  EXPECT_EQ(header.dragStartTrackID(), -1);
  // Skips the two entries of the press. Cancelling clears both the dragged lane and the drop mark
  // at the host.
  EXPECT_EQ(host.log.mid(2), (QStringList{"start -1", "mark -1"}));
  // A press away from a handle arms nothing.
  header.mouseDown(g, Point(2, p.y));
  EXPECT_FALSE(header.mouseDraggedStartsLaneDrag(Point(40, p.y + 40)));
}

TEST_F(TrackHeaderTest, ADropInTheLowerHalfOfLaneFourMovesLaneTwoToFive) {
  auto pane = alloc<CompositionSequencerViewController>();
  pane->setDocument(setup.document);
  // Must be set before the press, which hands the dragged lane to the pane through the host; the
  // pane reads it again at the drop.
  host.pane = pane;
  timeline::TrackHeader header(host);
  const auto g = geometry();
  const Rect handle = g.dragHandleRectForTrackID(2);
  header.mouseDown(g, Point(handle.midX(), handle.midY()));
  ASSERT_EQ(pane->dragStartTrackID(), 2);
  // Resting in the upper half of lane 2 or the lower half of lane 1 targets lane 2: nothing moves.
  for (float lane : {2.2f, 1.8f})
    EXPECT_FALSE(pane->performTrackDragDropOperation(g.laneY(g.rectForTrack(0).minY() + 106 * lane)));
  EXPECT_EQ(shapes[2]->containerTrack()->trackNumber(), 2);
  // 80 is past the middle of a lane at 53, so the target is the next lane, 5. Lane 2 is taken out
  // and put in there, which moves lanes 3, 4 and 5 up by one.
  EXPECT_TRUE(pane->performTrackDragDropOperation(g.laneY(g.rectForTrack(4).minY() + 80)));
  EXPECT_EQ(shapes[2]->containerTrack()->trackNumber(), 5);
  EXPECT_EQ(shapes[5]->containerTrack()->trackNumber(), 4);
  EXPECT_EQ(shapes[3]->containerTrack()->trackNumber(), 2);
  drainEvents();
  setup.document->undoManager()->undo();
  EXPECT_EQ(shapes[2]->containerTrack()->trackNumber(), 2);
  pane->removeAllBindings();
}

}  // namespace
}  // namespace tvx::test
