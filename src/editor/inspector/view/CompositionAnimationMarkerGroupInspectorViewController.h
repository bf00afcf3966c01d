#pragma once
// The animation presets tab of the inspector column (tab 3): a browser of the ready-made
// animation groups of "Animations.plist", sorted into out, in and other animations, and an
// apply button. Applying adds the selected preset's key frames at the playhead to every
// selected object that spans it, in one undo step; dragging a preset carries it to the timeline
// or the canvas ("dragType_AnimationGroup"). Which groups are expanded is kept in the user
// defaults; a missing or unreadable plist leaves the browser empty (one log line).
//
// Its view is the nib "AnimationGroupsInspector" (outlets "animationMarkerGroupOutlineView" and
// "applySelectedAnimationGroupButton").

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

#include "editor/inspector/core/AnimationPresets.h"
#include "editor/inspector/core/InspectorStack.h"
#include "editor/inspector/view/CompositionInspectorViewController.h"
#include "platform/foundation/Object.h"

namespace tvx {

class CompositionDocument;

// Makes the controller the inspector column's animation presets tab (tab 3).
void registerAnimationGroupsTab();

class CompositionAnimationMarkerGroupInspectorViewController : public QObject, public InspectorTabController {
  Q_OBJECT
 public:
  static QString nibName() { return QStringLiteral("AnimationGroupsInspector"); }

  // Loads the nib, reads the presets and expands the groups the user left expanded.
  explicit CompositionAnimationMarkerGroupInspectorViewController(QObject* parent = nullptr);
  ~CompositionAnimationMarkerGroupInspectorViewController() override;

  QWidget* view() override { return view_; }
  QTreeView* animationMarkerGroupOutlineView() const { return outline_; }
  QPushButton* applySelectedAnimationGroupButton() const { return applyButton_; }
  inspector::AnimationPresetsModel* model() const { return model_; }
  const QVariantList& availableAnimations() const { return model_->categories(); }

  // Follows the document's window controller's selection.
  void setDocument(const Ref<CompositionDocument>& document) override;
  void removeAllBindings() override;

  void reenableApplyButton();
  // Applies the selected preset at the playhead (a beep without a selected preset).
  void applySelectedAnimationGroup();

 private:
  Object* windowControllerObject() const;
  std::optional<QVariantMap> selectedPreset() const;
  void outlineViewExpandedOrCollapsed(const QModelIndex& index, bool expanded);

  inspector::AnimationPresetsModel* model_ = nullptr;
  QPointer<QWidget> view_;
  QPointer<QTreeView> outline_;
  QPointer<QPushButton> applyButton_;
  WeakRef<CompositionDocument> document_;
  WeakRef<Object> observed_;  // the window controller observed for "selectedObjects"
};

}  // namespace tvx
