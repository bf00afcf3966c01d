#pragma once
// A grid of square thumbnails with a one-line title under each, wrapping into as many columns
// as fit and growing downward. Items come from a data source as pictures or as file paths;
// paths are read on one background thread, newest request first, and every picture stays in a
// cache keyed by the item's identifier until flushCache.
//
// Geometry is in the browser's y-up view coordinates (QVImageBrowserLayout); Qt's y-down
// widget coordinates are converted once for painting and once for events. Drawing goes
// through the y-up drawing context (drawRect), into a back buffer when Qt paints.
//
// Behaviour toward the user: selection by mouse (Command is Ctrl) and keys with a range anchor,
// the "selectedIndexes" binding, double clicks, context menus and other keys passed to the
// delegate, deleting through the data source, dragging items out, reordering by drag and drop
// ("ImageBrowserInternalDragDropType", the keyed archive of the dragged index set), and drops
// from elsewhere forwarded to the dragging delegate.
//
// The loader thread shares only a reference-counted queue state with the browser and hands
// its results back through a guarded pointer, so a browser destroyed while a file is read is
// never touched. A file that cannot be read keeps its placeholder and is read again only after
// flushCache or reloadData.

#include <QHash>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "QuorvelMacCore/QVImageBrowserLayout.h"
#include "platform/foundation/IndexSet.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Shadow.h"
#include "platform/ui/Bindings.h"

class QMenu;
class QDropEvent;

namespace tvx {
class GraphicsContext;
}

namespace qv {

class QVImageBrowser;

inline const char* const kImageBrowserInternalDragDropType = "ImageBrowserInternalDragDropType";
// indexOfItemForMenu when a context click hit no item.
inline constexpr quint64 kImageBrowserNotFound = 0x7fffffffffffffffull;

// The data source. The four first operations are required; an optional one that returns
// nothing (std::nullopt) is one the data source does not answer.
class QVImageBrowserDataSource {
 public:
  virtual ~QVImageBrowserDataSource() = default;
  virtual quint32 numberOfItemsInImageBrowser(QVImageBrowser* browser) = 0;
  virtual QVariant imageBrowserItemIDAtIndex(QVImageBrowser* browser, quint32 index) = 0;
  virtual QString imageBrowserTitleOfItemAtIndex(QVImageBrowser* browser, quint32 index) = 0;
  // Sets a picture or a file path (both start empty).
  virtual void imageBrowserImageOrPathOfItemAtIndex(QVImageBrowser* browser, tvx::Image* image, QString* path,
                                                    quint32 index) = 0;

