/*
 * Builds the objects library's two pages, a table of recordings and a photo browser with sources
 * above a grid, and connects them to their data. Search, sort order and library notices all end in
 * movieSearchFieldTyped, which rebuilds the table's model. The sort order and the visible page
 * live in the user defaults: controls write there and observers update the view. Photo sources and
 * searches go through PhotoBrowsing, whose shown list the grid reads by index, so the grid is
 * reloaded after that list changes. While the outline is being reset, reloadingOutline_ silences
 * its handlers.
 */
#include "editor/library/view/CompositionObjectsLibraryViewController.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "composition/CompositionDocument.h"
#include "editor/controls/view/MovieEntryTableViewCell.h"
#include "editor/inspector/core/InspectorStack.h"
#include "editor/library/core/PhotoAlbumStore.h"
#include "editor/library/core/iPhotoLibraryParser.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "library/MovieEntryDetails.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserDefaultsController.h"

namespace tvx {

namespace {

const QString kExpandedIPhotoKey = QStringLiteral("expandedStateInspectorIPhoto");
const QString kExpandedCustomPathKey = QStringLiteral("expandedStateInspectorCustomPath");
// Both the grid's first item width and the slider's first value, so it has to stay within the
// slider's range of 40 to 240 for the two to agree.
constexpr float kImageBrowserItemWidth = 80;

// Key paths of the defaults controller begin with "values.": the key "a" is reached as "values.a".
QString valuesPath(const QString& key) { return QStringLiteral("values.") + key; }

qint64 documentSortIndex() { return UserDefaults::standardUserDefaults().integerForKey(kDocumentSortIndexKey); }

// The popup's item for the stored order: an unknown value sorts by name, so it shows "By Name".
int shownSortIndex() {
  const qint64 index = documentSortIndex();
  // The range is tested before the value is narrowed: cut to 32 bits first, 4294967297 would turn
  // into 1 and pass for a known order.
  return index >= 0 && index <= 2 ? int(index) : 0;
}

qint64 selectedLibraryTab() {
  return UserDefaultsController::sharedUserDefaultsController()
      ->valueForKeyPath(valuesPath(inspector::kSelectedLibraryTabKey))
      .toLongLong();
}

// The thumbnail column: the play mark only on the row the model names.
class ObjectsLibraryIconCell : public CrispImageCell {
 public:
  using CrispImageCell::CrispImageCell;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // One delegate paints every row of the column, so the flag has to be set again before each
    // cell. Painting is const in Qt's interface, hence the cast.
    const_cast<ObjectsLibraryIconCell*>(this)->setShowsPlay(index.data(ObjectsLibraryMovieModel::kShowsPlayRole).toBool());
    CrispImageCell::paint(painter, option, index);
  }
};

// The grid keeps its dragging delegate alive; the controller may go first.
class PhotoDropTarget : public qv::QVImageBrowserDraggingDelegate {
 public:
  explicit PhotoDropTarget(CompositionObjectsLibraryViewController* owner) : owner_(owner) {}
  // Once the controller is destroyed the QPointer is null, and the three methods answer with a
  // definite refusal instead of calling it.
  std::optional<Qt::DropAction> draggingEntered(const qv::QVImageBrowserDragInfo& info) override {
    return owner_ ? owner_->photoDraggingEntered(info) : Qt::IgnoreAction;
  }
  std::optional<Qt::DropAction> draggingUpdated(const qv::QVImageBrowserDragInfo& info) override {
    return owner_ ? owner_->photoDraggingUpdated(info) : Qt::IgnoreAction;
  }
  std::optional<bool> performDragOperation(const qv::QVImageBrowserDragInfo& info) override {
    return owner_ && owner_->photoPerformDragOperation(info);
  }

 private:
  QPointer<CompositionObjectsLibraryViewController> owner_;
};

}  // namespace

void registerObjectsLibraryTab() {
  // Only a factory is registered; the controller and its widgets come into being when the factory
  // is called.
  registerInspectorTab(inspector::kTabObjectsLibrary,
                       [] { return std::make_unique<CompositionObjectsLibraryViewController>(); });
}

// ---- PhotoBrowserSplitView ---------------------------------------------------------------------

PhotoBrowserSplitView::PhotoBrowserSplitView(QWidget* parent) : QSplitter(Qt::Vertical, parent) {
  setChildrenCollapsible(false);
  // The constraint moves the divider with setSizes, which does not emit splitterMoved, so this
  // connection cannot call itself in a loop.
  connect(this, &QSplitter::splitterMoved, this, [this] { constrain(); });
}

int PhotoBrowserSplitView::dividerPosition() const {
  const QList<int> s = sizes();
  return s.isEmpty() ? 0 : s.first();
}

void PhotoBrowserSplitView::moveDivider(int position) {
  // Handle 1 is the one between the first and the second pane; QSplitter's handle 0 lies before
  // the first pane and is hidden.
  moveSplitter(position, 1);
  constrain();
}

void PhotoBrowserSplitView::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  constrain();
}

// Brings the divider back inside its limits after a drag, a move by code or a resize. Suppose the
// panes share 400 pixels and the limits are 100 and 300: a divider at 40 goes to 100 and the lower
// pane gets the other 300. A divider already inside is left alone. The lower limit must not exceed
// the upper one, as std::clamp requires.
void PhotoBrowserSplitView::constrain() {
  // Resizes can arrive before both panes have been added, when there is no divider to limit.
  if (count() != 2) return;
  const int total = height() - handleWidth();
  if (total <= 0) return;
  const auto [low, high] = dividerLimits(height());
  const int now = dividerPosition();
  const int wanted = std::clamp(now, low, high);
  if (wanted != now) setSizes({wanted, total - wanted});
}

// ---- ObjectsLibraryMovieModel ------------------------------------------------------------------

ObjectsLibraryMovieModel::ObjectsLibraryMovieModel(CompositionObjectsLibraryViewController* owner,
                                                   MovieLibraryDataSource& library)
    : QAbstractTableModel(owner), owner_(owner), library_(library), list_(library) {}

int ObjectsLibraryMovieModel::rowCount(const QModelIndex& parent) const {
  // Only the invisible root has rows; a valid parent is a cell, and cells of a table have no
  // children.
  return parent.isValid() ? 0 : int(list_.entries().size());
}

