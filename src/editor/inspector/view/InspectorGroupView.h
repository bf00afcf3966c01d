#pragma once
// The view of one inspector group: the group controller's nib view under a 20-point title bar
// with a disclosure triangle, collapsible to the title bar; effect groups carry the mask and
// centre buttons, audio-unit groups the presets pull-down, at the title bar's right end.
//
// The geometry (y up, title bar at the top) is InspectorGroupGeometry's; this widget converts it
// to Qt's y-down coordinates in one place (`toWidgetRect`).

#include <QPointer>
#include <QString>
#include <QVariantList>

#include "editor/inspector/core/InspectorGroupGeometry.h"
#include "platform/ui/PaintedView.h"

class QMenu;
class QToolButton;

namespace tvx {

class CompositionObjectPropertiesViewController;
class InspectorGroupView;
class InspectorGroupViewController;

inline const QString kEffectPresetChangedNotification = QStringLiteral("Tavolux_EffectPresetChangedNotification");

// The group views' delegate (the properties inspector).
class InspectorGroupViewDelegate {
 public:
  virtual ~InspectorGroupViewDelegate() = default;
  virtual void viewExpanded(InspectorGroupView* view) = 0;
  virtual void viewCollapsed(InspectorGroupView* view) = 0;
};

class InspectorGroupView : public PaintedView {
  Q_OBJECT
 public:
  static constexpr float kTitleBarHeight = inspector::GroupViewGeometry::kTitleBarHeight;

  // Frames `content` (taken as a child) under a title bar; `options` is a set of
  // inspector::GroupOption bits.
  InspectorGroupView(QWidget* content, const QString& title, CompositionObjectPropertiesViewController* inspector,
                     InspectorGroupViewController* groupViewController, bool expanded, int options,
                     QWidget* parent = nullptr);
  ~InspectorGroupView() override;

  const QString& title() const { return title_; }
  bool isExpanded() const { return expanded_; }
  float titleBarHeight() const { return kTitleBarHeight; }
  float originalHeight() const { return geometry_.originalHeight(); }
  float originalHeightWithoutTitleBar() const { return geometry_.originalHeightWithoutTitleBar(); }
  int options() const { return options_; }

  void setDelegate(InspectorGroupViewDelegate* delegate) { delegate_ = delegate; }
  InspectorGroupViewDelegate* delegate() const { return delegate_; }
  CompositionObjectPropertiesViewController* propertiesViewController() const { return inspector_; }
  void setIsEffectInspectorGroupView(bool on) { isEffect_ = on; }
  bool isEffectInspectorGroupView() const { return isEffect_; }
  void setContextTag(int tag) { contextTag_ = tag; }
  int contextTag() const { return contextTag_; }
  InspectorGroupViewController* groupViewController() const { return groupViewController_; }
  // The controller goes before its view: nothing reaches it any more.
  void detachGroupViewController() { groupViewController_ = nullptr; }

  QWidget* currentContentView() const { return content_; }
  // The current content leaves the view; `view` becomes its content.
  void setContentView(QWidget* view);
  // The view takes the content's size plus the title bar.
  void adjustToContentViewSize();

  void expandView();
  void collapseView();
  void disclosureButtonClicked();

  void setEffectMask();
  void setEffectCenter();

  // The presets pull-down: dictionaries with "presetName" and "presetNumber".
  void setPresets(const QVariantList& presets);
  void checkPresetAtIndex(int index);
  // Menu item `item` (1 = the first preset) was chosen.
  void presetChosen(int item);
  const inspector::PresetMenu* presetMenu() const { return presetMenu_.get(); }

  // The title-bar hit test of a point in widget (y-down) coordinates; the point is kept.
  bool titleBarClicked(QPointF widgetPoint);
  Point pointOfMouseDown() const { return pointOfMouseDown_; }
  // Moves the view vertically by the distance from the last tested point to `widgetPoint`.
  void performVerticalDrag(QPointF widgetPoint);

  QToolButton* triangleButton() const { return triangle_; }
  QToolButton* setEffectMaskButton() const { return maskButton_; }
  QToolButton* setEffectCenterButton() const { return centerButton_; }
  QToolButton* setAudioPresetsPopUpButton() const { return presetsButton_; }

  // A y-up rect of this view (origin bottom-left) in Qt's widget coordinates.
  QRect toWidgetRect(const Rect& r) const;

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void placeChildren();
  void setHeight(float h);

  QString title_;
  inspector::GroupViewGeometry geometry_;
  int options_ = 0;
  InspectorGroupViewDelegate* delegate_ = nullptr;
  CompositionObjectPropertiesViewController* inspector_ = nullptr;
  InspectorGroupViewController* groupViewController_ = nullptr;
  QPointer<QWidget> content_;
  bool expanded_ = true;
  bool isEffect_ = false;
  int contextTag_ = 0;
  Point pointOfMouseDown_;
  QToolButton* triangle_ = nullptr;
  QToolButton* maskButton_ = nullptr;
  QToolButton* centerButton_ = nullptr;
  QToolButton* presetsButton_ = nullptr;
  QMenu* presetsMenu_ = nullptr;
  std::unique_ptr<inspector::PresetMenu> presetMenu_;
};

}  // namespace tvx
