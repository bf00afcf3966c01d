#pragma once
// The effects tab of the inspector column: a search field above an outline of the image filters
// and the audio effects, and an apply button. A double click on an effect (or the apply button)
// adds the selected effect to every selected object at the current time, through the document;
// dragging a row carries its effect to the timeline or the canvas ("dragType_Effect").
//
// Its view is the nib "EffectsLibrary" (registerEffectsLibraryNib; outlets "effectsOutlineView",
// "effectsSearchField", "applyEffectButton"). Which groups are expanded is kept in the user
// defaults, one key per group, also while a search is shown.

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

#include "editor/inspector/core/EffectsLibrary.h"
#include "editor/inspector/view/CompositionInspectorViewController.h"
#include "platform/foundation/Object.h"

namespace tvx {

class CompositionDocument;

// Registers the view builder of the nib "EffectsLibrary" (once; later calls do nothing).
void registerEffectsLibraryNib();
// Makes the controller the inspector column's effects tab (tab 2).
void registerEffectsLibraryTab();

class CompositionEffectsLibraryViewController : public QObject, public InspectorTabController {
  Q_OBJECT
 public:
  static QString nibName() { return QStringLiteral("EffectsLibrary"); }

  // Loads the nib, builds the lists and shows them with the remembered expanded groups.
  explicit CompositionEffectsLibraryViewController(QObject* parent = nullptr);
  ~CompositionEffectsLibraryViewController() override;

  // The nib's view; the controller deletes it unless a parent widget took it.
  QWidget* view() override { return view_; }
  QTreeView* effectsOutlineView() const { return outline_; }
  QLineEdit* effectsSearchField() const { return searchField_; }
  QPushButton* applyEffectButton() const { return applyButton_; }
  inspector::EffectsLibraryModel* model() const { return model_; }

  void setDocument(const Ref<CompositionDocument>& document) override { document_ = document; }
  Ref<CompositionDocument> document() const { return document_.lock(); }

  // Shows the effects matching the search field's text, with the groups expanded as remembered.
  void searchFieldTyped();
  void enableDisableApplyEffectButton();
  // Adds the selected effect to the selected objects at the current time (nothing without a
  // selected effect or a document).
  void effectsOutlineViewDoubleClicked();

 private:
  void expandRememberedGroups();
  void outlineViewExpandedOrCollapsed(const QModelIndex& index, bool expanded);
  void rowDoubleClicked(const QModelIndex& index);
  QModelIndex selectedEffectIndex() const;

  inspector::EffectsLibraryModel* model_ = nullptr;
  QPointer<QWidget> view_;
  QPointer<QTreeView> outline_;
  QPointer<QLineEdit> searchField_;
  QPointer<QPushButton> applyButton_;
  WeakRef<CompositionDocument> document_;
  bool reloading_ = false;
};

}  // namespace tvx
