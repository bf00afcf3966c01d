// The image browser's grid, drawing, cache and loader.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>

#include "ImageBrowserTestSupport.h"
#include "QuorvelMacCore/QVAutoResetEvent.h"
#include "TestSupport.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsContext.h"
#include "../platform/graphics/PixelProbe.h"

using namespace qv;
using namespace qv::test;
using namespace tvx;

namespace {

// The source is handed over as a plain pointer and has to outlive the returned browser. Width
// decides the columns; the height of 100 is just a start, since reloadData fits it to the rows.
std::unique_ptr<QVImageBrowser> makeBrowser(FakeSource& source, int width) {
  auto browser = std::make_unique<QVImageBrowser>();
  browser->setDataSource(&source);
  browser->resize(width, 100);
  browser->reloadData();
  return browser;
}

// What drawRect drew for the whole browser.
std::shared_ptr<DrawingLog> record(QVImageBrowser& browser) {
  auto log = std::make_shared<DrawingLog>();
  auto ctx = GraphicsContext::makeRecording(Size(float(browser.width()), float(browser.height())), log);
  GraphicsContextScope scope(*ctx);
  browser.drawRect(Rect(0, 0, float(browser.width()), float(browser.height())));
  return log;
}

// Draws the same area as record, but into real pixels. The scope makes the context current, which
// drawRect relies on as it is not passed one.
Image render(QVImageBrowser& browser) {
  Image image(Size(float(browser.width()), float(browser.height())));
  GraphicsContext ctx(image);
  GraphicsContextScope scope(ctx);
  browser.drawRect(Rect(0, 0, float(browser.width()), float(browser.height())));
  return image;
}

// The thread count is static, so this waits for the loaders of all browsers, for up to 20 seconds.
// Results handed to the main thread may still be pending afterwards, which is why tests that need
// them drain the events next.
bool waitForLoaders() {
  return QTest::qWaitFor([] { return QVImageBrowser::runningLoaderThreads() == 0; }, 20000);
}

}  // namespace

// Columns are the whole number of 162-point items that fit, but at least one, even at width 100.
// At 400 two fit and the remaining 76 goes between them. At 600 the three items fill a single row,
// and the remaining 114 is not spread out.
TEST(ImageBrowserGrid, GeometryCases) {
  struct Case {
    float width;
    int items;
    quint32 columns, rows;
    float spacing;
  } cases[] = {{400, 3, 2, 2, 76}, {600, 3, 3, 1, 0}, {100, 3, 1, 3, 0}, {810, 0, 5, 0, 0}, {810, 12, 5, 3, 0}};
  for (const Case& c : cases) {
    QVImageBrowserLayout layout;
    layout.numberOfItems = quint32(c.items);
    layout.recompute(c.width);
    EXPECT_EQ(layout.numberOfColumns, c.columns) << c.width;
    EXPECT_EQ(layout.numberOfRows, c.rows) << c.width;
    EXPECT_FLOAT_EQ(layout.interItemSpacing, c.spacing) << c.width;
  }
  // Packed at the left with no spacing; the index of a point and back.
  QVImageBrowserLayout layout;
  layout.numberOfItems = 3;
  // y runs upwards and row 0 is at the top, so rectangles depend on the height. 182 is exactly one
  // row, which puts row 0 at y = 0.
  layout.boundsHeight = 182;
  layout.recompute(600);
  EXPECT_EQ(layout.rectForIndex(2), Rect(324, 0, 162, 182));
  EXPECT_EQ(layout.indexFromPoint(Point(330, 10)), 2u);
  EXPECT_EQ(layout.indexFromPoint(Point(161, 181)), 0u);
  // Three columns end at 486, so x = 500 lies beyond them and gives the item count, 3, rather than
  // an item.
  EXPECT_EQ(layout.indexFromPoint(Point(500, 10)), 3u);  // past the last item
}

// The cell loses a 20-point title strip at the bottom and a margin of 6 on each side: 162 - 12 =
// 150 wide, 182 - 20 - 12 = 150 high, starting at y = 26. A 300 × 150 picture is halved to 150 ×
// 75 and centred with (150 - 75) / 2 = 37.5 above and below. Small pictures are enlarged: 10 × 10
// fills the area.
TEST(ImageBrowserGrid, AspectFitAndImageArea) {
  const Rect area = QVImageBrowserLayout::imageAreaForCell(Rect(0, 0, 162, 182));
  EXPECT_EQ(area, Rect(6, 26, 150, 150));
  EXPECT_EQ(QVImageBrowserLayout::aspectFitRect(area, Size(300, 150)), Rect(6, 26 + 37.5f, 150, 75));
  EXPECT_EQ(QVImageBrowserLayout::aspectFitRect(area, Size(50, 100)), Rect(6 + 37.5f, 26, 75, 150));
  EXPECT_EQ(QVImageBrowserLayout::aspectFitRect(area, Size(10, 10)), area);
}

