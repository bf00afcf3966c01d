#pragma once
// The timeline's pop-ups as its tools and its pane controller ask for them: the name editor of a
// clip, the effects editor of a clip or a key frame, the configuration of a triggered state, the
// bubble saying an effect cannot be added to a key frame, the chapter-mark overview and the audio
// scaling pop-up. The window side places and shows them (pop-over windows beside the thing they
// edit); without an opener nothing opens.

#include <QString>

#include "platform/foundation/Object.h"

namespace tvx {

class CompositionBaseObject;
class CompositionBaseState;
class CompositionBaseTriggeredState;
class CompositionChapterMark;

class TimelinePopupOpener {
 public:
  virtual ~TimelinePopupOpener() = default;
  // The name editor of a clip, at its name label.
  virtual void renameTrack(const Ref<CompositionBaseObject>& clip) = 0;
  // The effects editor of a key frame, at its difference text.
  virtual void openEffectsEditorForState(const Ref<CompositionBaseState>& keyFrame) = 0;
  // The effects editor of a clip's "none" state, at the visible centre of its body.
  virtual void openEffectsEditorForObject(const Ref<CompositionBaseObject>&) {}
  // The configuration of an event-triggered state, at its band.
  virtual void openTriggeredStateInspectorWindowForState(const Ref<CompositionBaseTriggeredState>&) {}
  // The bubble telling that the effect `effectName` cannot be added to the key frame; a nil key
  // frame only closes an open bubble.
  virtual void showEffectNameCantBeAddedToState(const QString& /*effectName*/, const Ref<CompositionBaseState>&) {}
  // The read-out of a clip's duration while one of its edges is trimmed, beside that edge (the
  // start edge: 16 points inside the clip's body, opening to the left; the end edge: at the
  // body's end, opening to the right), vertically centred on the body. The first call opens it,
  // later ones move it there without animation; close ends it.
  virtual void showClipDragDuration(const Ref<CompositionBaseObject>& /*clip*/, bool /*startEdge*/,
                                    double /*duration*/) {}
  virtual void closeClipDragDuration() {}
  // The chapter-mark overview and the audio scaling pop-up, at the track header's tools point.
  virtual void showChapterMarks() = 0;
  virtual void scaleAudio() = 0;
  // The name editor of a chapter mark, below its label on the ruler.
  virtual void showEditorForChapterMark(const Ref<CompositionChapterMark>&) {}
};

}  // namespace tvx
