// The image browser's model, grid, drawing, cache and loader.

#include "QuorvelMacCore/QVImageBrowser.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollArea>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

namespace qv {

using namespace tvx;

// The loader's queue, shared by the browser and its thread. The thread holds its own
// reference, so it never reads the browser; `stopped` ends it at its next turn.
struct QVImageBrowser::LoaderState {
  struct Request {
    QString path;
    QVariant itemID;
    quint32 index = 0;
  };
  // Guards the fields below once a loader thread may share them.
  std::mutex mutex;
  std::vector<Request> queue;
  // Set by loadAtPath and cleared by the thread when it finds the queue empty, both under the
  // mutex, so a new request either meets a live thread or starts one.
  bool threadStarted = false;
  bool stopped = false;
  ImageReader reader;
};

namespace {

std::atomic<int> gRunningLoaders{0};

QString describe(const QVImageBrowser* browser) {
  return QStringLiteral("<QVImageBrowser: 0x%1>").arg(quintptr(browser), 0, 16);
}

// Takes one request at a time under the lock, then reads and delivers without it, so the main
// thread can queue more while a slow file is read.
void runLoader(std::shared_ptr<QVImageBrowser::LoaderState> state, QPointer<QVImageBrowser> browser,
               std::function<void(QPointer<QVImageBrowser>, QVariant, quint32, Image)> deliver) {
  // Its destructor counts the thread out on either return below.
  struct Running {
    ~Running() { --gRunningLoaders; }
  } running;
  while (true) {
    QVImageBrowser::LoaderState::Request request;
    QVImageBrowser::ImageReader reader;
    {
      std::lock_guard lock(state->mutex);
      if (state->stopped) return;
      if (state->queue.empty()) {
        // Must happen under the same lock as the empty check: a request queued in between would
        // see the flag still set, start no thread and wait unread.
        state->threadStarted = false;
        return;
      }
      request = std::move(state->queue.back());  // the newest request first
      state->queue.pop_back();
      // Copied, so setImageReader can replace the reader during a read; the new one serves the
      // next request.
      reader = state->reader;
    }
    Image image = reader ? reader(request.path) : Image();
    // A failed read is delivered too, since didLoadItem has to clear the loading mark and remember
    // the failure.
    deliver(browser, request.itemID, request.index, image);
  }
}

}  // namespace

// The type name keeps equal texts of different types apart: the number 5 gives "int:5", the string
// gives "QString:5". Objects go by address, and an invalid identifier gives the empty key, which
// imageAtIndex does not look up.
QString imageBrowserItemKey(const QVariant& itemID) {
  if (!itemID.isValid()) return {};
  if (itemID.metaType() == QMetaType::fromType<ObjectRef>())
    return QStringLiteral("object:%1").arg(quintptr(itemID.value<ObjectRef>().get()), 0, 16);
  return QString::fromLatin1(itemID.typeName()) + QLatin1Char(':') + itemID.toString();
}

QVImageBrowser::QVImageBrowser(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);  // the internal reorder type; the dragging delegate decides the rest
  setAttribute(Qt::WA_OpaquePaintEvent);
  shadow_ = Shadow{Size(0, -4), 3, Color::grayColor()};
  titleFont_ = systemFontOfSize(12);
  titleColor_ = Color::blackColor();
  backgroundColor_ = Color::whiteColor();
  const QColor highlight = QApplication::palette().color(QPalette::Highlight);
  selectionColor_ = Color::fromQColor(highlight);
  selectionBorderColor_ = selectionColor_.blendedColorWithFraction(0.15f, Color::blackColor());
  dropMarkerColor_ = Color::fromQColor(highlight);
  layout_.itemWidth = 150 + 2 * kImageBrowserImageInset;
  // Has to be set before startLoading, which copies it into the loader's state.
  reader_ = &QVImageBrowser::loadImageAtPath;
  startCaching();
  startLoading();
  bindings_.expose(QStringLiteral("selectedIndexes"),
                   [this](const QVariant& v) { setSelectedIndexes(v.value<IndexSet>()); });
  recomputeRowsAndColumns();
}

// Does not wait for the loader thread: a read under way runs to its end, and its result then finds
// the guarded pointer null.
QVImageBrowser::~QVImageBrowser() {
  stopLoading();
  stopCaching();
}

// ---- settings ------------------------------------------------------------------------------

void QVImageBrowser::setItemWidth(float width) {
  layout_.itemWidth = width;
  // Rows and columns come first, because the frame height is taken from the new row count.
  recomputeRowsAndColumns();
  applyFrameHeight();
}

