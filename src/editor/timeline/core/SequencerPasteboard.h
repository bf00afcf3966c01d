#pragma once
// Delete, Copy and Paste of the timeline.
//
// Delete removes one kind of thing at a time, in this order: the selected key frames, else the
// selected triggered state, else the selected clips (transitions stay: they belong to their two
// clips; a dependent clip leaves its owner first). Each delete is one undo step.
//
// Cut copies the selected clips and removes them, as one undo step; a paste of that copy adds
// copies of the cut clips.
//
// Copy puts the copied objects' positions in the composition's object list, their unique
// identifiers and the document's identifier on the general pasteboard
// ("Tavolux_applicationWideCopyPasteTypeTrack"). Paste accepts only a payload of the same
// document; it finds each copied object by its identifier (at its old position when it is still
// there), skips objects that are gone, and adds copies of the rest at the playhead, each on a
// free track with its own length, as one undo step. Anything else beeps and changes nothing.
//
// The pasteboard is anyone's: a payload is decoded with no class allowed (dictionaries, arrays,
// numbers and strings only) and checked field by field before any object is looked up.

#include <QMimeData>
#include <memory>

#include "platform/foundation/Object.h"

namespace tvx {

class CompositionBaseObject;
class CompositionBaseTriggeredState;
class CompositionDocument;

namespace timeline {

struct SequencerViewState;

// The general pasteboard (the clipboard) as Copy and Paste see it.
class GeneralPasteboard {
 public:
  virtual ~GeneralPasteboard() = default;
  // The current contents; nullptr when there are none.
  virtual const QMimeData* mimeData() const = 0;
  // Replaces the contents with `data` (declared by this owner only).
  virtual void setMimeData(std::unique_ptr<QMimeData> data) = 0;
};

// What delete, copy and paste reach: the timeline view's state, its document and the pasteboard.
class SequencerEditingHost {
 public:
  virtual ~SequencerEditingHost() = default;
  virtual Ref<CompositionDocument> document() const = 0;
  virtual SequencerViewState& state() = 0;
  virtual void setSelectedTriggeredState(const Ref<CompositionBaseTriggeredState>& s) = 0;
  virtual GeneralPasteboard* generalPasteboard() const = 0;
  // The view's pointer areas are built again / the view redraws.
  virtual void resetCursorRects() {}
  virtual void setNeedsDisplay() {}
};

class SequencerPasteboard {
 public:
  explicit SequencerPasteboard(SequencerEditingHost& host) : host_(host) {}

  // A key frame or a triggered state is selected, or at least one object that is not a
  // transition (the only things a delete removes).
  bool canRemoveSelection() const;
  void removeSelection();

  // Something to copy: at least one selected object that is not a transition.
  bool canCopy() const;
  // Writes the payload of the selection's objects (transitions left out). NO (with a beep) when
  // there is nothing to copy or no pasteboard.
  bool copy();
  // Cut is Copy followed by the removal of the copied clips, as one undo step named after the
  // command; it can run when Copy can. NO (with a beep) when nothing was copied. The cut clips
  // are kept, so that a paste of that copy finds them although they left the composition.
  bool canCut() const { return canCopy(); }
  bool cut();
  // The pasteboard offers the timeline's copy type (which Paste still checks).
  bool canPaste() const;
  // Adds copies at the playhead; NO, with a beep, when nothing was pasted.
  bool paste();

 private:
  // The selection's clips leave the composition (transitions stay; a dependent clip leaves its
  // owner first); the selection becomes empty.
  void removeSelectedClips(CompositionDocument& document);
  void refreshView();

  SequencerEditingHost& host_;
  QList<Ref<CompositionBaseObject>> cutClips_;  // the clips of the last cut
};

}  // namespace timeline
}  // namespace tvx
