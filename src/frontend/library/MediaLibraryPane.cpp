/*
 * Shows a movie library as a two-column table and runs the user's actions on the selected rows.
 * The model keeps a sorted copy of the library's entries; notifications and the sort default make
 * it re-sort, and edits typed into a cell travel back through setData to renameRow, which changes
 * the file and then the library. An export goes from beginExport through a save panel to
 * endExport, with compressor_, tempFile_, finalName_ and the pending end as its shared state.
 * loadView must have built the widgets before nibDidLoad attaches the model, menus and observers
 * to them.
 */
#include "frontend/library/MediaLibraryPane.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QToolButton>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "composition/CompositionEditorInterface.h"
#include "composition/Helpers.h"
#include "editor/controls/core/MovieEntryCellLayout.h"
#include "editor/controls/view/Controls.h"
#include "editor/controls/view/MovieEntryTableViewCell.h"
#include "frontend/ApplicationDelegate.h"
#include "frontend/library/PXTableView.h"
#include "library/MovieEntryDetails.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserDefaultsController.h"

namespace tvx {

namespace {

// The same default under two names: the plain key reads the value from UserDefaults, the "values."
// path observes it through the defaults controller. They must change together.
const QString kSortIndexKey = QStringLiteral("librarySortIndex");
const QString kSortIndexKeyPath = QStringLiteral("values.librarySortIndex");
// Its address, not its value, identifies the sort observation: nibDidLoad registers with it and
// removeObservers must pass the same one.
int gSortContext;

QString text(const char* key) {
  return localizedString(QString::fromLatin1(key), QString::fromLatin1(controls::kMediaLibraryStrings));
}

}  // namespace

// One shared table of functions, created at first use. Its entries may be unset: beginExport and
// menuNeedsUpdate test the function they need before calling it.
MediaLibraryExportServices& mediaLibraryExportServices() {
  static MediaLibraryExportServices services;
  return services;
}

MovieEntrySortDescriptor librarySortDescriptor(qint64 sortIndex) { return movieEntrySortDescriptorForIndex(sortIndex); }

bool replaceFileAtomically(const QString& from, const QString& to, int* error) {
  *error = 0;
  // The usual case: within one file system rename swaps the file in a single step. Only EXDEV,
  // which means that the paths lie on different file systems, leads on to the copy; other errors
  // are final.
  if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
  if (errno != EXDEV) {
    *error = errno;
    return false;
  }
  // Another file system: a copy beside the destination, renamed over it when complete.
  QFile source(from);
  // QSaveFile writes to a temporary file and puts it in place of the destination in commit(). Each
  // early return below leaves without a commit, so the old destination stays as it was.
  QSaveFile target(to);
  if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly)) {
    *error = EIO;
    return false;
  }
  QByteArray chunk;
  // Copies in blocks of at most 1 << 20 = 1,048,576 bytes, so that a long movie is never held in
  // memory whole. A file of 2.5 MiB takes three reads, and a fourth, empty one ends the loop.
  while (!(chunk = source.read(1 << 20)).isEmpty())
    if (target.write(chunk) != chunk.size()) {
      // A short write is reported as ENOSPC, whatever its actual cause was.
      target.cancelWriting();
      *error = ENOSPC;
      return false;
    }
  // An empty read means either the end of the file or a read error, so the error state is checked
  // before the commit; otherwise a truncated copy could replace the destination.
  if (source.error() != QFile::NoError || !target.commit()) {
    *error = EIO;
    return false;
  }
  // The source goes last, once the copy is committed. Its removal does not affect the result,
  // since the destination is already complete.
  QFile::remove(from);
  return true;
}

namespace {
// The process's umask, read without changing it (Linux reports it in /proc since 4.7); where
// it cannot be read, set and restored at once.
mode_t currentUmask() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (!line.startsWith("Umask:")) continue;
      bool ok = false;
      const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
      if (ok) return mode_t(mask & 0777);
    }
  }
  // umask() returns the old mask only while setting a new one, hence the second call that puts the
  // old one back.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}
}  // namespace

bool giveOrdinaryPermissions(const QString& path) {
  // With a mask of 022 this is 0666 & ~022 = 0644: the owner reads and writes, the others read.
  if (::chmod(QFile::encodeName(path).constData(), 0666 & ~currentUmask()) == 0) return true;
  logCallError("chmod", errno);
  return false;
}

// ---- MediaLibraryTableModel ----------------------------------------------------------------------

MediaLibraryTableModel::MediaLibraryTableModel(MediaLibraryPane* pane, MovieLibraryDataSource& library)
    : pane_(pane), library_(library) {
  // A first pass in the default order, by display name ascending; nibDidLoad then applies the
  // user's order through setSortDescriptor.
  rows_ = sorted();
}

