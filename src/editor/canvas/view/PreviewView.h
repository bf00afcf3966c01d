#pragma once
// The canvas ("PreviewView"): the composition at the playhead, drawn in canvas units (origin at
// the lower left, y upward). Its bounds size is always the container's canvas size; the canvas
// container (PreviewViewContainerView) gives it its frame, at most 100 %. One place maps between
// the two: `canvasPoint` turns a widget position into canvas units, and the drawing scales the
// back buffer's y-up plane by frame ÷ bounds before anything is drawn.
//
// The view follows the document's container ("objectChanged", playback, effect removal, and the
// container's "disabledTracks", "previewRenderMode", "objects", "canvasSize" and background keys)
// and the window controller ("currentTime", "selectedObjects"). Pointer, key and gesture events
// go, in canvas units, to its CanvasInteraction; drops it handles itself.

#include <QPointer>
#include <functional>
#include <memory>

#include "composition/CompositionTime.h"
#include "editor/canvas/core/CanvasInteraction.h"
#include "editor/canvas/core/CanvasViewState.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Image.h"
#include "platform/ui/PaintedView.h"

class QMimeData;

namespace tvx {

class CanvasTextEditor;
class CompositionBaseObject;
class CompositionBaseState;
class CompositionDocument;
class CompositionMainWindowController;
class CompositionObjectsContainer;
class CompositionPreviewViewController;
class CompositionRectangularObject;
class CompositionTextObject;
class CompositionWindowController;
class GraphicsContext;
class PreviewViewContainerView;
class Timer;

class PreviewView : public PaintedView, public canvas::CanvasEditHost {
  Q_OBJECT
 public:
  explicit PreviewView(QWidget* parent = nullptr);
  ~PreviewView() override;

  // ---- binding
  void setPreviewViewController(const Ref<CompositionPreviewViewController>& controller);
  Ref<CompositionPreviewViewController> previewViewController() const { return controller_.lock(); }
  // The document (and its window controller) the view observes once installObservers runs.
  void setDocument(const Ref<CompositionDocument>& document, const Ref<CompositionMainWindowController>& wc);
  void installObservers();
  void removeObservers();
  void setContainerView(PreviewViewContainerView* container);

  // ---- the interaction (owned; none: the do-nothing one)
  void setInteraction(std::unique_ptr<canvas::CanvasInteraction> interaction);
  canvas::CanvasInteraction& interaction() { return *interaction_; }

  // ---- geometry
  // The canvas size in canvas units (the container's canvas size; 640 × 480 without one).
  Size requiredSize() const;
  Size boundsSize() const { return boundsSize_; }
  void setBoundsSize(Size size);
  // Canvas units of a widget position, and the widget position of a canvas point.
  Point canvasPoint(QPointF widgetPoint) const;
  QPointF widgetPoint(Point canvasPoint) const;

  // ---- state
  const canvas::CanvasViewState& viewState() const { return state_; }
  QList<canvas::HelperLine> helperLineList() const { return state_.helperLines; }
  void setHelperLines(const QList<canvas::HelperLine>& lines);
  bool helperLinesShowing() const { return state_.helperLinesShowing; }
  void setHelperLinesShowing(bool showing);
  void setDisplayAndDragMode(int mode);
  void setCurrentlyEditingEffectName(const QString& name) { state_.currentlyEditingEffectName = name; }
  // Drop-target animation: a repeating 0.05 s timer that moves the stripes on.
  void startAnimationTimer();
  void stopAnimationTimer();
  bool hasAnimationTimer() const { return bool(animationTimer_); }

  // ---- drawing (public for tests and benchmarks: one whole frame into the context, in canvas
  // units with the context's transform mapping canvas units onto the target)
  void drawCanvas(GraphicsContext& ctx);
  // Only what is drawn over the objects: handles, helper lines, matched guides, the marquee.
  void drawOverlays(GraphicsContext& ctx);
  // The objects drawn by the last frame that drew handles (cleared after each frame, as its list
  // is; kept here as a count of what the frame asked to draw).
  int objectsDrawnByLastFrame() const { return lastObjectsDrawn_; }
  // The pixels of the canvas as the screen shows them (the back buffer after a full redraw).
  QImage grabCanvas();

