#pragma once
// The preference window: a toolbar with one selectable item per pane (in the order the panes
// were added) above the chosen pane's view; choosing an item swaps the view in and resizes the
// window around it, keeping its top edge and its horizontal centre.
//
// The window comes from the view builder "PreferenceWindow" (the framework registers one: a
// QMainWindow with an empty central content view); the toolbar, identifier
// "PreferenceToolbar", cannot be moved, hidden or given a context menu. The window is made on
// the first open and kept; closing it tells the current pane paneWillBeRemoved, and the next
// open shows the same pane again and sends it update.

#include <QAction>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QToolBar>

#include "QuorvelMacCore/QvrPreferencePane.h"
#include "platform/graphics/GeometryTypes.h"

class QActionGroup;

namespace qv {

// The frame rule of a pane switch, on the y-up screen plane: the new frame keeps the old top
// edge and horizontal centre and fits a pane of `paneSize`; `allowance` is the height above the
// content (title bar and toolbar, 78 points on the Mac; the toolbar's height here, where the
// window's geometry excludes the title bar), added only while the toolbar is visible.
tvx::Rect preferenceWindowFrameForPane(const tvx::Rect& oldFrame, tvx::Size oldContentSize, tvx::Size paneSize,
                                       bool toolbarVisible, double allowance);

// The window the "PreferenceWindow" builder makes; tells its owner when it is about to close.
class QvrPreferenceWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit QvrPreferenceWindow(QWidget* parent = nullptr);
  // The view the panes' views go into.
  QWidget* contentView() const { return content_; }

 signals:
  void windowWillClose();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* content_;
};

class QvrPreferenceWindowController : public tvx::Object {
  TVX_OBJECT(QvrPreferenceWindowController, tvx::Object)
 public:
  ~QvrPreferenceWindowController() override;

  // The pane class is found by name among the registered classes (register a program's own
  // pane classes first); a name that names no pane class gives QvrPreferencePane.
  tvx::Ref<QvrPreferencePane> addPreferencePane(const QString& nibName, const QString& paneName,
                                                const tvx::Image& icon,
                                                const QString& customPaneClassName = QStringLiteral("QvrPreferencePane"));
  tvx::Ref<QvrPreferencePane> addAutoUpdatePrefPane();

  void open();
  // Shows the pane whose nibName is the identifier (an unknown one leaves the window empty).
  void selectionChanged(const QString& identifier);
  void removeCurrentPane();
  tvx::Ref<QvrPreferencePane> paneForNibName(const QString& identifier) const;
  void windowWillClose();

  QvrPreferenceWindow* window() const { return window_; }
  QToolBar* toolbar() const { return toolbar_; }
  const QList<tvx::Ref<QvrPreferencePane>>& panes() const { return panes_; }
  QvrPreferencePane* currentPane() const { return currentPane_; }

  // Toolbar contents: the panes' nib names in list order.
  QStringList toolbarAllowedItemIdentifiers() const;
  QStringList toolbarDefaultItemIdentifiers() const { return toolbarAllowedItemIdentifiers(); }
  QStringList toolbarSelectableItemIdentifiers() const { return toolbarAllowedItemIdentifiers(); }
  // A new item for a pane's identifier (label, icon, checkable); nullptr for an unknown one.
  QAction* toolbarItemForItemIdentifier(const QString& identifier);
  // The toolbar's action of an identifier (after the first open), or nullptr.
  QAction* toolbarItem(const QString& identifier) const;

  // The window's frame and content size on the y-up screen plane.
  tvx::Rect windowFrame() const;
  void setWindowFrame(const tvx::Rect& frame);

 private:
  void appendPane(const tvx::Ref<QvrPreferencePane>& pane);
  QPointer<QvrPreferenceWindow> window_;
  QPointer<QToolBar> toolbar_;
  QvrPreferencePane* currentPane_ = nullptr;
  QList<tvx::Ref<QvrPreferencePane>> panes_;
  QPointer<QAction> hideToolbarWidget_;
  QActionGroup* group_ = nullptr;
};

// Registers the framework's own view builders ("PreferenceWindow", "QVAutoUpdatePrefPane");
// done when the library loads, and harmless to repeat.
void registerFrameworkViewBuilders();

}  // namespace qv
