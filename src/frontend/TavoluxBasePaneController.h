#pragma once
// The base of the main window's panes. `init` loads the pane's nib (the view builder registered
// under `nibName`) with the pane as owner, keeps its contents, then runs nibDidLoad (which
// adjusts the labels' heights) and installObservers once, and follows the view's frame changes
// with contentViewFrameDidChange. Releasing the pane runs removeObservers once and frees the
// nib's contents; paneWillClose comes before the main window switches away from the pane. The
// Services and preview hooks answer NO unless a pane says otherwise.
//
// Panes are made by class name from a registry (`registerPaneClass`), as the sidebar's rows
// name them.
//
// Label auto-height: every QLabel that is a direct child of the view is given the height its
// text needs at its width, keeping its top edge; unless its "tag" property is 1000 the views
// below its top edge move by the same amount. The rule works on y-up frames (origin at the
// bottom left of the pane's view), converted once from and to the widgets' geometry.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/graphics/GeometryTypes.h"
#include "platform/ui/ViewBuilders.h"

class QLabel;
class QMimeData;

namespace tvx {

class PreviewPanel;

// The tag of a label whose height changes without moving other views.
inline constexpr int kLabelMovesNothingTag = 1000;

// One label's change on the y-up frames of its siblings (`frames[field]` is the label's):
// nothing for height 0; otherwise the label keeps its top edge and takes `height`, and unless
// `movesNothing` every other frame whose top edge lies strictly below the label's old top edge
// moves down by the label's growth (up when it shrinks).
void resizeFrameToHeightAndMoveFramesBelow(QList<Rect>& frames, int field, float height, bool movesNothing);

// The y-up frame of a widget in its parent (the parent's bottom-left is the origin), and back.
Rect frameInSuperview(const QWidget& view);
void setFrameInSuperview(QWidget& view, const Rect& frame);

class TavoluxBasePaneController : public QObject {
  Q_OBJECT
 public:
  explicit TavoluxBasePaneController(QObject* parent = nullptr);
  ~TavoluxBasePaneController() override;

  // Loads the view and runs nibDidLoad and installObservers (once).
  void init();
  // The freeing steps: removeObservers once, then the nib's contents go. The destructor runs
  // them too; the owner may run them earlier.
  void releasePane();
  // Every pane overrides it; the base reports the programming error and answers nothing.
  virtual QString nibName() const;
  QWidget* view() const { return view_; }
  virtual void paneWillClose() {}

  virtual bool isValidRequestForSendType(const QString& sendType, const QString& returnType);
  virtual bool writeSelectionToPasteboard(QMimeData* pasteboard, const QStringList& types);
  virtual bool acceptsPreviewPanelControl(PreviewPanel* panel);

  // Adjusts every label's height (see above); run by nibDidLoad and when the view's frame changes.
  void resizeTextFields();
  // The size a label needs for its whole text at its width: (frame width, frame height plus the
  // text's height minus the height of the label's drawing rectangle).
  static Size requiredSizeForTextField(const QLabel& field);
  void resizeTextFieldToHeightAndMoveViewsBelowBy(QLabel& field, float height);

 protected:
  // The pane's view with its controls. The base loads the nib named by nibName and keeps its
  // contents (see nib()); a pane that builds its view itself overrides this.
  virtual QWidget* loadView();
  // The loaded nib's contents (outlets by name); empty for a pane that builds its own view.
  const ui::NibContents& nib() const { return nib_; }
  virtual void nibDidLoad() { resizeTextFields(); }
  virtual void installObservers() {}
  virtual void removeObservers() {}
  virtual void contentViewFrameDidChange() { resizeTextFields(); }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> view_;
  ui::NibContents nib_;
  bool loaded_ = false;
  bool released_ = false;
  bool adjusting_ = false;
};

// ---- the pane classes by name ----

using PaneFactory = std::function<std::unique_ptr<TavoluxBasePaneController>()>;
// Registers (or replaces) the pane class of that name.
void registerPaneClass(const QString& className, PaneFactory factory);
bool isPaneClassRegistered(const QString& className);
// A new pane of the class, not yet initialised; nothing (and a log line) for a class name that
// is not registered.
std::unique_ptr<TavoluxBasePaneController> makePaneOfClass(const QString& className);

}  // namespace tvx
