// The area-selection window, its content view, the countdown, the overlays and the window
// picker as widgets offscreen: what the controls show, what the delegates are told, what the
// views draw, with a fake clock for the timers.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>

#include "editor/controls/view/SmallViews.h"
#include "frontend/area/view/AreaSelectionMagnifier.h"
#include "frontend/area/view/AreaSelectionWindow.h"
#include "frontend/area/view/CaptureOverlays.h"
#include "frontend/area/view/CaptureStrings.h"
#include "frontend/area/view/DelayAnimation.h"
#include "frontend/area/view/SingleWindowCapturingSheet.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

using namespace tvx;
using namespace tvx::area;

namespace {

// Drives the capture widgets through their public calls, synthetic mouse and key input and a fake
// clock, then checks the geometry, texts, pixels and delegate calls that come back. Fixtures swap
// the surroundings for members the test controls: recording delegates, a beep counter, window
// lists and screens. Time moves when a test advances the clock, so ticks can be counted exactly.
// Coordinates are mostly y-up with the origin at the lower left, while QImage rows, Qt geometry
// and window-server frames run downwards, and many expected numbers are that conversion. The clock
// and the delegate have to exist before the widget that uses them.
Screen makeScreen(quint32 id, const QRectF& frame, const QString& product = {}) {
  Screen s;
  s.displayId = id;
  s.name = QStringLiteral("screen");
  s.productName = product;
  s.frame = frame;
  s.serverFrame = frame.toRect();
  s.isMain = id == 1;
  return s;
}

// Stores what it is told and does nothing else, so a test can compare whole lists: a missing,
// doubled or misordered call shows up as a different list.
struct RecordingDelegate : AreaSelectionWindowDelegate {
  QList<Rect> started;
  int cancelled = 0;
  QList<std::pair<int, bool>> reshown;
  void fixedAreaRecordStart(AreaSelectionWindow* w) override {
    // The callback carries no rectangle, so the area is read back from the window at the moment of
    // the call. A later change to the window does not alter the recorded entry.
    started.append(Rect(float(w->recordXPosition()), float(w->recordYPosition()), float(w->recordWidth()),
                        float(w->recordHeight())));
  }
  void fixedAreaRecordCancelled(AreaSelectionWindow*) override { ++cancelled; }
  void reshowAreaSelectionOnDisplayAtIndex(int index, bool fromDrag) override { reshown.append({index, fromDrag}); }
};

// The members are built in this order: the scoped clock needs the fake one, and the window made by
// open() gets pointers to the delegate and the defaults. The window is local to a test body, so it
// is gone before TearDown and before these members.
struct AreaWindowTest : ::testing::Test {
  FakeClock clock;
  ScopedClock scoped{clock};
  UserDefaults defaults{QStringLiteral("com.quorvel.Tavolux.area-window-test")};
  RecordingDelegate delegate;
  int beeps = 0;
  void SetUp() override {
    // Presets are written to a named defaults domain, so one saved by an earlier test would add
    // rows to the chooser and upset the counts and indexes below.
    defaults.removeObjectForKey(kCustomRecordingPresetsKey);
    AreaSelectionWindow::setBeepHandler([this] { ++beeps; });
  }
  // The handler is static and captures this fixture, so it must be cleared here; otherwise it
  // would outlive the object it counts in.
  void TearDown() override { AreaSelectionWindow::setBeepHandler(nullptr); }
  // The rectangle passed here does not become the recording area: the first test finds 0, 0, 640 ×
  // 480 after opening. Tests that need a certain area call setRecordRect themselves.
  std::unique_ptr<AreaSelectionWindow> open(const QList<Screen>& screens, int index = 0) {
    auto w = std::make_unique<AreaSelectionWindow>(screens, index, Rect(100, 100, 200, 200), &delegate, &defaults);
    return w;
  }
  static QList<Screen> oneScreen(float w = 1440, float h = 900) { return {makeScreen(1, QRectF(0, 0, w, h))}; }
};

TEST_F(AreaWindowTest, CreationDefaultsAndTheDisplayChooser) {
  auto w = open(oneScreen());
  EXPECT_EQ(w->model().recordRect(), Rect(0, 0, 640, 480));  // 640 × 480 from its own set-up
  EXPECT_TRUE(w->allowsUserDefinedSize());
  EXPECT_EQ(w->magnificationWindowOffset(), Point(36, 22.5f));
  EXPECT_FALSE(w->displayChooserPopupButton()->isEnabled());
  // The title falls back to the screen's name because makeScreen left the product name empty. With
  // a product name, as for "Studio" below, that comes first instead.
  EXPECT_EQ(w->displayChooserPopupButton()->itemText(0), "screen (1440 x 900, 24 bit, at 0, 0)");
  EXPECT_EQ(w->selectionView()->selectedRect(), Rect(0, 0, 640, 480));

  auto two = open({makeScreen(1, QRectF(0, 0, 1440, 900), "Studio"), makeScreen(2, QRectF(1440, 0, 1920, 1080))}, 1);
  EXPECT_TRUE(two->displayChooserPopupButton()->isEnabled());
  EXPECT_EQ(two->displayChooserPopupButton()->currentIndex(), 1);
  EXPECT_TRUE(two->displayChooserPopupButton()->itemText(0).startsWith("Studio ("));
  // Choosing in the popup reports the index with false for the drag flag. The window asks its
  // delegate to show the selection on the other display.
  two->displaySelectionChanged(0);
  // Dragging onto the first screen asks for it with the drag; a point on no screen does nothing.
  two->reselectDisplayWithPoint({100, 100});
  // Screen 0 covers x 0 to 1440 and screen 1 goes on to 3360, so x -5000 hits neither and the list
  // below has two entries, not three.
  two->reselectDisplayWithPoint({-5000, 100});
  EXPECT_EQ(delegate.reshown, (QList<std::pair<int, bool>>{{0, false}, {0, true}}));
}

// Limits apply in two stages. While typing, the text is reduced to digits and capped at 4000; when
// editing ends, the value is fitted to the smallest size and to the room on the screen.
TEST_F(AreaWindowTest, TypingShowsAbsoluteCappedValuesAndCorrectsAtTheEnd) {
  auto w = open(oneScreen());
  // With x at 1000 on a screen 1440 wide, 440 points remain to the right. That is the width which
  // 600 is cut down to below.
  w->setRecordRect({1000, 100, 200, 200});
  QLineEdit* width = w->recordWidthField();
  struct Case {
    const char* typed;
    const char* shown;
  } cases[] = {{"-50", "50"}, {"99999", "4000"}, {"12a", "12"}};
  for (const Case& c : cases) {
    width->clear();
    // Real key events are needed here, since setText does not emit textEdited the way typing does.
    QTest::keyClicks(width, c.typed);
    EXPECT_EQ(width->text(), c.shown) << c.typed;
  }
  // setText does not end the editing, so the test emits editingFinished itself, as Return or a
  // loss of focus would. The value 30 lies under the smallest width and becomes 40.
  width->setText("30");
  emit width->editingFinished();
  EXPECT_EQ(w->recordWidth(), 40);
  width->setText("600");
  emit width->editingFinished();
  EXPECT_EQ(w->recordWidth(), 440);
  EXPECT_EQ(width->text(), "440");
  // Text without a number leaves the width at its last good value, 440, instead of turning it into
  // zero or the minimum.
  width->setText("wide");
  emit width->editingFinished();
  EXPECT_EQ(w->recordWidth(), 440);
}

TEST_F(AreaWindowTest, ThePanelShowsYFromTheTopAndTheAreasOwnRatio) {
  auto w = open(oneScreen(1920, 1080));
  // The top edge is at 270 + 540 = 810, and 1080 - 810 = 270, so here the y-up and the shown value
  // happen to agree. The later steps tell them apart.
  w->setRecordRect({480, 270, 960, 540});
  QLineEdit* y = w->recordPositionY();
  QComboBox* ratio = nullptr;
  // The ratio box is recognised by its 16:9 entry, because the panel holds other combo boxes too.
  for (QComboBox* box : w->inspectorPanel()->findChildren<QComboBox*>())
    if (box->findText("16:9") >= 0) ratio = box;
  ASSERT_TRUE(ratio);
  EXPECT_EQ(y->text(), "270");
  EXPECT_EQ(ratio->currentText(), "16:9");

  // Typing Y = 0 puts the area against the screen's top edge; the stored area stays y-up.
  y->clear();
  QTest::keyClicks(y, "0");
  emit y->editingFinished();
  // Shown Y 0 means a top edge at 1080, so the stored y is 1080 - 540 = 540.
  EXPECT_EQ(w->recordYPosition(), 540);
  EXPECT_EQ(y->text(), "0");
  // The stored y stays at 540, so the top drops to 840 and the field shows 1080 - 840 = 240. At
  // 960 × 300 the area no longer matches a listed ratio, and the box falls back to the free entry.
  w->setRecordHeight(300);  // the top edge moves down: Y follows the height
  EXPECT_EQ(y->text(), "240");
  EXPECT_EQ(ratio->currentText(), captureText("AreaInspector_FreeRatio"));

  // Choosing 4:3 shapes the area; Free lets a kept ratio go.
  ratio->setCurrentIndex(ratio->findText("4:3"));
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so the
  // test sends it.
  emit ratio->activated(ratio->currentIndex());
  // Keeping the width of 960 would need a height of 720, but from y 540 to the top there are 540
  // points. The height becomes 540 and the width 540 × 4 / 3 = 720.
  EXPECT_EQ(w->model().recordRect(), Rect(480, 540, 720, 540));  // as high as the room above it
  EXPECT_EQ(ratio->currentText(), "4:3");
  w->model().setAttribute(kLockAspectRatio, true);
  // The free entry carries -1 as its data, so it is found without relying on its translated title.
  ratio->setCurrentIndex(ratio->findData(-1));
  emit ratio->activated(ratio->currentIndex());
  EXPECT_FALSE(w->lockAspectRatio());
}

// One window goes through a resize, a move, a new rectangle and a fixed size in turn. Each stage
// starts from the area the one before it left, so changing a number early on shifts the later
// expectations.
TEST_F(AreaWindowTest, DragShowsTheMagnifierAndTheAttributesFollowTheView) {
  auto w = open(oneScreen());
  w->setRecordRect({100, 100, 640, 480});
  w->makeKeyAndOrderFront();
  w->startAnimation();
  AreaSelectionWindowContentView* view = w->selectionView();
  // The press is one point off the corner at 100, 100, and that offset is kept: the drag below
  // counts from the press, not from the corner.
  view->mouseDownAt({101, 101});  // lower-left corner
  EXPECT_TRUE(w->currentlyDragging());
  EXPECT_TRUE(w->magnificationWindow()->isVisible());
  EXPECT_FALSE(w->inspectorPanel()->isVisible());
  EXPECT_FALSE(w->magnificationView()->magnifiesRect());
  view->mouseDraggedTo({111, 106});
  // The pointer went 10 right and 5 up, so the corner did too. The opposite corner stays at 740,
  // 580: 110 + 630 and 105 + 475.
  EXPECT_EQ(w->model().recordRect(), Rect(110, 105, 630, 475));
  EXPECT_TRUE(w->model().doForwardRectChanges());
  clock.advance(0.04);  // an animation step while dragging
  EXPECT_FLOAT_EQ(view->currentPhase(), 1.5f);
  view->mouseUp();
  EXPECT_FALSE(w->currentlyDragging());
  EXPECT_FALSE(w->magnificationWindow()->isVisible());
  EXPECT_TRUE(w->inspectorPanel()->isVisible());

  // A move shows the corners.
  view->mouseDownAt({300, 300});
  EXPECT_TRUE(w->magnificationView()->magnifiesRect());
  // A move of 20 right and 10 down takes the origin from 110, 105 to 130, 95 and leaves the size
  // alone.
  view->mouseDraggedTo({320, 290});
  view->mouseUp();
  EXPECT_EQ(w->model().recordRect(), Rect(130, 95, 630, 475));

  // A press outside draws a new rectangle with the magnifier on the pointer; it replaces the
  // selection once both sides reach 32 points.
  view->mouseDownAt({1400, 20});
  EXPECT_TRUE(w->magnificationWindow()->isVisible());
  EXPECT_FALSE(w->inspectorPanel()->isVisible());
  // This rectangle is 100 × 10. Its height is under 32, so the model keeps the old selection while
  // the drag goes on.
  view->mouseDraggedTo({1300, 30});
  EXPECT_FALSE(w->magnificationView()->magnifiesRect());
  EXPECT_EQ(w->model().recordRect(), Rect(130, 95, 630, 475));
  // Now it is 400 wide and 300 high, both past 32. The origin is the lowest x and y of press and
  // pointer, 1000 and 20, although the drag ran leftwards.
  view->mouseDraggedTo({1000, 320});
  view->mouseUp();
  EXPECT_EQ(w->model().recordRect(), Rect(1000, 20, 400, 300));
  // The top edge is at 20 + 300 = 320, and 900 - 320 = 580.
  EXPECT_EQ(w->recordPositionY()->text(), "580");  // the panel counts from the screen's top
  EXPECT_TRUE(w->inspectorPanel()->isVisible());

  // With a fixed size there is nothing outside the selection.
  w->setPreset(2);
  const Rect fixed = w->model().recordRect();
  view->mouseDownAt({100, 800});
  EXPECT_FALSE(w->magnificationWindow()->isVisible());
  view->mouseDraggedTo({300, 600});
  view->mouseUp();
  EXPECT_EQ(w->model().recordRect(), fixed);
  // Preset 0 gives the free size back. Without it the window would still be held to the fixed size
  // when the rectangle is set for the recording check.
  w->setPreset(0);
  w->setRecordRect({130, 95, 630, 475});

  w->startRecord();
  EXPECT_EQ(delegate.started, QList<Rect>{Rect(130, 95, 630, 475)});
  w->cancelRecord();
  EXPECT_EQ(delegate.cancelled, 1);
  w->closeWindow();
  // Closing has to end the animation begun by startAnimation near the top.
  EXPECT_FALSE(w->isAnimating());
}

TEST_F(AreaWindowTest, PresetChooserEnablesWhatFitsAndFixedPresetsOnlyMove) {
  auto w = open({makeScreen(1, QRectF(0, 0, 1920, 1080))});
  // A plain combo box keeps its rows in a QStandardItemModel, and the enabled state of a row can
  // be read from there and not from the box itself.
  auto* items = qobject_cast<QStandardItemModel*>(w->presetChooserPopup()->model());
  ASSERT_TRUE(items);
  // Tags are the data of the rows, not their positions, so they are translated with findData.
  // setFromPreset below takes the row as well, not the tag.
  auto enabledTag = [&](int tag) { return items->item(w->presetChooserPopup()->findData(tag))->isEnabled(); };
  EXPECT_TRUE(enabledTag(0));
  EXPECT_FALSE(enabledTag(5));
  EXPECT_FALSE(enabledTag(11));
  EXPECT_TRUE(enabledTag(4));
  EXPECT_TRUE(enabledTag(10));

  w->setFromPreset(w->presetChooserPopup()->findData(10));
  EXPECT_FALSE(w->allowsUserDefinedSize());
  EXPECT_EQ(w->recordWidth(), 1280);
  // With a fixed size a press on a corner moves the rectangle.
  w->selectionView()->mouseDownAt({101, 101});
  EXPECT_EQ(w->selectionView()->clickedHandle(), ZoneMove);
  w->selectionView()->mouseUp();
}

// Follows one preset through the stored defaults, the table and the chooser. Defaults change at
// once on saving, renaming and removing, whereas the chooser's title waits for the end of
// managing.
TEST_F(AreaWindowTest, SavingRenamingAndRemovingCustomPresets) {
  auto w = open(oneScreen());
  w->setRecordRect({10, 20, 640, 480});
  w->saveAsPreset();
  w->savePresetOK();  // empty name, without position
  ASSERT_EQ(w->customSettings().size(), 1);
  // The blank name is replaced by a default one, and -1, -1 stands for a preset that keeps no
  // position.
  EXPECT_EQ(w->customSettings()[0], (CustomPreset{"Unnamed Preset", {-1, -1, 640, 480}}));
  EXPECT_EQ(defaults.arrayForKey(kCustomRecordingPresetsKey).size(), 1);
  EXPECT_EQ(w->presetChooserPopup()->itemText(w->presetChooserPopup()->count() - 1), "Unnamed Preset");

  w->manageCustomSettings();
  EXPECT_TRUE(w->isManagingPresets());
  // Column 2 stays empty for a preset without a position, so the -1, -1 marker is not shown to the
  // user.
  EXPECT_EQ(w->presetsTableView()->item(0, 2)->text(), "");
  EXPECT_EQ(w->presetsTableView()->item(0, 1)->text(), "640 x 480");
  // An empty name is turned down in the table, unlike in the save step where it gets the default.
  // The cell goes back to its old text and the user hears one beep.
  w->presetsTableView()->item(0, 0)->setText("");  // refused
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(w->presetsTableView()->item(0, 0)->text(), "Unnamed Preset");
  w->presetsTableView()->item(0, 0)->setText("Wide");
  // The list is loaded afresh from the defaults, which shows that the rename was stored before
  // managing is finished.
  EXPECT_EQ(loadCustomPresets(defaults)[0].name, "Wide");
  // The chooser keeps the old title until managing ends.
  const int last = w->presetChooserPopup()->count() - 1;
  EXPECT_EQ(w->presetChooserPopup()->itemText(last), "Unnamed Preset");
  w->manageCustomSettingsDone();
  EXPECT_FALSE(w->isManagingPresets());
  EXPECT_EQ(w->presetChooserPopup()->itemText(last), "Wide");

  w->manageCustomSettings();
  // Nothing is selected when managing starts again, so there is no row to remove. The button
  // follows the selection, and goes off again once the last preset is gone.
  EXPECT_FALSE(w->removePresetButton()->isEnabled());
  w->presetsTableView()->selectRow(0);
  EXPECT_TRUE(w->removePresetButton()->isEnabled());
  w->removePreset();
  EXPECT_TRUE(w->customSettings().isEmpty());
  EXPECT_FALSE(w->removePresetButton()->isEnabled());
  EXPECT_TRUE(loadCustomPresets(defaults).isEmpty());
  w->manageCustomSettingsDone();
  EXPECT_EQ(w->presetChooserPopup()->count(), 12);  // no separator left behind
}

// The big preset is 1200 × 600 and would fit 1440 × 900 by size alone, but from 1000, 500 it would
// reach 2200, 1100. The position counts, so its row is disabled. The small one has no position and
// is judged by its size.
TEST_F(AreaWindowTest, APresetFromALargerScreenIsDisabledAndADamagedOneSkipped) {
  defaults.setArray({QVariantMap{{"name", "big"}, {"rect", "{{1000, 500}, {1200, 600}}"}},
                     QVariantMap{{"name", "bad"}, {"rect", 17}},
                     QVariantMap{{"name", "small"}, {"rect", "{{-1, -1}, {400, 300}}"}}},
                    kCustomRecordingPresetsKey);
  // The capture must begin before the window opens, because opening is what reads the stored
  // presets and logs the one whose rect is a number.
  LogCapture log;
  auto w = open(oneScreen());
  EXPECT_EQ(log.lines().filter("CustomRecordingPresets").size(), 1);
  auto* items = qobject_cast<QStandardItemModel*>(w->presetChooserPopup()->model());
  const int big = w->presetChooserPopup()->findText("big"), small = w->presetChooserPopup()->findText("small");
  // Rows 0 to 11 are built in, so a custom preset comes after them. The assertion also stops the
  // test when findText gives -1, for which item() would return null.
  ASSERT_GT(big, 11);
  EXPECT_FALSE(items->item(big)->isEnabled());
  EXPECT_TRUE(items->item(small)->isEnabled());
  EXPECT_EQ(w->presetChooserPopup()->findText("bad"), -1);
}

// ---- the content view's drawing ----------------------------------------------------------------

TEST(AreaContentViewDrawing, ShadeFrameHandlesSafeAreasAndMoveSquares) {
  // The selection F covers x 100 to 300 and y 100 to 200 in a 400 × 300 view, which leaves a
  // margin around it for the shade, frame and handles.
  AreaSelectionWindowContentView view({0, 0, 400, 300}, {100, 100, 200, 100});
  const QImage idle = view.renderWhole().qimage();
  // Image rows count from the top, so a y-up value is turned over: y 0 is row 299 in an image 300
  // high.
  auto at = [](const QImage& img, int x, int yUp) { return img.pixelColor(x, img.height() - 1 - yUp); };
  EXPECT_NEAR(at(idle, 20, 20).alphaF(), 0.5, 0.02);           // shaded outside
  EXPECT_EQ(at(idle, 200, 150).alpha(), 0);                    // clear inside
  EXPECT_EQ(at(idle, 170, 101).alpha(), 0);                    // clear just inside the frame
  const QColor frame = at(idle, 150, 99);                      // the 2-point ants on F's edge
  EXPECT_EQ(frame.alpha(), 255);
  // The ants alternate between light and dark, and the phase decides which one lies here, so
  // either is accepted.
  EXPECT_TRUE(frame.red() > 200 || frame.red() < 50);
  EXPECT_EQ(at(idle, 99, 199).alpha(), 255);                   // a handle on F's corner

  view.setShowActionTitleSafeAreas(true);
  view.setActionSafeSize({3.5f, 3.5f}, {10, 5});
  const QImage safe = view.renderWhole().qimage();
  // Height 104 is 4 points above the selection's lower edge at 100 and so lies within the band.
  const QColor band = at(safe, 200, 104);                      // the action-safe band (7 points)
  EXPECT_GT(band.red(), 200);
  EXPECT_LT(band.green(), 50);

  view.mouseDownAt({200, 150});  // a move: squares on the corners, no handles
  const QImage moving = view.renderWhole().qimage();
  EXPECT_GT(at(moving, 76, 90).alpha(), 150);                  // the square's left edge at x 76
  // Away from the frame the pixel should look like plain shade, so it is compared with one in the
  // open. The idle picture is checked at the same place next, to show that a handle does cover it
  // at rest.
  EXPECT_EQ(at(moving, 95, 197).alpha(), at(moving, 20, 20).alpha());  // no handle while dragging
  EXPECT_EQ(at(idle, 95, 197).alpha(), 255);
  view.mouseUp();
}

TEST(AreaContentViewDrawing, BackdropShadedOutsideAndPlainInside) {
  // Without a compositor the screen as read back is the backdrop; one marked pixel on each side.
  AreaSelectionWindowContentView view({0, 0, 400, 300}, {100, 100, 200, 100});
  // The picture has the view's size, so each pixel maps to one point and the marked ones can be
  // found again exactly.
  QImage screen(400, 300, QImage::Format_RGB32);
  screen.fill(QColor(0, 0, 200));
  screen.setPixelColor(150, 300 - 1 - 150, Qt::red);    // inside the selection (y up 150)
  screen.setPixelColor(20, 300 - 1 - 250, Qt::green);   // outside it, near the top
  view.setBackdrop(screen);
  const QImage shown = view.renderWhole().qimage();
  auto at = [&](int x, int yUp) { return shown.pixelColor(x, shown.height() - 1 - yUp); };
  EXPECT_EQ(at(150, 150), QColor(Qt::red));
  EXPECT_EQ(at(160, 150), QColor(0, 0, 200));
  const QColor green = at(20, 250);
  // The shade is a mid grey at half strength: 255 × 0.5 + 127.5 × 0.5 is about 191 for green, and
  // 0 + 64 for red.
  EXPECT_NEAR(green.green(), 191, 3);  // 255 and white at 0.5 half and half
  EXPECT_NEAR(green.red(), 64, 3);
  // The same mix on the blue of 200 gives 100 + 64 = 164.
  EXPECT_NEAR(at(30, 250).blue(), 164, 3);
}

// ---- the magnifier without a screen ------------------------------------------------------------

TEST(AreaMagnifier, ReadsBackOnOneWorkerAndDrawsNothingWithoutAPicture) {
  const Screen s = makeScreen(1, QRectF(0, 0, 64, 48));
  auto* view = new AreaSelectionMagnificationView(QRect(0, 0, 200, 200), s);
  AreaSelectionMagnificationWindow window(view, nullptr, s);  // owns the view
  AreaSelectionFrameReader* reader = view->frameReader();
  // The count is taken once the first reads are done; otherwise they would be added to those of
  // the loop below.
  reader->waitUntilIdle();  // the reads the view and the window asked for
  const quint64 before = reader->completedReads();
  EXPECT_GE(before, 1u);
  // While the picture is held, a read that has begun cannot end, so of the 50 asked for
  // meanwhile at most one runs and the rest wait as one.
  reader->withPicture([&](const QImage&) {
    // Requests made while one is already waiting are merged, which gives at most one read under
    // way and one after it, hence the limit of 2.
    for (int i = 0; i < 50; ++i) reader->readScreenAsyncBeginSynchronized();
  });
  reader->waitUntilIdle();
  const quint64 reads = reader->completedReads() - before;
  if (reader->isValid()) { EXPECT_LE(reads, 2u); }  // without a display no read waits on the picture
  EXPECT_GE(reads, 1u);
  // The window adds 40 to the width and 50 to the height of the 200 × 200 view.
  EXPECT_EQ(window.width(), 240);
  EXPECT_EQ(window.height(), 250);
}

// ---- the countdown -----------------------------------------------------------------------------

struct CountdownTest : ::testing::Test {
  FakeClock clock;
  ScopedClock scoped{clock};
  QList<bool> results;
  int sounds = 0;
  // Builds the countdown with its result and its sound redirected into the fixture, so no audio
  // device is needed. The fixture outlives the returned object, which keeps the captured pointer
  // valid.
  std::unique_ptr<DelayAnimation> make(unsigned seconds, const Rect& display = {0, 0, 1440, 900}) {
    auto d = std::make_unique<DelayAnimation>(display, seconds, QStringLiteral("Ctrl+%d %@"), QStringLiteral("x"),
                                              makeScreen(1, display.toQt()));
    d->setTarget([this](bool finished) { results.append(finished); });
    d->view()->setSoundPlayer([this] { ++sounds; });
    return d;
  }
  // The countdown runs at 30 ticks a second, so ticks(30) is one second.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) clock.advance(1.0 / 30);
  }
};

