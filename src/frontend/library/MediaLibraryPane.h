#pragma once
// The media library pane: a table of the movie library's recordings (a thumbnail column "icon"
// and the entry cell's column "meta"), from which the user opens, previews, renames, trashes,
// drags and exports recordings and starts a composition from one.
//
// Rows are the library's entries in the order of the user default "librarySortIndex" (0 or an
// unknown value: by name; 1: oldest first; 2: newest first), sorted once per change of the
// library or of the order, not per cell.
//
// Exports: the pane creates and alone owns the export of one movie at a time; the export writes
// a temporary file that replaces the chosen destination atomically when it has finished. An end
// of the export that arrives while the save panel is still open waits until the panel closes.

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "frontend/TavoluxBasePaneController.h"
#include "frontend/library/MediaLibraryExport.h"
#include "library/MovieLibraryDataSource.h"
#include "platform/ui/PreviewPanel.h"

class QDialog;
class QMenu;
class QMimeData;
class QProgressBar;
class QPushButton;
class QToolButton;
class QAction;

namespace tvx {

class CrispImageCell;
class MediaLibraryPane;
class MovieEntryTableViewCell;
class PXTableView;

// The sort descriptor of a "librarySortIndex" value.
MovieEntrySortDescriptor librarySortDescriptor(qint64 sortIndex);
// Moves `from` over `to` so that `to` is either the old or the new file at every moment:
// a rename, or across file systems a copy to a temporary sibling of `to` and a rename. False
// with `error` (an errno) when it could not; `to` is then unchanged.
bool replaceFileAtomically(const QString& from, const QString& to, int* error);
// Gives the file the permissions a newly made file of the user has (0666 less the umask); the
// export's temporary file is private until it becomes the user's. False (logged) on failure.
bool giveOrdinaryPermissions(const QString& path);

class MediaLibraryTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { IconColumn = 0, MetaColumn = 1 };
  MediaLibraryTableModel(MediaLibraryPane* pane, MovieLibraryDataSource& library);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

  void setSortDescriptor(const MovieEntrySortDescriptor& descriptor);
  // The library's entry count changed: the rows are taken afresh.
  void reload();
  // Entries were filled: the rows are redrawn, re-sorted when their order changed.
  void refresh();
  const QList<Ref<MovieEntry>>& entries() const { return rows_; }
  Ref<MovieEntry> entryAt(int row) const;
  int rowOf(const MovieEntry* entry) const;
  int sortPasses() const { return sortPasses_; }

 private:
  QList<Ref<MovieEntry>> sorted() const;
  MediaLibraryPane* pane_;
  MovieLibraryDataSource& library_;
  MovieEntrySortDescriptor sort_{QStringLiteral("displayName"), true};
  QList<Ref<MovieEntry>> rows_;
  mutable int sortPasses_ = 0;
};

