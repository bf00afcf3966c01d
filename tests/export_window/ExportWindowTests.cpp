// The export as a user meets it, in the real editor window on the test X server: File ▸
// Export…, the save panel with its settings accessory, the progress sheet, Cancel, and an export
// to the end whose movie ffprobe reads and whose chime the private sound server plays.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialog>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDialogButtonBox>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>

#include "../platform/movie/MovieTestSupport.h"
#include "../support/editor/EditorWindowFixture.h"
#include "ExportWindowServices.h"
#include "PulseTestSupport.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "export/CompositionMainWindowControllerExport.h"
#include "export/MovieExportSheetController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ipc/Remote.h"
#include "platform/foundation/UserDefaultsController.h"

namespace tvx::test {
namespace {

// Walks the window through its own menu, save panel and progress sheet, and ends on the state of
// the window's export controller. The fixture's package supplies the composition. A test goes
// through exportTo, which picks the menu item, answers the panel and returns the sheet, and then
// waits on exportEnded before it looks at the movie.
class ExportWindowTest : public EditorWindowFixture {
 protected:
  static constexpr int kOutcomeMs = 60000;

  // A fatal failure inside prepareFixturePackage leaves just that helper; the
  // ASSERT_NO_FATAL_FAILURE around it stops SetUp too, so the test body does not run on a
  // half-made package.
  void SetUp() override {
    useExportServices();
    ASSERT_NO_FATAL_FAILURE(prepareFixturePackage(QStringLiteral("Fixture.tavolux"), /*needsXTest=*/false));
    // Stored defaults can outlive a test. A preset left over from elsewhere would change the codec
    // and the 640-pixel width that the finished export is checked for.
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("CompositionVideoPreset"));
  }

  // This wrapper adds the common timeout. The test:: qualifier is needed, because the member hides
  // the namespace function of the same name.
  void chooseMenuItem(CompositionMainWindow* window, EditorMenu which, const QString& command) {
    test::chooseMenuItem(window, which, command, kOutcomeMs);
  }
  void answerPanel(QFileDialog* panel, const QString& path) {
    test::answerPanel(x, panel, path, QDialogButtonBox::Save, kOutcomeMs);
  }
  template <class T> T* waitForChild(QWidget* parent, const QString& name) {
    return waitForVisibleChild<T>(parent, name, kOutcomeMs);
  }

  // File ▸ Export… up to the running export's progress sheet.
  QDialog* exportTo(EditorWindowSession& session, const QString& path) {
    // The panel is a child of the window and is looked up by object name, so the name must match
    // what the export code sets.
    CompositionMainWindow* window = session.window();
    chooseMenuItem(window, EditorMenu::File, QStringLiteral("exportComposition:"));
    auto* panel = waitForChild<QFileDialog>(window, QStringLiteral("exportSavePanel"));
    // An ASSERT macro returns without a value and would not compile in a function that returns a
    // pointer, hence EXPECT followed by an explicit null return.
    EXPECT_NE(panel, nullptr) << "no save panel";
    if (!panel) return nullptr;
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_NE(panel->findChild<QTabWidget*>(QStringLiteral("exportConfigurationTabView")), nullptr)
        << "the panel has no settings accessory";
    answerPanel(panel, path);
    return waitForChild<QDialog>(window, QStringLiteral("exportSheet"));
  }

