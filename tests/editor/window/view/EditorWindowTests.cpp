// The editor window end to end on the test X server: a fixture package opened as
// `tavolux <package>` opens it, keys typed through XTest, menus clicked, sheets answered, the
// package saved and opened again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImage>
#include <QPainter>
#include <QLayout>
#include <QSortFilterProxyModel>
#include <QLineEdit>
#include <QSlider>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>

#include "../../../support/editor/EditorWindowFixture.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionDocumentController.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionUndoManager.h"
#include "composition/CompositionImageObject.h"
#include "composition/DocumentMediaManager.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/timeline/view/SequencerView.h"
#include "editor/canvas/view/PreviewView.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "editor/window/view/ControllerBarPane.h"
#include "editor/window/view/CanvasResizeSheet.h"
#include "editor/window/view/CompositionMainWindowSplitView.h"
#include "editor/window/view/EditorServices.h"
#include "editor/window/view/EditorToolbar.h"
#include "editor/window/core/EditorToolbarItems.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionRectangularState.h"
#include <QToolButton>
#include <QLabel>
#include "editor/controls/view/Buttons.h"
#include "editor/controls/view/CompositionTimeDisplay.h"
#include "editor/window/core/CompositionControllerBarViewController.h"
#include "editor/window/view/EditorServices.h"
#include "platform/display/WindowList.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"

namespace tvx::test {
namespace {

// Runs the editor window against a fixture package that is made anew before a test. Most tests
// open it in an EditorWindowSession, act on the window, its controller or its document, and poll
// with waitUntil until the effect shows, because X events, the window manager and background
// copies answer later. Input comes by several routes: key presses and clicks sent to the X server,
// clicks sent straight to a widget by QTest, menu commands and direct calls. Some tests swap
// process-wide hooks, the clock or HOME and put the former value back before they end.
class EditorWindowTest : public EditorWindowFixture {
 protected:
  // A fatal failure inside a helper only leaves the helper. The wrapper makes SetUp return as
  // well, and gtest then skips the test body, so no test runs without its package.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepareFixturePackage(QStringLiteral("Fixture.tavolux"))); }

  // A real key press on the X server, with Control held when asked until the window has done
  // `effect` (Qt reads the keyboard state from the server at that moment, as for a user).
  bool type(quint32 keysym, bool control, const std::function<bool()>& effect) {
    // The server is sent key codes, not symbols, so both keys are looked up in the keyboard map
    // first.
    const xcb_keycode_t key = x.keycodeForKeysym(keysym);
    const xcb_keycode_t ctrl = x.keycodeForKeysym(kKeysymControl);
    if (control) x.fakeKey(ctrl, true);
    x.fakeKey(key, true);
    // The key goes up before the wait for the effect, so a slow answer does not leave it held
    // down, where the server could repeat it and toggle playback twice.
    x.fakeKey(key, false);
    x.sync();
    const bool done = waitUntil(effect);
    // Control is released whether or not the effect came. Left down, it would turn the next plain
    // key into a shortcut.
    if (control) x.fakeKey(ctrl, false);
    x.sync();
    return done;
  }


  void chooseMenuItem(CompositionMainWindow* window, EditorMenu which, const QString& command) {
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function. The member only adds the common time limit.
    test::chooseMenuItem(window, which, command, kOutcomeMs);
  }
  // The button defaults to Save. The import panel has to pass Open, since a dialog for opening
  // files has that button instead.
  void answerPanel(QFileDialog* panel, const QString& path,
                   QDialogButtonBox::StandardButton accept = QDialogButtonBox::Save) {
    test::answerPanel(x, panel, path, accept, kOutcomeMs);
  }
  template <class T> T* waitForChild(QWidget* parent, const QString& name) {
    // Callers compare the result with nullptr before they use it, which is how a child that did
    // not appear in time is reported.
    return waitForVisibleChild<T>(parent, name, kOutcomeMs);
  }

};

// Follows one playhead through the whole test: three ticks of 0.04 bring it to 0.12, a stopped
// second leaves it there, Right steps it to 0.16 and Control with Right puts it at 4.0. Since the
// steps build on one another, a change to one number moves those after it.
TEST_F(EditorWindowTest, OpensWithMenusAndPaneHostsAndPlaysStepsAndJumpsByKey) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  CompositionMainWindowController* controller = session.controller();
  // windowTitle() returns the text as it was set, with Qt's [*] placeholder for the modified mark.
  // The title on the screen is plain "Fixture" while nothing is edited.
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Fixture[*]"));
  EXPECT_FALSE(window->isWindowModified());
  for (EditorPaneKind kind : kEditorPaneCreationOrder) {
    ASSERT_NE(window->hostView(kind), nullptr);
    EXPECT_TRUE(window->hostView(kind)->isVisible());
  }
  // A visible host could still be empty, so the real views are counted too: exactly one in the
  // timeline pane and one in the canvas pane.
  EXPECT_EQ(window->hostView(EditorPaneKind::Timeline)->findChildren<SequencerView*>().size(), 1);
  EXPECT_EQ(window->hostView(EditorPaneKind::Canvas)->findChildren<PreviewView*>().size(), 1);
  const struct {
    const char* command;
    QKeySequence::StandardKey key;  // QKeySequence::UnknownKey: none
  } items[] = {
      {"newDocument:", QKeySequence::New},       {"openDocument:", QKeySequence::Open},
      {"saveDocument:", QKeySequence::Save},     {"saveDocumentAs:", QKeySequence::SaveAs},
      {"performClose:", QKeySequence::Close},    {"importMedia:", QKeySequence::UnknownKey},
      {"undo:", QKeySequence::Undo},             {"redo:", QKeySequence::Redo},
      {"cut:", QKeySequence::Cut},               {"copy:", QKeySequence::Copy},
      {"paste:", QKeySequence::Paste},           {"delete:", QKeySequence::Delete},
      {"selectAll:", QKeySequence::SelectAll},   {"createChapterMark:", QKeySequence::UnknownKey},
      {"showChapterMarks:", QKeySequence::UnknownKey}, {"scaleAudio:", QKeySequence::UnknownKey},
      {"insertEmptyTrack:", QKeySequence::UnknownKey},
  };
  for (const auto& item : items) {
    QAction* a = window->action(QString::fromLatin1(item.command));
    ASSERT_NE(a, nullptr) << item.command;
    // A sequence made from UnknownKey is empty, so those rows demand that the command has no
    // shortcut. The others compare with the platform's own standard binding, not with a fixed key.
    EXPECT_EQ(a->shortcut(), QKeySequence(item.key)) << item.command;
  }

  // The package again: the open document's window, no second one.
  EXPECT_EQ(openCompositionPackage(package), session.document());
  // Only visible windows count, because topLevelWidgets() also lists hidden ones.
  int windows = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<CompositionMainWindow*>(w) && w->isVisible()) ++windows;
  EXPECT_EQ(windows, 1);

