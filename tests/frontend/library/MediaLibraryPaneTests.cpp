// The media library pane in a plain test window on the test X server, over a temporary
// recordings folder: buttons and menus by selection, the space key and double clicks, rename
// in place, sorting, the Trash, drags, and exports through a fake export (finished, cancelled,
// failed, ended while the save panel is open). Pictures of the pane go to
// <build>/screenshots/media_library/.

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>

#include "../../library/LibraryFixtures.h"
#include "export/library/ExportComponents.h"
#include "XClient.h"
#include "editor/controls/view/MovieEntryTableViewCell.h"
#include "frontend/ApplicationDelegate.h"
#include "frontend/library/AVCompressorExport.h"
#include "frontend/library/MediaLibraryPane.h"
#include "frontend/library/PXTableView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {
namespace {

using namespace tvx::test;

QString saveShot(QWidget* widget, const QString& name) {
  const QString dir = QStringLiteral(TAVOLUX_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  const QRect r = widget->frameGeometry();
  QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(path);
  return path;
}

// An export that writes its file when started and ends when the test says so.
struct FakeExport : MediaLibraryExport {
  MediaLibraryExportDelegate* delegate = nullptr;
  QString source, destination;
  int target = -1;
  bool starts = true;
  bool cancelled = false;
  QProgressBar* bar = nullptr;
  bool doExportForTarget(int t) override {
    target = t;
    writeBytes(destination, "exported movie");
    return starts;
  }
  bool doExportWithComponentDescriptionData(const QByteArray&) override { return doExportForTarget(0); }
  QString fileExtension() override { return QStringLiteral("mov"); }
  QString fileExtensionForComponent(const QByteArray& description) override {
    return description.startsWith('a') ? QStringLiteral("wav") : QStringLiteral("mov");
  }
  void setProgressBar(QProgressBar* b, QAbstractButton*) override { bar = b; }
  void setDialogParent(QWidget*) override {}
  void cancel() override {
    cancelled = true;
    // The export stops at its next progress report and then tells its delegate.
    auto* d = delegate;
    QMetaObject::invokeMethod(qApp, [d] { d->exportCanceled(); }, Qt::QueuedConnection);
  }
};

struct Fakes {
  FakeExport* last = nullptr;
  int created = 0;
  QStringList compositions;
};
Fakes* gFakes = nullptr;

struct CompositionRecorder : ApplicationDelegate {
  void createCompositionFromMovieAtPath(const QString& path) override { gFakes->compositions << path; }
};

class MediaLibraryPaneTest : public LibraryFolderFixture {
 protected:
  void SetUp() override {
    LibraryFolderFixture::SetUp();
    UserDefaults::standardUserDefaults().removeObjectForKey("librarySortIndex");
    gFakes = &fakes_;
    mediaLibraryExportServices().create = [](const QString& source, const QString& destination,
                                             MediaLibraryExportDelegate* delegate) -> std::unique_ptr<MediaLibraryExport> {
      auto fake = std::make_unique<FakeExport>();
      fake->delegate = delegate;
      fake->source = source;
      fake->destination = destination;
      gFakes->last = fake.get();
      ++gFakes->created;
      return fake;
    };
    mediaLibraryExportServices().availableComponents = [](const QString&) {
      return QVariantList{QVariantMap{{"name", "b Movie"}, {"componentDescription", QByteArray(20, 'b')}},
                          QVariantMap{{"name", "A Sound"}, {"componentDescription", QByteArray(20, 'a')}}};
    };
    setApplicationDelegate(&compositions_);
  }
  void TearDown() override {
    if (pane_) pane_->releasePane();
    pane_.reset();
    window_.reset();
    mediaLibraryExportServices() = {};
    setApplicationDelegate(nullptr);
    gFakes = nullptr;
    if (PreviewPanel::sharedPreviewPanelExists()) PreviewPanel::sharedPreviewPanel()->closePanel();
  }

  // The library over the folder, loaded, and the pane in a shown, active window.
  void openPane(const QStringList& movies) {
    for (const QString& name : movies) colourMovie(at(name), "160x90", "1");
    library_ = makeLibrary();
    loadAll(*library_);
    // The folder watch is the library suite's; here scans happen when a test asks for them.
    library_->setCurrentlyIdling(false);
    window_ = std::make_unique<QWidget>();
    window_->resize(520, 420);
    pane_ = std::make_unique<MediaLibraryPane>(*library_);
    pane_->setEnvironment({[this](QWidget*, const QString& proposed, const QString& extension) {
                             proposedNames_ << proposed + "." + extension;
                             return savePanelAnswer_ ? savePanelAnswer_() : QString();
                           },
                           [this](const QString& path) {
                             opened_ << path;
                             return true;
                           }});
    pane_->init();
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane_->view());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    pane_->tableView()->setFocus();
    ASSERT_TRUE(serveUntil([&] { return window_->isActiveWindow() && pane_->tableView()->hasFocus(); }, 10));
  }
  PXTableView* table() const { return pane_->tableView(); }
  void selectRows(std::initializer_list<int> rows) {
    table()->clearSelection();
    for (int r : rows)
      table()->selectionModel()->select(pane_->model()->index(r, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (rows.size())
      table()->selectionModel()->setCurrentIndex(pane_->model()->index(*std::prev(rows.end()), 0),
                                                 QItemSelectionModel::NoUpdate);
  }
  QStringList rowNames() const {
    QStringList out;
    for (const auto& e : pane_->model()->entries()) out << e->displayName();
    return out;
  }
  QPoint rowPoint(int row, int column) const {
    return table()->visualRect(pane_->model()->index(row, column)).center();
  }

  // The window takes the keyboard: no other test process may focus its windows meanwhile.
  DisplayLock display_;
  Fakes fakes_;
  CompositionRecorder compositions_;
  Ref<MovieLibraryDataSource> library_;
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<MediaLibraryPane> pane_;
  std::function<QString()> savePanelAnswer_;
  QStringList proposedNames_, opened_;
};

TEST_F(MediaLibraryPaneTest, ButtonsAndMenusFollowTheSelection) {
  openPane({"a.mov", "b.mov", "c.mov"});
  ASSERT_EQ(rowNames(), (QStringList{"a.mov", "b.mov", "c.mov"}));
  EXPECT_EQ(table()->verticalHeader()->defaultSectionSize(), 80);
  const struct { std::initializer_list<int> rows; bool exportDelete, create; } cases[] = {
      {{}, false, false}, {{1}, true, true}, {{0, 2}, true, false}};
  for (const auto& c : cases) {
    selectRows(c.rows);
    EXPECT_EQ(pane_->exportButton()->isEnabled(), c.exportDelete) << c.rows.size();
    EXPECT_EQ(pane_->deleteButton()->isEnabled(), c.exportDelete) << c.rows.size();
    EXPECT_EQ(pane_->createCompositionButton()->isEnabled(), c.create) << c.rows.size();
    for (QAction* a : pane_->contextMenu()->actions())
      if (!a->isSeparator()) {
        EXPECT_EQ(pane_->validateAction(a), c.exportDelete) << a->text().toStdString();
      }
  }
  // A right click selects only its row and answers the context menu; below the rows none.
  selectRows({0, 2});
  EXPECT_EQ(table()->menuForEvent(rowPoint(1, 1)), pane_->contextMenu());
  EXPECT_EQ(pane_->selectedMovies().size(), 1);
  EXPECT_EQ(pane_->selectedMovies().constFirst()->displayName(), "b.mov");
  EXPECT_EQ(table()->menuForEvent(QPoint(20, 3 * 80 + 30)), nullptr);

  // The custom export menu lists the components by name; new composition reaches the delegate.
  pane_->menuNeedsUpdate(pane_->customExportMenu());
  ASSERT_EQ(pane_->customExportMenu()->actions().size(), 2);
  EXPECT_EQ(pane_->customExportMenu()->actions()[0]->text(), "A Sound");
  EXPECT_EQ(pane_->customExportMenu()->actions()[0]->data().toByteArray(), QByteArray(20, 'a'));
  pane_->createComposition();
  EXPECT_EQ(fakes_.compositions, QStringList{at("b.mov")});

  // Drags and Services carry the selected movies as file URLs, copy only.
  selectRows({0, 2});
  std::unique_ptr<QMimeData> drag(pane_->model()->mimeData({pane_->model()->index(1, 0)}));
  EXPECT_EQ(drag->urls(), (QList<QUrl>{QUrl::fromLocalFile(at("a.mov")), QUrl::fromLocalFile(at("c.mov"))}));
  EXPECT_EQ(pane_->model()->supportedDragActions(), Qt::CopyAction);
  EXPECT_TRUE(pane_->isValidRequestForSendType("text/uri-list", ""));
  EXPECT_FALSE(pane_->isValidRequestForSendType("text/plain", ""));
  QMimeData services;
  EXPECT_FALSE(pane_->writeSelectionToPasteboard(&services, {"text/plain"}));
  EXPECT_TRUE(pane_->writeSelectionToPasteboard(&services, {"text/uri-list"}));
  EXPECT_EQ(services.urls().size(), 2);
}

TEST_F(MediaLibraryPaneTest, SpaceAndDoubleClicksPreviewOrRename) {
  openPane({"a.mov", "b.mov", "c.mov"});
  selectRows({1});
  PreviewPanel* panel = PreviewPanel::sharedPreviewPanel();
  const QModelIndex before = table()->currentIndex();
  QTest::keyClick(table(), Qt::Key_Space);
  ASSERT_TRUE(panel->isOpen());
  EXPECT_EQ(table()->currentIndex(), before);  // the key never reached the table
  EXPECT_EQ(panel->currentController(), pane_.get());
  EXPECT_EQ(panel->shownTitle(), "b.mov");
  EXPECT_FALSE(panel->shownPicture().isNull());
  EXPECT_EQ(panel->windowFlags() & (Qt::Tool | Qt::FramelessWindowHint), Qt::Tool | Qt::FramelessWindowHint);
  EXPECT_EQ(panel->windowHandle()->transientParent(), window_->windowHandle());
  saveShot(panel, "preview-panel");
  QTest::keyClick(panel, Qt::Key_Right);
  EXPECT_EQ(panel->shownTitle(), "c.mov");
  QTest::keyClick(panel, Qt::Key_Right);  // the last item stays
  EXPECT_EQ(panel->shownTitle(), "c.mov");
  QTest::keyClick(panel, Qt::Key_Up);
  EXPECT_EQ(panel->shownTitle(), "b.mov");
  QTest::keyClick(panel, Qt::Key_Space);
  EXPECT_FALSE(panel->isOpen());
  EXPECT_EQ(panel->dataSource(), nullptr);

  // Double click: the thumbnail column previews, the name column renames.
  QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, rowPoint(0, 0));
  EXPECT_TRUE(panel->isOpen());
  QTest::keyClick(panel, Qt::Key_Escape);
  EXPECT_FALSE(panel->isOpen());
  QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, rowPoint(2, 1));
  EXPECT_TRUE(table()->isEditing());
  EXPECT_FALSE(panel->isOpen());
  auto* editor = table()->findChild<QLineEdit*>();
  ASSERT_TRUE(editor);
  test::drainEvents();
  EXPECT_EQ(editor->selectedText(), "c");
  QTest::keyClick(editor, Qt::Key_Escape);

  // No selection: space opens nothing in the panel, the movie opens in its application.
  table()->clearSelection();
  QTest::keyClick(table(), Qt::Key_Space);
  EXPECT_FALSE(panel->isOpen());
}

TEST_F(MediaLibraryPaneTest, RenameInPlace) {
  openPane({"2012-01-02 10.11.12.mov", "other.mov"});
  // Typed into the editor: the file is renamed and the row follows.
  const QModelIndex meta = pane_->model()->index(0, 1);
  table()->setCurrentIndex(meta);
  table()->edit(meta);
  auto* editor = table()->findChild<QLineEdit*>();
  ASSERT_TRUE(editor);
  test::drainEvents();
  EXPECT_EQ(editor->selectedText(), "2012-01-02 10.11.12");
  EXPECT_EQ(pane_->metaCell()->editorFrame(table()->visualRect(meta)), editor->geometry());
  saveShot(window_.get(), "rename-editor");
  QTest::keyClicks(editor, "Talk");
  EXPECT_EQ(editor->text(), "Talk.mov");
  QTest::keyClick(editor, Qt::Key_Return);
  test::drainEvents();  // the editor commits on the next pass of the loop
  EXPECT_TRUE(QFileInfo::exists(at("Talk.mov")));
  EXPECT_FALSE(QFileInfo::exists(at("2012-01-02 10.11.12.mov")));
  EXPECT_EQ(rowNames(), (QStringList{"other.mov", "Talk.mov"}));

  const int talk = 1;
  EXPECT_TRUE(pane_->renameRow(talk, "a/b"));
  EXPECT_TRUE(QFileInfo::exists(at("a-b")));
  // Dots only, the same name, another movie's name: nothing changes.
  const int ab = rowNames().indexOf("a-b");
  EXPECT_FALSE(pane_->renameRow(ab, "..."));
  EXPECT_FALSE(pane_->renameRow(ab, "a-b"));
  EXPECT_FALSE(pane_->renameRow(ab, "other.mov"));
  writeBytes(at("notes.txt"), "not a movie, still a file");
  EXPECT_FALSE(pane_->renameRow(ab, "notes.txt"));
  EXPECT_EQ(readBytes(at("notes.txt")), "not a movie, still a file");
  EXPECT_TRUE(QFileInfo::exists(at("a-b")));
  // A file that vanished: the move fails and the library keeps the entry as it was.
  ASSERT_TRUE(QFile::remove(at("a-b")));
  EXPECT_FALSE(pane_->renameRow(ab, "moved.mov"));
  EXPECT_TRUE(library_->entryForPath(at("a-b")));
  EXPECT_FALSE(library_->entryForPath(at("moved.mov")));
}

TEST_F(MediaLibraryPaneTest, SortIndexReordersWithoutRescan) {
  openPane({"a.mov", "b.mov", "c.mov"});
  const QDateTime base(QDate(2012, 1, 2), QTime(10, 0));
  library_->entryForPath(at("a.mov"))->setCreationDate(base.addSecs(60));
  library_->entryForPath(at("b.mov"))->setCreationDate(base.addSecs(120));
  library_->entryForPath(at("c.mov"))->setCreationDate(base);
  LibraryNotificationCounter counter;
  const int sorts = pane_->model()->sortPasses();
  const struct { qint64 index; QStringList rows; } cases[] = {
      {2, {"b.mov", "a.mov", "c.mov"}}, {1, {"c.mov", "a.mov", "b.mov"}}, {7, {"a.mov", "b.mov", "c.mov"}},
      {-1, {"a.mov", "b.mov", "c.mov"}}};
  for (const auto& c : cases) {
    UserDefaults::standardUserDefaults().setInteger(c.index, "librarySortIndex");
    EXPECT_EQ(rowNames(), c.rows) << c.index;
  }
  EXPECT_EQ(counter.number, 0);
  EXPECT_EQ(library_->moviesOpened(), 3);
  // Drawing every row sorts nothing.
  const int afterChanges = pane_->model()->sortPasses();
  EXPECT_EQ(afterChanges - sorts, 4);
  table()->viewport()->repaint();
  EXPECT_EQ(pane_->model()->sortPasses(), afterChanges);
}

TEST_F(MediaLibraryPaneTest, TrashThenRescan) {
  openPane({"a.mov", "b.mov"});
  selectRows({0});
  pane_->deleteMovie();
  EXPECT_FALSE(QFileInfo::exists(at("a.mov")));
  EXPECT_EQ(rowNames(), QStringList{"b.mov"});
  EXPECT_TRUE(pane_->selectedMovies().isEmpty());
  EXPECT_FALSE(pane_->deleteButton()->isEnabled());
}

TEST_F(MediaLibraryPaneTest, ExportReplacesTheDestinationAndLeavesNoTemporaryFile) {
  openPane({"Talk.mov"});
  selectRows({0});
  const QString destination = dir_.filePath("Talk export.mov");
  writeBytes(destination, "an older file");
  savePanelAnswer_ = [&] { return destination; };
  pane_->exportFavorite();
  ASSERT_TRUE(fakes_.last);
  EXPECT_EQ(fakes_.last->target, 3);
  EXPECT_EQ(fakes_.last->source, at("Talk.mov"));
  EXPECT_EQ(proposedNames_, QStringList{"Talk.mov"});
  const QString temp = pane_->tempFile();
  EXPECT_TRUE(QFileInfo::exists(temp));
  // The sheet opens once the action has returned.
  EXPECT_FALSE(pane_->progressSheet()->isVisible());
  ASSERT_TRUE(serveUntil([&] { return pane_->progressSheet()->isVisible(); }, 10));
  EXPECT_EQ(fakes_.last->bar, pane_->progressBar());
  pane_->progressBar()->setValue(40);
  saveShot(window_.get(), "export-sheet");
  pane_->exportFinished();
  EXPECT_EQ(readBytes(destination), "exported movie");
  EXPECT_FALSE(QFileInfo::exists(temp));
  EXPECT_FALSE(pane_->progressSheet()->isVisible());
  EXPECT_FALSE(pane_->isExporting());

  // Dismissed save panel: the export is cancelled and its file removed.
  savePanelAnswer_ = [] { return QString(); };
  pane_->exportYouTube();
  const QString temp2 = pane_->tempFile();
  ASSERT_TRUE(fakes_.last->cancelled);
  ASSERT_TRUE(serveUntil([&] { return !pane_->isExporting(); }, 10));
  EXPECT_FALSE(QFileInfo::exists(temp2));
  EXPECT_FALSE(pane_->progressSheet()->isVisible());
  // No preset: nothing starts.
  const int created = fakes_.created;
  pane_->exportCustom();
  EXPECT_EQ(fakes_.created, created);
}

TEST_F(MediaLibraryPaneTest, EndWhileTheSavePanelIsOpenWaitsForIt) {
  openPane({"Talk.mov"});
  selectRows({0});
  const QString destination = dir_.filePath("short.mov");
  // A short export ends while the user is still choosing its name.
  savePanelAnswer_ = [&] {
    pane_->exportFinished();
    EXPECT_TRUE(pane_->isExporting());
    return destination;
  };
  pane_->exportYouTube();
  EXPECT_EQ(readBytes(destination), "exported movie");
  EXPECT_FALSE(pane_->isExporting());
  test::drainEvents();
  EXPECT_FALSE(pane_->progressSheet()->isVisible());

  // The same end and then a dismissed panel: nothing is left behind.
  QString temp;
  savePanelAnswer_ = [&] {
    temp = pane_->tempFile();
    pane_->exportFinished();
    return QString();
  };
  pane_->exportYouTube();
  EXPECT_FALSE(pane_->isExporting());
  EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(MediaLibraryPaneTest, ErrorsAreShownAndKeepTheOldFile) {
  openPane({"Talk.mov"});
  selectRows({0});
  LogCapture log;
  savePanelAnswer_ = [&] { return dir_.filePath("out.mov"); };
  pane_->exportFavorite();
  const QString temp = pane_->tempFile();
  pane_->exportError(-50);
  EXPECT_TRUE(log.contains("The movie could not be exported"));
  EXPECT_TRUE(log.contains("(error -50)"));
  EXPECT_FALSE(QFileInfo::exists(temp));
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("out.mov")));