QList<Ref<MovieEntry>> MediaLibraryTableModel::sorted() const {
  // Counts the sorts made, and is mutable because sorting leaves the model's own rows alone. The
  // callers store the result in rows_, so painting a cell does not sort.
  ++sortPasses_;
  return library_.allEntriesSortedUsingDescriptors({sort_});
}

int MediaLibraryTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int MediaLibraryTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

// Null for a row outside the table, including the -1 of an invalid index. data(), renameRow and
// the preview methods rely on this instead of checking the range themselves.
Ref<MovieEntry> MediaLibraryTableModel::entryAt(int row) const {
  return row >= 0 && row < rows_.size() ? rows_.at(row) : nullptr;
}

// Finds an entry by identity, not by name or path, in a linear search; -1 when it is not among the
// rows.
int MediaLibraryTableModel::rowOf(const MovieEntry* entry) const {
  for (int i = 0; i < rows_.size(); ++i)
    if (rows_.at(i).get() == entry) return i;
  return -1;
}

QVariant MediaLibraryTableModel::data(const QModelIndex& index, int role) const {
  const auto entry = entryAt(index.row());
  if (!entry) return {};
  // The cell's represented object, every column.
  if (role == MovieEntryTableViewCell::kEntryRole) {
    // Asking for an entry whose details are not loaded yet moves it forward in the library's work,
    // so rows that are being looked at are served first. When details arrive, the metadata
    // notification leads to refresh().
    if (!entry->infoLoaded()) library_.prioritizeMovieEntry(*entry);
    return toVariant(entry);
  }
  if (index.column() == IconColumn && role == Qt::DecorationRole) return entry->previewImage();
  if (index.column() == MetaColumn && (role == Qt::DisplayRole || role == Qt::EditRole)) return entry->displayName();
  return {};
}

// Called when the cell editor commits. The model changes nothing itself: renameRow checks the
// name, renames the file and refreshes the rows, and its false tells the view that the edit was
// not taken.
bool MediaLibraryTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.column() != MetaColumn) return false;
  return pane_->renameRow(index.row(), value.toString());
}

Qt::ItemFlags MediaLibraryTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled;
  if (index.column() == MetaColumn) f |= Qt::ItemIsEditable;
  return f;
}

QStringList MediaLibraryTableModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* MediaLibraryTableModel::mimeData(const QModelIndexList&) const {
  // The selected movies, whichever rows the drag started on.
  auto* data = new QMimeData;
  pane_->writeMovies(pane_->selectedMovies(), data);
  return data;
}

void MediaLibraryTableModel::setSortDescriptor(const MovieEntrySortDescriptor& descriptor) {
  sort_ = descriptor;
  reload();
}

// A reset drops every index into the model, and with them the selection. Use refresh() where the
// selection should survive.
void MediaLibraryTableModel::reload() {
  beginResetModel();
  rows_ = sorted();
  endResetModel();
}

