#pragma once
// The editor window's timeline ("SequencerView"): a scroll area whose viewport shows the
// composition's clips on their track lanes in flipped document coordinates (y down, lane n from
// y = 106 n; x = pixelsPerSecond * t), shifted by the scroll offsets. The document is as large
// as the composition requires and at least as large as the visible area; a 24-point band above
// the viewport and a column beside it (its width is the owner's) are left free for the ruler and
// the track header.
//
// The view follows the model (the container's "objects" and "objectChanged", the window
// controller's "currentTime" and "selectedObjects", playback start and stop, the observed
// objects' "states" and "name") and the playhead. It draws through the y-up drawing context
// into a back buffer: `drawRect` takes a rectangle in document coordinates with the context's
// transform already mapping the document onto the target.
//
// Pointer input goes to one installed SequencerEventHandler (the pointer tools); the view itself
// handles only the wheel without a handler (scrolling), Delete and Backspace (removeSelection,
// taken before the window's shortcuts), the context menu request, and leaves Space and the
// arrow keys to the window. Drags over the view go to the installed drop target
// (SequencerDropTarget), which decides what they do.

#include <QAbstractScrollArea>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "editor/timeline/core/SequencerInput.h"
#include "editor/timeline/core/SequencerModelGeometry.h"
#include "editor/timeline/core/SequencerViewState.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

class QMimeData;


namespace tvx {

class CompositionBaseObject;
class CompositionBaseState;
class CompositionBaseTriggeredState;
class CompositionDocument;
class CompositionMainWindowController;
class CompositionObjectsContainer;
class CompositionTransition;
class DrawingLog;
class GraphicsContext;
class Timer;
namespace timeline {
class SequencerDropTarget;
struct DragInfo;
}

// What the view tells the pane around it and the pointer tools.
class SequencerViewDelegate {
 public:
  virtual ~SequencerViewDelegate() = default;
  // The window controller's selection changed (the selection tool's reaction).
  virtual void selectedObjectsChanged() {}
  // The pointer areas must be built again (objects came or went, the zoom changed).
  virtual void resetCursorRects() {}
  // The lanes may have changed: the track header redraws.
  virtual void noteSizeMightHaveChanged() {}
  // The selected triggered state changed.
  virtual void selectedTriggeredStateChanged() {}
  // Delete or Backspace: remove the selection.
  virtual void removeSelection() {}
  // A secondary click at a document point (none: the menu key) asks for the context menu, to
  // be shown at the global position.
  virtual void contextMenuRequested(std::optional<Point> /*documentPoint*/, QPoint /*globalPos*/) {}
};

class SequencerView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kTopMargin = 24;

  explicit SequencerView(QWidget* parent = nullptr);
  ~SequencerView() override;

  // ---- binding
  // Observes the document's container and window controller (the document's own one unless
  // another is given); nil unbinds.
  void setDocument(const Ref<CompositionDocument>& document,
                   const Ref<CompositionMainWindowController>& windowController = nullptr);
  Ref<CompositionDocument> document() const { return document_.lock(); }
  Ref<CompositionObjectsContainer> container() const;
  Ref<CompositionMainWindowController> windowController() const { return windowController_.lock(); }
  // Ends every observation and notification of the view.
  void removeObservers();
  // Observes "states" and "name" of each object (in order) / stops observing all of them.
  void observeStatesOfObjects(const QList<Ref<CompositionBaseObject>>& objects);
  void removeObserverForObservedObjects();
  QList<Ref<CompositionBaseObject>> observedObjects() const;

  void setDelegate(SequencerViewDelegate* delegate) { delegate_ = delegate; }
  void setEventHandler(timeline::SequencerEventHandler* handler) { handler_ = handler; }
  timeline::SequencerEventHandler* eventHandler() const { return handler_; }
  // The drop target the drags over the view go to; without one nothing is taken.
  void setDropTarget(timeline::SequencerDropTarget* target) { dropTarget_ = target; }
  timeline::SequencerDropTarget* dropTarget() const { return dropTarget_; }
  // The width of the column beside the viewport kept for the track header.
  void setSideColumnWidth(int width);
  int sideColumnWidth() const { return sideColumn_; }

  // ---- zoom: points per second, 1 to 100 (other values are refused and logged). A change
  // keeps the time at the visible centre centred unless that scrolls before 0 or past the end.
  double pixelsPerSecond() const { return pps_; }
  bool setPixelsPerSecond(double pps);
  timeline::SequencerGeometry geometry() const { return timeline::SequencerGeometry(pps_); }
  float xForTime(double t) const { return geometry().xForTime(t); }
  double timeForPointX(float x) const { return geometry().timeForPointX(x); }

  // ---- size and scrolling
  Size requiredSize() const;
  // The document frame becomes max(visible, required); the scroll ranges follow.
  void recalculateSize();
  Size frameSize() const { return frame_; }
  // The part of the document the viewport shows (flipped document coordinates).
  Rect documentVisibleRect() const;
  float missingYToFit() const;
  // Scrolls the viewport's top-left corner to the document point (clamped to the ranges).
  void scrollToPoint(Point p);
  // Document coordinates of a viewport position and back.
  Point documentPoint(QPointF viewportPoint) const;
  QPointF viewportPoint(Point documentPoint) const;