QVariant ObjectsLibraryMovieModel::data(const QModelIndex& index, int role) const {
  const Ref<MovieEntry> entry = list_.entryAt(index.row());
  if (!entry) return {};
  if (role == MovieEntryTableViewCell::kEntryRole) {
    // The rows about to be drawn load first.
    library_.prioritizeMovieEntry(*entry);
    return toVariant(entry);
  }
  // The play mark is a question of the row under the pointer, which the controller sets through
  // setHoverRow; -1 matches no row.
  if (role == kShowsPlayRole) return index.column() == 0 && index.row() == hoverRow_;
  if (index.column() == 0 && role == Qt::DecorationRole) return entry->previewImage();
  // The thumbnail column has no text, so only the picture is drawn there; the name belongs to
  // column 1.
  if (role == Qt::DisplayRole) return index.column() == 0 ? QVariant() : QVariant(entry->displayName());
  return {};
}

Qt::ItemFlags ObjectsLibraryMovieModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList ObjectsLibraryMovieModel::mimeTypes() const {
  // The same two formats that mimeData fills in: the program's own recording type and plain file
  // names.
  return {pasteboard::mimeType(pasteboard::kMovieType), pasteboard::kFileNamesMimeType};
}

QMimeData* ObjectsLibraryMovieModel::mimeData(const QModelIndexList& indexes) const {
  QList<int> rows;
  // Indexes arrive per cell, so a row with both columns selected comes twice. Cells of rows 3, 3,
  // 1, 1 become rows 1 and 3, and the files are dragged in table order, whatever order they were
  // selected in.
  for (const QModelIndex& index : indexes)
    if (index.isValid() && !rows.contains(index.row())) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  const QStringList paths = list_.pathsOfRows(rows);
  // With a null result the view starts no drag at all.
  if (paths.isEmpty()) return nullptr;
  QString error;
  const QByteArray payload = pasteboard::encodePaths(paths, &error);
  if (payload.isEmpty()) {
    logLine(QStringLiteral("the recordings cannot be dragged: %1").arg(error));
    return nullptr;
  }
  auto* mime = new QMimeData;
  pasteboard::setPayload(*mime, pasteboard::kMovieType, payload);
  pasteboard::setFileNames(*mime, paths);
  return mime;
}

void ObjectsLibraryMovieModel::rebuild(const QString& search, qint64 sortIndex) {
  // Search and order can move or drop any row, so the whole model is reset. The reset also clears
  // the view's selection, which movieSearchFieldTyped puts back afterwards.
  beginResetModel();
  list_.rebuild(search, sortIndex);
  // Done before the reset ends, because views ask for data again from then on and the shorter list
  // may no longer have that row.
  if (hoverRow_ >= rowCount()) hoverRow_ = -1;
  endResetModel();
}

void ObjectsLibraryMovieModel::setHoverRow(int row) {
  // Called for each mouse move over the table; moving within the same row must not cause a
  // repaint.
  if (row == hoverRow_) return;
  const int old = hoverRow_;
  hoverRow_ = row;
  // Only the row that loses the mark and the row that gains it are repainted, and of these only
  // the first column. Going from row 2 to 5 reports both; leaving the table from row 5 passes -1
  // and reports row 5 alone.
  for (int r : {old, row})
    if (r >= 0 && r < rowCount()) emit dataChanged(index(r, 0), index(r, 0), {kShowsPlayRole});
}

// ---- PhotoSourceOutlineModel -------------------------------------------------------------------
// Internal ids: 0 for the two groups, 1 + group for the albums under a group.

PhotoSourceOutlineModel::PhotoSourceOutlineModel(PhotoAlbumStore& store, const iPhotoLibraryParser* reader,
                                                 QObject* parent)
    : QAbstractItemModel(parent), store_(store), reader_(reader) {}

QModelIndex PhotoSourceOutlineModel::index(int row, int column, const QModelIndex& parent) const {
  // Also keeps albums without children: rowCount is 0 for them, so no row under an album passes.
  if (column != 0 || row < 0 || row >= rowCount(parent)) return {};
  if (!parent.isValid()) return createIndex(row, 0, quintptr(0));
  // The id carries the parent's row, since the model keeps no nodes. The fourth own album has row
  // 3 and id 2, from group row 1.
  return createIndex(row, 0, quintptr(1 + parent.row()));
}

QModelIndex PhotoSourceOutlineModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  // Undoes the numbering of index(): id 2 leads back to the group in row 1. Groups have id 0 and
  // so no parent.
  return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int PhotoSourceOutlineModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return 2;
  if (parent.internalId() != 0) return 0;
  // The photo library's group is empty until reading has ended; doneLoadingLibrary then makes the
  // controller reset the model, and the albums appear.
  if (parent.row() == 0) return reader_ && reader_->finished() ? int(reader_->libraries().size()) : 0;
  return int(store_.albums().size());
}

// Turns a row into the source it stands for, which the other methods here build on. Every row is
// checked against the current lists, so an index that has outlived its album gives the kind None
// instead of reading past the end. Library albums are keyed by name, own albums by uid, which lets
// a selection be found again after rows have moved.
PhotoSource PhotoSourceOutlineModel::sourceOf(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  if (index.internalId() == 0) return {index.row() == 0 ? PhotoSource::PhotoLibraryGroup : PhotoSource::OwnAlbumsGroup, {}};
  if (index.internalId() == 1) {
    if (!reader_ || index.row() >= reader_->libraries().size()) return {};
    return {PhotoSource::PhotoLibraryAlbum, reader_->libraries().at(index.row())};
  }
  if (index.row() >= store_.albums().size()) return {};
  return {PhotoSource::OwnAlbum, store_.albums().at(index.row()).uid};
}

QModelIndex PhotoSourceOutlineModel::groupIndex(PhotoSource::Kind group) const {
  // Row 0 is the photo library, row 1 the own albums; any kind other than PhotoLibraryGroup gives
  // row 1.
  return index(group == PhotoSource::PhotoLibraryGroup ? 0 : 1, 0);
}

