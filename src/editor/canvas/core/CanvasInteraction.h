#pragma once
// The canvas's input, in canvas units: the view turns every pointer, key and gesture event into
// one of these and hands it to its one CanvasInteraction (the pointer tool, the keys and the
// gestures). The interaction reaches the view back through CanvasHost. The view handles drops
// itself (CanvasDropTargeting) and draws what CanvasViewState holds.
//
// The default interaction does nothing and handles no key, so a canvas without a tool still
// draws, takes drops and hands every key on to the window.

#include <QFont>
#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

#include "editor/canvas/core/CanvasViewState.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class CompositionDocument;
class CompositionMainWindowController;
class CompositionObjectsContainer;
class UndoManager;

namespace canvas {

// Modifier keys as the platform names them: Command is Ctrl, Option is Alt.
struct CanvasModifiers {
  bool command = false;
  bool shift = false;
  bool option = false;
  bool operator==(const CanvasModifiers&) const = default;
};

struct CanvasPointerEvent {
  Point location;  // canvas units, y upward
  CanvasModifiers modifiers;
  int clickCount = 1;
  bool secondaryButton = false;
};

// Keys the canvas may take; every other key is Other and goes on to the window unless handled.
enum class CanvasKey { Other, Delete, ForwardDelete, Left, Right, Down, Up, Return, Tab, Escape, Space };
struct CanvasKeyEvent {
  CanvasKey key = CanvasKey::Other;
  CanvasModifiers modifiers;
  QString text;
};

// A trackpad gesture: magnification (a fraction, 0.1 = 10 % larger) or rotation (degrees,
// counter-clockwise positive).
struct CanvasGestureEvent {
  double amount = 0;
  CanvasModifiers modifiers;
};

// One item of a context menu: a title, an indentation level, and what choosing it does (none: a
// disabled heading).
struct CanvasMenuItem {
  QString title;
  int indentation = 0;
  std::function<void()> action;
};

// The view as the interaction sees it.
class CanvasHost {
 public:
  virtual ~CanvasHost() = default;
  virtual CanvasViewState& state() = 0;
  virtual Ref<CompositionDocument> document() const = 0;
  virtual Ref<CompositionObjectsContainer> container() const = 0;
  virtual Ref<CompositionMainWindowController> windowController() const = 0;
  virtual UndoManager* undoManager() const = 0;
  // Canvas units per screen point (1 at 100 %).
  virtual float zoomFactor() const = 0;
  // The canvas size in canvas units.
  virtual Size canvasSize() const = 0;
  // The modifier keys held now (not those of the event being handled).
  virtual CanvasModifiers currentModifiers() const = 0;
  // The whole canvas redraws.
  virtual void setNeedsDisplay() = 0;
  // The rulers mark the canvas point; (−1, −1) clears both markers.
  virtual void mouseMovedTo(Point p) = 0;
  // Playback stops through the pane controller.
  virtual void stopPlaying() = 0;
  // Shows the properties inspector (a double click).
  virtual void showPropertiesInInspector() = 0;
  // Starts a drag session of helper-line records on the drag pasteboard. The platform sends no
  // release after it: the interaction hears `helperLineDragEnded` when the session returns.
  virtual void startHelperLineDrag(const QVariantList& records) = 0;
  // Opens a context menu at the pointer (an empty list opens none).
  virtual void showContextMenu(const QList<CanvasMenuItem>& items) = 0;
  // The in-place text field over `canvasRect` (unrotated, canvas units), with the font and the
  // text; it takes the keyboard. Every edit calls `textChanged`; Return, Tab or the focus
  // leaving it call `ended` once (the field stays until closeTextEditor). Opening another one
  // replaces it.
  virtual void openTextEditor(const Rect& canvasRect, const QFont& font, const QString& text,
                              std::function<void(const QString&)> textChanged, std::function<void()> ended) = 0;
  virtual void closeTextEditor() = 0;
  virtual bool hasTextEditor() const = 0;
};

class CanvasInteraction {
 public:
  virtual ~CanvasInteraction() = default;
  // ---- pointer (the view has already converted to canvas units)
  virtual void mouseDown(const CanvasPointerEvent&) {}
  virtual void mouseDragged(const CanvasPointerEvent&) {}
  virtual void mouseUp(const CanvasPointerEvent&) {}
  // The secondary button or the Menu key: the interaction may call CanvasHost::showContextMenu.
  virtual void contextMenuRequested(const CanvasPointerEvent&) {}
  // A helper-line drag session that mouseDragged started has returned (dropped or not).
  virtual void helperLineDragEnded() {}
  // ---- keys: YES when handled (the key then goes no further)
  virtual bool keyDown(const CanvasKeyEvent&) { return false; }
  virtual void selectAll() {}
  // ---- gestures
  virtual void magnify(const CanvasGestureEvent&) {}
  virtual void rotate(const CanvasGestureEvent&) {}
  // ---- the view's life
  // The selection changed (after the view reset the editing mode) or the view became first
  // responder: the interaction retakes what it keeps of the selection.
  virtual void selectedObjectsChanged() {}
  virtual void becameFirstResponder() {}
  // The view lost the keyboard focus, or its window is closing: a press in progress ends.
  virtual void focusLost() {}
  // The view binds a document (nil: none).
  virtual void documentChanged() {}
};

// The interaction each new canvas view gets. Registering replaces the factory; without one the
// view uses the do-nothing interaction.
using CanvasInteractionFactory = std::function<std::unique_ptr<CanvasInteraction>(CanvasHost&)>;
void setCanvasInteractionFactory(CanvasInteractionFactory factory);
std::unique_ptr<CanvasInteraction> makeCanvasInteraction(CanvasHost& host);

}  // namespace canvas
}  // namespace tvx