  // Playback on a clock of the test's: each tick moves the playhead by the time that passed.
  FakeClock clock(100);
  // Declared after the clock it refers to, so it is destroyed first and the clock is still alive
  // when it goes.
  ScopedClock useClock(clock);
  // Keys sent to the server go to the window that has the focus there, so the editor window must
  // have it before the first key.
  focus(window);
  ASSERT_TRUE(type(kKeysymSpace, false, [&] { return controller->isPlaying(); })) << "space did not start playback";
  for (int i = 1; i <= 3; ++i) {
    clock.advance(0.04);
    // There is no wait between advance() and this check, so the playhead must have moved by the
    // time advance() returns. The tolerance allows for the rounding of summed fractions: 0.04,
    // 0.08, 0.12.
    EXPECT_NEAR(controller->currentTimeSeconds(), 0.04 * i, 1e-9);
  }
  ASSERT_TRUE(type(kKeysymSpace, false, [&] { return !controller->isPlaying(); })) << "space did not stop playback";
  // If ticks still arrived after the stop, this second would take the playhead from 0.12 to 1.12.
  clock.advance(1);
  EXPECT_NEAR(controller->currentTimeSeconds(), 0.12, 1e-9);

  EXPECT_TRUE(type(kKeysymRight, false, [&] { return std::abs(controller->currentTimeSeconds() - 0.16) < 1e-9; }))
      << controller->currentTimeSeconds();
  // With Control held, the same key jumps to 4.0; without it, the playhead would only step on from
  // 0.16 to 0.20.
  EXPECT_TRUE(type(kKeysymRight, true, [&] { return controller->currentTimeSeconds() == 4.0; }))
      << controller->currentTimeSeconds();
  session.screenshots(QStringLiteral("after-keys"));
}

// The controller bar as a user meets it: real clicks through the X server on its buttons.
TEST_F(EditorWindowTest, ControllerBarPlayButtonLocksTheEditingButtons) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  CompositionMainWindowController* controller = session.controller();
  auto* bar = window->hostView(EditorPaneKind::ControllerBar)->findChild<ControllerBarWidget*>();
  ASSERT_NE(bar, nullptr);
  const auto enabled = [&](ControllerBarButton b) { return bar->button(b)->isEnabled(); };
  // Sends the click to the server at the button's place on the screen. mapToGlobal gives logical
  // coordinates and the server takes pixels, so the two agree at scale 1. sync() does not wait for
  // the window to react, so callers poll for the effect.
  const auto clickOn = [&](ControllerBarButton b) {
    QWidget* button = bar->button(b);
    const QPoint p = button->mapToGlobal(button->rect().center());
    x.fakeMotion(p.x(), p.y());
    x.fakeButton(1, true);
    x.fakeButton(1, false);
    x.sync();
  };
  for (ControllerBarButton b : kControllerBarEditingButtons) EXPECT_FALSE(enabled(b)) << int(b) << " with nothing selected";

  // The fixture's oval, selected with the playhead inside it: split and revert can be taken.
  controller->setSelectedObjects(session.document()->compositionObjectContainer()->objects(), false);
  // The checks that follow do not wait, so the buttons must follow the selection and the playhead
  // at once. Both matter here: the oval has to be selected and the playhead has to stand inside
  // it.
  controller->setCurrentTime(2.0);
  EXPECT_TRUE(enabled(ControllerBarButton::Cut));
  EXPECT_TRUE(enabled(ControllerBarButton::Revert));
  EXPECT_FALSE(enabled(ControllerBarButton::Mute)) << "an oval is no sound clip";

  // The test does not advance this clock, so the playhead stays at 2.0 during playback. On the
  // real clock it would run on, and a slow run could leave the oval before Cut is checked again
  // after the pause.
  FakeClock clock(100);
  ScopedClock useClock(clock);
  clickOn(ControllerBarButton::Play);
  ASSERT_TRUE(waitUntil([&] { return controller->isPlaying(); })) << "the play button did not start playback";
  // The selection has not changed, so it is playback alone that disables these buttons. Stepping
  // is not an editing button and stays enabled.
  for (ControllerBarButton b : kControllerBarEditingButtons) EXPECT_FALSE(enabled(b)) << int(b) << " while playing";
  EXPECT_TRUE(enabled(ControllerBarButton::StepForward));
  session.screenshots(QStringLiteral("playing"));
  clickOn(ControllerBarButton::Play);
  ASSERT_TRUE(waitUntil([&] { return !controller->isPlaying(); })) << "the pause button did not stop playback";
  EXPECT_TRUE(enabled(ControllerBarButton::Cut));

  clickOn(ControllerBarButton::Beginning);
  EXPECT_TRUE(waitUntil([&] { return controller->currentTimeSeconds() == 0; }));
  // The read-out is not polled separately: once the controller is at 0 it must already show 0.
  EXPECT_EQ(bar->segmentDisplay()->representedNumber(), 0);
}

// The controller bar as the screen shows it: the ramp from 212 at the top to 161 at the bottom
// with a light top row and a dark bottom row inside it, and the time read-out as high as its
// pictures, none of them cut.
TEST_F(EditorWindowTest, ControllerBarShowsItsRampAndBothEdgesAndTheWholeTimeDisplay) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  auto* bar = window->hostView(EditorPaneKind::ControllerBar)->findChild<ControllerBarWidget*>();
  ASSERT_NE(bar, nullptr);
  // The bar gets its height from the window's layout, so the picture is taken only after it has a
  // real size and pending events have been handled.
  ASSERT_TRUE(waitUntil([&] { return bar->isVisible() && bar->height() > 10; }));
  pumpFor(100);
  const QImage shown = bar->grab().toImage();
  // Equal heights mean one picture row for each row of the bar. The row numbers used below rely on
  // that.
  ASSERT_EQ(shown.height(), bar->height());
  // A column of bare bar between the transport row and the editing rows.
  const int x = (bar->button(ControllerBarButton::End)->geometry().right() +
                 bar->button(ControllerBarButton::SmartZoom)->geometry().left()) / 2;
  const int h = shown.height();
  const auto grey = [&](int row) { return qGray(shown.pixel(x, row)); };
  // White laid at 40 % over the top grey of 212 gives 212 + 43 × 0.4 = 229.2, so greys from about
  // 226 to 232 pass.
  EXPECT_NEAR(grey(0), 212 + (255 - 212) * 0.4, 3) << "the white top edge at 40 %";
  // Black at 40 % leaves 60 % of the bottom grey: 161 × 0.6 = 96.6.
  EXPECT_NEAR(grey(h - 1), 161 * 0.6, 4) << "the black bottom edge at 40 %";
  EXPECT_NEAR(grey(1), 212, 3);
  EXPECT_NEAR(grey(h - 2), 161, 3);
  // Between the two edge rows the ramp may only get darker on the way down, with one grey level
  // allowed for rounding. Row 0 is left out of the comparison because its light edge is not part
  // of the ramp, and the last row because of its dark edge.
  for (int row = 2; row < h - 1; ++row) EXPECT_LE(grey(row), grey(row - 1) + 1) << "row " << row;

  CompositionTimeDisplay* display = bar->segmentDisplay();
  const QImage left(resourcePath(QStringLiteral("images/display_left.png")));
  const QImage gloss(resourcePath(QStringLiteral("images/shine_left.png")));
  ASSERT_FALSE(left.isNull());
  EXPECT_EQ(display->height(), left.height()) << "the read-out is as high as its pictures";
  // A grab of the read-out alone would not show that the bar cuts it off, so its rectangle is
  // checked against the bar's.
  EXPECT_TRUE(QRect(QPoint(0, 0), bar->size()).contains(display->geometry()));
  // Its left end, the background picture under its gloss, from the top row to the bottom row.
  QImage expected(left.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents, so it must be cleared before translucent pictures are
  // blended onto it.
  expected.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is read below.
    QPainter p(&expected);
    p.drawImage(0, 0, left);
    p.drawImage(0, 0, gloss);
  }
  const QImage read = display->grab().toImage();
  for (int row = 0; row < left.height(); ++row) {
    // Where the composed pictures are not fully opaque, what lies behind them shows through, and
    // the expected image knows nothing of that. Only opaque rows in this column are compared.
    if (qAlpha(expected.pixel(2, row)) < 255) continue;
    EXPECT_LE(std::abs(qGray(read.pixel(2, row)) - qGray(expected.pixel(2, row))), 3) << "row " << row;
  }
}