// The way back from sourceOf: looks the key up in the current lists and gives an invalid index
// when it is no longer there. reloadOutline relies on that to notice that the selected source has
// gone.
QModelIndex PhotoSourceOutlineModel::indexOf(const PhotoSource& source) const {
  switch (source.kind) {
    case PhotoSource::PhotoLibraryGroup:
    case PhotoSource::OwnAlbumsGroup:
      return groupIndex(source.kind);
    case PhotoSource::PhotoLibraryAlbum:
      // A name listed twice: the first of its rows (both show the same photos).
      if (reader_) {
        const qsizetype row = reader_->libraries().indexOf(source.key);
        if (row >= 0) return index(int(row), 0, groupIndex(PhotoSource::PhotoLibraryGroup));
      }
      return {};
    case PhotoSource::OwnAlbum: {
      const int row = store_.indexOfAlbum(source.key);
      return row >= 0 ? index(row, 0, groupIndex(PhotoSource::OwnAlbumsGroup)) : QModelIndex();
    }
    case PhotoSource::None:
      break;
  }
  return {};
}

QVariant PhotoSourceOutlineModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const PhotoSource source = sourceOf(index);
  switch (source.kind) {
    case PhotoSource::PhotoLibraryGroup:
      return localizedString(QStringLiteral("iPhoto"));
    case PhotoSource::OwnAlbumsGroup:
      return localizedString(QStringLiteral("Tavolux"));
    case PhotoSource::PhotoLibraryAlbum:
      return source.key;
    case PhotoSource::OwnAlbum:
      // The row is within the list here, as sourceOf gives OwnAlbum only after checking it.
      return store_.albums().at(index.row()).name;
    case PhotoSource::None:
      break;
  }
  return {};
}

// Takes the new name when editing in the outline ends. Groups and photo library albums are
// refused. The rename goes by uid to the store; no dataChanged is sent here, and the outline is
// read anew when the store emits albumsChanged.
bool PhotoSourceOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const PhotoSource source = sourceOf(index);
  if (role != Qt::EditRole || source.kind != PhotoSource::OwnAlbum) return false;
  return store_.renameAlbum(source.key, value.toString());
}

Qt::ItemFlags PhotoSourceOutlineModel::flags(const QModelIndex& index) const {
  switch (sourceOf(index).kind) {
    case PhotoSource::PhotoLibraryGroup:
    case PhotoSource::OwnAlbumsGroup:
      return Qt::ItemIsEnabled;  // groups: neither selectable nor editable
    case PhotoSource::PhotoLibraryAlbum:
      return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    case PhotoSource::OwnAlbum:
      return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
    case PhotoSource::None:
      break;
  }
  return Qt::NoItemFlags;
}

// The model keeps no copy of the albums and reads store and reader on each call, so there is
// nothing to update between the two calls: the reset only makes the views ask again. All indexes
// taken before it are invalid afterwards.
void PhotoSourceOutlineModel::reload() {
  beginResetModel();
  endResetModel();
}

// ---- the controller: set-up --------------------------------------------------------------------

CompositionObjectsLibraryViewController::CompositionObjectsLibraryViewController(Sources sources, QObject* parent)
    : QObject(parent),
      library_(sources.library ? *sources.library : MovieLibraryDataSource::sharedInstance()),
      store_(sources.store ? *sources.store : PhotoAlbumStore::sharedStore()),
      reader_(sources.reader ? *sources.reader : iPhotoLibraryParser::sharedParser()),
      browsing_(store_, &reader_),
      movieRebuild_([this] { movieSearchFieldTyped(); }) {
  // Both models must exist before buildView, which hands them to the views and connects to the
  // selection models that come with them. As children of the controller they are deleted with it.
  movieModel_ = new ObjectsLibraryMovieModel(this, library_);
  sourceModel_ = new PhotoSourceOutlineModel(store_, &reader_, this);
  buildView();

  // The library's notices: both rebuild the list with the current search and order, at most
  // once per pass of the event loop however many arrive.
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.addObserver(this, kMovieCacheMetadataChangedNotification, nullptr,
                     [this](const Notification&) { requestMovieRebuild(); });
  center.addObserver(this, kMovieCacheNumberMoviesChangedNotification, nullptr, [this](const Notification&) {
    movieModel_->list().libraryChanged();
    requestMovieRebuild();
  });
  connect(&reader_, &iPhotoLibraryParser::doneLoadingLibrary, this,
          &CompositionObjectsLibraryViewController::doneLoadingLibrary);
  connect(&store_, &PhotoAlbumStore::albumsChanged, this, &CompositionObjectsLibraryViewController::albumsChanged);

  // Fills the table for the first time, with an empty search; only then is there a first row to
  // select.
  movieSearchFieldTyped();
  if (moviesTable_ && movieModel_->rowCount() > 0) moviesTable_->selectRow(0);

  reloadOutline();
  const UserDefaults& defaults = UserDefaults::standardUserDefaults();
  // The stored expansion is restored before the two signals below are connected, so that restoring
  // it does not write it back to the defaults.
  if (defaults.boolForKey(kExpandedIPhotoKey)) outline_->expand(sourceModel_->groupIndex(PhotoSource::PhotoLibraryGroup));
  if (defaults.boolForKey(kExpandedCustomPathKey)) outline_->expand(sourceModel_->groupIndex(PhotoSource::OwnAlbumsGroup));
  connect(outline_, &QTreeView::expanded, this, [this](const QModelIndex& i) { outlineExpandedOrCollapsed(i, true); });
  connect(outline_, &QTreeView::collapsed, this, [this](const QModelIndex& i) { outlineExpandedOrCollapsed(i, false); });

  auto values = UserDefaultsController::sharedUserDefaultsController()->values();
  values->addObserver(this, kDocumentSortIndexKey, ObservingNew, nullptr,
                      [this](const QString&, Object*, const KeyValueChange&, void*) {
                        if (sortPopUp_) {
                          // The popup follows the default also when something else changed it.
                          const QSignalBlocker block(sortPopUp_);
                          sortPopUp_->setCurrentIndex(shownSortIndex());
                        }
                        movieSearchFieldTyped();
                      });
  values->addObserver(this, inspector::kSelectedLibraryTabKey, ObservingNew, nullptr,
                      [this](const QString&, Object*, const KeyValueChange&, void*) {
                        showLibraryTab(int(selectedLibraryTab()));
                      });
  // Tells the destructor that the two observers above are registered and have to be removed.
  observingDefaults_ = true;
  // The observers were asked for new values only, so the stored tab has to be shown here once.
  showLibraryTab(int(selectedLibraryTab()));
}

