// The effects tab as a user meets it on the test X server: typing into its search field,
// double-clicking an effect row with the editor's selection in place, groups opened and closed.

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "../../../support/editor/EditorWindowHarness.h"
#include "TestSupport.h"
#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionUndoManager.h"
#include "editor/inspector/view/CompositionEffectsLibraryViewController.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::test {
namespace {

using inspector::kExpandedAudioEffectsKey;
using inspector::kExpandedVideoEffectsKey;

// Drives the effects library with synthetic key and mouse input beside a real editor session, then
// reads the outcome from the tree model, the shape's effects, the collected alerts and the user
// defaults. A test opens its session first, because openLibrary takes the document from it and an
// applied effect goes to that session's selection. SetUp writes a new package and puts both
// groups' saved state to open; TearDown restores the alert hook. Rows are looked up by shown text,
// and a search reloads the model, so look an index up again after the search text changes.
class EffectsLibraryViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useEditorServices();
    ASSERT_TRUE(dir.isValid());
    package = dir.filePath(QStringLiteral("Fixture.tavolux"));
    ASSERT_TRUE(writeFixturePackage(package));
    // The expanded states live in the process-wide standard defaults and outlast a test. Without
    // this reset, a group closed by one test would start closed in the next.
    defaults().setObject(true, kExpandedVideoEffectsKey);
    defaults().setObject(true, kExpandedAudioEffectsKey);
    savedAlert = compositionServices().runAlert;
    // Collects titles where an alert would be shown, so a test can check both which alert came up
    // and that none did.
    compositionServices().runAlert = [this](const QString& title, const QString&, const QString&) { alerts << title; };
  }
  void TearDown() override {
    // The library is null when a test stops before openLibrary, so it is checked before its view
    // is grabbed.
    if (library && (HasFailure() || qEnvironmentVariableIntValue("TAVOLUX_SCREENSHOTS") == 1)) screenshot("effects");
    // The replacement hook captures this fixture; left installed, a later alert would append to a
    // destroyed list.
    compositionServices().runAlert = savedAlert;
  }

  static UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

  // The library in a window of its own beside the editor window of the fixture.
  void openLibrary(EditorWindowSession& session) {
    // The controller belongs to the fixture while the session is local to the test body, so
    // TearDown can still grab the view after the session has ended.
    library = std::make_unique<CompositionEffectsLibraryViewController>();
    library->setDocument(session.document());
    library->view()->resize(260, 520);
    library->view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(library->view()));
  }

  QTreeView* outline() const { return library->effectsOutlineView(); }
  // Row 0 is the video group and row 1 the audio group.
  QModelIndex group(int row) const { return library->model()->index(row, 0); }
  // Searches the video group before the audio group and returns the first match. An effect
  // filtered out by the search gives an invalid index.
  QModelIndex rowNamed(const QString& name) const {
    for (int g = 0; g < 2; ++g)
      for (int i = 0; i < library->model()->rowCount(group(g)); ++i) {
        const QModelIndex index = library->model()->index(i, 0, group(g));
        if (index.data().toString() == name) return index;
      }
    return {};
  }
  // The row is scrolled into view first, since the rectangle of an off-screen row lies outside the
  // viewport. Qt's item views accept a double click only on the row last pressed, hence the plain
  // click before it.
  void doubleClick(const QModelIndex& index) {
    outline()->scrollTo(index);
    const QPoint at = outline()->visualRect(index).center();
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(outline()->viewport(), Qt::LeftButton, {}, at);
    drainEvents();
  }
  QString screenshot(const QString& label) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString folder = QStringLiteral(TAVOLUX_BUILD_DIR "/screenshots/") + QString::fromUtf8(info->test_suite_name());
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + QString::fromUtf8(info->name()) + QLatin1Char('-') + label + ".png";
    library->view()->grab().save(file);
    std::printf("screenshot: %s\n", qPrintable(file));
    return file;
  }

  QTemporaryDir dir;
  QString package;
  std::unique_ptr<CompositionEffectsLibraryViewController> library;
  QStringList alerts;
  std::function<void(const QString&, const QString&, const QString&)> savedAlert;
};