TEST_F(CountdownTest, ThreeSecondsShowThreeNumbersWithThreeSoundsThenYes) {
  auto d = make(3);
  d->showAll();
  d->runDelayAnimation();
  // The first sound comes with the start, before any tick.
  EXPECT_EQ(sounds, 1);
  QList<unsigned> shown;
  // Three seconds are 90 ticks. The loop stops one short, to show that no result has come by then,
  // and the next tick ends the countdown.
  for (int i = 0; i < 89; ++i) {
    if (shown.isEmpty() || shown.last() != d->view()->counter()) shown.append(d->view()->counter());
    ticks(1);
  }
  EXPECT_EQ(shown, (QList<unsigned>{3, 2, 1}));
  EXPECT_EQ(sounds, 3);
  EXPECT_TRUE(results.isEmpty());
  ticks(1);
  clock.advance(0);  // the result comes after the current event
  EXPECT_EQ(results, QList<bool>{true});
  // The end itself plays nothing: three numbers, three sounds.
  EXPECT_EQ(sounds, 3);
  EXPECT_FALSE(d->view()->isRunning());
}

TEST_F(CountdownTest, EscapeCancelsAtOnceAndSilencesTheRest) {
  auto d = make(3);
  d->runDelayAnimation();
  // 40 ticks are a second and a third, so the sounds at the start and at tick 30 have played.
  ticks(40);
  d->view()->escKeyPressed();
  // This runs well past the 90 ticks of a full countdown, so a timer left alive would add a sound
  // or a second result.
  ticks(200);
  EXPECT_EQ(results, QList<bool>{false});
  EXPECT_EQ(sounds, 2);
}