TEST(ImageBrowserGrid, WidgetFollowsItsSettingsAndScrollView) {
  FakeSource source(3);
  auto browser = makeBrowser(source, 400);
  EXPECT_EQ(browser->numberOfColumns(), 2u);
  EXPECT_FLOAT_EQ(browser->interItemSpacing(), 76);
  EXPECT_EQ(browser->numberOfRows(), 2u);
  EXPECT_EQ(browser->height(), 364);  // rows × (item width + 20)
  // Item width and image width are tied by the two margins of 6: 80 - 12 = 68, and back, 150 + 12
  // = 162. Setting one changes the other.
  browser->setItemWidth(80);
  EXPECT_FLOAT_EQ(browser->imageWidth(), 68);
  browser->setImageWidth(150);
  EXPECT_FLOAT_EQ(browser->itemWidth(), 162);

  // Declared before the scroll area, which owns the inner browser and deletes it, so the source is
  // still there when that happens.
  FakeSource one(2);
  QScrollArea area;
  // Without a frame the viewport is exactly 400 × 500, the size the expected numbers rest on.
  area.setFrameShape(QFrame::NoFrame);
  area.setWidgetResizable(true);
  area.resize(400, 500);
  auto* inside = new QVImageBrowser;
  inside->setDataSource(&one);
  area.setWidget(inside);
  area.show();
  inside->reloadData();
  QApplication::processEvents();
  ASSERT_TRUE(inside->isPositionedDirectlyInScrollView());
  EXPECT_EQ(inside->numberOfRows(), 1u);
  // One row needs 182 points, but in a scroll view the browser fills the viewport. Row 0 then sits
  // at the top, from 500 - 182 = 318 to 500.
  EXPECT_EQ(inside->height(), 500);
  EXPECT_FLOAT_EQ(inside->rectForIndex(0).maxY(), 500);  // row 0 at the top
  EXPECT_FLOAT_EQ(inside->rectForIndex(0).minY(), 318);
}

TEST(ImageBrowserDrawing, SelectionTitleAndPlaceholder) {
  FakeSource source(3);
  source.items[0].title = QStringLiteral("A very long title that cannot fit into one cell at all, middle goes");
  source.items[1].title = QStringLiteral("Short");
  source.items[2].image = solidImage(300, 150);
  auto browser = makeBrowser(source, 600);
  browser->setSelectedIndexes(IndexSet{1});
  auto log = record(*browser);

  const Rect cell1 = browser->rectForIndex(1);
  // The highlight leaves out the title strip and is inset by 2.5. For cell 1 at x = 162 that gives
  // a 157 × 157 square at (164.5, 22.5). The corner radius of 16.2 comes from the item width of
  // 162, not from the 157.
  const Rect selection = Rect(cell1.minX(), cell1.minY() + 20, cell1.size.width, cell1.size.height - 20).insetBy(2.5f, 2.5f);
  // The checks sit inside loops that pass silently if no record has the colour; these flags make
  // sure both shapes were drawn.
  bool filled = false, stroked = false;
  for (const DrawingRecord& r : log->ofKind(DrawingKind::FillPath))
    if (r.color == browser->selectionColor()) {
      filled = true;
      EXPECT_EQ(r.path.bounds(), selection);
      EXPECT_EQ(r.path.element(0).points[0], Point(selection.minX() + 16.2f, selection.minY()));  // radius w / 10
    }
  for (const DrawingRecord& r : log->ofKind(DrawingKind::StrokePath))
    if (r.color == browser->selectionBorderColor()) {
      stroked = true;
      EXPECT_FLOAT_EQ(r.path.lineWidth(), 2.5f);
    }
  EXPECT_TRUE(filled && stroked) << log->describe().toStdString();

  const auto texts = log->ofKind(DrawingKind::DrawText);
  ASSERT_EQ(texts.size(), 3);
  const Rect cell0 = browser->rectForIndex(0);
  // Too long: from the title rectangle's left edge, shortened in the middle to its width.
  EXPECT_FLOAT_EQ(texts[0].point.x, cell0.minX() + 6);
  EXPECT_TRUE(texts[0].text.startsWith(QStringLiteral("A ")));
  EXPECT_TRUE(texts[0].text.endsWith(QStringLiteral("goes")));
  EXPECT_TRUE(texts[0].text.contains(QChar(0x2026)));
  EXPECT_LE(GraphicsContext::sizeOfText(texts[0].text, browser->titleFont()).width, 150);
  // Short: centred in its rectangle.
  const float shortWidth = GraphicsContext::sizeOfText(QStringLiteral("Short"), browser->titleFont()).width;
  // The room left beside the text is halved, starting from the 6-point margin of the 150-point
  // title rectangle.
  EXPECT_NEAR(texts[1].point.x, cell1.minX() + 6 + (150 - shortWidth) / 2, 0.01);

  // Items without a picture show the dashed placeholder; the picture has the shadow.
  int placeholders = 0;
  for (const DrawingRecord& r : log->ofKind(DrawingKind::StrokePath))
    if (r.color == Color::darkGrayColor()) {
      ++placeholders;
      EXPECT_FLOAT_EQ(r.path.lineWidth(), 162.0f / 20);
      EXPECT_EQ(r.path.lineDash(), (QVector<float>{162.0f / 7, 162.0f / 7}));
      EXPECT_FLOAT_EQ(r.path.lineDashPhase(), 0);
    }
  EXPECT_EQ(placeholders, 2);
  const auto images = log->ofKind(DrawingKind::DrawImage);
  ASSERT_EQ(images.size(), 1);
  const Rect area2 = QVImageBrowserLayout::imageAreaForCell(browser->rectForIndex(2));
  EXPECT_EQ(images[0].rect, Rect(area2.minX(), area2.minY() + 37.5f, 150, 75));
  ASSERT_TRUE(images[0].shadow.has_value());
  // y runs upwards, so -4 moves the shadow down.
  EXPECT_EQ(images[0].shadow->offset, Size(0, -4));
  EXPECT_FLOAT_EQ(images[0].shadow->blurRadius, 3);
}

