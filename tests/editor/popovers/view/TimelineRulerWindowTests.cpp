// The timeline ruler and the track header in the real editor window, driven by XTest: a double
// click on the ruler makes a mark named in its pop-up, a double click on a mark opens that mark's
// pop-up, a mark dragged along the ruler is one undo step, the marks survive save and reopen; a
// lane dragged by its handle with real drag and drop moves its track (the clipboard keeps what
// was copied before), Ctrl+Z moves it back, the eye hides a lane and a click below the last lane
// does nothing. Pictures of the window go under <build>/screenshots/editor_popovers/.

#include <QClipboard>
#include <QLineEdit>
#include <QSlider>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QToolButton>

#include "../../../support/editor/EditorWindowDriving.h"
#include "PopoverFixture.h"
#include "editor/popovers/view/NamePopovers.h"
#include "platform/foundation/Strings.h"
#include "editor/timeline/view/TimelineRulerView.h"
#include "editor/timeline/view/TrackHeaderView.h"

namespace tvx::test {
namespace {

class TimelineRulerWindow : public PopoverFixture {
 protected:
  void SetUp() override {
    PopoverFixture::SetUp();
    attach();
  }
  void attach() {
    auto* paneWidget = window->hostView(EditorPaneKind::Timeline)->findChild<SequencerPaneWidget*>();
    ASSERT_NE(paneWidget, nullptr);
    ruler = paneWidget->ruler();
    header = paneWidget->trackHeader();
    ASSERT_TRUE(ruler && header);
  }
  QPoint rulerPoint(double seconds) const {
    return ruler->mapToGlobal(QPoint(int(seconds * view->pixelsPerSecond() - view->documentVisibleRect().x()), 12));
  }
  Ref<CompositionChapterMark> markNamed(const QString& name) const {
    for (const auto& m : container->chapterMarks())
      if (m->name() == name) return m;
    return nullptr;
  }
  QPoint headerPoint(const Rect& r) const { return header->mapToGlobal(QPointF(r.midX(), r.midY()).toPoint()); }
  // A press at `from`, moves to `to` and a release: the lane drag runs its own event loop.
  void dragScripted(QPoint from, QPoint to, const std::function<bool()>& done) {
    ScriptedDragPath script(x, from, to, 12);
    moveTo(from);
    x.fakeButton(1, true);
    x.sync();
    script.start();
    EXPECT_TRUE(waitUntil(done, kOutcomeMs));
    // The release comes last: the drag has returned once the pointer is up at `to`.
    EXPECT_TRUE(waitUntil([&] { return QCursor::pos() == to && !(QGuiApplication::mouseButtons() & Qt::LeftButton); },
                          kOutcomeMs));
    script.stop();
    pumpFor(100);
  }

  QPointer<TimelineRulerView> ruler;
  QPointer<TrackHeaderView> header;
};

TEST_F(TimelineRulerWindow, ADoubleClickOnTheRulerMakesAMarkNamedInItsPopupThatSaveAndReopenKeep) {
  session->screenshots(QStringLiteral("ruler-and-header"));
  click(rulerPoint(4.5), 2);
  ASSERT_TRUE(waitUntil([&] { return container->chapterMarks().size() == 3; }));
  // The first click of the two moved the playhead there.
  EXPECT_NEAR(controller->currentTimeSeconds(), 4.5, 0.02);
  QPointer<NameInspectorWindowController> editor = qobject_cast<NameInspectorWindowController*>(popups->lastOpened());
  ASSERT_TRUE(shown(editor));
  const auto mark = markNamed(QStringLiteral("New Chapter"));
  ASSERT_TRUE(mark);
  EXPECT_EQ(editor->renameObject(), mark);
  EXPECT_NEAR(mark->time().seconds(), 4.5, 0.02);
  ASSERT_TRUE(waitUntil([&] { return editor->nameField()->hasFocus(); }));
  type(QStringLiteral("intro"));
  key(kKeysymReturn);
  ASSERT_TRUE(waitUntil([&] { return !editor; }));
  EXPECT_EQ(mark->name(), "intro");
  pumpFor(100);
  session->screenshots(QStringLiteral("ruler-new-mark"));

  // A double click on a mark's label opens its pop-up and makes no other mark.
  x.focus(xcb_window_t(window->winId()));
  ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
  const auto first = markNamed(QStringLiteral("First"));
  ASSERT_TRUE(first);
  click(rulerPoint(first->time().seconds()) + QPoint(4, 0), 2);
  editor = qobject_cast<NameInspectorWindowController*>(popups->lastOpened());
  ASSERT_TRUE(shown(editor));
  EXPECT_EQ(editor->renameObject(), first);
  EXPECT_EQ(container->chapterMarks().size(), 3);
  key(kKeysymEscape);
  ASSERT_TRUE(waitUntil([&] { return !editor; }));

  // The mark dragged a second to the right, then back with one undo.
  x.focus(xcb_window_t(window->winId()));
  ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
  const auto second = markNamed(QStringLiteral("Second"));
  const QPoint grip = rulerPoint(7.0) + QPoint(4, 0);
  moveTo(grip);
  x.fakeButton(1, true);
  x.sync();
  for (int i = 1; i <= 6; ++i) moveTo(grip + QPoint(10 * i, 0));
  x.fakeButton(1, false);
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return std::abs(second->time().seconds() - 8.0) < 0.02; })) << second->time().seconds();
  undoKey();
  EXPECT_NEAR(second->time().seconds(), 7.0, 0.001);
  EXPECT_EQ(session->document()->undoManager()->groupingLevel(), 0);

  bool saved = false;
  window->saveDocument([&](bool ok) { saved = ok; });
  ASSERT_TRUE(waitUntil([&] { return saved; }, kOutcomeMs));
  text.reset(), outro.reset(), box.reset(), movie.reset(), keyFrame.reset(), container.reset();
  session.reset();
  pumpFor(100);
  open();
  attach();
  const auto kept = markNamed(QStringLiteral("intro"));
  ASSERT_TRUE(kept);
  EXPECT_NEAR(kept->time().seconds(), 4.5, 0.02);
  EXPECT_EQ(ruler->ruler().cachedChapterMarks().size(), 3);
}

