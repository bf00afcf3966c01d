// The objects library tab offscreen: fixture recordings in a library of the test's own, an
// album store in a temporary folder and a photo library in a temporary home.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include "../../../support/lib/TestSupport.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/inspector/core/InspectorStack.h"
#include "editor/library/core/PhotoAlbumStore.h"
#include "editor/library/core/iPhotoLibraryParser.h"
#include "editor/library/view/CompositionObjectsLibraryViewController.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserDefaultsController.h"

namespace tvx::test {
namespace {

// Stands in for the program's list of pictures to delete later. It only notes the paths, so a test
// can see both that a file was handed over and that it is still on disk.
struct RecordingDeletedImages : DeletedImagesList {
  QStringList paths;
  void addImagePathToDeletedImages(const QString& path) override { paths.append(path); }
};

// Writes a PNG of one colour and hands its path back, so a call can sit inside a list of paths. A
// failed save is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value.
QString picture(const QString& path, QSize size, QColor colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  EXPECT_TRUE(image.save(path, "PNG"));
  return path;
}

// Each test gets its own recordings, photo library and album store on disk, then a document with
// its window, and last the view controller under test. The sources reach the controller as plain
// pointers, so they must be built before it and outlive it. The shared defaults and the
// deleted-images list belong to the whole process and are therefore put into a known state here.
class ObjectsLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    for (const char* sub : {"movies", "home/Library/Preferences", "home/Photos", "drop"}) QDir().mkpath(dir.filePath(sub));
    // Must be in place before any photo is deleted; TearDown takes it out again because it points
    // to a member of this fixture.
    setDeletedImagesList(&deleted);
    // Standard defaults are shared between tests, so the sort order, the tab and the open groups
    // are reset before the controller is made. Otherwise a test could start with what an earlier
    // one left.
    UserDefaults::standardUserDefaults().setObject(0, kDocumentSortIndexKey);
    UserDefaults::standardUserDefaults().setObject(0, inspector::kSelectedLibraryTabKey);
    for (const char* key : {"expandedStateInspectorIPhoto", "expandedStateInspectorCustomPath"})
      UserDefaults::standardUserDefaults().setObject(false, key);

