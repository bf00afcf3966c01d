// The controls in plain frameless windows on the test X server: the rollover fade driven by a
// fake clock and real pointer moves, a segment row pressed, dragged out and back, the time
// display while it runs, and the smaller controls' rules on real widgets.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include "XClient.h"
#include "editor/controls/view/Buttons.h"
#include "editor/controls/view/CompositionTimeDisplay.h"
#include "editor/controls/view/Controls.h"
#include "editor/controls/view/SmallViews.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserDefaultsController.h"

namespace tvx::test {

QString saveScreen(const QRect& globalRect, const QString& name);

namespace {

Image solid(QSize size, QColor colour) {
  QImage pixels(size, QImage::Format_ARGB32_Premultiplied);
  pixels.fill(colour);
  return Image::fromQImage(pixels);
}

// Reads one pixel back from the display itself, not from the widget, so a check with it holds only
// once the window has been painted and lies uncovered at that point.
QColor screenPixel(const QPoint& global) {
  return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Gives each test an empty frameless host window and a pointer driven through the X server.
// Controls are created with the host as parent and belong to it. Members are destroyed in reverse
// order, so the host and its controls go first, then the X client, and the display lock is given
// up last.
class ControlsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok());
    host = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    host->setGeometry(200, 200, 400, 200);
  }
  // Children created before this call appear together with the host. Being exposed does not yet
  // mean painted, hence the further 100 ms before a test reads pixels.
  void show() {
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    QTest::qWait(100);
  }
  // The sync makes the server take the move at once, but a control learns of it only when Qt's
  // event loop runs, so callers follow up with waitUntil.
  void pointerTo(QPoint global) {
    x.fakeMotion(global.x(), global.y());
    x.sync();
  }
  DisplayLock lock;  // first: no other test process draws on the display meanwhile
  XClient x;
  std::unique_ptr<QWidget> host;
};

// Fade time passes only through clock.advance, while the hover comes from real pointer events.
// Each turn therefore waits for the event first and advances the clock afterwards.
TEST_F(ControlsWindowTest, RolloverFadesInOnHoverAndOutOnLeaving) {
  FakeClock clock;
  ScopedClock scoped(clock);
  auto* button = new RolloverButton(host.get());
  button->setGeometry(20, 20, 64, 88);
  button->setBaseImage(solid({32, 32}, QColor(200, 0, 0)), solid({32, 32}, QColor(0, 0, 200)));
  // Parked outside the host, which starts at (200, 200), so the button begins unhovered wherever
  // an earlier test left the pointer.
  pointerTo(QPoint(10, 10));
  show();
  // The picture's middle: 64 × 64 above the 24-point title band.
  const QPoint probe = button->mapToGlobal(QPoint(32, 32));
  EXPECT_EQ(screenPixel(probe), QColor(200, 0, 0));

  pointerTo(probe);
  ASSERT_TRUE(waitUntil([&] { return button->isFading(); }));
  // Ten steps of 0.025 s make 0.25 s, enough for a whole fade: it must have stopped by itself at
  // exactly 1.0.
  for (int i = 0; i < 10; ++i) clock.advance(0.025);
  EXPECT_FALSE(button->isFading());
  EXPECT_EQ(button->currentAnimationProgress(), 1.0);
  // Progress is already final here, but the repaint reaches the screen later, so the pixel is
  // polled.
  EXPECT_TRUE(waitUntil([&] { return screenPixel(probe) == QColor(0, 0, 200); })) << qPrintable(screenPixel(probe).name());

  pointerTo(QPoint(10, 10));
  ASSERT_TRUE(waitUntil([&] { return button->isFading(); }));
  // Only 0.1 s, which leaves the fade out unfinished so that it can be reversed under way.
  for (int i = 0; i < 4; ++i) clock.advance(0.025);
  // Back over the button halfway: the same fade turns round.
  pointerTo(probe);
  // A positive step shows that the button has handled the pointer's return. Advancing before that
  // would carry the fade out further.
  ASSERT_TRUE(waitUntil([&] { return button->fadeStep() > 0; }));
  // The same four steps that took the progress down bring it back up to 1.0, so the reversed fade
  // goes on from where it stood.
  for (int i = 0; i < 4; ++i) clock.advance(0.025);
  EXPECT_EQ(button->currentAnimationProgress(), 1.0);
  pointerTo(QPoint(10, 10));
  ASSERT_TRUE(waitUntil([&] { return button->isFading(); }));
  for (int i = 0; i < 10; ++i) clock.advance(0.025);
  EXPECT_EQ(button->currentAnimationProgress(), 0.0);
  EXPECT_TRUE(waitUntil([&] { return screenPixel(probe) == QColor(200, 0, 0); })) << qPrintable(screenPixel(probe).name());
}

