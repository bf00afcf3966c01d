#pragma once
// The objects library, the inspector column's first tab: the recordings of the movie library
// (the movies tab) and photos of the photo library's albums and of the program's own albums (the
// photos tab). Both tabs live in one controller; the tab shown follows the user default
// "selectedInspectorLibraryTabViewIndex".
//
// Movies: a search field, an order ("documentSortIndex") and a table of the recordings (column 0
// the thumbnail, column 1 the entry cell). A double click adds the selected recording to the
// composition at 0; dragging rows carries their paths ("dragType_Movie" and the file names); a
// click on a thumbnail opens the preview panel at that row, which then follows the selection.
// The hovered row's thumbnail shows the play mark.
//
// Photos: an outline of the sources (the photo library's albums and the own albums) above the
// thumbnail grid of the selected source, with a search field and a size slider. A double click
// adds the photo at the playhead; dragging carries the full images ("dragType_Image" and the
// file names); own albums are made, renamed and deleted here, take dropped picture files and
// give up photos by the delete command.
//
// The album store and the photo-library reader are the program's own (one each for every
// window); every change of either reaches each window's library.

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QObject>
#include <QPointer>
#include <QSplitter>
#include <memory>

#include "QuorvelMacCore/QVImageBrowser.h"
#include "editor/controls/view/Controls.h"
#include "editor/inspector/view/CompositionInspectorViewController.h"
#include "editor/library/core/ObjectsLibraryMovies.h"
#include "editor/library/core/PhotoBrowsing.h"
#include "platform/ui/PreviewPanel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>

namespace tvx {

class CompositionDocument;
class CompositionObjectsLibraryViewController;
class PhotoAlbumStore;
class iPhotoLibraryParser;

// Makes the controller the inspector column's objects library (tab 0), over the program's
// movie library, album store and photo-library reader.
void registerObjectsLibraryTab();

// The split of the photos tab: the divider between the outline and the grid stays between a
// quarter and three quarters of the height.
class PhotoBrowserSplitView : public QSplitter {
  Q_OBJECT
 public:
  explicit PhotoBrowserSplitView(QWidget* parent = nullptr);
  // Moves the divider as a drag of it would (clamped to the limits).
  void moveDivider(int position);
  int dividerPosition() const;
  static std::pair<int, int> dividerLimits(int height) { return {int(height * 0.25 + 0.5), int(height * 0.75 + 0.5)}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void constrain();
};

class ObjectsLibraryMovieModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kShowsPlayRole = Qt::UserRole + 71;
  ObjectsLibraryMovieModel(CompositionObjectsLibraryViewController* owner, MovieLibraryDataSource& library);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

  ObjectsLibraryMovieList& list() { return list_; }
  const ObjectsLibraryMovieList& list() const { return list_; }
  void rebuild(const QString& search, qint64 sortIndex);
  // The row's thumbnail shows the play mark.
  void setHoverRow(int row);
  int hoverRow() const { return hoverRow_; }

 private:
  CompositionObjectsLibraryViewController* owner_;
  MovieLibraryDataSource& library_;
  ObjectsLibraryMovieList list_;
  int hoverRow_ = -1;
};

class PhotoSourceOutlineModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  PhotoSourceOutlineModel(PhotoAlbumStore& store, const iPhotoLibraryParser* reader, QObject* parent = nullptr);
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& = {}) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  PhotoSource sourceOf(const QModelIndex& index) const;
  QModelIndex indexOf(const PhotoSource& source) const;
  QModelIndex groupIndex(PhotoSource::Kind group) const;
  // The reader or the store changed: every row is read again.
  void reload();

 private:
  PhotoAlbumStore& store_;
  const iPhotoLibraryParser* reader_;
};

