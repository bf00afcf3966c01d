/*
 * Carries out delete, cut, copy and paste for the timeline, with the host supplying the document,
 * selection state and pasteboard. A copy writes references rather than clip data, and paste()
 * resolves them against the live container and duplicates what it finds. cut() also keeps strong
 * references to the clips it removes, and paste() falls back on those when the container no longer
 * knows an identifier. The edits run inside undo groups, and a successful one ends by refreshing
 * the view.
 */
#include "editor/timeline/core/SequencerPasteboard.h"

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/CompositionUndoManager.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/timeline/core/SequencerViewState.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UndoManager.h"

namespace tvx::timeline {

namespace {

using ObjectList = QList<Ref<CompositionBaseObject>>;

bool isTransition(const CompositionBaseObject& o) { return o.isKindOfClass(QStringLiteral("CompositionTransition")); }

// Gives an empty list when the document has no main window controller, so callers can loop over
// the result without a check.
ObjectList selectedObjects(const CompositionDocument& document) {
  const auto window = document.compositionMainWindowController();
  return window ? window->selectedObjects() : ObjectList();
}

// The selected objects a delete or a copy works on, in selection order.
ObjectList selectedClips(const CompositionDocument& document) {
  ObjectList out;
  for (const auto& o : selectedObjects(document))
    if (o && !isTransition(*o)) out.append(o);
  return out;
}

// The copied object of one payload entry: the object at its old position when it still has the
// copied identifier, else the object with that identifier wherever it went; none when it is gone.
Ref<CompositionBaseObject> copiedObject(const CompositionObjectsContainer& container, qint64 index, const QString& id) {
  const ObjectList& objects = container.objects();
  // The identifier is compared even when the index is in range, because edits shift positions. If
  // the clip copied at index 2 now sits at index 1, slot 2 holds another object or none, and the
  // search by identifier takes over.
  if (index >= 0 && index < objects.size() && objects.at(index) && objects.at(index)->uniqueID() == id)
    return objects.at(index);
  return container.objectWithID(id);
}

}  // namespace

bool SequencerPasteboard::canRemoveSelection() const {
  const auto& s = host_.state();
  // Key frames and a triggered state count without a document; only the clip test needs one.
  if (!s.selectedStates.isEmpty() || !s.selectedTriggeredState.expired()) return true;
  const auto document = host_.document();
  return document && !selectedClips(*document).isEmpty();
}

void SequencerPasteboard::removeSelection() {
  auto& s = host_.state();
  const auto document = host_.document();
  UndoGrouping group(document ? document->undoManager() : nullptr);
  if (!s.selectedStates.isEmpty()) {
    // The list holds strong references, so the key frames stay valid while the selection is
    // cleared and the loop takes them off their objects.
    const QList<Ref<CompositionBaseState>> keyFrames = s.selectedStates.live();
    s.selectedStates.clear();
    for (const auto& k : keyFrames) {
      const auto object = k->baseObject();
      if (!object) continue;
      object->removeState(k.get());
      object->invalidate();
    }
  } else if (const auto triggered = s.selectedTriggeredState.lock()) {
    const auto object = triggered->object();
    // `triggered` keeps the state alive after the selection lets go of it, so it can still be
    // handed to its object below.
    host_.setSelectedTriggeredState(nullptr);
    if (object) object->removeTriggeredState(triggered.get());
  } else if (document) {
    removeSelectedClips(*document);
  }
  refreshView();
}

void SequencerPasteboard::removeSelectedClips(CompositionDocument& document) {
  const auto window = document.compositionMainWindowController();
  const auto container = document.compositionObjectContainer();
  // Taken before the selection is emptied, since the loop works from it. Selected transitions are
  // deselected too, although the loop leaves them in the container.
  const ObjectList removed = selectedObjects(document);
  if (window) window->setSelectedObjects({});
  for (const auto& o : removed) {
    if (!o || isTransition(*o) || !container) continue;
    if (const auto owner = o->owningTrack()) owner->removeSubtrack(o.get());
    container->removeObject(o.get());
  }
}

bool SequencerPasteboard::cut() {
  const auto document = host_.document();
  if (!document) {
    systemBeep();
    return false;
  }
  UndoGrouping group(document->undoManager());
  // Copy has to come first: it reads the selection and the container's list, and the removal
  // changes both. When it fails it has already beeped, and no clip has been touched.
  if (!copy()) return false;
  // Read before removeSelectedClips() empties the selection. The assignment drops the clips of the
  // cut before, so the list covers the latest cut only.
  cutClips_ = selectedClips(*document);
  removeSelectedClips(*document);
  if (UndoManager* undo = document->undoManager()) undo->setActionName(localizedString(QStringLiteral("Menu_Cut_Action"), QStringLiteral("EditorWindow")));
  refreshView();
  return true;
}

bool SequencerPasteboard::canCopy() const {
  const auto document = host_.document();
  return document && !selectedClips(*document).isEmpty();
}

bool SequencerPasteboard::copy() {
  const auto document = host_.document();
  GeneralPasteboard* board = host_.generalPasteboard();
  const auto container = document ? document->compositionObjectContainer() : nullptr;
  if (!board || !container) {
    systemBeep();
    return false;
  }
  pasteboard::ApplicationWideCopy payload;
  const ObjectList& objects = container->objects();
  for (const auto& o : selectedClips(*document)) {
    // Index and identifier are appended together, so entry i of both lists describes the same
    // clip; paste() depends on that pairing. A selected object outside the container has no
    // position and is left out of both.
    const qsizetype index = objects.indexOf(o);
    if (index < 0) continue;
    payload.indexes.append(index);
    payload.uniqueIDs.append(o->uniqueID());
  }
  if (payload.indexes.isEmpty()) {
    systemBeep();
    return false;
  }
  payload.document = document->identifier();
  QString error;
  const QByteArray data = pasteboard::encodeApplicationWideCopy(payload, &error);
  // Empty data counts as failure. The pasteboard is written only at the very end, so its earlier
  // contents survive each failing path.
  if (data.isEmpty()) {
    logLine(QStringLiteral("timeline copy: %1").arg(error));
    systemBeep();
    return false;
  }
  auto mime = std::make_unique<QMimeData>();
  pasteboard::setPayload(*mime, pasteboard::kApplicationWideCopyPasteTypeTrack, data);
  board->setMimeData(std::move(mime));
  return true;
}

bool SequencerPasteboard::canPaste() const {
  const GeneralPasteboard* board = host_.generalPasteboard();
  const QMimeData* mime = board ? board->mimeData() : nullptr;
  return mime && pasteboard::hasType(*mime, pasteboard::kApplicationWideCopyPasteTypeTrack);
}

bool SequencerPasteboard::paste() {
  const auto document = host_.document();
  const GeneralPasteboard* board = host_.generalPasteboard();
  const QMimeData* mime = board ? board->mimeData() : nullptr;
  const auto container = document ? document->compositionObjectContainer() : nullptr;
  const auto window = document ? document->compositionMainWindowController() : nullptr;
  // The window is required because its current time decides where the copies land.
  if (!mime || !container || !window || !pasteboard::hasType(*mime, pasteboard::kApplicationWideCopyPasteTypeTrack)) {
    systemBeep();
    return false;
  }
  QString error;
  const auto payload =
      pasteboard::decodeApplicationWideCopy(pasteboard::payload(*mime, pasteboard::kApplicationWideCopyPasteTypeTrack), &error);
  if (!payload) {
    logLine(QStringLiteral("timeline paste: the pasteboard's clips are refused: %1").arg(error));
    systemBeep();
    return false;
  }
  // Positions and identifiers have meaning only within the document they were taken from.
  if (payload->document != document->identifier()) {
    systemBeep();
    return false;
  }
  // Copies of the objects still there; a copy that cannot be made is left out rather than the
  // object itself being added a second time. Making the copies records undo steps too: they
  // belong to this paste's one step.
  UndoGrouping group(document->undoManager());
  ObjectList copies;
  for (qsizetype i = 0; i < payload->indexes.size(); ++i) {
    auto object = copiedObject(*container, payload->indexes.at(i), payload->uniqueIDs.at(i));
    // A clip that a cut took out of the composition is pasted from what the cut kept.
    if (!object)
      for (const auto& cut : cutClips_)
        if (cut->uniqueID() == payload->uniqueIDs.at(i)) object = cut;
    // copy() writes no transitions, but the payload comes from a shared pasteboard, so the kind is
    // tested again here.
    if (!object || isTransition(*object)) continue;
    // A cut clip is duplicated as well, never put back itself, so the same payload can be pasted
    // several times.
    if (auto made = object->copy()) copies.append(made);
  }
  if (copies.isEmpty()) {
    systemBeep();
    return false;
  }
  document->addTracks(copies, window->currentTime());
  refreshView();
  return true;
}

void SequencerPasteboard::refreshView() {
  host_.resetCursorRects();
  host_.setNeedsDisplay();
}

}  // namespace tvx::timeline