// Chooses the mildest update that fits: a reset when the number of entries differs, a layout
// change when the lists differ at equal length, and otherwise a plain repaint of all cells.
void MediaLibraryTableModel::refresh() {
  QList<Ref<MovieEntry>> next = sorted();
  if (next.size() != rows_.size()) {
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
    return;
  }
  if (next != rows_) {
    // The same entries in a new order: the selection follows its entries.
    emit layoutAboutToBeChanged();
    // Read after layoutAboutToBeChanged, because the selection model turns its selection into
    // persistent indexes in answer to that signal; a list taken earlier would miss them.
    const QModelIndexList before = persistentIndexList();
    QList<Ref<MovieEntry>> previous = rows_;
    rows_ = std::move(next);
    QModelIndexList after;
    for (const QModelIndex& index : before) {
      // Looks up which entry the index stood for in the old rows, then where that entry is now.
      // With rows A, B, C becoming B, C, A, an index on row 0 moves to row 2. An entry that was
      // exchanged for another yields -1, and its index becomes invalid.
      const int row = rowOf(previous.value(index.row()).get());
      after.append(row < 0 ? QModelIndex() : this->index(row, index.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
    return;
  }
  if (!rows_.isEmpty()) emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, 1));
}

// ---- MediaLibraryPane: set-up ----------------------------------------------------------------------

MediaLibraryPane::MediaLibraryPane(MovieLibraryDataSource& library, QObject* parent)
    : TavoluxBasePaneController(parent), library_(library) {
  // The desktop's real answers, which setEnvironment can replace. A name typed without an
  // extension gets the default suffix, and a dismissed panel gives an empty string, which the
  // exports take as a cancellation.
  environment_.savePanel = [](QWidget* parent, const QString& proposedName, const QString& extension) {
    QFileDialog panel(parent);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setDefaultSuffix(extension);
    panel.setNameFilter(QStringLiteral("*.") + extension);
    panel.selectFile(proposedName + QLatin1Char('.') + extension);
    return panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty() ? panel.selectedFiles().constFirst()
                                                                                   : QString();
  };
  environment_.openFile = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

MediaLibraryPane::~MediaLibraryPane() {
  releasePane();
  // The panel holds plain pointers to this object as its delegate and data source, so they are
  // taken back before the object goes.
  if (previewPanel_) endPreviewPanelControl(previewPanel_);
  if (PreviewPanel::sharedPreviewPanelExists() && PreviewPanel::sharedPreviewPanel()->currentController() == this)
    PreviewPanel::sharedPreviewPanel()->closePanel();
  // An export still running ends without a delegate to tell.
  if (compressor_) compressor_->cancel();
  // The export object is destroyed before its file is removed, so it no longer exists when the
  // path disappears. tempFile_ is empty when no export is under way.
  compressor_.reset();
  if (!tempFile_.isEmpty()) QFile::remove(tempFile_);
}

QWidget* MediaLibraryPane::loadView() {
  auto* view = new QWidget;
  view->setObjectName(nibName());
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(8, 8, 8, 8);
  tableView_ = new PXTableView(view);
  tableView_->setObjectName(QStringLiteral("tableView"));
  tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // No click or key starts an edit by itself; renameMovie and doubleClickAtIndex call edit()
  // explicitly. This leaves a double click on the thumbnail free for the preview.
  tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView_->setDragEnabled(true);
  tableView_->setDragDropMode(QAbstractItemView::DragOnly);
  tableView_->setDefaultDropAction(Qt::CopyAction);
  tableView_->horizontalHeader()->hide();
  tableView_->verticalHeader()->hide();
  tableView_->verticalHeader()->setDefaultSectionSize(80);
  tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  tableView_->setShowGrid(false);
  layout->addWidget(tableView_, 1);

  auto* buttons = new QHBoxLayout;
  exportButton_ = new QToolButton(view);
  exportButton_->setObjectName(QStringLiteral("exportButton"));
  exportButton_->setText(text("MediaLibrary_Export"));
  exportButton_->setPopupMode(QToolButton::InstantPopup);
  auto* exportMenu = new QMenu(exportButton_);
  // The order of these three actions matters: nibDidLoad finds the custom entry by its position,
  // 1, to attach its submenu.
  QAction* favorite = exportMenu->addAction(text("MediaLibrary_ExportFavorite"), this, [this] { exportFavorite(); });
  QAction* custom = exportMenu->addAction(text("MediaLibrary_ExportCustom"));
  QAction* youTube = exportMenu->addAction(text("MediaLibrary_ExportYouTube"), this, [this] { exportYouTube(); });
  exportButton_->setMenu(exportMenu);
  deleteButton_ = new QPushButton(text("MediaLibrary_Delete"), view);
  deleteButton_->setObjectName(QStringLiteral("deleteButton"));
  createCompositionButton_ = new QPushButton(text("MediaLibrary_CreateComposition"), view);
  createCompositionButton_->setObjectName(QStringLiteral("createCompositionButton"));
  QObject::connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteMovie(); });
  QObject::connect(createCompositionButton_, &QPushButton::clicked, this, [this] { createComposition(); });
  buttons->addWidget(exportButton_);
  buttons->addStretch(1);
  buttons->addWidget(createCompositionButton_);
  buttons->addWidget(deleteButton_);
  layout->addLayout(buttons);

  contextMenu_ = new QMenu(view);
  contextMenu_->setObjectName(QStringLiteral("contextMenu"));
  QAction* open = contextMenu_->addAction(text("MediaLibrary_Open"), this, [this] { openWithQT(); });
  QAction* rename = contextMenu_->addAction(text("MediaLibrary_Rename"), this, [this] { renameMovie(); });
  contextMenu_->addSeparator();
  QAction* favorite2 = contextMenu_->addAction(text("MediaLibrary_ExportFavorite"), this, [this] { exportFavorite(); });
  customExportContextMenuItem_ = contextMenu_->addAction(text("MediaLibrary_ExportCustom"));
  QAction* youTube2 = contextMenu_->addAction(text("MediaLibrary_ExportYouTube"), this, [this] { exportYouTube(); });
  contextMenu_->addSeparator();
  QAction* compose = contextMenu_->addAction(text("MediaLibrary_CreateComposition"), this, [this] { createComposition(); });
  QAction* trash = contextMenu_->addAction(text("MediaLibrary_Delete"), this, [this] { deleteMovie(); });
  // The actions that need a selection. validateAction disables whatever is not listed here, so a
  // new entry of either menu must be added to become usable.
  selectionActions_ = {favorite, custom, youTube, open, rename, favorite2, customExportContextMenuItem_, youTube2, compose, trash};
  QObject::connect(contextMenu_, &QMenu::aboutToShow, this, [this] {
    // Checked each time the menu opens, since the selection may have changed since. The loop
    // covers the menu's own entries, not those inside the custom submenu.
    for (QAction* a : contextMenu_->actions()) a->setEnabled(validateAction(a));
  });
  QObject::connect(exportMenu, &QMenu::aboutToShow, this, [this, exportMenu] {
    for (QAction* a : exportMenu->actions()) a->setEnabled(validateAction(a));
  });

  // The progress sheet.
  progressSheet_ = new QDialog(view);
  progressSheet_->setObjectName(QStringLiteral("progressSheet"));
  // Blocks the pane's window while it is shown, but open() returns at once, so the export's calls
  // still reach the pane.
  progressSheet_->setWindowModality(Qt::WindowModal);
  auto* sheet = new QVBoxLayout(progressSheet_);
  progressBar_ = new QProgressBar(progressSheet_);
  progressBar_->setRange(0, 100);
  progressBar_->setMinimumWidth(300);
  exportCancelButton_ = new QPushButton(text("MediaLibrary_Cancel"), progressSheet_);
  QObject::connect(exportCancelButton_, &QPushButton::clicked, this, [this] { cancelClicked(); });
  sheet->addWidget(progressBar_);
  sheet->addWidget(exportCancelButton_, 0, Qt::AlignRight);
  return view;
}

