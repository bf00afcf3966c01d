/*
 * Runs two pop-overs that edit the composition: one renames an object, the other lists chapter
 * marks and deletes the selected one. In the name editor, Return writes the name to the object,
 * the object's change notice comes back through an observer, and that notice closes the window. In
 * the chapter-mark overview, the table is only a copy of the rows held by overview_, and
 * selections are passed to it by row number, so the table is rebuilt after a deletion. Both
 * windows create a watcher that can close them and stop it before closing.
 */
#include "editor/popovers/view/NamePopovers.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "composition/ChapterMarkPresentation.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/controls/view/Controls.h"
#include "editor/popovers/view/PopoverSupport.h"
#include "platform/foundation/Strings.h"

namespace tvx {

namespace {
// The one key under which the name is read, observed and written; the observer must use the same
// key as commit(), or committing would not close the editor.
const QString kName = QStringLiteral("name");
}  // namespace

// ---- the name editor ---------------------------------------------------------------------------

void NameInspectorWindowController::registerNib() {
  static const bool registered = [] {
    PXInspectorWindow::registerNib(QStringLiteral("ChapterMarkInspectorWindow"), [](PXInspectorWindow& owner) {
      auto* root = new QWidget;
      root->resize(220, 56);
      auto* layout = new QVBoxLayout(root);
      // The close widget sits in the top band.
      layout->setContentsMargins(12, 22, 12, 8);
      auto* field = new QLineEdit(root);
      field->setObjectName(QStringLiteral("nameField"));
      layout->addWidget(field);
      if (auto* w = qobject_cast<NameInspectorWindowController*>(&owner)) w->nameField_ = field;
      return root;
    });
    return true;
  }();
  (void)registered;
}

// The observer's handler captures this window, so it must be removed even if the window is
// destroyed without being closed.
NameInspectorWindowController::~NameInspectorWindowController() { stopObserving(); }

// Answers false without an object, or when the base class fails or no field was built. The
// observer is added only after these checks, so a failed call leaves nothing to remove.
bool NameInspectorWindowController::initWithOriginPoint(Point origin, int direction, const ObjectRef& renameObject,
                                                        CompositionDocument* document) {
  if (!renameObject) return false;
  registerNib();
  if (!PXInspectorWindow::initWithOriginPoint(origin, direction, document) || !nameField_) return false;
  renameObject_ = renameObject;
  watch_ = new popovers::ResignKeyWatcher(this, [this] { closeCurrentInspector(nullptr); });
  inspectorContentView()->setDrawsCloseWidget(true);
  nameField_->setText(renameObject->valueForKey(kName).toString());
  nameField_->selectAll();
  // Any change of the name (the one committed here, or one made elsewhere) ends the editing.
  renameObject->addObserver(this, kName, ObservingNew, nullptr,
                            [this](const QString&, Object*, const KeyValueChange&, void*) {
                              // Closing removes this very observer, so it is queued until the
                              // notification has finished. With this window as context, Qt drops
                              // the queued call if the window is destroyed first.
                              QMetaObject::invokeMethod(this, [this] { closeCurrentInspector(nullptr); },
                                                        Qt::QueuedConnection);
                            });
  observing_ = true;
  connect(nameField_, &QLineEdit::returnPressed, this, &NameInspectorWindowController::commit);
  setFocusProxy(nameField_);
  return true;
}

void NameInspectorWindowController::commit() {
  // The object is held weakly and may have gone while the editor was open; there is then nothing
  // to rename.
  const auto object = renameObject_.lock();
  if (!object) {
    closeCurrentInspector(nullptr);
    return;
  }
  const QString typed = nameField_->text();
  // An unchanged name records no undo step; the editing ends all the same.
  if (typed == object->valueForKey(kName).toString()) {
    closeCurrentInspector(nullptr);
    return;
  }
  // No close call is needed here: the write triggers the observer, which queues the closing.
  object->setValueForKey(typed, kName);
}

// May be called repeatedly: closing calls it and so does the destructor, and the flag lets only
// the first call remove the observer.
void NameInspectorWindowController::stopObserving() {
  if (!observing_) return;
  observing_ = false;
  if (auto object = renameObject_.lock()) object->removeObserver(this, kName);
}

void NameInspectorWindowController::closeCurrentInspector(QObject* sender) {
  // Stopped first, so that losing the keyboard while closing does not ask for a second close.
  if (watch_) watch_->stop();
  stopObserving();
  PXInspectorWindow::closeCurrentInspector(sender);
}

// ---- the chapter-mark overview -----------------------------------------------------------------

void ChapterMarkOverviewInspectorWindowController::registerNib() {
  static const bool registered = [] {
    PXInspectorWindow::registerNib(QStringLiteral("ChapterMarkOverview"), [](PXInspectorWindow& owner) {
      auto* root = new QWidget;
      root->resize(280, 200);
      root->setStyleSheet(popovers::darkControlsStyleSheet());
      auto* layout = new QVBoxLayout(root);
      layout->setContentsMargins(10, 22, 10, 8);
      auto* table = new AquaSelectionTableView(root);
      table->setObjectName(QStringLiteral("tableView"));
      table->setSelectionBehavior(QAbstractItemView::SelectRows);
      table->setSelectionMode(QAbstractItemView::SingleSelection);
      table->setEditTriggers(QAbstractItemView::NoEditTriggers);
      table->verticalHeader()->hide();
      table->horizontalHeader()->setStretchLastSection(true);
      layout->addWidget(table);
      auto* remove = new QPushButton(localizedString(QStringLiteral("ChapterMarkOverview_Delete")), root);
      remove->setObjectName(QStringLiteral("deleteButton"));
      layout->addWidget(remove, 0, Qt::AlignRight);
      // Both pointers are set together, so initWithOriginPoint needs to check only the table
      // before it uses the button.
      if (auto* w = qobject_cast<ChapterMarkOverviewInspectorWindowController*>(&owner)) {
        w->tableView_ = table;
        w->deleteButton_ = remove;
      }
      return root;
    });
    return true;
  }();
  (void)registered;
}

ChapterMarkOverviewInspectorWindowController::~ChapterMarkOverviewInspectorWindowController() = default;

bool ChapterMarkOverviewInspectorWindowController::initWithOriginPoint(
    Point origin, int direction, const Ref<CompositionObjectsContainer>& container) {
  if (!container) return false;
  registerNib();
  const auto document = container->document();
  if (!PXInspectorWindow::initWithOriginPoint(origin, direction, document.get()) || !tableView_) return false;
  watch_ = new popovers::ResignKeyWatcher(this, [this] { closeCurrentInspector(nullptr); });
  inspectorContentView()->setDrawsCloseWidget(true);
  overview_ = std::make_unique<ChapterMarkOverview>(container);
  rows_ = new QStandardItemModel(0, 2, this);
  rows_->setHorizontalHeaderLabels({localizedString(QStringLiteral("ChapterMarkOverview_Name")),
                                    localizedString(QStringLiteral("ChapterMarkOverview_Time"))});
  tableView_->setModel(rows_);
  // Fills the table before selectionChanged is connected; overview_ and rows_ must both exist by
  // now.
  redoChapterMarks();
  connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &ChapterMarkOverviewInspectorWindowController::selectionChanged);
  connect(deleteButton_, &QPushButton::clicked, this, &ChapterMarkOverviewInspectorWindowController::deleteSelectedChapterMark);
  // Widget shortcuts fire only while the table itself has the focus.
  auto* del = new QShortcut(QKeySequence::Delete, tableView_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(del, &QShortcut::activated, this, &ChapterMarkOverviewInspectorWindowController::deleteSelectedChapterMark);
  // Backspace has its own shortcut because the platform's standard Delete sequence need not
  // include it.
  auto* backspace = new QShortcut(QKeySequence(Qt::Key_Backspace), tableView_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(backspace, &QShortcut::activated, this,
          &ChapterMarkOverviewInspectorWindowController::deleteSelectedChapterMark);
  // Focus given to the window goes to the table, where the two shortcuts work.
  setFocusProxy(tableView_);
  return true;
}

void ChapterMarkOverviewInspectorWindowController::redoChapterMarks() {
  if (!overview_) return;
  overview_->redoChapterMarks();
  // Removing rows and clearing the selection emit selectionChanged; the flag keeps those
  // half-finished states from overview_.
  reloading_ = true;
  rows_->removeRows(0, rows_->rowCount());
  for (const QVariantMap& row : overview_->rows())
    rows_->appendRow({new QStandardItem(row.value(QStringLiteral("name")).toString()),
                      new QStandardItem(row.value(QStringLiteral("time")).toString())});
  tableView_->clearSelection();
  // Needed because selectionChanged() is muted here; otherwise overview_ would keep row numbers
  // from before the rebuild.
  overview_->setSelectedRows({});
  reloading_ = false;
}

void ChapterMarkOverviewInspectorWindowController::selectionChanged() {
  if (reloading_ || !overview_) return;
  QList<qsizetype> rows;
  for (const QModelIndex& index : tableView_->selectionModel()->selectedRows()) rows.append(index.row());
  // Qt promises no order for the selected rows, so they are put in ascending order before being
  // handed over.
  std::sort(rows.begin(), rows.end());
  overview_->setSelectedRows(rows);
}

void ChapterMarkOverviewInspectorWindowController::deleteSelectedChapterMark() {
  // The button and the shortcuts can fire with nothing selected; that is a no-op.
  if (!overview_ || overview_->selectedRows().isEmpty()) return;
  overview_->deleteSelectedChapterMark();
  // The row numbers have shifted after the deletion, so the table is filled afresh and starts with
  // no selection.
  redoChapterMarks();
}

void ChapterMarkOverviewInspectorWindowController::closeCurrentInspector(QObject* sender) {
  if (watch_) watch_->stop();
  // Changes of selection during closing no longer reach this window.
  if (tableView_ && tableView_->selectionModel()) tableView_->selectionModel()->disconnect(this);
  PXInspectorWindow::closeCurrentInspector(sender);
}

}  // namespace tvx