// Three buttons of 41 fill the 123-wide row. A press has to follow the pointer out and back in,
// and fire on the release inside, once and for the pressed button alone.
TEST_F(ControlsWindowTest, SegmentRowPressedDraggedOutAndBackFiresOnce) {
  auto* row = new QWidget(host.get());
  row->setGeometry(20, 20, 123, 24);
  // An opaque 8 × 8 square in the middle of a transparent icon. Centred in a 41 × 24 button, the
  // square lies at about x 16 to 24 and y 8 to 16, so the pixel (20, 12) sampled below hits the
  // icon and (3, 12) the bare background.
  const QImage iconPixels = [] {
    QImage i(16, 16, QImage::Format_ARGB32_Premultiplied);
    i.fill(Qt::transparent);
    QPainter p(&i);
    p.fillRect(4, 4, 8, 8, Qt::black);
    return i;
  }();
  CompositionButton* buttons[3];
  int fired[3] = {0, 0, 0};
  const int types[3] = {2, 1, 3};
  for (int i = 0; i < 3; ++i) {
    buttons[i] = new CompositionButton(row);
    buttons[i]->setGeometry(41 * i, 0, 41, 24);
    buttons[i]->setButtonType(types[i]);
    buttons[i]->setImage(Image::fromQImage(iconPixels));
    // The index is captured by value, so each button counts in its own slot.
    buttons[i]->setTarget([&fired, i](CompositionButton*) { ++fired[i]; });
  }
  buttons[2]->setState(1);
  show();
  const QPoint middle = buttons[1]->mapToGlobal(QPoint(20, 12));
  pointerTo(middle);
  x.fakeButton(1, true);
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return buttons[1]->showsPressed(); }));
  QTest::qWait(100);
  saveScreen(QRect(row->mapToGlobal(QPoint(-10, -10)), QSize(143, 44)), QStringLiteral("segment-row-pressed"));
  // 80 lower is outside the 24-high row but still inside the host, so no other window comes into
  // play.
  pointerTo(middle + QPoint(0, 80));
  ASSERT_TRUE(waitUntil([&] { return !buttons[1]->showsPressed(); }));
  pointerTo(middle);
  ASSERT_TRUE(waitUntil([&] { return buttons[1]->showsPressed(); }));
  x.fakeButton(1, false);
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return fired[1] == 1; }));
  // A second firing would arrive late, so the counts are read only after a pause, and summed to
  // catch a neighbour firing too.
  QTest::qWait(100);
  EXPECT_EQ(fired[0] + fired[1] + fired[2], 1);

  // Pressed, dragged out and released outside: nothing.
  x.fakeButton(1, true);
  pointerTo(middle + QPoint(0, 80));
  x.fakeButton(1, false);
  x.sync();
  // That nothing happens cannot be polled for; the fixed wait gives a wrong firing time to show.
  QTest::qWait(150);
  EXPECT_EQ(fired[1], 1);

  // The on state draws the blue icon, also when disabled (at half opacity then).
  buttons[2]->setButtonEnabled(false);
  QTest::qWait(100);
  const QImage shot = buttons[2]->grab().toImage();
  const QColor centre = shot.pixelColor(20, 12);
  EXPECT_GT(centre.blue(), centre.red() + 40) << qPrintable(centre.name());
  const QColor back = shot.pixelColor(3, 12);
  // At half opacity a full blue of 255 mixes evenly with the background: over a background blue of
  // 201 the icon should show (201 + 255) / 2 = 228, give or take 12.
  EXPECT_NEAR(centre.blue(), (back.blue() + 255) / 2, 12);
  x.fakeButton(1, true);
  pointerTo(buttons[2]->mapToGlobal(QPoint(20, 12)));
  x.fakeButton(1, false);
  x.sync();
  QTest::qWait(100);
  EXPECT_EQ(fired[2], 0);
}

