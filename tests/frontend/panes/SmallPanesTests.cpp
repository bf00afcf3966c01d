// The Mouse, Timer and Keyboard panes and the general preference pane, offscreen, on a private
// defaults domain: the click preview's overlay for presses, wheel turns and control changes,
// the label font, the countdown sound preview and its end with the pane, the key-reading hint,
// and the reset of the remembered answer.

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QMouseEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>
#include <QWheelEvent>

#include "PaneTestFixture.h"
#include "clips/MouseClick.h"
#include "editor/controls/view/ValueControls.h"
#include "frontend/panes/KeyboardPane.h"
#include "frontend/panes/MousePane.h"
#include "frontend/panes/PaneControls.h"
#include "frontend/panes/PreferencePanes.h"
#include "frontend/panes/SetUpPanes.h"
#include "frontend/panes/TimerPane.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsCodecs.h"

namespace tvx {
namespace {

class SmallPanesTest : public test::PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    MouseClick::resetLastClickedMouseButton();
  }
  void TearDown() override {
    setPreviewSoundMaker(nullptr);
    setKeyCaptureCheck(nullptr);
    PaneTest::TearDown();
  }

  FakeClock clock_;
  ScopedClock scoped_{clock_};
};

// ---- the click preview ----

TEST_F(SmallPanesTest, PreviewOverlayForPressWheelAndControlChange) {
  defaults_->setDouble(1.0, QStringLiteral("mouseClickDuration"));
  MouseClickPreviewView view;
  view.resize(300, 120);

  QMouseEvent right(QEvent::MouseButtonPress, QPointF(30, 20), QPointF(30, 20), Qt::RightButton, Qt::RightButton, {});
  QApplication::sendEvent(&view, &right);
  ASSERT_TRUE(MouseClickPreviewView::theClick());
  EXPECT_EQ(MouseClickPreviewView::theClick()->buttonNumber(), 2);
  EXPECT_EQ(MouseClickPreviewView::theClick()->point(), Point(30, 100));  // y-up in the view

  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, 240), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&view, &wheel);
  EXPECT_EQ(MouseClickPreviewView::theClick()->buttonNumber(), MouseClick::kWheelButton);
  EXPECT_EQ(MouseClickPreviewView::lastStart().wheelY, 2.0f);

  view.updateClick();
  const ClickPreviewStart& s = MouseClickPreviewView::lastStart();
  EXPECT_EQ(s.buttonNumber, 0);
  EXPECT_EQ(s.clickCount, 0u);
  EXPECT_EQ(s.point, Point(150, 60));
}

TEST_F(SmallPanesTest, APressReplacesTheRunningAnimationWhichEndsAfterItsDuration) {
  defaults_->setDouble(0.5, QStringLiteral("mouseClickDuration"));
  MouseClickPreviewView view;
  view.resize(300, 120);
  view.updateClick();
  ASSERT_EQ(MouseClickPreviewView::theClick()->point(), Point(150, 60));
  clock_.advance(0.2);
  QMouseEvent left(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(&view, &left);
  const MouseClick* second = MouseClickPreviewView::theClick();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->point(), Point(5, 115));
  EXPECT_EQ(second->buttonNumber(), 1);
  // The replacement runs its own full duration from the press.
  clock_.advance(0.4);
  EXPECT_TRUE(view.isAnimating());
  EXPECT_EQ(MouseClickPreviewView::theClick(), second);
  clock_.advance(0.2);
  EXPECT_FALSE(view.isAnimating());
  EXPECT_EQ(MouseClickPreviewView::theClick(), nullptr);
  // Only the stripes are drawn then: white, grey, black.
  const QImage picture = view.renderWhole().qimage();
  EXPECT_EQ(qGray(picture.pixel(50, 60)), 255);
  EXPECT_NEAR(qGray(picture.pixel(150, 60)), 128, 2);
  EXPECT_EQ(qGray(picture.pixel(250, 60)), 0);
}

// ---- the label font ----

TEST_F(SmallPanesTest, FontPanelStoresTheSystemFontFirstThenTheChoice) {
  registerGraphicsValueCodecs();
  auto pane = open<MousePane>();
  ASSERT_TRUE(pane->previewView());
  EXPECT_FALSE(defaults_->objectForKey(QStringLiteral("mouseFont")).isValid());
  pane->fontButtonClicked();
  ASSERT_TRUE(pane->fontPanel());
  EXPECT_TRUE(pane->fontPanel()->isVisible());
  EXPECT_EQ(MousePane::currentMouseFont(), systemFontOfSize(14));
  EXPECT_TRUE(defaults_->objectForKey(QStringLiteral("mouseFont")).isValid());
  EXPECT_EQ(pane->fontPanel()->currentFont().pointSizeF(), 14);

  QFont chosen(QStringLiteral("DejaVu Serif"), 22);
  pane->fontPanel()->setCurrentFont(chosen);
  EXPECT_EQ(MousePane::currentMouseFont().family(), chosen.family());
  EXPECT_EQ(MousePane::currentMouseFont().pointSizeF(), 22);
}