  virtual std::optional<bool> imageBrowserRemoveItemsAtIndexes(QVImageBrowser*, const tvx::IndexSet&) {
    return std::nullopt;
  }
  virtual std::optional<bool> imageBrowserWriteItemsAtIndexes(QVImageBrowser*, const tvx::IndexSet&, QMimeData*) {
    return std::nullopt;
  }
  virtual std::optional<bool> imageBrowserMoveItemsAtIndexes(QVImageBrowser*, const tvx::IndexSet&, quint32) {
    return std::nullopt;
  }
};

class QVImageBrowserDelegate {
 public:
  virtual ~QVImageBrowserDelegate() = default;
  virtual void imageBrowserItemWasDoubleClickedAtIndex(QVImageBrowser*, quint32) {}
  // Whether the delegate gives context menus, and the menu (owned by the delegate) for a
  // context click at a global position.
  virtual bool answersImageBrowserMenuForEvent() const { return false; }
  virtual QMenu* imageBrowserMenuForEvent(QVImageBrowser*, const QPoint& globalPosition) { return nullptr; }
  // True when the delegate took the key.
  virtual bool imageBrowserKeyPressed(QVImageBrowser*, quint16 keyCode) { return false; }
};

// One drag over the browser as the dragging delegate sees it.
struct QVImageBrowserDragInfo {
  const QMimeData* mimeData = nullptr;
  tvx::Point location;  // in the browser's y-up view coordinates
  Qt::DropActions sourceActions;
  bool fromThisBrowser = false;
};

// Receives drags from elsewhere; each answer nullopt = not answered. Retained by the browser.
class QVImageBrowserDraggingDelegate {
 public:
  virtual ~QVImageBrowserDraggingDelegate() = default;
  virtual std::optional<Qt::DropAction> draggingEntered(const QVImageBrowserDragInfo&) { return std::nullopt; }
  virtual std::optional<Qt::DropAction> draggingUpdated(const QVImageBrowserDragInfo&) { return std::nullopt; }
  virtual bool draggingExited(const QVImageBrowserDragInfo&) { return false; }
  virtual std::optional<bool> prepareForDragOperation(const QVImageBrowserDragInfo&) { return std::nullopt; }
  virtual std::optional<bool> performDragOperation(const QVImageBrowserDragInfo&) { return std::nullopt; }
  virtual bool concludeDragOperation(const QVImageBrowserDragInfo&) { return false; }
  virtual bool draggingEnded(const QVImageBrowserDragInfo&) { return false; }
  virtual std::optional<bool> wantsPeriodicDraggingUpdates() { return std::nullopt; }
};

class QVImageBrowser : public QWidget {
  Q_OBJECT
 public:
  explicit QVImageBrowser(QWidget* parent = nullptr);
  ~QVImageBrowser() override;

  // ---- settings (setters of visible properties redraw)
  float itemWidth() const { return layout_.itemWidth; }
  void setItemWidth(float width);  // image width = item width − 12
  float imageWidth() const { return layout_.itemWidth - 2 * kImageBrowserImageInset; }
  void setImageWidth(float width) { setItemWidth(width + 2 * kImageBrowserImageInset); }
  void setFont(const QFont& font);
  QFont titleFont() const { return titleFont_; }
  tvx::Color backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const tvx::Color& c);
  tvx::Color selectionColor() const { return selectionColor_; }
  void setSelectionColor(const tvx::Color& c);
  tvx::Color selectionBorderColor() const { return selectionBorderColor_; }
  void setSelectionBorderColor(const tvx::Color& c);
  float selectionBorderThickness() const { return selectionBorderThickness_; }
  void setSelectionBorderThickness(float t);
  bool selectionIncludesTitle() const { return selectionIncludesTitle_; }
  void setSelectionIncludesTitle(bool v);
  tvx::Shadow shadow() const { return shadow_; }
  void setShadow(const tvx::Shadow& s);
  bool lazyImageLoading() const { return lazyImageLoading_; }
  void setLazyImageLoading(bool v) { lazyImageLoading_ = v; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool v) { allowsMultipleSelection_ = v; }
  bool allowsReordering() const { return allowsReordering_; }
  void setAllowsReordering(bool v) { allowsReordering_ = v; }
  bool allowsDeleting() const { return allowsDeleting_; }
  void setAllowsDeleting(bool v) { allowsDeleting_ = v; }
  bool autoresizesHeight() const { return autoresizesHeight_; }
  void setAutoresizesHeight(bool v) { autoresizesHeight_ = v; }
  bool avoidEmptySelection() const { return avoidEmptySelection_; }
  void setAvoidEmptySelection(bool v) { avoidEmptySelection_ = v; }
  bool selectItemWhenShowingMenu() const { return selectItemWhenShowingMenu_; }
  void setSelectItemWhenShowingMenu(bool v) { selectItemWhenShowingMenu_ = v; }
  QVImageBrowserDataSource* dataSource() const { return dataSource_; }
  void setDataSource(QVImageBrowserDataSource* ds) { dataSource_ = ds; }
  QVImageBrowserDelegate* delegate() const { return delegate_; }
  void setDelegate(QVImageBrowserDelegate* d) { delegate_ = d; }
  const std::shared_ptr<QVImageBrowserDraggingDelegate>& draggingDelegate() const { return draggingDelegate_; }
  void setDraggingDelegate(std::shared_ptr<QVImageBrowserDraggingDelegate> d) { draggingDelegate_ = std::move(d); }