// The toolbar, the canvas resize sheet and the split views in the real window.
TEST_F(EditorWindowTest, ToolbarStandsFixedAndItsCanvasSheetResizesInOneUndoStep) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  EditorToolbar* bar = window->toolbar();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isMovable());
  EXPECT_EQ(bar->contextMenuPolicy(), Qt::PreventContextMenu);
  EXPECT_EQ(bar->itemIdentifiers(), toolbar::defaultItemIdentifiers());
  // Items stand left to right in that order.
  int lastX = -1;
  for (const QString& id : toolbar::defaultItemIdentifiers()) {
    QWidget* item = bar->itemWidget(id);
    // Identifiers for which the bar has no widget are passed over. The remaining ones must stand
    // at strictly growing x positions, starting from -1 so that a first item at 0 passes.
    if (!item) continue;
    EXPECT_GT(item->x(), lastX) << id.toStdString();
    lastX = item->x();
  }
  EXPECT_EQ(bar->canvasSizeButton()->text(), QStringLiteral("640 x 480"));
  EXPECT_FALSE(bar->itemWidget(toolbar::kRecord)->isEnabled()) << "no recorder registered";

  // Export runs the registered export; without one it is disabled.
  const auto savedHook = editorExportHooks().startExport;
  int exports = 0;
  // The hook is shared by the whole process and this lambda refers to a local counter, so the kept
  // hook must be back in place before the test ends.
  editorExportHooks().startExport = [&](CompositionMainWindow&) { ++exports; };
  // The bar is asked to validate its items after the hook has been changed, here and again after
  // it is put back. The enabled state is read only after that.
  bar->validateItems();
  ASSERT_TRUE(bar->itemWidget(toolbar::kExport)->isEnabled()) << "the fixture's oval is visible";
  QTest::mouseClick(static_cast<QToolButton*>(bar->itemWidget(toolbar::kExport)), Qt::LeftButton);
  EXPECT_EQ(exports, 1);
  editorExportHooks().startExport = savedHook;
  bar->validateItems();
  EXPECT_FALSE(bar->itemWidget(toolbar::kExport)->isEnabled());

  auto container = session.document()->compositionObjectContainer();
  auto oval = std::dynamic_pointer_cast<CompositionRectangularObject>(container->objects().first());
  ASSERT_TRUE(oval);
  // Reads the oval's rectangle anew at each call: from its first state or, when it has none, from
  // the state without animation. A state of another type gives an empty Rect.
  const auto rectAt = [&] {
    auto st = std::dynamic_pointer_cast<CompositionRectangularState>(
        oval->states().isEmpty() ? oval->noneAnimationState() : oval->states().first());
    return st ? st->rect() : Rect();
  };
  const Rect before = rectAt();

  QTest::mouseClick(bar->canvasSizeButton(), Qt::LeftButton);
  CanvasResizeSheetController* sheet = window->canvasResizeSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->currentSizeField()->text(), QStringLiteral("640 x 480"));
  // Selecting the old text first makes the typed digits replace it; otherwise they would be
  // inserted into it.
  sheet->widthField()->selectAll();
  // The field goes through 5, 50 and 500. The last digit would make 5000, which is over the limit,
  // so 4000 stands there before the field is left.
  QTest::keyClicks(sheet->widthField(), QStringLiteral("5000"));
  EXPECT_EQ(sheet->widthField()->text(), QStringLiteral("4000")) << "capped while typing";
  sheet->widthField()->selectAll();
  QTest::keyClicks(sheet->widthField(), QStringLiteral("800"));
  sheet->heightField()->setFocus();
  sheet->heightField()->selectAll();
  QTest::keyClicks(sheet->heightField(), QStringLiteral("600"));
  EXPECT_TRUE(sheet->anchorCell(1, 1)->isChecked()) << "the centre is the first anchor";
  // The chosen anchor cell carries no icon, while a neighbouring cell does.
  EXPECT_TRUE(sheet->anchorCell(1, 1)->icon().isNull());
  EXPECT_FALSE(sheet->anchorCell(0, 0)->icon().isNull());
  QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  // The window drops its pointer when the sheet is done, so from here on the test works with the
  // window and the container and no longer uses the sheet pointer.
  ASSERT_TRUE(waitUntil([&] { return window->canvasResizeSheet() == nullptr; }));
  EXPECT_EQ(container->canvasSize(), QSizeF(800, 600));
  // With the centre as anchor, the added space is shared equally between opposite sides: (800 -
  // 640) / 2 = 80 across and (600 - 480) / 2 = 60 down.
  EXPECT_EQ(rectAt(), before.offsetBy(80, 60));
  EXPECT_EQ(bar->canvasSizeButton()->text(), QStringLiteral("800 x 600"));
  session.screenshots(QStringLiteral("resized"));

  // A single undo has to bring back both the canvas size and the oval's place. Were they two
  // steps, one of the next two checks would fail.
  ASSERT_TRUE(window->performCommand(QStringLiteral("undo:")));
  EXPECT_EQ(container->canvasSize(), QSizeF(640, 480));
  EXPECT_EQ(rectAt(), before);
  EXPECT_EQ(bar->canvasSizeButton()->text(), QStringLiteral("640 x 480")) << "relabelled on undo";
}

