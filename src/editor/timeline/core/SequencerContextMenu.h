#pragma once
// The timeline's context menu, built anew for each secondary click from what lies under the
// pointer and what is selected, and the actions of its items.
//
// With S the selection, n its size and t the playhead:
//   * animation on/off and revert, when every selected object is a visible object and none is a
//     sound clip. "Enable" when none is animated; "Disable" when all are, and also for a mix of
//     animated and unanimated objects (it turns them all off, as the animations toggle does);
//   * remove, and split at the playhead when an object can be split there (not on a key frame);
//   * remove and enable/disable of the selected key frames, when a selected key frame was hit
//     (not for the one "none" state alone);
//   * with one object: separate its dependent clips, and add a key frame at the playhead when
//     its animation is on and it can take one there;
//   * the debugging item when the user default "offersDebugMenu" is YES.
// A click on empty space clears the selection and shows no menu.
//
// Every change the items make is one undo step.

#include <optional>

#include "clips/VisualizationMenu.h"
#include "editor/timeline/core/SequencerModelGeometry.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class CompositionBaseObject;
class CompositionDocument;

namespace timeline {

struct SequencerViewState;

// The titles of the items (keys of the default string table, except the debugging item's).
inline const QString kEnableAnimationsMenuTitle = QStringLiteral("_SequencerView_EnableAnimationsMenuTitle");
inline const QString kDisableAnimationsMenuTitle = QStringLiteral("_SequencerView_DisableAnimationsMenuTitle");
inline const QString kRevertMenuTitle = QStringLiteral("_SequencerView_RevertMenuTitle");
inline const QString kRemoveObjectMenuTitle = QStringLiteral("_SequencerView_RemoveObjectMenuTitle");
inline const QString kSplitObjectsMenuTitle = QStringLiteral("_SequencerView_SplitObjects");
inline const QString kRemoveStateMenuTitle = QStringLiteral("_SequencerView_RemoveStateMenuTitle");
inline const QString kEnableAllStatesMenuTitle = QStringLiteral("_SequencerView_EnableAllStates");
inline const QString kDisableAllStatesMenuTitle = QStringLiteral("_SequencerView_DisableAllStates");
inline const QString kSeparateDependentClipsMenuTitle = QStringLiteral("_SequencerView_SeparateDependentClips");
inline const QString kAddKeyFrameMenuTitle = QStringLiteral("_SequencerView_AddKeyFrame");
inline const QString kPrintDebugInfoMenuTitle = QStringLiteral("Print Debug info to console");
inline const QString kOffersDebugMenuKey = QStringLiteral("offersDebugMenu");

// What the menu reaches: the timeline view's state, its document and the pointer tools.
class SequencerContextMenuHost {
 public:
  virtual ~SequencerContextMenuHost() = default;
  virtual Ref<CompositionDocument> document() const = 0;
  virtual SequencerViewState& state() = 0;
  virtual double pixelsPerSecond() const = 0;
  // The secondary click handled as a primary press and release at p (it selects the same way).
  virtual void pressAt(Point) {}
  // A running rubber band ends.
  virtual void stopRubberBand();
  virtual void setNeedsDisplay() {}
};

class SequencerContextMenu {
 public:
  explicit SequencerContextMenu(SequencerContextMenuHost& host) : host_(host) {}

  // The menu for a secondary click at p (view coordinates), or for the menu key without a
  // point; nothing when the click hit no object. The items' titles are the keys above.
  std::optional<MenuDescription> menuForEvent(std::optional<Point> p);
  // The titles shown: each key looked up in the default string table (the debugging item's
  // title as it is).
  static void localizeTitles(MenuDescription& menu);

 private:
  SequencerContextMenuHost& host_;
};

}  // namespace timeline
}  // namespace tvx