// Cuts each tie by which something that lives on could call the controller. The view may belong to
// a parent and outlive it, and the notification center, the defaults, the reader and the store can
// be shared objects. Connections from the two QObjects among them end with the QObject base class;
// the plain observers have to be removed by hand.
CompositionObjectsLibraryViewController::~CompositionObjectsLibraryViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
  if (observingDefaults_) {
    auto values = UserDefaultsController::sharedUserDefaultsController()->values();
    values->removeObserver(this, kDocumentSortIndexKey);
    values->removeObserver(this, inspector::kSelectedLibraryTabKey);
  }
  // Asks whether the panel exists first, so that it is not created just to be closed.
  if (PreviewPanel::sharedPreviewPanelExists() && PreviewPanel::sharedPreviewPanel()->currentController() == this)
    PreviewPanel::sharedPreviewPanel()->closePanel();
  // Covers a panel that still has this controller noted after the step above.
  if (previewPanel_) endPreviewPanelControl(previewPanel_);
  if (browser_) {
    browser_->setDataSource(nullptr);
    browser_->setDelegate(nullptr);
    browser_->setDraggingDelegate(nullptr);
  }
  if (view_) {
    view_->disconnect(this);
    // The controls are disconnected before the models are taken away, so that the selection
    // changes this may cause do not reach a controller that is being destroyed.
    for (QObject* child : view_->findChildren<QObject*>()) child->disconnect(this);
    if (moviesTable_) moviesTable_->viewport()->removeEventFilter(this);
    if (moviesTable_) moviesTable_->setModel(nullptr);
    if (outline_) outline_->setModel(nullptr);
    // A view placed in a parent belongs to that parent, which deletes it; one without a parent is
    // deleted here.
    if (!view_->parent()) delete view_.data();
  }
}