void MediaLibraryPane::nibDidLoad() {
  model_ = new MediaLibraryTableModel(this, library_);
  // The table owns the model, so the two are destroyed together; model_ is a plain pointer that
  // deletes nothing.
  model_->setParent(tableView_);
  tableView_->setModel(model_);
  iconCell_ = new CrispImageCell(tableView_);
  iconCell_->setInset(5.0f);
  metaCell_ = new MovieEntryTableViewCell(tableView_);
  tableView_->setItemDelegateForColumn(MediaLibraryTableModel::IconColumn, iconCell_);
  tableView_->setItemDelegateForColumn(MediaLibraryTableModel::MetaColumn, metaCell_);
  tableView_->horizontalHeader()->resizeSection(MediaLibraryTableModel::IconColumn, 130);
  tableView_->horizontalHeader()->setStretchLastSection(true);
  tableView_->menuForRow = [this](int row) { return menuForRow(row); };
  tableView_->keyPressed = [this](PXTableView* table, QKeyEvent* event) { return tableViewKeyPressed(table, event); };

  auto& center = NotificationCenter::defaultCenter();
  center.addObserver(this, kMovieCacheMetadataChangedNotification, nullptr, [this](const Notification&) { moviesChanged(); });
  center.addObserver(this, kMovieCacheNumberMoviesChangedNotification, nullptr,
                     [this](const Notification&) { movieNumberChanged(); });
  // Has to follow setModel, which creates the selection model; a connection made earlier would be
  // to another object or to none.
  QObject::connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   [this] { tableViewSelectionChanged(); });
  // Nothing is selected at the start and no selection change has been signalled, so the buttons
  // are set by hand.
  exportButton_->setEnabled(false);
  deleteButton_->setEnabled(false);
  createCompositionButton_->setEnabled(false);

  customExportMenu_ = new QMenu(exportButton_);
  // Position 1 is the custom entry: loadView adds favorite at 0, custom at 1 and YouTube at 2.
  exportButton_->menu()->actions().at(1)->setMenu(customExportMenu_);
  customExportContextMenu_ = new QMenu(contextMenu_);
  customExportContextMenuItem_->setMenu(customExportContextMenu_);
  // Both custom submenus are filled as they open, because their contents depend on the movie
  // selected at that moment.
  QObject::connect(customExportMenu_, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(customExportMenu_); });
  QObject::connect(customExportContextMenu_, &QMenu::aboutToShow, this,
                   [this] { menuNeedsUpdate(customExportContextMenu_); });

  model_->setSortDescriptor(librarySortDescriptor(UserDefaults::standardUserDefaults().integerForKey(kSortIndexKey)));
  UserDefaultsController::sharedUserDefaultsController()->addObserver(
      this, kSortIndexKeyPath, ObservingNew, &gSortContext,
      [this](const QString&, Object*, const KeyValueChange&, void*) { sortIndexChanged(); });
  observing_ = true;
  QObject::connect(tableView_, &PXTableView::doubleAction, this, [this] { doubleClickAtIndex(true); });
}