TEST_F(EditorWindowTest, SplitViewDividersKeepTheirLimitsAndTheInspectorEdgeGrabsWide) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  CompositionMainWindowSplitView* h = window->horizontalSplitView();
  CompositionMainWindowSplitView* v = window->verticalSplitView();
  ASSERT_TRUE(h && v);
  EXPECT_EQ(h->handleWidth(), 1);
  // A window 900 high and 1200 wide (its frame): the divider ranges are 512 to 644 and 570 to 920.
  const QSize decorations = window->frameGeometry().size() - window->size();
  // resize() sets the size without the window manager's frame, so the frame's share is taken off
  // to make the whole frame 1200 × 900.
  window->resize(QSize(1200, 900) - decorations);
  ASSERT_TRUE(waitUntil([&] { return window->frameGeometry().size() == QSize(1200, 900); }))
      << window->frameGeometry().width() << " x " << window->frameGeometry().height();
  const int H = 900;
  const int W = 1200;
  h->moveDividerTo(100);
  EXPECT_EQ(h->dividerPosition(), 512);
  h->moveDividerTo(5000);
  // The lower part keeps at least 256, so the divider stops at 900 - 256 = 644 however far it is
  // moved.
  EXPECT_EQ(h->dividerPosition(), H - 256);
  v->moveDividerTo(10);
  // The inspector side is limited both ways: at most 630 puts the divider at 1200 - 630 = 570, and
  // at least 280 puts it at 1200 - 280 = 920.
  EXPECT_EQ(v->dividerPosition(), W - 630);
  v->moveDividerTo(5000);
  EXPECT_EQ(v->dividerPosition(), W - 280);

  // A taller and wider window: the timeline and the inspector keep their sizes.
  const int timeline = h->sizes().at(1);
  const int inspector = v->sizes().at(1);
  window->resize(window->width() + 100, window->height() + 80);
  ASSERT_TRUE(waitUntil([&] { return window->frameGeometry().width() == W + 100; }));
  // The wait above ends as soon as the frame has its new width. Pending events are handled too, so
  // that the split views are laid out before their sizes are read.
  QApplication::processEvents();
  EXPECT_EQ(h->sizes().at(1), timeline);
  EXPECT_EQ(v->sizes().at(1), inspector);

  // A real press 2 points left of the inspector's edge drags the divider.
  const int edge = v->dividerPosition();
  QWidget* insp = window->hostView(EditorPaneKind::Inspector);
  // The divider is 1 wide, so a point 2 to the left of the inspector lies beyond it. The drag
  // works only if the area that takes the press is wider than the line that is drawn.
  const QPoint start = insp->mapToGlobal(QPoint(-2, insp->height() / 2));
  x.fakeMotion(start.x(), start.y());
  x.fakeButton(1, true);
  x.sync();
  // The press is given time to be handled before the pointer moves, so that the movement counts as
  // a drag from the start point.
  pumpFor(50);
  x.fakeMotion(start.x() - 40, start.y());
  x.sync();
  pumpFor(50);
  x.fakeButton(1, false);
  x.sync();
  // The inspector kept its size while the window grew by 100, so the divider went from 920 to 1020
  // and the drag of 40 to the left ends at 980. That is inside the range for the new width, so no
  // limit interferes.
  EXPECT_TRUE(waitUntil([&] { return v->dividerPosition() == edge - 40; })) << v->dividerPosition() << " from " << edge;
}

// Window ▸ Zoom: the canvas at 100 %, the timeline grown to show every track where the screen
// has room for it, and a second Zoom back to the frame the window had.
TEST_F(EditorWindowTest, WindowZoomShowsTheCanvasAtFullSizeAndEveryTrackWhereThereIsRoom) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  CompositionMainWindowController* controller = session.controller();
  auto document = session.document();
  auto container = document->compositionObjectContainer();
  const EditorPane* canvas = controller->pane(EditorPaneKind::Canvas);
  const EditorPane* timeline = controller->pane(EditorPaneKind::Timeline);
  ASSERT_TRUE(canvas && timeline);
  const QRect screen = window->screen()->availableGeometry();
  const struct {
    const char* what;
    QSizeF canvasSize;
    // The lane count includes the oval's own lane: 1 adds nothing, 3 means two empty lanes besides
    // it.
    int lanes;  // the oval's lane and empty lanes up to this many
    bool timelineGrows;
  } cases[] = {
      {"a canvas shown smaller than it is", QSizeF(480, 270), 1, false},
      {"a short canvas and more tracks than the timeline shows", QSizeF(480, 100), 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    container->setCanvasSize(c.canvasSize);
    // Track numbers start at 0, so for three lanes the highest one asked for is number 2. The call
    // is made for the lanes it brings about; its result is not used.
    container->trackByNumber(c.lanes - 1);
    controller->updateSequencerView();
    window->resize(1000, 560);
    // A small window in the corner of the free area leaves room to grow to the right and down.
    // Both cases start from this same place and size.
    window->move(screen.topLeft());
    pumpFor(100);
    const QRect before = window->frameGeometry();
    // Taken before the zoom, because the zoom is meant to bring this value down to about 0. It is
    // also the amount by which the timeline should grow.
    const float missing = timeline->missingYToFit();
    // Checks the case itself: if three lanes already fitted, the growth checked below would prove
    // nothing.
    if (c.timelineGrows) { ASSERT_GT(missing, 0); }
    const int timelineBefore = window->hostView(EditorPaneKind::Timeline)->height();

    chooseMenuItem(window, EditorMenu::Window, QStringLiteral("performZoom:"));
    // The canvas is at 100 % when its shown size equals its own size, give or take a pixel. A pane
    // without a canvas view yields an empty size and so does not pass.
    EXPECT_TRUE(waitUntil([&] {
      const QSizeF shown = canvas->canvasViewFrameSize().value_or(QSizeF());
      return std::abs(shown.width() - c.canvasSize.width()) <= 1 && std::abs(shown.height() - c.canvasSize.height()) <= 1;
    })) << canvas->canvasViewFrameSize().value_or(QSizeF()).width() << " x "
        << canvas->canvasViewFrameSize().value_or(QSizeF()).height();
    EXPECT_TRUE(screen.contains(window->frameGeometry()));
    if (c.timelineGrows) {
      EXPECT_TRUE(waitUntil([&] { return timeline->missingYToFit() <= 1; })) << timeline->missingYToFit();
      // The timeline must grow by the height that was missing and no more. Taking all the free
      // height of the screen would also show every track, but would fail here.
      EXPECT_NEAR(window->hostView(EditorPaneKind::Timeline)->height(), timelineBefore + missing, 2);
    } else {
      EXPECT_EQ(window->hostView(EditorPaneKind::Timeline)->height(), timelineBefore);
    }
    session.screenshots(QStringLiteral("zoomed"));

    chooseMenuItem(window, EditorMenu::Window, QStringLiteral("performZoom:"));
    // The whole frame is compared, so the second zoom has to restore the position as well as the
    // size.
    EXPECT_TRUE(waitUntil([&] { return window->frameGeometry() == before; }))
        << window->frameGeometry().width() << " x " << window->frameGeometry().height();
  }
}

TEST_F(EditorWindowTest, PlaybackGoesOnInsideAModalLoop) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindowController* controller = session.controller();
  controller->startPlay();
  ASSERT_TRUE(controller->isPlaying());
  // A window-modal box runs its own event loop; the playhead moves while it is up, so the ticks
  // arrive there. The box goes once the playhead has moved (or after five seconds).
  double enteredAt = -1, leftAt = -1;
  // This test keeps the real clock, because the point is whether ticks are delivered while another
  // event loop runs.
  QMessageBox box(session.window());
  box.setWindowModality(Qt::WindowModal);
  box.setText(QStringLiteral("modal"));
  QTimer poll;
  QElapsedTimer waited;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!box.isVisible()) return;
    // A negative value means that no time has been taken yet. The first pass with the box visible
    // records the playhead and starts the time limit.
    if (enteredAt < 0) {
      enteredAt = controller->currentTimeSeconds();
      waited.start();
    }
    // The time limit keeps a failing run from hanging in exec(). In that case leftAt is no more
    // than 0.1 past enteredAt, so the check at the end fails.
    if (controller->currentTimeSeconds() > enteredAt + 0.1 || waited.elapsed() > 5000) {
      leftAt = controller->currentTimeSeconds();
      box.accept();
    }
  });
  // The timer must be running before exec(), which does not return until the box has been
  // accepted. The timer's function is called from the box's own loop.
  poll.start(5);
  box.exec();
  poll.stop();
  controller->stopPlay();
  EXPECT_GT(leftAt, enteredAt + 0.1) << "no tick inside the modal loop";
}