    // Recordings: one ffmpeg movie under three names, dated by name order reversed.
    const QString first = dir.filePath("movies/Alpha demo.mov");
    // Starts as a failure, so a tool that never reports an exit code also fails the check below.
    int exitCode = -1;
    // Encodes half a second at 10 frames per second, about five small red frames. Encoding once
    // and copying the result keeps the set-up quick.
    runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:size=64x36:rate=10:duration=0.5", "-pix_fmt",
             "yuv420p", first},
            &exitCode);
    ASSERT_EQ(exitCode, 0);
    ASSERT_TRUE(QFile::copy(first, dir.filePath("movies/Béta talk.mov")));
    ASSERT_TRUE(QFile::copy(first, dir.filePath("movies/Gamma talk.mov")));
    library = MovieLibraryDataSource::createWithLocations({dir.filePath("movies"), QString()});
    // The scan has to come first: the entries dated below exist only once it has found the files.
    library->doScan();
    // Counts down from 3, one day for each entry, so the three recordings get 3, 2 and 1 January.
    // A fourth recording would get day 0, which is not a valid date.
    int day = 3;
    for (const auto& entry : library->allEntriesSortedUsingDescriptors({}))
      entry->setCreationDate(QDateTime(QDate(2026, 1, day--), QTime(9, 0), Qt::UTC));

    // A photo library: one album with two photos (full image 40 × 30, thumbnail 8 × 6).
    QVariantMap master;
    // The full image and its thumbnail differ in size, colour and path, so a test can tell which
    // of the two was used.
    for (const char* id : {"1", "2"}) {
      const QString full = picture(dir.filePath(QStringLiteral("home/Photos/full%1.png").arg(id)), {40, 30}, Qt::blue);
      const QString thumb = picture(dir.filePath(QStringLiteral("home/Photos/thumb%1.png").arg(id)), {8, 6}, Qt::yellow);
      master[id] = QVariantMap{{"ImagePath", full}, {"ThumbPath", thumb}, {"Caption", QStringLiteral("Photo %1").arg(id)}};
    }
    // The "~" stands for the home folder given to the reader, so this leads to home/Photos in the
    // temporary folder and not to the real user's pictures.
    ASSERT_TRUE(PropertyList::writeFile(dir.filePath("home/Library/Preferences/com.apple.iPhoto.plist"),
                                        QVariantMap{{"RootDirectory", "~/Photos"}}, PropertyListFormat::Xml));
    // Both property lists must be complete before the reader is made, since nothing but its
    // construction sets it reading.
    ASSERT_TRUE(PropertyList::writeFile(
        dir.filePath("home/Photos/AlbumData.xml"),
        QVariantMap{{"Master Image List", master},
                    {"List of Albums", QVariantList{QVariantMap{{"AlbumName", "Trip"}, {"KeyList", QStringList{"1", "2"}}}}},
                    {"Application Version", "9"}},
        PropertyListFormat::Xml));
    store = std::make_unique<PhotoAlbumStore>(dir.filePath("PhotoAlbums"));
    reader = std::make_unique<iPhotoLibraryParser>(dir.filePath("home"));
    // The reader works in the background. Waiting here means that the album "Trip" is known before
    // any controller is built.
    ASSERT_TRUE(waitUntilReaderDone());

    document = create<CompositionDocument>();
    document->compositionObjectContainer()->setCanvasSize(QSizeF(640, 480));
    window = create<CompositionMainWindowController>();
    window->setDocument(document);
    // The document's window controller is this one (its current time is the playhead).
    auto& services = compositionServices();
    // The maker of window controllers is a shared service. It is replaced just for the call that
    // needs it and then put back, because the replacement captures this fixture and must not be
    // called after it is gone.
    const auto previous = services.makeWindowController;
    services.makeWindowController = [this](CompositionDocument&) -> std::shared_ptr<CompositionWindowController> {
      return window;
    };
    document->makeWindowControllers();
    services.makeWindowController = previous;
    library_ = makeController();
  }
  // Takes things down in the reverse of their use: the controllers first, as they point to the
  // sources, then the panel, the window and the document. Events still queued are served last,
  // while the fixture's members are alive.
  void TearDown() override {
    library_.reset();
    other_.reset();
    // The panel is shared by the whole process, so one left open would carry over into the next
    // test. Asking whether it exists avoids fetching it in tests that never previewed anything.
    if (PreviewPanel::sharedPreviewPanelExists()) PreviewPanel::sharedPreviewPanel()->closePanel();
    window->close();
    document->close();  // its clips' threads end with it
    document.reset();
    setDeletedImagesList(nullptr);
    drainEvents();
  }
  // Polls up to 2000 times at 10 ms, so it gives up after about 20 seconds. qWait serves events
  // meanwhile, which lets the reader's notice arrive on this thread. The final answer is asked
  // afresh, so running out of time gives false.
  bool waitUntilReaderDone() {
    for (int i = 0; i < 2000 && !reader->finished(); ++i) QTest::qWait(10);
    return reader->finished();
  }
  // Every controller made here shares the same document and sources, so a second call acts as a
  // second window. The view is sized and shown because the tests ask for item rectangles and send
  // mouse events to them.
  std::unique_ptr<CompositionObjectsLibraryViewController> makeController() {
    auto c = std::make_unique<CompositionObjectsLibraryViewController>(
        CompositionObjectsLibraryViewController::Sources{library.get(), store.get(), reader.get()});
    c->setDocument(document);
    c->view()->resize(300, 600);
    c->view()->show();
    return c;
  }
  // Reads the names from the model's list, in the order left by the current search and sorting.
  QStringList shownMovies() const {
    QStringList names;
    for (const auto& e : library_->movieModel()->list().entries()) names.append(e->displayName());
    return names;
  }
  QString movie(const char* name) const { return dir.filePath(QStringLiteral("movies/") + QString::fromUtf8(name)); }
  // Selects a source in the outline as a click would.
  void selectSource(CompositionObjectsLibraryViewController& c, const PhotoSource& source) {
    // ASSERT leaves only this helper when the source is not in the outline; the calling test is
    // marked as failed but runs on.
    const QModelIndex index = c.sourceModel()->indexOf(source);
    ASSERT_TRUE(index.isValid());
    // ClearAndSelect replaces the earlier selection, so exactly one source is selected afterwards.
    c.photoBrowserSourceOutlineView()->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  }
  // The caller owns the result; the tests put it into a unique_ptr at once.
  static QMimeData* filesDrag(const QStringList& paths) {
    auto* mime = new QMimeData;
    pasteboard::setFileNames(*mime, paths);
    return mime;
  }

  // Declared first and so destroyed last: the files stay in place until the sources below, which
  // use them, are gone.
  QTemporaryDir dir;
  RecordingDeletedImages deleted;
  Ref<MovieLibraryDataSource> library;
  std::unique_ptr<PhotoAlbumStore> store;
  std::unique_ptr<iPhotoLibraryParser> reader;
  Ref<CompositionDocument> document;
  Ref<CompositionMainWindowController> window;
  std::unique_ptr<CompositionObjectsLibraryViewController> library_;
  // A second window on the same sources, made only by the tests that check what windows share.
  std::unique_ptr<CompositionObjectsLibraryViewController> other_;
};

