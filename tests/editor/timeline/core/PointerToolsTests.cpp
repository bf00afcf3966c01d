// The pointer tools on the fixture package, as scripted events: which tool a press, drag and
// release reach, how the areas under the pointer are followed, the zoom gestures, the normal
// tool's selection of key frames, clips and transition ends, the rubber band, connections,
// renaming and the effects editor, and what is left when an undo deletes a clip mid-gesture.

#include "TimelineToolsFixture.h"
#include "platform/foundation/UndoManager.h"

namespace tvx::test {
namespace {

using timeline::SequencerModifiers;

constexpr SequencerModifiers kShift{false, false, true};
constexpr SequencerModifiers kCommand{true, false, false};
constexpr SequencerModifiers kOption{false, true, false};

// Points of the fixture at 60 points per second.
constexpr Point kEmpty{600, 350};            // lane 3, nothing there
constexpr Point kMovieBand{100, 10};         // the recording's top band
constexpr Point kQuietBand{300, 10};         // the top of the recording without clicks
constexpr Point kSoundBand{200, 110};        // the sound's top band, right of its mute phase
constexpr Point kMovieStartHandle{61, 40};
constexpr Point kPictureBody{50, 250};
constexpr Point kOvalBody{300, 250};
constexpr Point kTitleName{320, 130};
constexpr Point kTitleBody{320, 170};
constexpr Point kKey0{300, 187}, kKey15{390, 187}, kKey25{450, 187};
constexpr Point kKey15Icon{405, 197}, kKey0Icon{310, 197};

using PointerToolsTest = TimelineToolsFixture;

TEST_F(PointerToolsTest, PressesGoToTheToolTheAreasUnderThePointerChoose) {
  struct Case {
    const char* name;
    Point hover, press;
    QStringList routed;
  } cases[] = {
      // The band of a clip with clicks, and of a sound clip away from its mute phase.
      {"movie band", kMovieBand, kMovieBand, {"state down", "state drag", "state up"}},
      {"sound band", kSoundBand, kSoundBand, {"state down", "state drag", "state up"}},
      // A recording without clicks has no band: the trim tool is asked, then the normal tool,
      // which finds nothing there and starts a rubber band.
      {"quiet recording", kQuietBand, kQuietBand, {"crop down"}},
      {"quiet body", kQuietBand, Point(300, 40), {"crop down", "move"}},
      {"trim handle", kMovieStartHandle, kMovieStartHandle, {"crop down", "crop drag", "crop up"}},
      // Leaving a trim handle for empty space clears its record: the press there selects.
      {"left the handle", kMovieStartHandle, kEmpty, {"crop down"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools->routed.clear();
    moveTo(c.hover.x, c.hover.y);
    moveTo(c.press.x, c.press.y);
    tools->mouseDown(at(c.press.x, c.press.y));
    tools->mouseDragged(at(c.press.x + 1, c.press.y));
    tools->mouseUp(at(c.press.x + 1, c.press.y));
    EXPECT_EQ(tools->routed.join(", ").toStdString(), c.routed.join(", ").toStdString());
  }
  // The last press hit nothing: it started a rubber band, which the release ended.
  EXPECT_FALSE(host.state_.isInDragSelection);
  EXPECT_TRUE(controller->selectedObjects().isEmpty());
}

TEST_F(PointerToolsTest, EnteringAreasChangesNothingWhileDraggingOrPlaying) {
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    host.state_ = {};
    tools->resetCursorRects();
    host.state_.isCurrentlyInDrag = which == 0;
    host.state_.isCurrentlyInTimeCropDrag = which == 1;
    host.state_.isPlaying = which == 2;
    moveTo(kMovieStartHandle.x, kMovieStartHandle.y);
    moveTo(kMovieBand.x, kMovieBand.y);
    EXPECT_EQ(tools->currentDraggingHandle(), nullptr);
    EXPECT_TRUE(host.state_.currentEventTriggeredStateClip.expired());
    EXPECT_TRUE(host.state_.currentThumbScrubClip.expired());
  }
  // Stopped and idle, the same moves set the records.
  host.state_ = {};
  tools->resetCursorRects();
  moveTo(kMovieStartHandle.x, kMovieStartHandle.y);
  ASSERT_NE(tools->currentDraggingHandle(), nullptr);
  EXPECT_TRUE(tools->currentDraggingHandle()->beginning);
  EXPECT_EQ(host.state_.currentThumbScrubClip.lock(), movie);
  moveTo(kMovieBand.x, kMovieBand.y);
  EXPECT_EQ(tools->currentDraggingHandle(), nullptr);
  EXPECT_EQ(host.state_.currentEventTriggeredStateClip.lock(), movie);
  EXPECT_EQ(host.state_.lastMouseDragPoint, kMovieBand);
  EXPECT_GT(host.firstResponder, 0);
  // Over the band, a triggered state of 2 s would fit at 0.6 s into the recording.
  EXPECT_TRUE(host.state_.draggingEventTriggeredStateDictionaryWouldInsertState);
  tools->mouseExitedView();
  EXPECT_TRUE(host.state_.currentEventTriggeredStateClip.expired());
}

TEST_F(PointerToolsTest, TheSecondaryButtonLeavesTheSelectionAndStartsNoGesture) {
  click(kPictureBody.x, kPictureBody.y);
  auto e = at(kEmpty.x, kEmpty.y);
  e.rightButton = true;
  tools->mouseDown(e);
  tools->mouseDragged(e);
  EXPECT_FALSE(host.state_.isInDragSelection);
  tools->mouseUp(e);
  EXPECT_EQ(selectedNames(), QStringList{"Picture"});
}

TEST_F(PointerToolsTest, APressWhilePlayingStopsPlaybackFirst) {
  controller->startPlay();
  host.state_.isPlaying = true;
  click(kEmpty.x, kEmpty.y);
  EXPECT_EQ(host.stops, 1);
  EXPECT_FALSE(controller->isPlaying());
}

TEST_F(PointerToolsTest, AltWheelAndPinchZoomWithinOneToAHundred) {
  struct Case {
    double pps;
    bool wheel;  // else a pinch
    double amount;
    bool alt;
    double expected;
    bool taken;
  } cases[] = {
      {60, true, 3, true, 63, true},       {60, false, 0.5, false, 65, true},  {99, true, 3, true, 99, true},
      {2, false, -0.5, false, 2, true},    {100, true, 0, true, 100, true},    {60, true, 3, false, 60, false},
  };
  for (const Case& c : cases) {
    host.pps = c.pps;
    if (c.wheel) {
      timeline::SequencerWheelEvent e;
      e.deltaY = c.amount;
      e.modifiers.option = c.alt;
      EXPECT_EQ(tools->scrollWheel(e), c.taken);
    } else {
      tools->magnify(c.amount);
    }
    EXPECT_DOUBLE_EQ(host.pps, c.expected) << c.pps << " " << c.amount;
  }
}

TEST_F(PointerToolsTest, TheReleaseClosesTheGesturesUndoGroup) {
  UndoManager* um = document->undoManager();
  const int before = um->groupingLevel();
  tools->mouseDown(at(kPictureBody.x, kPictureBody.y));
  tools->beginUndoGroupingForGesture();
  tools->beginUndoGroupingForGesture();  // once per gesture
  EXPECT_EQ(um->groupingLevel(), before + 1);
  tools->mouseUp(at(kPictureBody.x, kPictureBody.y));
  EXPECT_EQ(um->groupingLevel(), before);
  EXPECT_FALSE(tools->hasBegunUndoGrouping());
}

// ---- selection -----------------------------------------------------------------------------

TEST_F(PointerToolsTest, KeyFramesAreSelectedByClicksWithCommandTogglingAndDoubleClickJumping) {
  shape->enableAnimations();  // a key frame at 0 s of the oval: marker at x 140.5 on lane 2
  const Point shapeKey{150, 293};
  struct Step {
    Point p;
    bool command;
    std::vector<double> keys;  // selected key frames (object times), ascending
    QStringList selection;
  } steps[] = {
      {kKey15, false, {1.5}, {"Title"}},
      {kKey25, true, {1.5, 2.5}, {"Title"}},  // Command adds another of the same clip
      {kKey15, false, {1.5, 2.5}, {"Title"}},  // clicking a selected one keeps them all
      {kKey15, true, {2.5}, {"Title"}},        // Command takes a selected one out
      {kKey0, false, {0}, {"Title"}},           // an unselected one without Command: alone
      {shapeKey, false, {0}, {"Oval"}},         // another clip's: the first clip's go
      {kTitleBody, false, {}, {"Title"}},       // a press on no key frame empties them
  };
  for (const Step& s : steps) {
    host.commandKey = s.command;
    click(s.p.x, s.p.y);
    std::vector<double> keys;
    for (double t : selectedKeyFrameTimes()) keys.push_back(t);
    EXPECT_EQ(keys, s.keys) << s.p;
    EXPECT_EQ(selectedNames().join(",").toStdString(), s.selection.join(",").toStdString()) << s.p;
  }
  ASSERT_EQ(host.state_.selectedStates.live().size(), 0);
  host.commandKey = false;

  // A double click on the key frame at 1.5 s of the title (which starts at 5 s): the playhead
  // goes to 6.5 s and neither selection changes.
  click(kKey0.x, kKey0.y);
  tools->mouseDown(at(kKey15.x, kKey15.y, 2));
  EXPECT_DOUBLE_EQ(controller->currentTimeSeconds(), 6.5);
  EXPECT_DOUBLE_EQ(tools->dragStartTime(), 6.5);
  EXPECT_EQ(selectedKeyFrameTimes(), QList<double>{0});
  EXPECT_EQ(selectedNames(), QStringList{"Title"});
}

TEST_F(PointerToolsTest, AnOptionPressDuplicatesTheKeyFrameAndSelectsTheCopy) {
  const qsizetype before = text->countOfStates();
  tools->mouseDown(at(kKey15.x, kKey15.y, 1, kOption));
  ASSERT_EQ(text->countOfStates(), before + 1);
  const auto selected = host.state_.selectedStates.live();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_NE(selected.first(), secondKey);
  EXPECT_TRUE(text->states().contains(secondKey));
  EXPECT_DOUBLE_EQ(selected.first()->time().seconds(), 1.5);
  EXPECT_EQ(selected.first()->effects(), secondKey->effects());
  ASSERT_EQ(tools->selectedStatesTimesAtMouseDown().size(), 1u);
  EXPECT_DOUBLE_EQ(tools->selectedStatesTimesAtMouseDown()[0].time, 1.5);
  tools->mouseUp(at(kKey15.x, kKey15.y, 1, kOption));
}

TEST_F(PointerToolsTest, ShiftAddsClipsAndAPressOnNothingStartsARubberBand) {
  struct Step {
    Point p;
    SequencerModifiers m;
    QStringList selection;
    bool band;
  } steps[] = {
      {kPictureBody, {}, {"Picture"}, false},
      {kOvalBody, kShift, {"Oval", "Picture"}, false},
      {kPictureBody, kShift, {"Oval", "Picture"}, false},  // Shift on a selected clip keeps it
      {kEmpty, kShift, {"Oval", "Picture"}, false},        // Shift on nothing: kept, no band
      {kPictureBody, {}, {"Oval", "Picture"}, false},      // a selected clip keeps all for a drag
      {kEmpty, {}, {}, true},
  };
  for (const Step& s : steps) {
    tools->mouseDown(at(s.p.x, s.p.y, 1, s.m));
    EXPECT_EQ(selectedNames().join(",").toStdString(), s.selection.join(",").toStdString()) << s.p;
    EXPECT_EQ(host.state_.isInDragSelection, s.band) << s.p;
    if (s.band) { EXPECT_EQ(host.state_.dragSelectionRect, Rect(kEmpty.x, kEmpty.y, 1, 1)); }
    tools->mouseUp(at(s.p.x, s.p.y, 1, s.m));
  }
}

TEST_F(PointerToolsTest, TheRubberBandSelectsEveryBodyItTouchesAlsoOnDisabledLanes) {
  container->trackByNumber(1)->setDisabled(true);
  tools->mouseDown(at(500, 300));
  EXPECT_FALSE(tools->rubberBandTimerRunning());
  tools->mouseDragged(at(140, 100));
  EXPECT_EQ(host.state_.dragSelectionRect, Rect(140, 100, 360, 200));
  QStringList names = selectedNames();
  names.sort();
  // Not the recordings (their bodies end at y 76); the transition is a clip of its own.
  EXPECT_EQ(names.join(",").toStdString(), "Oval,Picture,Recording sound,Title," + transition->name().toStdString());
  EXPECT_TRUE(tools->rubberBandTimerRunning());
  clock.advance(0.151);
  EXPECT_NEAR(host.state_.dragSelectionProgress, 0.3, 1e-6);
  // Each step replaces the selection.
  tools->mouseDragged(at(470, 150));
  EXPECT_EQ(selectedNames(), QStringList{"Title"});
  tools->mouseUp(at(470, 150));
  EXPECT_FALSE(tools->rubberBandTimerRunning());
  EXPECT_FALSE(host.state_.isInDragSelection);
}

TEST_F(PointerToolsTest, ACommandPressStartsAConnectionFromTheOneSelectedClipUnlessItDepends) {
  controller->setSelectedObjects({image}, false);
  tools->mouseDown(at(kEmpty.x, kEmpty.y, 1, kCommand));
  EXPECT_EQ(host.state_.connectFromObject.lock(), image);
  // The drag steps point the connection at the oval; the release makes it a dependent.
  host.state_.connectToObject = shape;
  tools->mouseUp(at(kOvalBody.x, kOvalBody.y));
  EXPECT_TRUE(image->isDependentTrack(shape.get()));
  EXPECT_EQ(shape->owningTrack(), image);
  EXPECT_TRUE(host.state_.connectFromObject.expired());

  // From a dependent clip there is no connection.
  controller->setSelectedObjects({sound}, false);
  tools->mouseDown(at(kEmpty.x, kEmpty.y, 1, kCommand));
  EXPECT_TRUE(host.state_.connectFromObject.expired());
  tools->mouseUp(at(kEmpty.x, kEmpty.y));

  // A clip that another one already owns is not taken over: ownership stays one level deep.
  controller->setSelectedObjects({text}, false);
  tools->mouseDown(at(kEmpty.x, kEmpty.y, 1, kCommand));
  host.state_.connectToObject = sound;
  tools->mouseUp(at(kEmpty.x, kEmpty.y));
  EXPECT_EQ(sound->owningTrack(), movie);
  EXPECT_FALSE(text->isDependentTrack(sound.get()));
}

TEST_F(PointerToolsTest, RenamingOnlyFromTheNameAndTheEffectsEditorOnlyForKeyFramesWithEffects) {
  struct Case {
    Point p;
    int clicks;
    QStringList opened;
  } cases[] = {
      {kTitleName, 2, {"rename Title"}},
      {kTitleBody, 2, {}},
      {kTitleName, 1, {}},
      {kKey15Icon, 1, {"effects 1.5"}},
      {kKey0Icon, 1, {}},  // the first key frame has no effects
  };
  for (const Case& c : cases) {
    host.popups.opened.clear();
    click(c.p.x, c.p.y, c.clicks);
    EXPECT_EQ(host.popups.opened.join(",").toStdString(), c.opened.join(",").toStdString()) << c.p;
  }
}

TEST_F(PointerToolsTest, ATransitionEndStaysGrabbedForAPressInItsHandle) {
  // Below the image's body, on the transition's start point (150, 288).
  tools->mouseDown(at(150, 290));
  EXPECT_EQ(tools->currentlyDraggingTransition(), transition);
  EXPECT_TRUE(tools->draggingTransitionStateStart());
  EXPECT_EQ(controller->selectedObjects(), QList<Ref<CompositionBaseObject>>{transition});
  tools->mouseUp(at(150, 290));
  // The handle square 5 points above the start keeps it; anywhere else lets it go.
  tools->mouseDown(at(150, 280));
  EXPECT_EQ(tools->currentlyDraggingTransition(), transition);
  tools->mouseUp(at(150, 280));
  click(kEmpty.x, kEmpty.y);
  EXPECT_EQ(tools->currentlyDraggingTransition(), nullptr);
}

TEST_F(PointerToolsTest, TheSelectionIsObservedInLaneOrder) {
  controller->setSelectedObjects({shape, movie, text}, false);
  tools->selectedObjectsChanged();
  QStringList observed;
  for (const auto& w : host.observed) observed << w.lock()->name();
  EXPECT_EQ(observed.join(",").toStdString(), "Recording,Title,Oval");
  const auto& info = tools->selectedObjectsInformationAtMouseDown();
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[1].object.lock(), text);
  EXPECT_DOUBLE_EQ(info[1].startTime, 5.0);
  EXPECT_EQ(info[2].track.lock()->trackNumber(), 2);
}

// ---- deletion mid-gesture --------------------------------------------------------------------

TEST_F(PointerToolsTest, AnUndoThatDeletesAClipDuringAHoverOrARubberBandLeavesNothingPointingAtIt) {
  UndoManager* um = document->undoManager();
  drainEvents();
  auto extra = alloc<CompositionShapeObject>();
  extra->initWithCompositionObjectsContainer(container);
  um->beginUndoGrouping();
  place(extra, 3, 0.5, 2.0, QStringLiteral("Extra"));
  extra->enableAnimations();
  um->endUndoGrouping();
  drainEvents();  // the pass's own undo group closes
  tools->resetCursorRects();

  // Hover its start handle and its key frame's icon, select it with its key frame, then start a
  // rubber band over it.
  moveTo(31, 340);
  ASSERT_NE(tools->currentDraggingHandle(), nullptr);
  moveTo(30, 399);
  click(30, 399);  // its key frame's marker at (20.5, 394)
  moveTo(31, 340);
  ASSERT_EQ(host.state_.selectedStates.live().size(), 1);
  host.state_.highlightTrack = extra;
  host.state_.connectToObject = extra;
  host.state_.objectsInTheWay.add(extra);
  tools->mouseDown(at(700, 420));
  tools->mouseDragged(at(20, 330));
  ASSERT_TRUE(controller->selectedObjects().contains(extra));

  // Undo, step by step, until the clip's addition is undone (the gesture may have registered
  // steps of its own).
  drainEvents();
  for (int i = 0; i < 4 && container->objects().contains(extra); ++i) um->undo();
  ASSERT_FALSE(container->objects().contains(extra));
  // The undo keeps the clip alive for a redo; nothing of the timeline may still reach it.
  EXPECT_EQ(tools->currentDraggingHandle(), nullptr);
  EXPECT_TRUE(host.state_.selectedStates.isEmpty());
  EXPECT_TRUE(host.state_.highlightTrack.expired());
  EXPECT_TRUE(host.state_.connectToObject.expired());
  EXPECT_TRUE(host.state_.objectsInTheWay.isEmpty());
  EXPECT_EQ(tools->mouseDownState(), nullptr);
  for (const auto& a : tools->areas()) EXPECT_NE(a.track.lock(), extra);
  for (const auto& info : tools->selectedObjectsInformationAtMouseDown()) EXPECT_NE(info.object.lock(), extra);
  for (const auto& w : host.observed) EXPECT_NE(w.lock(), extra);

  // The gesture goes on over what is left.
  tools->mouseDragged(at(10, 320));
  EXPECT_FALSE(controller->selectedObjects().contains(extra));
  moveTo(31, 340);
  tools->mouseUp(at(10, 320));
  tools->resetCursorRects();
  for (const auto& a : tools->areas()) EXPECT_NE(a.track.lock(), extra);
  EXPECT_EQ(tools->cursorAt({31, 340}), timeline::SequencerCursor::Arrow);
}

}  // namespace
}  // namespace tvx::test