// Creates the widgets of both pages and then makes their connections. Selection signals must be
// connected after setModel, because a view gets a new selection model with each model and a
// connection to the earlier one would stay silent. Starting values are set before the controls are
// connected, so they set off no handler.
void CompositionObjectsLibraryViewController::buildView() {
  auto* root = new QWidget;
  root->setObjectName(nibName());
  view_ = root;
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(4);

  // The two tab buttons, bound to the library tab default.
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(0);
  movieButton_ = new QToolButton(root);
  movieButton_->setObjectName(QStringLiteral("movieButton"));
  movieButton_->setText(localizedString(QStringLiteral("_ObjectsLibrary_Movies")));
  photoButton_ = new QToolButton(root);
  photoButton_->setObjectName(QStringLiteral("photoButton"));
  photoButton_->setText(localizedString(QStringLiteral("_ObjectsLibrary_Photos")));
  for (QToolButton* b : {movieButton_.data(), photoButton_.data()}) {
    b->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  column->addLayout(buttons);
  radioController_ = new ButtonRadioController(root);
  radioController_->setControlledButtons({movieButton_.data(), photoButton_.data()});
  radioController_->sizeButtonsToFit();
  // No click is connected here: the page shown follows this default through the observer that the
  // constructor registers.
  radioController_->setBindingsPath(valuesPath(inspector::kSelectedLibraryTabKey));

  tabView_ = new QStackedWidget(root);
  tabView_->setObjectName(QStringLiteral("libraryTabView"));
  column->addWidget(tabView_, 1);

  // ---- movies
  auto* movies = new QWidget;
  auto* moviesColumn = new QVBoxLayout(movies);
  moviesColumn->setContentsMargins(0, 0, 0, 0);
  moviesColumn->setSpacing(4);
  auto* moviesBar = new QHBoxLayout;
  movieSearchField_ = new QLineEdit(movies);
  movieSearchField_->setObjectName(QStringLiteral("movieSearchField"));
  movieSearchField_->setPlaceholderText(localizedString(QStringLiteral("_ObjectsLibrary_SearchMovies")));
  movieSearchField_->setClearButtonEnabled(true);
  sortPopUp_ = new QComboBox(movies);
  sortPopUp_->setObjectName(QStringLiteral("sortPopUp"));
  sortPopUp_->addItems({localizedString(QStringLiteral("_ObjectsLibrary_SortByName")),
                        localizedString(QStringLiteral("_ObjectsLibrary_SortOldestFirst")),
                        localizedString(QStringLiteral("_ObjectsLibrary_SortNewestFirst"))});
  sortPopUp_->setCurrentIndex(shownSortIndex());
  moviesBar->addWidget(movieSearchField_, 1);
  moviesBar->addWidget(sortPopUp_);
  moviesColumn->addLayout(moviesBar);

  moviesTable_ = new AquaSelectionTableView(movies);
  moviesTable_->setObjectName(QStringLiteral("moviesTable"));
  moviesTable_->setModel(movieModel_);
  moviesTable_->horizontalHeader()->hide();
  moviesTable_->verticalHeader()->hide();
  moviesTable_->setShowGrid(false);
  moviesTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  moviesTable_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  moviesTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  moviesTable_->setDragEnabled(true);
  moviesTable_->setDragDropMode(QAbstractItemView::DragOnly);
  moviesTable_->setDefaultDropAction(Qt::CopyAction);
  moviesTable_->verticalHeader()->setDefaultSectionSize(46);
  moviesTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
  moviesTable_->horizontalHeader()->resizeSection(0, 72);
  moviesTable_->horizontalHeader()->setStretchLastSection(true);
  auto* iconCell = new ObjectsLibraryIconCell(moviesTable_);
  iconCell->setInset(5);
  moviesTable_->setItemDelegateForColumn(0, iconCell);
  auto* entryCell = new MovieEntryTableViewCell(moviesTable_);
  entryCell->setCondensedMode(true);
  moviesTable_->setItemDelegateForColumn(1, entryCell);
  moviesTable_->setMouseTracking(true);
  moviesTable_->viewport()->setMouseTracking(true);
  // Mouse events of an item view arrive at its viewport and not at the view, so the filter sits
  // there. Mouse tracking makes moves arrive without a pressed button, which the play mark needs.
  moviesTable_->viewport()->installEventFilter(this);
  moviesColumn->addWidget(moviesTable_, 1);
  tabView_->addWidget(movies);

  connect(movieSearchField_, &QLineEdit::textChanged, this, &CompositionObjectsLibraryViewController::movieSearchFieldTyped);
  // Only writes the default; its observer then rebuilds the list. QComboBox emits activated for a
  // choice by the user and not for setCurrentIndex, so the observer's update of the popup does not
  // come back here.
  connect(sortPopUp_, &QComboBox::activated, this, [](int index) {
    UserDefaultsController::sharedUserDefaultsController()->setValueForKeyPath(index, valuesPath(kDocumentSortIndexKey));
  });
  connect(moviesTable_, &QAbstractItemView::doubleClicked, this,
          &CompositionObjectsLibraryViewController::movieTableDoubleClicked);
  // Any click on a row comes here, but showQuickLook acts only on the thumbnail column.
  connect(moviesTable_, &QAbstractItemView::clicked, this, &CompositionObjectsLibraryViewController::showQuickLook);
  connect(moviesTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CompositionObjectsLibraryViewController::forwardSelectionToQuicklook);

  // ---- photos
  split_ = new PhotoBrowserSplitView;
  split_->setObjectName(QStringLiteral("photoBrowserSplitView"));
  auto* sources = new QWidget;
  auto* sourcesColumn = new QVBoxLayout(sources);
  sourcesColumn->setContentsMargins(0, 0, 0, 0);
  sourcesColumn->setSpacing(2);
  outline_ = new QTreeView(sources);
  outline_->setObjectName(QStringLiteral("photoBrowserSourceOutlineView"));
  outline_->setModel(sourceModel_);
  outline_->setHeaderHidden(true);
  outline_->setSelectionMode(QAbstractItemView::SingleSelection);
  outline_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  sourcesColumn->addWidget(outline_, 1);
  auto* albumButtons = new QHBoxLayout;
  addPathButton_ = new QPushButton(QStringLiteral("+"), sources);
  addPathButton_->setObjectName(QStringLiteral("addPathButton"));
  removePathButton_ = new QPushButton(QStringLiteral("−"), sources);
  removePathButton_->setObjectName(QStringLiteral("removePathButton"));
  // Nothing is selected yet; outlineViewSelectionDidChange enables the button for own albums only.
  removePathButton_->setEnabled(false);
  for (QPushButton* b : {addPathButton_.data(), removePathButton_.data()}) {
    b->setFixedWidth(28);
    albumButtons->addWidget(b);
  }
  albumButtons->addStretch(1);
  sourcesColumn->addLayout(albumButtons);
  // The split's own limits (a quarter to three quarters) bound the divider, not the panes'
  // preferred sizes.
  sources->setMinimumHeight(1);
  split_->addWidget(sources);

  auto* grid = new QWidget;
  auto* gridColumn = new QVBoxLayout(grid);
  gridColumn->setContentsMargins(0, 0, 0, 0);
  gridColumn->setSpacing(2);
  searchField_ = new QLineEdit(grid);
  searchField_->setObjectName(QStringLiteral("searchField"));
  searchField_->setPlaceholderText(localizedString(QStringLiteral("_ObjectsLibrary_SearchPhotos")));
  searchField_->setClearButtonEnabled(true);
  gridColumn->addWidget(searchField_);
  browserScroll_ = new QScrollArea(grid);
  browserScroll_->setObjectName(QStringLiteral("photoBrowserScrollView"));
  browserScroll_->setWidgetResizable(true);
  browser_ = new qv::QVImageBrowser;
  browser_->setObjectName(QStringLiteral("photoBrowserView"));
  browser_->setAutoresizesHeight(true);
  // Deleting is allowed for the grid as a whole; whether a given removal goes through is decided
  // each time in imageBrowserRemoveItemsAtIndexes.
  browser_->setAllowsDeleting(true);
  browser_->setDataSource(this);
  browser_->setDelegate(this);
  browser_->setDraggingDelegate(std::make_shared<PhotoDropTarget>(this));
  browser_->setItemWidth(kImageBrowserItemWidth);
  browser_->setAcceptDrops(true);
  browserScroll_->setWidget(browser_);
  // The grid's own background is clear, so that the linen of the scroll view shows through.
  const QImage linen(resourcePath(QStringLiteral("images/linen.png")));
  if (!linen.isNull()) {
    QPalette p = browserScroll_->viewport()->palette();
    p.setBrush(QPalette::Window, QBrush(linen));
    p.setBrush(QPalette::Base, QBrush(linen));
    browserScroll_->viewport()->setPalette(p);
    browserScroll_->viewport()->setAutoFillBackground(true);
    browser_->setBackgroundColor(Color::calibratedWhite(1, 0));
    browser_->setAutoFillBackground(false);  // the scroll area turned it on
    // With this attribute on, Qt takes the grid to cover its whole area and does not paint what
    // lies behind it, so the linen would be missing.
    browser_->setAttribute(Qt::WA_OpaquePaintEvent, false);
  }
  gridColumn->addWidget(browserScroll_, 1);
  widthSlider_ = new QSlider(Qt::Horizontal, grid);
  widthSlider_->setObjectName(QStringLiteral("imageBrowserImageWidthSlider"));
  widthSlider_->setRange(40, 240);
  widthSlider_->setValue(int(kImageBrowserItemWidth));
  gridColumn->addWidget(widthSlider_);
  grid->setMinimumHeight(1);
  split_->addWidget(grid);
  // Pane 1, the grid, takes the additional height when the tab grows, while the source list keeps
  // its own within the divider's limits.
  split_->setStretchFactor(1, 1);
  tabView_->addWidget(split_);

  connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CompositionObjectsLibraryViewController::outlineViewSelectionDidChange);
  connect(addPathButton_, &QPushButton::clicked, this, &CompositionObjectsLibraryViewController::addCustomPhotoPath);
  connect(removePathButton_, &QPushButton::clicked, this, &CompositionObjectsLibraryViewController::removePhotoPath);
  connect(searchField_, &QLineEdit::textChanged, this, &CompositionObjectsLibraryViewController::searchFieldTyped);
  connect(widthSlider_, &QSlider::valueChanged, this, &CompositionObjectsLibraryViewController::setImageBrowserImageWidth);
}