TEST_F(ObjectsLibraryTest, SearchOrderAndTheLibrarysNotices) {
  EXPECT_EQ(shownMovies(), (QStringList{"Alpha demo.mov", "Béta talk.mov", "Gamma talk.mov"}));
  EXPECT_TRUE(library_->moviesTable()->selectionModel()->isRowSelected(0));  // row 0 selected at set-up

  // The query lacks the accent, mixes upper and lower case and has two spaces, yet it must find
  // "Béta talk.mov".
  QTest::keyClicks(library_->movieSearchField(), "beta  TALK");
  EXPECT_EQ(shownMovies(), QStringList{"Béta talk.mov"});
  library_->movieSearchField()->setText("talk");
  // A new order from the defaults (another window's popup) re-sorts and keeps the search.
  UserDefaultsController::sharedUserDefaultsController()->setValueForKeyPath(1, "values.documentSortIndex");
  // Gamma is dated 1 January and Béta 2 January, so order 1 gives the reverse of the order by
  // name. Alpha stays out because "talk" is still the search.
  EXPECT_EQ(shownMovies(), (QStringList{"Gamma talk.mov", "Béta talk.mov"}));
  EXPECT_EQ(library_->movieSearchField()->text(), "talk");
  EXPECT_EQ(library_->sortPopUp()->currentIndex(), 1);
  // Setting the index in code does not emit activated, which Qt keeps for a choice by the user.
  // The signal is therefore sent by hand to act as that choice.
  library_->sortPopUp()->setCurrentIndex(2);
  emit library_->sortPopUp()->activated(2);
  EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(kDocumentSortIndexKey), 2);
  EXPECT_EQ(shownMovies(), (QStringList{"Béta talk.mov", "Gamma talk.mov"}));
  UserDefaultsController::sharedUserDefaultsController()->setValueForKeyPath(1, "values.documentSortIndex");
  EXPECT_EQ(shownMovies(), (QStringList{"Gamma talk.mov", "Béta talk.mov"}));
  UserDefaultsController::sharedUserDefaultsController()->setValueForKeyPath(7, "values.documentSortIndex");
  EXPECT_EQ(library_->sortPopUp()->currentIndex(), 0);  // an unknown order sorts, and shows, by name
  EXPECT_EQ(shownMovies(), (QStringList{"Béta talk.mov", "Gamma talk.mov"}));
  UserDefaultsController::sharedUserDefaultsController()->setValueForKeyPath(2, "values.documentSortIndex");

  // Both notices rebuild with the current search and order, a burst once per pass.
  library->entryForPath(movie("Alpha demo.mov"))->setDisplayName("Alpha talk.mov");
  // Counted after the rename, so that only rebuilds from the notices below are measured.
  const int before = library_->movieListRebuilds();
  for (int i = 0; i < 500; ++i) {
    NotificationCenter::defaultCenter().post(kMovieCacheMetadataChangedNotification);
    NotificationCenter::defaultCenter().post(kMovieCacheNumberMoviesChangedNotification);
  }
  // The 1000 notices have only asked for a rebuild. None may happen until the event loop runs, and
  // then one serves them all.
  EXPECT_EQ(library_->movieListRebuilds(), before);
  drainEvents();
  EXPECT_EQ(library_->movieListRebuilds(), before + 1);
  // The renamed recording now matches "talk", which shows that the rebuild read the names anew and
  // kept the search.
  EXPECT_EQ(shownMovies(), (QStringList{"Alpha talk.mov", "Béta talk.mov", "Gamma talk.mov"}));
  // A search of blanks counts as no search, so all three recordings remain.
  library_->movieSearchField()->setText("   ");
  EXPECT_EQ(shownMovies().size(), 3);
}

