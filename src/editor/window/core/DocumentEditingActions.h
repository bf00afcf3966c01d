#pragma once
// The editing commands the controller bar, the toolbar and the menus send for a document, and
// the questions that enable them. Each works on the window controller's selection and playhead.
//
// "Selected and visible with tolerance t" means selected with its snapping interval reaching
// past the playhead by more than t on both sides (snapStart < now - t, snapEnd > now + t).

#include <QList>

#include "platform/foundation/Object.h"

namespace tvx {

class CompositionBaseObject;
class CompositionMainWindowController;

namespace editing {

// Split, mute and smart-zoom phases need the playhead this far inside a clip; key frames less.
inline constexpr double kPhaseTolerance = 0.25;
inline constexpr double kKeyFrameTolerance = 0.05;
// A new mute or smart-zoom phase lasts this long.
inline constexpr double kPhaseDuration = 2.0;

using ObjectList = QList<Ref<CompositionBaseObject>>;

ObjectList selectedVisibleObjects(const CompositionMainWindowController& wc, double tolerance);

bool canRevertAll(const CompositionMainWindowController& wc);
bool canEnableAnimations(const CompositionMainWindowController& wc);
bool animationsAreEnabled(const CompositionMainWindowController& wc);
bool canAddMutePhase(const CompositionMainWindowController& wc);
bool canAddSmartZoomPhase(const CompositionMainWindowController& wc);
bool canSplit(const CompositionMainWindowController& wc);
bool canRemoveSelectedObjects(const CompositionMainWindowController& wc);
bool canAddAnimationMarks(const CompositionMainWindowController& wc);
// Export and upload: the composition shows something (its visible, non-sound objects).
bool canExport(const CompositionMainWindowController& wc);
// Something is selected.
bool canMoveSelectedForward(const CompositionMainWindowController& wc);
// The canvas shows its helper lines (the check mark of the toggle).
bool guidesCurrentlyVisible(const CompositionMainWindowController& wc);

// Animation on for all (when none of them was animated) or off for all, one undo step.
void enableAnimations(CompositionMainWindowController& wc);
void revertAll(CompositionMainWindowController& wc);
void removeSelectedObjects(CompositionMainWindowController& wc);
// A key frame at the playhead for every selected, visible object that can take one; one undo step.
void addAnimationMarks(CompositionMainWindowController& wc);
// A 2 s mute phase from the playhead on every selected sound clip where it fits.
void addMutePhase(CompositionMainWindowController& wc);
// A 2 s zoom phase on every selected movie clip with recorded clicks where it fits; one undo step.
void addSmartZoomPhase(CompositionMainWindowController& wc);
void split(CompositionMainWindowController& wc);
// Closes the gap before the selection: every selected object moves earlier by the same amount,
// as far as the nearest clip before any of them on its track allows (clips of the selection
// itself do not hold it back); one undo step. Nothing when no gap is free.
void moveSelectedForward(CompositionMainWindowController& wc);
void toggleGuidesVisibility(CompositionMainWindowController& wc);

}  // namespace editing
}  // namespace tvx