void MediaLibraryPane::removeObservers() {
  // Makes a second call harmless, and also a call for a pane whose nibDidLoad never ran.
  if (!observing_) return;
  observing_ = false;
  UserDefaultsController::sharedUserDefaultsController()->removeObserver(this, kSortIndexKeyPath, &gSortContext);
  NotificationCenter::defaultCenter().removeObserver(this);
}

void MediaLibraryPane::paneWillClose() {
  // Detaches the panel from this pane but keeps previewPanel_, so that endPreviewPanelControl can
  // still finish the handover later.
  if (previewPanel_) {
    previewPanel_->setDelegate(nullptr);
    previewPanel_->setDataSource(nullptr);
  }
}

// ---- notifications ---------------------------------------------------------------------------------

void MediaLibraryPane::moviesChanged() {
  model_->refresh();
  if (previewPanel_) previewPanel_->reloadData();
}

void MediaLibraryPane::movieNumberChanged() {
  model_->reload();
  // A model reset clears the selection without a selectionChanged signal, so the buttons are
  // brought up to date here; without this call they would stay enabled with nothing selected.
  tableViewSelectionChanged();
}

void MediaLibraryPane::sortIndexChanged() {
  model_->setSortDescriptor(librarySortDescriptor(UserDefaults::standardUserDefaults().integerForKey(kSortIndexKey)));
}

// ---- selection, menus, keys --------------------------------------------------------------------------

QList<Ref<MovieEntry>> MediaLibraryPane::selectedMovies() const {
  QList<Ref<MovieEntry>> movies;
  if (!tableView_ || !tableView_->selectionModel()) return movies;
  QModelIndexList rows = tableView_->selectionModel()->selectedRows();
  // selectedRows() does not promise table order. Rows picked as 5 and then 2 come out as 2, 5, so
  // constFirst() in the callers is the topmost selected movie.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& index : rows)
    if (auto entry = model_->entryAt(index.row())) movies.append(entry);
  return movies;
}

void MediaLibraryPane::tableViewSelectionChanged() {
  const qsizetype n = selectedMovies().size();
  exportButton_->setEnabled(n >= 1);
  deleteButton_->setEnabled(n >= 1);
  // A composition starts from one movie, so this button needs exactly one row, where the other two
  // accept several.
  createCompositionButton_->setEnabled(n == 1);
}

bool MediaLibraryPane::validateAction(QAction* action) const {
  return selectionActions_.contains(action) && !selectedMovies().isEmpty();
}

QMenu* MediaLibraryPane::menuForRow(int) {
  for (QAction* a : contextMenu_->actions()) a->setEnabled(validateAction(a));
  return contextMenu_;
}

bool MediaLibraryPane::tableViewKeyPressed(PXTableView*, QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    doubleClickAtIndex(false);
    return false;
  }
  return true;
}

void MediaLibraryPane::menuNeedsUpdate(QMenu* menu) {
  // Rebuilt from nothing at each opening. With no selection or no availableComponents function the
  // menu stays empty.
  menu->clear();
  const auto movies = selectedMovies();
  const auto& services = mediaLibraryExportServices();
  if (movies.isEmpty() || !services.availableComponents) return;
  QVariantList components = services.availableComponents(movies.constFirst()->path());
  // Sorted by name without regard to case; the stable sort keeps components of equal name in the
  // order in which the service gave them.
  std::stable_sort(components.begin(), components.end(), [](const QVariant& a, const QVariant& b) {
    return compareLocalizedCaseInsensitive(a.toMap().value("name").toString(), b.toMap().value("name").toString()) < 0;
  });
  for (const QVariant& c : components) {
    const QVariantMap component = c.toMap();
    // Copied into the action's lambda, because the component list is local and is gone by the time
    // the user picks an entry.
    const QByteArray description = component.value(QStringLiteral("componentDescription")).toByteArray();
    QAction* item = menu->addAction(component.value(QStringLiteral("name")).toString(), this,
                                    [this, description] { exportUsingComponent(description); });
    item->setData(description);
  }
}

void MediaLibraryPane::writeMovies(const QList<Ref<MovieEntry>>& movies, QMimeData* pasteboard) const {
  QList<QUrl> urls;
  for (const auto& movie : movies) urls.append(QUrl::fromLocalFile(movie->path()));
  pasteboard->setUrls(urls);
}

bool MediaLibraryPane::isValidRequestForSendType(const QString& sendType, const QString&) {
  return !selectedMovies().isEmpty() && sendType == QLatin1String("text/uri-list");
}