TEST_F(CountdownTest, GeometryZeroSecondsSoundZeroAndHintText) {
  UserDefaults::standardUserDefaults().setInteger(0, "countdownSoundNumber");
  auto d = make(0);
  // Zero seconds is not an immediate end: the countdown falls back to five.
  EXPECT_EQ(d->view()->counter(), 5u);
  // The window is three quarters of the display's height, 900 × 0.75 = 675, and the circle 0.7 of
  // that, 472.5.
  EXPECT_EQ(d->window()->size(), QSize(675, 675));
  EXPECT_FLOAT_EQ(d->view()->circleRect().width(), 472.5f);
  // The hint contains percent signs, which have to come through as plain text and not be treated
  // as a format.
  EXPECT_EQ(d->view()->hintLines().value(1), captureText("StopCaptureString") + " Ctrl+%d %@");
  // Built directly and not through make(), which would install the counting sound player and hide
  // what the setting does.
  DelayAnimation silent({0, 0, 1440, 900}, 1, {}, {}, makeScreen(1, QRectF(0, 0, 1440, 900)));
  EXPECT_FALSE(silent.view()->hasSound());
  UserDefaults::standardUserDefaults().setInteger(3, "countdownSoundNumber");
  DelayAnimation withSound({0, 0, 1440, 900}, 1, {}, {}, makeScreen(1, QRectF(0, 0, 1440, 900)));
  // The standard defaults are shared with other tests, so the key is removed as soon as the object
  // that reads it has been built.
  UserDefaults::standardUserDefaults().removeObjectForKey("countdownSoundNumber");
  // A missing output device gives no player: the countdown runs silently either way.
  withSound.setTarget([this](bool f) { results.append(f); });
  withSound.runDelayAnimation();
  ticks(30);
  clock.advance(0);
  EXPECT_EQ(results, QList<bool>{true});
}