TEST(ImageBrowserDrawing, PixelsOfSelectionBorderAndShadow) {
  FakeSource source(2);
  source.items[1].image = solidImage(150, 150, Color::blueColor());
  auto browser = makeBrowser(source, 324);
  browser->setSelectionColor(Color::deviceRGB(1, 1, 0));
  browser->setSelectionBorderColor(Color::deviceRGB(0, 1, 0));
  browser->setSelectedIndexes(IndexSet{0});
  const Image picture = render(*browser);
  const Rect cell0 = browser->rectForIndex(0);
  // Inside the highlight (away from the image area) it is the selection colour; on its
  // border line, the border colour; under the title strip, the background.
  EXPECT_EQ(tvx::test::pixelAt(picture, int(cell0.minX() + 4), int(cell0.midY())), QColor(255, 255, 0));
  EXPECT_EQ(tvx::test::pixelAt(picture, int(cell0.minX() + 2), int(cell0.midY())), QColor(0, 255, 0));
  EXPECT_EQ(tvx::test::pixelAt(picture, int(cell0.midX()), int(cell0.minY() + 2)), QColor(255, 255, 255));
  // The rounded corner leaves the very corner of the highlight unfilled.
  EXPECT_EQ(tvx::test::pixelAt(picture, int(cell0.minX() + 3), int(cell0.maxY() - 3)), QColor(255, 255, 255));

  // The shadow falls below the picture (offset 0, −4), not above it.
  const Rect area = QVImageBrowserLayout::imageAreaForCell(browser->rectForIndex(1));
  EXPECT_EQ(tvx::test::pixelAt(picture, int(area.midX()), int(area.midY())), QColor(0, 0, 255));
  // 3 points below the picture is within reach of the shadow, so the white background must have
  // darkened; 3 points above it must still be pure white.
  const QColor below = tvx::test::pixelAt(picture, int(area.midX()), int(area.minY() - 3));
  const QColor above = tvx::test::pixelAt(picture, int(area.midX()), int(area.maxY() + 3));
  EXPECT_LT(below.red(), 235);
  EXPECT_EQ(above, QColor(255, 255, 255));
}