TEST_F(TimelineRulerWindow, TheContextMenuOfAMarkRemovesItAndBetweenMarksThereIsNone) {
  const auto rightClick = [&](QPoint g) {
    moveTo(g);
    x.fakeButton(3, true);
    x.fakeButton(3, false);
    x.sync();
    QTest::qWait(100);
  };
  rightClick(rulerPoint(4.5));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  const auto first = markNamed(QStringLiteral("First"));
  ASSERT_TRUE(first);
  // The menu runs its own event loop: its item is chosen from a timer once it shows.
  QStringList titles;
  QTimer chooser;
  chooser.setInterval(50);
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible() || menu->actions().isEmpty()) return;
    chooser.stop();
    for (QAction* a : menu->actions()) titles << a->text();
    const QPoint g = menu->mapToGlobal(menu->actionGeometry(menu->actions().first()).center());
    x.fakeMotion(g.x(), g.y());
    x.sync();
    QTest::qWait(100);
    x.fakeButton(1, true);
    x.fakeButton(1, false);
    x.sync();
  });
  chooser.start();
  rightClick(rulerPoint(first->time().seconds()) + QPoint(4, 0));
  EXPECT_EQ(titles, QStringList{localizedString(QStringLiteral("SequencerTimeline_RemoveChapterMark"))});
  ASSERT_TRUE(waitUntil([&] { return container->chapterMarks().size() == 1; }));
  EXPECT_FALSE(container->chapterMarks().contains(first));
  EXPECT_EQ(ruler->ruler().cachedChapterMarks().size(), 1);
  undoKey();
  EXPECT_TRUE(container->chapterMarks().contains(first));
  EXPECT_EQ(ruler->ruler().cachedChapterMarks().size(), 2);
}

TEST_F(TimelineRulerWindow, ALaneDraggedByItsHandleMovesItsTrackAndLeavesTheClipboardAlone) {
  ASSERT_TRUE(movie);
  QGuiApplication::clipboard()->setText(QStringLiteral("copied before"));
  ASSERT_EQ(text->containerTrack()->trackNumber(), 2);
  ASSERT_EQ(movie->containerTrack()->trackNumber(), 0);
  const auto g = header->geometry();
  // From lane 2's handle up into the upper half of lane 0: track 2 becomes track 0.
  const QPoint from = headerPoint(g.dragHandleRectForTrackID(2));
  const QPoint to = header->mapToGlobal(QPoint(header->width() / 2, int(g.rectForTrack(0).minY() + 25)));
  dragScripted(from, to, [&] { return text->containerTrack()->trackNumber() == 0; });
  EXPECT_EQ(text->containerTrack()->trackNumber(), 0);
  EXPECT_EQ(movie->containerTrack()->trackNumber(), 1);
  EXPECT_EQ(box->containerTrack()->trackNumber(), 3);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "copied before");
  EXPECT_EQ(header->header().dragStartTrackID(), -1);
  EXPECT_EQ(view->dragDropReorderTargetTrack(), -1);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  session->screenshots(QStringLiteral("lane-moved"));

  x.focus(xcb_window_t(window->winId()));
  ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
  undoKey();
  EXPECT_EQ(text->containerTrack()->trackNumber(), 2);
  EXPECT_EQ(movie->containerTrack()->trackNumber(), 0);

  // A drag that ends where it started moves nothing.
  dragScripted(headerPoint(g.dragHandleRectForTrackID(1)),
               header->mapToGlobal(QPoint(header->width() / 2, int(g.rectForTrack(1).minY() + 30))),
               [&] { return header->header().dragStartTrackID() == -1; });
  EXPECT_EQ(text->containerTrack()->trackNumber(), 2);
}

