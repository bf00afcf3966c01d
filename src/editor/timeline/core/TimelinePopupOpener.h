#pragma once
// The timeline's pop-ups as its tools and its pane controller ask for them: the name editor of a
// clip, the effects editor of a key frame, the chapter-mark overview and the audio scaling
// pop-up. The window side places and shows them (pop-over windows beside the thing they edit);
// without an opener nothing opens.

#include <QString>

#include "platform/foundation/Object.h"

namespace tvx {

class CompositionBaseObject;
class CompositionBaseState;

class TimelinePopupOpener {
 public:
  virtual ~TimelinePopupOpener() = default;
  // The name editor of a clip, at its name label.
  virtual void renameTrack(const Ref<CompositionBaseObject>& clip) = 0;
  // The effects editor of a key frame, at its effects icon.
  virtual void openEffectsEditorForState(const Ref<CompositionBaseState>& keyFrame) = 0;
  // The chapter-mark overview and the audio scaling pop-up, at the track header's tools point.
  virtual void showChapterMarks() = 0;
  virtual void scaleAudio() = 0;
  // The bubble saying an effect cannot be added to a key frame (nil closes it).
  virtual void showEffectNameCantBeAddedToState(const QString& /*effectName*/, const Ref<CompositionBaseState>&) {}
};

}  // namespace tvx
