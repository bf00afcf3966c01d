#pragma once
// The editor window's inspector column: a stack of four tabs (0 objects library, 1 properties,
// 2 effects library, 3 animation groups) chosen by a row of section buttons. Both follow the
// user default "compositionsSelectedInspectorTab", so every editor window shows the same tab;
// a new window resets it to 0 (and the objects library's own tab to 0).
//
// The properties tab is CompositionObjectPropertiesViewController. The other tabs are made by
// the controllers their parts of the editor register (`registerInspectorTab`); a tab nobody
// registered stays empty. The pane passes the document on and keeps the group states the
// document saves.

#include <QPointer>
#include <functional>
#include <memory>

#include "editor/window/core/EditorPane.h"
#include "platform/ui/PaintedView.h"

class QAbstractButton;
class QStackedWidget;

namespace tvx {

class ButtonRadioController;
class CompositionObjectPropertiesViewController;
class LightGradientBackgroundView;

// The column's background.
class InspectorView : public PaintedView {
  Q_OBJECT
 public:
  using PaintedView::PaintedView;
  void setDrawsGradient(bool on);
  bool drawsGradient() const { return drawsGradient_; }

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;

 private:
  bool drawsGradient_ = false;
};

// The controller of one of the other tabs.
class InspectorTabController {
 public:
  virtual ~InspectorTabController() = default;
  // Its view, made once; the tab takes it.
  virtual QWidget* view() = 0;
  virtual void setDocument(const Ref<CompositionDocument>&) {}
  virtual void removeAllBindings() {}
};
using InspectorTabFactory = std::function<std::unique_ptr<InspectorTabController>()>;
// Registers the controller of tab 0, 2 or 3 (main thread, at start-up).
void registerInspectorTab(int tab, InspectorTabFactory factory);

class CompositionInspectorViewController : public EditorPane {
 public:
  CompositionInspectorViewController();
  ~CompositionInspectorViewController() override;

  QString nibName() const override { return QStringLiteral("CompositionInspectorView"); }
  // The pane's view, built on first call (the nib's load); the window's pane host takes it.
  QWidget* view();
  void nibDidLoad();
  void setWindowController(const WeakRef<Object>& controller) override;
  void setDocument(const Ref<CompositionDocument>& document) override;
  void removeAllBindings() override;
  void showProperties() override;
  std::optional<QVariantMap> expandedCollapsedPropertyViewStates() const override;
  void setExpandedCollapsedStatesForPropertyViews(const QVariantMap& states) override;
  bool wantsTextFieldEditorAsFieldEditor(const QObject* field) const override;
  bool textfieldIsForProperty(const QObject* field) const override;

  CompositionObjectPropertiesViewController* propertiesViewCtrl() const { return properties_.get(); }
  InspectorTabController* tabController(int tab) const;
  QStackedWidget* tabView() const;
  InspectorView* overallInspectorView() const { return overall_; }
  QList<QAbstractButton*> sectionButtons() const;

 private:
  void showTab(int tab);

  std::unique_ptr<CompositionObjectPropertiesViewController> properties_;
  std::unique_ptr<InspectorTabController> tabs_[4];
  QPointer<InspectorView> overall_;
  QPointer<QStackedWidget> tabView_;
  QPointer<LightGradientBackgroundView> tabBackground_;
  QPointer<ButtonRadioController> sectionChooser_;
  bool observingDefault_ = false;
};

// Registers the inspector pane's factory and nib with the editor window, and the value groups.
void registerInspectorPane();

}  // namespace tvx