TEST_F(EditorWindowTest, EnlargeQuestionIsWindowModalAndAnswersItsBox) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  // The expected answer lists enlarge first and then dontAskAgain. The two are independent:
  // declining with the box ticked still has to report the tick.
  const struct {
    const char* button;
    bool tick;
    EnlargeCanvasAnswer expected;
    bool withBox;  // the question for pictures has none
  } cases[] = {
      {"increase", false, {true, false}, true},
      {"increase", true, {true, true}, true},
      {"dontIncrease", true, {false, true}, true},
      {"dontIncrease", false, {false, false}, true},
      {"dontIncrease", false, {false, false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.tick ? " with the box ticked" : "") + (c.withBox ? "" : " without a box"));
    bool seen = false;
    QTimer poll;
    // askToEnlargeCanvas returns only once the question is answered, so the answer has to come
    // from a timer that runs inside the question's event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || seen) return;
      // Set before the click, so a later tick that still finds the box on the screen does not
      // answer it a second time.
      seen = true;
      EXPECT_EQ(box->objectName(), QStringLiteral("enlargeCanvasQuestion"));
      EXPECT_EQ(box->windowModality(), Qt::WindowModal);
      EXPECT_EQ(box->parentWidget(), session.window());
      EXPECT_EQ(box->text(), QStringLiteral("Enlarge the canvas?"));
      if (c.withBox) {
        ASSERT_NE(box->checkBox(), nullptr);
        EXPECT_FALSE(box->checkBox()->isChecked());
        // The click goes near the left end, at the tick mark itself. The default place is the
        // middle of the widget, which can lie beyond the label.
        if (c.tick) QTest::mouseClick(box->checkBox(), Qt::LeftButton, {}, QPoint(6, box->checkBox()->height() / 2));
      } else {
        EXPECT_EQ(box->checkBox(), nullptr);
      }
      // Buttons are looked up by object name, so the test does not depend on their labels.
      auto* button = box->findChild<QPushButton*>(QString::fromLatin1(c.button));
      ASSERT_NE(button, nullptr);
      QTest::mouseClick(button, Qt::LeftButton);
    });
    poll.start(10);
    const EnlargeCanvasAnswer answer = askToEnlargeCanvas(*session.document(), c.withBox);
    poll.stop();
    // Without this check, an answer returned without showing a question could pass whenever it
    // happened to match the expected one.
    EXPECT_TRUE(seen);
    EXPECT_EQ(answer.enlarge, c.expected.enlarge);
    EXPECT_EQ(answer.dontAskAgain, c.expected.dontAskAgain);
  }
}

TEST_F(EditorWindowTest, ViewValuesSurviveSaveAsByTheMenuCloseAndReopen) {
  const QString saved = dir.filePath(QStringLiteral("Saved.tavolux"));
  const QVariantList helperLines = {
      QVariantMap{{QStringLiteral("vertical"), true}, {QStringLiteral("position"), 120.5}},
      QVariantMap{{QStringLiteral("vertical"), false}, {QStringLiteral("position"), 60.0}},
  };
  // Declared outside the inner block because it is compared after reopening, but filled inside it,
  // because its key is the id of an object in the open document.
  QVariantMap groupStates;
  {
    EditorWindowSession session(package);
    ASSERT_TRUE(session.ok());
    CompositionMainWindow* window = session.window();
    auto document = session.document();
    const QString uid = document->compositionObjectContainer()->objects().value(0)->uniqueID();
    // The states are keyed by the object's unique id. Finding the same map after reopening
    // therefore also shows that the id came through the save unchanged.
    groupStates = {{uid, QVariantMap{{QStringLiteral("TranslationPropertiesViewController"), true}}}};
    CompositionMainWindowController* controller = session.controller();
    controller->setHelperLines(helperLines);
    controller->setPixelsPerSecond(25);
    controller->setPreviewRenderMode(2);
    controller->setExpandedCollapsedPropertyViewStatesToPassOn(groupStates);

    chooseMenuItem(window, EditorMenu::File, QStringLiteral("saveDocumentAs:"));
    auto* panel = waitForChild<QFileDialog>(window, QStringLiteral("savePanel"));
    ASSERT_NE(panel, nullptr) << "no save panel";
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    answerPanel(panel, saved);
    // The save is finished when the document has taken the new path. Waiting for the panel to
    // close would be too early, since the save follows the answer.
    ASSERT_TRUE(waitUntil([&] { return document->filePath() == QFileInfo(saved).absoluteFilePath(); }, kOutcomeMs))
        << document->filePath().toStdString();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Saved[*]"));
    EXPECT_FALSE(window->isWindowModified());

    chooseMenuItem(window, EditorMenu::File, QStringLiteral("performClose:"));
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }, kOutcomeMs))
        << "an unchanged document closes without asking";
    EXPECT_FALSE(CompositionDocumentController::sharedDocumentController()->documents().contains(document));
  }
  EditorWindowSession reopened(saved);
  ASSERT_TRUE(reopened.ok());
  CompositionMainWindowController* controller = reopened.controller();
  EXPECT_EQ(controller->helperLines(), helperLines);
  EXPECT_EQ(controller->pixelsPerSecond(), 25);
  EXPECT_EQ(controller->previewRenderMode(), 2);
  EXPECT_EQ(controller->expandedCollapsedPropertyViewStates(), groupStates);
  // The restored value must reach the slider too, not only the controller.
  EXPECT_EQ(reopened.window()->sequencerZoomSlider()->value(), 25);
}

TEST_F(EditorWindowTest, ClosingAnEditedDocumentAsksAndCancelKeepsItOpen) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  auto document = session.document();
  ASSERT_TRUE(document->addShapeOfShapeKind(3));
  ASSERT_TRUE(waitUntil([&] { return document->isDocumentEdited() && window->isWindowModified(); }));

  // Closes through the menu, checks the question and presses the button with the given object
  // name. Whether the window then stays or goes is left to the caller, since that depends on the
  // button.
  const auto askAndAnswer = [&](const char* button) {
    chooseMenuItem(window, EditorMenu::File, QStringLiteral("performClose:"));
    auto* box = waitForChild<QMessageBox>(window, QStringLiteral("closeEditedDocumentQuestion"));
    ASSERT_NE(box, nullptr) << "closing an edited document did not ask";
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("Do you want to save the changes you made in “Fixture”?"));
    QStringList buttons;
    for (QAbstractButton* b : box->buttons()) buttons.append(b->text());
    // The order of dialog buttons depends on the platform's style, so the labels are sorted before
    // they are compared.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Cancel", "Don't Save", "Save"}));
    QTest::mouseClick(box->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    waitUntil([&] { return !box->isVisible(); });
  };
  askAndAnswer("cancel");
  // Handles pending events once, so that a close wrongly set going by Cancel would show in the
  // checks that follow.
  QTest::qWait(0);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(CompositionDocumentController::sharedDocumentController()->documents().contains(document));
  EXPECT_TRUE(document->isDocumentEdited());

  // Undo and Redo of the Edit menu work on the document's undo manager.
  const qsizetype objects = document->compositionObjectContainer()->objects().size();
  chooseMenuItem(window, EditorMenu::Edit, QStringLiteral("undo:"));
  // The shape was the only edit, so undoing it brings the document back to its saved state. The
  // modified mark has to go as well, and redo has to bring it back.
  EXPECT_TRUE(waitUntil([&] { return !document->isDocumentEdited() && !window->isWindowModified(); }));
  EXPECT_EQ(document->compositionObjectContainer()->objects().size(), objects - 1);
  chooseMenuItem(window, EditorMenu::Edit, QStringLiteral("redo:"));
  EXPECT_TRUE(waitUntil([&] { return document->isDocumentEdited() && window->isWindowModified(); }));
  EXPECT_EQ(document->compositionObjectContainer()->objects().size(), objects);

  askAndAnswer("dontSave");
  EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
  EXPECT_FALSE(CompositionDocumentController::sharedDocumentController()->documents().contains(document));
}