void QVImageBrowser::setFont(const QFont& font) {
  titleFont_ = font;
  update();
}

void QVImageBrowser::setBackgroundColor(const Color& c) {
  backgroundColor_ = c;
  update();
}

void QVImageBrowser::setSelectionColor(const Color& c) {
  selectionColor_ = c;
  update();
}

void QVImageBrowser::setSelectionBorderColor(const Color& c) {
  selectionBorderColor_ = c;
  update();
}

void QVImageBrowser::setSelectionBorderThickness(float t) {
  selectionBorderThickness_ = t;
  update();
}

void QVImageBrowser::setSelectionIncludesTitle(bool v) {
  selectionIncludesTitle_ = v;
  update();
}

void QVImageBrowser::setShadow(const Shadow& s) {
  shadow_ = s;
  // The shadow is drawn into the sprites but is not part of their key, so old ones would still be
  // found.
  sprites_.clear();
  update();
}

// ---- grid ----------------------------------------------------------------------------------

bool QVImageBrowser::isPositionedDirectlyInScrollView() const {
  // A scroll area holds its widget inside a viewport, so the area is the grandparent; comparing
  // the viewport rules out its other children.
  QWidget* parent = parentWidget();
  auto* area = parent ? qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
  return area && area->viewport() == parent;
}

// Cached pictures stay, so a picture changed under the same identifier shows only after flushCache
// or a new cacheImage call.
void QVImageBrowser::reloadData() {
  layout_.numberOfItems = dataSource_ ? dataSource_->numberOfItemsInImageBrowser(this) : 0;
  failedIDs_.clear();
  recomputeRowsAndColumns();
  applyFrameHeight();
}

void QVImageBrowser::recomputeRowsAndColumns() {
  // Sprite keys hold the y-up position, which is measured from the bottom edge, so a change of
  // height alone also makes them stale.
  if (size() != spriteGridSize_) {  // the cells move: their sprites are of no more use
    sprites_.clear();
    spriteGridSize_ = size();
  }
  layout_.boundsHeight = float(height());
  layout_.recompute(float(width()));
  update();
}

// Fits the widget to its rows. In a scroll area that resizes its widget only the minimum height is
// set, and the area does the rest; otherwise the widget resizes itself.
void QVImageBrowser::applyFrameHeight() {
  const float rowsHeight = layout_.viewHeight(0);
  if (isPositionedDirectlyInScrollView()) {
    auto* area = qobject_cast<QScrollArea*>(parentWidget()->parentWidget());
    setMinimumHeight(int(std::ceil(rowsHeight)));
    const int visible = parentWidget()->height();
    if (!area || !area->widgetResizable()) resize(width(), int(std::ceil(layout_.viewHeight(float(visible)))));
  } else if (const int wanted = int(std::ceil(rowsHeight)); height() != wanted) {
    resize(width(), wanted);
  }
  // A hidden widget gets its resize event only when shown: the grid follows the size now.
  layout_.boundsHeight = float(height());
}

void QVImageBrowser::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Read before the recompute overwrites it. Directly in a scroll view the height is fitted again
  // only if the row count changed; elsewhere it is fitted on each resize.
  const quint32 rows = layout_.numberOfRows;
  recomputeRowsAndColumns();
  if (!isPositionedDirectlyInScrollView() || rows != layout_.numberOfRows) applyFrameHeight();
}

bool QVImageBrowser::event(QEvent* event) {
  // The new parent decides whether the widget counts as lying in a scroll view, and with it how
  // the height is set.
  if (event->type() == QEvent::ParentChange) applyFrameHeight();
  return QWidget::event(event);
}

// With a height of 200, widget y 30 becomes view y 170. The mapping depends on the current height,
// so points kept across a resize go stale.
Point QVImageBrowser::viewPointFromWidget(const QPointF& p) const {
  return Point(float(p.x()), float(height() - p.y()));
}

// The upper edge in view coordinates becomes the widget's y: at height 200, a rectangle from y 20
// to 70 starts at 130.
QRectF QVImageBrowser::widgetRectFromView(const Rect& r) const {
  return QRectF(r.origin.x, height() - r.maxY(), r.size.width, r.size.height);
}

// ---- drawing -------------------------------------------------------------------------------