  // ---- CanvasEditHost
  Ref<CompositionObjectsContainer> container() const override;
  std::shared_ptr<CompositionWindowController> windowController() const override;
  double zoomFactor() const override;
  int displayAndDragMode() const override { return state_.currentDisplayAndDragMode; }
  QString currentlyEditingEffectName() const override { return state_.currentlyEditingEffectName; }
  QVariantList helperLines() const override { return canvas::helperLineRecords(state_.helperLines); }
  void removeHelperLineAtIndex(int index) override;
  UndoManager* undoManager() const override;
  void setNeedsDisplay() override { update(); }
  void mouseMovedTo(Point p) override;
  void showPropertiesInInspector() override;
  void stopPlaying() override;
  void startHelperLineDrag(const QVariantMap& record) override;
  void startEditingTextOfTextObject(const Ref<CompositionTextObject>& object) override;
  // The in-place text editor over a text object.
  CanvasTextEditor& textEditor() { return *textEditor_; }

  Ref<CompositionDocument> document() const { return document_.lock(); }
  Ref<CompositionMainWindowController> mainWindowController() const { return windowController_.lock(); }
  canvas::CanvasViewState& state() { return state_; }
  // The modifier keys held now (not those of the event being handled).
  static canvas::CanvasModifiers currentModifiers();

  // ---- drops (PreviewViewDrops.cpp), also driven directly by tests
  Qt::DropAction dragEnteredWith(const QMimeData& data);
  Qt::DropAction dragUpdatedWith(const QMimeData& data, Point canvasPoint);
  void dragExitedWith(const QMimeData* data);
  bool performDropWith(const QMimeData& data, Point canvasPoint);

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void containerChanged();
  void selectionChanged();
  canvas::CanvasPointerEvent pointerEvent(const QMouseEvent& event, int clickCount) const;
  void openContextMenu();
  // Drawing (PreviewViewDrawing.cpp).
  // Fills objectsToDraw with the objects that draw at the playhead; answers the playhead.
  double collectObjectsToDraw();
  void drawOverlaysOfObjects(GraphicsContext& ctx, double t, bool handles);
  void highlightSelectedObject(GraphicsContext& ctx, const Ref<CompositionBaseObject>& object, double t);
  void drawHandle(GraphicsContext& ctx, canvas::HandleKind kind, Point p, const AffineTransform& transform);
  // Lays down the handle's cached picture centred at `centre`; false where the context needs the
  // drawing itself (it logs, or its device transform turns).
  bool drawCachedHandle(GraphicsContext& ctx, canvas::HandleKind kind, Point centre, float zoom);
  void drawHelperLine(GraphicsContext& ctx, const canvas::HelperLine& line);
  void updateGuides(GraphicsContext& ctx, const Rect& rect, const canvas::CanvasEditOverlays& overlays);
  void drawMarquee(GraphicsContext& ctx, const canvas::CanvasEditOverlays& overlays);
  void drawDropTargetHighlight(GraphicsContext& ctx, const Ref<CompositionRectangularObject>& target, double t);
  // Drops (PreviewViewDrops.cpp).
  CompositionTime dropTime() const;
  Qt::DropAction animationGroupHover(const QMimeData& data, Point p);
  void setDropTarget(const Ref<CompositionRectangularObject>& target);
  // The timeline pane's message that an effect cannot be added to a key frame; an empty name and
  // no key frame clear it.
  void showEffectMessage(const QString& effectName, const Ref<CompositionBaseState>& keyFrame);
  void clearEffectMessage();

  canvas::CanvasViewState state_;
  std::unique_ptr<canvas::CanvasInteraction> interaction_;
  WeakRef<CompositionPreviewViewController> controller_;
  WeakRef<CompositionDocument> document_;
  WeakRef<CompositionMainWindowController> windowController_;
  WeakRef<CompositionObjectsContainer> observedContainer_;
  bool observing_ = false;
  QPointer<PreviewViewContainerView> containerView_;
  Size boundsSize_{640, 480};
  std::shared_ptr<Timer> animationTimer_;
  QList<Ref<CompositionBaseObject>> objectsToDraw_;
  int lastObjectsDrawn_ = 0;
  WeakRef<CompositionTextObject> renamingTextObject_;
  std::unique_ptr<CanvasTextEditor> textEditor_;
  bool pressed_ = false;
  bool unknownEffectLogged_ = false;
  // A handle looks the same wherever it is drawn: each kind is drawn once at each zoom, device
  // scale and quarter-pixel phase of its centre, and that picture is laid down after.
  struct HandlePicture {
    canvas::HandleKind kind;
    float zoom;
    double scaleX, scaleY;  // canvas units to device pixels
    int phaseX, phaseY;     // the centre's position within its device pixel, in quarters
    Image picture;
    QPoint centre;  // the device pixel of the picture that holds the centre
  };
  QList<HandlePicture> handlePictures_;
};

}  // namespace tvx
