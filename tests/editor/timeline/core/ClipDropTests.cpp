// The timeline as a drop destination, headless: the collision table and snapping of dragged
// clips, moves and copies with their undo and transitions, recordings, images and files from the
// libraries and other programs, effects, and payloads that fail their checks. A real document and
// window controller; a host that stands in for the view and records what it was asked.
//
// At 60 points per second (lane n from y = 106 n):
//   lane 0  shape A      0.0 –  3.0 s     shape B     4.0 –  6.0 s
//   lane 1  recording M 10.0 – 13.0 s
//   lane 2  its sound S 10.0 – 13.0 s (dependent of M)
//   lane 3  shape C     20.0 – 21.5 s     shape L    30.0 – 37.0 s
//   lane 4  recording Q  0.0 –  3.0 s (no sound)
//   lane 5  shape P      0.0 –  3.0 s     shape R     2.5 –  6.0 s, a ripple transition P → R

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "../../../support/editor/EditorDocumentSetup.h"
#include "../../../support/lib/TestSupport.h"
#include "RecordingBuilder.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTransition.h"
#include "composition/CompositionUndoManager.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/timeline/core/ClipMoveAndCopy.h"
#include "editor/timeline/core/SequencerDropTarget.h"
#include "editor/timeline/core/TimelineGeometry.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/audio/AudioTypes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"

namespace tvx::test {
namespace {

using timeline::DragOperation;
namespace pb = pasteboard;

// Stands between the drop target and the real document: the target reads geometry, selection
// context and the Alt state through it and writes its hover results into state_, where the tests
// read them. Container, window and document are held weakly, so the host does not keep them alive
// past the fixture's tear-down; the getters then return null.
class FakeDropHost : public timeline::SequencerDropHost {
 public:
  Ref<CompositionObjectsContainer> container() const override { return container_.lock(); }
  std::shared_ptr<CompositionWindowController> windowController() const override { return window_.lock(); }
  timeline::SequencerViewState& state() override { return state_; }
  // Must agree with the factor 60 in at(): one point is 1/60 s, and the snapping tests give their
  // distances in points on that basis.
  double pixelsPerSecond() const override { return 60; }
  // At 60 points per second this covers 0 to 20 s. Several drags start outside it on purpose or by
  // necessity of the scene: C pressed at 20.5 s lies at x = 1230, and lane 8 at y = 888.
  Rect documentVisibleRect() const override { return Rect(0, 0, 1200, 800); }
  UndoManager* undoManager() const override { return undo; }
  Ref<CompositionDocument> document() const override { return document_.lock(); }
  bool optionKeyHeld() const override { return option; }
  void setNeedsDisplay() override { ++redraws; }
  // Keeps the last message instead of drawing it. Nothing else writes effectMessage, so it becomes
  // empty again when the target calls this with an empty name, which the effect test expects by
  // the time the drag has left.
  void showEffectNameCantBeAddedToState(const QString& name, const Ref<CompositionBaseState>& k) override {
    effectMessage = name;
    effectMessageKeyFrame = k;
  }

  WeakRef<CompositionObjectsContainer> container_;
  WeakRef<CompositionWindowController> window_;
  WeakRef<CompositionDocument> document_;
  // Shared by both sides: press() writes the mouse-down point and drag flag here before a drag,
  // and the target answers with snap times, highlights and blocking objects.
  timeline::SequencerViewState state_;
  UndoManager* undo = nullptr;
  // Read at the time of each call, so a test can change it between the hover and the drop.
  bool option = false;
  int redraws = 0;
  QString effectMessage;
  Ref<CompositionBaseState> effectMessageKeyFrame;
};

// A body point of lane n at time t.
Point at(double t, int lane) { return Point(float(t * 60), float(lane * 106 + 40)); }

// Drives a real SequencerDropTarget against the scene in the table above. Tests either call the
// rule functions (canDragClips, snapTimeDelta, dragClips) directly, or go through the target with
// entered, updated and perform calls as a real drag would. The undo stack is empty when a test
// body starts, so canUndo() being false after one undo proves that the action was a single step.
class ClipDropTest : public EditorDocumentFixture {
 protected:
  void SetUp() override {
    drainEvents();
    ASSERT_TRUE(dir.isValid());
    setup.setUp();
    // Collects alert titles in a list, so that a failed import can be checked by its title and no
    // dialog waits for an answer.
    compositionServices().runAlert = [this](const QString& title, const QString&, const QString&) { alerts << title; };
    setup.bind(host);
    host.document_ = document;
    // Created after the host is bound and before build(); it refers to the host member, which
    // therefore has to outlive it.
    target = std::make_unique<timeline::SequencerDropTarget>(host);
    build();
    // The scene is not an undo step of its own.
    document->undoManager()->removeAllActions();
    drainEvents();
  }
  void TearDown() override {
    // The target goes first, because it works through the host on the document that the next line
    // takes down.
    target.reset();
    setup.tearDown();
    drainEvents();
  }