Path QVImageBrowser::bezierPathWithRoundedCorners(float r, const Rect& rect) {
  const float l = rect.minX(), b = rect.minY(), rt = rect.maxX(), t = rect.maxY();
  Path p;
  p.moveTo(l + r, b);
  p.lineTo(rt - r, b);
  // Both control points lie on the corner itself, so the curve stays closer to it than a circular
  // arc of radius r would. The radius should not exceed half the shorter side, or the straight
  // edges run backwards.
  p.curveTo(Point(rt, b + r), Point(rt, b), Point(rt, b));
  p.lineTo(rt, t - r);
  p.curveTo(Point(rt - r, t), Point(rt, t), Point(rt, t));
  p.lineTo(l + r, t);
  p.curveTo(Point(l, t - r), Point(l, t), Point(l, t));
  p.lineTo(l, b + r);
  p.curveTo(Point(l + r, b), Point(l, b), Point(l, b));
  p.closePath();
  return p;
}

void QVImageBrowser::drawLabel(const QString& text, const Rect& rect) {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx || text.isEmpty()) return;
  const Size size = GraphicsContext::sizeOfText(text, titleFont_);
  const float y = rect.origin.y + (rect.size.height - size.height) / 2;
  // Text that fits is centred: 40 wide in a rectangle of 100, it starts 30 from the left.
  if (size.width <= rect.size.width) {
    ctx->drawText(text, titleFont_, titleColor_, Point(rect.origin.x + (rect.size.width - size.width) / 2, y));
    return;
  }
  // Too wide: from the left edge, shortened in the middle to the rectangle's width.
  const QString shown = QFontMetricsF(titleFont_).elidedText(text, Qt::ElideMiddle, rect.size.width);
  ctx->drawText(shown, titleFont_, titleColor_, Point(rect.origin.x, y));
}

void QVImageBrowser::drawRect(const Rect& dirty) {
  GraphicsContext* ctx = GraphicsContext::current();
  if (!ctx) return;
  ctx->setFillColor(backgroundColor_);
  ctx->fillRect(dirty);
  const quint32 count = layout_.numberOfItems;
  if (!count || !dataSource_) return;
  const float cellH = layout_.cellHeight();
  const float bounds = layout_.boundsHeight;
  // Rows count from the top while y grows upward, hence the subtraction. With bounds 1000, cells
  // 100 high and a dirty span from 650 to 750, the quotients 2.5 and 3.5 round to 2 and 4, and two
  // spare rows on either side give 0 to 6. Signed 64-bit values let the lower end go negative
  // before it is clamped.
  const qint64 firstRow = std::max<qint64>(0, qint64(std::floor((bounds - dirty.maxY()) / cellH)) - 2);
  const qint64 lastRow = std::min<qint64>(qint64(layout_.numberOfRows) - 1,
                                          qint64(std::ceil((bounds - dirty.minY()) / cellH)) + 2);
  const float w = layout_.itemWidth;
  for (qint64 row = firstRow; row <= lastRow; ++row) {
    for (quint32 column = 0; column < layout_.numberOfColumns; ++column) {
      const quint32 index = layout_.indexFromRowColumn(quint32(row), column);
      // The last row may be only partly filled.
      if (index >= count) break;
      const Rect cell = layout_.rectForRowColumn(quint32(row), column);
      if (!cell.intersects(dirty)) continue;
      if (selectedIndexes_.contains(index)) {
        Rect sel = cell;
        // The title lies at the bottom of the cell; raising the origin and cutting the height by
        // the same amount keeps the upper edge in place.
        if (!selectionIncludesTitle_) {
          sel.origin.y += kImageBrowserTitleHeight;
          sel.size.height -= kImageBrowserTitleHeight;
        }
        // Half the stroke falls outside the path, so at the default 2.5 it reaches 1.25 outward
        // and stays inside the cell.
        sel = sel.insetBy(selectionBorderThickness_, selectionBorderThickness_);
        Path highlight = bezierPathWithRoundedCorners(w / 10, sel);
        highlight.setLineWidth(selectionBorderThickness_);
        ctx->setFillColor(selectionColor_);
        ctx->fillPath(highlight);
        ctx->setStrokeColor(selectionBorderColor_);
        ctx->strokePath(highlight);
      }
      drawLabel(dataSource_->imageBrowserTitleOfItemAtIndex(this, index),
                Rect(cell.origin.x + 6, cell.origin.y + 6, cell.size.width - 12, 14));
      const Rect area = QVImageBrowserLayout::imageAreaForCell(cell);
      // With lazy loading this may just queue the file and return no image; the placeholder is
      // then drawn until didLoadItem asks for a repaint.
      const Image image = imageAtIndex(index);
      if (image.isValid()) {
        drawThumbnail(*ctx, imageBrowserItemKey(dataSource_->imageBrowserItemIDAtIndex(this, index)), image,
                      QVImageBrowserLayout::aspectFitRect(area, image.size()));
      } else {
        Path placeholder = bezierPathWithRoundedCorners(w / 10, area.insetBy(3, 3));
        placeholder.setLineWidth(w / 20);
        placeholder.setLineDash({w / 7, w / 7}, 0);
        ctx->setStrokeColor(Color::darkGrayColor());
        ctx->strokePath(placeholder);
      }
    }
  }
  if (currentlyShowsDragDestination_) {
    const quint32 gap = quint32(std::max(currentDragDestinationIndex_, 0));
    const Rect cell = layout_.rectForIndex(gap);
    const float x = layout_.dropMarkerX(gap, float(width()));
    Path line;
    // The line runs at x + 3, the middle of the circles, which are 4 wide and start at x + 1.
    line.moveTo(x + 3, cell.minY() + 6);
    line.lineTo(x + 3, cell.maxY() - 6);
    line.setLineWidth(2);
    Path circles = Path::withOvalInRect(Rect(x + 1, cell.minY() + 1, 4, 4));
    circles.appendOvalInRect(Rect(x + 1, cell.maxY() - 7, 4, 4));
    circles.setLineWidth(2);
    ctx->setStrokeColor(dropMarkerColor_);
    ctx->strokePath(line);
    ctx->strokePath(circles);
  }
}