TEST_F(SmallPanesTest, AStoredFontThatCannotBeDecodedGivesTheSystemFont) {
  defaults_->setData(QByteArray("bplist00 not an archive"), QStringLiteral("mouseFont"));
  EXPECT_EQ(MousePane::currentMouseFont(), systemFontOfSize(14));
}

// ---- the click colours ----

TEST_F(SmallPanesTest, ColourWellsShowTheStoredColoursAndStoreThePanelsChoice) {
  registerGraphicsValueCodecs();
  const auto stored = [this](const char* key) {
    const QVariant v = defaults_->archivedObjectForKey(QLatin1String(key), {});
    return v.metaType() == QMetaType::fromType<Color>() ? v.value<Color>().toQColor() : QColor();
  };
  defaults_->setArchivedObject(QVariant::fromValue(Color::deviceRGB(0, 1, 0, 1)), QStringLiteral("mouseColorRight"));
  auto pane = open<MousePane>();
  const auto well = [&pane](const char* key) { return pane->view()->findChild<ColorWell*>(QLatin1String(key)); };
  // Nothing stored shows the colour a recording falls back to; a stored one shows as it is.
  const struct {
    const char* key;
    QColor shown;
  } cases[] = {{"mouseColorLeft", Qt::blue}, {"mouseColorRight", Qt::green}, {"mouseLabelColor", Qt::black}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(well(c.key));
    EXPECT_EQ(well(c.key)->color().toQColor(), c.shown);
  }

  // The panel's choice goes to the active well's key only, as a keyed archive, and restarts
  // the preview with it.
  well("mouseLabelColor")->activate();
  QColorDialog* panel = ColorWell::sharedColorPanel();
  EXPECT_TRUE(panel->isVisible());
  panel->setCurrentColor(QColor(200, 100, 50));
  EXPECT_EQ(stored("mouseLabelColor"), QColor(200, 100, 50));
  EXPECT_NE(stored("mouseColorLeft"), QColor(200, 100, 50));
  EXPECT_TRUE(pane->previewView()->isAnimating());

  // A change of the key elsewhere shows in the well.
  defaults_->setArchivedObject(QVariant::fromValue(Color::deviceRGB(1, 1, 0, 1)), QStringLiteral("mouseColorLeft"));
  EXPECT_EQ(well("mouseColorLeft")->color().toQColor(), QColor(Qt::yellow));

  // The pane's end closes the panel and leaves it without a well to send to.
  pane.reset();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(ColorWell::activeWell(), nullptr);
  panel->setCurrentColor(QColor(1, 2, 3));
  EXPECT_EQ(stored("mouseLabelColor"), QColor(200, 100, 50));
}

// ---- the countdown sound ----

struct SoundLog {
  QStringList made;
  int plays = 0, stops = 0;
};

class LoggedSound : public PreviewSound {
 public:
  explicit LoggedSound(SoundLog* log) : log_(log) {}
  void play() override { ++log_->plays; }
  void stop() override { ++log_->stops; }

 private:
  SoundLog* log_;
};

TEST_F(SmallPanesTest, CountdownSoundPreviewAndItsEndWithThePane) {
  SoundLog log;
  setPreviewSoundMaker([&log](const QString& name, const QString& type) {
    log.made << name + QLatin1Char('.') + type;
    return std::make_unique<LoggedSound>(&log);
  });
  EXPECT_EQ(availableCountdownSoundNumbers(), (QList<int>{1, 2, 3}));
  auto pane = open<TimerPane>();
  defaults_->setInteger(0, QStringLiteral("countdownSoundNumber"));
  EXPECT_TRUE(log.made.isEmpty());
  defaults_->setInteger(3, QStringLiteral("countdownSoundNumber"));
  EXPECT_EQ(log.made, QStringList{"CountdownSingleShort3.m4a"});
  EXPECT_EQ(log.plays, 1);
  EXPECT_TRUE(pane->isPlayingPreview());

  // Closing the pane stops the sound still playing and ends the observation.
  pane->paneWillClose();
  EXPECT_EQ(log.stops, 1);
  EXPECT_FALSE(pane->isPlayingPreview());
  pane.reset();
  defaults_->setInteger(2, QStringLiteral("countdownSoundNumber"));
  EXPECT_EQ(log.plays, 1);
}

TEST_F(SmallPanesTest, DurationPickerIsA24HourTimeStoredAsTheRecordingLimit) {
  auto pane = open<TimerPane>();
  ASSERT_TRUE(pane->durationPicker());
  pane->durationPicker()->setTime(QTime(14, 30, 5));
  const QDateTime stored = defaults_->objectForKey(QStringLiteral("recordDuration")).toDateTime();
  EXPECT_EQ(stored.toLocalTime().time(), QTime(14, 30, 5));
  EXPECT_EQ(pane->durationPicker()->text(), QStringLiteral("14:30:05"));
}