TEST_F(ObjectsLibraryTest, DragDoubleClickHoverAndPreview) {
  auto* model = library_->movieModel();
  // The drag: the rows' paths in row order, also as file names.
  std::unique_ptr<QMimeData> mime(model->mimeData({model->index(2, 1), model->index(0, 0), model->index(0, 1)}));
  ASSERT_TRUE(mime);
  const auto paths = pasteboard::decodePaths(pasteboard::payload(*mime, pasteboard::kMovieType));
  ASSERT_TRUE(paths);
  // The indexes named row 2 first and row 0 twice, once for each column. The drag must still hold
  // two paths, row 0 before row 2.
  EXPECT_EQ(*paths, (QStringList{movie("Alpha demo.mov"), movie("Gamma talk.mov")}));
  EXPECT_EQ(pasteboard::fileNames(*mime), *paths);

  // A double click adds the selected recording at 0 through the document.
  library_->moviesTable()->selectRow(1);
  library_->movieTableDoubleClicked();
  const auto& objects = document->compositionObjectContainer()->objects();
  ASSERT_FALSE(objects.isEmpty());
  EXPECT_DOUBLE_EQ(objects.first()->startTime().seconds(), 0);
  library_->moviesTable()->clearSelection();
  // How many objects one recording adds is left open; the test compares the count before and after
  // instead.
  const qsizetype count = objects.size();
  library_->movieTableDoubleClicked();  // no selection: nothing
  EXPECT_EQ(document->compositionObjectContainer()->objects().size(), count);

  // Only the hovered row's icon shows the play mark.
  QWidget* viewport = library_->moviesTable()->viewport();
  const QRect icon1 = library_->moviesTable()->visualRect(model->index(1, 0));
  QMouseEvent move(QEvent::MouseMove, QPointF(icon1.center()), viewport->mapToGlobal(QPointF(icon1.center())),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // Sent straight to the viewport and handled before the call returns, so no real pointer is
  // needed and the model can be asked at once.
  QCoreApplication::sendEvent(viewport, &move);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(model->index(row, 0).data(ObjectsLibraryMovieModel::kShowsPlayRole).toBool(), row == 1) << row;
    EXPECT_FALSE(model->index(row, 1).data(ObjectsLibraryMovieModel::kShowsPlayRole).toBool());
  }
  const QRect name2 = library_->moviesTable()->visualRect(model->index(2, 1));
  QMouseEvent moveToName(QEvent::MouseMove, QPointF(name2.center()), viewport->mapToGlobal(QPointF(name2.center())),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &moveToName);
  // Moving to the name column of row 2 ends the hover altogether; it does not pass the mark on to
  // that row.
  EXPECT_EQ(model->hoverRow(), -1);

  // A click on a name opens nothing; on an icon the panel opens at that row and follows the
  // table's selection.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, name2.center());
  // Asks for existence first, so the check itself does not bring the panel into being.
  EXPECT_FALSE(PreviewPanel::sharedPreviewPanelExists() && PreviewPanel::sharedPreviewPanel()->isOpen());
  const QRect icon2 = library_->moviesTable()->visualRect(model->index(2, 0));
  QTest::mouseClick(viewport, Qt::LeftButton, {}, icon2.center());
  PreviewPanel* panel = PreviewPanel::sharedPreviewPanel();
  ASSERT_TRUE(panel->isOpen());
  EXPECT_EQ(library_->previewPanel(), panel);
  EXPECT_EQ(panel->currentPreviewItemIndex(), 2);
  EXPECT_EQ(panel->shownTitle(), "Gamma talk.mov");
  library_->moviesTable()->selectRow(0);
  EXPECT_EQ(panel->currentPreviewItemIndex(), 0);
  // The icon's place on screen; a stale item logs and answers the window's frame.
  EXPECT_EQ(library_->previewPanelSourceFrameOnScreenForPreviewItem(panel, 0).size(),
            library_->moviesTable()->visualRect(model->index(0, 0)).size());
  // Has to exist before the call below, as it collects what is logged from here on. Index 7 is
  // beyond the three recordings.
  LogCapture log;
  EXPECT_EQ(library_->previewPanelSourceFrameOnScreenForPreviewItem(panel, 7), library_->view()->window()->frameGeometry());
  EXPECT_TRUE(log.contains("index not found!"));
  panel->closePanel();
  EXPECT_EQ(library_->previewPanel(), nullptr);
}