namespace {
constexpr qsizetype kMaxSprites = 512;
}  // namespace

// Draws a thumbnail with its shadow, from a kept sprite where possible. A recording context, a
// transform other than a whole-unit shift, a missing shadow or an empty key takes the direct way,
// where a sprite could not be copied exactly, would gain nothing or could not be found again.
void QVImageBrowser::drawThumbnail(GraphicsContext& ctx, const QString& key, const Image& image, const Rect& dest) {
  const AffineTransform& t = ctx.transform();
  const bool pixelAligned = t.m11 == 1 && t.m12 == 0 && t.m21 == 0 && t.m22 == 1 && t.tX == std::floor(t.tX) &&
                            t.tY == std::floor(t.tY);
  if (ctx.isRecordingOnly() || !pixelAligned || !shadow_.castsShadow() || key.isEmpty()) {
    GraphicsStateSaver saver(ctx);
    ctx.setShadow(shadow_);
    image.drawInRect(dest, Rect(), CompositingOperation::SourceOver, 1.0f);
    return;
  }
  // The picture and its shadow are put together once and kept: a redraw then copies pixels
  // instead of blurring the shadow again. The sprite is whole pixels in size and place, so the
  // copy is exact.
  const float scale = ctx.size().width > 0 ? float(ctx.image().pixelSize().width()) / ctx.size().width : 1;
  // Room for the blur and offset around the picture: blur 3 and offset (0, -4) give ceil(9 + 4) +
  // 2 = 15. Too small a margin would cut the shadow off.
  const float margin = std::ceil(3 * shadow_.blurRadius + std::max(std::abs(shadow_.offset.width), std::abs(shadow_.offset.height))) + 2;
  const Rect bounds = dest.insetBy(-margin, -margin).integral();
  const QString spriteKey = QStringLiteral("%1|%2,%3,%4,%5|%6").arg(key).arg(dest.origin.x).arg(dest.origin.y)
                                .arg(dest.size.width).arg(dest.size.height).arg(scale);
  auto it = sprites_.constFind(spriteKey);
  // The key names the item and place, not the picture, so the comparison catches a new picture
  // under the same identifier.
  if (it == sprites_.constEnd() || it->image != image) {
    Sprite sprite{image, Image(bounds.size, scale)};
    {
      GraphicsContext spriteContext(sprite.picture);
      // Moves the corner of bounds to the sprite's origin, so dest can be used in view coordinates
      // unchanged.
      spriteContext.translate(-bounds.origin.x, -bounds.origin.y);
      spriteContext.setShadow(shadow_);
      GraphicsContextScope scope(spriteContext);
      image.drawInRect(dest, Rect(), CompositingOperation::SourceOver, 1.0f);
    }
    // Emptying the table invalidates the iterator; the insert below sets it again.
    if (sprites_.size() >= kMaxSprites) sprites_.clear();  // bounded: a screenful is far fewer
    it = sprites_.insert(spriteKey, sprite);
  }
  ctx.drawImage(it->picture, bounds, Rect(), CompositingOperation::SourceOver, 1.0f);
}