  // ---- grid
  const QVImageBrowserLayout& gridLayout() const { return layout_; }
  quint32 numberOfItems() const { return layout_.numberOfItems; }
  quint32 numberOfColumns() const { return layout_.numberOfColumns; }
  quint32 numberOfRows() const { return layout_.numberOfRows; }
  float interItemSpacing() const { return layout_.interItemSpacing; }
  bool isPositionedDirectlyInScrollView() const;
  void reloadData();
  void recomputeRowsAndColumns();
  tvx::Rect rectForIndex(quint32 index) const { return layout_.rectForIndex(index); }
  quint32 indexFromPoint(tvx::Point p) const { return layout_.indexFromPoint(p); }
  // Qt widget coordinates ↔ y-up view coordinates (the one conversion of the browser).
  tvx::Point viewPointFromWidget(const QPointF& p) const;
  QRectF widgetRectFromView(const tvx::Rect& r) const;

  // ---- pictures and cache
  tvx::Image imageAtIndex(quint32 index);
  void flushCache();
  void startCaching();
  void stopCaching();
  tvx::Image imageWithID(const QVariant& itemID) const;
  void cacheImage(const tvx::Image& image, const QVariant& itemID);
  void startLoading();
  void stopLoading();
  void loadAtPath(const QString& path, const QVariant& itemID, quint32 index);
  bool isCurrentlyLoadingImageWithID(const QVariant& itemID) const;
  // Reads one picture file (any thread); no image when it cannot be read.
  static tvx::Image loadImageAtPath(const QString& path);
  // The reader the loader thread uses (loadImageAtPath unless replaced; tests count reads).
  using ImageReader = std::function<tvx::Image(const QString& path)>;
  void setImageReader(ImageReader reader);
  // Loader threads of all browsers that have not ended yet (tests wait for 0).
  static int runningLoaderThreads();

  // ---- drawing (into the current graphics context, y-up view coordinates)
  void drawRect(const tvx::Rect& dirty);
  void drawLabel(const QString& text, const tvx::Rect& rect);
  static tvx::Path bezierPathWithRoundedCorners(float radius, const tvx::Rect& rect);

  // ---- selection
  tvx::IndexSet selectedIndexes() const { return selectedIndexes_; }
  void setSelectedIndexes(const tvx::IndexSet& set);
  void selectAll();
  void clearSelection();
  void shiftSelectedIndexesHigherThan(quint32 index, quint32 distance);
  qint32 lastAddedIndex() const { return lastAddedIndex_; }
  quint64 indexOfItemForMenu() const { return indexOfItemForMenu_; }
  tvx::ui::Bindings& bindings() { return bindings_; }
  void informSelectedIndexesBinding();

  // ---- commands
  void deleteSelectedItems();
  // The enabled state of a command ("delete:" needs allowsDeleting and a selection).
  bool validateUserInterfaceItem(const QString& command) const;
  void scrollToRect(const tvx::Rect& rect, QWidget* view);

  // ---- dragging out
  // The picture of the selected items at half opacity and its origin (y-up view coordinates).
  tvx::Image currentDragImage(tvx::Point* origin);
  // Starts a drag; the default runs QDrag. Tests replace it to receive the data and picture.
  using DragStarter = std::function<Qt::DropAction(QMimeData* data, const QImage& image, QPoint hotSpot)>;
  void setDragStarter(DragStarter starter) { dragStarter_ = std::move(starter); }
  bool hasWrittenDataToPasteboard() const { return hasWrittenDataToPasteboard_; }