void CompositionObjectsLibraryViewController::setDocument(const Ref<CompositionDocument>& document) { document_ = document; }

void CompositionObjectsLibraryViewController::showLibraryTab(int tab) {
  // Any stored value except 1 shows the recordings, so a stray 7 in the defaults gives page 0.
  tab = tab == 1 ? 1 : 0;
  if (tabView_) tabView_->setCurrentIndex(tab);
  if (movieButton_) movieButton_->setChecked(tab == 0);
  if (photoButton_) photoButton_->setChecked(tab == 1);
}

// ---- movies ------------------------------------------------------------------------------------

void CompositionObjectsLibraryViewController::movieSearchFieldTyped() {
  // The rows the user selected stay selected when they are still shown.
  QList<Ref<MovieEntry>> selected;
  if (moviesTable_)
    for (const QModelIndex& row : moviesTable_->selectionModel()->selectedRows())
      if (auto entry = movieModel_->list().entryAt(row.row())) selected.append(entry);
  // Reached by typing, by a new sort order and by the library's notices alike, so it takes text
  // and order afresh instead of expecting them from the caller. The selected entries were
  // collected above because their row numbers mean nothing after this call.
  movieModel_->rebuild(movieSearchField_ ? movieSearchField_->text() : QString(), documentSortIndex());
  ++movieListRebuilds_;
  if (moviesTable_ && !selected.isEmpty()) {
    QItemSelection selection;
    for (const Ref<MovieEntry>& entry : selected) {
      // Each entry is looked up at its new place: one that moved from row 4 to row 1 is selected
      // in row 1, and one the search has dropped gives a negative row and is left out.
      const int row = movieModel_->list().rowOf(entry.get());
      if (row >= 0) selection.select(movieModel_->index(row, 0), movieModel_->index(row, 1));
    }
    // When none of the entries is shown any more the selection is empty and this leaves nothing
    // selected.
    moviesTable_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  }
  // The panel counts its items by table rows, which have just changed.
  if (previewPanel_) previewPanel_->reloadData();
}

void CompositionObjectsLibraryViewController::movieTableDoubleClicked() {
  if (!moviesTable_) return;
  const QModelIndexList rows = moviesTable_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  const QModelIndex current = moviesTable_->selectionModel()->currentIndex();
  // The current row is where the user last acted, but it can be unselected, for instance after a
  // click with the control key that took it out of the selection. The first selected row is used
  // then.
  const int row = current.isValid() && moviesTable_->selectionModel()->isRowSelected(current.row()) ? current.row()
                                                                                                  : rows.first().row();
  const Ref<MovieEntry> entry = movieModel_->list().entryAt(row);
  const Ref<CompositionDocument> doc = document();
  // Without a document there is nothing to add the recording to, and the double click does
  // nothing.
  if (!entry || !doc) return;
  doc->addMovieFromPath(entry->path());
}

void CompositionObjectsLibraryViewController::setHoverRow(int row) {
  // The play mark has the same system condition as showQuickLook, so it does not invite a click
  // that would do nothing.
  if (!System::isAtLeast(10, 7)) return;
  movieModel_->setHoverRow(row);
}

bool CompositionObjectsLibraryViewController::eventFilter(QObject* watched, QEvent* event) {
  if (moviesTable_ && watched == moviesTable_->viewport()) {
    // An entering pointer may bring no move of its own: the place it entered at counts too.
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
      // The two event classes are unrelated in how they must be cast, so the type decides which
      // position is read. Both give viewport coordinates, which indexAt expects.
      const QPoint p = event->type() == QEvent::Enter ? static_cast<QEnterEvent*>(event)->position().toPoint()
                                                      : static_cast<QMouseEvent*>(event)->position().toPoint();
      const QModelIndex index = moviesTable_->indexAt(p);
      // Over the name column or below the last row there is no thumbnail under the pointer, and -1
      // takes the mark away.
      setHoverRow(index.isValid() && index.column() == 0 ? index.row() : -1);
    } else if (event->type() == QEvent::Leave) {
      setHoverRow(-1);
    }
  }
  // The base class returns false, so the table still gets these events and goes on selecting and
  // dragging as usual.
  return QObject::eventFilter(watched, event);
}

void CompositionObjectsLibraryViewController::showQuickLook(const QModelIndex& clicked) {
  if (!System::isAtLeast(10, 7) || !moviesTable_) return;
  if (!clicked.isValid() || clicked.column() != 0) return;
  if (clicked.row() < 0 || clicked.row() >= movieModel_->rowCount()) return;
  // Noted before the panel is brought up, because beginPreviewPanelControl reads it to choose the
  // first item.
  previewStartRow_ = clicked.row();
  PreviewPanel* panel = PreviewPanel::sharedPreviewPanel();
  // A panel already open for this controller is only moved to the clicked row; it need not be
  // opened again.
  if (panel->currentController() == this && panel->isOpen()) {
    panel->setCurrentPreviewItemIndex(clicked.row());
    return;
  }
  panel->makeKeyAndOrderFront(this, moviesTable_);
}

void CompositionObjectsLibraryViewController::forwardSelectionToQuicklook() {
  // Without control of the panel the selection is of no interest to it. With an empty selection,
  // the next test leaves the item shown as it is.
  if (!previewPanel_ || !moviesTable_) return;
  const QModelIndexList rows = moviesTable_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  const QModelIndex current = moviesTable_->selectionModel()->currentIndex();
  // The panel shows one item at a time, so of several selected rows the current one is taken, as
  // for a double click.
  previewPanel_->setCurrentPreviewItemIndex(current.isValid() && moviesTable_->selectionModel()->isRowSelected(current.row())
                                                ? current.row()
                                                : rows.first().row());
}

// ---- preview panel -----------------------------------------------------------------------------

bool CompositionObjectsLibraryViewController::acceptsPreviewPanelControl(PreviewPanel*) { return System::isAtLeast(10, 7); }

// Called by the panel when this controller takes it over. The data source is set before the index,
// so that the panel can ask for the item at that row. From here on previewPanel_ is set, and
// selection changes and list rebuilds are passed on to the panel.
void CompositionObjectsLibraryViewController::beginPreviewPanelControl(PreviewPanel* panel) {
  previewPanel_ = panel;
  panel->setDelegate(this);
  panel->setDataSource(this);
  panel->setCurrentPreviewItemIndex(previewStartRow_);
}