// Digits typed into the field, where the user clicked, count when the field ends editing
// (Return or leaving it), not only the arrows; a value beyond a part's end is refused, so the
// duration stays within 23:59:59.
TEST_F(SmallPanesTest, TypedDurationIsTakenWhenTheFieldEndsEditing) {
  auto pane = open<TimerPane>();
  QTimeEdit* picker = pane->durationPicker();
  ASSERT_TRUE(picker);
  QWidget window;
  pane->view()->setParent(&window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto stored = [&] { return defaults_->objectForKey(QStringLiteral("recordDuration")).toDateTime().toLocalTime().time(); };
  // The click lands on the text field inside the picker, between the two digits of a part of
  // "00:00:00".
  QLineEdit* edit = picker->findChild<QLineEdit*>();
  ASSERT_TRUE(edit);
  const auto partAt = [&](int part) {
    const int y = edit->height() / 2;
    int x = 0;
    while (x < edit->width() && edit->cursorPositionAt(QPoint(x, y)) < 3 * part + 1) ++x;
    return QPoint(x, y);
  };
  struct Case {
    int part;  // 0 hours, 1 minutes, 2 seconds
    const char* typed;
    Qt::Key end;
    QTime stored;
  } cases[] = {{2, "8", Qt::Key_Return, QTime(0, 0, 8)},
               {1, "15", Qt::Key_Tab, QTime(0, 15, 8)},
               {0, "2", Qt::Key_Return, QTime(2, 15, 8)},
               // No 75 minutes: after the 7 the field goes on to the seconds, which take the 5.
               {1, "75", Qt::Key_Return, QTime(2, 7, 5)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QTest::mouseClick(edit, Qt::LeftButton, {}, partAt(c.part));
    QTest::keyClicks(picker, QString::fromLatin1(c.typed));
    if (c.end == Qt::Key_Return) {
      EXPECT_NE(stored(), c.stored) << "taken before editing ended";
    }
    QTest::keyClick(picker, c.end);
    EXPECT_EQ(picker->time(), c.stored);
    EXPECT_EQ(stored(), c.stored);
  }
  // The arrows step at once.
  QTest::mouseClick(edit, Qt::LeftButton, {}, partAt(2));
  QTest::keyClick(picker, Qt::Key_Up);
  EXPECT_EQ(stored(), QTime(2, 7, 6));
}

// ---- the key-reading hint ----

TEST_F(SmallPanesTest, KeyboardHintShowsWhyKeysCannotBeReadAndTheWaylandLimit) {
  struct Case {
    bool canRead;
    const char* wayland;
    bool hintShown;
    const char* contains;
  } cases[] = {{true, nullptr, false, ""},
               {false, nullptr, true, "RECORD"},
               {true, "wayland-0", true, "only the keys typed into X11 programs"}};
  for (const Case& c : cases) {
    setKeyCaptureCheck([&c](QString* reason) {
      if (!c.canRead) *reason = QStringLiteral("no RECORD here");
      return c.canRead;
    });
    if (c.wayland)
      qputenv("WAYLAND_DISPLAY", c.wayland);
    else
      qunsetenv("WAYLAND_DISPLAY");
    auto pane = open<KeyboardPane>();
    ASSERT_TRUE(pane->assistiveDevicesHint());
    EXPECT_EQ(!pane->assistiveDevicesHint()->isHidden(), c.hintShown) << c.contains;
    EXPECT_TRUE(pane->assistiveDevicesHint()->text().contains(QString::fromLatin1(c.contains))) << c.contains;
    EXPECT_TRUE(pane->openUniversalAccessButton()->isHidden());
    // The typed-keys switch carries the warning that typed text is stored.
    ASSERT_TRUE(pane->view()->findChild<QLabel*>(QStringLiteral("typedKeysWarning")));
  }
  qunsetenv("WAYLAND_DISPLAY");
}

TEST_F(SmallPanesTest, KeyboardHintFollowsTheCheckWhenTheProgramBecomesActive) {
  bool canRead = false;
  setKeyCaptureCheck([&canRead](QString* reason) {
    *reason = QStringLiteral("not now");
    return canRead;
  });
  qunsetenv("WAYLAND_DISPLAY");
  auto pane = open<KeyboardPane>();
  EXPECT_FALSE(pane->assistiveDevicesHint()->isHidden());
  canRead = true;
  pane->showHideAssistiveDevicesHint();
  EXPECT_TRUE(pane->assistiveDevicesHint()->isHidden());
}

// ---- the general pane ----

TEST_F(SmallPanesTest, ResetWarningsForgetsTheAnswerAndWritesAtOnce) {
  defaults_->setBool(true, QStringLiteral("dontAskAgainToCreateComposition"));
  defaults_->synchronize();
  auto pane = create<GeneralPreferencesController>();
  pane->loadNib();
  ASSERT_TRUE(pane->contentView());
  defaults_->setBool(true, QStringLiteral("dontAskAgainToCreateComposition"));
  pane->resetWarnings();
  EXPECT_FALSE(defaults_->hasUnsavedChanges());
  UserDefaults reread(domain_);
  EXPECT_FALSE(reread.objectForKey(QStringLiteral("dontAskAgainToCreateComposition")).isValid());
}

}  // namespace
}  // namespace tvx