TEST(ImageBrowserDrawing, DropGapsByTheHalfPitchRuleAndAClampedMarker) {
  FakeSource source(4);
  auto browser = makeBrowser(source, 324);  // 2 columns, the second ends at the right edge
  QMimeData data;
  data.setData(QString::fromLatin1(kImageBrowserInternalDragDropType), QByteArray("x"));
  QVImageBrowserDragInfo info{&data, Point(0, 0), Qt::MoveAction, true};
  // Two rows make the height 364, so y = 300 is row 0 and y = 10 is row 1. Cell middles lie at x =
  // 81 and 243: x = 200 is in the left half of item 1, giving gap 1, and x = 100 in the right half
  // of item 2, giving gap 3. Gaps 2 and 4 begin a row, so their marker is clamped to the left edge
  // and its line drawn at 3.
  struct Case {
    Point location;
    qint32 gap;
    float lineX;
  } cases[] = {
      {Point(10, 300), 0, 3},            // the first gap: x = max(0 − 3, 0), the line at x + 3
      {Point(200, 300), 1, 162 - 3 + 3},  // between the columns
      {Point(320, 300), 2, 3},            // right half of a row's last item: before the next row
      {Point(100, 10), 3, 162 - 3 + 3},   // left half of the last item
      {Point(320, 10), 4, 3},             // past the last item: the item count (the next row)
  };
  for (const Case& c : cases) {
    info.location = c.location;
    ASSERT_EQ(browser->draggingUpdated(info), Qt::MoveAction);
    EXPECT_EQ(browser->currentDragDestinationIndex(), c.gap);
    auto log = record(*browser);
    bool found = false;
    for (const DrawingRecord& r : log->ofKind(DrawingKind::StrokePath))
      if (r.path.elementCount() == 2 && r.path.lineWidth() == 2) {
        found = true;
        EXPECT_FLOAT_EQ(r.path.element(0).points[0].x, c.lineX) << c.gap;
      }
    EXPECT_TRUE(found) << c.gap;
  }
  browser->draggingExited(info);
  EXPECT_FALSE(browser->currentlyShowsDragDestination());
}

namespace {
// A reader that names the paths it reads and can hold the loader on a path.
struct GatedReader {
  // The reader runs on a loader thread while the test runs on the main one. Tests read the list
  // without the lock, but after waitForLoaders has reported that no loader is left.
  std::mutex mutex;
  QStringList reads;
  QString gatePath;
  tvx::Ref<QVAutoResetEvent> reached = QVAutoResetEvent::make();
  tvx::Ref<QVAutoResetEvent> release = QVAutoResetEvent::make();
  QVImageBrowser::ImageReader reader() {
    return [this](const QString& path) {
      {
        // The lock covers the append alone and is released before the wait below, so it is not
        // held while the loader stands at the gate.
        std::lock_guard lock(mutex);
        reads << path;
      }
      if (path == gatePath) {
        // Signals first, then waits: once the test sees reached, the loader is certain to be
        // inside this read and everything queued meanwhile stays queued.
        reached->set();
        release->wait(600000);
      }
      return solidImage(20, 10);
    };
  }
};
}  // namespace

TEST(ImageBrowserLoader, NewestRequestFirstAndCachedOnce) {
  FakeSource source(3);
  for (int i = 0; i < 3; ++i) source.items[size_t(i)].path = QStringLiteral("path-%1").arg(i);
  auto browser = makeBrowser(source, 600);
  GatedReader gate;
  gate.gatePath = QStringLiteral("path-0");
  browser->setImageReader(gate.reader());
  EXPECT_FALSE(browser->imageAtIndex(0).isValid());  // queued: the placeholder now
  // Items 1 and 2 are requested after the loader is held on path-0, so both are in the queue
  // together when it is released. Without this wait the order of the reads would depend on thread
  // timing.
  ASSERT_TRUE(gate.reached->wait(600000));
  EXPECT_FALSE(browser->imageAtIndex(1).isValid());  // A
  EXPECT_FALSE(browser->imageAtIndex(2).isValid());  // B
  EXPECT_TRUE(browser->isCurrentlyLoadingImageWithID(QVariant(2)));
  gate.release->set();
  ASSERT_TRUE(waitForLoaders());
  // Loaded pictures reach the browser through events on this thread, so they have to be delivered
  // before the cache is checked.
  tvx::test::drainEvents();
  EXPECT_EQ(gate.reads, (QStringList{"path-0", "path-2", "path-1"}));
  for (quint32 i = 0; i < 3; ++i) EXPECT_TRUE(browser->imageAtIndex(i).isValid()) << i;
  EXPECT_EQ(gate.reads.size(), 3);  // the cache answers now
  browser->flushCache();
  browser->imageAtIndex(1);
  // The gate is declared after the browser and is destroyed first, so the loader that uses it has
  // to be finished before the test ends.
  ASSERT_TRUE(waitForLoaders());
  EXPECT_EQ(gate.reads.size(), 4);
}

