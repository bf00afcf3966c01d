// The pointer areas over the fixture package: the records in the order they are added, what
// each kind is given to, cursors and tool tips.

#include "TimelineToolsFixture.h"

namespace tvx::test {
namespace {

using timeline::AreaKind;
using timeline::PointerArea;
using timeline::SequencerCursor;

QString describe(const PointerArea& a) {
  QString what;
  if (auto t = a.track.lock()) what = t->name();
  if (auto k = a.state.lock()) what = QStringLiteral("key %1").arg(k->time().seconds());
  if (auto s = a.triggeredState.lock()) what = QStringLiteral("phase %1-%2").arg(a.startTime).arg(a.endTime);
  QString kind = timeline::areaKindName(a.kind);
  if (kind.isEmpty()) kind = a.kind == AreaKind::TransitionEnd ? "crosshair" : "openHand";
  QString s = QStringLiteral("%1 %2").arg(kind, what).trimmed();
  if (a.kind == AreaKind::DragHandle || a.kind == AreaKind::StateHandle) s += a.beginning ? " start" : " end";
  return s + QStringLiteral(" (%1,%2,%3,%4)").arg(a.rect.x()).arg(a.rect.y()).arg(a.rect.width()).arg(a.rect.height());
}

std::vector<std::string> describeAll(const timeline::PointerAreaTable& table) {
  std::vector<std::string> out;
  for (const auto& a : table) out.push_back(describe(a).toStdString());
  return out;
}

using PointerAreasTest = TimelineToolsFixture;

TEST_F(PointerAreasTest, RecordsComeInTheOrderTheyAreAdded) {
  // Normal tool (clips in the container's drawing order), triggered-state tool, tool tips. The
  // transition has no areas while unselected, the image none at its end and the oval none at its
  // start (the transition is there), the quiet recording no top band.
  const std::vector<std::string> expected = {
      "dragHandle Recording start (60,18,4,58)",
      "dragHandle Recording end (236,18,4,58)",
      "thumbScrub Recording (60,18,180,58)",
      "mouseHighlight Recording (60,2,180,16)",
      "dragHandle Quiet recording start (270,18,4,58)",
      "dragHandle Quiet recording end (446,18,4,58)",
      "thumbScrub Quiet recording (270,18,180,58)",
      "dragHandle Recording sound start (60,124,4,58)",
      "dragHandle Recording sound end (236,124,4,58)",
      "mouseHighlight Recording sound (60,108,180,16)",
      "dragHandle Title start (300,124,4,58)",
      "dragHandle Title end (476,124,4,58)",
      "effectButtonHighlight key 0 (303.805,192.32,17,17)",
      "effectButtonHighlight key 1.5 (400,192.32,17,17)",
      "dragHandle Picture start (0,230,4,58)",
      "dragHandle Oval end (356,230,4,58)",
      "stateHandle phase 1.5-2.5 start (86,107,8,16)",
      "stateHandle phase 1.5-2.5 end (146,107,8,16)",
      "openHand phase 0-0 (94,107,52,16)",
      "state key 0 (325.805,195,38.3906,11.6406)",
      "effectButton (303.805,192.32,17,17)",
      "state key 1.5 (422,195,18,11.6406)",
      "effectButton (400,192.32,17,17)",
  };
  EXPECT_EQ(describeAll(tools->areas()), expected);
}

TEST_F(PointerAreasTest, ASelectedTransitionGetsCrosshairsAndDraggingHidesTheTriggeredStates) {
  controller->setSelectedObjects({transition}, false);
  tools->resetCursorRects();
  std::vector<std::string> crosshairs;
  for (const auto& a : tools->areas())
    if (a.kind == AreaKind::TransitionEnd) crosshairs.push_back(describe(a).toStdString());
  // 5 points above the start point (150, 288) and 5 below the end point (180, 230).
  EXPECT_EQ(crosshairs, (std::vector<std::string>{"crosshair (145,278,10,10)", "crosshair (175,230,10,10)"}));

  host.state_.isCurrentlyInDrag = true;
  tools->resetCursorRects();
  for (const auto& a : tools->areas())
    EXPECT_TRUE(a.kind != AreaKind::StateHandle && a.kind != AreaKind::TriggeredStateBody) << describe(a).toStdString();
}

TEST_F(PointerAreasTest, CursorsFollowTheAreasAndPlaybackLeavesThemAlone) {
  controller->setSelectedObjects({transition}, false);
  tools->resetCursorRects();
  struct Case {
    Point p;
    SequencerCursor cursor;
  } cases[] = {
      {{61, 40}, SequencerCursor::ResizeLeftRight},   // the movie clip's start handle
      {{239, 40}, SequencerCursor::ResizeLeftRight},  // its end handle
      {{240, 40}, SequencerCursor::Arrow},            // half-open: the end is outside
      {{176, 260}, SequencerCursor::Arrow},           // the image's end (a transition is there)
      {{150, 280}, SequencerCursor::Crosshair},
      {{100, 110}, SequencerCursor::OpenHand},        // the mute phase's body
      {{88, 110}, SequencerCursor::ResizeLeftRight},  // its left handle
      {{600, 350}, SequencerCursor::Arrow},
  };
  for (const Case& c : cases) EXPECT_EQ(tools->cursorAt(c.p), c.cursor) << c.p;

  // While playing the areas stay as they were, even when the selection changes.
  const size_t before = tools->areas().size();
  host.state_.isPlaying = true;
  controller->setSelectedObjects({}, false);
  tools->resetCursorRects();
  EXPECT_EQ(tools->areas().size(), before);
}

TEST_F(PointerAreasTest, ToolTipsShowTheTimeRangeAndTheDifferences) {
  EXPECT_EQ(tools->toolTipAt({330, 200}), "00:00:05.00 - 00:00:06.50\nOpacity");
  EXPECT_EQ(tools->toolTipAt({425, 200}), "00:00:06.50 - 00:00:07.50\nOpacity");
  const QString effects = tools->toolTipAt({405, 197});
  EXPECT_FALSE(effects.isEmpty());
  EXPECT_NE(effects, "_Sequencer_EffectButton_ToolTip") << "the key is missing from the string table";
  EXPECT_EQ(tools->toolTipAt({600, 350}), "");
  // The last key frame's description has no room: neither a description nor an effects tip.
  EXPECT_EQ(tools->toolTipAt({470, 200}), "");

  // With animation off only the differences show.
  text->disableAnimations();
  PointerArea a;
  a.kind = AreaKind::State;
  a.toolTip = true;
  a.state = firstKey;
  EXPECT_EQ(timeline::toolTipText(a, timeline::SequencerGeometry(60)), "Opacity");
}

TEST_F(PointerAreasTest, TheTrackerEntersAndLeavesInTableOrderAndStartsAnewAfterARebuild) {
  const auto& t = tools->areas();
  timeline::PointerTracker tracker;
  // Into the movie clip's start handle, which lies over its thumb-scrub body: the enclosing
  // body is entered first, so the handle's record is the one that stays.
  auto step = tracker.move(t, {61, 40});
  ASSERT_EQ(step.entered.size(), 2u);
  EXPECT_EQ(t[size_t(step.entered[0])].kind, AreaKind::ThumbScrub);
  EXPECT_EQ(t[size_t(step.entered[1])].kind, AreaKind::DragHandle);
  EXPECT_TRUE(step.exited.empty());
  step = tracker.move(t, {100, 40});  // still on the body, off the handle
  EXPECT_TRUE(step.entered.empty());
  ASSERT_EQ(step.exited.size(), 1u);
  EXPECT_EQ(t[size_t(step.exited[0])].kind, AreaKind::DragHandle);
  // Tool-tip and cursor-only areas are never entered.
  step = tracker.move(t, {100, 110});
  ASSERT_EQ(step.entered.size(), 1u);
  EXPECT_EQ(t[size_t(step.entered[0])].kind, AreaKind::MouseHighlight);
  tracker.reset();
  step = tracker.move(t, {100, 110});
  EXPECT_EQ(step.entered.size(), 1u) << "a rebuilt table enters the areas under the pointer again";
  EXPECT_EQ(tracker.leaveAll().exited.size(), 1u);
}



}  // namespace
}  // namespace tvx::test