  // The controller holds an exporter while an export runs. Null says that none is running, not
  // that one succeeded: it is null after a cancel and also before the first start. Ask only once
  // an export is known to have begun, or check the movie file as well.
  bool exportEnded(CompositionMainWindow* window) {
    return CompositionMainWindowControllerExport::forWindow(*window)->exporter() == nullptr;
  }

};

// Runs two exports in one window: a 600 s one that is cancelled midway, then a 2 s one that goes
// to the end. The second also shows that the cancelled one left the document and controller ready
// for use.
TEST_F(ExportWindowTest, ExportCancelThenExportToTheEndWithTheChime) {
  TVX_REQUIRE_PRIVATE_PULSE();
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  auto document = session.document();
  ASSERT_TRUE(document);
  // value(0) on an empty list gives a null object instead of running out of range, and the next
  // line turns that into a test failure.
  auto object = document->compositionObjectContainer()->cachedOnlyObjects().value(0);
  ASSERT_TRUE(object);
  // Long enough that Cancel comes while it renders.
  object->setStartTimeEndTime(CompositionTime(0), CompositionTime(600));
  // The chime depends on this preference, so it is switched on here and not left to whatever the
  // defaults hold.
  UserDefaultsController::sharedUserDefaultsController()->setValueForKeyPath(
      true, QStringLiteral("values.playSoundWhenCompositionExportDone"));

  const QString cancelled = dir.filePath(QStringLiteral("Cancelled.mov"));
  QDialog* sheet = exportTo(session, cancelled);
  ASSERT_NE(sheet, nullptr) << "no progress sheet";
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"));
  ASSERT_NE(cancel, nullptr);
  // A new QFileInfo for each poll avoids its cached size, and a missing file counts as 0 bytes.
  // Waiting for more than 1000 bytes means Cancel meets a movie already on disk, so its absence
  // afterwards proves removal and not that it was never written.
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(cancelled).size() > 1000; }, kOutcomeMs)) << "nothing is written";
  session.screenshots(QStringLiteral("progress-sheet"));
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return exportEnded(window); }, kOutcomeMs)) << "the export did not end";
  EXPECT_FALSE(QFileInfo::exists(cancelled));
  // The container's export flag has to be down again, since the same document is exported a second
  // time below.
  EXPECT_FALSE(document->compositionObjectContainer()->isInExport());

  object->setStartTimeEndTime(CompositionTime(0), CompositionTime(2));
  // The listener starts before the export, because a short chime could otherwise be over before
  // anyone listens. It then waits for quiet and takes the count of loud samples as the baseline,
  // so earlier sound is not mistaken for the chime.
  MonitorListener speakers(QStringLiteral("usb_headset.monitor"));  // the default sink
  ASSERT_TRUE(speakers.started());
  ASSERT_TRUE(speakers.waitForQuiet());
  const long before = speakers.loudSamples();
  const QString finished = dir.filePath(QStringLiteral("Finished.mov"));
  exportTo(session, finished);
  ASSERT_TRUE(waitUntil([&] { return exportEnded(window); }, kOutcomeMs)) << "the export did not end";
  const QJsonObject probe = ffprobe(finished);
  EXPECT_EQ(stream(probe, 0)["codec_name"].toString(), QStringLiteral("mpeg4"));
  EXPECT_EQ(stream(probe, 0)["width"].toInt(), 640);
  // The progress stays readable on the document after the exporter is gone, and a complete run
  // leaves it at exactly 1.
  EXPECT_DOUBLE_EQ(document->currentExportProgress(), 1.0);
  EXPECT_TRUE(speakers.waitForSound(before)) << "the chime was not heard";
}

// No export runs here; the controller's answers are asked for directly, then the menu item's state
// is checked.
TEST_F(ExportWindowTest, TheWindowAnswersAsTheExportersDelegate) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  auto* side = CompositionMainWindowControllerExport::forWindow(*session.window());
  // Asking twice must give the same object. With a new controller for each call, exportEnded would
  // look at one that knows nothing of the running export.
  EXPECT_EQ(side, CompositionMainWindowControllerExport::forWindow(*session.window()));
  EXPECT_EQ(side->exportDocument(), session.document());
  EXPECT_EQ(side->sheetWindow(), session.window());
  EXPECT_TRUE(side->optionallyPlaysSoundWhenExportFinished());
  EXPECT_FALSE(side->fakeMuteAtStart());
  EXPECT_FALSE(side->hasChapterMarks());
  // Creating the mark is expected to be enough for the controller to report it; no separate add
  // call is made here.
  auto mark = session.document()->compositionObjectContainer()->createChapterMarkAtTime(CompositionTime(1));
  EXPECT_TRUE(side->hasChapterMarks());
  EXPECT_EQ(side->chronologicallySortedChapterMarks().value(0), mark);
  side->setExportProgress(0.25);
  EXPECT_DOUBLE_EQ(session.document()->currentExportProgress(), 0.25);
  EXPECT_NE(side->previewViewController(), nullptr);

  // Export is enabled only while the composition has objects.
  QAction* item = session.window()->action(QStringLiteral("exportComposition:"));
  ASSERT_NE(item, nullptr);
  // The removal loop asks for the list again on each pass, as removing an object changes it.
  auto container = session.document()->compositionObjectContainer();
  while (!container->objects().isEmpty()) container->removeObject(container->objects().first().get());
  // popup returns at once, where exec would block, so the item can be watched while the menu is
  // open.
  session.window()->menu(EditorMenu::File)->popup(QPoint(10, 10));
  ASSERT_TRUE(waitUntil([&] { return !item->isEnabled(); }, kOutcomeMs));
  session.window()->menu(EditorMenu::File)->hide();
}