  // The 30 frames come out as the 3 s that the table gives M and Q; another count would shift the
  // edges at 3 s and 13 s that the tests compare against. A failed write is reported with EXPECT,
  // since ASSERT cannot be used in a function that returns a value, and the path is returned
  // either way.
  QString writeRecordingFile(const QString& name, bool withSound) {
    RecordingSpec spec;
    spec.screenSize = QSize(64, 48);
    spec.frames = 30;
    if (withSound) spec.sounds.push_back(RecordingSound{});
    const QString path = dir.filePath(name);
    QString error;
    EXPECT_TRUE(writeRecording(path, spec, &error)) << error.toStdString();
    return path;
  }
  // QImage::save picks the format from the file suffix, so the name needs one that Qt can write,
  // such as .png.
  QString writePicture(const QString& name) {
    const QString path = dir.filePath(name);
    QImage pixels(32, 24, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    EXPECT_TRUE(pixels.save(path));
    return path;
  }

  Ref<CompositionShapeObject> shape(const QString& name, int lane, double start, double end) {
    auto o = alloc<CompositionShapeObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    o->setName(name);
    // The lane is set before the object is added, and the tests count on it still being in that
    // lane after the add call.
    o->setContainerTrack(container->trackByNumber(lane));
    container->addObjectAndAssignFreeTrackID(o, false);
    return o;
  }

  // Builds the scene in an order that matters: P and R have to exist before the transition between
  // them. A failed ASSERT leaves only build(), not SetUp(), but googletest then skips the test
  // body because a fatal failure happened during set-up.
  void build() {
    A = shape("A", 0, 0, 3);
    B = shape("B", 0, 4, 6);
    // Imports at 10 s with the picture on lane 1 and the sound on lane 2. M is not renamed, so it
    // keeps the name "Recording" that a collision test expects.
    std::tie(M, S) = setup.importRecordingWithSound(writeRecordingFile("recording.mov", true), CompositionTime(10), 1, 2);
    ASSERT_TRUE(M && S);
    C = shape("C", 3, 20, 21.5);
    L = shape("L", 3, 30, 37);
    const auto quiet = document->addMovieFromPath(writeRecordingFile("quiet.mov", false), CompositionTime(0), false);
    // A file without sound gives one object; the check also guards the first() call that follows.
    ASSERT_EQ(quiet.size(), 1);
    Q = quiet.first();
    Q->setName("Q");
    Q->setContainerTrack(container->trackByNumber(4));
    P = shape("P", 5, 0, 3);
    R = shape("R", 5, 2.5, 6);
    T = alloc<CompositionTransition>();
    // P ends at 3.0 s and R starts at 2.5 s, so the transition covers the half second from 2.5 to
    // 3.0 s. Its times are set up once it has both clips, a lane and a place in the container.
    T->initWithStartObjectAndEndObject(P, R, container);
    T->setContainerTrack(P->containerTrack());
    container->addObjectAndAssignFreeTrackID(T, false);
    T->setupTimes();
    T->setTransitionType(CompositionTransition::kRipple);
    container->recacheObjectsAndTransitions();
  }

  // Null entries become "(none)", so an unexpected empty reference shows up in the comparison
  // instead of crashing the test.
  static QStringList names(const QList<Ref<CompositionBaseObject>>& list) {
    QStringList out;
    for (const auto& o : list) out << (o ? o->name() : QStringLiteral("(none)"));
    return out;
  }
  // Returns the first object with that name, or null if there is none, so callers check the result
  // before using it.
  Ref<CompositionBaseObject> named(const QString& name) const {
    for (const auto& o : container->objects())
      if (o->name() == name) return o;
    return nullptr;
  }
  int lane(const Ref<CompositionBaseObject>& o) const { return timeline::laneNumberOf(*o); }
  QList<Ref<CompositionTransition>> transitions() const {
    QList<Ref<CompositionTransition>> out;
    for (const auto& o : container->objects())
      if (auto t = std::dynamic_pointer_cast<CompositionTransition>(o)) out << t;
    return out;
  }

  // ---- a clip drag inside the timeline: the selection, pressed at `from`
  std::unique_ptr<QMimeData> clipDrag() {
    // The payload carries an empty marker for the clip drag type and the index list {0}. The same
    // list serves for drags of C, M and Q, so it does not tell which clip moves; that comes from
    // the selection made in press().
    auto mime = std::make_unique<QMimeData>();
    pb::setPayload(*mime, pb::kClipDragDropType, QByteArray());
    pb::setPayload(*mime, pb::kCopyPasteTypeTrack, pb::encodeClipIndexes({0}));
    return mime;
  }
  // Sets what a mouse press in the view would have left behind. The drag distance is the hover
  // point minus `from`: C pressed at 20.5 s and hovered at 21.5 s moves by 1 s, whichever part of
  // the clip was grabbed. Call it again before each further drag, as the clip and the press point
  // have changed.
  void press(const QList<Ref<CompositionBaseObject>>& clips, Point from) {
    controller->setSelectedObjects(clips);
    host.state_.mouseDownPoint = from;
    host.state_.isCurrentlyInDrag = true;
  }
  // `fromHere` tells the target whether the drag began in this timeline. Clip payloads are refused
  // without it, and payloads from libraries or files are sent with false. The mime data is passed
  // by pointer and must outlive the call.
  timeline::DragInfo info(const QMimeData& mime, Point p, bool fromHere = true) const {
    return timeline::DragInfo{&mime, p, fromHere};
  }
  // Entered, one hover at `to`, then the drop: the hover's answer and whether it dropped.
  std::pair<DragOperation, bool> dragClips(const QList<Ref<CompositionBaseObject>>& clips, Point from, Point to) {
    press(clips, from);
    auto mime = clipDrag();
    target->draggingEntered(info(*mime, from));
    const DragOperation hover = target->draggingUpdated(info(*mime, to));
    const bool dropped = target->performDragOperation(info(*mime, to));
    target->concludeDragOperation();
    return {hover, dropped};
  }
  // For payloads from outside: no press and no selection, so the drop place is the pointer's own
  // time and not a distance from a press point.
  std::pair<DragOperation, bool> dropMime(const QMimeData& mime, Point p) {
    target->draggingEntered(info(mime, p, false));
    const DragOperation hover = target->draggingUpdated(info(mime, p, false));
    const bool dropped = target->performDragOperation(info(mime, p, false));
    return {hover, dropped};
  }

  FakeDropHost host;
  std::unique_ptr<timeline::SequencerDropTarget> target;
  QStringList alerts;
  Ref<CompositionBaseObject> A, B, C, L, Q;
  Ref<CompositionShapeObject> P, R;
  Ref<CompositionMovieTrackObject> M;
  Ref<CompositionAudioTrackObject> S;
  Ref<CompositionTransition> T;
};

// ---- collisions --------------------------------------------------------------------------------

TEST_F(ClipDropTest, CollisionTable) {
  // `trackDelta` is relative to the clip's own lane, while `start` is absolute and is turned into
  // a distance in the loop. `blocking` can be empty for a refused case too: before time 0 and
  // above the first lane there is no object in the way.
  struct Case {
    const char* what;
    Ref<CompositionBaseObject> clip;
    int trackDelta;
    double start;  // the clip's visible start after the drag
    bool copy;
    bool allowed;
    const char* blocking;  // "" for none
  };
  // C is 1.5 s long, so on lane 0 a start of 4.5 puts it at 4.5 to 6.0, inside B (4 to 6), and it
  // is refused; a start of 2.5 gives 2.5 to 4.0, which overlaps A by half a second and touches B,
  // and is allowed. L at 0.5 to 7.5 swallows B whole. Sounds are stricter: S starting at 6.0, just
  // where B ends, is refused, and 7.0 is free.
  const Case cases[] = {
      {"a short clip inside a longer one", C, -3, 4.5, false, false, "B"},
      {"a long clip over a shorter one", L, -3, 0.5, false, false, "B"},
      {"visual clips overlapping at an end", C, -3, 2.5, false, true, ""},
      {"visual clips touching one and overlapping another", C, -3, 3.0, false, true, ""},
      {"a sound touching a clip's end", S, -2, 6.0, false, false, "B"},
      {"a sound overlapping a clip", S, -2, 5.0, false, false, "B"},
      {"a sound in free space", S, -2, 7.0, false, true, ""},
      {"a recording touching a recording", Q, -3, 13.0, false, true, ""},
      {"a copy in place", C, 0, 20.0, true, false, "C"},
      {"a copy beside its original", C, 0, 22.0, true, true, ""},
      {"before time 0", A, 0, -0.5, false, false, ""},
      {"a lane above the first", A, -1, 0.0, false, false, ""},
      {"lanes that do not exist yet", C, 10, 20.0, false, true, ""},
  };
  const qsizetype tracks = container->tracks().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh list for each case, so objects blocking an earlier case cannot appear in a later
    // one.
    QList<Ref<CompositionBaseObject>> inTheWay;
    // Turns the wanted start into the distance canDragClips takes, for example 4.5 - 20 = -15.5 s
    // for C.
    const double d = c.start - c.clip->snapStartTime().seconds();
    EXPECT_EQ(timeline::canDragClips(*container, {c.clip}, c.trackDelta, d, c.copy, &inTheWay), c.allowed);
    EXPECT_EQ(names(inTheWay).join(","), QString::fromLatin1(c.blocking));
  }
  // One case aims at lane 3 + 10 = 13 while the scene has lanes 0 to 5. The check has to answer
  // without creating any of them, because it also runs during a hover.
  EXPECT_EQ(container->tracks().size(), tracks) << "checking made lanes";
}

TEST_F(ClipDropTest, EveryClipIsTestedSoEveryBlockingObjectIsShown) {
  // C into the recording on lane 1, the sound from lane 2 onto A's end on lane 0.
  QList<Ref<CompositionBaseObject>> inTheWay;
  // With -9 s and two lanes up, C lands at 11.0 to 12.5 inside M, and S lands at 1.0 to 4.0 over
  // A's end at 3.0. S also ends exactly where B starts, and B is not expected in the list. The
  // names come in the order of the dragged clips, which shows that the check goes on after the
  // first collision.
  EXPECT_FALSE(timeline::canDragClips(*container, {C, S}, -2, -9, false, &inTheWay));
  EXPECT_EQ(names(inTheWay), QStringList({"Recording", "A"}));
}

// ---- snapping ----------------------------------------------------------------------------------

TEST_F(ClipDropTest, AStartOnePointFromAnEndSnapsThreePointsDoNot) {
  // C itself is left out of the partners, otherwise it could snap to its own old edges.
  const auto partners = timeline::nonDraggingClips(*container, {C});
  struct Case {
    double points;  // C's start after A's end
    bool snapped;
  };
  for (const Case& c : {Case{1, true}, Case{-1, true}, Case{3, false}, Case{-3, false}}) {
    SCOPED_TRACE(c.points);
    // Distance that puts C's start the given number of points from 3.0: for 1 point, 3 + 1/60 - 20
    // = -16.983 s. The cases place the snapping limit between 1 and 3 points on either side, and
    // no closer than that.
    const double d = 3.0 + c.points / 60 - 20;
    const auto snap = timeline::snapTimeDelta({C}, partners, d, 60);
    EXPECT_EQ(snap.snapped, c.snapped);
    if (!c.snapped) {
      EXPECT_TRUE(snap.snapToTracks.isEmpty());
      continue;
    }
    EXPECT_EQ(snap.timesToSnapTo, QList<double>{3.0});
    QStringList outlined = names(snap.snapToTracks);
    outlined.sort();
    EXPECT_EQ(outlined, QStringList({"A", "P", "Q"})) << "every end at 3 s is outlined";
    // The correction is subtracted from the distance. One point late gives a correction of +1/60
    // s, one point early gives -1/60 s, and both bring C's start to 3.0.
    EXPECT_NEAR(C->snapStartTime().seconds() + d - snap.correction, 3.0, 1e-9);
  }
}

TEST_F(ClipDropTest, TheHoverSnapsAndTheDropLandsOnThePartnersEdge) {
  // C pressed at 20.5 s, moved so that its start lies 1 point after A's end on lane 0.
  const Point from = at(20.5, 3);
  // The offset is added to the press point, so the half second between C's start and the pointer
  // stays out of the result: x goes from 1230 to 211, and C's start lies at 3.0167 s.
  const Point to(from.x + float((3.0 + 1.0 / 60 - 20) * 60), at(0, 0).y);
  press({C}, from);
  auto mime = clipDrag();
  target->draggingEntered(info(*mime, from));
  EXPECT_EQ(target->draggingUpdated(info(*mime, to)), DragOperation::Private);
  EXPECT_TRUE(host.state_.dragDropTimeOverrideValid);
  EXPECT_EQ(host.state_.timesToSnapTo, QList<double>{3.0});
  EXPECT_EQ(host.state_.draggingHighlightTracks, std::set<int>{0});
  ASSERT_EQ(host.state_.timesToHighlight.size(), 2);
  // The tolerance is wide because the points are floats; it is still far below the 1/60 s that
  // separates the unsnapped place from the snapped one.
  EXPECT_NEAR(host.state_.timesToHighlight[0], 3.0 + 1.0 / 60, 1e-4) << "the unsnapped place is shown";
  ASSERT_TRUE(target->performDragOperation(info(*mime, to)));
  // The drop uses the snapped time although the hover displayed the unsnapped one. The exact 3.0
  // also shows that the float error of the pointer position does not reach the clip.
  EXPECT_NEAR(C->startTime().seconds(), 3.0, 1e-9);
  EXPECT_EQ(lane(C), 0);
  EXPECT_TRUE(host.state_.timesToSnapTo.isEmpty());
}

// ---- moves and copies --------------------------------------------------------------------------

TEST_F(ClipDropTest, AMoveToANewLaneIsOneUndoStepThatTakesItsLaneAlong) {
  const qsizetype tracks = container->tracks().size();  // lanes 0 to 5
  press({C}, at(20.5, 3));
  auto mime = clipDrag();
  EXPECT_EQ(target->draggingEntered(info(*mime, at(20.5, 3))), DragOperation::Private);
  EXPECT_FALSE(host.state_.highlightCurrentHighlightTime);
  EXPECT_EQ(target->draggingUpdated(info(*mime, at(21.5, 8))), DragOperation::Private);
  EXPECT_EQ(container->tracks().size(), tracks) << "hovering made lanes";
  // From (20.5 s, lane 3) to (21.5 s, lane 8) is +1 s and +5 lanes, so C goes to 21.0 to 22.5 on
  // lane 8. Lanes 6, 7 and 8 are made at this point, not while hovering, which gives the nine
  // lanes checked below.
  ASSERT_TRUE(target->performDragOperation(info(*mime, at(21.5, 8))));
  target->concludeDragOperation();
  EXPECT_FALSE(host.state_.isCurrentlyInDrag);
  EXPECT_EQ(lane(C), 8);
  EXPECT_DOUBLE_EQ(C->startTime().seconds(), 21.0);
  EXPECT_DOUBLE_EQ(C->endTime().seconds(), 22.5);
  EXPECT_EQ(container->tracks().size(), 9);

  document->undoManager()->undo();
  EXPECT_EQ(lane(C), 3);
  EXPECT_DOUBLE_EQ(C->startTime().seconds(), 20.0);
  EXPECT_DOUBLE_EQ(C->endTime().seconds(), 21.5);
  EXPECT_EQ(container->tracks().size(), tracks);
  // SetUp cleared the stack, so an empty stack after one undo means that the clip's move and the
  // new lanes were one step.
  EXPECT_FALSE(document->undoManager()->canUndo());
}

TEST_F(ClipDropTest, AltCopiesAtTheDropAndReleasingItMovesInstead) {
  press({C}, at(20.5, 3));
  auto mime = clipDrag();
  host.option = true;
  EXPECT_EQ(target->draggingEntered(info(*mime, at(20.5, 3))), DragOperation::Copy);
  EXPECT_EQ(target->draggingUpdated(info(*mime, at(23.5, 3))), DragOperation::Copy);
  ASSERT_TRUE(target->performDragOperation(info(*mime, at(23.5, 3))));
  EXPECT_DOUBLE_EQ(C->startTime().seconds(), 20.0) << "the original moved";
  // The copy is found by its name, the original's plus the localized suffix; C keeps its own name.
  const auto copy = named("C" + localizedString(QStringLiteral("_Copy_Suffix")));
  ASSERT_TRUE(copy);
  EXPECT_DOUBLE_EQ(copy->startTime().seconds(), 23.0);
  EXPECT_EQ(lane(copy), 3);

  // Alt held while hovering, released before the drop: a move.
  const qsizetype count = container->countOfObjects();
  press({C}, at(20.5, 3));
  target->draggingEntered(info(*mime, at(20.5, 3)));
  EXPECT_EQ(target->draggingUpdated(info(*mime, at(26.5, 3))), DragOperation::Copy);
  // The last hover answered Copy, yet the drop moves the clip: the key is read again at the drop
  // and the hover's answer is not reused. The move ends at 26.0 to 27.5, free of the first copy
  // (23.0 to 24.5) and of L (from 30).
  host.option = false;
  ASSERT_TRUE(target->performDragOperation(info(*mime, at(26.5, 3))));
  EXPECT_EQ(container->countOfObjects(), count);
  EXPECT_DOUBLE_EQ(C->startTime().seconds(), 26.0);
}

TEST_F(ClipDropTest, ACopiedRecordingKeepsItsSoundAsDependent) {
  host.option = true;
  // Only the recording is selected: its sound comes along.
  const auto [hover, dropped] = dragClips({M}, at(11, 1), at(16, 1));
  EXPECT_EQ(hover, DragOperation::Copy);
  ASSERT_TRUE(dropped);
  QList<Ref<CompositionBaseObject>> movies, sounds;
  // The copies are told apart by type and by not being an object of the scene, so the check does
  // not depend on their names or on their order in the container.
  for (const auto& o : container->objects()) {
    if (o->isKindOf<CompositionMovieTrackObject>() && o != M && o != Q) movies << o;
    if (o->isKindOf<CompositionAudioTrackObject>() && o != S) sounds << o;
  }
  ASSERT_EQ(movies.size(), 1);
  ASSERT_EQ(sounds.size(), 1);
  // The copied sound has to belong to the copied recording. Linking it to M would pass a check of
  // times and lanes and still tie the copy to the original.
  EXPECT_EQ(sounds[0]->owningTrack(), movies[0]);
  EXPECT_EQ(movies[0]->dependentTracks(), QList<Ref<CompositionBaseObject>>{sounds[0]});
  EXPECT_DOUBLE_EQ(movies[0]->snapStartTime().seconds(), 15.0);
  EXPECT_DOUBLE_EQ(sounds[0]->snapStartTime().seconds(), 15.0);
  EXPECT_EQ(lane(movies[0]), 1);
  EXPECT_EQ(lane(sounds[0]), 2);
  // The originals keep their places and their link.
  EXPECT_DOUBLE_EQ(M->snapStartTime().seconds(), 10.0);
  EXPECT_EQ(S->owningTrack(), M);
  // One undo takes both copies away.
  const qsizetype count = container->countOfObjects();
  document->undoManager()->undo();
  // The count was taken with the copies in place, so one undo has to remove exactly two objects.
  EXPECT_EQ(container->countOfObjects(), count - 2);
  EXPECT_FALSE(container->objects().contains(movies[0]));
  EXPECT_FALSE(container->objects().contains(sounds[0]));
}

// The rules take for granted that every timeline clip has a track and that a copied clip's
// dependents are copied with it: a breach is a programming error that names its assumption.
TEST_F(ClipDropTest, BrokenAssumptionsOfMovesAndCopiesAreAssertions) {
  // In this style googletest runs each death statement in a newly started process, which does not
  // depend on forking one that may have threads. The changes to B and C inside the statements
  // happen in those child processes, so the scene here stays whole for the next check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  UndoManager* undo = document->undoManager();
  EXPECT_DEATH(
      {
        B->setContainerTrack(nullptr);
        timeline::canDragClips(*container, {A}, 0, 1.0, false);
      },
      "other clip's track was nil");
  EXPECT_DEATH(
      {
        C->setContainerTrack(nullptr);
        timeline::dragClips(*container, undo, {C}, 0, 1.0, false);
      },
      "track was nil");
  // The drag start puts the dependent sound into the dragged list; without it the copy breaks.
  EXPECT_DEATH(timeline::dragClips(*container, undo, {M}, 0, 5.0, true), "dependent clip not found in copies");
}

TEST_F(ClipDropTest, ARefusedHoverDropsNothing) {
  struct Case {
    const char* what;
    Ref<CompositionBaseObject> clip;
    Point from, to;
    QStringList inTheWay;
  };
  // C moved by 5.0 - 20.5 = -15.5 s would fill 4.5 to 6.0 inside B. A moved by -0.5 s would start
  // before 0. The third point has a negative y, which lies above lane 0, so there too nothing is
  // named as blocking.
  const Case cases[] = {
      {"into a longer clip", C, at(20.5, 3), at(5.0, 0), {"B"}},
      {"before time 0", A, at(1.0, 0), at(0.5, 0), {}},
      {"above the first lane", B, at(5.0, 0), Point(at(5.0, 0).x, -150), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double start = c.clip->startTime().seconds();
    const int before = lane(c.clip);
    press({c.clip}, c.from);
    auto mime = clipDrag();
    target->draggingEntered(info(*mime, c.from));
    EXPECT_EQ(target->draggingUpdated(info(*mime, c.to)), DragOperation::None);
    EXPECT_EQ(names(host.state_.objectsInTheWay.live()), c.inTheWay);
    EXPECT_FALSE(target->performDragOperation(info(*mime, c.to)));
    EXPECT_DOUBLE_EQ(c.clip->startTime().seconds(), start);
    EXPECT_EQ(lane(c.clip), before);
    // Even a refused drop clears the blocking objects, so their marking does not outlast the drag.
    EXPECT_TRUE(host.state_.objectsInTheWay.isEmpty());
  }
  EXPECT_FALSE(document->undoManager()->canUndo());
}

TEST_F(ClipDropTest, TransitionsOfMovedClips) {
  struct Case {
    const char* what;
    QList<Ref<CompositionBaseObject>> clips;
    int trackDelta;
    double d;
    bool kept;
    double overlapStart, overlapEnd;  // the kept transition's span
    int lane;
  };
  // The spans follow from P at 0 to 3 and R at 2.5 to 6. R moved by 0.2 starts at 2.7, leaving 2.7
  // to 3.0; P moved by 0.3 ends at 3.3, giving 2.5 to 3.3; both moved by 1.0 give 3.5 to 4.0. R
  // moved alone by 1.0 starts at 3.5, after P's end, and the transition goes.
  const Case cases[] = {
      {"the later clip still overlapping", {R}, 0, 0.2, true, 2.7, 3.0, 5},
      {"the earlier clip still overlapping", {P}, 0, 0.3, true, 2.5, 3.3, 5},
      {"both clips to another lane", {P, R}, 2, 1.0, true, 3.5, 4.0, 7},
      {"the later clip apart", {R}, 0, 1.0, false, 0, 0, 0},
      {"the later clip to another lane", {R}, 2, 0.0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    T->setTransitionEndTime(0.25);  // the user's edge inside the overlap
    timeline::dragClips(*container, document->undoManager(), c.clips, c.trackDelta, c.d, false);
    const auto now = transitions();
    if (c.kept) {
      ASSERT_EQ(now.size(), 1);
      EXPECT_EQ(now[0], T) << "the transition was replaced";
      EXPECT_EQ(T->transitionType(), CompositionTransition::kRipple);
      EXPECT_EQ(T->fromObject(), P);
      EXPECT_EQ(T->toObject(), R);
      EXPECT_DOUBLE_EQ(T->startTime().seconds(), c.overlapStart);
      EXPECT_DOUBLE_EQ(T->endTime().seconds(), c.overlapEnd);
      EXPECT_EQ(lane(T), c.lane);
      // The inner edge is compared only when both clips move, because then the overlap keeps its
      // length of 0.5 s. When one clip moves, the length changes and the edge is left unchecked.
      if (c.clips.size() == 2) {
        EXPECT_DOUBLE_EQ(T->transitionEndTime(), 0.25) << "moved together, edges stay";
      }
    } else {
      EXPECT_TRUE(now.isEmpty());
      EXPECT_FALSE(R->hasFromTransition());
    }
    // Puts the scene back for the next case, and at the same time checks that a removed transition
    // returns as the same object, linked to P again.
    document->undoManager()->undo();
    ASSERT_EQ(transitions(), QList<Ref<CompositionTransition>>{T});
    EXPECT_EQ(P->toTransition(), T);
    EXPECT_DOUBLE_EQ(T->startTime().seconds(), 2.5);
    EXPECT_DOUBLE_EQ(R->startTime().seconds(), 2.5);
    EXPECT_EQ(lane(R), 5);
  }
}

TEST_F(ClipDropTest, RecordingsTouchingGetNoTransitionOverlappingGetOne) {
  // Q (3 s) onto the recording's lane right after M, then overlapping its last half second.
  auto [hover, dropped] = dragClips({Q}, at(1, 4), at(14, 1));
  EXPECT_EQ(hover, DragOperation::Private);
  ASSERT_TRUE(dropped);
  // Q moves by 14 - 1 = 13 s and starts exactly at M's end. Touching is no overlap, so T stays the
  // only transition.
  EXPECT_DOUBLE_EQ(Q->snapStartTime().seconds(), 13.0);
  EXPECT_EQ(transitions(), QList<Ref<CompositionTransition>>{T});
  // Half a second back puts Q at 12.5 to 15.5, overlapping M from 12.5 to 13.0, which is the span
  // of the new transition.
  std::tie(hover, dropped) = dragClips({Q}, at(14, 1), at(13.5, 1));
  ASSERT_TRUE(dropped);
  auto made = transitions();
  made.removeAll(T);
  ASSERT_EQ(made.size(), 1);
  EXPECT_EQ(made[0]->fromObject(), M);
  EXPECT_EQ(made[0]->toObject(), Q);
  EXPECT_DOUBLE_EQ(made[0]->startTime().seconds(), 12.5);
  EXPECT_DOUBLE_EQ(made[0]->endTime().seconds(), 13.0);
}

// ---- recordings, images and files ---------------------------------------------------------------

TEST_F(ClipDropTest, ThreeRecordingsAddTheFirstInOneUndoStep) {
  const QStringList paths{writeRecordingFile("first.mov", true), writeRecordingFile("second.mov", true),
                          writeRecordingFile("third.mov", false)};
  QMimeData mime;
  pb::setPayload(mime, pb::kMovieType, pb::encodePaths(paths));
  const qsizetype count = container->countOfObjects();
  EXPECT_EQ(target->draggingEntered(info(mime, at(12, 6), false)), DragOperation::Copy);
  EXPECT_TRUE(host.state_.highlightCurrentHighlightTime);
  EXPECT_EQ(target->draggingUpdated(info(mime, at(12, 6), false)), DragOperation::Copy);
  EXPECT_DOUBLE_EQ(host.state_.currentHighlightTime, 12.0);
  ASSERT_TRUE(target->performDragOperation(info(mime, at(12, 6), false)));
  EXPECT_FALSE(host.state_.highlightCurrentHighlightTime);
  ASSERT_EQ(container->countOfObjects(), count + 2) << "the first recording is a clip and its sound";
  // New objects are at the end of the container's list, so the indexes from the old count on are
  // the ones just added.
  for (qsizetype i = count; i < container->countOfObjects(); ++i) {
    const auto o = container->objects().at(i);
    EXPECT_TRUE(o->name().startsWith(QStringLiteral("first"))) << o->name().toStdString();
    EXPECT_DOUBLE_EQ(o->snapStartTime().seconds(), 12.0);
  }
  EXPECT_DOUBLE_EQ(controller->currentTimeSeconds(), 12.0);
  document->undoManager()->undo();
  EXPECT_EQ(container->countOfObjects(), count);
  EXPECT_FALSE(document->undoManager()->canUndo());
}

TEST_F(ClipDropTest, AnImageAndAMovieFileBothLandAtTheDropTime) {
  QMimeData mime;
  pb::setFileNames(mime, {writePicture("picture.png"), writeRecordingFile("file.mov", false)});
  const qsizetype count = container->countOfObjects();
  // The files arrive as file names, and here each of the two is added. In the test before, a
  // library payload with several recordings adds only its first.
  const auto [hover, dropped] = dropMime(mime, at(7, 2));
  EXPECT_EQ(hover, DragOperation::Copy);
  ASSERT_TRUE(dropped);
  ASSERT_EQ(container->countOfObjects(), count + 2);
  QStringList kinds;
  for (qsizetype i = count; i < container->countOfObjects(); ++i) {
    const auto o = container->objects().at(i);
    kinds << o->className();
    EXPECT_DOUBLE_EQ(o->snapStartTime().seconds(), 7.0);
  }
  kinds.sort();
  EXPECT_EQ(kinds, QStringList({"CompositionImageObject", "CompositionMovieTrackObject"}));
  EXPECT_DOUBLE_EQ(controller->currentTimeSeconds(), 7.0);
}

TEST_F(ClipDropTest, AnUnreadableFileShowsTheImportsMessageAndChangesNothing) {
  const QString broken = dir.filePath(QStringLiteral("broken.mov"));
  {
    // The inner block closes the file, so its text is on disk before the import reads it.
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a movie at all");
  }
  QMimeData library, files;
  pb::setPayload(library, pb::kMovieType, pb::encodePaths({broken}));
  pb::setFileNames(files, {broken});
  // Starts the playhead away from the drop time of 9 s, so that a failed import that moved it
  // would be noticed.
  controller->setCurrentTime(1.0);
  const qsizetype count = container->countOfObjects();
  for (const QMimeData* mime : {&library, &files}) {
    alerts.clear();
    EXPECT_FALSE(dropMime(*mime, at(9, 6)).second);
    EXPECT_EQ(alerts, QStringList{localizedString(QStringLiteral("_CompositionDocument_AddTrack_NoMovie_Title"))});
    EXPECT_EQ(container->countOfObjects(), count);
    EXPECT_DOUBLE_EQ(controller->currentTimeSeconds(), 1.0);
    EXPECT_FALSE(document->undoManager()->canUndo());
  }
}

TEST_F(ClipDropTest, APayloadFailingItsChecksAnswersNoOperation) {
  const QByteArray garbage("bplist00 not really");
  // Each case offers a type that the timeline accepts but breaks one check on its content or its
  // origin. `fromHere` is true only for the clip indexes that are not numbers, so that case fails
  // on the content and not on where the drag came from.
  struct Case {
    const char* what;
    std::function<void(QMimeData&)> fill;
    bool fromHere;
  };
  const Case cases[] = {
      {"recordings that are not a list", [&](QMimeData& m) { pb::setPayload(m, pb::kMovieType, garbage); }, false},
      {"images: an empty list", [&](QMimeData& m) { pb::setPayload(m, pb::kImageType, pb::encodePaths({})); }, false},
      {"an effect that is not a dictionary", [&](QMimeData& m) { pb::setPayload(m, pb::kEffectType, pb::encodePaths({"/x"})); },
       false},
      {"an animation group without steps",
       [&](QMimeData& m) { pb::setPayload(m, pb::kAnimationGroupType, garbage); }, false},
      {"file names that are not UTF-8",
       [&](QMimeData& m) { m.setData(pb::kFileNamesMimeType, QByteArray("file:///tmp/\xff\xfe.png\n")); }, false},
      {"clip indexes that are not numbers",
       [&](QMimeData& m) {
         pb::setPayload(m, pb::kClipDragDropType, QByteArray());
         pb::setPayload(m, pb::kCopyPasteTypeTrack, pb::encodePaths({"/x"}));
       },
       true},
      {"clips dragged from elsewhere",
       [&](QMimeData& m) {
         pb::setPayload(m, pb::kClipDragDropType, QByteArray());
         pb::setPayload(m, pb::kCopyPasteTypeTrack, pb::encodeClipIndexes({0}));
       },
       false},
  };
  // Selects and presses C, so that a clip payload accepted by mistake would move it by 21.5 - 20.5
  // = 1 s and the check of its start at 20.0 would fail.
  controller->setSelectedObjects({C});
  host.state_.mouseDownPoint = at(20.5, 3);
  const qsizetype count = container->countOfObjects();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QMimeData mime;
    c.fill(mime);
    // Looks at the offered types and not at the content, so the broken payloads still count as
    // offered; they are refused later, when they are decoded.
    EXPECT_TRUE(timeline::SequencerDropTarget::offersRegisteredType(mime));
    EXPECT_EQ(target->draggingEntered(info(mime, at(21.5, 3), c.fromHere)), DragOperation::None);
    EXPECT_EQ(target->draggingUpdated(info(mime, at(21.5, 3), c.fromHere)), DragOperation::None);
    EXPECT_FALSE(target->performDragOperation(info(mime, at(21.5, 3), c.fromHere)));
    EXPECT_EQ(container->countOfObjects(), count);
    EXPECT_DOUBLE_EQ(C->startTime().seconds(), 20.0);
  }
  EXPECT_FALSE(document->undoManager()->canUndo());
  QMimeData text;
  text.setText(QStringLiteral("hello"));
  EXPECT_FALSE(timeline::SequencerDropTarget::offersRegisteredType(text));
}

// ---- effects -----------------------------------------------------------------------------------

TEST_F(ClipDropTest, AnEffectTheKeyFrameHoldsIsRefusedAndNamedEmptySpaceClearsTheHighlight) {
  QVariantMap blur = imageEffectDescription(QStringLiteral("CIGaussianBlur"));
  blur[kEffectDisplayNameKey] = QStringLiteral("Gaussian Blur");
  QMimeData mime;
  pb::setPayload(mime, pb::kEffectType, pb::encodeEffect(blur));
  // Entering with an effect answers None even over A; the clip under the pointer is judged by the
  // update that follows.
  EXPECT_EQ(target->draggingEntered(info(mime, at(1, 0), false)), DragOperation::None);
  EXPECT_FALSE(host.state_.highlightCurrentHighlightTime);
  // Accepted over A: A is the target, a drop adds the effect.
  EXPECT_EQ(target->draggingUpdated(info(mime, at(1, 0), false)), DragOperation::Copy);
  EXPECT_EQ(host.state_.highlightTrack.lock(), A);
  ASSERT_TRUE(target->performDragOperation(info(mime, at(1, 0), false)));
  EXPECT_TRUE(ObjectEffects(*A).hasEffectsAtTime(CompositionTime(1)));
  // Again over A: its key frame holds it now.
  target->draggingEntered(info(mime, at(1, 0), false));
  // The answer changes from Copy to None at the same point, because the drop above gave A's key
  // frame this effect. The host gets the display name from the payload for its message.
  EXPECT_EQ(target->draggingUpdated(info(mime, at(1, 0), false)), DragOperation::None);
  EXPECT_EQ(host.effectMessage, QStringLiteral("Gaussian Blur"));
  EXPECT_TRUE(host.effectMessageKeyFrame);
  EXPECT_FALSE(host.state_.highlightTrack.lock());
  // Over empty space.
  EXPECT_EQ(target->draggingUpdated(info(mime, at(8, 0), false)), DragOperation::None);
  EXPECT_FALSE(host.state_.highlightTrack.lock());
  target->draggingExited();
  EXPECT_TRUE(host.effectMessage.isEmpty());
}

TEST_F(ClipDropTest, AnAudioEffectOnASoundIsAppliedWithoutRedrawingTheTimeline) {
  const QVariantMap lowPass = audioEffectDescription(audio::fourCC("lpas"), QStringLiteral("Low Pass"));
  QMimeData mime;
  pb::setPayload(mime, pb::kEffectType, pb::encodeEffect(lowPass));
  target->draggingEntered(info(mime, at(11, 2), false));
  EXPECT_EQ(target->draggingUpdated(info(mime, at(11, 2), false)), DragOperation::Copy);
  // Taken after the hover, so that only redraws asked for by the drop itself count.
  const int redraws = host.redraws;
  ASSERT_TRUE(target->performDragOperation(info(mime, at(11, 2), false)));
  EXPECT_EQ(host.redraws, redraws);
  ASSERT_EQ(S->audioEffects().size(), 1);
  EXPECT_EQ(S->audioEffects().first().value(kEffectDisplayNameKey).toString(), QStringLiteral("Low Pass"));
}


// ---- animation groups --------------------------------------------------------------------------

TEST_F(ClipDropTest, AnAnimationGroupShowsItsSpanOnTheClipAndLandsInOneUndoStep) {
  // The two steps lie at 0 and 1 s, so the highlighted span is one second or 60 points wide. It
  // begins at the clip's start and not at the pointer, which hovers at 2 s.
  const QVariantMap fadeIn{{"Name", "Fade In"},
                           {"InsertionTime", 0},
                           {"Steps", QVariantList{QVariantMap{{"Time", 0.0}, {"Alpha", 0.0}},
                                                  QVariantMap{{"Time", 1.0}, {"Alpha", 1.0}}}}};
  QMimeData mime;
  pb::setPayload(mime, pb::kAnimationGroupType, pb::encodeAnimationGroup(fadeIn));
  EXPECT_EQ(target->draggingEntered(info(mime, at(2, 0), false)), DragOperation::Copy);
  EXPECT_FALSE(host.state_.highlightCurrentHighlightTime);
  EXPECT_EQ(target->draggingUpdated(info(mime, at(2, 0), false)), DragOperation::Copy);
  EXPECT_EQ(host.state_.highlightTrack.lock(), A);
  // The steps count from A's start (0 s): 0 to 1 s, over A's body.
  EXPECT_EQ(host.state_.additionalDragDropHighlightRect, Rect(0, 18, 60, 58));
  // Over empty space nothing is highlighted.
  target->draggingUpdated(info(mime, at(3.5, 0), false));
  EXPECT_FALSE(host.state_.highlightTrack.lock());
  EXPECT_TRUE(host.state_.additionalDragDropHighlightRect.isZero());

  const qsizetype states = A->states().size();
  // The last hover was over the gap between A and B and cleared the highlight. The drop still
  // reaches A, so it finds its clip from its own point and not from the hover's state.
  ASSERT_TRUE(target->performDragOperation(info(mime, at(2, 0), false)));
  EXPECT_TRUE(A->isAnimationEnabled());
  EXPECT_GT(A->states().size(), states);
  document->undoManager()->undo();
  EXPECT_EQ(A->states().size(), states);
  EXPECT_FALSE(document->undoManager()->canUndo());
}

}  // namespace
}  // namespace tvx::test
