// The preference window: its pane list and toolbar, the frame rule of a pane switch, the
// panes' life cycle and the software-update pane.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QFile>
#include <QMainWindow>
#include <QTest>
#include <QUuid>

#include "QuorvelMacCore/FrameworkBundle.h"
#include "QuorvelMacCore/QVAutoUpdatePrefPane.h"
#include "QuorvelMacCore/QvrPreferenceWindowController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewBuilders.h"

using namespace qv;
using namespace tvx;

namespace {

// A pane class the program names by its class name; it counts what the window tells it.
class CountingPane : public QvrPreferencePane {
  TVX_OBJECT(CountingPane, QvrPreferencePane)
 public:
  // Both overrides just log the call, in order, so a test can compare the pane's whole life cycle
  // with a list such as update, removed, update.
  void update() override { events << QStringLiteral("update"); }
  void paneWillBeRemoved() override { events << QStringLiteral("removed"); }
  QStringList events;
};

void registerPaneBuilder(const QString& nib, int height) {
  // The height is captured by value because the builder runs later, when a pane loads its nib. The
  // owner argument is ignored, so these nibs connect nothing to their pane.
  ui::registerViewBuilder(nib, [height](Object*) {
    ui::NibContents contents;
    // Each load makes a new widget, 400 wide, whose height tells the tests which pane the window
    // was sized for.
    contents.topLevel = new QWidget;
    contents.topLevel->resize(400, height);
    return contents;
  });
}

class PreferenceWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the panes are added: the controller is given the class as a string and
    // can find it by that name only once it is registered.
    CountingPane::staticClass();  // the program registers its pane classes
    // The builders must exist before addPreferencePane(), which loads the nib at once. The
    // differing heights, 300 and 200, drive the frame tests.
    registerPaneBuilder(QStringLiteral("GeneralPreferences"), 300);
    registerPaneBuilder(QStringLiteral("Hotkeys"), 200);
    registerPaneBuilder(QStringLiteral("EditorPreferences"), 250);
    controller = create<QvrPreferenceWindowController>();
    // Added first, so this is the pane the first open selects. It is the counting one, which lets
    // the tests follow that selection.
    general = controller->addPreferencePane(QStringLiteral("GeneralPreferences"), QStringLiteral("General"), Image(),
                                            QStringLiteral("CountingPane"));
    // No class is registered under this name, so the pane falls back to the plain
    // QvrPreferencePane.
    hotkeys = controller->addPreferencePane(QStringLiteral("Hotkeys"), QStringLiteral("Hotkeys"), Image(),
                                            QStringLiteral("NoSuchPaneClass"));
    editor = controller->addPreferencePane(QStringLiteral("EditorPreferences"), QStringLiteral("Editor"), Image());
    update = controller->addAutoUpdatePrefPane();
  }
  void TearDown() override {
    controller.reset();
    // The builder registry is shared by the whole program, so entries left here would still be
    // found by later tests.
    for (const char* nib : {"GeneralPreferences", "Hotkeys", "EditorPreferences"})
      ui::unregisterViewBuilder(QString::fromLatin1(nib));
  }
  // Valid only because SetUp names CountingPane for this pane. If that lookup fell back to the
  // base class, the cast would be wrong.
  CountingPane& counting() { return static_cast<CountingPane&>(*general); }

  Ref<QvrPreferenceWindowController> controller;
  Ref<QvrPreferencePane> general, hotkeys, editor, update;
};

}  // namespace

TVX_DEFINE_CLASS(CountingPane) {}

TEST(PreferenceFrameRule, KeepsTopEdgeAndCentre) {
  struct Case {
    // Frames have their origin at the bottom left, with y growing upwards, so the top edge is y +
    // height: 422 + 378 = 800.
    Rect oldFrame;
    // The content sizes leave out the toolbar area, which accounts for the 78 points between a
    // content height of 300 and a frame height of 378.
    Size oldContent, pane;
    bool toolbar;
    Rect expected;
  } cases[] = {
      // 300 → 200 points high with the top edge at 800: the bottom moves up by 100.
      {Rect(100, 422, 400, 378), Size(400, 300), Size(400, 200), true, Rect(100, 522, 400, 278)},
      // Wider by 200: half of it on each side.
      {Rect(100, 422, 400, 378), Size(400, 300), Size(600, 300), true, Rect(0, 422, 600, 378)},
      // Without a visible toolbar the frame is the pane.
      {Rect(100, 500, 400, 300), Size(400, 300), Size(400, 200), false, Rect(100, 600, 400, 200)},
  };
  for (const Case& c : cases) {
    // First case: the new height is 200 + 78 = 278, and 800 - 278 puts the bottom at 522. Without
    // the toolbar the height is just 200 and the bottom is at 600.
    const Rect r = preferenceWindowFrameForPane(c.oldFrame, c.oldContent, c.pane, c.toolbar, 78);
    EXPECT_EQ(r, c.expected);
    // Checked apart from the expected frame, so that a mistake in the table cannot hide a top edge
    // that moved.
    EXPECT_DOUBLE_EQ(r.origin.y + r.size.height, c.oldFrame.origin.y + c.oldFrame.size.height);
  }
}