TEST_F(EditorWindowTest, ACloseHandledInThePassOfAnEditStillAsks) {
  // Under load the window system's events come in batches: a key that edits and the window
  // manager's close request can be handled in one pass of the event loop.
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  auto document = session.document();
  ASSERT_FALSE(document->isDocumentEdited());
  ASSERT_TRUE(session.controller()->createChapterMark());
  // No events are handled between the edit and the close, so the window's own modified mark may
  // still be behind. The decision to ask must rest on the document's state at this moment.
  window->close();
  auto* box = waitForChild<QMessageBox>(window, QStringLiteral("closeEditedDocumentQuestion"));
  ASSERT_NE(box, nullptr) << "the edit was lost without a question";
  EXPECT_TRUE(window->isVisible());
  QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return !box->isVisible(); }));
  EXPECT_TRUE(document->isDocumentEdited());
  // The interrupted close must leave the edit as one finished undo step, neither lost nor split.
  EXPECT_EQ(document->undoManager()->undoStepCount(), 1);
}

TEST_F(EditorWindowTest, SaveErrorsAndProgressAreShownOnTheWindow) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  CompositionMainWindowController* controller = session.controller();

  // A place that cannot hold a package: the document's error, window-modal.
  window->saveDocumentAs();
  auto* panel = waitForChild<QFileDialog>(window, QStringLiteral("savePanel"));
  ASSERT_NE(panel, nullptr);
  // The kernel makes up the contents of /proc and lets nobody create a folder there, so this save
  // fails whatever rights the test runs with.
  answerPanel(panel, QStringLiteral("/proc/cannot-be-here.tavolux"));
  auto* error = waitForChild<QMessageBox>(window, QStringLiteral("documentError"));
  ASSERT_NE(error, nullptr) << "the failed save showed nothing";
  EXPECT_EQ(error->windowModality(), Qt::WindowModal);
  EXPECT_EQ(error->text(), QStringLiteral("The document could not be saved."));
  EXPECT_FALSE(error->informativeText().isEmpty());
  error->accept();
  // A failed save must leave the document at its old place. Otherwise the next plain save would go
  // to the path that cannot be written.
  EXPECT_EQ(session.document()->filePath(), QFileInfo(package).absoluteFilePath());

  // The indicator: indeterminate while a save copies media, determinate for the extraction.
  QProgressBar* indicator = window->saveProgressIndicator();
  EXPECT_FALSE(indicator->isVisible());
  controller->showCopyMediaProgress();
  EXPECT_TRUE(indicator->isVisible());
  // A QProgressBar whose minimum and maximum are both 0 shows a moving busy bar, which is how the
  // indeterminate state is recognised here and below.
  EXPECT_EQ(indicator->maximum(), 0) << "indeterminate";
  controller->hideCopyMediaProgress();
  EXPECT_FALSE(indicator->isVisible());
  controller->prepareToShowAudioExtractionProgress();
  EXPECT_TRUE(indicator->isVisible());
  EXPECT_EQ(indicator->value(), indicator->minimum());
  controller->showAudioExtractionProgress(0.25);
  // The value is compared as a share of the maximum, so the test does not depend on the number of
  // steps the bar is divided into.
  EXPECT_DOUBLE_EQ(double(indicator->value()) / indicator->maximum(), 0.25);
  controller->hideCopyMediaProgress();

  // The sheet of the asynchronous copy with its bar.
  controller->showCopyProgressSheet();
  QDialog* sheet = window->copyProgressSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->objectName(), QStringLiteral("CompositionResourceCopyProgress"));
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(sheet->isVisible());
  auto* bar = sheet->findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maximum(), 0) << "indeterminate until the first value";
  controller->setCopyProgress(0.5);
  EXPECT_DOUBLE_EQ(double(bar->value()) / bar->maximum(), 0.5);
  controller->hideCopyProgressSheet();
  // Checked without a wait: the window must have let go of the sheet when the call returns, so
  // that a later copy gets a new one.
  EXPECT_EQ(window->copyProgressSheet(), nullptr);
}

TEST_F(EditorWindowTest, MediaCopiesShowTheirSheetAndASaveThatCopiesShowsTheIndicator) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  auto document = session.document();
  const QString picture = dir.filePath(QStringLiteral("picture.png"));
  {
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // A real picture file is needed here, since it is read as an image and its bytes are copied
    // into the package.
    ASSERT_TRUE(image.save(picture));
  }
  // A new media file is copied into the package in the background, under the sheet.
  auto container = document->compositionObjectContainer();
  auto image = alloc<CompositionImageObject>();
  image->initWithCompositionObjectsContainer(container);
  image->setStartTimeEndTime(CompositionTime(0), CompositionTime(4));
  image->setImageFromMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(picture));
  container->addObject(image);
  // The sheet is asked for right after the object is added, without a wait, so it must be up by
  // the time addObject() returns.
  QDialog* sheet = window->copyProgressSheet();
  ASSERT_NE(sheet, nullptr) << "no copy sheet";
  EXPECT_EQ(sheet->objectName(), QStringLiteral("CompositionResourceCopyProgress"));
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_NE(sheet->findChild<QProgressBar*>(), nullptr);
  EXPECT_TRUE(waitUntil([&] { return window->copyProgressSheet() == nullptr; })) << "the sheet stayed";

  // Saving elsewhere copies the media again: the indicator turns while it does.
  bool sawIndeterminate = false;
  QTimer watch;
  // saveToURL returns only when the save is over, so the busy state cannot be seen after the call.
  // The timer can see it only if the save handles events while it copies, which is part of what is
  // tested.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QProgressBar* indicator = window->saveProgressIndicator();
    if (indicator->isVisible() && indicator->maximum() == 0) sawIndeterminate = true;
  });
  watch.start(5);
  DocumentError error;
  ASSERT_TRUE(document->saveToURL(dir.filePath(QStringLiteral("Elsewhere.tavolux")), SaveOperation::SaveAs, &error))
      << error.localizedFailureReason.toStdString();
  watch.stop();
  EXPECT_TRUE(sawIndeterminate);
  EXPECT_FALSE(window->saveProgressIndicator()->isVisible());
}

