/*
 * Builds the canvas pane's widgets and ties them to the pane controller. The constructor creates
 * the container, canvas, rulers and corner, gives the canvas its document and tool, then hands the
 * controller a Links object, which turns the controller's calls into calls on those widgets. The
 * controller keeps a plain pointer to Links, so the destructor detaches it while the widgets still
 * exist. The builder set up at the end starts from the window controller, finds its canvas pane
 * and publishes the finished widgets as named outlets.
 */
#include "editor/canvas/view/CanvasPane.h"

#include <QVBoxLayout>

#include "composition/CompositionDocument.h"
#include "editor/canvas/core/CompositionPreviewViewController.h"
#include "editor/canvas/view/PreviewRulers.h"
#include "editor/canvas/view/PreviewView.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/display/KeyCodes.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

// The pane controller's view: the canvas, its container and the rulers.
class CanvasPaneWidget::Links : public CanvasPaneView {
 public:
  explicit Links(CanvasPaneWidget& w) : w_(w) {}
  void installObservers() override { w_.view_->installObservers(); }
  void removeObservers() override { w_.view_->removeObservers(); }
  void registerForNotifications() override { w_.container_->registerForNotifications(); }
  void deregisterNotifications() override { w_.container_->deregisterNotifications(); }
  QList<canvas::HelperLine> helperLines() const override { return w_.view_->helperLineList(); }
  void setHelperLines(const QList<canvas::HelperLine>& lines) override { w_.view_->setHelperLines(lines); }
  bool helperLinesShowing() const override { return w_.view_->helperLinesShowing(); }
  void setHelperLinesShowing(bool showing) override { w_.view_->setHelperLinesShowing(showing); }
  void setDisplayAndDragMode(int mode) override { w_.view_->setDisplayAndDragMode(mode); }
  void setCurrentlyEditingEffectName(const QString& name) override { w_.view_->setCurrentlyEditingEffectName(name); }
  void setNeedsDisplay() override { w_.view_->update(); }
  // A ruler skips the repaint when its value is unchanged, so a pointer moving straight across
  // repaints the horizontal ruler alone.
  void setRulerMousePosition(float x, float y) override {
    w_.horizontalRuler_->setCurrentMousePosition(x);
    w_.verticalRuler_->setCurrentMousePosition(y);
  }
  // The widget's size in Qt's logical pixels; the screen's pixel ratio is not multiplied in.
  Size actualCanvasPixelSize() const override {
    return Size(float(w_.view_->width()), float(w_.view_->height()));
  }
  // The menu's Delete (the Delete key's shortcut) and Select All reach the canvas's tool.
  bool canPerformCommand(const QString& name) const override {
    return name == QLatin1String("delete:") || name == QLatin1String("selectAll:");
  }
  // Delete is replayed as a forward-delete key press without modifiers, so the menu and the key
  // share the tool's one code path. Other names do nothing.
  void performCommand(const QString& name) override {
    if (name == QLatin1String("selectAll:"))
      w_.view_->interaction().selectAll();
    else if (name == QLatin1String("delete:"))
      w_.view_->interaction().keyDown(kKeyCodeForwardDelete, {});
  }

 private:
  CanvasPaneWidget& w_;
};

CanvasPaneWidget::CanvasPaneWidget(const Ref<CompositionMainWindowController>& wc,
                                   const Ref<CompositionPreviewViewController>& pane, QWidget* parent)
    : QWidget(parent), pane_(pane) {
  setObjectName(QStringLiteral("CompositionPreviewView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  container_ = new PreviewViewContainerView(this);
  layout->addWidget(container_);
  // Created without parents: setCenterView and setRulers put them under the container, and from
  // then on Qt deletes them with it.
  view_ = new PreviewView;
  horizontalRuler_ = new PreviewRulerView;
  horizontalRuler_->setObjectName(QStringLiteral("horizontalRuler"));
  verticalRuler_ = new PreviewRulerView;
  verticalRuler_->setObjectName(QStringLiteral("verticalRuler"));
  corner_ = new PreviewDiagonalDragView;
  container_->setCenterView(view_);
  container_->setRulers(horizontalRuler_, verticalRuler_, corner_);
  // nibDidLoad: the rulers learn their orientation.
  horizontalRuler_->setIsVertical(false);
  verticalRuler_->setIsVertical(true);
  view_->setPreviewViewController(pane);
  view_->setInteraction(canvas::makeCanvasInteraction(*view_));
  view_->setDocument(wc->document(), wc);
  // Comes after the widgets are wired, because Links uses them without null checks and the
  // controller passes its kept lines and mode on as soon as a view attaches.
  links_ = std::make_unique<Links>(*this);
  pane->setPaneView(links_.get());
  // Attaching the views stores and reparents them but lays nothing out, so a layout is asked for
  // here.
  container_->noteCenterViewBoundsChanged();
}

CanvasPaneWidget::~CanvasPaneWidget() {
  // The controller may be gone already, or may hold another widget's Links by now; the comparison
  // leaves that one attached. links_ and the child widgets outlive this body, so the calls below
  // still reach live objects.
  if (auto p = pane_.lock(); p && p->paneView() == links_.get()) p->setPaneView(nullptr);
  view_->removeObservers();
  container_->deregisterNotifications();
}

void registerCanvasPane() {
  ui::registerViewBuilder(QStringLiteral("CompositionPreviewView"), [](Object* owner) {
    ui::NibContents nib;
    // An owner of another type, or one without a canvas pane, gets empty contents back.
    auto* wc = dynamic_cast<CompositionMainWindowController*>(owner);
    if (!wc) return nib;
    auto* pane = dynamic_cast<CompositionPreviewViewController*>(wc->pane(EditorPaneKind::Canvas));
    if (!pane) return nib;
    auto* widget = new CanvasPaneWidget(wc->selfAs<CompositionMainWindowController>(),
                                        pane->selfAs<CompositionPreviewViewController>());
    nib.topLevel = widget;
    nib.outlets[QStringLiteral("previewView")] = widget->previewView();
    nib.outlets[QStringLiteral("container")] = widget->container();
    nib.outlets[QStringLiteral("horizontalRuler")] = widget->horizontalRuler();
    nib.outlets[QStringLiteral("verticalRuler")] = widget->verticalRuler();
    return nib;
  });
}

}  // namespace tvx