TEST_F(TimelineRulerWindow, TheEyeHidesALaneAndAClickBelowTheLastLaneDoesNothing) {
  const auto g = header->geometry();
  click(headerPoint(g.enabledImageRectForTrackID(2)));
  ASSERT_TRUE(waitUntil([&] { return container->trackIsDisabled(2); }));
  EXPECT_TRUE(view->hasFocus());
  EXPECT_EQ(header->toolTipAt(Point(g.enabledImageRectForTrackID(2).midX(), g.enabledImageRectForTrackID(2).midY())),
            localizedString(QStringLiteral("SequencerTrackRuler_DisableHandle_Disabled")));
  session->screenshots(QStringLiteral("lane-hidden"));
  click(headerPoint(g.trackLockedImageRectForTrackID(0)));
  ASSERT_TRUE(waitUntil([&] { return container->trackIsLocked(0); }));

  // Scrolled to the bottom, the header's lanes follow; below the last lane nothing toggles and the
  // timeline does not take the keyboard focus.
  // The wheel over the header scrolls the timeline.
  const int scrolledBefore = view->verticalScrollBar()->value();
  QWheelEvent wheel(QPointF(10, 200), header->mapToGlobal(QPointF(10, 200)), QPoint(), QPoint(0, -240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(header, &wheel);
  EXPECT_GT(view->verticalScrollBar()->value(), scrolledBefore);
  view->scrollToPoint(Point(0, 10000));
  ASSERT_GT(view->documentVisibleRect().y(), 0);
  pumpFor(50);
  const auto scrolled = header->geometry();
  EXPECT_EQ(scrolled.rectForTrack(2).minY(), g.rectForTrack(2).minY() - view->documentVisibleRect().y());
  session->screenshots(QStringLiteral("scrolled-down"));
  const int last = container->maxTrackID();
  ASSERT_LE(scrolled.rectForTrack(last + 1).maxY(), header->height());
  QWidget* slider = window->sequencerZoomSlider();
  slider->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(waitUntil([&] { return slider->hasFocus(); }));
  const auto undoSteps = session->document()->undoManager()->undoStepCount();
  click(headerPoint(scrolled.enabledImageRectForTrackID(last + 1)));
  click(headerPoint(scrolled.trackLockedImageRectForTrackID(last + 1)));
  EXPECT_FALSE(view->hasFocus());
  EXPECT_EQ(session->document()->undoManager()->undoStepCount(), undoSteps);
  EXPECT_FALSE(container->trackIsDisabled(last));
  EXPECT_TRUE(header->toolTipAt(Point(scrolled.enabledImageRectForTrackID(last + 1).midX(),
                                      scrolled.enabledImageRectForTrackID(last + 1).midY()))
                  .isEmpty());

  // The tools button stands in the band level with the ruler; its menu holds the timeline's
  // chapter-mark, audio-scaling and empty-track commands.
  QToolButton* tools = header->toolsMenuButton();
  EXPECT_LE(tools->geometry().bottom(), int(timeline::kRulerThickness));
  QStringList titles;
  for (QAction* a : tools->menu()->actions()) titles << a->text();
  const QString table = QStringLiteral("EditorWindow");
  EXPECT_EQ(titles, (QStringList{localizedString(QStringLiteral("Menu_ChapterMarks"), table),
                                 localizedString(QStringLiteral("Menu_ScaleAudio"), table),
                                 localizedString(QStringLiteral("Menu_InsertEmptyTrack"), table)}));
  // The chapter-mark overview opens at the button's centre.
  tools->menu()->actions().at(0)->trigger();
  QPointer<PXInspectorWindow> overview = popups->lastOpened();
  ASSERT_TRUE(shown(overview));
  EXPECT_EQ(overview->currentOriginPoint(), header->pointForToolsMenuInScreenCoordinates());
  EXPECT_EQ(screen::toQt(overview->currentOriginPoint()), tools->mapToGlobal(tools->rect().center()));
  overview->closeCurrentInspector(nullptr);
  ASSERT_TRUE(waitUntil([&] { return !overview; }));
  const int tracks = container->maxTrackID();
  tools->menu()->actions().at(2)->trigger();
  EXPECT_EQ(container->maxTrackID(), tracks + 1);
  EXPECT_EQ(text->containerTrack()->trackNumber(), 3);
}

}  // namespace
}  // namespace tvx::test
