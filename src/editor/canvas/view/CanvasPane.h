#pragma once
// The canvas pane as the editor window builds it ("CompositionPreviewView"): the container with
// the canvas, its two rulers and the corner piece, linked to the pane controller.
// `registerCanvasPane` registers the pane's view builder (the window layer registers the pane
// controller's factory).

#include <QWidget>
#include <memory>

#include "platform/foundation/Object.h"

namespace tvx {

class CompositionMainWindowController;
class CompositionPreviewViewController;
class PreviewDiagonalDragView;
class PreviewRulerView;
class PreviewView;
class PreviewViewContainerView;

class CanvasPaneWidget : public QWidget {
 public:
  CanvasPaneWidget(const Ref<CompositionMainWindowController>& windowController,
                   const Ref<CompositionPreviewViewController>& pane, QWidget* parent = nullptr);
  ~CanvasPaneWidget() override;

  PreviewView* previewView() const { return view_; }
  PreviewViewContainerView* container() const { return container_; }
  PreviewRulerView* horizontalRuler() const { return horizontalRuler_; }
  PreviewRulerView* verticalRuler() const { return verticalRuler_; }
  PreviewDiagonalDragView* cornerView() const { return corner_; }

 private:
  class Links;
  PreviewViewContainerView* container_ = nullptr;
  PreviewView* view_ = nullptr;
  PreviewRulerView* horizontalRuler_ = nullptr;
  PreviewRulerView* verticalRuler_ = nullptr;
  PreviewDiagonalDragView* corner_ = nullptr;
  std::unique_ptr<Links> links_;
  WeakRef<CompositionPreviewViewController> pane_;
};

void registerCanvasPane();

}  // namespace tvx
