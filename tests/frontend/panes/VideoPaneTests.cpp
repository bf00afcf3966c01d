// The Video pane offscreen, on a private defaults domain and a screen list of our own: the
// seeded recording areas across a mode switch, which item "videoSource" selects, rebuilding
// on completed display changes only, and the display-settings program found on PATH.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "PaneTestFixture.h"
#include "frontend/area/core/RecordFlowRules.h"
#include "frontend/panes/PaneControls.h"
#include "frontend/panes/SetUpPanes.h"
#include "frontend/panes/VideoPane.h"
#include "frontend/panes/core/VideoRules.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {
namespace {

// Checks the rules behind the pane first as plain functions of stored values, then the pane
// itself. The fixture hands the pane a list of made-up screens, and each pane test fills that list
// before opening the pane, since opening already seeds areas and selects an item. Results are read
// back from the test's defaults domain and from the source chooser. Screens are told apart there
// by keys made from their frames.
Screen screenAt(const QRectF& frame, const char* name) {
  Screen s;
  s.name = QString::fromLatin1(name);
  s.productName = QString::fromLatin1(name);
  s.frame = frame;
  s.serverFrame = frame.toRect();
  return s;
}

// The key depends on the frame alone, so a screen that changes its mode gets a new key and the
// area stored for the old mode stays under the old one.
QString keyFor(const QRectF& frame) { return area::selectedAreaKey(Rect::fromQt(frame)); }

// An index is valid from 0 to count - 1, anything else gives -1: of 2 items, 1 is selected and 2
// is not, and an empty list has no valid index even for 0.
TEST(VideoRules, VideoSourceSelectsOnlyAnExistingItem) {
  const struct {
    qint64 stored;
    int count, selected;
  } cases[] = {{0, 2, 0}, {1, 2, 1}, {2, 2, -1}, {3, 2, -1}, {-1, 2, -1}, {0, 0, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(panes::selectedIndexForVideoSource(c.stored, c.count), c.selected) << c.stored << " of " << c.count;
}

// The quarter has half the screen's width and height and starts at 0, 0 although the screen starts
// at x 1024. One pixel too many, 1025 wide or 769 high, brings the seed back, while an area of
// exactly the screen's size is kept; no value means nothing needs to be stored.
TEST(VideoRules, SeededAreaIsTheScreenLocalQuarterUnlessTheStoredOneFits) {
  const QRectF screen(1024, 0, 1024, 768);
  const QRectF quarter(0, 0, 512, 384);
  const struct {
    QVariant stored;
    std::optional<QRectF> seeded;
  } cases[] = {{QVariant(), quarter},
               {QStringLiteral("not a rectangle"), quarter},
               {QStringLiteral("{{10, 10}, {1025, 100}}"), quarter},
               {QStringLiteral("{{10, 10}, {100, 769}}"), quarter},
               {QStringLiteral("{{0, 0}, {1024, 768}}"), std::nullopt},
               {QStringLiteral("{{100, 50}, {800, 600}}"), std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(panes::seededArea(screen, c.stored), c.seeded) << c.stored.toString().toStdString();
}

TEST(VideoRules, DisplaySettingsProgramIsTheFirstKnownOneOnPath) {
  QTemporaryDir first, second;
  auto stub = [](const QTemporaryDir& dir, const char* name, bool executable) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner : QFile::ReadOwner);
  };
  // The search path holds just the two temporary folders, so programs installed on the machine
  // cannot change the result.
  const QString path = first.path() + QLatin1Char(':') + second.path();
  EXPECT_FALSE(panes::displaySettingsCommand(path).isValid());
  stub(first, "arandr", true);
  stub(second, "xfce4-display-settings", true);
  stub(first, "gnome-control-center", false);  // not executable: not a program
  panes::ProgramCommand c = panes::displaySettingsCommand(path);
  // The order of the known programs outranks the order of the folders: arandr lies in the first
  // folder, yet the program from the second one wins.
  EXPECT_EQ(c.program, second.filePath(QStringLiteral("xfce4-display-settings")));
  EXPECT_TRUE(c.arguments.isEmpty());
  stub(second, "systemsettings", true);
  c = panes::displaySettingsCommand(path);
  EXPECT_EQ(c.program, second.filePath(QStringLiteral("systemsettings")));
  EXPECT_EQ(c.arguments, QStringList{"kcm_kscreen"});
}

class VideoPaneTest : public test::PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    // The source reads the member at each call, so a test can change the list while its pane is
    // open.
    setVideoPaneScreenSource([this] { return screens_; });
  }
  void TearDown() override {
    // The source captures this fixture, so it is taken away before the fixture ends.
    setVideoPaneScreenSource(nullptr);
    PaneTest::TearDown();
  }
  std::unique_ptr<VideoPane> open() { return PaneTest::open<VideoPane>(); }
  QList<Screen> screens_;
};

TEST_F(VideoPaneTest, AModeSwitchSeedsTheNewFrameAndKeepsTheOldKey) {
  const QRectF big(0, 0, 1024, 768), small(0, 0, 640, 480), second(1024, 0, 800, 600);
  // This area fits into 1024 x 768, so opening the pane must leave it as it is; the second screen
  // has nothing stored and gets its quarter.
  defaults_->setString(QStringLiteral("{{100, 50}, {800, 600}}"), keyFor(big));
  screens_ = {screenAt(big, "Main"), screenAt(second, "Side")};
  auto pane = open();
  EXPECT_EQ(defaults_->stringForKey(keyFor(big)), QStringLiteral("{{100, 50}, {800, 600}}"));
  EXPECT_EQ(defaults_->stringForKey(keyFor(second)), stringFromRect(QRectF(0, 0, 400, 300)));

  screens_[0] = screenAt(small, "Main");
  // The count is taken after opening, so the rebuilds expected below come from the display changes
  // alone: none for the begin, one each for the mode and the move.
  const int rebuilds = pane->videoOptionsController().rebuildCount();
  pane->displayReconfigured(1, DisplayChangeBegin);
  EXPECT_EQ(pane->videoOptionsController().rebuildCount(), rebuilds);
  pane->displayReconfigured(1, DisplayChangeSetMode);
  pane->displayReconfigured(2, DisplayChangeMoved);
  EXPECT_EQ(pane->videoOptionsController().rebuildCount(), rebuilds + 2);
  EXPECT_EQ(defaults_->stringForKey(keyFor(small)), stringFromRect(QRectF(0, 0, 320, 240)));
  EXPECT_EQ(defaults_->stringForKey(keyFor(big)), QStringLiteral("{{100, 50}, {800, 600}}"));
  EXPECT_TRUE(pane->videoOptionsController().sourceControl()->itemText(0).startsWith(QStringLiteral("Main (640")));
}

TEST_F(VideoPaneTest, StoredVideoSourceOutsideTheListSelectsNothingAndAChoiceIsStored) {
  screens_ = {screenAt(QRectF(0, 0, 1024, 768), "Main"), screenAt(QRectF(1024, 0, 800, 600), "Side")};
  for (qint64 stored : {3, -1}) {
    defaults_->setInteger(stored, QStringLiteral("videoSource"));
    auto pane = open();
    EXPECT_EQ(pane->videoOptionsController().sourceControl()->currentIndex(), -1) << stored;
  }
  defaults_->setInteger(1, QStringLiteral("videoSource"));
  auto pane = open();
  QComboBox* chooser = pane->videoOptionsController().sourceControl();
  EXPECT_EQ(chooser->currentIndex(), 1);
  chooser->setCurrentIndex(0);
  // Setting the index from code does not emit activated, which Qt keeps for the user's choice, so
  // the test emits it. The stored value was 1, so reading 0 proves the write.
  emit chooser->activated(0);
  EXPECT_EQ(defaults_->integerForKey(QStringLiteral("videoSource")), 0);
}

}  // namespace
}  // namespace tvx