// Draws into a y-up buffer of the whole widget's size, clipped to the dirty part, and copies just
// that part to the screen.
void QVImageBrowser::paintEvent(QPaintEvent* event) {
  const qreal dpr = devicePixelRatioF();
  Image buffer{Size{float(width()), float(height())}, float(dpr)};
  if (!buffer.isValid()) return;
  const QRect dirtyWidget = event->rect();
  // The lower edge becomes the origin: height 500 with a dirty strip at y 100, 50 high, gives 350.
  const Rect dirty(float(dirtyWidget.x()), float(height() - dirtyWidget.y() - dirtyWidget.height()),
                   float(dirtyWidget.width()), float(dirtyWidget.height()));
  {
    GraphicsContext ctx(buffer);
    GraphicsContextScope scope(ctx);
    ctx.clipToRect(dirty);
    drawRect(dirty);
  }
  QImage pixels = buffer.qimage();
  pixels.setDevicePixelRatio(dpr);
  QPainter painter(this);
  // The source rectangle counts buffer pixels: at a ratio of 2, widget x 10 is read from pixel 20.
  painter.drawImage(dirtyWidget, pixels, QRectF(dirtyWidget.x() * dpr, dirtyWidget.y() * dpr,
                                                dirtyWidget.width() * dpr, dirtyWidget.height() * dpr));
}

// ---- pictures and cache --------------------------------------------------------------------

namespace {
// A JPEG file ends with its end-of-image marker; the decoder fills a cut-off file with grey
// instead of failing, so a file without the marker counts as unreadable.
bool jpegIsComplete(QIODevice& file) {
  const qint64 size = file.size();
  // Only the last 64 bytes are looked at, so a file with longer padding after its marker counts as
  // cut off.
  if (size < 4 || !file.seek(std::max<qint64>(0, size - 64))) return false;
  QByteArray tail = file.read(64);
  // Some files carry padding after the marker: a tail of FF D9 00 00 is trimmed to FF D9 and
  // accepted.
  while (!tail.isEmpty() && (tail.back() == '\0' || tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' '))
    tail.chop(1);
  return tail.endsWith("\xff\xd9");
}
}  // namespace

Image QVImageBrowser::loadImageAtPath(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&file);
  // Has to be set before read, so the orientation stored in the file is applied to the pixels.
  reader.setAutoTransform(true);
  if (reader.format() == "jpeg") {
    if (!jpegIsComplete(file)) {
      logLine(QStringLiteral("image file '%1' is cut off").arg(path));
      return {};
    }
    // The completeness check left the position near the end; decoding has to begin at the start.
    file.seek(0);
  }
  QImage pixels = reader.read();
  if (pixels.isNull()) return {};
  // Converted in place where the format allows it (opaque JPEG pixels need no copy).
  pixels = std::move(pixels).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return Image::fromQImage(pixels);
}

int QVImageBrowser::runningLoaderThreads() { return gRunningLoaders.load(); }

void QVImageBrowser::setImageReader(ImageReader reader) {
  // An empty function brings back the built-in reader.
  reader_ = reader ? std::move(reader) : ImageReader(&QVImageBrowser::loadImageAtPath);
  if (loader_) {
    std::lock_guard lock(loader_->mutex);
    loader_->reader = reader_;
  }
}

// Looks in the cache first, then takes a picture from the data source, then a path. A lazy path is
// queued and gives no image for now; otherwise the file is read here, which blocks the caller.
Image QVImageBrowser::imageAtIndex(quint32 index) {
  if (!dataSource_) return {};
  const QVariant itemID = dataSource_->imageBrowserItemIDAtIndex(this, index);
  const QString key = imageBrowserItemKey(itemID);
  if (imageCache_ && !key.isEmpty()) {
    auto it = imageCache_->constFind(key);
    if (it != imageCache_->constEnd()) return *it;
  }
  Image image;
  QString path;
  dataSource_->imageBrowserImageOrPathOfItemAtIndex(this, &image, &path, index);
  if (image.isValid()) {
    cacheImage(image, itemID);
    return image;
  }
  if (path.isEmpty()) return {};
  if (failedIDs_.contains(key)) return {};  // read once; again after flushCache or reloadData
  if (lazyImageLoading_) {
    if (!isCurrentlyLoadingImageWithID(itemID)) loadAtPath(path, itemID, index);
    return {};
  }
  image = reader_(path);
  if (image.isValid())
    cacheImage(image, itemID);
  else if (!key.isEmpty())
    failedIDs_.insert(key);
  return image;
}