TEST_F(EffectsLibraryViewTest, TypingASearchShowsMatchingEffectsUnderBothGroups) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  openLibrary(session);
  EXPECT_TRUE(outline()->isExpanded(group(0)));
  EXPECT_FALSE(library->applyEffectButton()->isEnabled());

  outline()->setCurrentIndex(rowNamed("Zoom Blur"));
  EXPECT_TRUE(library->applyEffectButton()->isEnabled());

  QTest::keyClicks(library->effectsSearchField(), "blur");
  // Filtering removes effects but keeps both group rows, even the audio group, which has no match
  // for "blur".
  ASSERT_EQ(library->model()->rowCount(), 2);
  QStringList shown;
  for (int i = 0; i < library->model()->rowCount(group(0)); ++i) shown << library->model()->index(i, 0, group(0)).data().toString();
  EXPECT_EQ(shown, (QStringList{"Gaussian Blur", "Zoom Blur"}));
  EXPECT_EQ(library->model()->rowCount(group(1)), 0);
  EXPECT_EQ(group(1).data().toString(), "Audio Effects");
  // The search reloads: nothing is selected and the button is off again.
  EXPECT_FALSE(library->applyEffectButton()->isEnabled());
  EXPECT_TRUE(outline()->isExpanded(group(0)));
  screenshot("search");

  library->effectsSearchField()->clear();
  // These totals pin the whole library, so adding or removing an effect means changing them.
  EXPECT_EQ(library->model()->rowCount(group(0)), 30);
  EXPECT_EQ(library->model()->rowCount(group(1)), 14);
}

TEST_F(EffectsLibraryViewTest, DoubleClickAddsTheEffectToTheSelectedObjectsInOneUndoStep) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  Ref<CompositionDocument> document = session.document();
  const auto objects = document->compositionObjectContainer()->objects();
  ASSERT_EQ(objects.size(), 1);
  Ref<CompositionBaseObject> oval = objects.first();
  session.controller()->setCurrentTime(1.5);
  session.controller()->setSelectedObjects({oval}, false);
  openLibrary(session);
  drainEvents();
  // Drops the steps recorded during setup, so the single undo below can only take back the double
  // click.
  document->undoManager()->removeAllActions();

  QTest::keyClicks(library->effectsSearchField(), "gauss");
  const QModelIndex blur = rowNamed("Gaussian Blur");
  ASSERT_TRUE(blur.isValid());
  doubleClick(blur);
  QStringList names;
  for (const QVariant& effect : ObjectEffects(*oval).effectsAtTime(CompositionTime(1.5))) names << effectName(effect);
  // Exactly one entry: the plain click that precedes the double click must not add the effect as
  // well.
  EXPECT_EQ(names, QStringList{"CIGaussianBlur"});
  EXPECT_TRUE(alerts.isEmpty());

  document->undoManager()->undo();
  EXPECT_TRUE(ObjectEffects(*oval).effectsAtTime(CompositionTime(1.5)).isEmpty());

  // A double click on a group title only opens or closes it.
  doubleClick(group(0));
  EXPECT_TRUE(ObjectEffects(*oval).effectsAtTime(CompositionTime(1.5)).isEmpty());
  EXPECT_TRUE(alerts.isEmpty());

  // Nothing selected in the editor: the document says that no object took the effect.
  session.controller()->setSelectedObjects({}, false);
  doubleClick(rowNamed("Gaussian Blur"));
  EXPECT_EQ(alerts, QStringList{"No object takes this effect"});
}

TEST_F(EffectsLibraryViewTest, EachGroupRemembersItsExpandedStateAlsoDuringASearch) {
  // Overrides SetUp's value before the library exists, because the first expansion is taken from
  // the defaults.
  defaults().setObject(false, kExpandedAudioEffectsKey);
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  openLibrary(session);
  EXPECT_TRUE(outline()->isExpanded(group(0)));
  EXPECT_FALSE(outline()->isExpanded(group(1)));

  library->effectsSearchField()->setText("e");
  EXPECT_FALSE(outline()->isExpanded(group(1)));
  outline()->expand(group(1));
  outline()->collapse(group(0));
  // Opening or closing a group is saved at once, even while a search is active.
  EXPECT_TRUE(defaults().boolForKey(kExpandedAudioEffectsKey));
  EXPECT_FALSE(defaults().boolForKey(kExpandedVideoEffectsKey));

  library->effectsSearchField()->clear();
  EXPECT_FALSE(outline()->isExpanded(group(0)));
  EXPECT_TRUE(outline()->isExpanded(group(1)));

  // A library made later opens the groups as left.
  library.reset();
  // The earlier library is already destroyed, so the new one can get the states only from the
  // defaults.
  openLibrary(session);
  EXPECT_FALSE(outline()->isExpanded(group(0)));
  EXPECT_TRUE(outline()->isExpanded(group(1)));
}

}  // namespace
}  // namespace tvx::test