TEST_F(PreferenceWindowTest, PanesKeepTheirOrderClassesAndViews) {
  // Identifiers are the nib names in the order of adding. The update pane's identifier includes
  // the ".nib" ending.
  EXPECT_EQ(controller->toolbarAllowedItemIdentifiers(),
            (QStringList{"GeneralPreferences", "Hotkeys", "EditorPreferences", "QVAutoUpdatePrefPane.nib"}));
  EXPECT_EQ(general->className(), QStringLiteral("CountingPane"));
  EXPECT_EQ(hotkeys->className(), QStringLiteral("QvrPreferencePane"));  // unknown class name
  EXPECT_EQ(update->className(), QStringLiteral("QVAutoUpdatePrefPane"));
  EXPECT_EQ(update->paneName(), QStringLiteral("Software Update"));
  EXPECT_TRUE(update->icon().isValid());
  // The name can also be read by key, not just through the accessor.
  EXPECT_EQ(update->valueForKey(QStringLiteral("paneName")).toString(), QStringLiteral("Software Update"));
  // Nibs load when the panes are added, before any window exists.
  EXPECT_NE(general->contentView(), nullptr);
  EXPECT_EQ(controller->window(), nullptr);
  // A known nib name gives back the very pane that was added. Unknown names give null for panes
  // and toolbar items alike.
  EXPECT_EQ(controller->paneForNibName(QStringLiteral("Hotkeys")), hotkeys);
  EXPECT_EQ(controller->paneForNibName(QStringLiteral("Nothing")), nullptr);
  EXPECT_EQ(controller->toolbarItemForItemIdentifier(QStringLiteral("Nothing")), nullptr);
}

TEST_F(PreferenceWindowTest, FirstOpenBuildsAFixedToolbarAndSelectsTheFirstPane) {
  controller->open();
  QMainWindow* window = controller->window();
  // Stops the test here, since the window is dereferenced below.
  ASSERT_NE(window, nullptr);
  QToolBar* toolbar = controller->toolbar();
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(toolbar->objectName(), QStringLiteral("PreferenceToolbar"));
  QStringList labels;
  // The labels are the titles given to addPreferencePane(), while the items are looked up by nib
  // name.
  for (QAction* a : toolbar->actions()) labels << a->text();
  EXPECT_EQ(labels, (QStringList{"General", "Hotkeys", "Editor", "Software Update"}));
  EXPECT_FALSE(toolbar->isMovable());
  EXPECT_FALSE(toolbar->isFloatable());
  // With this action hidden and the context menus prevented, the usual Qt ways for a user to hide
  // the toolbar are gone.
  EXPECT_FALSE(toolbar->toggleViewAction()->isVisible());
  EXPECT_EQ(window->contextMenuPolicy(), Qt::PreventContextMenu);
  EXPECT_EQ(toolbar->contextMenuPolicy(), Qt::PreventContextMenu);

  EXPECT_EQ(controller->currentPane(), general.get());
  EXPECT_TRUE(controller->toolbarItem(QStringLiteral("GeneralPreferences"))->isChecked());
  // The centred window fits the first pane and stays on the screen.
  QApplication::processEvents();
  // The size of the GeneralPreferences nib, so the toolbar's height comes on top of it.
  EXPECT_EQ(controller->window()->contentView()->size(), QSize(400, 300));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_TRUE(screen.contains(window->geometry())) << window->geometry().y() << " " << window->geometry().height();
  EXPECT_EQ(general->contentView()->parentWidget(), controller->window()->contentView());
  // Exactly one update: building the window and selecting the first pane do not tell the pane
  // twice.
  EXPECT_EQ(counting().events, QStringList{"update"});

  // Choosing another item swaps the view; the item group stays exclusive.
  controller->toolbarItem(QStringLiteral("Hotkeys"))->trigger();
  EXPECT_EQ(controller->currentPane(), hotkeys.get());
  EXPECT_FALSE(controller->toolbarItem(QStringLiteral("GeneralPreferences"))->isChecked());
  // The old view is detached but not deleted, so its pane can be shown again.
  EXPECT_EQ(general->contentView()->parentWidget(), nullptr);
  EXPECT_EQ(counting().events, (QStringList{"update", "removed"}));
}

