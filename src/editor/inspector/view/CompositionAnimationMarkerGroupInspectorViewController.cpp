/*
 * Shows the animation presets in a tree and applies the chosen one to the objects selected in the
 * document's window. The constructor loads the presets and the nib, restores the expanded groups
 * and connects the signals; setDocument() then observes the window controller's selection. Changes
 * of the tree's selection and of the document's selection both lead to reenableApplyButton(), and
 * a click leads to applySelectedAnimationGroup(). The document and the observed controller are
 * held weakly, so this tab does not keep either alive.
 */
#include "editor/inspector/view/CompositionAnimationMarkerGroupInspectorViewController.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QVBoxLayout>

#include "composition/CompositionAnimationGroups.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionUndoManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

namespace {

const QString kSelectedObjectsKey = QStringLiteral("selectedObjects");

void registerAnimationGroupsNib() {
  // Both registerAnimationGroupsTab() and the constructor come here; the flag lets the builder be
  // registered only by the first of them.
  static bool registered = false;
  if (registered) return;
  registered = true;
  ui::registerViewBuilder(CompositionAnimationMarkerGroupInspectorViewController::nibName(), [](Object*) {
    ui::NibContents nib;
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("AnimationGroupsInspector"));
    root->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto* outline = new QTreeView(root);
    outline->setObjectName(QStringLiteral("animationMarkerGroupOutlineView"));
    outline->setHeaderHidden(true);
    outline->setSelectionMode(QAbstractItemView::SingleSelection);
    outline->setSelectionBehavior(QAbstractItemView::SelectRows);
    outline->setDragEnabled(true);
    // Presets can be dragged out of the tree, but nothing can be dropped into it.
    outline->setDragDropMode(QAbstractItemView::DragOnly);
    outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outline->setUniformRowHeights(true);
    auto* apply = new QPushButton(localizedString(QStringLiteral("_AnimationGroups_Apply")), root);
    apply->setObjectName(QStringLiteral("applySelectedAnimationGroupButton"));
    layout->addWidget(outline, 1);
    layout->addWidget(apply, 0, Qt::AlignRight);
    nib.topLevel = root;
    // The constructor looks the widgets up by these keys. With a different name the pointer stays
    // null and the code for that widget is skipped.
    nib.outlets.insert(QStringLiteral("animationMarkerGroupOutlineView"), outline);
    nib.outlets.insert(QStringLiteral("applySelectedAnimationGroupButton"), apply);
    return nib;
  });
}

}  // namespace

void registerAnimationGroupsTab() {
  registerAnimationGroupsNib();
  // The factory makes a new controller at each call and hands its ownership to the caller.
  registerInspectorTab(inspector::kTabAnimationGroups,
                       [] { return std::make_unique<CompositionAnimationMarkerGroupInspectorViewController>(); });
}

CompositionAnimationMarkerGroupInspectorViewController::CompositionAnimationMarkerGroupInspectorViewController(
    QObject* parent)
    : QObject(parent) {
  // Makes sure the builder exists even when a controller is created without
  // registerAnimationGroupsTab().
  registerAnimationGroupsNib();
  model_ = new inspector::AnimationPresetsModel(this);
  QString error;
  const QVariantList categories = animationGroupCategories(&error);
  // An error is only logged; the tree is then filled with whatever list came back.
  if (!error.isEmpty()) logLine(QStringLiteral("The animation presets could not be read: %1").arg(error));
  model_->setCategories(categories);
  if (std::optional<ui::NibContents> nib = ui::loadNibNamed(nibName(), nullptr)) {
    view_ = nib->topLevel;
    outline_ = nib->outlet<QTreeView>(QStringLiteral("animationMarkerGroupOutlineView"));
    applyButton_ = nib->outlet<QPushButton>(QStringLiteral("applySelectedAnimationGroupButton"));
  }
  if (!view_) view_ = new QWidget;  // the nib did not load (logged): an empty tab
  if (outline_) {
    outline_->setModel(model_);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The stored states are restored before `expanded` and `collapsed` are connected, so that
    // restoring does not write them to the defaults again. A group without a key stays collapsed.
    for (int row = 0; row < model_->rowCount(); ++row) {
      const QString key = inspector::expandedStateKeyForAnimationGroup(row);
      if (!key.isEmpty() && defaults.boolForKey(key)) outline_->expand(model_->index(row, 0));
    }
    connect(outline_, &QTreeView::expanded, this, [this](const QModelIndex& i) { outlineViewExpandedOrCollapsed(i, true); });
    connect(outline_, &QTreeView::collapsed, this, [this](const QModelIndex& i) { outlineViewExpandedOrCollapsed(i, false); });
    // The selection model exists only once setModel() has run. Setting another model later would
    // replace it, and this connection would have to be made again.
    connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CompositionAnimationMarkerGroupInspectorViewController::reenableApplyButton);
  }
  if (applyButton_)
    connect(applyButton_, &QPushButton::clicked, this,
            &CompositionAnimationMarkerGroupInspectorViewController::applySelectedAnimationGroup);
  reenableApplyButton();
}