  // A destination that cannot be replaced: the error number is shown, nothing is replaced.
  log.clear();
  const QString folder = dir_.filePath("a folder.mov");
  ASSERT_TRUE(QDir().mkdir(folder));
  writeBytes(folder + "/inside", "kept");
  savePanelAnswer_ = [&] { return folder; };
  pane_->exportFavorite();
  pane_->exportFinished();
  EXPECT_TRUE(log.contains("The movie could not be exported"));
  EXPECT_EQ(readBytes(folder + "/inside"), "kept");
  EXPECT_FALSE(pane_->isExporting());

  // A component export whose start fails shows nothing and keeps no export.
  savePanelAnswer_ = [&] { return dir_.filePath("component.mov"); };
  mediaLibraryExportServices().create = [](const QString&, const QString& destination, MediaLibraryExportDelegate*) {
    auto fake = std::make_unique<FakeExport>();
    fake->destination = destination;
    fake->starts = false;
    return std::unique_ptr<MediaLibraryExport>(std::move(fake));
  };
  pane_->exportUsingComponent(QByteArray(20, 'a'));
  EXPECT_FALSE(pane_->isExporting());
}

// The real library export: the video-site preset writes an H.264 movie over the destination.
TEST_F(MediaLibraryPaneTest, VideoSiteExportThroughTheLibraryExport) {
  openPane({"Talk.mov"});
  registerMediaLibraryExport();
  selectRows({0});
  const QString out = dir_.filePath("Talk for the web.mov");
  writeBytes(out, "an older file");
  savePanelAnswer_ = [&] { return out; };
  pane_->exportYouTube();
  ASSERT_TRUE(pane_->isExporting());
  ASSERT_TRUE(serveUntil([&] { return !pane_->isExporting(); }, 300));
  int rc = -1;
  const QByteArray codec = runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=codec_name,width,height", "-of", "csv=p=0", out},
                                   &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(codec.trimmed(), "h264,160,90");
  EXPECT_FALSE(pane_->progressSheet()->isVisible());
  EXPECT_TRUE(QDir(QDir::tempPath()).entryList({pane_->tempFile().isEmpty() ? "none" : pane_->tempFile()}).isEmpty());
}

