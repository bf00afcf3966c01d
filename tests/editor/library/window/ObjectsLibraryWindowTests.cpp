// The objects library in the real editor window on the test X server: recordings made by the
// recorder's layout code and by ffmpeg in the test's recordings folder, an own album of images,
// real typing, clicks, a photo dragged onto the canvas and picture files onto a new album by real
// drag and drop, and the album read again as the next start of the program reads it. Pictures of both tabs and of the preview
// panel go under <build>/screenshots/editor_library_window/.

#include <gtest/gtest.h>

#include <QDir>
#include <QDrag>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "../../../support/editor/EditorWindowFixture.h"
#include "TestSupport.h"
#include "RecordingBuilder.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/canvas/view/PreviewView.h"
#include "editor/inspector/core/InspectorStack.h"
#include "editor/inspector/view/CompositionInspectorViewController.h"
#include "editor/library/core/PhotoAlbumStore.h"
#include "editor/library/view/CompositionObjectsLibraryViewController.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaultsController.h"

namespace tvx::test {
namespace {

QString screenshot(QWidget* widget, const QString& name) {
  const QString dir = QStringLiteral(TAVOLUX_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  widget->grab().save(path);
  return path;
}

QString picture(const QString& path, QSize size, QColor colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  EXPECT_TRUE(image.save(path, "PNG"));
  return path;
}

// Starts a drag of file names when pressed: the other program the user drags pictures from.
class FileDragSource : public QWidget {
 public:
  QStringList files;
  std::function<void()> whileDragging;  // runs inside the drag's own event loop
  Qt::DropAction result = Qt::IgnoreAction;

 protected:
  void mousePressEvent(QMouseEvent*) override {
    QTimer::singleShot(0, this, [this] {
      auto* drag = new QDrag(this);
      auto* mime = new QMimeData;
      pasteboard::setFileNames(*mime, files);
      drag->setMimeData(mime);
      QTimer::singleShot(50, this, [this] { whileDragging(); });
      result = drag->exec(Qt::CopyAction);
    });
  }
};

class ObjectsLibraryWindowTest : public EditorWindowFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepareFixturePackage(QStringLiteral("Library.tavolux")));
    UserDefaultsController::sharedUserDefaultsController()->setValueForKeyPath(0, "values.documentSortIndex");

    // Recordings: one laid out by the recorder's code, two made by ffmpeg.
    recordings = System::recordingsFolder();
    QDir().mkpath(recordings);
    RecordingSpec spec;
    spec.screenSize = QSize(160, 90);
    spec.frames = 10;
    QString error;
    ASSERT_TRUE(writeRecording(recordings + "/2026-12-01 10.00.00.mov", spec, &error)) << error.toStdString();
    for (const char* name : {"Team meeting.mov", "Product demo.mov"}) {
      int exitCode = -1;
      runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=1", "-pix_fmt",
               "yuv420p", recordings + "/" + name},
              &exitCode);
      ASSERT_EQ(exitCode, 0);
    }
    MovieLibraryDataSource::sharedInstance().doScan();
    ASSERT_EQ(MovieLibraryDataSource::sharedInstance().numberOfMovies(), 3);

    // An own album of two pictures.
    PhotoAlbumStore& store = PhotoAlbumStore::sharedStore();
    holiday = store.createAlbum("Holiday");
    ASSERT_FALSE(holiday.isEmpty());
    ASSERT_TRUE(store.addImages(holiday, {picture(dir.filePath("beach.png"), {120, 80}, QColor(240, 200, 90)),
                                          picture(dir.filePath("sea.png"), {120, 80}, QColor(40, 110, 220))},
                                0));
  }
  void TearDown() override {
    PhotoAlbumStore& store = PhotoAlbumStore::sharedStore();
    for (const PhotoAlbum& album : QList<PhotoAlbum>(store.albums())) store.deleteAlbum(album.uid);
  }

  static CompositionObjectsLibraryViewController* libraryOf(CompositionMainWindow* window) {
    auto* pane = dynamic_cast<CompositionInspectorViewController*>(window->controller()->pane(EditorPaneKind::Inspector));
    return pane ? dynamic_cast<CompositionObjectsLibraryViewController*>(pane->tabController(inspector::kTabObjectsLibrary))
                : nullptr;
  }
  void moveTo(QWidget* widget, QPoint local) {
    const QPoint at = widget->mapToGlobal(local);
    x.fakeMotion(at.x(), at.y());
    x.sync();
  }
  void click(QWidget* widget, QPoint local, int times = 1) {
    moveTo(widget, local);
    for (int i = 0; i < times; ++i) {
      x.fakeButton(1, true);
      x.fakeButton(1, false);
    }
    x.sync();
  }
  void key(quint32 keysym) {
    const xcb_keycode_t code = x.keycodeForKeysym(keysym);
    x.fakeKey(code, true);
    x.fakeKey(code, false);
    x.sync();
  }
  QStringList shownMovies(CompositionObjectsLibraryViewController* library) const {
    QStringList names;
    for (const auto& e : library->movieModel()->list().entries()) names.append(e->displayName());
    return names;
  }

  QString recordings, holiday;
};