TEST_F(EditorWindowTest, ImportPanelOffersWhatTheDocumentTakesAndAddsTheChoiceAtThePlayhead) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  const QString media = dir.filePath(QStringLiteral("media"));
  ASSERT_TRUE(QDir().mkpath(media));
  for (const char* name : {"clip.mov", "notes.txt"}) {
    QFile f(media + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // The importer of the media-import work stands in here: it takes movies only.
  QStringList added;
  double addedAt = -1;
  EditorMediaImporter& importer = editorMediaImporter();
  // The importer belongs to the whole process. The copy is put back on the last line, because the
  // functions set below refer to local variables of this test.
  const EditorMediaImporter kept = importer;
  importer.canAddFile = [](CompositionDocument&, const QString& path) { return path.endsWith(QStringLiteral(".mov")); };
  // A QPointer turns null when the panel is deleted, so the function below can ask whether the
  // panel still shows even after it is gone.
  QPointer<QFileDialog> panel;
  bool panelShownDuringImport = true;
  importer.addFiles = [&](CompositionDocument&, const QStringList& paths, double time) {
    added = paths;
    addedAt = time;
    // What the import asks (a larger canvas?) must not stand over the panel.
    panelShownDuringImport = panel && panel->isVisible();
  };
  // A playhead away from 0 tells a time that was really passed on from a default one; 1.5 is
  // expected again as addedAt.
  session.controller()->setCurrentTime(1.5);

  chooseMenuItem(window, EditorMenu::File, QStringLiteral("importMedia:"));
  panel = waitForChild<QFileDialog>(window, QStringLiteral("importPanel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
  panel->setDirectory(media);
  // The panel shows its files through a proxy laid over the file system model. Rows and flags as
  // the user meets them come from the proxy, so a source index has to be mapped first.
  QAbstractProxyModel* shown = panel->proxyModel();
  ASSERT_NE(shown, nullptr);
  auto* files = qobject_cast<QFileSystemModel*>(shown->sourceModel());
  ASSERT_NE(files, nullptr);
  // The folder is read in the background: wait until the movie is known to the panel (the
  // first filter leaves out the text file).
  QModelIndex folder;
  ASSERT_TRUE(waitUntil([&] {
    const QModelIndex source = files->index(media);
    folder = shown->mapFromSource(source);
    // The file system model reads a folder only on demand, so the reading is started here if the
    // panel has not done so.
    if (files->canFetchMore(source)) files->fetchMore(source);
    return source.isValid() && files->rowCount(source) == 1;
  })) << "the folder was not read";
  // The kinds the import takes, each alone, and all files; the first is chosen.
  const QStringList filters = panel->nameFilters();
  ASSERT_EQ(filters.size(), 5);
  EXPECT_TRUE(filters.at(0).startsWith(QStringLiteral("Movies, Sound Files and Pictures (")));
  for (const char* glob : {"*.mov", "*.mp4", "*.m4a", "*.wav", "*.png", "*.jpg"})
    EXPECT_TRUE(filters.at(0).contains(QLatin1String(glob))) << glob;
  EXPECT_TRUE(filters.at(1).startsWith(QStringLiteral("Movies (")) && filters.at(1).contains(QStringLiteral("*.mov")));
  EXPECT_TRUE(filters.at(2).startsWith(QStringLiteral("Sound Files (")) && filters.at(2).contains(QStringLiteral("*.wav")));
  EXPECT_TRUE(filters.at(3).startsWith(QStringLiteral("Pictures (")) && filters.at(3).contains(QStringLiteral("*.png")));
  EXPECT_FALSE(filters.at(1).contains(QStringLiteral("*.png")));
  EXPECT_EQ(filters.at(4), QStringLiteral("All Files (*)"));
  EXPECT_EQ(panel->selectedNameFilter(), filters.at(0));
  EXPECT_EQ(shown->rowCount(folder), 1) << "only the movie is offered";
  EXPECT_EQ(shown->index(0, 0, folder).data().toString(), QStringLiteral("clip.mov"));
  // All files: the text file is there, but not to be chosen.
  panel->selectNameFilter(filters.at(4));
  ASSERT_TRUE(waitUntil([&] {
    folder = shown->mapFromSource(files->index(media));
    return shown->rowCount(folder) == 2;
  })) << shown->rowCount(folder);
  for (int row = 0; row < 2; ++row) {
    const QModelIndex item = shown->index(row, 0, folder);
    const bool movie = item.data().toString() == QStringLiteral("clip.mov");
    // With all files shown, canAddFile decides what can be chosen: notes.txt is listed but
    // disabled, clip.mov is enabled.
    EXPECT_EQ(bool(shown->flags(item) & Qt::ItemIsEnabled), movie) << item.data().toString().toStdString();
  }
  answerPanel(panel, media + QStringLiteral("/clip.mov"), QDialogButtonBox::Open);
  EXPECT_TRUE(waitUntil([&] { return !added.isEmpty(); }));
  EXPECT_EQ(added, QStringList({media + QStringLiteral("/clip.mov")}));
  EXPECT_EQ(addedAt, 1.5);
  EXPECT_FALSE(panelShownDuringImport) << "the panel closes before the files are added";
  importer = kept;
}

// Save starts where the user keeps documents and makes a package of whatever name is typed. A
// new user's home has no documents folder yet: it is made, and the panel starts there.
TEST_F(EditorWindowTest, SavePanelStartsInTheLastDocumentsFolderAndAddsThePackageExtension) {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The folder has to exist for the comparison of canonical paths below: canonicalPath() gives an
  // empty string for a folder that is not there.
  ASSERT_TRUE(QDir().mkpath(documents));
  auto& controllerOfDocuments = *CompositionDocumentController::sharedDocumentController();
  // A new document's panel, with the fixture opened last: the fixture's folder.
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  // Saves a new untitled document and checks where its panel starts. The folder expected at the
  // start and the folder saved to are separate arguments, because a save changes where the next
  // panel begins.
  const auto saveNew = [&](const QString& expectedFolder, const QString& typed, const QString& saveFolder) {
    auto document = controllerOfDocuments.openUntitledDocument();
    ASSERT_TRUE(document);
    CompositionMainWindow* window = editorWindowForDocument(*document);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    window->saveDocumentAs();
    auto* panel = waitForChild<QFileDialog>(window, QStringLiteral("savePanel"));
    ASSERT_NE(panel, nullptr);
    // Canonical paths are compared, so a temporary or home folder reached through a symbolic link
    // still counts as the same one.
    EXPECT_EQ(QDir(panel->directory()).canonicalPath().toStdString(), QDir(expectedFolder).canonicalPath().toStdString())
        << "expected " << expectedFolder.toStdString();
    EXPECT_EQ(panel->nameFilters(), QStringList({"Compositions (*.tavolux)", "All Files (*)"}));
    EXPECT_EQ(panel->defaultSuffix(), QStringLiteral("tavolux"));
    answerPanel(panel, saveFolder + QLatin1Char('/') + typed);
    // The extension is added to the whole typed name: "Take.Two" becomes "Take.Two.tavolux".
    // Taking ".Two" for an extension would leave the name as it was typed.
    const QString expected = QFileInfo(saveFolder + QLatin1Char('/') + typed + QStringLiteral(".tavolux")).absoluteFilePath();
    EXPECT_TRUE(waitUntil([&] { return document->filePath() == expected; }, kOutcomeMs)) << document->filePath().toStdString();
    // A package is a folder, and the file "composition" in it shows that the contents were written
    // and not just the folder made.
    EXPECT_TRUE(QFileInfo(expected + QStringLiteral("/composition")).isFile());
    window->close();
    waitUntil([&] { return !window->isVisible(); });
  };
  // Opening the fixture made its folder the last one used, so the first panel starts there
  // although the document is saved elsewhere.
  ASSERT_NO_FATAL_FAILURE(saveNew(dir.path(), QStringLiteral("Take.Two"), documents));  // a dot, yet no extension
  // Saved there, the documents folder is where the next one starts.
  ASSERT_NO_FATAL_FAILURE(saveNew(documents, QStringLiteral("Third"), documents));

  // A new user: a home without a documents folder, and the folder used last in this run gone.
  struct HomeForTheTest {
    // Member initialisers run before the constructor's body, so the old HOME is read before the
    // new one is set. The destructor puts it back even when a failed assertion leaves the test
    // early.
    QByteArray kept = qgetenv("HOME");
    explicit HomeForTheTest(const QString& home) { qputenv("HOME", QFile::encodeName(home)); }
    ~HomeForTheTest() { qputenv("HOME", kept); }
  };
  const QString newHome = dir.filePath(QStringLiteral("new-user"));
  ASSERT_TRUE(QDir().mkpath(newHome));
  HomeForTheTest home(newHome);
  // The folder used last is set to one that does not exist, so the panel cannot start there and
  // has to fall back on the documents folder.
  noteDocumentFolder(dir.filePath(QStringLiteral("gone/Old.tavolux")));
  // Asked again after HOME has changed, since the documents folder is derived from it. The next
  // two checks make sure that it lies in the new home and does not exist yet.
  const QString newDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  ASSERT_EQ(QFileInfo(newDocuments).absoluteFilePath(), QDir(newHome).filePath(QStringLiteral("Documents")));
  ASSERT_FALSE(QFileInfo::exists(newDocuments));
  ASSERT_NO_FATAL_FAILURE(saveNew(newDocuments, QStringLiteral("First"), newDocuments));
  EXPECT_TRUE(QFileInfo(newDocuments).isDir());
}

TEST_F(EditorWindowTest, ReturnInATextFieldGivesTheKeyboardBackAfterATenthOfASecond) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  FakeClock clock(100);
  ScopedClock useClock(clock);
  auto* field = new QLineEdit(window->hostView(EditorPaneKind::Inspector));
  window->hostView(EditorPaneKind::Inspector)->layout()->addWidget(field);
  field->show();
  focus(window);
  field->setFocus();
  ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
  QTest::keyClick(field, Qt::Key_Return);
  // Lets whatever Return has posted run before the clock moves, so that the tenth of a second
  // counts from this moment.
  QTest::qWait(0);
  clock.advance(0.09);
  EXPECT_TRUE(field->hasFocus());
  // The two steps lie on either side of the limit: 0.09 is short of a tenth of a second, and 0.09
  // + 0.02 = 0.11 is past it.
  clock.advance(0.02);
  EXPECT_FALSE(field->hasFocus());
  auto* timeline = window->hostView(EditorPaneKind::Timeline)->findChild<SequencerView*>();
  ASSERT_NE(timeline, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), timeline) << "the timeline takes the keys";
  // Deleting a child widget takes it out of its parent and layout, so the pane does not delete it
  // again when the window goes.
  delete field;
}

TEST_F(EditorWindowTest, PackagesThatCannotBeOpenedShowTheirErrorAndNoWindow) {
  const QString damaged = dir.filePath(QStringLiteral("Damaged.tavolux"));
  ASSERT_TRUE(QDir().mkpath(damaged));
  QFile archive(damaged + QStringLiteral("/composition"));
  ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
  // The text begins with the mark of a binary property list, so a look at the first bytes alone
  // would not turn it away. Reading the rest has to fail.
  archive.write("bplist00 this is not an archive");
  archive.close();
  const QString empty = dir.filePath(QStringLiteral("Empty.tavolux"));
  // The three cases differ in how far opening gets: a composition file that cannot be read, a
  // folder without that file, and a path where nothing exists.
  ASSERT_TRUE(QDir().mkpath(empty));
  const QString missing = dir.filePath(QStringLiteral("Missing.tavolux"));

  const auto editorWindows = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<CompositionMainWindow*>(w) && w->isVisible()) ++n;
    return n;
  };
  const struct {
    QString path;
    QString reason;  // how the informative text begins
  } cases[] = {
      {damaged, QStringLiteral("The document is damaged or is not a composition")},
      {empty, QStringLiteral("“%1” is not a composition").arg(empty)},
      {missing, QStringLiteral("“%1” does not exist.").arg(missing)},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path.toStdString());
    const int before = editorWindows();
    EXPECT_EQ(openCompositionPackage(path), nullptr);
    QMessageBox* box = nullptr;
    // No document was opened, so there is no editor window to search for the box. It is looked for
    // by name among the application's top-level widgets.
    ASSERT_TRUE(waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("documentError") && w->isVisible()) box = qobject_cast<QMessageBox*>(w);
      return box != nullptr;
    }));
    EXPECT_EQ(box->text(), QStringLiteral("The document could not be opened."));
    // Only the beginning is compared, which leaves room for further details after the reason.
    EXPECT_TRUE(box->informativeText().startsWith(reason)) << box->informativeText().toStdString();
    EXPECT_EQ(editorWindows(), before);
    box->accept();
    // The box must be gone before the next case, whose search would otherwise find this one with
    // the wrong reason.
    waitUntil([&] { return !box->isVisible(); });
  }
}

