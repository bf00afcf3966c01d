/*
 * Stands between the window and a canvas pane view that may be absent or replaced. Helper lines,
 * their visibility, the effect name and the mode are kept here as well, so they can be set before
 * a view exists and handed to the next one. Observers and notifications are installed once both a
 * view and a document are present, whichever arrives first. Most other calls pass straight to the
 * view and do nothing without one.
 */
#include "editor/canvas/core/CompositionPreviewViewController.h"

#include "composition/CompositionDocument.h"
#include "editor/window/core/CompositionMainWindowController.h"

namespace tvx {

TVX_DEFINE_CLASS(CompositionPreviewViewController) {}

CompositionPreviewViewController::CompositionPreviewViewController() = default;

CompositionPreviewViewController::~CompositionPreviewViewController() {
  if (view_) {
    view_->removeObservers();
    view_->deregisterNotifications();
  }
}

void CompositionPreviewViewController::setWindowController(const WeakRef<Object>& controller) {
  windowController_ = controller;
}

Ref<CompositionMainWindowController> CompositionPreviewViewController::windowController() const {
  // Null when the window controller is gone or is of another class; stopPlaying then does nothing.
  return std::dynamic_pointer_cast<CompositionMainWindowController>(windowController_.lock());
}

void CompositionPreviewViewController::setPaneView(CanvasPaneView* view) {
  if (view_ == view) return;
  if (view_) {
    // The view can change its lines itself, as when a grabbed line leaves the list, so they are
    // read back before it is let go. Passing null here is how the lines outlive a closing view.
    helperLines_ = view_->helperLines();
    helperLinesShowing_ = view_->helperLinesShowing();
    view_->removeObservers();
    view_->deregisterNotifications();
  }
  view_ = view;
  if (!view_) return;
  view_->setHelperLines(helperLines_);
  view_->setHelperLinesShowing(helperLinesShowing_);
  // Name and mode are not read back from the old view; the new one gets the values last set
  // through this controller.
  view_->setCurrentlyEditingEffectName(effectName_);
  view_->setDisplayAndDragMode(mode_);
  // Without a document the view stays unregistered until setDocument is given one.
  if (document()) {
    view_->registerForNotifications();
    view_->installObservers();
  }
}

void CompositionPreviewViewController::setDocument(const Ref<CompositionDocument>& document) {
  // Stored before the view check, so a view attached later finds the document.
  document_ = document;
  if (!view_) return;
  if (!document) {
    view_->deregisterNotifications();
    view_->removeObservers();
    return;
  }
  view_->registerForNotifications();
  installObservers();
}

void CompositionPreviewViewController::installObservers() {
  if (view_) view_->installObservers();
}

void CompositionPreviewViewController::removeAllBindings() {
  if (view_) view_->removeObservers();
}

QList<canvas::HelperLine> CompositionPreviewViewController::helperLines() const {
  // While a view is attached its list counts; the copy kept here may be behind until the view is
  // replaced.
  return view_ ? view_->helperLines() : helperLines_;
}

void CompositionPreviewViewController::setHelperLines(const QList<canvas::HelperLine>& lines) {
  helperLines_ = lines;
  if (view_) view_->setHelperLines(lines);
}

std::optional<QVariantList> CompositionPreviewViewController::helperLineRecords() const {
  return canvas::helperLineRecords(helperLines());
}

void CompositionPreviewViewController::setHelperLineRecords(const QVariantList& records) {
  // Replaces the whole list, so an empty one clears the lines.
  setHelperLines(canvas::helperLinesFromRecords(records, QStringLiteral("the document")));
}

void CompositionPreviewViewController::toggleGuidesVisible() {
  // Toggles from what the view shows now, since the stored flag may differ from it.
  const bool showing = !guidesCurrentlyVisible();
  helperLinesShowing_ = showing;
  if (view_) view_->setHelperLinesShowing(showing);
}

bool CompositionPreviewViewController::guidesCurrentlyVisible() const {
  return view_ ? view_->helperLinesShowing() : helperLinesShowing_;
}

void CompositionPreviewViewController::updatePreviewView() {
  if (view_) view_->setNeedsDisplay();
}

void CompositionPreviewViewController::setCurrentlyEditingEffectName(const QString& name) {
  effectName_ = name;
  if (view_) view_->setCurrentlyEditingEffectName(name);
}

void CompositionPreviewViewController::setDisplayAndDragMode(int mode) {
  mode_ = mode;
  if (view_) view_->setDisplayAndDragMode(mode);
}

void CompositionPreviewViewController::stopPlaying() {
  if (auto wc = windowController()) wc->stopPlay();
}

void CompositionPreviewViewController::mouseMovedTo(Point p) {
  if (view_) view_->setRulerMousePosition(p.x, p.y);
}

Size CompositionPreviewViewController::actualCanvasPixelSize() const {
  return view_ ? view_->actualCanvasPixelSize() : Size();
}

std::optional<QSizeF> CompositionPreviewViewController::canvasViewFrameSize() const {
  // No view gives no value, whereas actualCanvasPixelSize answers with a default Size.
  if (!view_) return std::nullopt;
  const Size s = view_->actualCanvasPixelSize();
  return QSizeF(s.width, s.height);
}

bool CompositionPreviewViewController::canPerformCommand(const QString& name) const {
  return view_ && view_->canPerformCommand(name);
}

void CompositionPreviewViewController::performCommand(const QString& name) {
  if (view_) view_->performCommand(name);
}

}  // namespace tvx
