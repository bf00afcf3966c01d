// The Video pane on the test X server: a RandR monitor added beside the main screen gives a
// second chooser item, in screen order, once the display change has completed.

#include <gtest/gtest.h>

#include <QDir>

#include "XClient.h"
#include "frontend/panes/PaneControls.h"
#include "frontend/panes/SetUpPanes.h"
#include "frontend/panes/VideoPane.h"
#include "platform/display/DisplayServer.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {
namespace {

TEST(VideoPaneX11, TwoScreensGiveTwoTitlesInScreenOrder) {
  test::DisplayLock lock;
  DisplayServer& server = DisplayServer::shared();
  if (!server.extensions().randr || server.extensions().randrMinor < 5)
    GTEST_SKIP() << "the X server has no RandR 1.5 monitors";
  const QString domain = QStringLiteral("com.quorvel.TavoluxTests.VideoPaneX11");
  QDir(System::defaultsFolder(domain)).removeRecursively();
  auto defaults = std::make_unique<UserDefaults>(domain);
  setPaneUserDefaults(defaults.get());
  registerSetUpPanes();

  auto pane = std::make_unique<VideoPane>();
  pane->init();
  QComboBox* chooser = pane->videoOptionsController().sourceControl();
  ASSERT_TRUE(chooser);
  ASSERT_EQ(chooser->count(), 1);

  test::XClient x;
  const xcb_atom_t monitor = x.addMonitor("TAVOLUX-PANE", QRect(640, 0, 640, 400));
  ASSERT_NE(monitor, 0u);
  ASSERT_TRUE(test::waitUntil([&] { return chooser->count() == 2; }));
  const QList<Screen>& shown = pane->videoOptionsController().displays();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_TRUE(shown[0].isMain);
  EXPECT_EQ(shown[1].displayId, monitor);
  EXPECT_TRUE(chooser->itemText(1).endsWith(QStringLiteral("(640 × 400, 24 bits, at 640, 400)")))
      << chooser->itemText(1).toStdString();
  // The new screen got its screen-local quarter as stored area.
  EXPECT_EQ(defaults->stringForKey(QStringLiteral("{{640, 400}, {640, 400}}.selectedArea")),
            QStringLiteral("{{0, 0}, {320, 200}}"));

  x.deleteMonitor(monitor);
  ASSERT_TRUE(test::waitUntil([&] { return chooser->count() == 1; }));
  pane.reset();
  setPaneUserDefaults(nullptr);
  defaults.reset();
  QDir(System::defaultsFolder(domain)).removeRecursively();
}

}  // namespace
}  // namespace tvx