void CompositionObjectsLibraryViewController::endPreviewPanelControl(PreviewPanel* panel) {
  // Cleared only when they still name this controller, so that another one that has taken over in
  // the meantime is not cut off.
  if (panel->delegate() == this) panel->setDelegate(nullptr);
  if (panel->dataSource() == this) panel->setDataSource(nullptr);
  previewPanel_ = nullptr;
}

int CompositionObjectsLibraryViewController::numberOfPreviewItemsInPreviewPanel(PreviewPanel*) {
  // Items of the panel are the rows of the table, one for one; the methods below take their index
  // as a row without converting it.
  return movieModel_->rowCount();
}

PreviewItem CompositionObjectsLibraryViewController::previewPanelPreviewItemAtIndex(PreviewPanel*, int index) {
  const Ref<MovieEntry> entry = movieModel_->list().entryAt(index);
  if (!entry) return {};
  const QString path = entry->path();
  // The picture function holds its own copy of the path, so calling it later needs neither the
  // entry nor the row.
  return {entry->previewItemURL(), entry->displayName(), [path] { return libraryMoviePicture(path); }};
}

bool CompositionObjectsLibraryViewController::previewPanelHandleEvent(PreviewPanel*, QKeyEvent*) {
  // The panel's own keys (stepping, closing) are left to it.
  return false;
}

