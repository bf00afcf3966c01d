#pragma once
// The canvas's input, in canvas units: the view turns every pointer, key and gesture event into
// a call on its one CanvasInteraction (the editing tool: pointer, keys, gestures, Select All,
// the context menu's contents) and reads back what the drawing shows of an edit in progress
// (CanvasEditOverlays). The interaction reaches the view, its pane controller and the window
// through CanvasEditHost, which the view implements. The view handles drops itself.
//
// The default interaction does nothing and handles no key, so a canvas without a tool still
// draws, takes drops and hands every key on to the window.

#include <QFont>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "composition/CompositionSnapping.h"
#include "editor/canvas/core/CanvasGeometry.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class CompositionBaseObject;
class CompositionObjectsContainer;
class CompositionTextObject;
class CompositionWindowController;
class UndoManager;

namespace canvas {

// Modifier keys as the platform names them: Command is Ctrl, Option is Alt. The view fills
// them from the keyboard's state at the moment of the event.
struct CanvasModifiers {
  bool command = false;  // Ctrl
  bool option = false;   // Alt
  bool shift = false;
};

struct CanvasPointerEvent {
  Point location;      // canvas units
  int clickCount = 1;  // a double click arrives as a press with 2
  CanvasModifiers modifiers;
};

// One line of the context menu: the heading (no object, disabled) or an object to select.
struct CanvasMenuItem {
  QString title;
  WeakRef<CompositionBaseObject> object;
  int indentationLevel = 0;
  bool enabled = false;
};

// What the interaction asks of the canvas view, its pane controller and the window.
class CanvasEditHost {
 public:
  virtual ~CanvasEditHost() = default;
  virtual Ref<CompositionObjectsContainer> container() const = 0;
  virtual std::shared_ptr<CompositionWindowController> windowController() const = 0;
  // Canvas units per screen point (1 at 100 %).
  virtual double zoomFactor() const { return 1; }
  virtual int displayAndDragMode() const { return kNormalMode; }
  virtual QString currentlyEditingEffectName() const { return {}; }
  // The live helper-line records, and taking one out of the list (a grabbed line leaves it).
  virtual QVariantList helperLines() const { return {}; }
  virtual void removeHelperLineAtIndex(int) {}
  virtual UndoManager* undoManager() const { return nullptr; }

  virtual void setNeedsDisplay() {}
  // The rulers mark the point; (−1, −1) clears both markers.
  virtual void mouseMovedTo(Point) {}
  virtual void showPropertiesInInspector() {}
  // The pane controller stops playback.
  virtual void stopPlaying() {}
  // Starts the drag session of a grabbed helper line (the record already left the list). It
  // returns when the session ends; the platform sends no release after it, so the view then
  // calls the interaction's endPress.
  virtual void startHelperLineDrag(const QVariantMap& /*record*/) {}
  // The in-place text editor opens over the object.
  virtual void startEditingTextOfTextObject(const Ref<CompositionTextObject>&) {}
};

// What the drawing shows of an edit in progress.
struct CanvasEditOverlays {
  // Matched guides: x positions (drawn as vertical lines), y positions (horizontal lines).
  QList<SnappingGuide> activeHorizontalGuides;
  QList<SnappingGuide> activeVerticalGuides;
  bool isInDragSelection = false;
  Rect dragSelectionRect;
  float dragSelectionProgress = 0;
  // The text object whose text is edited in place (its corners draw as kind 1).
  WeakRef<CompositionTextObject> currentlyRenamingTextObject;
};

class CanvasInteraction {
 public:
  virtual ~CanvasInteraction() = default;
  // ---- pointer (the view has already converted to canvas units)
  virtual void mouseDown(const CanvasPointerEvent&) {}
  virtual void mouseDragged(const CanvasPointerEvent&) {}
  virtual void mouseUp(const CanvasPointerEvent&) {}
  // The release steps without an event: focus loss, window close, a helper-line drag returned.
  virtual void endPress() {}
  // ---- keys: `keyCode` is a virtual key code (platform/display/KeyCodes.h); YES when handled
  // (the key then goes no further)
  virtual bool keyDown(int /*keyCode*/, CanvasModifiers) { return false; }
  virtual void selectAll() {}
  // ---- gestures (Option as held now)
  virtual void magnify(double /*magnification*/, bool /*optionHeld*/) {}
  virtual void rotate(double /*degrees*/, bool /*optionHeld*/) {}
  // ---- context menu: the heading, then the objects to pick; empty for no menu
  virtual QList<CanvasMenuItem> contextMenuItems() const { return {}; }
  virtual void selectObject(const Ref<CompositionBaseObject>&) {}
  // ---- the view's life: the selection changed (after the view left any effect mode) or the
  // view became first responder; the interaction retakes what it keeps of the selection.
  virtual void collectMouseDownObjectAttributes() {}
  // ---- drawing
  virtual CanvasEditOverlays overlays() const { return {}; }
};

// The interaction each new canvas view gets. Registering replaces the factory; without one the
// view uses the do-nothing interaction.
using CanvasInteractionFactory = std::function<std::unique_ptr<CanvasInteraction>(CanvasEditHost&)>;
void setCanvasInteractionFactory(CanvasInteractionFactory factory);
std::unique_ptr<CanvasInteraction> makeCanvasInteraction(CanvasEditHost& host);

}  // namespace canvas
}  // namespace tvx