// Requests already queued are not withdrawn, so their pictures still enter the emptied cache when
// they arrive.
void QVImageBrowser::flushCache() {
  if (imageCache_) imageCache_->clear();
  sprites_.clear();
  failedIDs_.clear();
  update();
}

void QVImageBrowser::startCaching() {
  // An absent table means caching is off, unlike an empty one; a table already in use keeps its
  // pictures.
  if (!imageCache_) imageCache_.emplace();
}

void QVImageBrowser::stopCaching() {
  imageCache_.reset();
  sprites_.clear();
}

Image QVImageBrowser::imageWithID(const QVariant& itemID) const {
  if (!itemID.isValid()) {
    logLine(QStringLiteral("%1: unable get cached image for nil key").arg(describe(this)));
    return {};
  }
  return imageCache_ ? imageCache_->value(imageBrowserItemKey(itemID)) : Image();
}

// An invalid image removes the item's entry instead of storing it, so a failed load also drops an
// older picture.
void QVImageBrowser::cacheImage(const Image& image, const QVariant& itemID) {
  if (!itemID.isValid()) {
    logLine(QStringLiteral("%1: unable to cach image with nil item ID").arg(describe(this)));
    return;
  }
  if (!imageCache_) return;
  if (image.isValid())
    imageCache_->insert(imageBrowserItemKey(itemID), image);
  else
    imageCache_->remove(imageBrowserItemKey(itemID));
}

void QVImageBrowser::startLoading() {
  if (loader_) return;
  // A fresh state on each start keeps a thread left over from an earlier stopLoading on its own
  // stopped state, apart from the new queue.
  loader_ = std::make_shared<LoaderState>();
  loader_->reader = reader_;
}

// A read already under way is not interrupted and still delivers its result if the browser lives.
void QVImageBrowser::stopLoading() {
  if (!loader_) return;
  {
    std::lock_guard lock(loader_->mutex);
    loader_->stopped = true;
    loader_->queue.clear();
  }
  // Outside the locked block, because dropping the last reference destroys the mutex, which must
  // not be held then.
  loader_.reset();
  // The requests cleared above never reach didLoadItem, so their marks would block later loads of
  // the same items.
  loadingIDs_.clear();
}

bool QVImageBrowser::isCurrentlyLoadingImageWithID(const QVariant& itemID) const {
  return loadingIDs_.contains(imageBrowserItemKey(itemID));
}

void QVImageBrowser::loadAtPath(const QString& path, const QVariant& itemID, quint32 index) {
  if (path.isEmpty() || !itemID.isValid()) {
    logLine(QStringLiteral("%1: unable to load path '%2' with ID '%3'").arg(describe(this), path, itemID.toString()));
    return;
  }
  const QString key = imageBrowserItemKey(itemID);
  if (loadingIDs_.contains(key) || !loader_) return;
  // Repaints ask again for pictures still missing; this mark keeps an item from being queued
  // twice.
  loadingIDs_.insert(key);
  bool start = false;
  {
    std::lock_guard lock(loader_->mutex);
    loader_->queue.push_back({path, itemID, index});
    if (!loader_->threadStarted) {
      loader_->threadStarted = true;
      start = true;
    }
  }
  if (!start) return;
  // Runs on the loader thread and only passes the result on; the browser pointer is tested and
  // used on the main thread, where widgets are destroyed.
  auto deliver = [](QPointer<QVImageBrowser> browser, QVariant id, quint32 i, Image image) {
    performOnMainThread([browser, id = std::move(id), i, image = std::move(image)] {
      if (browser) browser->didLoadItem(id, i, image);
    }, false);
  };
  // Counted before the thread exists, so runningLoaderThreads cannot miss one that is just
  // starting.
  ++gRunningLoaders;
  std::thread(runLoader, loader_, QPointer<QVImageBrowser>(this), deliver).detach();
}

// Runs on the main thread for good and failed reads alike. Remembering a failure matters because
// the update below would otherwise make drawing request the same file over and over.
void QVImageBrowser::didLoadItem(const QVariant& itemID, quint32 index, const Image& image) {
  const QString key = imageBrowserItemKey(itemID);
  loadingIDs_.remove(key);
  cacheImage(image, itemID);
  if (!image.isValid()) failedIDs_.insert(key);
  update();
}

}  // namespace qv