bool MediaLibraryPane::writeSelectionToPasteboard(QMimeData* pasteboard, const QStringList& types) {
  if (!types.contains(QStringLiteral("text/uri-list"))) return false;
  writeMovies(selectedMovies(), pasteboard);
  return true;
}

// ---- actions -----------------------------------------------------------------------------------------

void MediaLibraryPane::openWithQT() {
  // A movie that fails to open is logged and the loop goes on to the next.
  for (const auto& movie : selectedMovies())
    if (!environment_.openFile(movie->path())) logLine(QStringLiteral("opening %1 failed").arg(movie->path()));
}

void MediaLibraryPane::renameMovie() {
  const auto rows = tableView_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  // The edit goes to the name column whichever cell was clicked, since flags() makes no other
  // column editable. Committing it ends in renameRow.
  const QModelIndex index = model_->index(rows.constLast().row(), MediaLibraryTableModel::MetaColumn);
  tableView_->setCurrentIndex(index);
  tableView_->edit(index);
}

void MediaLibraryPane::createComposition() {
  const auto movies = selectedMovies();
  if (movies.isEmpty()) return;
  if (ApplicationDelegate* delegate = applicationDelegate())
    delegate->createCompositionFromMovieAtPath(movies.constFirst()->path());
  else
    logLine(QStringLiteral("no application delegate creates a composition from %1").arg(movies.constFirst()->path()));
}

void MediaLibraryPane::deleteMovie() {
  // The selection is copied before the loop, and a failure is reported for that movie without
  // stopping the others. No row is removed here: the scan afterwards brings the library in line
  // with the disk.
  for (const auto& movie : selectedMovies())
    if (!moveToTrash(movie->path()))
      runAlertPanel(text("MediaLibrary_TrashFailed_Title"),
                    formatString(text("MediaLibrary_TrashFailed_Message"), {movie->displayName()}), text("OK"));
  tableView_->clearSelection();
  library_.doScan();
}

void MediaLibraryPane::cancelClicked() {
  if (compressor_) compressor_->cancel();
}

void MediaLibraryPane::doubleClickAtIndex(bool fromTable) {
  // A double click outside the thumbnail column edits the clicked cell. One that hit no cell
  // reports a negative row or column and does nothing. Thumbnail clicks and the space key go on to
  // the preview below.
  if (fromTable && tableView_->clickedColumn() != MediaLibraryTableModel::IconColumn) {
    const int row = tableView_->clickedRow();
    if (row >= 0 && tableView_->clickedColumn() >= 0) {
      const QModelIndex index = model_->index(row, tableView_->clickedColumn());
      tableView_->setCurrentIndex(index);
      tableView_->edit(index);
    }
    return;
  }
  // The preview needs both the system level and a selection; otherwise the movies go to their
  // default application.
  if (System::isAtLeast(10, 7) && !tableView_->selectionModel()->selectedRows().isEmpty()) {
    PreviewPanel::sharedPreviewPanel()->makeKeyAndOrderFront(this, tableView_);
    return;
  }
  openWithQT();
}

bool MediaLibraryPane::renameRow(int row, const QString& typedName) {
  const auto entry = model_->entryAt(row);
  if (!entry) return false;
  const QString name = isValidFilename(typedName) ? typedName : validFileName(typedName);
  // An empty or unchanged name ends here quietly, without the beep that marks a refused one.
  if (name.isEmpty() || name == entry->displayName()) return false;
  const QString oldPath = entry->path();
  // The file stays in its folder: "/movies/a.mp4" renamed to "b.mp4" becomes "/movies/b.mp4".
  const QString newPath = QFileInfo(oldPath).dir().filePath(name);
  // Another file or recording of that name is never replaced.
  if (QFileInfo::exists(newPath) || library_.entryForPath(newPath)) {
    logLine(QStringLiteral("rename of %1 to %2 refused: the name is taken").arg(oldPath, name));
    systemBeep();
    return false;
  }
  if (!QFile::rename(oldPath, newPath)) {
    logLine(QStringLiteral("QFile::rename(%1, %2) failed").arg(oldPath, newPath));
    systemBeep();
    return false;
  }
  if (!library_.renameEntry(*entry, name)) return false;
  // The new name can change the row's place in the order; refresh() moves the row and its
  // selection together.
  model_->refresh();
  return true;
}

// ---- exports -----------------------------------------------------------------------------------------