TEST(ImageBrowserLoader, UnreadableFilesStayPlaceholdersAndAreReadOnce) {
  QTemporaryDir dir;
  // The file object is destroyed when the lambda returns, which closes the file, so the bytes are
  // written out before a reader opens the path.
  auto write = [&](const char* name, const QByteArray& data) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return f.fileName();
  };
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage pattern(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) pattern.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) & 0xff));
    pattern.save(&buffer, "JPEG");
  }
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(64, 64, QImage::Format_RGB32).save(&buffer, "PNG");
  }
  FakeSource source(5);
  source.items[0].path = write("truncated.jpg", jpeg.left(jpeg.size() * 2 / 3));
  source.items[1].path = write("text.png", "this is not a picture");
  source.items[2].path = dir.filePath(QStringLiteral("missing.jpg"));
  source.items[3].path = write("truncated.png", png.left(png.size() / 2));
  source.items[4].path = write("header-only.jpg", jpeg.left(20));
  auto browser = makeBrowser(source, 600);
  // Atomic because the reader counts on loader threads while the test reads the value here.
  std::atomic<int> reads{0};
  browser->setImageReader([&reads](const QString& path) {
    ++reads;
    return QVImageBrowser::loadImageAtPath(path);
  });
  // The first pass queues the files. The later passes, and the drawing in each, ask again and must
  // not cause a new read: 5 files stay at 5 reads.
  for (int pass = 0; pass < 3; ++pass) {
    for (quint32 i = 0; i < 5; ++i) EXPECT_FALSE(browser->imageAtIndex(i).isValid()) << i;
    render(*browser);
    ASSERT_TRUE(waitForLoaders());
    tvx::test::drainEvents();
  }
  EXPECT_EQ(reads.load(), 5);
  auto log = record(*browser);
  EXPECT_TRUE(log->ofKind(DrawingKind::DrawImage).isEmpty());
  browser->reloadData();  // tried again after a reload
  browser->imageAtIndex(0);
  ASSERT_TRUE(waitForLoaders());
  EXPECT_EQ(reads.load(), 6);

  // Without lazy loading the file is read at once, and also only once.
  browser->setLazyImageLoading(false);
  // Flushing also forgets the failed reads, so the first call below reads the file again and the
  // second does not: 6 + 1 = 7.
  browser->flushCache();
  browser->imageAtIndex(1);
  browser->imageAtIndex(1);
  EXPECT_EQ(reads.load(), 7);
  // The complete file reads.
  EXPECT_TRUE(QVImageBrowser::loadImageAtPath(write("whole.jpg", jpeg)).isValid());
}

// The browser goes away while its loader is held inside the reader, and the gate is opened only
// afterwards. The destructor therefore must not wait for that read to finish, or it would be stuck
// here. The gate is declared outside the inner scope because the loader still uses it.
TEST(ImageBrowserLoader, BrowserDestroyedDuringALoadIsNeverTouched) {
  FakeSource source(2);
  source.items[0].path = QStringLiteral("slow");
  source.items[1].path = QStringLiteral("next");
  GatedReader gate;
  gate.gatePath = QStringLiteral("slow");
  {
    auto browser = makeBrowser(source, 600);
    browser->setImageReader(gate.reader());
    browser->imageAtIndex(0);
    ASSERT_TRUE(gate.reached->wait(600000));
    // Leaves a second request waiting, so the final check can tell that the loader dropped the
    // queue and did not just run out of work.
    browser->imageAtIndex(1);
  }  // destroyed while "slow" is being read
  gate.release->set();
  ASSERT_TRUE(waitForLoaders());
  tvx::test::drainEvents();  // the result's hand-over finds no browser
  EXPECT_EQ(gate.reads, QStringList{"slow"});  // stopping ended the queue
}

TEST(ImageBrowserLoader, MissingIdentifiersAndPathsAreLogged) {
  FakeSource source(1);
  auto browser = makeBrowser(source, 600);
  // Each of the four calls below lacks a path or an identifier and must leave one log line and do
  // nothing else; in particular no loader thread is started.
  LogCapture log;
  browser->loadAtPath(QString(), QVariant(1), 0);
  browser->loadAtPath(QStringLiteral("p"), QVariant(), 0);
  browser->cacheImage(solidImage(2, 2), QVariant());
  browser->imageWithID(QVariant());
  ASSERT_EQ(log.lines().size(), 4);
  EXPECT_TRUE(log.lines()[0].contains(QStringLiteral(": unable to load path '' with ID '1'")));
  EXPECT_TRUE(log.lines()[2].endsWith(QStringLiteral(": unable to cach image with nil item ID")));
  EXPECT_TRUE(log.lines()[3].endsWith(QStringLiteral(": unable get cached image for nil key")));
  EXPECT_EQ(QVImageBrowser::runningLoaderThreads(), 0);
}