TEST_F(PreferenceWindowTest, SwitchingToALowerPaneKeepsTheTopEdge) {
  controller->open();
  QApplication::processEvents();
  // The test screen is 800 points high, and a platform may move a window whose title bar would
  // leave the screen: the top edge goes to 700 here.
  const Rect start = controller->windowFrame();
  // Keeps the size and sets y to 700 less the height, which puts the top edge at 700.
  controller->setWindowFrame(Rect(200, 700 - start.size.height, start.size.width, start.size.height));
  QApplication::processEvents();
  // Read back instead of reusing the requested frame, because the platform may have changed it.
  // The assertion below ends the test if the top edge did not land at 700.
  const Rect before = controller->windowFrame();
  ASSERT_DOUBLE_EQ(before.origin.y + before.size.height, 700);

  controller->selectionChanged(QStringLiteral("Hotkeys"));
  QApplication::processEvents();
  const Rect after = controller->windowFrame();
  EXPECT_DOUBLE_EQ(after.origin.y + after.size.height, 700);
  // General is 300 high and Hotkeys 200, so with the top edge held the bottom rises by 100.
  EXPECT_DOUBLE_EQ(after.origin.y - before.origin.y, 100);
  EXPECT_DOUBLE_EQ(after.origin.x + after.size.width / 2, before.origin.x + before.size.width / 2);
  EXPECT_EQ(controller->window()->contentView()->size(), QSize(400, 200));
}

TEST_F(PreferenceWindowTest, CloseTellsThePaneAndReopenUpdatesIt) {
  controller->open();
  ASSERT_TRUE(controller->window()->close());
  // Closing tells the pane it is removed, just as a switch to another pane does.
  EXPECT_EQ(counting().events, (QStringList{"update", "removed"}));
  EXPECT_EQ(controller->currentPane(), general.get());  // stays current
  QMainWindow* window = controller->window();
  controller->open();
  EXPECT_EQ(controller->window(), window);  // the same window
  EXPECT_TRUE(window->isVisible());
  // Reopening updates the pane that stayed current, without a second "removed".
  EXPECT_EQ(counting().events, (QStringList{"update", "removed", "update"}));
}

TEST_F(PreferenceWindowTest, APaneWhoseNibDoesNotLoadShowsAnEmptyArea) {
  // No builder has this name, so loading gives no view. The pane is added all the same and can be
  // selected.
  auto missing = controller->addPreferencePane(QStringLiteral("NoBuilderForThis"), QStringLiteral("Missing"), Image());
  EXPECT_EQ(missing->contentView(), nullptr);
  controller->open();
  controller->selectionChanged(QStringLiteral("NoBuilderForThis"));
  EXPECT_EQ(controller->currentPane(), missing.get());
  // The view of the first pane has to be gone as well, so the area has no direct child widget at
  // all.
  EXPECT_TRUE(controller->window()->contentView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty());
  // An identifier without a pane clears the current pane instead of leaving the old one in place.
  controller->selectionChanged(QStringLiteral("NotAPane"));
  EXPECT_EQ(controller->currentPane(), nullptr);
}

TEST_F(PreferenceWindowTest, WithoutTheWindowNibOpenDoesNothing) {
  // Takes away the builder for the window itself; the panes have loaded their views in SetUp
  // already.
  ui::unregisterViewBuilder(QStringLiteral("PreferenceWindow"));
  controller->open();
  EXPECT_EQ(controller->window(), nullptr);
  EXPECT_TRUE(counting().events.isEmpty());
  // Puts the window's builder back for later tests. The checks above are EXPECTs, so a failed one
  // still lets the test get here.
  registerFrameworkViewBuilders();
}