// ---- the overlays ------------------------------------------------------------------------------

TEST(QueryOverlayWidget, ButtonsPerStatePulseAndClicks) {
  FakeClock clock;
  // The fake clock is in place before the controller is built, and the controller goes first at
  // the end of the test.
  ScopedClock scoped(clock);
  QueryOverlayController query;
  int ok = 0, cancel = 0;
  query.setOkAction([&] { ++ok; });
  query.setCancelAction([&] { ++cancel; });
  QueryOverlayView* view = query.queryView();
  view->setDisplayRect({172, 636, 256, 128});
  view->showNoWindowInfo(false);
  query.show();
  EXPECT_EQ(query.overlayWindow()->size(), QSize(256, 128));
  // The layout gives the button y-up as 56, 24, 64 × 24. Qt counts from the top, so its upper edge
  // is 128 - 24 - 24.
  EXPECT_EQ(view->cancelButton()->geometry(), QRect(56, 128 - 48, 64, 24));
  EXPECT_EQ(view->okButton()->geometry(), QRect(136, 128 - 48, 64, 24));
  EXPECT_EQ(view->cancelButton()->text(), captureText("No"));
  // One step at 24 ticks a second gives the first value of the pulse.
  clock.advance(1.0 / 24);
  EXPECT_FLOAT_EQ(view->dimAmount(), 0.35f);

  view->setDisplayRect({400, 210, 640, 480});
  view->showNoWindowInfo(true);
  // The same view is shown again in its other state, so the size, the button text and the
  // visibility must all be replaced.
  query.show();
  EXPECT_FALSE(view->okButton()->isVisible());
  EXPECT_FALSE(view->okButton()->isEnabled());
  EXPECT_EQ(view->cancelButton()->text(), captureText("Cancel"));
  EXPECT_EQ(view->cancelButton()->geometry(), QRect(270, 480 - 48, 100, 24));
  QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(cancel, 1);
  // An answer stops the pulse, so no timer goes on redrawing the box.
  EXPECT_FALSE(view->isPulsing());
  EXPECT_EQ(ok, 0);
}

