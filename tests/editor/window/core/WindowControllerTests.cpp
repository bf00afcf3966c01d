// The window controller's logic: the playhead's clamps, stepping, the key table, the selection
// with its align-menu rule and scrolling, and the hand-over of the keyboard after Return.

#include <cmath>
#include <limits>

#include "WindowControllerFixture.h"
#include "platform/foundation/Log.h"
#include "editor/window/core/EditorKeys.h"

namespace tvx::test {
namespace {

using WindowControllerTest = WindowControllerFixture;

// Feeds the controller times, key codes, selections and documents, then checks its state and what
// it reports. Reports arrive in two separate lists: log takes notifications and the key
// observations a test asks for, host.log takes the calls made to the window. Delayed work runs
// only when a test advances the fake clock. Several tests run a table on one controller, so the
// rows set their own starting point first.
TEST_F(WindowControllerTest, SetCurrentTimeClampsBelowZeroOnly) {
  // Ends the composition at 2, so the row with 1e6 shows that the end does not limit a set time.
  add(0, 2);
  const struct {
    double in, out;
  } cases[] = {
      {-3, 0}, {std::nan(""), 0}, {-std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::infinity(), 0}, {1.5, 1.5}, {1e6, 1e6},  // no upper bound
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    controller->setCurrentTime(0.25);
    controller->setCurrentTime(c.in);
    EXPECT_EQ(controller->currentTimeSeconds(), c.out);
    EXPECT_EQ(controller->previousTime(), 0.25);
  }
}

TEST_F(WindowControllerTest, SteppingStaysWithinTheDocument) {
  add(0, 2);
  const struct {
    // The limits 0 and 2 apply after the step: 5 less 0.04 is 4.96, which comes down to 2. A step
    // that is not a number leads to 0, not back to the old time.
    double from, step, to;
  } cases[] = {{0, -0.04, 0}, {2, 0.04, 2}, {1, 0.04, 1.04}, {1, -0.04, 0.96},
               {5, -0.04, 2}, {1, std::nan(""), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    controller->setCurrentTime(c.from);
    controller->setCurrentTime(c.from);  // previousTime too
    controller->addTimeIntervalToCurrentTime(c.step);
    EXPECT_NEAR(controller->currentTimeSeconds(), c.to, 1e-12);
    EXPECT_EQ(controller->previousTime(), c.from);  // stepping leaves it alone
  }
}

TEST_F(WindowControllerTest, KeyTable) {
  add(0, 2);
  // The plain arrow keys step by the time scale, so 1.0 becomes 0.96 or 1.04.
  document->setTimeScale(0.04);
  record(kManuallyChangedTimeNotification);
  using namespace editor_keys;
  const struct {
    int key;
    bool command;
    double from;
    bool handled;
    double to;
    QStringList posted;
  } cases[] = {
      {kLeftArrow, false, 1.0, true, 0.96, {}},
      {kLeftArrow, true, 1.0, true, 0.0, {}},  // to the start without the notification
      {kRightArrow, false, 1.0, true, 1.04, {}},
      {kRightArrow, true, 1.0, true, 2.0, {"Tavolux_ManuallyChangedTimeNotification 2"}},
      {kUpArrow, false, 1.0, false, 1.0, {}},
      {kDownArrow, true, 1.0, false, 1.0, {}},
      {36, false, 1.0, false, 1.0, {}},  // Return
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << (c.command ? " with Command" : ""));
    controller->setCurrentTime(c.from);
    log->clear();
    // The controller asks its KeyboardState for Command; the key call itself carries only the
    // code.
    keyboard.command = c.command;
    EXPECT_EQ(controller->handleKeyEquivalent(c.key), c.handled);
    EXPECT_NEAR(controller->currentTimeSeconds(), c.to, 1e-12);
    EXPECT_EQ(*log, c.posted);
  }
}

TEST_F(WindowControllerTest, SpaceTogglesPlaybackWithOrWithoutCommand) {
  add(0, 2);
  for (bool command : {false, true}) {
    keyboard.command = command;
    EXPECT_TRUE(controller->handleKeyEquivalent(editor_keys::kSpace));
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_TRUE(controller->handleKeyEquivalent(editor_keys::kSpace));
    EXPECT_FALSE(controller->isPlaying());
  }
}

TEST_F(WindowControllerTest, ManualTimeChangePostsTheClampedTimeFromTheContainer) {
  record(kManuallyChangedTimeNotification);
  controller->setCurrentTime(3.5, false);
  EXPECT_TRUE(log->isEmpty());
  controller->setCurrentTime(3.5, true);
  controller->setCurrentTime(-1, true);
  // The recorder adds a note when the sender is not the container, so plain lines prove the sender
  // too. The second holds 0, the time after the clamp, not the -1 passed in.
  EXPECT_EQ(*log, QStringList({"Tavolux_ManuallyChangedTimeNotification 3.5",
                               "Tavolux_ManuallyChangedTimeNotification 0"}));
}

TEST_F(WindowControllerTest, AlignMenuNeedsTwoObjectsOnTheCanvas) {
  auto a = add(0, 2), b = add(1, 3), sound = add(0, 4, false);
  const struct {
    // Sounds stay in the selection, in their place, but do not count for the menu: a with sound is
    // off, sound with a and b is on.
    QList<Ref<CompositionBaseObject>> selection;
    bool enabled;
  } cases[] = {{{}, false}, {{a}, false}, {{a, sound}, false}, {{a, b}, true}, {{sound, a, b}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection.size());
    controller->setSelectedObjects(c.selection);
    EXPECT_EQ(controller->alignMenuEnabled(), c.enabled);
    EXPECT_EQ(host.log->last(), QStringLiteral("align %1").arg(c.enabled));
    EXPECT_EQ(controller->selectedObjects(), c.selection);
  }
}

TEST_F(WindowControllerTest, ScrollToVisibleMovesToTheMiddleOfTheFirstObject) {
  auto a = add(1, 3), b = add(10, 20);
  recordKey(QStringLiteral("selectedObjects"));
  // The first in the list decides, not the earliest: b runs from 10 to 20, so the playhead goes to
  // 15; a would give 2.
  controller->setSelectedObjects({b, a}, true);
  EXPECT_EQ(controller->currentTimeSeconds(), 15.0);
  controller->setSelectedObjects({a}, false);
  EXPECT_EQ(controller->currentTimeSeconds(), 15.0);
  controller->setSelectedObjects({}, true);
  EXPECT_EQ(controller->currentTimeSeconds(), 15.0);
  // Each of the three calls announces itself once, the one with an empty list included.
  EXPECT_EQ(log->count(QStringLiteral("will selectedObjects")), 3);
}

TEST_F(WindowControllerTest, RemovingAnyObjectClearsTheWholeSelection) {
  auto a = add(0, 2), b = add(1, 3), other = add(4, 5);
  controller->setSelectedObjects({a, b});
  container->removeObject(other.get());
  EXPECT_TRUE(controller->selectedObjects().isEmpty());
}

TEST_F(WindowControllerTest, SelectionDoesNotKeepObjectsAlive) {
  // Not added to the container, which would hold it too, so the test has the only strong
  // reference.
  auto a = alloc<RecordingObject>();
  controller->setSelectedObjects({a});
  std::weak_ptr<RecordingObject> weak = a;
  a.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(controller->selectedObjects().isEmpty());
}

TEST_F(WindowControllerTest, NewDocumentResetsTimeAndSelectionSilently) {
  auto a = add(0, 2);
  controller->setCurrentTime(1.0);
  controller->setSelectedObjects({a});
  recordKey(QStringLiteral("currentTime"));
  recordKey(QStringLiteral("selectedObjects"));
  auto other = create<CompositionDocument>();
  controller->setDocument(other);
  EXPECT_EQ(controller->currentTimeSeconds(), 0.0);
  EXPECT_TRUE(controller->selectedObjects().isEmpty());
  EXPECT_TRUE(log->isEmpty());
  // The old document's notifications reach it no more.
  controller->setSelectedObjects({a});
  // A removal in the controller's own container would clear the selection, so the one object left
  // shows that it no longer listens to the old one. The test's own a keeps the weakly held object
  // alive.
  container->removeObject(a.get());
  EXPECT_EQ(controller->selectedObjects().size(), 1);
}

TEST_F(WindowControllerTest, ReturnInATextFieldGivesTheTimelineTheKeyboardLater) {
  controller->fieldEditorEndedEditing(0x11);  // Tab: nothing
  controller->fieldEditorEndedEditing(CompositionMainWindowController::kReturnTextMovement);
  clock.advance(0.09);
  EXPECT_FALSE(host.log->contains(QStringLiteral("timeline keyboard")));
  // 0.09 and 0.02 make 0.11, so the delay must end between these two points; the count of 1 shows
  // that Tab queued nothing.
  clock.advance(0.02);
  EXPECT_EQ(host.log->count(QStringLiteral("timeline keyboard")), 1);
}

TEST_F(WindowControllerTest, ViewValuesWaitForTheWindow) {
  recordKey(QStringLiteral("previewRenderMode"));
  EXPECT_EQ(controller->previewRenderMode(), 1);
  // Kept aside until windowDidLoad: no notice goes out yet, though the getter already answers 3.
  // Loading then announces the value and passes it to the container.
  controller->setPreviewRenderModeToPassOn(3);
  controller->setExpandedCollapsedPropertyViewStatesToPassOn({{"id", QVariantMap{{"Group", true}}}});
  EXPECT_TRUE(log->isEmpty());
  EXPECT_EQ(controller->previewRenderMode(), 3);  // a save before the window loads keeps it
  controller->windowDidLoad();
  EXPECT_EQ(*log, QStringList({"will previewRenderMode", "did previewRenderMode 3"}));
  EXPECT_EQ(container->previewRenderMode(), 3);
  EXPECT_EQ(controller->expandedCollapsedPropertyViewStates().size(), 1);
}

TEST_F(WindowControllerTest, GroupStatesOfAnotherShapeAreDroppedWithOneLogLine) {
  LogCapture capture;
  controller->setExpandedCollapsedPropertyViewStatesToPassOn({
      {"a", QVariantMap{{"Shape", true}, {"Text", "yes"}}},
      {"b", QVariantList{true}},
      {"c", QVariantMap{{"Shadow", false}}},
  });
  // Values must be real booleans, not text that could be converted: a loses only its Text entry,
  // while b goes entirely because it is a list and not a map. Both drops share one log line.
  const QVariantMap expected{{"a", QVariantMap{{"Shape", true}}}, {"c", QVariantMap{{"Shadow", false}}}};
  EXPECT_EQ(controller->expandedCollapsedPropertyViewStates(), expected);
  EXPECT_EQ(capture.lines().size(), 1);
  capture.clear();
  controller->setExpandedCollapsedPropertyViewStatesToPassOn(expected);
  EXPECT_TRUE(capture.lines().isEmpty());
}

TEST_F(WindowControllerTest, ProgressReachesTheWindow) {
  controller->showCopyMediaProgress();
  controller->hideCopyMediaProgress();
  controller->prepareToShowAudioExtractionProgress();
  controller->showAudioExtractionProgress(0.5);
  controller->showAudioExtractionProgress(std::nan(""));
  EXPECT_EQ(*host.log, QStringList({"indeterminate", "hide", "determinate 0", "determinate 0.5", "determinate 0"}));
}

}  // namespace
}  // namespace tvx::test