// The display is updated tick by tick as in playback, and the screen must end up with the same
// pixels as a picture drawn from scratch. The chosen times roll over a minute and an hour, where
// many digits change at once and a stale one would be left behind.
TEST_F(ControlsWindowTest, TimeDisplayWhilePlayingShowsWhatAFullRepaintDraws) {
  auto* display = new CompositionTimeDisplay(QSize(180, 34), host.get());
  display->move(20, 20);
  show();
  // Playback ticks of 0.04 s across a minute and an hour.
  for (double t : {59.88, 59.92, 59.96, 60.0, 60.04, 3599.96, 3600.0, 3725.5}) {
    display->setTime(t);
    QTest::qWait(30);
  }
  // Every pixel the strip covers fully (the bar's rounded ends let the window show through).
  auto differing = [&] {
    const QPoint at = display->mapToGlobal(QPoint());
    const QImage onScreen =
        QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 180, 34).toImage().convertToFormat(QImage::Format_ARGB32);
    // Drawn afresh from the strip's present state, as the reference for the screen. Both pictures
    // go to ARGB32 so their pixels compare directly; the mask then leaves alpha out of the
    // comparison.
    const QImage whole = display->strip().renderWhole().qimage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < 34; ++y)
      for (int x = 0; x < 180; ++x)
        if (qAlpha(whole.pixel(x, y)) == 255 && (whole.pixel(x, y) & 0xffffff) != (onScreen.pixel(x, y) & 0xffffff)) ++n;
    return n;
  };
  EXPECT_TRUE(waitUntil([&] { return differing() == 0; })) << differing();
  // The digits read as hours, minutes, seconds and hundredths: 3725.5 s is 1 h 02 min 05.50 s,
  // hence 1 02 05 50.
  EXPECT_EQ(display->representedNumber(), 1020550);
  saveScreen(QRect(display->mapToGlobal(QPoint(-10, -10)), QSize(200, 54)), QStringLiteral("time-display-playing"));
}

TEST_F(ControlsWindowTest, RadioButtonsSizeAndSelect) {
  // A choice stored by an earlier run would otherwise select a button before the click.
  UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("radioTestIndex"));
  auto* a = new QPushButton(QStringLiteral("Recordings"), host.get());
  auto* b = new QPushButton(QStringLiteral("Photos"), host.get());
  // The two buttons meet at x = 100 (60 + 40). That edge must stay put when they are resized, so
  // the left one grows to the left and the right one to the right.
  a->setGeometry(60, 20, 40, 20);
  b->setGeometry(100, 20, 40, 20);
  ButtonRadioController radio;
  radio.setControlledButtons({a, b});
  radio.setBindingsPath(QStringLiteral("values.radioTestIndex"));
  show();
  radio.sizeButtonsToFit();
  // QRect::right() is the last column inside the rectangle, one less than x + width.
  EXPECT_EQ(a->geometry().right() + 1, 100);  // the pair stays joined where it met
  EXPECT_EQ(b->x(), 100);
  EXPECT_EQ(a->width(), a->sizeHint().width() + 6);
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_TRUE(b->isChecked());
  EXPECT_FALSE(a->isChecked());
  // The path's part after "values." is the defaults key, and the stored value is the button's
  // place in the list, 1 for the second.
  EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("radioTestIndex")), 1);
  // A button the controller was never given: the click is logged and the selection stays as it
  // was.
  QPushButton stranger;
  LogCapture log;
  radio.buttonClicked(&stranger);
  EXPECT_TRUE(log.contains(QStringLiteral("index of button not known")));
  EXPECT_TRUE(b->isChecked());
}