// The fade waits for the first drawing, so its opening steps are not spent before there is
// something to see. After the fade-out the report repeats until the timer is stopped.
TEST(RecordAreaOverlayWidget, FadeStartsAtTheFirstDrawingAndReportsAfterZero) {
  FakeClock clock;
  ScopedClock scoped(clock);
  RecordAreaOverlayController overlay;
  RecordAreaOverlayView* view = overlay.recordView();
  view->resize(300, 200);
  overlay.setCaptureRect({60, 60, 100, 80});
  EXPECT_FALSE(view->hasFadeTimer());
  const QImage picture = view->renderPicture();
  EXPECT_TRUE(view->hasFadeTimer());
  // The normal style: red, 48 points outside the capture area.
  EXPECT_GT(picture.pixelColor(12, 200 - 1 - 80).red(), 150);
  // x 60 is the left edge of the capture area itself, which has to stay clear.
  EXPECT_EQ(picture.pixelColor(60, 200 - 1 - 80).alpha(), 0);
  for (int i = 0; i < 10; ++i) clock.advance(1.0 / 30);
  EXPECT_FLOAT_EQ(view->fadeAmount(), 0.6f);
  int finished = 0;
  overlay.startFadeOutWithTarget([&] { ++finished; });
  for (int i = 0; i < 9; ++i) clock.advance(1.0 / 30);
  // The first six ticks bring no report and the seventh, eighth and ninth bring one each. A
  // receiver therefore has to cope with repeats or stop the timer, as the next step does.
  EXPECT_EQ(finished, 3);
  overlay.stopRecordAreaOverlayTimer();
  for (int i = 0; i < 5; ++i) clock.advance(1.0 / 30);
  EXPECT_EQ(finished, 3);
}

