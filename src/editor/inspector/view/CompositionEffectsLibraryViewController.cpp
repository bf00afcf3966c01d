/*
 * Offers a searchable outline of effects and applies the chosen one through the document. The nib
 * builder creates the widgets and hands them over by outlet name; the constructor attaches the
 * model, connects the signals and runs an empty search to fill the outline. Each search refreshes
 * the model, then the expanded groups, then the apply button. The button and a double click on an
 * effect share one path, which picks a single selected row, asks the model for its item and passes
 * that to the document.
 */
#include "editor/inspector/view/CompositionEffectsLibraryViewController.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "composition/CompositionDocument.h"
#include "editor/inspector/core/InspectorStack.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

namespace {

using inspector::EffectsLibraryModel;

// Draws the group rows as the outline's group rows: a bold grey title on a light band. Effect
// rows are drawn as usual.
class EffectsLibraryRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Group rows are recognised by the model's role rather than by their depth, so the model decides
  // which rows get the band.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!index.data(EffectsLibraryModel::IsGroupRole).toBool()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    // The view uses one painter for many rows, so the bold font and grey pen must be undone before
    // the next row is drawn.
    painter->save();
    painter->fillRect(option.rect, QColor(232, 236, 241));
    QFont font = option.font;
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(QColor(96, 106, 118));
    // The text is inset by 4 pixels on each side, hence the 8 taken off the eliding width: a 200
    // pixel row leaves 192 for the title. The metrics come from the painter after setFont, so they
    // measure the bold font.
    painter->drawText(option.rect.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, option.rect.width() - 8));
    painter->restore();
  }
};

}  // namespace

// Called both when the tab is registered and by the constructor, so a controller can also be
// created without the tab having been registered. The flag makes the second call do nothing.
void registerEffectsLibraryNib() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  ui::registerViewBuilder(CompositionEffectsLibraryViewController::nibName(), [](Object*) {
    ui::NibContents nib;
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("EffectsLibrary"));
    root->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto* search = new QLineEdit(root);
    search->setObjectName(QStringLiteral("effectsSearchField"));
    search->setPlaceholderText(localizedString(QStringLiteral("_EffectsLibrary_SearchPlaceholder")));
    search->setClearButtonEnabled(true);
    auto* outline = new QTreeView(root);
    outline->setObjectName(QStringLiteral("effectsOutlineView"));
    outline->setHeaderHidden(true);
    outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outline->setSelectionBehavior(QAbstractItemView::SelectRows);
    outline->setDragEnabled(true);
    outline->setDragDropMode(QAbstractItemView::DragOnly);
    outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outline->setUniformRowHeights(true);
    auto* apply = new QPushButton(localizedString(QStringLiteral("_EffectsLibrary_Apply")), root);
    apply->setObjectName(QStringLiteral("applyEffectButton"));
    layout->addWidget(search);
    layout->addWidget(outline, 1);
    layout->addWidget(apply, 0, Qt::AlignRight);
    nib.topLevel = root;
    // These names must match the ones the constructor asks for; an outlet it does not find stays
    // null, and the code using it is skipped.
    nib.outlets.insert(QStringLiteral("effectsSearchField"), search);
    nib.outlets.insert(QStringLiteral("effectsOutlineView"), outline);
    nib.outlets.insert(QStringLiteral("applyEffectButton"), apply);
    return nib;
  });
}

// The pane reads the tab factories while building its view, so this has to run before then;
// otherwise that pane gets an empty page in this place.
void registerEffectsLibraryTab() {
  registerEffectsLibraryNib();
  registerInspectorTab(inspector::kTabEffectsLibrary,
                       [] { return std::make_unique<CompositionEffectsLibraryViewController>(); });
}

CompositionEffectsLibraryViewController::CompositionEffectsLibraryViewController(QObject* parent) : QObject(parent) {
  registerEffectsLibraryNib();
  // As a child of the controller, the model is deleted in the QObject destructor, after the
  // destructor below has dealt with the view.
  model_ = new EffectsLibraryModel(this);
  if (std::optional<ui::NibContents> nib = ui::loadNibNamed(nibName(), nullptr)) {
    view_ = nib->topLevel;
    outline_ = nib->outlet<QTreeView>(QStringLiteral("effectsOutlineView"));
    searchField_ = nib->outlet<QLineEdit>(QStringLiteral("effectsSearchField"));
    applyButton_ = nib->outlet<QPushButton>(QStringLiteral("applyEffectButton"));
  }
  if (!view_) view_ = new QWidget;  // the nib did not load (logged): an empty tab
  if (outline_) {
    outline_->setModel(model_);
    outline_->setItemDelegate(new EffectsLibraryRowDelegate(outline_));
    connect(outline_, &QTreeView::expanded, this, [this](const QModelIndex& i) { outlineViewExpandedOrCollapsed(i, true); });
    connect(outline_, &QTreeView::collapsed, this, [this](const QModelIndex& i) { outlineViewExpandedOrCollapsed(i, false); });
    connect(outline_, &QTreeView::doubleClicked, this, &CompositionEffectsLibraryViewController::rowDoubleClicked);
    // setModel gives the outline a new selection model, so this connection must come after it.
    // Setting another model later would need the connection made again.
    connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CompositionEffectsLibraryViewController::enableDisableApplyEffectButton);
  }
  if (searchField_)
    connect(searchField_, &QLineEdit::textChanged, this, &CompositionEffectsLibraryViewController::searchFieldTyped);
  if (applyButton_)
    connect(applyButton_, &QPushButton::clicked, this, &CompositionEffectsLibraryViewController::effectsOutlineViewDoubleClicked);
  // Does the first fill with the empty search text, which also restores the expanded groups and
  // sets the button's state.
  searchFieldTyped();
}

