#pragma once
// The timeline's editing gestures on top of the pointer routing and the selection:
//
// - dragging (SequencerDragTools.cpp): the selected key frames follow the pointer (the first
//   step brings the playhead to the grabbed key frame and moves nothing), a connection line
//   from the selected clip, one end of a transition, and the selected clips with their
//   dependents, whose move is handed to the platform's drag with the clip payload (the
//   timeline's drop completes it). When that drag returns the release steps run, since no
//   release follows a drag session;
// - trimming (SequencerTrimTool.cpp): one edge of a clip follows the pointer, snapping to the
//   starts (first) and ends of other clips within 2 points, or with Alt keeping the clip a
//   whole number of seconds long; the playhead follows, a read-out shows the duration, and an
//   edge dragged into exactly one other clip of its lane makes a transition on release;
// - triggered states (SequencerTriggeredStateTool.cpp): a click in a clip's top band makes a
//   2-second state, a drag there makes one of the dragged length (only over free time inside
//   the clip's visible extent), the handles resize a state and its body moves it, stopping
//   0.01 s short of a neighbour; a movie clip's new state opens its configuration.
//
// Each gesture that changes the model opens one undo group on its first step; the shared
// release (also run on cancel, focus loss, window close and when a drag returns) closes it.

#include <QList>
#include <memory>
#include <optional>

#include "editor/timeline/core/SequencerPointerTools.h"

namespace tvx {

class CompositionBaseObject;

namespace timeline {

class SequencerEditingTools : public SequencerPointerTools {
 public:
  // The distance the pointer must move from the press before clips are dragged (more than it).
  static constexpr float kClipDragThreshold = 4;
  // The length of a triggered state made by a click.
  static constexpr double kClickStateDuration = 2.0;
  // How far a moved triggered state stops before the state in its way.
  static constexpr double kStateGap = 0.01;

  using SequencerPointerTools::SequencerPointerTools;

  // The one clip of o's lane that the time t lies strictly inside (both allowing transitions);
  // nil for none or several.
  static Ref<CompositionBaseObject> transitionCandidatesForObject(const CompositionObjectsContainer& container,
                                                                 const CompositionBaseObject& o, double t);

  // The transition a trim would make on release: {from, to}, or none.
  struct PendingTransition {
    WeakRef<CompositionBaseObject> from;
    WeakRef<CompositionBaseObject> to;
  };
  const std::optional<PendingTransition>& mouseUpCheckTransitionObjects() const { return pendingTransition_; }
  bool durationPopupOpen() const { return durationPopupOpen_; }
  // The triggered-state tool's gesture fields.
  bool needsToShowEffectConfiguration() const { return needsToShowEffectConfiguration_; }
  double selectedTriggeredStateMouseTimeDragOffset() const { return stateDragOffset_; }
  // The span a state made by dragging from t0 to t covers once the step has resized it (at least
  // the state's minimum length from t0); nothing is made unless it is free time inside the
  // clip's visible extent.
  static bool canCreateTriggeredStateByDragging(const CompositionBaseObject& clip, double t0, double t);

 protected:
  void handleMouseDownForTriggeredStateTool(const SequencerPointerEvent& e) override;
  void handleMouseDraggedForTriggeredStateTool(const SequencerPointerEvent& e) override;
  void handleMouseUpForTriggeredStateTool(const SequencerPointerEvent& e) override;
  void handleMouseDownForCropTool(const SequencerPointerEvent& e) override;
  void handleMouseDraggedForCropTool(const SequencerPointerEvent& e) override;
  void handleMouseUpForCropTool(const SequencerPointerEvent& e) override;
  void handleMouseDraggedForNormalToolMove(const SequencerPointerEvent& e) override;

 private:
  // The drag steps of the normal tool.
  void dragKeyFrames(double t);
  void handleConnectDrag(const SequencerPointerEvent& e);
  void dragTransitionEnd(double t);
  void startClipDrag(const SequencerPointerEvent& e);
  void closeDurationPopup();

  // Lives as long as the tools: a drag loop that outlives them finds it expired.
  std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
  // Trim.
  std::optional<PendingTransition> pendingTransition_;
  bool durationPopupOpen_ = false;
  // Triggered states.
  double stateDragOffset_ = 0;
  bool needsToShowEffectConfiguration_ = false;
  bool stateCursorPushed_ = false;
  int pressClickCount_ = 1;
};

}  // namespace timeline
}  // namespace tvx