CompositionAnimationMarkerGroupInspectorViewController::~CompositionAnimationMarkerGroupInspectorViewController() {
  // The observer's callback captures `this`, so it is removed before anything else is taken down.
  removeAllBindings();
  if (view_) {
    view_->disconnect(this);
    // The view may outlive this object, and deleting it can still emit signals. findChildren()
    // searches all levels, so it also reaches the tree's selection model.
    for (QObject* child : view_->findChildren<QObject*>()) child->disconnect(this);
    // A view that has been placed in a parent belongs to that parent; only one without a parent is
    // deleted here.
    if (!view_->parent()) delete view_.data();
  }
}

Object* CompositionAnimationMarkerGroupInspectorViewController::windowControllerObject() const {
  const auto doc = document_.lock();
  // The window controller is known by its interface, while observing needs the Object side, hence
  // the cast. Null means no document, no controller or one that is not an Object.
  return doc ? dynamic_cast<Object*>(doc->compositionMainWindowController().get()) : nullptr;
}

void CompositionAnimationMarkerGroupInspectorViewController::setDocument(const Ref<CompositionDocument>& document) {
  // Has to come before the new registration, because `observed_` remembers only one controller.
  removeAllBindings();
  document_ = document;
  if (Object* controller = windowControllerObject()) {
    controller->addObserver(this, kSelectedObjectsKey, ObservingNew, nullptr,
                            [this](const QString&, Object*, const KeyValueChange& change, void*) {
                              // A prior notice arrives before the change, when the old selection
                              // would still be counted.
                              if (!change.isPrior) reenableApplyButton();
                            });
    observed_ = controller->weak_from_this();
  }
  reenableApplyButton();
}

void CompositionAnimationMarkerGroupInspectorViewController::removeAllBindings() {
  // Uses the remembered controller rather than the document's present one, so the removal reaches
  // the object that was registered with. If it is already gone, there is nothing to remove.
  if (auto controller = observed_.lock()) controller->removeObserver(this, kSelectedObjectsKey);
  observed_.reset();
}

std::optional<QVariantMap> CompositionAnimationMarkerGroupInspectorViewController::selectedPreset() const {
  if (!outline_ || !outline_->selectionModel()) return std::nullopt;
  // The tree allows one selected row at most; a row that has no preset gives the same empty answer
  // as no selection.
  for (const QModelIndex& i : outline_->selectionModel()->selectedRows())
    if (auto p = model_->preset(i)) return p;
  return std::nullopt;
}

void CompositionAnimationMarkerGroupInspectorViewController::reenableApplyButton() {
  if (!applyButton_) return;
  const auto doc = document_.lock();
  const auto controller = doc ? doc->compositionMainWindowController() : nullptr;
  // The count stays 0 without a document or a window controller, and applyButtonEnabled() decides
  // from it and the preset.
  qsizetype candidates = 0;
  if (controller) candidates = inspector::animationCandidates(controller->selectedObjects(), controller->currentTime().seconds()).size();
  applyButton_->setEnabled(inspector::applyButtonEnabled(selectedPreset().has_value(), candidates));
}

void CompositionAnimationMarkerGroupInspectorViewController::applySelectedAnimationGroup() {
  const std::optional<QVariantMap> preset = selectedPreset();
  if (!preset) {
    // The beep is an optional service, so it is tested before the call.
    if (compositionServices().beep) compositionServices().beep();
    return;
  }
  const auto doc = document_.lock();
  const auto controller = doc ? doc->compositionMainWindowController() : nullptr;
  if (!controller) return;
  // One reading of the time serves both for finding the candidates and for applying the preset, so
  // the two cannot differ.
  const double t = controller->currentTime().seconds();
  inspector::applyAnimationPreset(*preset, inspector::animationCandidates(controller->selectedObjects(), t), t,
                                  doc->undoManager());
}

void CompositionAnimationMarkerGroupInspectorViewController::outlineViewExpandedOrCollapsed(const QModelIndex& index,
                                                                                           bool expanded) {
  // The key is made from the row number alone, which identifies a group only at the top level;
  // other rows must not reach it.
  if (!model_->isGroup(index)) return;
  const QString key = inspector::expandedStateKeyForAnimationGroup(index.row());
  // The constructor reads this value back by row number, so a stored state belongs to the
  // position: if the categories change order, it applies to whichever group then has that row.
  if (!key.isEmpty()) UserDefaults::standardUserDefaults().setObject(expanded, key);
}

}  // namespace tvx
