// Copy, paste, delete and the context menu of the timeline in the real editor window on the test
// X server, driven as a user does (XTest pointer and keys) on a package with a recording (its
// sound a dependent clip) and an oval: Ctrl+C, the playhead moved, Ctrl+V puts copies at the
// playhead (one undo step); Backspace and Delete both delete; a real secondary click opens the
// menu for the clip under the pointer. Pictures of the window go under <build>/screenshots/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "../../../support/editor/EditorWindowDriving.h"
#include "../../../support/editor/EditorWindowHarness.h"
#include "RecordingBuilder.h"
#include "XClient.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CoreClasses.h"
#include "editor/timeline/core/SequencerContextMenu.h"
#include "editor/timeline/view/SequencerView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "editor/window/view/EditorCommandRouter.h"
#include "platform/foundation/Strings.h"
#include "recorder/RecordedMovie.h"

namespace tvx::test {
namespace {

constexpr quint32 kKeysymControl = 0xffe3;
constexpr quint32 kKeysymC = 0x0063;
constexpr quint32 kKeysymV = 0x0076;
constexpr quint32 kKeysymZ = 0x007a;
constexpr quint32 kKeysymRight = 0xff53;
constexpr quint32 kKeysymBackSpace = 0xff08;
constexpr quint32 kKeysymDelete = 0xffff;
constexpr int kOutcomeMs = 30000;

class TimelineEditingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useEditorServices();
    registerCoreClasses();
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(x.hasXTest());
    ASSERT_TRUE(dir.isValid());
    package = dir.filePath(QStringLiteral("Editing.tavolux"));

    RecordingSpec spec;
    spec.screenSize = QSize(160, 120);
    spec.frames = 30;
    spec.events[recorder::kMouseClicksKey] = clickPair(0.5, QPointF(20, 20));
    spec.sounds.push_back(RecordingSound{});
    const QString recording = dir.filePath(QStringLiteral("recording.mov"));
    QString error;
    ASSERT_TRUE(writeRecording(recording, spec, &error)) << error.toStdString();
    auto document = create<CompositionDocument>();
    auto container = document->compositionObjectContainer();
    container->setCanvasSize(QSizeF(640, 480));
    ASSERT_EQ(document->addMovieFromPath(recording, CompositionTime(0.5), false).size(), 2);
    auto oval = document->addShapeOfShapeKind(1);
    ASSERT_TRUE(oval);
    oval->setStartTimeEndTime(CompositionTime(4), CompositionTime(8));
    oval->setContainerTrack(container->trackByNumber(0));  // beside the recording, in view
    container->recacheObjectsAndTransitions();
    DocumentError saveError;
    ASSERT_TRUE(document->saveToURL(package, SaveOperation::SaveAs, &saveError))
        << saveError.localizedFailureReason.toStdString();
    document->close();

    session = std::make_unique<EditorWindowSession>(package);
    ASSERT_TRUE(session->ok());
    window = session->window();
    controller = session->controller();
    view = window->hostView(EditorPaneKind::Timeline)->findChild<SequencerView*>();
    ASSERT_NE(view, nullptr);
    container_ = session->document()->compositionObjectContainer();
    for (const auto& o : container_->objects()) {
      if (auto m = std::dynamic_pointer_cast<CompositionMovieTrackObject>(o)) movie = m;
      if (auto a = std::dynamic_pointer_cast<CompositionAudioTrackObject>(o)) sound = a;
      if (!o->isKindOf<CompositionTrackObject>()) this->oval = o;
    }
    ASSERT_TRUE(movie && sound && this->oval);
    x.focus(xcb_window_t(window->winId()));
    x.sync();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }, kOutcomeMs));
  }

  QPoint global(Point p) const { return view->viewport()->mapToGlobal(view->viewportPoint(p).toPoint()); }
  Point bodyPoint(const CompositionBaseObject& o) const {
    const Rect body = view->geometry().rectForObject(o, true);
    return Point(body.x() + 20, body.y() + 30);
  }
  void click(Point p, int button = 1) { input.click(global(p), button); }
  QStringList selection() const {
    QStringList out;
    for (const auto& o : controller->selectedObjects()) out << o->name();
    return out;
  }

  DisplayLock lock;
  XClient x;
  XInput input{x};
  QTemporaryDir dir;
  QString package;
  std::unique_ptr<EditorWindowSession> session;
  CompositionMainWindow* window = nullptr;
  CompositionMainWindowController* controller = nullptr;
  SequencerView* view = nullptr;
  Ref<CompositionObjectsContainer> container_;
  Ref<CompositionMovieTrackObject> movie;
  Ref<CompositionAudioTrackObject> sound;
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
  const qsizetype before = container_->objects().size();
  input.tapWith(kKeysymControl, kKeysymV);
  ASSERT_TRUE(waitUntil([&] { return container_->objects().size() == before + 1; }, kOutcomeMs))
      << "Ctrl+V pasted nothing";
  const auto copy = container_->objects().last();
  EXPECT_EQ(copy->originalObjectUniqueID(), oval->uniqueID());
  EXPECT_NEAR(copy->snapStartTime().seconds(), playhead, 1e-6);
  EXPECT_NEAR(copy->snapDuration(), oval->snapDuration(), 1e-6);
  input.tapWith(kKeysymControl, kKeysymV);
  ASSERT_TRUE(waitUntil([&] { return container_->objects().size() == before + 2; }, kOutcomeMs));
  session->screenshots(QStringLiteral("pasted"));

  // Each paste is one undo step.
  input.tapWith(kKeysymControl, kKeysymZ);
  ASSERT_TRUE(waitUntil([&] { return container_->objects().size() == before + 1; }, kOutcomeMs));

  // Backspace deletes the selected copy (on a lane further down), Delete the original.
  view->scrollToPoint(Point(0, view->geometry().rectForObject(*copy, false).y() - 10));
  QTest::qWait(50);
  click(bodyPoint(*copy));
  ASSERT_TRUE(waitUntil([&] { return controller->selectedObjects() == QList<Ref<CompositionBaseObject>>{copy}; }));
  input.tap(kKeysymBackSpace);
  ASSERT_TRUE(waitUntil([&] { return !container_->objects().contains(copy); })) << "Backspace deleted nothing";
  view->scrollToPoint(Point(0, 0));
  QTest::qWait(50);
  click(bodyPoint(*oval));
  ASSERT_TRUE(waitUntil([&] { return selection() == QStringList{oval->name()}; }));
  input.tap(kKeysymDelete);
  EXPECT_TRUE(waitUntil([&] { return !container_->objects().contains(oval); })) << "Delete deleted nothing";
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