  // ---- drop destination (also used by the Qt drag events)
  Qt::DropAction draggingEntered(const QVImageBrowserDragInfo& info);
  Qt::DropAction draggingUpdated(const QVImageBrowserDragInfo& info);
  void draggingExited(const QVImageBrowserDragInfo& info);
  bool prepareForDragOperation(const QVImageBrowserDragInfo& info);
  bool performDragOperation(const QVImageBrowserDragInfo& info);
  void concludeDragOperation(const QVImageBrowserDragInfo& info);
  void draggingEnded(const QVImageBrowserDragInfo& info);
  bool wantsPeriodicDraggingUpdates() const;
  bool currentlyShowsDragDestination() const { return currentlyShowsDragDestination_; }
  qint32 currentDragDestinationIndex() const { return currentDragDestinationIndex_; }

 signals:
  void selectedIndexesChanged(const tvx::IndexSet& selection);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool event(QEvent* event) override;

 public:
  struct LoaderState;

 private:
  void applyFrameHeight();
  void changeSelection(const tvx::IndexSet& set);
  void mouseDown(tvx::Point p, Qt::KeyboardModifiers modifiers);
  void keyDown(quint16 keyCode, Qt::KeyboardModifiers modifiers, QKeyEvent* event);
  QMenu* menuForEvent(const QPoint& widgetPos, const QPoint& globalPos);
  void mouseDragged(const QPointF& windowPoint, const QPointF& widgetPoint);
  void didLoadItem(const QVariant& itemID, quint32 index, const tvx::Image& image);
  QVImageBrowserDragInfo dragInfoFor(const QDropEvent* event) const;
  bool pasteboardHasInternalType(const QMimeData* data) const;
  bool pasteboardHasOtherType(const QMimeData* data) const;
  void showDragDestination(bool show, qint32 index = 0);
  void drawThumbnail(tvx::GraphicsContext& ctx, const QString& key, const tvx::Image& image, const tvx::Rect& dest);

  QVImageBrowserLayout layout_;
  bool autoresizesHeight_ = false;
  bool allowsDeleting_ = false;
  bool allowsReordering_ = false;
  bool lazyImageLoading_ = true;
  tvx::IndexSet selectedIndexes_;
  std::optional<QHash<QString, tvx::Image>> imageCache_;
  // Thumbnails with their shadows, by item key and place (see drawThumbnail).
  struct Sprite {
    tvx::Image image;    // the picture it was made of
    tvx::Image picture;  // the picture and its shadow
  };
  QHash<QString, Sprite> sprites_;
  QSize spriteGridSize_;
  std::shared_ptr<LoaderState> loader_;
  QSet<QString> loadingIDs_;
  QSet<QString> failedIDs_;
  ImageReader reader_;
  bool allowsMultipleSelection_ = true;
  tvx::Shadow shadow_;
  QFont titleFont_;
  tvx::Color titleColor_;
  tvx::Color selectionColor_, selectionBorderColor_, backgroundColor_, dropMarkerColor_;
  float selectionBorderThickness_ = 2.5f;
  bool selectionIncludesTitle_ = false;
  bool currentlyShowsDragDestination_ = false;
  qint32 currentDragDestinationIndex_ = 0;
  bool hasWrittenDataToPasteboard_ = false;
  bool avoidEmptySelection_ = false;
  bool selectItemWhenShowingMenu_ = true;
  QVImageBrowserDelegate* delegate_ = nullptr;
  QVImageBrowserDataSource* dataSource_ = nullptr;
  std::shared_ptr<QVImageBrowserDraggingDelegate> draggingDelegate_;
  qint32 lastAddedIndex_ = -1;
  QPointF mouseDownPoint_;
  bool mouseIsDown_ = false;
  int clickCount_ = 1;
  quint64 indexOfItemForMenu_ = kImageBrowserNotFound;
  tvx::ui::Bindings bindings_;
  DragStarter dragStarter_;
  const QMimeData* ownDragData_ = nullptr;
};

// The cache and loading key of an item identifier (identifiers compare by equality).
QString imageBrowserItemKey(const QVariant& itemID);

}  // namespace qv