CompositionEffectsLibraryViewController::~CompositionEffectsLibraryViewController() {
  // Signals of the view no longer reach the controller; a view no parent took goes with it.
  if (view_) {
    view_->disconnect(this);
    // Qt drops the connections to this object only in the QObject destructor, when the members
    // here are already gone. A selection or collapse signal sent while the widgets are torn down
    // would otherwise reach a half-destroyed controller. The search is recursive, so it also finds
    // the outline's selection model.
    for (QObject* child : view_->findChildren<QObject*>()) child->disconnect(this);
    // A view placed in the pane's stack has a parent that will delete it; deleting it here is for
    // a view that was never placed.
    if (!view_->parent()) delete view_.data();
  }
}

// The order matters: groups can be expanded only once the model has its rows for the new text, and
// the button must reflect the selection left after that.
void CompositionEffectsLibraryViewController::searchFieldTyped() {
  model_->search(searchField_ ? searchField_->text() : QString());
  expandRememberedGroups();
  enableDisableApplyEffectButton();
}

// Opens each group whose stored flag is true; a false flag leaves the row as it is. The expand
// calls emit the same signal as a user's click, so reloading_ keeps the handler from writing back
// what was just read.
void CompositionEffectsLibraryViewController::expandRememberedGroups() {
  if (!outline_) return;
  reloading_ = true;
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  for (int row = 0; row < model_->rowCount(); ++row)
    if (defaults.boolForKey(inspector::expandedStateKeyForGroupRow(row))) outline_->expand(model_->index(row, 0));
  reloading_ = false;
}

// The key is built from the group's row number, so a group has to keep its row for its stored
// state to return to it.
void CompositionEffectsLibraryViewController::outlineViewExpandedOrCollapsed(const QModelIndex& index, bool expanded) {
  if (reloading_ || !model_->isGroup(index)) return;
  UserDefaults::standardUserDefaults().setObject(expanded, inspector::expandedStateKeyForGroupRow(index.row()));
}

// Checks just that something is selected. Whether the selection is an effect is decided on
// applying, when the model is asked for its item.
void CompositionEffectsLibraryViewController::enableDisableApplyEffectButton() {
  if (!applyButton_) return;
  applyButton_->setEnabled(outline_ && outline_->selectionModel() && outline_->selectionModel()->hasSelection());
}

// The outline allows several selected rows, but one is applied. Its index may be invalid, which
// callers pass on to the model as no effect.
QModelIndex CompositionEffectsLibraryViewController::selectedEffectIndex() const {
  if (!outline_ || !outline_->selectionModel()) return {};
  QItemSelectionModel* selection = outline_->selectionModel();
  // The row the user selected last, else the topmost selected one.
  const QModelIndex current = selection->currentIndex();
  // The current row can be unselected, for example after a Ctrl-click that deselects it, so being
  // current is not enough.
  if (current.isValid() && selection->isSelected(current)) return current;
  QModelIndexList rows = selection->selectedIndexes();
  if (rows.isEmpty()) return {};
  // Selected indexes come in no useful order, so rows are compared by group first and then by row:
  // row 5 of group 0 comes before row 2 of group 1.
  return *std::min_element(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) {
    return std::pair(EffectsLibraryModel::groupRowOf(a), a.row()) < std::pair(EffectsLibraryModel::groupRowOf(b), b.row());
  });
}

void CompositionEffectsLibraryViewController::effectsOutlineViewDoubleClicked() {
  const std::optional<QVariantMap> item = model_->effectItem(selectedEffectIndex());
  if (!item) return;  // no selected row, or a group
  // The document is held weakly and may be gone by now, so it is locked for the length of the
  // call.
  const Ref<CompositionDocument> doc = document();
  if (!doc) {
    logLine(QStringLiteral("The effects library has no document to add %1 to")
                .arg(item->value(QStringLiteral("displayName")).toString()));
    return;
  }
  doc->addEffectsToCurrentSelectionAndTime(QVariant(*item));
}

void CompositionEffectsLibraryViewController::rowDoubleClicked(const QModelIndex& index) {
  // A double click on a group title opens or closes the group (the outline does that); only a
  // double click on an effect applies it.
  if (!index.isValid() || model_->isGroup(index)) return;
  // The clicked index serves as a filter only; the effect itself is taken from the selection,
  // which the click has already set.
  effectsOutlineViewDoubleClicked();
}

}  // namespace tvx