class MediaLibraryPane : public TavoluxBasePaneController,
                         public MediaLibraryExportDelegate,
                         public PreviewPanelController,
                         public PreviewPanelDataSource,
                         public PreviewPanelDelegate {
  Q_OBJECT
 public:
  // What the pane asks of the desktop; tests put their own answers in place.
  struct Environment {
    // A modal save panel: the chosen path, or empty when dismissed.
    std::function<QString(QWidget* parent, const QString& proposedName, const QString& extension)> savePanel;
    // Opens a file in its default application.
    std::function<bool(const QString& path)> openFile;
  };

  explicit MediaLibraryPane(MovieLibraryDataSource& library = MovieLibraryDataSource::sharedInstance(),
                            QObject* parent = nullptr);
  ~MediaLibraryPane() override;
  void setEnvironment(Environment environment) { environment_ = std::move(environment); }

  QString nibName() const override { return QStringLiteral("MediaLibrary"); }
  void paneWillClose() override;
  bool isValidRequestForSendType(const QString& sendType, const QString& returnType) override;
  bool writeSelectionToPasteboard(QMimeData* pasteboard, const QStringList& types) override;

  // ---- actions ----
  void exportFavorite() { exportWithSetting(3); }
  void exportYouTube() { exportWithSetting(2); }
  void exportCustom() { exportWithSetting(0); }
  void exportWithSetting(int target);
  void exportUsingComponent(const QByteArray& componentDescription);
  void openWithQT();
  void renameMovie();
  void createComposition();
  void deleteMovie();
  void cancelClicked();
  // A double click of the table (`fromTable`) or the space key.
  void doubleClickAtIndex(bool fromTable);

  // ---- table ----
  QList<Ref<MovieEntry>> selectedMovies() const;
  // Renames the row's movie to the typed name (its valid form); false when nothing changed.
  bool renameRow(int row, const QString& typedName);
  bool tableViewKeyPressed(PXTableView* table, QKeyEvent* event);
  QMenu* menuForRow(int row);
  // Rebuilds a custom export menu for the selected movie.
  void menuNeedsUpdate(QMenu* menu);
  void writeMovies(const QList<Ref<MovieEntry>>& movies, QMimeData* pasteboard) const;
  // Menu and button state for the current selection.
  bool validateAction(QAction* action) const;
  void tableViewSelectionChanged();

  // ---- preview panel ----
  bool acceptsPreviewPanelControl(PreviewPanel* panel) override;
  void beginPreviewPanelControl(PreviewPanel* panel) override;
  void endPreviewPanelControl(PreviewPanel* panel) override;
  int numberOfPreviewItemsInPreviewPanel(PreviewPanel* panel) override;
  PreviewItem previewPanelPreviewItemAtIndex(PreviewPanel* panel, int index) override;
  bool previewPanelHandleEvent(PreviewPanel* panel, QKeyEvent* event) override;
  QRect previewPanelSourceFrameOnScreenForPreviewItem(PreviewPanel* panel, int index) override;

  // ---- export delegate ----
  void exportFinished() override;
  void exportCanceled() override;
  void exportError(int32_t code) override;

  // ---- for views and tests ----
  PXTableView* tableView() const { return tableView_; }
  MediaLibraryTableModel* model() const { return model_; }
  MovieEntryTableViewCell* metaCell() const { return metaCell_; }
  QToolButton* exportButton() const { return exportButton_; }
  QPushButton* deleteButton() const { return deleteButton_; }
  QPushButton* createCompositionButton() const { return createCompositionButton_; }
  QMenu* contextMenu() const { return contextMenu_; }
  QMenu* customExportMenu() const { return customExportMenu_; }
  QMenu* customExportContextMenu() const { return customExportContextMenu_; }
  QDialog* progressSheet() const { return progressSheet_; }
  QProgressBar* progressBar() const { return progressBar_; }
  bool isExporting() const { return compressor_ != nullptr; }
  QString tempFile() const { return tempFile_; }
  QString finalName() const { return finalName_; }
  PreviewPanel* previewPanel() const { return previewPanel_; }

 protected:
  QWidget* loadView() override;
  void nibDidLoad() override;
  void removeObservers() override;

 private:
  enum class End { None, Finished, Canceled, Error };
  void moviesChanged();
  void movieNumberChanged();
  void sortIndexChanged();
  Ref<MovieEntry> exportedMovie() const;
  bool beginExport(const Ref<MovieEntry>& movie);
  void openProgressSheet();
  void endExport(End end, int32_t code);
  void releaseExport();
  // The save panel for the movie's export, its files named with `extension`.
  QString runSavePanel(const Ref<MovieEntry>& movie, const QString& extension);

  MovieLibraryDataSource& library_;
  Environment environment_;

  QMenu* contextMenu_ = nullptr;
  PXTableView* tableView_ = nullptr;
  QToolButton* exportButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* createCompositionButton_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QDialog* progressSheet_ = nullptr;
  QPushButton* exportCancelButton_ = nullptr;
  QAction* customExportContextMenuItem_ = nullptr;
  std::unique_ptr<MediaLibraryExport> compressor_;
  QString tempFile_;
  QString finalName_;
  QMenu* customExportMenu_ = nullptr;
  QMenu* customExportContextMenu_ = nullptr;
  PreviewPanel* previewPanel_ = nullptr;

  MediaLibraryTableModel* model_ = nullptr;
  MovieEntryTableViewCell* metaCell_ = nullptr;
  CrispImageCell* iconCell_ = nullptr;
  QList<QAction*> selectionActions_;
  bool savePanelOpen_ = false;
  bool abandoned_ = false;  // the save panel was dismissed: the export only ends
  End pendingEnd_ = End::None;
  int32_t pendingCode_ = 0;
  bool observing_ = false;
};

}  // namespace tvx
