// Copy, paste, delete and the context menu of the timeline in the real editor window on the test
// X server, driven as a user does (XTest pointer and keys) on a package with a recording (its
// sound a dependent clip) and an oval: Ctrl+C, the playhead moved, Ctrl+V puts copies at the
// playhead (one undo step); Backspace and Delete both delete; a real secondary click opens the
// menu for the clip under the pointer. Pictures of the window go under <build>/screenshots/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "TimelineWindowFixture.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "editor/canvas/view/PreviewView.h"
#include "editor/timeline/core/SequencerContextMenu.h"
#include "editor/window/view/EditorCommandRouter.h"
#include "platform/foundation/Strings.h"
#include "recorder/RecordedMovie.h"

namespace tvx::test {
namespace {

class TimelineEditingWindowTest : public TimelineWindowFixture {
 protected:
  void SetUp() override {
    // A recording with a click and its sound, and an oval beside it on lane 0, in view.
    RecordingSpec spec;
    spec.events[recorder::kMouseClicksKey] = clickPair(0.5, QPointF(20, 20));
    spec.sounds.push_back(RecordingSound{});
    ASSERT_NO_FATAL_FAILURE(openRecording(QStringLiteral("Editing.tavolux"), spec, [](CompositionDocument& document) {
      auto container = document.compositionObjectContainer();
      auto oval = document.addShapeOfShapeKind(1);
      ASSERT_TRUE(oval);
      oval->setStartTimeEndTime(CompositionTime(4), CompositionTime(8));
      oval->setContainerTrack(container->trackByNumber(0));
      container->recacheObjectsAndTransitions();
    }));
    for (const auto& o : container->objects())
      if (!o->isKindOf<CompositionTrackObject>()) oval = o;
    ASSERT_TRUE(oval);
  }

  void click(Point p, int button = 1) { input.click(global(p), button); }

