#pragma once
// The editor window of one composition document ("CompositionMainWindow"): the menu bar built
// from the command router (File, Edit, Composition), the four pane hosts (canvas, controller
// bar and timeline on the left, inspector on the right), the timeline zoom slider and the one
// progress indicator at the bottom. Space and the arrow keys go to the controller first; the
// rest of its state and logic is CompositionMainWindowController's.
//
// Closing asks Save, Don't Save or Cancel when the document has unsaved changes; save errors
// and the copy progress are window-modal sheets. The window never outlives its controller's
// owner: the factory (EditorServices.cpp) hides it and deletes it when the document lets go of
// its controller.

#include <QHash>
#include <QMainWindow>
#include <QDialog>
#include <QPointer>
#include <functional>

#include "composition/CompositionDocumentPackage.h"
#include "editor/window/core/EditorPane.h"
#include "editor/window/core/EditorWindowHost.h"
#include "editor/window/view/EditorCommandRouter.h"
#include "platform/foundation/Object.h"

class QAction;
class QDialog;
class QMenu;
class QProgressBar;
class QSlider;
class QSplitter;


namespace tvx {

class CompositionDocument;
class CompositionMainWindowController;
class CompositionMainWindowSplitView;
class EditorToolbar;
class CanvasResizeSheetController;

class CompositionMainWindow : public QMainWindow, public EditorWindowHost, public KeyboardState {
  Q_OBJECT
 public:
  explicit CompositionMainWindow(const Ref<CompositionMainWindowController>& controller);
  ~CompositionMainWindow() override;

  CompositionMainWindowController* controller() const { return controller_.get(); }
  Ref<CompositionDocument> document() const;
  // The controller's owner goes: nothing reaches the controller any more.
  void detachFromController();

  // ---- what tests and the panes' issues reach
  QWidget* hostView(EditorPaneKind kind) const { return hosts_[int(kind)]; }
  // The pane whose host holds the keyboard; the timeline when none does.
  EditorPane* focusedPane() const;
  QProgressBar* saveProgressIndicator() const { return progress_; }
  QSlider* sequencerZoomSlider() const { return zoomSlider_; }
  // The sheet "CompositionResourceCopyProgress" while it is shown, else nullptr.
  QDialog* copyProgressSheet() const { return copySheet_; }
  QMenu* menu(EditorMenu menu) const { return menus_.value(int(menu)); }
  EditorToolbar* toolbar() const { return toolbar_; }
  CompositionMainWindowSplitView* verticalSplitView() const { return verticalSplitView_; }
  CompositionMainWindowSplitView* horizontalSplitView() const { return horizontalSplitView_; }
  // The canvas resize sheet while it is shown, else nullptr.
  CanvasResizeSheetController* canvasResizeSheet() const;
  // Opens the canvas resize sheet on the window (once: a second call while it shows does nothing).
  void showResizeCanvasSheet();
  QAction* action(const QString& commandName) const { return actions_.value(commandName); }
  // Runs a command of the router on this window (as its menu item does).
  bool performCommand(const QString& name);

  // ---- the document commands
  void newDocument();
  void openDocument();
  // Saves in place (an untitled document asks for a place first); `done` gets YES once saved.
  void saveDocument(std::function<void(bool saved)> done = {});
  // Asks for a package name in a window-modal panel and saves there.
  void saveDocumentAs(std::function<void(bool saved)> done = {});
  void importMedia();
  // Window ▸ Zoom: the window shows the canvas at 100 % (and every track when the screen has
  // room), within the screen's free area; zoomed already, it goes back to the frame it had.
  void zoom();
  // Closes the window and its document now, without asking.
  void closeDocumentNow();
  void updateTitle();

  // ---- EditorWindowHost
  void setAlignMenuEnabled(bool on) override;
  bool alignMenuEnabled() const { return alignMenuEnabled_; }
  void canvasSizeChanged(QSizeF) override;
  void showIndeterminateProgress() override;
  void hideProgress() override;
  void showDeterminateProgress(double value) override;
  void showCopyProgressSheet() override;
  void setCopyProgress(double fraction) override;
  void hideCopyProgressSheet() override;
  void makeSequencerViewFirstResponder() override;

  // ---- KeyboardState: the keyboard as it is now (Command is Ctrl).
  bool commandHeld() const override;

 signals:
  // A close that asked to save the edited document ended with the window still open: Cancel
  // was chosen, or the save failed.
  void closeCancelled();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildLayout();
  void buildMenus();
  void buildToolbar();
  void loadPanes();
  void updateMenuStates(EditorMenu menu);
  void observeDocument();
  void askToSaveBeforeClosing();
  // The controller and the document close; the window is left to the caller.
  void closeDocument();
  void saveTo(const QString& path, SaveOperation operation, const std::function<void(bool)>& done);

  Ref<CompositionMainWindowController> controller_;
  QWidget* hosts_[4] = {};
  QWidget* entireSequencerBottomView_ = nullptr;
  CompositionMainWindowSplitView* verticalSplitView_ = nullptr;
  CompositionMainWindowSplitView* horizontalSplitView_ = nullptr;
  EditorToolbar* toolbar_ = nullptr;
  QPointer<QDialog> resizeSheet_;
  QProgressBar* progress_ = nullptr;
  QSlider* zoomSlider_ = nullptr;
  WeakRef<Object> zoomSource_;  // the timeline pane, whose zoom the slider shows
  QPointer<QDialog> copySheet_;
  QHash<int, QMenu*> menus_;
  QHash<QString, QAction*> actions_;
  bool alignMenuEnabled_ = false;
  bool closing_ = false;      // the close question is up
  QRect zoomedFrom_;          // the frame before Window ▸ Zoom, while the window stays zoomed
  QRect zoomedTo_;
  bool closeAccepted_ = false;
};

}  // namespace tvx
