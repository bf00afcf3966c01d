// The controller bar's button rules against a real document and window controller: what the
// editing buttons show for a selection and playhead, and how playback locks them.

#include <QHash>

#include "WindowControllerFixture.h"
#include "editor/window/core/CompositionControllerBarViewController.h"
#include "editor/window/core/DocumentEditingActions.h"

namespace tvx::test {
namespace {

using B = ControllerBarButton;

// The static is built on the first call and lives until the program ends, so each call returns a
// reference to the same class record, with canvasKind() handed in by address.
const ClassInfo& transitionKind() {
  static ClassInfo c(QStringLiteral("CompositionTransition"), &canvasKind(), {});
  return c;
}

// Differs from a RecordingObject only in the class it reports; everything else about it is
// inherited.
class TransitionObject : public RecordingObject {
 public:
  const ClassInfo& objectClass() const override { return transitionKind(); }
};

// Keeps the last value pushed through each setter, so a test acts on the controller or the bar and
// then reads the outcome here. A button that was never set reads as disabled.
class FakeBarView : public ControllerBarView {
 public:
  QHash<int, bool> enabled;
  bool animationsOn = false;
  bool showsPause = false;
  double time = -1;
  void setButtonEnabled(ControllerBarButton b, bool on) override { enabled[int(b)] = on; }
  void setAnimationsButtonOn(bool on) override { animationsOn = on; }
  void setPlayButtonShowsPause(bool pause) override { showsPause = pause; }
  void setTime(double seconds) override { time = seconds; }
  bool on(B b) const { return enabled.value(int(b), false); }
  // The result follows the order of kControllerBarEditingButtons, not the order of the calls.
  // QList comparison is order-sensitive, so expected lists must be written in that same order.
  QList<B> enabledEditing() const {
    QList<B> out;
    for (B b : kControllerBarEditingButtons)
      if (on(b)) out.append(b);
    return out;
  }
};

class ControllerBarTest : public WindowControllerFixture {
 protected:
  void SetUp() override {
    WindowControllerFixture::SetUp();
    // The factory returns null for every other kind, so the bar is the only pane it supplies.
    controller->createPanes([](EditorPaneKind kind) -> std::shared_ptr<EditorPane> {
      if (kind != EditorPaneKind::ControllerBar) return nullptr;
      return create<CompositionControllerBarViewController>();
    });
    bar = dynamic_cast<CompositionControllerBarViewController*>(controller->pane(EditorPaneKind::ControllerBar));
    ASSERT_NE(bar, nullptr);
    controller->setDocument(document);
    bar->setView(&view);
  }
  // Playback that a test left running ends first, then the bar lets go of the view, which is a
  // member of this fixture, before the base class takes down the rest.
  void TearDown() override {
    controller->stopPlay();
    bar->setView(nullptr);
    WindowControllerFixture::TearDown();
  }
  CompositionControllerBarViewController* bar = nullptr;
  FakeBarView view;
};

TEST_F(ControllerBarTest, EditingButtonsFollowSelectionAndPlayhead) {
  auto clip = add(10, 20);
  // Nothing selected: every editing button is off, the transport is on.
  EXPECT_TRUE(view.enabledEditing().isEmpty());
  for (B b : {B::Beginning, B::StepBack, B::Play, B::StepForward, B::End}) EXPECT_TRUE(view.on(b));

  controller->setSelectedObjects({clip}, false);
  struct Case {
    double time;
    QList<B> enabled;
  } cases[] = {
      // 0.2 s inside: a key frame fits (0.05 s), a split does not (0.25 s).
      {10.2, {B::EnableAnimations, B::AddAnimationMarker, B::Revert}},
      {15.0, {B::EnableAnimations, B::AddAnimationMarker, B::Revert, B::Cut}},
      // Past the end: only what does not depend on the playhead.
      {25.0, {B::EnableAnimations, B::Revert}},
  };
  // The selection stays the same throughout, so any difference between the cases comes from moving
  // the playhead. At 15.0 it is 5 s from both ends of the 10 to 20 s clip, which leaves room for
  // the split.
  for (const Case& c : cases) {
    controller->setCurrentTime(c.time);
    EXPECT_EQ(view.enabledEditing(), c.enabled) << "at " << c.time;
    EXPECT_DOUBLE_EQ(view.time, c.time);
  }
}

TEST_F(ControllerBarTest, PlaybackLocksEditingButtonsUntilItStops) {
  auto clip = add(0, 20);
  controller->setSelectedObjects({clip}, false);
  controller->setCurrentTime(5);
  // Cut has to be on before playback starts, or finding it off afterwards would prove nothing
  // about the lock.
  ASSERT_TRUE(view.on(B::Cut));

  controller->startPlay();
  EXPECT_TRUE(bar->currentlyPlaying());
  EXPECT_TRUE(view.showsPause);
  EXPECT_TRUE(view.enabledEditing().isEmpty());
  controller->setCurrentTime(6);  // a tick or a manual move re-enables nothing
  clip->invalidate();
  EXPECT_TRUE(view.enabledEditing().isEmpty());
  EXPECT_TRUE(view.on(B::Play));

  bar->buttonClicked(B::Play);  // pauses
  EXPECT_FALSE(controller->isPlaying());
  EXPECT_FALSE(view.showsPause);
  // The playhead is now at 6, still well inside the 0 to 20 s clip, so Cut comes back without a
  // new selection or time change.
  EXPECT_TRUE(view.on(B::Cut));
}

TEST_F(ControllerBarTest, AnimationsButtonShowsOnOnlyForAnimatableObjects) {
  auto shape = add(0, 10);
  auto sound = add(0, 10, false);
  auto transition = alloc<TransitionObject>();
  transition->initWithCompositionObjectsContainer(container);
  transition->setStartTimeEndTime(CompositionTime(0), CompositionTime(10));
  container->addObject(transition);
  // Only the shape starts with animations off. If the flags of the sound or the transition
  // counted, the button would show on in the checks below.
  shape->setAnimationEnabled(false);
  sound->setAnimationEnabled(true);
  transition->setAnimationEnabled(true);

  controller->setSelectedObjects({sound, transition}, false);
  EXPECT_FALSE(view.on(B::EnableAnimations));
  EXPECT_FALSE(view.animationsOn);

  controller->setSelectedObjects({shape, sound}, false);
  EXPECT_TRUE(view.on(B::EnableAnimations));
  EXPECT_FALSE(view.animationsOn);
  // Changing the object re-evaluates the bar.
  shape->setAnimationEnabled(true);
  shape->invalidate();
  EXPECT_TRUE(view.animationsOn);
}

TEST_F(ControllerBarTest, AnimationsToggleTurnsAllOffWhenAnyIsOn) {
  auto a = add(0, 10);
  auto b = add(0, 10);
  // Mixed start: on/off becomes off/off with the first click and on/on with the second. Flipping
  // each object by itself would give off/on and fail at the first check of the second object.
  a->setAnimationEnabled(true);
  b->setAnimationEnabled(false);
  controller->setSelectedObjects({a, b}, false);

  bar->buttonClicked(B::EnableAnimations);
  EXPECT_FALSE(a->isAnimationEnabled());
  EXPECT_FALSE(b->isAnimationEnabled());
  EXPECT_FALSE(view.animationsOn);
  bar->buttonClicked(B::EnableAnimations);
  EXPECT_TRUE(a->isAnimationEnabled());
  EXPECT_TRUE(b->isAnimationEnabled());
  EXPECT_TRUE(view.animationsOn);
}

TEST_F(ControllerBarTest, BeginningPostsTheManualTimeChangeAndStepsDoNot) {
  add(0, 10);
  controller->setCurrentTime(4);
  // Recording starts once the playhead is at 4, so the log holds only what the buttons cause.
  record(kManuallyChangedTimeNotification);
  bar->buttonClicked(B::StepForward);
  // One step is timeScale() seconds. A step forward and two back therefore end one step below 4,
  // and the tolerance absorbs rounding in the sums.
  EXPECT_NEAR(controller->currentTimeSeconds(), 4 + document->timeScale(), 1e-9);
  bar->buttonClicked(B::StepBack);
  bar->buttonClicked(B::StepBack);
  EXPECT_NEAR(controller->currentTimeSeconds(), 4 - document->timeScale(), 1e-9);
  EXPECT_TRUE(log->isEmpty());
  bar->buttonClicked(B::Beginning);
  EXPECT_EQ(controller->currentTimeSeconds(), 0);
  // Comparing the whole list also proves that the notification was posted just once.
  EXPECT_EQ(*log, QStringList{QStringLiteral("Tavolux_ManuallyChangedTimeNotification 0")});
  bar->buttonClicked(B::End);
  EXPECT_DOUBLE_EQ(controller->currentTimeSeconds(), document->documentDuration());
}

TEST_F(ControllerBarTest, UnbindingStopsFollowingTheWindow) {
  auto clip = add(0, 10);
  controller->removeAllBindings();
  // No playhead time here is negative, so -1 surviving shows that the view was not written to. A
  // bar still bound would have stored 5 and, with the playhead mid-clip, switched Cut on.
  view.time = -1;
  controller->setSelectedObjects({clip}, false);
  controller->setCurrentTime(5);
  EXPECT_EQ(view.time, -1);
  EXPECT_FALSE(view.on(B::Cut));
}

}  // namespace
}  // namespace tvx::test