  // ---- state the tools write and drawing reads
  timeline::SequencerViewState& state() { return state_; }
  const timeline::SequencerViewState& state() const { return state_; }
  bool isPlaying() const { return state_.isPlaying; }
  Ref<CompositionBaseTriggeredState> selectedTriggeredState() const { return state_.selectedTriggeredState.lock(); }
  void setSelectedTriggeredState(const Ref<CompositionBaseTriggeredState>& state);
  int dragDropReorderTargetTrack() const { return state_.dragDropReorderTargetTrack; }
  void setDragDropReorderTargetTrack(int lane);

  // ---- redrawing
  void setNeedsDisplay();
  // A rectangle in document coordinates.
  void setNeedsDisplayInRect(const Rect& documentRect);
  // The clip rectangle of one object (a thumbnail or waveform arrived for it).
  void setNeedsDisplayForObject(const CompositionBaseObject& object);

  // ---- drawing (document coordinates; the context's transform maps the document already)
  void drawRect(GraphicsContext& ctx, const Rect& r);
  // Draws the document rectangle `r` into `ctx` (whose size is r's), as a redraw of r would.
  void drawDocumentRect(GraphicsContext& ctx, const Rect& r);
  // The document rectangle drawn into a new picture of its size (tests, drag images).
  Image renderDocumentRect(const Rect& r);
  // The viewport's back buffer as last put on the screen.
  const Image& backBuffer() const { return buffer_; }

  // ---- drag images (SequencerViewDragImages.cpp), half transparent, of the visible part only
  // Only the given clips as the timeline draws them, without the lanes, over the union of their
  // bodies cut to the visible rectangle (given back in `rect`); no image for no clips.
  Image dragImageForObjects(const QList<Ref<CompositionBaseObject>>& objects, Rect* rect = nullptr);
  // Every clip of lane n over the visible width, one lane high.
  Image dragImageForTrack(int lane);

  // ---- drags started here (clips, lanes)
  // Runs the platform's drag of `payload` (owned by the drag from here on) with the picture
  // placed at `imageRect` (document coordinates) under the pointer, copy or move, and answers
  // the drop's action once the drag is over. The press that started it gets no release: the
  // caller runs its release steps when this returns.
  Qt::DropAction runDrag(QMimeData* payload, const Image& image, const Rect& imageRect);
  bool isInDragSession() const { return inDragSession_; }
  // The cursor stack of the tools' drags (the application's override cursors): a pop without
  // a push of this view leaves the stack alone.
  void pushCursor(timeline::SequencerCursor cursor);
  void popCursor();

  // ---- the drop-target animation
  void startHighlightingTrack(const Ref<CompositionBaseObject>& clip);
  void startAnimationTimer();
  void stopAnimationTimer();
  bool animationTimerRunning() const;
  // One tick: the phase grows by 0.05 and wraps at 1; the view redraws.
  void animationTimerTimed();

  // Shared images, loaded by name on first use and kept (flipped: upright in this view).
  static const Image& mouseEventMarkerImage();
  static const Image& markerImage(timeline::MarkerImage which);
  static const Image& effectsIconImage(bool highlit);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Observation.
  void objectChanged();
  void currentTimeChanged();
  void objectsChanged();
  void playPause(bool started);
  void followPlayhead();
  void updateScrollBars();
  void pointerEvent(QMouseEvent* event, int kind);
  timeline::DragInfo dragInfo(const QDropEvent& event) const;

  // Drawing (SequencerViewDrawing.cpp).
  void drawBackgroundInClipRect(GraphicsContext& ctx, const Rect& r);
  void drawCurrentTimeMarkerInClipRect(GraphicsContext& ctx, const Rect& r);
  void drawObjects(GraphicsContext& ctx, const QList<Ref<CompositionBaseObject>>* only, const Rect& r);
  void drawObject(GraphicsContext& ctx, const Ref<CompositionBaseObject>& object, const Rect& r);
  void drawTriggeredStatesForObject(GraphicsContext& ctx, const CompositionBaseObject& object);
  void drawTriggeredStateInRect(GraphicsContext& ctx, const Rect& rect, float opacity, bool audio, bool selected,
                                bool inTheWay);
  void drawEventsForObject(GraphicsContext& ctx, const CompositionBaseObject& object, const Rect& r);
  void drawStatesForObject(GraphicsContext& ctx, const CompositionBaseObject& object, const Rect& r);
  void drawDifferencesForState(GraphicsContext& ctx, const CompositionBaseState& k, double toTime, const Rect& r);
  void drawNameLabel(GraphicsContext& ctx, const CompositionBaseObject& object, const Rect& body);
  void drawInsertionPreview(GraphicsContext& ctx);
  void drawTransition(GraphicsContext& ctx, const CompositionTransition& t, const Rect& r);

  WeakRef<CompositionDocument> document_;
  WeakRef<CompositionObjectsContainer> observedContainer_;
  WeakRef<CompositionMainWindowController> windowController_;
  QList<WeakRef<CompositionBaseObject>> observedObjects_;
  SequencerViewDelegate* delegate_ = nullptr;
  timeline::SequencerEventHandler* handler_ = nullptr;
  timeline::SequencerDropTarget* dropTarget_ = nullptr;
  Qt::DropAction lastDropAction_ = Qt::IgnoreAction;
  timeline::SequencerViewState state_;
  double pps_ = timeline::kDefaultPixelsPerSecond;
  Size frame_;
  int sideColumn_ = 0;
  std::shared_ptr<Timer> animation_;
  Image buffer_;
  bool tearingDown_ = false;
  bool buttonDown_ = false;
  bool inDragSession_ = false;
  int pushedCursors_ = 0;
};

}  // namespace tvx
