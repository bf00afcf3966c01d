#pragma once
// The timeline ruler's widget ("SequencerScrollerTimelineRulerView"): it lies in the timeline's
// 24-point top band, over the viewport's width, and is redrawn when the playhead moves, the
// timeline scrolls or zooms and the chapter marks change. Pointer input goes to the ruler's core
// (timeline::TimelineRuler): clicks and drags move the playhead or a mark, a double click makes a
// mark or opens a mark's name pop-up, the context menu removes a mark. A mark drag's undo group
// also closes when the window loses the focus or closes.
//
// `TimelineFlippedView` is the base of the ruler and the track header: a back-buffered view that
// draws in flipped coordinates (y down from its top edge) through the y-up drawing context.

#include <QPointer>
#include <memory>

#include "editor/timeline/core/TimelineRuler.h"
#include "platform/ui/PaintedView.h"

namespace tvx {

class CompositionDocument;
class CompositionMainWindowController;
class CompositionSequencerViewController;
class SequencerView;

class TimelineFlippedView : public PaintedView {
  Q_OBJECT
 public:
  explicit TimelineFlippedView(QWidget* parent = nullptr) : PaintedView(parent) {}

 protected:
  // `dirty` in flipped coordinates; the context's transform is flipped already.
  virtual void drawFlipped(GraphicsContext& ctx, const Rect& dirty) = 0;
  void drawRect(GraphicsContext& ctx, const Rect& dirty) final;
};

// What one repaint of the ruler shows.
struct TimelineRulerPicture {
  double pixelsPerSecond = 60;
  float visibleOriginX = 0;
  Size size{0, timeline::kRulerThickness};
  double currentTime = 0;
  ChapterMarkRulerLayout marks;
};

// Draws the ruler's scale, marks and playhead for the flipped rectangle `dirty` (its y and height
// are taken as the ruler's).
void drawTimelineRuler(GraphicsContext& ctx, const Rect& dirty, const TimelineRulerPicture& picture);

class TimelineRulerView : public TimelineFlippedView, private timeline::TimelineRulerHost {
  Q_OBJECT
 public:
  // The ruler of the timeline view, whose zoom, scrolling and document it reads; marks' pop-ups
  // open through the pane controller.
  TimelineRulerView(SequencerView* view, const Ref<CompositionSequencerViewController>& pane,
                    QWidget* parent = nullptr);
  ~TimelineRulerView() override;

  // Follows the document's marks and its window controller's playhead; nil stops.
  void setDocument(const Ref<CompositionDocument>& document,
                   const Ref<CompositionMainWindowController>& windowController);
  void removeObservers();

  timeline::TimelineRuler& ruler() { return *ruler_; }
  TimelineRulerPicture picture() const;
  // Opens the name pop-up of a mark (through the pane controller's pop-up opener).
  void showChapterMarkInspectorForMark(const Ref<CompositionChapterMark>& mark) override;

 protected:
  void drawFlipped(GraphicsContext& ctx, const Rect& dirty) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // ---- TimelineRulerHost
  Ref<CompositionDocument> document() const override;
  double pixelsPerSecond() const override;
  float visibleOriginX() const override;
  double currentTime() const override;
  void setCurrentTimeManually(double seconds) override;
  void setNeedsDisplay() override { update(); }
  void displayNow() override { repaint(); }

  void watchWindow();
  void press(QMouseEvent* event, int clickCount);

  QPointer<SequencerView> view_;
  WeakRef<CompositionSequencerViewController> pane_;
  WeakRef<CompositionMainWindowController> windowController_;
  QPointer<QWidget> watchedWindow_;
  std::unique_ptr<timeline::TimelineRuler> ruler_;
  bool tracking_ = false;
};

}  // namespace tvx
