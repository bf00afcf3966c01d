/*
 * Shows one key frame's effects in a pop-over table and passes edits on to a list model.
 * Registration ties the nib name to buildNib and the class name to a factory that unpacks the key
 * frame from a variant and creates the window. initWithOriginPoint finds the document through the
 * key frame's object, lets the base class set up the window, and then gives the model its key
 * frame. After that, clicks in the delete column go to the model, and losing activation closes the
 * window.
 */
#include "editor/inspector/view/CompositionEffectsInspectorWindow.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/DisappearingItemAnimation.h"

namespace tvx {

namespace {

const QString kClassName = QStringLiteral("CompositionEffectsInspectorWindow");

// Draws the delete column's picture, centred in its cell.
class DeleteButtonDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The delegate serves the whole table, so cells outside the delete column go back to the
  // standard drawing.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.column() != inspector::EffectsListModel::kDeleteColumn) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    // Loaded at the first paint and shared by all rows. A QPixmap needs the running GUI
    // application, so it cannot be a file-level constant like the class name above.
    static const QPixmap picture(resourcePath(QStringLiteral("images/deleteButton.png")));
    // Half the picture's size is taken off the cell's centre: a 16 by 16 picture in a cell centred
    // at (210, 11) is drawn from (202, 3).
    const QRect at(option.rect.center() - QPoint(picture.width() / 2, picture.height() / 2), picture.size());
    painter->drawPixmap(at, picture);
  }
};

}  // namespace

QWidget* CompositionEffectsInspectorWindow::buildNib(PXInspectorWindow& owner) {
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("CompositionEffectsPopup"));
  root->resize(240, 150);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(6, 18, 6, 6);
  auto* table = new QTableView(root);
  table->setObjectName(QStringLiteral("effectsTable"));
  table->horizontalHeader()->hide();
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(22);
  table->setShowGrid(false);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setDragEnabled(true);
  table->setAcceptDrops(true);
  table->setDropIndicatorShown(true);
  table->setDragDropMode(QAbstractItemView::DragDrop);
  // After a drag that ends as a move, Qt's item view removes the dragged rows itself. Copy as the
  // default action keeps the view from doing so and leaves the list's order to the model.
  table->setDefaultDropAction(Qt::CopyAction);
  table->setDragDropOverwriteMode(false);
  table->setFrameShape(QFrame::NoFrame);
  table->setStyleSheet(QStringLiteral("QTableView { background: transparent; color: white; }"
                                      "QTableView::item:selected { background: rgba(255,255,255,60); }"));
  table->viewport()->setAutoFillBackground(false);
  table->setItemDelegate(new DeleteButtonDelegate(table));
  layout->addWidget(table);
  // The owner arrives as the base type, so the table and model are stored only if it really is
  // this window class. For another owner the table is returned without a model.
  if (auto* window = qobject_cast<CompositionEffectsInspectorWindow*>(&owner)) {
    window->effectsTable_ = table;
    window->model_ = new inspector::EffectsListModel(window);
    table->setModel(window->model_);
    // The header has sections only once the model supplies columns, so these calls must follow
    // setModel. The name column takes whatever width the fixed 26 pixels leave.
    table->horizontalHeader()->setSectionResizeMode(inspector::EffectsListModel::kNameColumn, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(inspector::EffectsListModel::kDeleteColumn, QHeaderView::Fixed);
    table->horizontalHeader()->resizeSection(inspector::EffectsListModel::kDeleteColumn, 26);
  }
  return root;
}

void registerEffectsInspectorWindow() {
  // The static's initialiser runs once, so later calls skip both registrations.
  static const bool registered = [] {
    PXInspectorWindow::registerNib(QStringLiteral("CompositionEffectsPopup"), CompositionEffectsInspectorWindow::buildNib);
    PXInspectorWindow::registerWindowClass(
        kClassName, [](QWidget* mainWindow, Point origin, int direction, const QVariant& subject) -> PXInspectorWindow* {
          // The subject travels as a variant because windows are created by class name. If no key
          // frame comes out of it, the factory returns null and no window is made.
          const auto state = objectFromVariant<CompositionBaseState>(subject);
          if (!state) return nullptr;
          return PXInspectorWindow::create<CompositionEffectsInspectorWindow>(mainWindow, origin, direction, state).data();
        });
    return true;
  }();
  (void)registered;
}

// The chain from key frame to object to container to document may break at any link; the base
// class is then given a null document. The table and model are checked after the base call because
// buildNib fills them in, and the model cannot take the key frame earlier.
bool CompositionEffectsInspectorWindow::initWithOriginPoint(Point origin, int direction,
                                                            const Ref<CompositionBaseState>& state) {
  registerEffectsInspectorWindow();
  if (!state) return false;
  const auto object = state->baseObject();
  const auto container = object ? object->objectsContainer() : nullptr;
  const auto document = container ? container->document() : nullptr;
  if (!PXInspectorWindow::initWithOriginPoint(origin, direction, document.get()) || !effectsTable_ || !model_)
    return false;
  model_->setState(state);
  connect(effectsTable_, &QTableView::clicked, this, &CompositionEffectsInspectorWindow::tableViewClicked);
  if (auto* content = inspectorContentView()) content->setDrawsCloseWidget(true);
  return true;
}

void CompositionEffectsInspectorWindow::tableViewClicked(const QModelIndex& index) {
  if (!index.isValid() || index.column() != inspector::EffectsListModel::kDeleteColumn || !effectsTable_) return;
  // Joins the first cell with the clicked one so the puff sits in the middle of the row: cells
  // spanning x 0 to 227 give centre x 113. This has to be measured before the removal, which takes
  // the row away.
  const QRect row = effectsTable_->visualRect(index.siblingAtColumn(0)).united(effectsTable_->visualRect(index));
  ui::showDisappearingItemAnimation(effectsTable_->viewport()->mapToGlobal(row.center()));
  model_->removeEffectAtRow(index.row());
}

void CompositionEffectsInspectorWindow::resignedKey() { closeCurrentInspector(this); }

// Activation changes are reported both on gaining and on losing the keyboard, so wasKey_ records
// the gain. Without it, a change arriving before the window was first active would close it at
// once. A hidden window is left alone.
void CompositionEffectsInspectorWindow::changeEvent(QEvent* event) {
  PXInspectorWindow::changeEvent(event);
  if (event->type() != QEvent::ActivationChange) return;
  // Only a pop-over that had the keyboard loses it.
  if (isActiveWindow())
    wasKey_ = true;
  else if (wasKey_ && isVisible())
    resignedKey();
}

}  // namespace tvx