// ---- the window picker with fake window lists ----------------------------------------------------

struct PickerDelegate : SingleWindowPickerDelegate {
  QList<std::tuple<Rect, qint32, ProcessSerial, int>> selected;
  int idle = 0;
  void selectedSingleWindow(const Rect& r, qint32 n, const ProcessSerial& p, int i) override {
    selected.append({r, n, p, i});
  }
  void pickerSetIdle() override { ++idle; }
};

// Takes the window-server frame, y down from the main screen's top, and derives the y-up one:
// {100, 50, 400, 300} has its lower edge at 900 - 50 - 300 = 550. A window above the main screen
// has a negative y.
WindowInfo makeWindow(quint32 id, qint64 pid, const QRect& ws, int level = 0, float mainHeight = 900) {
  WindowInfo w;
  w.windowId = id;
  w.pid = pid;
  w.windowServerFrame = ws;
  w.frame = QRectF(ws.x(), mainHeight - ws.y() - ws.height(), ws.width(), ws.height());
  w.onScreen = true;
  w.level = level;
  return w;
}

// The picker asks these sources anew when it polls, so a test changes windows or front and
// advances the clock by 0.1 to have it noticed. Process 1 stands for our own program.
struct PickerTest : ::testing::Test {
  FakeClock clock;
  ScopedClock scoped{clock};
  PickerDelegate delegate;
  SingleWindowCapturingSheet picker{&delegate};
  QList<WindowInfo> windows;
  std::optional<WindowInfo> front;
  QList<Screen> screenList{makeScreen(1, QRectF(0, 0, 1440, 900)), makeScreen(2, QRectF(0, 900, 1440, 900))};
  int beeps = 0;
  void SetUp() override {
    picker.ownPid = 1;
    picker.windowListSource = [this] { return windows; };
    picker.frontWindowSource = [this] { return front; };
    picker.screensSource = [this] { return screenList; };
    picker.hasKeyWindowSource = [] { return false; };
    picker.beep = [this] { ++beeps; };
    front = makeWindow(50, 7, {0, 0, 10, 10});  // another program in front when the picker opens
    picker.openSheet();
  }
};