// The program runs on a session bus of its own: on the tests' shared bus a tavolux of another
// suite would be handed the package (a second start passes it on to the one running).
TEST_F(EditorWindowTest, TheProgramOpensThePackageNamedOnItsCommandLine) {
  QProcess session;
  session.start(QStringLiteral("dbus-run-session"), {QStringLiteral("--"), QStringLiteral(TAVOLUX_PROGRAM), package});
  ASSERT_TRUE(session.waitForStarted());
  // The program is the bus session's child.
  const auto parentOf = [](qint64 pid) -> qint64 {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    // The second field of the line is the program's name in brackets and may itself contain spaces
    // or brackets, so splitting starts after the last closing one. From "12 (a b) S 7 0" this
    // leaves "S 7 0": the state at index 0 and the parent's id at index 1.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
  };
  qint64 program = 0;
  const auto editorWindowUp = [&] {
    // Another editor on the same screen may show a window with this title, so the window also has
    // to belong to a process whose parent is the bus session started here.
    for (const WindowInfo& w : windowList())
      if (w.title == QStringLiteral("Fixture") && w.pid > 0 && parentOf(w.pid) == session.processId()) {
        program = w.pid;
        return true;
      }
    return false;
  };
  EXPECT_TRUE(waitUntil(editorWindowUp, 20000)) << "no window titled Fixture: "
                                                << session.readAllStandardError().toStdString();
  // The signal goes to the editor itself. dbus-run-session ends when the program it runs has
  // ended, so the wait below covers both. If no window was found, the editor's process id is
  // unknown and the bus session is ended instead.
  if (program > 0) ::kill(pid_t(program), SIGTERM);
  else session.terminate();
  EXPECT_TRUE(session.waitForFinished(10000));
}

}  // namespace
}  // namespace tvx::test