TEST_F(ObjectsLibraryWindowTest, RecordingsAndPhotosAsAUserMeetsThem) {
  QString newAlbum;
  {
    EditorWindowSession session(package);
    ASSERT_TRUE(session.ok());
    CompositionMainWindow* window = session.window();
    CompositionObjectsLibraryViewController* library = libraryOf(window);
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(library->view()->isVisible());
    focus(window);
    EXPECT_EQ(shownMovies(library).size(), 3);
    screenshot(library->view(), "recordings-tab");

    // Typing in the search field filters the list.
    QLineEdit* search = library->movieSearchField();
    click(search, search->rect().center());
    ASSERT_TRUE(waitUntil([&] { return search->hasFocus(); }, kOutcomeMs));
    for (char c : std::string("demo")) key(quint32(c));
    ASSERT_TRUE(waitUntil([&] { return search->text() == "demo"; }, kOutcomeMs)) << search->text().toStdString();
    EXPECT_EQ(shownMovies(library), QStringList{"Product demo.mov"});
    search->clear();
    ASSERT_EQ(shownMovies(library).size(), 3);

    // A double click on a recording's name puts its clips on the timeline.
    AquaSelectionTableView* table = library->moviesTable();
    const int meeting = int(shownMovies(library).indexOf("Team meeting.mov"));
    ASSERT_GE(meeting, 0);
    const QRect name = table->visualRect(library->movieModel()->index(meeting, 1));
    const auto& objects = session.document()->compositionObjectContainer()->objects();
    const qsizetype before = objects.size();
    click(table->viewport(), name.center(), 2);
    ASSERT_TRUE(waitUntil([&] { return objects.size() > before; }, kOutcomeMs)) << "no clip came";
    EXPECT_DOUBLE_EQ(objects.last()->startTime().seconds(), 0);
    EXPECT_EQ(objects.last()->name(), "Team meeting");

    // A click on a recording's icon opens the preview there; Right steps to the next.
    const QRect icon = table->visualRect(library->movieModel()->index(0, 0));
    moveTo(table->viewport(), icon.center() + QPoint(0, table->height() / 2));
    moveTo(table->viewport(), icon.center());
    ASSERT_TRUE(waitUntil([&] { return library->movieModel()->hoverRow() == 0; }, kOutcomeMs)) << "no play mark";
    click(table->viewport(), icon.center());
    PreviewPanel* panel = PreviewPanel::sharedPreviewPanel();
    ASSERT_TRUE(waitUntil([&] { return panel->isOpen() && panel->isActiveWindow(); }, kOutcomeMs));
    EXPECT_EQ(panel->currentPreviewItemIndex(), 0);
    EXPECT_EQ(panel->shownTitle(), shownMovies(library).at(0));
    screenshot(panel, "preview-panel");
    QTest::keyClick(panel, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return panel->currentPreviewItemIndex() == 1; }, kOutcomeMs));
    EXPECT_EQ(panel->shownTitle(), shownMovies(library).at(1));
    panel->closePanel();

    // The photos tab: the album's pictures in the grid.
    focus(window);
    click(library->photoButton(), library->photoButton()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return library->tabView()->currentIndex() == 1; }, kOutcomeMs));
    QTreeView* outline = library->photoBrowserSourceOutlineView();
    outline->expandAll();
    const QRect holidayRow = outline->visualRect(library->sourceModel()->indexOf({PhotoSource::OwnAlbum, holiday}));
    click(outline->viewport(), holidayRow.center());
    qv::QVImageBrowser* grid = library->photoBrowserView();
    ASSERT_TRUE(waitUntil([&] { return grid->numberOfItems() == 2; }, kOutcomeMs));
    ASSERT_TRUE(waitUntil(
        [&] {
          for (quint32 i = 0; i < grid->numberOfItems(); ++i)
            if (!grid->imageWithID(library->imageBrowserItemIDAtIndex(grid, i)).isValid()) return false;
          return true;
        },
        kOutcomeMs))
        << "the grid did not read its pictures";
    screenshot(library->view(), "photos-tab");

    focus(window);

    // A new album, and two picture files dragged onto it from another window.
    click(library->addPathButton(), library->addPathButton()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return PhotoAlbumStore::sharedStore().albums().size() == 2; }, kOutcomeMs));
    newAlbum = PhotoAlbumStore::sharedStore().albums().last().uid;
    outline->expandAll();
    const QRect newRow = outline->visualRect(library->sourceModel()->indexOf({PhotoSource::OwnAlbum, newAlbum}));
    click(outline->viewport(), newRow.center());
    ASSERT_TRUE(waitUntil([&] { return library->photoBrowsing().source().key == newAlbum; }, kOutcomeMs));

    FileDragSource source;
    source.files = {picture(dir.filePath("one.png"), {60, 40}, Qt::red), picture(dir.filePath("two.png"), {60, 40}, Qt::green)};
    source.setWindowTitle("files");
    source.setGeometry(window->geometry().left(), window->geometry().top(), 120, 80);
    source.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
    const QPoint target = grid->mapToGlobal(QPoint(grid->width() / 2, 20));
    source.whileDragging = [&] {
      // Steps toward the grid, then the release that drops.
      const QPoint from = source.mapToGlobal(source.rect().center());
      for (int i = 1; i <= 10; ++i) {
        x.fakeMotion(from.x() + (target.x() - from.x()) * i / 10, from.y() + (target.y() - from.y()) * i / 10);
        x.sync();
        QTest::qWait(30);
      }
      x.fakeButton(1, false);
      x.sync();
    };
    moveTo(&source, source.rect().center());
    x.fakeButton(1, true);
    x.sync();
    ASSERT_TRUE(waitUntil([&] { return grid->numberOfItems() == 2; }, kOutcomeMs)) << "the drop did not land";
    EXPECT_EQ(source.result, Qt::CopyAction);
    EXPECT_EQ(library->imageBrowserTitleOfItemAtIndex(grid, 0), "two.png");
    EXPECT_EQ(library->imageBrowserTitleOfItemAtIndex(grid, 1), "one.png");

    // A photo dragged out of the grid onto the canvas: an image of its picture at the playhead.
    {
      PreviewView* canvasView = window->findChild<PreviewView*>();
      ASSERT_NE(canvasView, nullptr);
      session.controller()->setCurrentTime(1.5);
      const qsizetype count = objects.size();
      const QRectF item = grid->widgetRectFromView(grid->rectForIndex(1));
      const QPoint from = grid->mapToGlobal(item.center().toPoint());
      const QPoint to = canvasView->mapToGlobal(canvasView->rect().center());
      click(grid, item.center().toPoint());
      ASSERT_TRUE(waitUntil([&] { return grid->selectedIndexes() == IndexSet(1); }, kOutcomeMs));
      // The moves run from a timer: once the drag has started its own loop, only timers reach us.
      int step = 0;
      QTimer mover;
      QObject::connect(&mover, &QTimer::timeout, [&] {
        ++step;
        if (step <= 12) {
          x.fakeMotion(from.x() + (to.x() - from.x()) * step / 12, from.y() + (to.y() - from.y()) * step / 12);
        } else {
          x.fakeButton(1, false);
          mover.stop();
        }
        x.sync();
      });
      moveTo(grid, item.center().toPoint());
      x.fakeButton(1, true);
      x.sync();
      mover.start(40);
      ASSERT_TRUE(waitUntil([&] { return objects.size() > count; }, kOutcomeMs)) << "the photo was not dropped";
      auto image = std::dynamic_pointer_cast<CompositionImageObject>(objects.last());
      ASSERT_TRUE(image);
      EXPECT_DOUBLE_EQ(image->startTime().seconds(), 1.5);
      EXPECT_EQ(image->rectForTime(image->startTime()).size.width, 60);  // the picture's own size (one.png)
    }
  }

  // The next start reads the same albums and finds their pictures.
  PhotoAlbumStore again(PhotoAlbumStore::sharedStore().albumsFolder());
  ASSERT_EQ(again.albums().size(), 2);
  const std::optional<PhotoAlbum> dropped = again.album(newAlbum);
  ASSERT_TRUE(dropped);
  ASSERT_EQ(dropped->images.size(), 2);
  for (const PhotoRecord& photo : dropped->images) EXPECT_TRUE(QFile::exists(again.pathOfPhoto(newAlbum, photo)));
  EXPECT_EQ(again.album(holiday)->images.size(), 2);
}

}  // namespace
}  // namespace tvx::test