TEST_F(ObjectsLibraryTest, PhotoLibraryAlbumsShowThumbnailsAndUseFullImages) {
  PhotoSourceOutlineModel* outline = library_->sourceModel();
  const QModelIndex iPhotoGroup = outline->groupIndex(PhotoSource::PhotoLibraryGroup);
  const QModelIndex ownGroup = outline->groupIndex(PhotoSource::OwnAlbumsGroup);
  EXPECT_EQ(outline->rowCount(iPhotoGroup), 1);
  EXPECT_EQ(iPhotoGroup.data().toString(), "iPhoto");
  EXPECT_EQ(ownGroup.data().toString(), "Tavolux");
  for (const QModelIndex& group : {iPhotoGroup, ownGroup}) {
    // The groups are headings only. Albums below them can be selected, but those of the photo
    // library cannot be renamed, unlike the program's own.
    EXPECT_FALSE(outline->flags(group) & Qt::ItemIsSelectable);
    EXPECT_FALSE(outline->flags(group) & Qt::ItemIsEditable);
  }
  EXPECT_FALSE(outline->flags(outline->index(0, 0, iPhotoGroup)) & Qt::ItemIsEditable);

  selectSource(*library_, {PhotoSource::PhotoLibraryAlbum, "Trip"});
  qv::QVImageBrowser* grid = library_->photoBrowserView();
  ASSERT_EQ(grid->numberOfItems(), 2u);
  QString path;
  library_->imageBrowserImageOrPathOfItemAtIndex(grid, nullptr, &path, 1);
  EXPECT_EQ(path, dir.filePath("home/Photos/thumb2.png"));
  // The path of the thumbnail also serves as the item's identity in the grid.
  EXPECT_EQ(library_->imageBrowserItemIDAtIndex(grid, 1).toString(), path);
  EXPECT_EQ(library_->imageBrowserTitleOfItemAtIndex(grid, 1), "Photo 2");
  EXPECT_FALSE(library_->removePathButton()->isEnabled());

  // The drag carries the full images in ascending order.
  QMimeData mime;
  // The result may be absent. Here value_or(false) makes an absent answer fail the check; where a
  // refusal is expected, value_or(true) does the same.
  ASSERT_TRUE(library_->imageBrowserWriteItemsAtIndexes(grid, IndexSet{1, 0}, &mime).value_or(false));
  EXPECT_EQ(pasteboard::decodePaths(pasteboard::payload(mime, pasteboard::kImageType)),
            (QStringList{dir.filePath("home/Photos/full1.png"), dir.filePath("home/Photos/full2.png")}));

  // A double click adds the full image (40 × 30) at the playhead.
  window->setCurrentTime(2.5);
  library_->imageBrowserItemWasDoubleClickedAtIndex(grid, 0);
  ASSERT_EQ(document->compositionObjectContainer()->objects().size(), 1);
  auto image = std::dynamic_pointer_cast<CompositionImageObject>(document->compositionObjectContainer()->objects().first());
  ASSERT_TRUE(image);
  EXPECT_DOUBLE_EQ(image->startTime().seconds(), 2.5);
  // A width of 40 proves that the full image was used, since the thumbnail is 8 wide, and that it
  // was not stretched to the 640 wide canvas.
  EXPECT_EQ(image->rectForTime(image->startTime()).size.width, 40);

  // Nothing may be dropped or deleted here.
  std::unique_ptr<QMimeData> drop(filesDrag({picture(dir.filePath("drop/a.png"), {4, 4}, Qt::red)}));
  // The file is a proper picture, so the refusal comes from the selected source and not from the
  // kind of file.
  EXPECT_EQ(library_->photoDraggingEntered({drop.get(), {}, Qt::CopyAction, false}), Qt::IgnoreAction);
  EXPECT_FALSE(library_->imageBrowserRemoveItemsAtIndexes(grid, IndexSet{0}).value_or(true));

  // Selecting a source empties the search.
  library_->searchField()->setText("photo 2");
  // "photo 2" finds the caption "Photo 2" regardless of case and leaves out "Photo 1".
  EXPECT_EQ(grid->numberOfItems(), 1u);
  library_->photoBrowserSourceOutlineView()->selectionModel()->clearSelection();
  EXPECT_EQ(grid->numberOfItems(), 0u);
  selectSource(*library_, {PhotoSource::PhotoLibraryAlbum, "Trip"});
  EXPECT_TRUE(library_->searchField()->text().isEmpty());
  EXPECT_EQ(grid->numberOfItems(), 2u);
}