// A finished export says so (the movie's name, a button that shows it in the file manager, which
// a stand-in file manager on the session bus is asked to do); the next export's save panel opens
// in that export's folder, the first one in the videos folder.
TEST_F(ExportWindowTest, AFinishedExportSaysSoAndTheNextPanelOpensInItsFolder) {
  // With a remembered folder from an earlier export, round 1 would not open in the videos folder.
  UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("lastExportFolder"));
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  // The folder must exist: canonicalFilePath is empty for a missing path, and the comparison below
  // would then not name a real place.
  ASSERT_TRUE(QDir().mkpath(videos));
  // The stand-in file manager, on a connection of its own.
  QDBusConnection fileManagerBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fm"));
  ASSERT_TRUE(fileManagerBus.isConnected());
  QStringList shown;
  ipc::RemoteObject fileManager(QStringLiteral("org.freedesktop.FileManager1"));
  // The signature is a string array followed by a string; the first argument holds the URLs of the
  // items to show. The handler writes to shown by reference, so shown is declared before the
  // object and outlives it.
  fileManager.addMethod(QStringLiteral("ShowItems"), QStringLiteral("ass"), {}, [&](const ipc::Call& call) {
    shown = call.args.value(0).toStringList();
    return ipc::Reply{};
  });
  ASSERT_TRUE(fileManager.registerAt(QStringLiteral("/org/freedesktop/FileManager1"), fileManagerBus));
  // The name is claimed after the object is in place, so a caller who finds the service also finds
  // its method.
  ASSERT_TRUE(fileManagerBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  auto object = session.document()->compositionObjectContainer()->cachedOnlyObjects().value(0);
  ASSERT_TRUE(object);
  object->setStartTimeEndTime(CompositionTime(0), CompositionTime(1));

  const QString folder = dir.filePath(QStringLiteral("exports"));
  ASSERT_TRUE(QDir().mkpath(folder));
  // Round 1 must open in the videos folder and saves Take 1.mov into exports; round 2 must then
  // open in exports.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    chooseMenuItem(window, EditorMenu::File, QStringLiteral("exportComposition:"));
    auto* panel = waitForChild<QFileDialog>(window, QStringLiteral("exportSavePanel"));
    ASSERT_NE(panel, nullptr) << "no save panel";
    // Canonical paths are compared because a symbolic link in either one would make equal folders
    // look different.
    EXPECT_EQ(QFileInfo(panel->directory().absolutePath()).canonicalFilePath(),
              QFileInfo(round == 1 ? videos : folder).canonicalFilePath());
    if (round == 2) {
      // The list shows the first export with its whole date, not one cut in the middle.
      auto* tree = panel->findChild<QTreeView*>(QStringLiteral("treeView"));
      ASSERT_NE(tree, nullptr);
      // The dialog's file model reads the folder in the background, so the rows may come after the
      // panel is visible.
      ASSERT_TRUE(waitUntil([&] { return tree->model() && tree->model()->rowCount(tree->rootIndex()) > 0; }, kOutcomeMs));
      // Column 3 of the file dialog's list is the modification date, after name, size and type.
      const QModelIndex date = tree->model()->index(0, 3, tree->rootIndex());
      const QString shownDate = date.data().toString();
      ASSERT_FALSE(shownDate.isEmpty());
      // As wide as the view needs for its widest date (text and the cell's margins).
      QStyleOptionViewItem cell;
      cell.initFrom(tree);
      cell.font = tree->font();
      const int needed = tree->itemDelegateForIndex(date)->sizeHint(cell, date).width();
      // The column must hold both the delegate's cell size and the bare text, whichever is wider;
      // a narrower one would shorten the date.
      EXPECT_GE(tree->header()->sectionSize(3), std::max(needed, tree->fontMetrics().horizontalAdvance(shownDate)))
          << "the date column cuts \"" << shownDate.toStdString() << "\"";
      // Width alone is not enough, as the column could lie partly outside the view. At position
      // 400 and 150 wide, it needs a viewport of at least 550.
      EXPECT_LE(tree->header()->sectionViewportPosition(3) + tree->header()->sectionSize(3), tree->viewport()->width())
          << "the date runs past the list's edge";
      saveWidgetScreenshot(panel, QStringLiteral("save-panel-dates"));
    }
    const QString movie = QDir(folder).filePath(QStringLiteral("Take %1.mov").arg(round));
    answerPanel(panel, movie);
    // Both conditions matter: the exporter is also null before the export starts, so exportEnded
    // alone could hold too early. The file name differs by round, so Take 1.mov cannot satisfy
    // round 2.
    ASSERT_TRUE(waitUntil([&] { return exportEnded(window) && QFileInfo::exists(movie); }, kOutcomeMs))
        << "the export did not end";
    auto* done = waitForChild<QMessageBox>(window, QStringLiteral("exportDoneAlert"));
    ASSERT_NE(done, nullptr) << "nothing says that the export is done";
    EXPECT_TRUE(done->text().contains(QStringLiteral("Take %1.mov").arg(round))) << done->text().toStdString();
    EXPECT_EQ(done->windowModality(), Qt::WindowModal);
    session.screenshots(QStringLiteral("export-done-%1").arg(round));
    auto* show = done->findChild<QPushButton*>(QStringLiteral("showInFileManagerButton"));
    ASSERT_NE(show, nullptr);
    // Round 1's answer is still in the list and would end round 2's wait at once.
    shown.clear();
    QTest::mouseClick(show, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }, kOutcomeMs)) << "the file manager was not asked";
    EXPECT_EQ(shown, QStringList{QUrl::fromLocalFile(movie).toString()});
    // findChild also finds hidden widgets, so this waits until the alert is really gone. Otherwise
    // round 2 could pick up the old one under the same name.
    EXPECT_TRUE(waitUntil([&] { return !window->findChild<QMessageBox*>(QStringLiteral("exportDoneAlert")); }, kOutcomeMs));
  }
  // Qt keeps a named connection until it is disconnected, so the service name and the connection
  // are both given back.
  fileManagerBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fm"));
}

}  // namespace
}  // namespace tvx::test