TEST_F(PickerTest, BoxFollowsTheFrontWindowAndYesHandsItOnYUp) {
  // Window 9 is only 30 high and window 3 sits on level 20, so both are passed over and 10 is
  // taken.
  windows = {makeWindow(9, 7, {120, 60, 200, 30}), makeWindow(10, 7, {100, 50, 400, 300}),
             makeWindow(3, 8, {0, 0, 1440, 40}, 20)};
  front = windows[0];
  clock.advance(0.1);
  EXPECT_EQ(picker.selectedWindowID(), 10);
  // In y-up terms the window's centre is 300, 700, and half of 256 × 128 taken off gives 172, 636.
  EXPECT_EQ(picker.queryOverlay()->queryView()->displayRect(), Rect(172, 636, 256, 128));
  EXPECT_FALSE(picker.queryOverlay()->queryView()->showsNoWindowInfo());
  // The serial comes from the front window, number 9, and not from the chosen one, number 10.
  EXPECT_EQ(picker.serialToActivate(), (ProcessSerial{7, 9}));

  // The user switches to another program: it becomes the one to bring forward.
  windows = {makeWindow(20, 9, {100, -700, 400, 300})};  // on the screen above the main one
  front = windows[0];
  clock.advance(0.1);
  EXPECT_EQ(picker.serialToActivate(), (ProcessSerial{9, 20}));
  // Back to the program that was in front when the picker opened: it counts as a switch too.
  front = makeWindow(10, 7, {100, 50, 400, 300});
  clock.advance(0.1);
  EXPECT_EQ(picker.serialToActivate().pid, 7);
  front = windows[0];
  clock.advance(0.1);
  picker.okClicked();
  EXPECT_FALSE(picker.isPolling());
  ASSERT_EQ(delegate.selected.size(), 1);
  const auto& [rect, number, psn, screen] = delegate.selected[0];
  EXPECT_EQ(number, 20);
  EXPECT_EQ(screen, 1);
  EXPECT_EQ(rect, Rect(100, 1300 - 900, 400, 300));  // y up, relative to the upper screen
  EXPECT_EQ(psn.pid, 9);
}