namespace {
class UpdatePaneTest : public ::testing::Test {
 protected:
  UpdatePaneTest()
      : defaults(QStringLiteral("com.quorvel.test.update-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
        scope(clock) {}
  void SetUp() override {
    // A version service to check with (a build from source names none).
    defaults.setString(QStringLiteral("https://127.0.0.1:1"), QStringLiteral("QVUpdateServiceURL"));
    pane = create<QVAutoUpdatePrefPane>();
    pane->setUserDefaults(&defaults);
    pane->loadNib();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the boxes
    // without checking for null.
    ASSERT_NE(pane->checkForUpdatesCheckBox(), nullptr);
  }
  void TearDown() override { QFile::remove(defaults.filePath()); }
  UserDefaults defaults;
  // The order of these members matters: the scope is built from the clock and has to end before
  // it, and the pane is destroyed before the defaults it points to.
  FakeClock clock;
  ScopedClock scope;
  Ref<QVAutoUpdatePrefPane> pane;
};
}  // namespace

TEST_F(UpdatePaneTest, BoxesAndTextsFollowTheDefaults) {
  EXPECT_EQ(pane->checkForUpdatesCheckBox()->text(), QStringLiteral("Check for updates automatically"));
  EXPECT_FALSE(pane->systemProfileInfoTextField()->text().isEmpty());
  pane->update();
  // Nothing is stored yet. The key is a negative, "DontCheckForUpdates", so its absence means a
  // checked box, while the other two boxes start off.
  EXPECT_TRUE(pane->checkForUpdatesCheckBox()->isChecked());
  EXPECT_FALSE(pane->accpetsBetasCheckBox()->isChecked());
  EXPECT_FALSE(pane->sendAnonymousSystemProfileCheckBox()->isChecked());
  EXPECT_EQ(pane->lastUpdateCheckTextField()->text(), QStringLiteral("Never"));

  defaults.setBool(true, QStringLiteral("DontCheckForUpdates"));
  defaults.setBool(true, QStringLiteral("acceptBetaUpdates"));
  // A date in March keeps the year 2026 in any time zone the text may be shown in.
  defaults.setObject(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC), QStringLiteral("lastUpdateCheckDate"));
  // The pane shows new defaults only after update().
  pane->update();
  EXPECT_FALSE(pane->checkForUpdatesCheckBox()->isChecked());
  EXPECT_TRUE(pane->accpetsBetasCheckBox()->isChecked());
  // Just the prefix and the year are compared, which leaves the date format open.
  EXPECT_TRUE(pane->lastUpdateCheckTextField()->text().startsWith(QStringLiteral("Last check: ")));
  EXPECT_TRUE(pane->lastUpdateCheckTextField()->text().contains(QStringLiteral("2026")));

  // The box was off, so the click turns it on and stores false under the negative key at once.
  QTest::mouseClick(pane->checkForUpdatesCheckBox(), Qt::LeftButton);
  EXPECT_FALSE(defaults.boolForKey(QStringLiteral("DontCheckForUpdates")));
  QTest::mouseClick(pane->accpetsBetasCheckBox(), Qt::LeftButton);
  EXPECT_FALSE(defaults.boolForKey(QStringLiteral("acceptBetaUpdates")));
}

TEST_F(UpdatePaneTest, WithoutAServiceTheBoxesAreOffAndSayWhy) {
  defaults.removeObjectForKey(QStringLiteral("QVUpdateServiceURL"));
  pane->update();
  for (QCheckBox* box : {pane->checkForUpdatesCheckBox(), pane->accpetsBetasCheckBox(),
                         pane->sendAnonymousSystemProfileCheckBox()}) {
    EXPECT_FALSE(box->isEnabled()) << box->text().toStdString();
    EXPECT_EQ(box->toolTip(), qv::frameworkString(QStringLiteral("_AUTO_UP_NO_SERVICE")));
  }
  QTest::mouseClick(pane->checkForUpdatesCheckBox(), Qt::LeftButton);
  // Checks that nothing was stored at all. A plain boolean read would give false for a missing key
  // too.
  EXPECT_FALSE(defaults.objectForKey(QStringLiteral("DontCheckForUpdates")).isValid());
  // A service named later makes them usable again.
  defaults.setString(QStringLiteral("https://127.0.0.1:1"), QStringLiteral("QVUpdateServiceURL"));
  // The service is looked up again on each update, so the boxes come back without a new pane.
  pane->update();
  EXPECT_TRUE(pane->checkForUpdatesCheckBox()->isEnabled());
  EXPECT_TRUE(pane->checkForUpdatesCheckBox()->toolTip().isEmpty());
}

TEST_F(UpdatePaneTest, ProfileOffThenOnHoldsItBack182DaysWithConsent) {
  defaults.setBool(true, QStringLiteral("sendAnonymousSystemProfile"));
  pane->update();
  QCheckBox* box = pane->sendAnonymousSystemProfileCheckBox();
  ASSERT_TRUE(box->isChecked());
  // The fake clock stands still until it is advanced, so the click below happens at exactly this
  // time.
  const QDateTime offAt = clock.date();
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(defaults.boolForKey(QStringLiteral("sendAnonymousSystemProfile")));
  // Separates the two clicks in time, so the last check can tell which of them the 182 days are
  // counted from.
  clock.advance(30);
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(defaults.boolForKey(QStringLiteral("sendAnonymousSystemProfile")));
  // Counted from the moment the profile was switched off; switching it on again 30 later does not
  // move the date.
  EXPECT_EQ(defaults.objectForKey(QStringLiteral("profile_time")).toDateTime(), offAt.addDays(182));
}
