// The canvas as a drop destination. Helper lines follow the pointer and are placed where they are
// dropped; an effect or an animation group goes to the object under the pointer, shown by moving
// stripes while the drag hovers over it; recordings, images and files become new objects at the
// playhead, placed by the document's import.

#include <QDragEnterEvent>
#include <QMimeData>

#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "composition/CompositionAnimationGroups.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionUndoManager.h"
#include "editor/canvas/core/CanvasDropTargeting.h"
#include "editor/canvas/view/PreviewRulers.h"
#include "editor/canvas/view/PreviewView.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"
#include "editor/timeline/core/CompositionSequencerViewController.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/Filter.h"

namespace tvx {

using namespace canvas;

namespace {

bool offers(const QMimeData& data, const QString& type) { return pasteboard::hasType(data, type); }

// An image effect must name a filter this program has; audio effects are refused by the objects
// themselves.
bool namesKnownFilter(const QVariantMap& effect) {
  if (effect.value(kEffectAudioKey).toBool()) return true;
  const QString name = effect.value(kEffectNameKey).toString();
  return !name.isEmpty() && Filter::filterWithName(name);
}

}  // namespace

// Without a window controller the time falls back to 0, so hovering and dropping then work at the
// start of the composition.
CompositionTime PreviewView::dropTime() const {
  auto wc = mainWindowController();
  return CompositionTime(wc ? wc->currentTimeSeconds() : 0.0);
}

// The timeline pane shows the message, so nothing happens without a window controller or when the
// pane is not that controller, in which case the dynamic_cast gives null. An empty name with a
// null key frame is how clearEffectMessage calls it.
void PreviewView::showEffectMessage(const QString& effectName, const Ref<CompositionBaseState>& keyFrame) {
  auto wc = mainWindowController();
  if (!wc) return;
  if (auto* timeline = dynamic_cast<CompositionSequencerViewController*>(wc->pane(EditorPaneKind::Timeline)))
    timeline->showEffectNameCantBeAddedToState(effectName, keyFrame);
}

void PreviewView::clearEffectMessage() {
  showEffectMessage(QString(), nullptr);
  state_.previousEffectContainedState.reset();
}

// Drag moves call this over and over; returning early for an unchanged target avoids a repaint and
// a timer start on each of them. The target is held weakly, so an object that has since been
// destroyed compares as null. Clearing the target leaves the timer running: dragExitedWith and
// performDropWith stop it themselves.
void PreviewView::setDropTarget(const Ref<CompositionRectangularObject>& target) {
  const auto current = state_.dragDropTargetHighlightObject.lock();
  if (current == target) return;
  state_.dragDropTargetHighlightObject = target;
  if (target) startAnimationTimer();
  update();
}

// Playback stops first because drawCanvas leaves out the helper lines while playing, and the hover
// feedback needs them. Resetting the flag lets each new drag log one refused effect.
Qt::DropAction PreviewView::dragEnteredWith(const QMimeData& data) {
  if (state_.isPlaying || (mainWindowController() && mainWindowController()->isPlaying())) stopPlaying();
  unknownEffectLogged_ = false;
  return offers(data, pasteboard::kHelperLineType) ? kHelperLineDropAction : Qt::CopyAction;
}

// The answer is a copy even where no object lies under the pointer. Whether anything is added is
// settled in performDropWith, which needs a target for an animation group.
Qt::DropAction PreviewView::animationGroupHover(const QMimeData& data, Point p) {
  if (!offers(data, pasteboard::kAnimationGroupType)) return Qt::CopyAction;
  const auto c = container();
  setDropTarget(c ? objectUnderPointForDrop(*c, dropTime(), p, true) : nullptr);
  return Qt::CopyAction;
}

// Decides the feedback for one move, with `p` in canvas units. Helper lines are tested first, then
// effects, then animation groups; other types get a plain copy without a highlight. IgnoreAction
// refuses the drop at this point only, since the next move is judged afresh.
Qt::DropAction PreviewView::dragUpdatedWith(const QMimeData& data, Point p) {
  if (offers(data, pasteboard::kHelperLineType)) {
    mouseMovedTo(p);
    const auto records = pasteboard::decodeHelperLines(pasteboard::payload(data, pasteboard::kHelperLineType));
    // The list is replaced on each move rather than extended, so the lines follow the pointer. A
    // payload that does not decode counts as an empty list.
    state_.currentlyDraggingHelperLines =
        helperLinesAt(draggedHelperLineDirections(records.value_or(QVariantList()), QStringLiteral("a drag")), p);
    update();
    return kHelperLineDropAction;
  }
  const CompositionTime t = dropTime();
  const auto c = container();
  if (offers(data, pasteboard::kEffectType)) {
    QString error;
    const auto effect = pasteboard::decodeEffect(pasteboard::payload(data, pasteboard::kEffectType), &error);
    if (!effect || !namesKnownFilter(*effect)) {
      // Moves arrive in quick succession, so without this flag one bad effect would fill the log.
      if (!unknownEffectLogged_) {
        logLine(QStringLiteral("canvas: dragged effect refused: %1")
                    .arg(effect ? QStringLiteral("no filter named \"%1\"").arg(effect->value(kEffectNameKey).toString())
                                : error));
        unknownEffectLogged_ = true;
      }
      clearEffectMessage();
      setDropTarget(nullptr);
      return Qt::IgnoreAction;
    }
    const auto object = c ? objectUnderPointForDrop(*c, t, p, false) : nullptr;
    if (object) {
      ObjectEffects effects(*object);
      if (effects.canAddEffect(*effect, t)) {
        if (isOnLockedTrack(*object)) {
          // The highlight stays as it was, without moving.
          stopAnimationTimer();
          update();
          return Qt::IgnoreAction;
        }
        clearEffectMessage();
        setDropTarget(object);
        // For a drag that offers both types, animationGroupHover looks up the object again by its
        // own rule and may replace the target just set.
        return offers(data, pasteboard::kAnimationGroupType) ? animationGroupHover(data, p) : Qt::CopyAction;
      }
      // Refused: the timeline names the effect and the key frame; the object below is not tried.
      const auto keyFrame = effects.stateForEffectsAtTime(ObjectTime(t.seconds() - object->startTime().seconds()));
      // The key frame was looked up in the object's own time: with the playhead at 12 s and an
      // object starting at 10 s, the state at 2 s is asked for. It is remembered until
      // clearEffectMessage resets it.
      state_.previousEffectContainedState = keyFrame;
      showEffectMessage(effect->value(kEffectDisplayNameKey).toString(), keyFrame);
      stopAnimationTimer();
      update();
      return Qt::IgnoreAction;
    }
    // No object here, or no container: message and highlight go, but the drag is not refused, so
    // it can pass over empty canvas on its way to an object.
    clearEffectMessage();
    setDropTarget(nullptr);
    return offers(data, pasteboard::kAnimationGroupType) ? animationGroupHover(data, p) : Qt::CopyAction;
  }
  if (offers(data, pasteboard::kAnimationGroupType)) return animationGroupHover(data, p);
  return Qt::CopyAction;
}

void PreviewView::dragExitedWith(const QMimeData*) {
  clearEffectMessage();
  // Canvas points start at 0, so (-1, -1) puts the pointer outside the canvas.
  mouseMovedTo(Point(-1, -1));
  setDropTarget(nullptr);
  stopAnimationTimer();
  // Only a helper-line drag fills this list.
  state_.currentlyDraggingHelperLines.clear();
  update();
}

// The first branch that matches the data handles the drop and returns; false makes dropEvent
// ignore the event. Effects and animation groups go to the object highlighted by the last hover,
// not to a new lookup at `p`; with no highlight they fall through to the later types.
bool PreviewView::performDropWith(const QMimeData& data, Point p) {
  clearEffectMessage();
  mouseMovedTo(Point(-1, -1));
  stopAnimationTimer();
  const CompositionTime t = dropTime();
  // This strong reference keeps the object alive during the edit, after setDropTarget has let go
  // of the weak one.
  const auto target = state_.dragDropTargetHighlightObject.lock();
  if (target && offers(data, pasteboard::kEffectType)) {
    const auto effect = pasteboard::decodeEffect(pasteboard::payload(data, pasteboard::kEffectType));
    // Cleared before the payload is checked, so the stripes also disappear when the drop is
    // refused.
    setDropTarget(nullptr);
    if (!effect || !namesKnownFilter(*effect)) return false;
    ObjectEffects(*target).addEffect(*effect, t);
    return true;
  }
  if (target && offers(data, pasteboard::kAnimationGroupType)) {
    const auto preset =
        pasteboard::decodeAnimationGroup(pasteboard::payload(data, pasteboard::kAnimationGroupType));
    setDropTarget(nullptr);
    if (!preset) return false;
    UndoManager* um = undoManager();
    // Grouping makes all the changes of the preset undo as one step. Begin and end must stay
    // paired, so no return may come between them. Without an undo manager the preset is still
    // added.
    if (um) um->beginUndoGrouping();
    addAnimationGroupFromDictionary(*target, *preset, t);
    if (um) um->endUndoGrouping();
    return true;
  }
  setDropTarget(nullptr);
  const auto document = this->document();
  if (offers(data, pasteboard::kMovieType)) {
    const auto paths = pasteboard::decodePaths(pasteboard::payload(data, pasteboard::kMovieType));
    if (!paths || paths->isEmpty() || !document) return false;
    // Only the first recording of a drag is added.
    document->addMovieFromPath(paths->first(), t, true);
    return true;
  }
  if (offers(data, pasteboard::kImageType)) {
    const auto paths = pasteboard::decodePaths(pasteboard::payload(data, pasteboard::kImageType));
    if (!paths || paths->isEmpty() || !document) return false;
    document->addImagesFromPaths(*paths, t);
    return true;
  }
  // Tested after recordings and images, so a drag that offers file names as well as one of those
  // types is handled as the more specific type.
  if (data.hasFormat(pasteboard::kFileNamesMimeType)) {
    const auto paths = pasteboard::fileNames(data);
    if (!paths || !document) return false;
    document->addFilesFromPaths(*paths, t);
    return true;
  }
  if (offers(data, pasteboard::kHelperLineType)) {
    // The preview lines are dropped and worked out anew at the drop point, then appended to the
    // lines already placed, unlike the hover, which replaces its list.
    state_.currentlyDraggingHelperLines.clear();
    const auto records = pasteboard::decodeHelperLines(pasteboard::payload(data, pasteboard::kHelperLineType));
    state_.helperLines +=
        helperLinesAt(draggedHelperLineDirections(records.value_or(QVariantList()), QStringLiteral("a drop")), p);
    update();
    return true;
  }
  return false;
}

// Accepted whatever the data holds, because Qt sends move events only after an accepted enter;
// refusing is left to dragMoveEvent.
void PreviewView::dragEnterEvent(QDragEnterEvent* event) {
  event->setDropAction(dragEnteredWith(*event->mimeData()));
  event->accept();
}

void PreviewView::dragMoveEvent(QDragMoveEvent* event) {
  const Qt::DropAction a = dragUpdatedWith(*event->mimeData(), canvasPoint(event->position()));
  if (a == Qt::IgnoreAction) {
    event->ignore();
    return;
  }
  event->setDropAction(a);
  event->accept();
}

void PreviewView::dragLeaveEvent(QDragLeaveEvent*) { dragExitedWith(nullptr); }

void PreviewView::dropEvent(QDropEvent* event) {
  // The action reported at the end has to match the one given while hovering, which differs for
  // helper lines.
  const bool lines = offers(*event->mimeData(), pasteboard::kHelperLineType);
  if (performDropWith(*event->mimeData(), canvasPoint(event->position()))) {
    event->setDropAction(lines ? kHelperLineDropAction : Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace tvx