TEST_F(ControlsWindowTest, ToolbarItemBuildsItsMenuPictureWhenTheImageArrives) {
  auto* item = new PopupMenuToolbarItem(QStringLiteral("add"), host.get());
  QMenu menu;
  menu.addAction(QStringLiteral("Text"));
  item->setItemMenu(&menu);
  // The menu alone is not enough; the picture is made from the item's image, which comes next.
  EXPECT_FALSE(item->menuImageCreated());
  item->setImage(solid({32, 32}, Qt::darkGreen));
  EXPECT_TRUE(item->menuImageCreated());
  EXPECT_EQ(item->toolbarImage().size(), Size(36, 32));  // 32 + half the 8-point triangle
  EXPECT_EQ(item->width(), 36);
  EXPECT_EQ(item->popupMode(), QToolButton::InstantPopup);

  // A real press opens the menu 1 right of the item and 5.5 + its height (32) below its bottom.
  item->move(20, 20);
  show();
  const QPoint topLeft = item->mapToGlobal(QPoint(0, 0));
  pointerTo(topLeft + QPoint(10, 10));
  // The menu is the timer's context object, so the pending call is dropped if the test ends and
  // destroys the menu before the 3 s are over.
  QTimer::singleShot(3000, &menu, [&menu] { menu.close(); });  // no hang should the menu block
  x.fakeButton(1, true);
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
  // The item stays down as long as its menu is open and comes up when the menu closes, as checked
  // at the end.
  EXPECT_TRUE(item->isDown());
  EXPECT_EQ(menu.x(), topLeft.x() + 1);
  // The sum ends in .5 while a window sits on whole pixels, so rounding either way is accepted.
  EXPECT_NEAR(menu.y(), topLeft.y() + 32 + 32 + 5.5, 0.5);
  x.fakeButton(1, false);
  x.sync();
  pumpFor(50);
  EXPECT_TRUE(menu.isVisible());  // the release over the item leaves it open
  menu.close();
  EXPECT_FALSE(item->isDown());
}

// Selects one row and samples its colour with the focus in the table, with the focus elsewhere,
// and with the grey unfocused colour switched off.
TEST_F(ControlsWindowTest, SelectionColoursFollowTheKeyboardFocus) {
  auto* table = new AquaSelectionTableView(host.get());
  auto* other = new QLineEdit(host.get());
  other->setGeometry(300, 20, 80, 20);
  QStandardItemModel model(3, 1);
  for (int r = 0; r < 3; ++r) model.setItem(r, 0, new QStandardItem(QStringLiteral("Row %1").arg(r)));
  table->setModel(&model);
  table->setGeometry(20, 20, 200, 120);
  show();
  // A widget has the focus only while its window is the active one, so the host is activated
  // before the focus is asked for.
  host->activateWindow();
  table->setFocus();
  table->selectRow(1);
  ASSERT_TRUE(waitUntil([&] { return table->hasFocus(); }));
  const QRect row = table->visualRect(model.index(1, 0));
  // Samples 4 pixels in from the row's right edge, well clear of the short text at its left.
  auto probe = [&] {
    QTest::qWait(50);
    return table->viewport()->grab().toImage().pixelColor(row.right() - 4, row.center().y());
  };
  const QColor focused = probe();
  EXPECT_GT(focused.blue(), focused.red() + 60) << qPrintable(focused.name());
  // The row's own rows: a line of the darker blue inside its top and bottom edges, the ramp from
  // the light blue below the top line down to the darker blue above the bottom line.
  {
    const QImage shown = table->viewport()->grab().toImage();
    const int x = row.right() - 4;
    const auto near = [&](int y, int r, int g, int b) {
      const QColor c = shown.pixelColor(x, y);
      return std::abs(c.red() - r) <= 4 && std::abs(c.green() - g) <= 4 && std::abs(c.blue() - b) <= 4;
    };
    EXPECT_TRUE(near(row.top(), 63, 117, 218)) << qPrintable(shown.pixelColor(x, row.top()).name());
    EXPECT_TRUE(near(row.bottom(), 63, 117, 218)) << qPrintable(shown.pixelColor(x, row.bottom()).name());
    EXPECT_GT(shown.pixelColor(x, row.top() + 1).green(), shown.pixelColor(x, row.bottom() - 1).green() + 20)
        << "lighter at the top";
    EXPECT_NEAR(shown.pixelColor(x, row.top() + 1).blue(), 235, 8);
  }
  other->setFocus();
  ASSERT_TRUE(waitUntil([&] { return !table->hasFocus(); }));
  const QColor unfocused = probe();
  // Nearly equal red and blue mean a grey without the blue tint.
  EXPECT_NEAR(unfocused.red(), unfocused.blue(), 4) << qPrintable(unfocused.name());
  // With the alternate colour off, the table keeps the blue selection although the line edit still
  // has the focus.
  table->setUseAlternateColorIfNotFirstResponder(false);
  table->viewport()->update();
  const QColor stillBlue = probe();
  EXPECT_GT(stillBlue.blue(), stillBlue.red() + 60);
}