TEST_F(ObjectsLibraryTest, OwnAlbumsAreSharedByEveryWindow) {
  other_ = makeController();
  library_->addCustomPhotoPath();
  ASSERT_EQ(store->albums().size(), 1);
  // The album is followed by its uid from here on, because its name changes below.
  const QString uid = store->albums().first().uid;
  EXPECT_EQ(store->albums().first().name, "New Album");
  const QModelIndex ownGroup = other_->sourceModel()->groupIndex(PhotoSource::OwnAlbumsGroup);
  ASSERT_EQ(other_->sourceModel()->rowCount(ownGroup), 1);  // the other window sees it
  EXPECT_TRUE(library_->photoBrowserSourceOutlineView()->selectionModel()->selectedRows().isEmpty());  // not selected

  // Renamed in the outline; both windows' albums change, neither overwrites the other.
  ASSERT_TRUE(library_->sourceModel()->setData(library_->sourceModel()->indexOf({PhotoSource::OwnAlbum, uid}), "Trip 2",
                                               Qt::EditRole));
  other_->addCustomPhotoPath();
  ASSERT_EQ(store->albums().size(), 2);
  // Read from disk on purpose. The second window saved its new album after the first had renamed
  // this one, so a stale copy in that window would have brought the old name back.
  EXPECT_EQ(PropertyList::readFile(store->albumsFile()).toList().first().toMap().value("name"), "Trip 2");

  // Dropping files: two pictures and a text; only the pictures land, reversed at the index.
  selectSource(*library_, {PhotoSource::OwnAlbum, uid});
  EXPECT_TRUE(library_->removePathButton()->isEnabled());
  QFile text(dir.filePath("drop/notes.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("notes");
  text.close();
  std::unique_ptr<QMimeData> onlyText(filesDrag({text.fileName()}));
  EXPECT_EQ(library_->photoDraggingEntered({onlyText.get(), {}, Qt::CopyAction, false}), Qt::IgnoreAction);
  EXPECT_EQ(library_->photoDraggingUpdated({onlyText.get(), {}, Qt::CopyAction, false}), Qt::IgnoreAction);
  std::unique_ptr<QMimeData> mixed(filesDrag({picture(dir.filePath("drop/one.png"), {4, 4}, Qt::red), text.fileName(),
                                              picture(dir.filePath("drop/two.png"), {4, 4}, Qt::green)}));
  EXPECT_EQ(library_->photoDraggingEntered({mixed.get(), {}, Qt::CopyAction, false}), Qt::CopyAction);
  EXPECT_EQ(library_->photoDraggingUpdated({mixed.get(), {}, Qt::CopyAction, false}), Qt::CopyAction);
  ASSERT_TRUE(library_->photoPerformDragOperation({mixed.get(), {}, Qt::CopyAction, false}));
  qv::QVImageBrowser* grid = library_->photoBrowserView();
  ASSERT_EQ(grid->numberOfItems(), 2u);
  // Putting each picture in at the same index pushes the earlier one down: one.png goes in, then
  // two.png lands ahead of it.
  EXPECT_EQ(library_->imageBrowserTitleOfItemAtIndex(grid, 0), "two.png");
  EXPECT_EQ(library_->imageBrowserTitleOfItemAtIndex(grid, 1), "one.png");
  QString path;
  library_->imageBrowserImageOrPathOfItemAtIndex(grid, nullptr, &path, 0);
  // The photo is a copy in the album's folder, not the dropped file. The "/" at the end rules out
  // another folder whose name merely begins the same way.
  EXPECT_TRUE(path.startsWith(store->folderOfAlbum(uid) + "/"));

  // A search result takes no drop and gives up no photos.
  library_->searchField()->setText("two");
  EXPECT_EQ(library_->photoDraggingEntered({mixed.get(), {}, Qt::CopyAction, false}), Qt::IgnoreAction);
  // The search leaves one photo, so index 0 is valid and the refusal is due to the search alone.
  EXPECT_FALSE(library_->imageBrowserRemoveItemsAtIndexes(grid, IndexSet{0}).value_or(true));
  library_->searchField()->clear();

  // The delete command: the file waits for the program's end, the record goes at once.
  ASSERT_TRUE(library_->imageBrowserRemoveItemsAtIndexes(grid, IndexSet{0}).value_or(false));
  EXPECT_EQ(grid->numberOfItems(), 1u);
  // Item 0 is two.png, whose path was fetched above before the search changed the grid.
  ASSERT_EQ(deleted.paths, QStringList{path});
  EXPECT_TRUE(QFile::exists(path));

  // Deleting the album: its folder goes at once; both windows forget it.
  library_->removePhotoPath();
  // The folder goes with everything in it, including two.png, which was still waiting to be
  // deleted.
  EXPECT_FALSE(QFileInfo::exists(store->folderOfAlbum(uid)));
  // The album that remains is the one added from the other window.
  EXPECT_EQ(store->albums().size(), 1);
  EXPECT_EQ(grid->numberOfItems(), 0u);
  EXPECT_EQ(other_->sourceModel()->rowCount(other_->sourceModel()->groupIndex(PhotoSource::OwnAlbumsGroup)), 1);
  library_->removePhotoPath();  // no album selected: nothing
  EXPECT_EQ(store->albums().size(), 1);
}

TEST_F(ObjectsLibraryTest, TheGroupsRememberWhetherTheyAreOpen) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  QTreeView* outline = library_->photoBrowserSourceOutlineView();
  outline->expand(library_->sourceModel()->groupIndex(PhotoSource::OwnAlbumsGroup));
  outline->collapse(library_->sourceModel()->groupIndex(PhotoSource::PhotoLibraryGroup));
  EXPECT_TRUE(defaults.boolForKey("expandedStateInspectorCustomPath"));
  // Both keys were false at set-up, so this alone would not show that anything was saved; the
  // expansion below turns the key true.
  EXPECT_FALSE(defaults.boolForKey("expandedStateInspectorIPhoto"));
  outline->expand(library_->sourceModel()->groupIndex(PhotoSource::PhotoLibraryGroup));
  EXPECT_TRUE(defaults.boolForKey("expandedStateInspectorIPhoto"));
  // The groups are now left in opposite states, so a new window that mixed up the two keys would
  // be noticed.
  outline->collapse(library_->sourceModel()->groupIndex(PhotoSource::OwnAlbumsGroup));
  // A new window opens them as they were left.
  other_ = makeController();
  EXPECT_TRUE(other_->photoBrowserSourceOutlineView()->isExpanded(
      other_->sourceModel()->groupIndex(PhotoSource::PhotoLibraryGroup)));
  EXPECT_FALSE(other_->photoBrowserSourceOutlineView()->isExpanded(
      other_->sourceModel()->groupIndex(PhotoSource::OwnAlbumsGroup)));
}

TEST_F(ObjectsLibraryTest, TheSplitStaysWithinAQuarterAndThreeQuarters) {
  // Chooses the photo tab through the defaults, as another window would, and not by a click on its
  // button.
  UserDefaultsController::sharedUserDefaultsController()->setValueForKeyPath(1, "values.selectedInspectorLibraryTabViewIndex");
  EXPECT_EQ(library_->tabView()->currentIndex(), 1);
  EXPECT_TRUE(library_->photoButton()->isChecked());
  PhotoBrowserSplitView* split = library_->photoBrowserSplitView();
  // Lets the layout settle first; the height read next is what the limits are worked out from.
  QCoreApplication::processEvents();
  const int h = split->height();
  ASSERT_GT(h, 200);
  const auto [low, high] = PhotoBrowserSplitView::dividerLimits(h);
  EXPECT_EQ(low, qRound(h * 0.25));
  EXPECT_EQ(high, qRound(h * 0.75));
  // With a height of 400 the limits are 100 and 300: asking for 0 gives 100, asking for 400 gives
  // 300, and 200 stays as it is.
  for (auto [wanted, expected] : {std::pair{0, low}, std::pair{h, high}, std::pair{h / 2, h / 2}}) {
    split->moveDivider(wanted);
    EXPECT_EQ(split->dividerPosition(), expected) << wanted;
  }
  // A taller view keeps the divider within the new limits.
  split->moveDivider(low);
  // The divider sits at the old lower limit, which is too low for a taller view. If the height
  // grew from 400 to 700, the limit would rise from 100 to 175 and the divider would have to
  // follow.
  library_->view()->resize(300, 900);
  QCoreApplication::processEvents();
  EXPECT_GE(split->dividerPosition(), PhotoBrowserSplitView::dividerLimits(split->height()).first);
  // The movie button brings the recordings back.
  QTest::mouseClick(library_->movieButton(), Qt::LeftButton);
  EXPECT_EQ(library_->tabView()->currentIndex(), 0);
  // The click must also be stored, since the defaults are what the tab follows.
  EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(inspector::kSelectedLibraryTabKey), 0);
}

}  // namespace
}  // namespace tvx::test