class CompositionObjectsLibraryViewController : public QObject,
                                                public InspectorTabController,
                                                public PreviewPanelController,
                                                public PreviewPanelDataSource,
                                                public PreviewPanelDelegate,
                                                public qv::QVImageBrowserDataSource,
                                                public qv::QVImageBrowserDelegate {
  Q_OBJECT
 public:
  struct Sources {
    MovieLibraryDataSource* library = nullptr;  // default: the program's
    PhotoAlbumStore* store = nullptr;            // default: the program's
    iPhotoLibraryParser* reader = nullptr;       // default: the program's
  };
  static QString nibName() { return QStringLiteral("CompositionObjectsLibraryView"); }

  CompositionObjectsLibraryViewController() : CompositionObjectsLibraryViewController(Sources()) {}
  explicit CompositionObjectsLibraryViewController(Sources sources, QObject* parent = nullptr);
  ~CompositionObjectsLibraryViewController() override;

  QWidget* view() override { return view_; }
  void setDocument(const Ref<CompositionDocument>& document) override;
  Ref<CompositionDocument> document() const { return document_.lock(); }

  // ---- movies tab
  void movieSearchFieldTyped();
  void movieTableDoubleClicked();
  // A click on the table at a row and column (the thumbnail column opens the preview).
  void showQuickLook(const QModelIndex& clicked);
  void forwardSelectionToQuicklook();
  ObjectsLibraryMovieModel* movieModel() const { return movieModel_; }
  // How many times the shown list was rebuilt (tests, benches).
  int movieListRebuilds() const { return movieListRebuilds_; }

  // ---- photos tab
  void addCustomPhotoPath();
  void removePhotoPath();
  void searchFieldTyped();
  void setImageBrowserImageWidth(int width);
  void doneLoadingLibrary();
  PhotoBrowsing& photoBrowsing() { return browsing_; }
  PhotoSourceOutlineModel* sourceModel() const { return sourceModel_; }

  // ---- preview panel
  bool acceptsPreviewPanelControl(PreviewPanel* panel) override;
  void beginPreviewPanelControl(PreviewPanel* panel) override;
  void endPreviewPanelControl(PreviewPanel* panel) override;
  int numberOfPreviewItemsInPreviewPanel(PreviewPanel* panel) override;
  PreviewItem previewPanelPreviewItemAtIndex(PreviewPanel* panel, int index) override;
  bool previewPanelHandleEvent(PreviewPanel* panel, QKeyEvent* event) override;
  QRect previewPanelSourceFrameOnScreenForPreviewItem(PreviewPanel* panel, int index) override;
  PreviewPanel* previewPanel() const { return previewPanel_; }

  // ---- image browser
  quint32 numberOfItemsInImageBrowser(qv::QVImageBrowser* browser) override;
  QVariant imageBrowserItemIDAtIndex(qv::QVImageBrowser* browser, quint32 index) override;
  QString imageBrowserTitleOfItemAtIndex(qv::QVImageBrowser* browser, quint32 index) override;
  void imageBrowserImageOrPathOfItemAtIndex(qv::QVImageBrowser* browser, Image* image, QString* path,
                                            quint32 index) override;
  std::optional<bool> imageBrowserRemoveItemsAtIndexes(qv::QVImageBrowser* browser, const IndexSet& indexes) override;
  std::optional<bool> imageBrowserWriteItemsAtIndexes(qv::QVImageBrowser* browser, const IndexSet& indexes,
                                                      QMimeData* pasteboard) override;
  void imageBrowserItemWasDoubleClickedAtIndex(qv::QVImageBrowser* browser, quint32 index) override;
  // Drags from elsewhere onto the grid.
  Qt::DropAction photoDraggingEntered(const qv::QVImageBrowserDragInfo& info);
  Qt::DropAction photoDraggingUpdated(const qv::QVImageBrowserDragInfo& info);
  bool photoPerformDragOperation(const qv::QVImageBrowserDragInfo& info);

  // ---- outlets
  QStackedWidget* tabView() const { return tabView_; }
  QToolButton* movieButton() const { return movieButton_; }
  QToolButton* photoButton() const { return photoButton_; }
  AquaSelectionTableView* moviesTable() const { return moviesTable_; }
  QLineEdit* movieSearchField() const { return movieSearchField_; }
  QComboBox* sortPopUp() const { return sortPopUp_; }
  PhotoBrowserSplitView* photoBrowserSplitView() const { return split_; }
  QTreeView* photoBrowserSourceOutlineView() const { return outline_; }
  qv::QVImageBrowser* photoBrowserView() const { return browser_; }
  QScrollArea* photoBrowserScrollView() const { return browserScroll_; }
  QLineEdit* searchField() const { return searchField_; }
  QPushButton* addPathButton() const { return addPathButton_; }
  QPushButton* removePathButton() const { return removePathButton_; }
  QSlider* imageBrowserImageWidthSlider() const { return widthSlider_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildView();
  void showLibraryTab(int tab);
  void requestMovieRebuild() { movieRebuild_.request(); }
  void reloadOutline();
  void outlineViewSelectionDidChange();
  void outlineExpandedOrCollapsed(const QModelIndex& index, bool expanded);
  void albumsChanged();
  void reloadGrid();
  void setHoverRow(int row);

  MovieLibraryDataSource& library_;
  PhotoAlbumStore& store_;
  iPhotoLibraryParser& reader_;
  WeakRef<CompositionDocument> document_;
  PhotoBrowsing browsing_;
  OncePerPass movieRebuild_;
  int movieListRebuilds_ = 0;

  QPointer<QWidget> view_;
  QPointer<QStackedWidget> tabView_;
  QPointer<QToolButton> movieButton_, photoButton_;
  QPointer<ButtonRadioController> radioController_;
  QPointer<AquaSelectionTableView> moviesTable_;
  QPointer<QLineEdit> movieSearchField_;
  QPointer<QComboBox> sortPopUp_;
  QPointer<PhotoBrowserSplitView> split_;
  QPointer<QTreeView> outline_;
  QPointer<qv::QVImageBrowser> browser_;
  QPointer<QScrollArea> browserScroll_;
  QPointer<QLineEdit> searchField_;
  QPointer<QPushButton> addPathButton_, removePathButton_;
  QPointer<QSlider> widthSlider_;
  ObjectsLibraryMovieModel* movieModel_ = nullptr;
  PhotoSourceOutlineModel* sourceModel_ = nullptr;
  PreviewPanel* previewPanel_ = nullptr;
  int previewStartRow_ = 0;
  bool currentDragOK_ = false;
  bool reloadingOutline_ = false;
  bool observingDefaults_ = false;
};

}  // namespace tvx