// The overlay must hold on to the keyboard focus against its own child, and a new display
// rectangle alone must not cost a repaint.
TEST_F(ControlsWindowTest, OverlayKeepsTheFocusAndRedrawsOnlyForTheDim) {
  struct CountingOverlay : OverlayView {
    using OverlayView::OverlayView;
    int paints = 0;
    // Only counts and does not call the base class, so the overlay draws nothing here.
    void paintEvent(QPaintEvent*) override { ++paints; }
  };
  auto* overlay = new CountingOverlay(nullptr, host.get());
  overlay->setGeometry(0, 0, 400, 200);
  auto* field = new QLineEdit(overlay);
  field->setGeometry(10, 10, 100, 20);
  EXPECT_EQ(overlay->dimAmount(), 0.5f);
  EXPECT_TRUE(overlay->displayRect().isZero());
  show();
  host->activateWindow();
  overlay->setFocus();
  ASSERT_TRUE(waitUntil([&] { return overlay->hasFocus(); }));
  // Focus given to the child by code, and below by a click, has to end up with the overlay again.
  field->setFocus();
  QTest::qWait(50);
  EXPECT_TRUE(overlay->hasFocus());
  QTest::mouseClick(field, Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_TRUE(overlay->hasFocus());

  // Taken after the waits above, so paints caused by showing and focusing are already counted.
  const int before = overlay->paints;
  overlay->setDisplayRect(Rect(0, 0, 640, 480));
  QTest::qWait(50);
  EXPECT_EQ(overlay->paints, before);
  overlay->setDimAmount(0.8f);
  EXPECT_TRUE(waitUntil([&] { return overlay->paints > before; }));
}

TEST_F(ControlsWindowTest, SavePanelStaysOpenWhileTheNameIsRefused) {
  InputValidatingSavepanel panel;
  show();
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  // This is the object name Qt gives the name field in its own file dialog; a native dialog would
  // have no such child.
  QLineEdit* name = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  // "ab" is only the beginning of a valid name, not an acceptable one. setText does not consult
  // the validator, so the refusal has to come from accept().
  name->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[a-z]{3,}")), name));
  name->setText(QStringLiteral("ab"));
  panel.accept();
  EXPECT_TRUE(panel.isVisible());
  // 0 is QDialog::Rejected, the value before the dialog is finished, so the refused accept() has
  // not set a result.
  EXPECT_EQ(panel.result(), 0);
  name->setText(QStringLiteral("movie"));
  panel.setDirectory(QDir::tempPath());
  panel.accept();
  EXPECT_FALSE(panel.isVisible());
}

}  // namespace
}  // namespace tvx::test