  Ref<CompositionBaseObject> oval;
};

TEST_F(TimelineEditingWindowTest, CopiesGoToThePlayheadAndBothDeleteKeysRemoveThem) {
  click(bodyPoint(*oval));
  ASSERT_TRUE(waitUntil([&] { return selection() == QStringList{oval->name()}; })) << selection().join(",").toStdString();
  input.tapWith(kKeysymControl, kKeysymC);
  // The playhead moves five steps to the right, then the copy comes in there.
  for (int i = 0; i < 5; ++i) input.tap(kKeysymRight);
  const double playhead = controller->currentTimeSeconds();
  ASSERT_GT(playhead, 0.1);
  const qsizetype before = container->objects().size();
  input.tapWith(kKeysymControl, kKeysymV);
  ASSERT_TRUE(waitUntil([&] { return container->objects().size() == before + 1; }, kOutcomeMs))
      << "Ctrl+V pasted nothing";
  const auto copy = container->objects().last();
  EXPECT_EQ(copy->originalObjectUniqueID(), oval->uniqueID());
  EXPECT_NEAR(copy->snapStartTime().seconds(), playhead, 1e-6);
  EXPECT_NEAR(copy->snapDuration(), oval->snapDuration(), 1e-6);
  input.tapWith(kKeysymControl, kKeysymV);
  ASSERT_TRUE(waitUntil([&] { return container->objects().size() == before + 2; }, kOutcomeMs));
  session->screenshots(QStringLiteral("pasted"));

  // Each paste is one undo step.
  input.tapWith(kKeysymControl, kKeysymZ);
  ASSERT_TRUE(waitUntil([&] { return container->objects().size() == before + 1; }, kOutcomeMs));

  // Backspace deletes the selected copy (on a lane further down), Delete the original.
  view->scrollToPoint(Point(0, view->geometry().rectForObject(*copy, false).y() - 10));
  QTest::qWait(50);
  click(bodyPoint(*copy));
  ASSERT_TRUE(waitUntil([&] { return controller->selectedObjects() == QList<Ref<CompositionBaseObject>>{copy}; }));
  input.tap(kKeysymBackSpace);
  ASSERT_TRUE(waitUntil([&] { return !container->objects().contains(copy); })) << "Backspace deleted nothing";
  view->scrollToPoint(Point(0, 0));
  QTest::qWait(50);
  click(bodyPoint(*oval));
  ASSERT_TRUE(waitUntil([&] { return selection() == QStringList{oval->name()}; }));
  input.tap(kKeysymDelete);
  EXPECT_TRUE(waitUntil([&] { return !container->objects().contains(oval); })) << "Delete deleted nothing";
}

// Ctrl+X on the timeline cuts the selected clip (Edit ▸ Cut is enabled there), Ctrl+V brings a
// copy back at the playhead, Ctrl+Z undoes the paste and then the cut. The canvas takes no
// copy: with the keyboard there, Cut is disabled.
TEST_F(TimelineEditingWindowTest, CtrlXCutsOnTheTimelineAndCutIsDisabledOnTheCanvas) {
  click(bodyPoint(*oval));
  ASSERT_TRUE(waitUntil([&] { return selection() == QStringList{oval->name()}; })) << selection().join(",").toStdString();
  const auto& router = EditorCommandRouter::shared();
  EXPECT_TRUE(router.isEnabled(QStringLiteral("cut:"), *window));
  const QString id = oval->uniqueID();
  const qsizetype before = container->objects().size();
  input.tapWith(kKeysymControl, kKeysymX);
  ASSERT_TRUE(waitUntil([&] { return !container->objects().contains(oval); }, kOutcomeMs)) << "Ctrl+X cut nothing";
  EXPECT_EQ(container->objects().size(), before - 1);
  for (int i = 0; i < 5; ++i) input.tap(kKeysymRight);
  const double playhead = controller->currentTimeSeconds();
  input.tapWith(kKeysymControl, kKeysymV);
  ASSERT_TRUE(waitUntil([&] { return container->objects().size() == before; }, kOutcomeMs)) << "Ctrl+V pasted nothing";
  EXPECT_EQ(container->objects().last()->originalObjectUniqueID(), id);
  EXPECT_NEAR(container->objects().last()->snapStartTime().seconds(), playhead, 1e-6);
  input.tapWith(kKeysymControl, kKeysymZ);
  ASSERT_TRUE(waitUntil([&] { return container->objects().size() == before - 1; }, kOutcomeMs));
  input.tapWith(kKeysymControl, kKeysymZ);
  ASSERT_TRUE(waitUntil([&] { return container->objects().contains(oval); }, kOutcomeMs)) << "the cut was not undone";

  // The keyboard on the canvas: Cut cannot be taken there.
  controller->setSelectedObjects({oval}, false);
  QWidget* canvas = window->hostView(EditorPaneKind::Canvas)->findChild<PreviewView*>();
  ASSERT_NE(canvas, nullptr);
  canvas->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(waitUntil([&] { return canvas->hasFocus(); }));
  EXPECT_FALSE(router.isEnabled(QStringLiteral("cut:"), *window));
}

TEST_F(TimelineEditingWindowTest, ASecondaryClickOpensTheMenuOfTheClipUnderThePointer) {
  using namespace timeline;
  controller->setCurrentTime(CompositionTime(1.5));
  // The menu runs its own loop: its items are read while it is up, then it closes.
  QStringList shown;
  QString menuName;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    menuName = menu->objectName();
    for (QAction* a : menu->actions()) shown << (a->isSeparator() ? QStringLiteral("-") : a->text());
    session->screenshots(QStringLiteral("context-menu"));
    menu->close();
  });
  poll.start(50);
  click(bodyPoint(*movie), 3);
  ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }, kOutcomeMs)) << "no context menu";
  EXPECT_EQ(menuName, QStringLiteral("sequencerContextMenu"));
  EXPECT_EQ(selection(), QStringList{movie->name()});
  const QStringList expected{localizedString(kEnableAnimationsMenuTitle), localizedString(kRevertMenuTitle),
                             localizedString(kRemoveObjectMenuTitle),     localizedString(kSplitObjectsMenuTitle),
                             QStringLiteral("-"),                         localizedString(kSeparateDependentClipsMenuTitle)};
  EXPECT_EQ(shown.join(" | ").toStdString(), expected.join(" | ").toStdString());

  // On empty space: the selection goes, and no menu opens.
  shown.clear();
  const Rect ovalBody = view->geometry().rectForObject(*oval, true);
  click(Point(ovalBody.maxX() + 100, ovalBody.y() + 20), 3);
  EXPECT_TRUE(waitUntil([&] { return controller->selectedObjects().isEmpty(); }));
  pumpFor(300);
  EXPECT_TRUE(shown.isEmpty());

  // On the recording's top band, where a click makes a phase: the secondary click makes none.
  const qsizetype phases = movie->triggeredStates().size();
  const Rect band = view->geometry().rectForObject(*movie, false);
  click(Point(band.x() + 40, band.y() + 4), 3);
  pumpFor(300);
  EXPECT_EQ(movie->triggeredStates().size(), phases);
}

TEST_F(TimelineEditingWindowTest, TheWindowsRouterEnablesAndChecksTheDocumentCommands) {
  const EditorCommandRouter& router = EditorCommandRouter::shared();
  const QString forward = QStringLiteral("moveSelectedForward:"), guides = QStringLiteral("toggleGuidesVisibility:");
  ASSERT_TRUE(window->action(forward) && window->action(guides));
  EXPECT_TRUE(window->action(guides)->isCheckable());
  // Nothing selected: the move is off, and asked for by its menu item it beeps and does nothing.
  EXPECT_FALSE(router.isEnabled(forward, *window));
  click(bodyPoint(*oval));
  ASSERT_TRUE(waitUntil([&] { return selection() == QStringList{oval->name()}; }));
  ASSERT_TRUE(router.isEnabled(forward, *window));
  // The oval starts 0.5 s after the recording ends on its lane: it moves there.
  EXPECT_TRUE(window->performCommand(forward));
  EXPECT_NEAR(oval->snapStartTime().seconds(), movie->snapEndTime().seconds(), 1e-6);

  // The guides' check mark follows the canvas.
  const bool shown = router.isChecked(guides, *window);
  EXPECT_TRUE(window->performCommand(guides));
  EXPECT_EQ(router.isChecked(guides, *window), !shown);
  EXPECT_TRUE(window->performCommand(guides));
  EXPECT_EQ(router.isChecked(guides, *window), shown);
}

}  // namespace
}  // namespace tvx::test
