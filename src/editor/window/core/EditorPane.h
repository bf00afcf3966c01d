#pragma once
// The logic side of a pane controller of the editor window (canvas, timeline, inspector,
// controller bar): it follows the window's document and drops every observation it made when
// the document changes or goes. The widget side (the pane's view, built from its nib name) is
// the view layer's; a pane whose nib builder is missing leaves its host view empty.

#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "platform/foundation/Object.h"

namespace tvx {

class CompositionChapterMark;
class CompositionDocument;

class EditorPane {
 public:
  virtual ~EditorPane() = default;
  // The nib the pane's view is built from; none in the base.
  virtual QString nibName() const { return {}; }
  // The window controller that made the pane (before any document is set).
  virtual void setWindowController(const WeakRef<Object>& /*controller*/) {}
  // Passes the document on (nil: none) and starts the pane's observations of it.
  virtual void setDocument(const Ref<CompositionDocument>&) {}
  // Removes every observation and binding the pane made on the document, its container or the
  // window controller.
  virtual void removeAllBindings() {}
  // Menu commands the window routes to the pane by their action name ("copy:", "scaleAudio:"):
  // whether the pane takes the command now, and doing it. The base takes none.
  virtual bool canPerformCommand(const QString& /*name*/) const { return false; }
  virtual void performCommand(const QString& /*name*/) {}
  // The timeline opens the name editor of a chapter mark that was just made.
  virtual void showEditorForChapterMark(const Ref<CompositionChapterMark>&) {}

  // ---- the inspector pane
  // Brings the properties tab to the front.
  virtual void showProperties() {}
  // The property groups' collapsed states for saving; nothing from a pane that keeps none.
  virtual std::optional<QVariantMap> expandedCollapsedPropertyViewStates() const { return std::nullopt; }
  virtual void setExpandedCollapsedStatesForPropertyViews(const QVariantMap&) {}
  // The two text-field questions: whether the field may use the editor that hands the keyboard
  // to the timeline after Return, and whether it shows a property of the selection.
  virtual bool wantsTextFieldEditorAsFieldEditor(const QObject* /*field*/) const { return true; }
  virtual bool textfieldIsForProperty(const QObject* /*field*/) const { return false; }

  // ---- the canvas pane
  // The helper-line records {"vertical", "position"} the document saves; nothing from a pane
  // that keeps none. Records that are not a boolean and a finite number are dropped.
  virtual std::optional<QVariantList> helperLineRecords() const { return std::nullopt; }
  virtual void setHelperLineRecords(const QVariantList& /*records*/) {}
  // The canvas redraws.
  virtual void updatePreviewView() {}
  // The helper lines shown or hidden (the menu toggle and its check mark).
  virtual void toggleGuidesVisible() {}
  virtual bool guidesCurrentlyVisible() const { return false; }
  // The effect whose centre or mask the canvas edits, and the editing mode (0 normal, 1 effect
  // centre, 2 effect mask).
  virtual void setCurrentlyEditingEffectName(const QString& /*name*/) {}
  virtual void setDisplayAndDragMode(int /*mode*/) {}

  // The canvas view's frame size on the screen (the canvas at the window's zoom); nothing from
  // a pane without a canvas view.
  virtual std::optional<QSizeF> canvasViewFrameSize() const { return std::nullopt; }

  // ---- the timeline pane
  // The timeline redraws with its track header (the window asks; media extraction is done).
  virtual void update() {}
  // The height the timeline lacks to show every track (0 when it shows them all).
  virtual float missingYToFit() const { return 0; }
  // The timeline's zoom, which the document saves: the pane that keeps it answers it and takes
  // a new one (values outside 1 to 100 are ignored there).
  virtual std::optional<double> timelineZoom() const { return std::nullopt; }
  virtual void setTimelineZoom(double) {}
};

// The four panes of the editor window, in the order the window controller creates them.
enum class EditorPaneKind { Canvas, Timeline, Inspector, ControllerBar };
inline constexpr EditorPaneKind kEditorPaneCreationOrder[] = {EditorPaneKind::Canvas, EditorPaneKind::Timeline,
                                                               EditorPaneKind::Inspector, EditorPaneKind::ControllerBar};

// The nib names the panes are built from.
inline QString editorPaneNibName(EditorPaneKind kind) {
  switch (kind) {
    case EditorPaneKind::Canvas:
      return QStringLiteral("CompositionPreviewView");
    case EditorPaneKind::Timeline:
      return QStringLiteral("CompositionSequencerView");
    case EditorPaneKind::Inspector:
      return QStringLiteral("CompositionInspectorView");
    case EditorPaneKind::ControllerBar:
      return QStringLiteral("CompositionControllerBar");
  }
  return {};
}

}  // namespace tvx