QRect CompositionObjectsLibraryViewController::previewPanelSourceFrameOnScreenForPreviewItem(PreviewPanel*, int index) {
  QWidget* window = moviesTable_ ? moviesTable_->window() : nullptr;
  // The panel may still name a row that a new search has removed; the frame of the whole window
  // then stands in for the thumbnail's.
  if (index < 0 || index >= movieModel_->rowCount()) {
    logLine(QStringLiteral("index not found!"));
    return window ? window->frameGeometry() : QRect();
  }
  // visualRect counts from the viewport's corner, so the viewport and not the table has to map it
  // to the screen.
  const QRect cell = moviesTable_->visualRect(movieModel_->index(index, 0));
  return QRect(moviesTable_->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

// ---- photos: sources ---------------------------------------------------------------------------

void CompositionObjectsLibraryViewController::reloadOutline() {
  if (!outline_) return;
  // The selected source stays selected when it is still listed.
  const PhotoSource selected = browsing_.source();
  // Read now because the reset forgets which groups are open. The index is made again after the
  // reset instead of being kept, as old indexes are no longer valid.
  const bool iPhotoExpanded = outline_->isExpanded(sourceModel_->groupIndex(PhotoSource::PhotoLibraryGroup));
  const bool ownExpanded = outline_->isExpanded(sourceModel_->groupIndex(PhotoSource::OwnAlbumsGroup));
  // The reset and the steps after it change selection and expansion. Unsilenced, the handlers
  // would empty the user's search and store an expansion that the user did not choose.
  reloadingOutline_ = true;
  sourceModel_->reload();
  if (iPhotoExpanded) outline_->expand(sourceModel_->groupIndex(PhotoSource::PhotoLibraryGroup));
  if (ownExpanded) outline_->expand(sourceModel_->groupIndex(PhotoSource::OwnAlbumsGroup));
  const QModelIndex again = sourceModel_->indexOf(selected);
  // Groups are not selectable, so only the two album kinds are put back.
  if (again.isValid() && (selected.kind == PhotoSource::OwnAlbum || selected.kind == PhotoSource::PhotoLibraryAlbum))
    outline_->selectionModel()->select(again, QItemSelectionModel::ClearAndSelect);
  reloadingOutline_ = false;
  // The source has gone from the list, and its handler was silenced during the reset, so it is
  // called by hand. The flag has to be off by now, or the call would return at once. It finds no
  // selected row and so chooses no source.
  if (!again.isValid() && selected.kind != PhotoSource::None) outlineViewSelectionDidChange();
}

void CompositionObjectsLibraryViewController::doneLoadingLibrary() { reloadOutline(); }

void CompositionObjectsLibraryViewController::albumsChanged() {
  // The outline goes first: if the shown album was deleted, this already moves on to no source.
  // Otherwise the next call reads the album again with the search kept, and the grid follows last,
  // when the list it reads is up to date.
  reloadOutline();
  browsing_.albumsChanged();
  reloadGrid();
}

void CompositionObjectsLibraryViewController::outlineViewSelectionDidChange() {
  // During reloadOutline a passing empty selection does not mean that the user left the source.
  if (reloadingOutline_ || !outline_) return;
  const QModelIndexList rows = outline_->selectionModel()->selectedRows();
  const PhotoSource source = rows.isEmpty() ? PhotoSource{} : sourceModel_->sourceOf(rows.first());
  browsing_.selectSource(source);
  if (searchField_) {
    // selectSource has already emptied the search. Without the block, clearing the field would run
    // searchFieldTyped and read and show the same photos a second time.
    const QSignalBlocker block(searchField_);
    searchField_->clear();
  }
  if (removePathButton_) removePathButton_->setEnabled(source.kind == PhotoSource::OwnAlbum);
  reloadGrid();
}

void CompositionObjectsLibraryViewController::outlineExpandedOrCollapsed(const QModelIndex& index, bool expanded) {
  // Only what the user opens or closes is stored, not the steps of a reload.
  if (reloadingOutline_) return;
  const PhotoSource group = sourceModel_->sourceOf(index);
  if (group.kind == PhotoSource::PhotoLibraryGroup)
    UserDefaults::standardUserDefaults().setObject(expanded, kExpandedIPhotoKey);
  else if (group.kind == PhotoSource::OwnAlbumsGroup)
    UserDefaults::standardUserDefaults().setObject(expanded, kExpandedCustomPathKey);
}

void CompositionObjectsLibraryViewController::addCustomPhotoPath() {
  const QString uid = store_.createAlbum(localizedString(QStringLiteral("New Album")));
  // An empty uid means that no album was made. Otherwise the group is opened, so that the new
  // album can be seen.
  if (uid.isEmpty()) return;
  if (outline_) outline_->expand(sourceModel_->groupIndex(PhotoSource::OwnAlbumsGroup));
}

void CompositionObjectsLibraryViewController::removePhotoPath() {
  // A copy and not a reference: clearing the selection below makes browsing_ change its source,
  // and the uid would be gone before deleteAlbum gets it.
  const PhotoSource source = browsing_.source();
  if (source.kind != PhotoSource::OwnAlbum) return;
  // Leaves the album before it is deleted; the selection handler empties the grid and disables the
  // button.
  if (outline_) outline_->selectionModel()->clearSelection();
  store_.deleteAlbum(source.key);
}

void CompositionObjectsLibraryViewController::searchFieldTyped() {
  browsing_.search(searchField_ ? searchField_->text() : QString());
  reloadGrid();
}

void CompositionObjectsLibraryViewController::setImageBrowserImageWidth(int width) {
  if (!browser_) return;
  browser_->setItemWidth(float(width));
  // The photos keep their indexes here, so the selection need not be cleared as in reloadGrid.
  browser_->reloadData();
}

// To be called after the shown list has changed. The grid's selection consists of indexes, and
// index 2 may now be another photo, which the delete command would then remove; so the selection
// goes before the new items are read.
void CompositionObjectsLibraryViewController::reloadGrid() {
  if (!browser_) return;
  browser_->clearSelection();
  browser_->reloadData();
}

// ---- photos: the grid --------------------------------------------------------------------------

quint32 CompositionObjectsLibraryViewController::numberOfItemsInImageBrowser(qv::QVImageBrowser*) {
  return quint32(browsing_.shownItems().size());
}

QVariant CompositionObjectsLibraryViewController::imageBrowserItemIDAtIndex(qv::QVImageBrowser*, quint32 index) {
  // The thumbnail's path serves as the item's identity, so a photo keeps it when a search moves it
  // to another index. An index past the end gives an invalid value.
  return index < quint32(browsing_.shownItems().size()) ? QVariant(browsing_.shownItems().at(index).thumbnailPath) : QVariant();
}

QString CompositionObjectsLibraryViewController::imageBrowserTitleOfItemAtIndex(qv::QVImageBrowser*, quint32 index) {
  return index < quint32(browsing_.shownItems().size()) ? browsing_.shownItems().at(index).title : QString();
}

void CompositionObjectsLibraryViewController::imageBrowserImageOrPathOfItemAtIndex(qv::QVImageBrowser*, Image*,
                                                                                   QString* path, quint32 index) {
  // Only the path is filled in; the image parameter is left alone. Past the end the path stays as
  // the caller set it.
  if (path && index < quint32(browsing_.shownItems().size())) *path = browsing_.shownItems().at(index).thumbnailPath;
}

std::optional<bool> CompositionObjectsLibraryViewController::imageBrowserRemoveItemsAtIndexes(qv::QVImageBrowser*,
                                                                                              const IndexSet& indexes) {
  // For a photo library album or a search result, removeItems refuses and the answer is a definite
  // false; the grid and its selection then stay as they are.
  const bool removed = browsing_.removeItems(indexes);
  if (removed) reloadGrid();
  return removed;
}

std::optional<bool> CompositionObjectsLibraryViewController::imageBrowserWriteItemsAtIndexes(qv::QVImageBrowser*,
                                                                                             const IndexSet& indexes,
                                                                                             QMimeData* pasteboard) {
  // Full images are dragged, not the thumbnails the grid shows, and they come in grid order.
  const QStringList paths = browsing_.imagePathsOfItems(indexes);
  if (paths.isEmpty() || !pasteboard) return false;
  QString error;
  const QByteArray payload = pasteboard::encodePaths(paths, &error);
  if (payload.isEmpty()) {
    logLine(QStringLiteral("the photos cannot be dragged: %1").arg(error));
    return false;
  }
  pasteboard::setPayload(*pasteboard, pasteboard::kImageType, payload);
  // The same paths are written twice: as the program's own image type above, and here as file
  // names, the form in which photoDraggingEntered reads a drag.
  pasteboard::setFileNames(*pasteboard, paths);
  return true;
}

void CompositionObjectsLibraryViewController::imageBrowserItemWasDoubleClickedAtIndex(qv::QVImageBrowser*,
                                                                                      quint32 index) {
  // Taken through the same function as a drag, so an index past the end gives an empty list and
  // the double click does nothing.
  const QStringList paths = browsing_.imagePathsOfItems(IndexSet(qsizetype(index)));
  const Ref<CompositionDocument> doc = document();
  if (paths.isEmpty() || !doc) return;
  // The photo enters the document at the time its playhead has at this moment.
  doc->addImagesFromPaths(paths, doc->currentTime());
}

Qt::DropAction CompositionObjectsLibraryViewController::photoDraggingEntered(const qv::QVImageBrowserDragInfo& info) {
  // Reset before the first return, so that the answer given to an earlier drag cannot count for
  // this one.
  currentDragOK_ = false;
  if (!info.mimeData) return Qt::IgnoreAction;
  const std::optional<QStringList> files = pasteboard::fileNames(*info.mimeData);
  // Enough that one file is a picture; the others are left out at the drop.
  currentDragOK_ = files && browsing_.acceptsDropOfFiles(*files);
  return currentDragOK_ ? Qt::CopyAction : Qt::IgnoreAction;
}

Qt::DropAction CompositionObjectsLibraryViewController::photoDraggingUpdated(const qv::QVImageBrowserDragInfo&) {
  // Repeats the answer given on entry: looking at the content of every file again for each small
  // movement would be slow.
  return currentDragOK_ ? Qt::CopyAction : Qt::IgnoreAction;
}

bool CompositionObjectsLibraryViewController::photoPerformDragOperation(const qv::QVImageBrowserDragInfo& info) {
  if (!info.mimeData || !browser_) return false;
  const std::optional<QStringList> files = pasteboard::fileNames(*info.mimeData);
  if (!files) return false;
  // The files are read from the drag again and dropFiles makes its own checks, so nothing rests on
  // the answer given on entry. Of three files, one of them a text, the two pictures are handed to
  // the store for the place the grid marks as the destination.
  return browsing_.dropFiles(*files, browser_->currentDragDestinationIndex());
}

}  // namespace tvx