TEST_F(PickerTest, OwnWindowInFrontKeepsTheBoxAndNoWindowOffersCancel) {
  windows = {makeWindow(10, 7, {100, 50, 400, 300})};
  clock.advance(0.1);
  const Rect shown = picker.queryOverlay()->queryView()->displayRect();
  // Our own window is first in the list, and the search ends there without looking at 12 behind
  // it. The last choice stays, even though window 10 is no longer listed.
  windows = {makeWindow(11, 1, {0, 0, 300, 300}), makeWindow(12, 7, {600, 50, 400, 300})};
  clock.advance(0.1);
  EXPECT_EQ(picker.queryOverlay()->queryView()->displayRect(), shown);
  EXPECT_EQ(picker.selectedWindowID(), 10);

  // A lone window on level 20 counts as no window, so the larger box appears, centred on the main
  // screen: (1440 - 640) / 2 = 400 and (900 - 480) / 2 = 210.
  windows = {makeWindow(3, 8, {0, 0, 1440, 40}, 20)};
  clock.advance(0.1);
  EXPECT_TRUE(picker.queryOverlay()->queryView()->showsNoWindowInfo());
  EXPECT_EQ(picker.queryOverlay()->queryView()->displayRect(), Rect(400, 210, 640, 480));
  picker.cancelClicked();
  EXPECT_EQ(delegate.idle, 1);
  EXPECT_FALSE(picker.isPolling());
}

TEST_F(PickerTest, WindowOnNoScreenBeepsAndReturnsToIdle) {
  // Both screens end at x 1440, so a window from 5000 on touches neither. There is no screen index
  // to hand over, and the picker reports idle instead of a selection.
  windows = {makeWindow(10, 7, {5000, 50, 400, 300})};
  clock.advance(0.1);
  LogCapture log;
  picker.okClicked();
  EXPECT_TRUE(log.contains("Screen not found"));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(delegate.idle, 1);
  EXPECT_TRUE(delegate.selected.isEmpty());
}

}  // namespace