// The real library export with a chosen component: the save panel offers that component's
// extension before the export starts, the file has it and its container, and the file the user
// gets has the permissions of the user's new files (the temporary one was private).
TEST_F(MediaLibraryPaneTest, AComponentExportIsNamedForItsContainerAndOrdinarilyReadable) {
  openPane({"Talk.mov"});
  registerMediaLibraryExport();
  selectRows({0});
  struct AcceptingDialog : LibraryExportDialog {
    AcceptingDialog() { setLibraryExportDialog(this); }
    ~AcceptingDialog() override { setLibraryExportDialog(nullptr); }
    bool run(LibraryExportSettings&, const ExportComponent&, const MovieFile&, QWidget*) override { return true; }
  } dialog;
  const mode_t previousMask = ::umask(027);
  struct Case {
    const char* component;
    const char* extension;
    const char* brand;  // the file's major brand
  } cases[] = {{"MPEG-4", "mp4", "isom"}, {"QuickTime Movie", "mov", "qt"}};
  const QVariantList components = mediaLibraryExportServices().availableComponents(at("Talk.mov"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    QByteArray description;
    for (const QVariant& v : components)
      if (v.toMap().value("name").toString() == c.component) description = v.toMap().value("componentDescription").toByteArray();
    ASSERT_FALSE(description.isEmpty());
    proposedNames_.clear();
    QString out;
    savePanelAnswer_ = [&] {
      out = dir_.filePath("Talk export." + proposedNames_.constLast().section('.', -1));
      return out;
    };
    pane_->exportUsingComponent(description);
    EXPECT_EQ(proposedNames_, QStringList{QStringLiteral("Talk.%1").arg(c.extension)});
    ASSERT_TRUE(serveUntil([&] { return !pane_->isExporting(); }, 300));
    ASSERT_TRUE(QFileInfo::exists(out));
    EXPECT_EQ(QFileInfo(out).suffix(), c.extension);
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << std::oct << (st.st_mode & 0777);
    int rc = -1;
    const QByteArray brand = runTool({"ffprobe", "-v", "error", "-show_entries", "format_tags=major_brand", "-of",
                                      "default=nw=1:nk=1", out},
                                     &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(brand.trimmed(), QByteArray(c.brand));
  }
  ::umask(previousMask);
}

TEST_F(MediaLibraryPaneTest, FullAndCondensedRowsOnScreen) {
  writerRecording(at("recording.mov"), 160, 90, 1499);
  writeBytes(at("notes.mov"), "not a movie");
  openPane({"a.mov"});
  library_->doScan();
  loadAll(*library_);
  library_->setCurrentlyIdling(false);
  ASSERT_EQ(rowNames(), (QStringList{"a.mov", "notes.mov", "recording.mov"}));
  selectRows({2});
  test::drainEvents();
  const QString full = saveShot(window_.get(), "rows-full");
  // The selected row's title is drawn white (the table has the focus in the active window).
  const QImage shot = table()->viewport()->grab().toImage();
  const QRect titleBand = table()->visualRect(pane_->model()->index(2, 1)).adjusted(4, 4, -4, -60);
  int white = 0, black = 0;
  for (int y = titleBand.top(); y <= titleBand.bottom(); ++y)
    for (int x = titleBand.left(); x < titleBand.left() + 80; ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.lightness() > 240) ++white;
      if (c.lightness() < 40) ++black;
    }
  EXPECT_GT(white, 20) << full.toStdString();
  EXPECT_EQ(black, 0) << full.toStdString();
  // Without the focus the same row's title is dark.
  pane_->exportButton()->setFocus();
  test::drainEvents();
  const QImage unfocused = table()->viewport()->grab().toImage();
  int dark = 0;
  for (int y = titleBand.top(); y <= titleBand.bottom(); ++y)
    for (int x = titleBand.left(); x < titleBand.left() + 80; ++x) dark += unfocused.pixelColor(x, y).lightness() < 40;
  EXPECT_GT(dark, 20);

  pane_->metaCell()->setCondensedMode(true);
  table()->verticalHeader()->setDefaultSectionSize(50);
  table()->viewport()->update();
  test::drainEvents();
  saveShot(window_.get(), "rows-condensed");
}

}  // namespace
}  // namespace tvx