Ref<MovieEntry> MediaLibraryPane::exportedMovie() const {
  // With several rows selected, the one added to the selection last.
  QItemSelectionModel* selection = tableView_->selectionModel();
  // The current cell can lie in an unselected row, for instance after its selection was toggled
  // off, so it counts only while its row is selected. Without any selection the result is null,
  // which beginExport refuses.
  const QModelIndex current = selection->currentIndex();
  if (current.isValid() && selection->isRowSelected(current.row(), QModelIndex())) return model_->entryAt(current.row());
  const auto rows = selection->selectedRows();
  return rows.isEmpty() ? nullptr : model_->entryAt(rows.constLast().row());
}

bool MediaLibraryPane::beginExport(const Ref<MovieEntry>& movie) {
  const auto& services = mediaLibraryExportServices();
  // A set compressor_ means that an export is under way, so a second one is refused, also while
  // the save panel of the first is open.
  if (!movie || compressor_ || !services.create) return false;
  // A random name in the temporary directory keeps exports from meeting each other's files. The
  // user's chosen path is not touched until endExport.
  tempFile_ = QDir(QDir::tempPath()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
  compressor_ = services.create(movie->path(), tempFile_, this);
  if (!compressor_) {
    tempFile_.clear();
    return false;
  }
  compressor_->setDialogParent(view() ? view()->window() : nullptr);
  // Clears what an earlier export may have left, so that an old pending end cannot finish this
  // one.
  abandoned_ = false;
  pendingEnd_ = End::None;
  return true;
}

QString MediaLibraryPane::runSavePanel(const Ref<MovieEntry>& movie, const QString& extension) {
  // Drops the last suffix only, "talk.v2.mov" becoming "talk.v2"; the panel adds the extension of
  // the export format.
  const QString proposed = QFileInfo(movie->displayName()).completeBaseName();
  // The modal panel runs its own event loop, so the export can report its end before this call
  // returns. The flag makes endExport put that report aside.
  savePanelOpen_ = true;
  const QString chosen = environment_.savePanel(view() ? view()->window() : nullptr, proposed, extension);
  savePanelOpen_ = false;
  return chosen;
}

void MediaLibraryPane::exportWithSetting(int target) {
  if (target != 2 && target != 3) return;  // no preset: the custom choices are the submenu's
  const auto movie = exportedMovie();
  if (!beginExport(movie)) return;
  // The export starts before the panel opens and works on while the user picks a name. That is why
  // this method has to deal with an end that has already arrived.
  if (!compressor_->doExportForTarget(target)) {
    releaseExport();
    return;
  }
  const QString chosen = runSavePanel(movie, compressor_->fileExtension());
  if (chosen.isEmpty()) {
    // Abandoned: the export is cancelled and ends in removing its file.
    abandoned_ = true;
    // With abandoned_ set first, even a finished export is discarded: endExport deletes its file
    // rather than moving it. If it is still running, it is cancelled and its own report leads to
    // the same clean-up.
    if (pendingEnd_ != End::None) {
      endExport(pendingEnd_, pendingCode_);
    } else {
      compressor_->cancel();
    }
    return;
  }
  finalName_ = chosen;
  // Example: the export finishes while the panel is open, pendingEnd_ is Finished, and the user
  // picks a path. finalName_ is set by now, so this call moves the file there and the progress
  // sheet never appears.
  if (pendingEnd_ != End::None) {
    endExport(pendingEnd_, pendingCode_);
    return;
  }
  // Opened from the event loop after this method has returned; if the export ends before that,
  // openProgressSheet finds no compressor_ and does nothing.
  QMetaObject::invokeMethod(this, [this] { openProgressSheet(); }, Qt::QueuedConnection);
}

void MediaLibraryPane::exportUsingComponent(const QByteArray& componentDescription) {
  const auto movie = exportedMovie();
  if (!beginExport(movie)) return;
  // The panel comes before the export starts: the component itself names its files' extension.
  const QString chosen = runSavePanel(movie, compressor_->fileExtensionForComponent(componentDescription));
  if (chosen.isEmpty()) {
    releaseExport();
    return;
  }
  // Set before the export starts, because endExport needs the destination even if the end is
  // reported at once.
  finalName_ = chosen;
  if (!compressor_->doExportWithComponentDescriptionData(componentDescription)) {
    releaseExport();
    return;
  }
  QMetaObject::invokeMethod(this, [this] { openProgressSheet(); }, Qt::QueuedConnection);
}

void MediaLibraryPane::openProgressSheet() {
  if (!compressor_ || abandoned_) return;  // the export has ended meanwhile
  progressBar_->setValue(0);
  compressor_->setProgressBar(progressBar_, exportCancelButton_);
  progressSheet_->open();
}

void MediaLibraryPane::exportFinished() { endExport(End::Finished, 0); }
void MediaLibraryPane::exportCanceled() { endExport(End::Canceled, 0); }
void MediaLibraryPane::exportError(int32_t code) { endExport(End::Error, code); }

void MediaLibraryPane::endExport(End end, int32_t code) {
  // An end that arrives after the export was released is ignored.
  if (!compressor_) return;
  if (savePanelOpen_) {
    // The destination is not known yet: the end waits for the save panel.
    pendingEnd_ = end;
    pendingCode_ = code;
    return;
  }
  pendingEnd_ = End::None;
  progressSheet_->hide();
  if (end == End::Finished && !abandoned_ && !finalName_.isEmpty()) {
    int error = 0;
    if (replaceFileAtomically(tempFile_, finalName_, &error)) {
      // The path no longer names a file of ours; clearing it keeps the removal below from acting
      // on it.
      tempFile_.clear();
      giveOrdinaryPermissions(finalName_);
    } else {
      logCallError("replace the export destination", error);
      runAlertPanel(text("_Export_Error_Title"), formatString(text("_Export_Error_Message"), {error}), text("OK"));
    }
  } else if (end == End::Error && !abandoned_) {
    QFile::remove(tempFile_);
    tempFile_.clear();
    runAlertPanel(text("_Export_Error_Title"), formatString(text("_Export_Error_Message"), {code}), text("OK"));
  }
  // Reached with a path by cancelled and abandoned exports: a successful move and a reported error
  // have both cleared it above.
  if (!tempFile_.isEmpty() && (end != End::Finished || abandoned_)) QFile::remove(tempFile_);
  // This destroys the export object, so an export that calls the delegate directly is gone when
  // that call returns.
  releaseExport();
}

// Resets the state so that beginExport accepts a new movie. It forgets the temporary path without
// deleting the file, so a caller that wants it removed does so first.
void MediaLibraryPane::releaseExport() {
  compressor_.reset();
  tempFile_.clear();
  finalName_.clear();
  abandoned_ = false;
}

// ---- preview panel -------------------------------------------------------------------------------

bool MediaLibraryPane::acceptsPreviewPanelControl(PreviewPanel*) { return System::isAtLeast(10, 7); }

void MediaLibraryPane::beginPreviewPanelControl(PreviewPanel* panel) {
  previewPanel_ = panel;
  panel->setDelegate(this);
  panel->setDataSource(this);
  const auto rows = tableView_->selectionModel()->selectedRows();
  const QModelIndex current = tableView_->selectionModel()->currentIndex();
  // Preview indexes are table rows: the panel starts at the current row, else at the first
  // selected one, else at 0.
  panel->setCurrentPreviewItemIndex(current.isValid() ? current.row() : rows.isEmpty() ? 0 : rows.constFirst().row());
}

void MediaLibraryPane::endPreviewPanelControl(PreviewPanel* panel) {
  // Another controller may have taken the panel over meanwhile, so its pointers are cleared only
  // where they still lead to this pane.
  if (panel->delegate() == this) panel->setDelegate(nullptr);
  if (panel->dataSource() == this) panel->setDataSource(nullptr);
  previewPanel_ = nullptr;
}

int MediaLibraryPane::numberOfPreviewItemsInPreviewPanel(PreviewPanel*) { return int(library_.numberOfMovies()); }

PreviewItem MediaLibraryPane::previewPanelPreviewItemAtIndex(PreviewPanel*, int index) {
  // An index past the rows gives an empty item, which matters because the item count comes from
  // the library and not from the model's rows.
  const auto entry = model_->entryAt(index);
  if (!entry) return {};
  const QString path = entry->path();
  // The picture function holds a copy of the path, so it stays usable after the entry or the pane
  // is gone.
  return {entry->previewItemURL(), entry->displayName(), [path] { return libraryMoviePicture(path); }};
}

bool MediaLibraryPane::previewPanelHandleEvent(PreviewPanel*, QKeyEvent*) {
  // Every key is the panel's own (the Part's YES: the panel handles it).
  return false;
}

QRect MediaLibraryPane::previewPanelSourceFrameOnScreenForPreviewItem(PreviewPanel*, int index) {
  QWidget* window = tableView_->window();
  const auto entry = model_->entryAt(index);
  const int row = entry ? model_->rowOf(entry.get()) : -1;
  // Without a row to start from, the window's frame serves as the source rectangle.
  if (row < 0) {
    logLine(QStringLiteral("index not found!"));
    return window->frameGeometry();
  }
  const QRect cell = tableView_->visualRect(model_->index(row, 0));
  // visualRect is relative to the viewport, so its corner is mapped through the viewport to reach
  // screen coordinates; the size carries over unchanged.
  return QRect(tableView_->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

}  // namespace tvx
