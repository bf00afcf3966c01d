#pragma once
// The canvas pane's controller: it passes the document, the helper lines, the editing mode and
// redraw requests on to the canvas view, tells the rulers where the pointer is, and stops
// playback for the canvas. The view side (the canvas, its container and rulers) implements
// CanvasPaneView; before it exists the controller keeps the helper lines and the mode it was
// handed and passes them on when the view attaches.

#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

#include "editor/canvas/core/CanvasGeometry.h"
#include "editor/window/core/EditorPane.h"
#include "platform/foundation/Object.h"

namespace tvx {

class CompositionDocument;
class CompositionMainWindowController;

// What the controller asks of the canvas pane's views.
class CanvasPaneView {
 public:
  virtual ~CanvasPaneView() = default;
  // The canvas starts / stops observing the document, its container and the window controller.
  virtual void installObservers() = 0;
  virtual void removeObservers() = 0;
  // The container starts / stops following the window's size.
  virtual void registerForNotifications() = 0;
  virtual void deregisterNotifications() = 0;
  virtual QList<canvas::HelperLine> helperLines() const = 0;
  virtual void setHelperLines(const QList<canvas::HelperLine>& lines) = 0;
  virtual bool helperLinesShowing() const = 0;
  virtual void setHelperLinesShowing(bool showing) = 0;
  virtual void setDisplayAndDragMode(int mode) = 0;
  virtual void setCurrentlyEditingEffectName(const QString& name) = 0;
  virtual void setNeedsDisplay() = 0;
  // The rulers' pointer markers (canvas units; −1 clears one).
  virtual void setRulerMousePosition(float x, float y) = 0;
  // The canvas's size on screen.
  virtual Size actualCanvasPixelSize() const = 0;
  // The Edit menu's commands the canvas takes while it has the keyboard ("delete:",
  // "selectAll:").
  virtual bool canPerformCommand(const QString& /*name*/) const { return false; }
  virtual void performCommand(const QString& /*name*/) {}
};

class CompositionPreviewViewController : public Object, public EditorPane {
  TVX_OBJECT(CompositionPreviewViewController, Object)
 public:
  CompositionPreviewViewController();
  ~CompositionPreviewViewController() override;

  // ---- EditorPane
  QString nibName() const override { return QStringLiteral("CompositionPreviewView"); }
  void setWindowController(const WeakRef<Object>& controller) override;
  void setDocument(const Ref<CompositionDocument>& document) override;
  void removeAllBindings() override;
  std::optional<QVariantList> helperLineRecords() const override;
  void setHelperLineRecords(const QVariantList& records) override;
  void updatePreviewView() override;
  void setCurrentlyEditingEffectName(const QString& name) override;
  void setDisplayAndDragMode(int mode) override;
  bool canPerformCommand(const QString& name) const override;
  void performCommand(const QString& name) override;

  Ref<CompositionDocument> document() const { return document_.lock(); }
  Ref<CompositionMainWindowController> windowController() const;

  // ---- the view side (not owned; detach with nullptr before it goes)
  void setPaneView(CanvasPaneView* view);
  CanvasPaneView* paneView() const { return view_; }

  // The view's observations (the window controller calls them as it gains and loses its
  // document, through setDocument and removeAllBindings).
  void installObservers();

  // ---- helper lines
  QList<canvas::HelperLine> helperLines() const;
  void setHelperLines(const QList<canvas::HelperLine>& lines);
  void toggleGuidesVisible() override;
  bool guidesCurrentlyVisible() const override;

  void stopPlaying();
  // The rulers mark the canvas point: its x on the horizontal ruler, its y on the vertical one;
  // (−1, −1) clears both markers.
  void mouseMovedTo(Point p);
  // The canvas's size on screen (the window's zoom to fit).
  Size actualCanvasPixelSize() const;
  std::optional<QSizeF> canvasViewFrameSize() const override;

 private:
  CanvasPaneView* view_ = nullptr;
  WeakRef<Object> windowController_;
  WeakRef<CompositionDocument> document_;
  // Kept while there is no view.
  QList<canvas::HelperLine> helperLines_;
  bool helperLinesShowing_ = true;
  int mode_ = 0;
  QString effectName_;
};

}  // namespace tvx
