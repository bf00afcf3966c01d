#pragma once
// The timeline pane's controller: owns the timeline's zoom (`pixelsPerSecond`, observable, 60
// at first, only 1 to 100 accepted, saved with the document), keeps the time at the visible
// centre centred when the zoom changes, redraws only the clip whose thumbnails or waveform
// arrived, forwards the window's timeline commands, opens the chapter-mark overview and the
// audio scaling pop-ups through the pop-up opener, and carries out a track reorder dropped on
// the track header.
//
// It reaches the timeline view, its scroll view, the ruler and the track header through a
// SequencerPaneView, so it runs without widgets; the view layer attaches the real ones.

#include <QString>

#include "editor/window/core/EditorPane.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/GeometryTypes.h"
#include "platform/graphics/Image.h"

namespace tvx {

class CompositionBaseObject;
class CompositionBaseState;
class CompositionBaseTriggeredState;
class CompositionDocument;
class CompositionObjectsContainer;
class TimelinePopupOpener;

// What the pane controller asks of the timeline view, its scroll view, the ruler and the track
// header.
class SequencerPaneView {
 public:
  virtual ~SequencerPaneView() = default;
  // The visible document rectangle of the scroll view.
  virtual Rect documentVisibleRect() const = 0;
  // The view takes the zoom and recalculates its size (not scrolling); answers its new width.
  virtual float applyPixelsPerSecond(double pps) = 0;
  virtual void scrollToPoint(Point p) = 0;
  virtual void setNeedsDisplay() {}
  virtual void setNeedsDisplayForObject(const CompositionBaseObject&) {}
  // The view's pointer areas are built again.
  virtual void resetCursorRects() {}
  virtual void setDragDropReorderTargetTrack(int) {}
  virtual void makeFirstResponder() {}
  virtual float missingYToFit() const { return 0; }
  virtual void removeSelection() {}
  virtual bool canRemoveSelection() const { return false; }
  // Copy, Cut and Paste of the view.
  virtual bool canCopy() const { return false; }
  virtual void copy() {}
  virtual bool canCut() const { return false; }
  virtual void cut() {}
  virtual bool canPaste() const { return false; }
  virtual void paste() {}
  // The triggered state or mute phase selected in the view.
  virtual Ref<CompositionBaseTriggeredState> selectedTriggeredState() const { return nullptr; }
  // The half-transparent picture of lane n's visible clips that follows a lane drag.
  virtual Image dragImageForTrack(int) { return {}; }
  // The view ends its observations of the document (the window unbinds) / follows a document.
  virtual void removeObservers() {}
  virtual void bindDocument(const Ref<CompositionDocument>&) {}
  // The ruler and the track header.
  virtual void rulerNeedsDisplay() {}
  virtual void trackHeaderNeedsDisplay() {}
  virtual void trackHeaderRedoTooltips() {}
};

class CompositionSequencerViewController : public Object, public EditorPane {
  TVX_OBJECT(CompositionSequencerViewController, Object)
 public:
  static inline const QString kPixelsPerSecondKey = QStringLiteral("pixelsPerSecond");
  static inline const QString kSelectedTriggeredStateKey = QStringLiteral("selectedTriggeredState");
  // A track drag answers the private drag operation.
  static constexpr int kPrivateDragOperation = 8;

  CompositionSequencerViewController();
  ~CompositionSequencerViewController() override;

  // ---- EditorPane
  QString nibName() const override { return QStringLiteral("CompositionSequencerView"); }
  void setDocument(const Ref<CompositionDocument>& document) override;
  void removeAllBindings() override;
  bool canPerformCommand(const QString& name) const override;
  void performCommand(const QString& name) override;
  std::optional<double> timelineZoom() const override { return pixelsPerSecond_; }
  // A new mark is named right away: its name editor opens through the pop-up opener.
  void showEditorForChapterMark(const Ref<CompositionChapterMark>& mark) override;
  void setTimelineZoom(double pps) override { setPixelsPerSecond(pps); }

  // ---- the world around it (not owned; detach with nullptr before they go)
  void setPaneView(SequencerPaneView* view);
  SequencerPaneView* paneView() const { return view_; }
  void setPopupOpener(TimelinePopupOpener* opener) { opener_ = opener; }
  TimelinePopupOpener* popupOpener() const { return opener_; }
  Ref<CompositionDocument> document() const { return document_.lock(); }

  // ---- zoom
  double pixelsPerSecond() const { return pixelsPerSecond_; }
  // Ignored (logged) outside 1 to 100 or when not a number; otherwise observers are told and the
  // time at the visible centre stays centred unless that scrolls before 0 or past the end.
  void setPixelsPerSecond(double pps);

  // ---- redraw requests
  // Everything done: the view and the track header redraw, the header rebuilds its tool tips.
  void update() override;
  // Thumbnails or a waveform of one clip arrived: only that clip redraws (nil: the whole view).
  void updateSequencerViewForObject(const CompositionBaseObject* object);
  void updateRuler();
  void noteSizeMightHaveChanged();

  // ---- forwarding
  // The view's selected triggered state; observers of "selectedTriggeredState" here (the
  // controller bar) hear when the view's changes.
  Ref<CompositionBaseTriggeredState> selectedTriggeredState() const;
  void selectedTriggeredStateChanged();
  float missingYToFit() const override { return view_ ? view_->missingYToFit() : 0; }
  void setDragDropReorderTargetTrack(int lane);
  // The refusal bubble of a dragged effect over a key frame (nil closes it), and a lane's drag
  // image, from the view.
  void showEffectNameCantBeAddedToState(const QString& effectName, const Ref<CompositionBaseState>& keyFrame);
  Image dragImageForTrack(int lane) { return view_ ? view_->dragImageForTrack(lane) : Image(); }
  void makeSequencerFirstResponder();
  void stopPlaying();

  // ---- actions
  void showChapterMarks();
  void scaleAudio();
  void insertEmptyTrack();

  // ---- track reordering (y in the track header's coordinates, which match the lanes')
  void setDragStartTrackID(int lane) { dragStartTrackID_ = lane; }
  int dragStartTrackID() const { return dragStartTrackID_; }
  int trackDraggingUpdated(float headerY);
  bool performTrackDragDropOperation(float headerY);

 private:
  void listenToClips(CompositionObjectsContainer& container);

  SequencerPaneView* view_ = nullptr;
  TimelinePopupOpener* opener_ = nullptr;
  WeakRef<CompositionDocument> document_;
  double pixelsPerSecond_ = 60.0;
  int dragStartTrackID_ = -1;
};

}  // namespace tvx
