#pragma once
// The timeline view's pop-ups: opens each pop-over right at the thing it concerns and adds it as
// a child of the view's window. Points of the view's document become screen points through the
// viewport. The effects list is opened by its class name through the pop-over family
// ("CompositionEffectsInspectorWindow"); when no such class is registered nothing opens.
//
// At most one refusal bubble is open; it stays for the same key frame, is replaced for another
// and closed by a nil key frame. The other pop-overs close themselves; only weak pointers are
// kept.

#include <QObject>
#include <QPointer>

#include "editor/controls/view/GeneralMessagePopupWindow.h"
#include "editor/timeline/core/TimelinePopupOpener.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class SequencerView;

class SequencerViewPopups : public QObject, public TimelinePopupOpener {
  Q_OBJECT
 public:
  static inline const QString kEffectsInspectorClass = QStringLiteral("CompositionEffectsInspectorWindow");

  explicit SequencerViewPopups(SequencerView* view);

  void renameTrack(const Ref<CompositionBaseObject>& clip) override;
  void openEffectsEditorForState(const Ref<CompositionBaseState>& keyFrame) override;
  void openEffectsEditorForObject(const Ref<CompositionBaseObject>& clip) override;
  void openTriggeredStateInspectorWindowForState(const Ref<CompositionBaseTriggeredState>& state) override;
  void showEffectNameCantBeAddedToState(const QString& effectName, const Ref<CompositionBaseState>& keyFrame) override;
  void showChapterMarks() override;
  void scaleAudio() override;
  void showEditorForChapterMark(const Ref<CompositionChapterMark>& mark) override;
  void showClipDragDuration(const Ref<CompositionBaseObject>& clip, bool startEdge, double duration) override;
  void closeClipDragDuration() override;

  GeneralMessagePopupWindow* currentMessagePopup() const { return currentMessagePopup_; }
  // The pop-over opened last (tests and callers that follow it).
  PXInspectorWindow* lastOpened() const { return lastOpened_; }
  // The duration read-out of a trim under way (a ClipDragDurationInspectorWindow).
  PXInspectorWindow* durationPopup() const { return durationPopup_; }

  // ---- the points (y-up screen plane) at which the pop-ups open
  Point nameEditorScreenPoint(const CompositionBaseObject& clip) const;
  Point clipEffectsScreenPoint(const CompositionBaseObject& clip) const;
  Point keyFrameEffectsScreenPoint(const CompositionBaseState& keyFrame) const;
  Point triggeredStateScreenPoint(const CompositionBaseTriggeredState& state) const;
  Point bubbleScreenPoint(const CompositionBaseState& keyFrame) const;
  Point toolsScreenPoint() const;
  // The lower-left corner of the mark's label on the ruler, the band above the lanes.
  Point chapterMarkEditorScreenPoint(const CompositionChapterMark& mark) const;
  // Beside the trimmed edge of a clip: 16 points inside its body's start, or at its end,
  // halfway up the body.
  Point clipDurationScreenPoint(const CompositionBaseObject& clip, bool startEdge) const;

 private:
  // A point of the view's document on the y-up screen plane.
  Point screenPoint(Point documentPoint) const;
  void show(PXInspectorWindow* popover);

  QPointer<SequencerView> view_;
  QPointer<GeneralMessagePopupWindow> currentMessagePopup_;
  QPointer<PXInspectorWindow> lastOpened_;
  QPointer<PXInspectorWindow> durationPopup_;
};

}  // namespace tvx
