/*
 * Holds the editor's menu commands as data: a name, a title key, a shortcut and callbacks that
 * receive the window they act on. The shared router is filled on first use, and commands are then
 * found by name. perform() asks isEnabled() first, so a menu item and a call by name pass the same
 * check. No window or document is stored here; the callbacks look up the document, pane or
 * controller each time they run.
 */
#include "editor/window/view/EditorCommandRouter.h"

#include <QApplication>

#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionUndoManager.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/core/DocumentEditingActions.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "editor/window/view/EditorServices.h"

namespace tvx {

namespace {

bool hasDocument(CompositionMainWindow& w) { return bool(w.document()); }

// Edit commands go to the pane that holds the keyboard (the timeline when none does).
EditorCommand paneCommand(const char* name, const char* titleKey, QKeySequence::StandardKey key) {
  // The callbacks keep their own copy of the name and look for the pane when called, so both the
  // action and its enabled state follow the keyboard from pane to pane. Without a pane the command
  // is disabled.
  const QString command = QString::fromLatin1(name);
  return {command, QString::fromLatin1(titleKey), QKeySequence(key),
          [command](CompositionMainWindow& w) {
            if (EditorPane* pane = w.focusedPane()) pane->performCommand(command);
          },
          [command](CompositionMainWindow& w) {
            const EditorPane* pane = w.focusedPane();
            return pane && pane->canPerformCommand(command);
          }};
}

// These commands reach the timeline through the window's controller, whichever pane holds the
// keyboard, and have no shortcut.
EditorCommand timelineCommand(const char* name, const char* titleKey) {
  const QString command = QString::fromLatin1(name);
  return {command, QString::fromLatin1(titleKey), QKeySequence(),
          [command](CompositionMainWindow& w) { w.controller()->sendToTimeline(command); },
          [command](CompositionMainWindow& w) { return w.controller()->canSendToTimeline(command); }};
}

// The reference to the document ends on return, so the pointer is for immediate use and not for
// keeping.
CompositionUndoManager* undoManagerOf(CompositionMainWindow& w) {
  auto document = w.document();
  return document ? document->undoManager() : nullptr;
}

void addWindowCommands(EditorCommandRouter& r) {
  using K = QKeySequence;
  // The empty last member means there is no enabled check, so isEnabled() answers true even for a
  // window without a document.
  r.addCommand(EditorMenu::File, {QStringLiteral("newDocument:"), QStringLiteral("Menu_New"), K(K::New),
                                  [](CompositionMainWindow& w) { w.newDocument(); }, {}});
  r.addCommand(EditorMenu::File, {QStringLiteral("openDocument:"), QStringLiteral("Menu_Open"), K(K::Open),
                                  [](CompositionMainWindow& w) { w.openDocument(); }, {}});
  r.addCommand(EditorMenu::File, {QStringLiteral("saveDocument:"), QStringLiteral("Menu_Save"), K(K::Save),
                                  [](CompositionMainWindow& w) { w.saveDocument(); }, hasDocument});
  r.addCommand(EditorMenu::File, {QStringLiteral("saveDocumentAs:"), QStringLiteral("Menu_SaveAs"), K(K::SaveAs),
                                  [](CompositionMainWindow& w) { w.saveDocumentAs(); }, hasDocument});
  // Goes through the window's close(), and so through its closeEvent(), instead of closing the
  // document directly.
  r.addCommand(EditorMenu::File, {QStringLiteral("performClose:"), QStringLiteral("Menu_Close"), K(K::Close),
                                  [](CompositionMainWindow& w) { w.close(); }, {}});
  // The importer is looked up at each check, so the item becomes available once addFiles is set
  // and the window has a document.
  r.addCommand(EditorMenu::File,
               {QStringLiteral("importMedia:"), QStringLiteral("Menu_ImportMedia"), K(),
                [](CompositionMainWindow& w) { w.importMedia(); },
                [](CompositionMainWindow& w) { return hasDocument(w) && bool(editorMediaImporter().addFiles); }});

  r.addCommand(EditorMenu::Edit, {QStringLiteral("undo:"), QStringLiteral("Menu_Undo"), K(K::Undo),
                                  [](CompositionMainWindow& w) {
                                    // The same test as in the enabled check is repeated, so the
                                    // callback also does nothing when called directly with an
                                    // empty undo stack.
                                    if (auto* um = undoManagerOf(w); um && um->canUndo()) um->undo();
                                  },
                                  [](CompositionMainWindow& w) {
                                    auto* um = undoManagerOf(w);
                                    return um && um->canUndo();
                                  }});
  r.addCommand(EditorMenu::Edit, {QStringLiteral("redo:"), QStringLiteral("Menu_Redo"), K(K::Redo),
                                  [](CompositionMainWindow& w) {
                                    if (auto* um = undoManagerOf(w); um && um->canRedo()) um->redo();
                                  },
                                  [](CompositionMainWindow& w) {
                                    auto* um = undoManagerOf(w);
                                    return um && um->canRedo();
                                  }});
  // The name is also the string handed to the pane, so it has to match what the pane's
  // performCommand() and canPerformCommand() know.
  r.addCommand(EditorMenu::Edit, paneCommand("cut:", "Menu_Cut", K::Cut));
  r.addCommand(EditorMenu::Edit, paneCommand("copy:", "Menu_Copy", K::Copy));
  r.addCommand(EditorMenu::Edit, paneCommand("paste:", "Menu_Paste", K::Paste));
  r.addCommand(EditorMenu::Edit, paneCommand("delete:", "Menu_Delete", K::Delete));
  r.addCommand(EditorMenu::Edit, paneCommand("selectAll:", "Menu_SelectAll", K::SelectAll));

  r.addCommand(EditorMenu::Composition,
               {QStringLiteral("createChapterMark:"), QStringLiteral("Menu_CreateChapterMark"), K(),
                [](CompositionMainWindow& w) { w.controller()->createChapterMark(); },
                [](CompositionMainWindow& w) { return bool(w.controller()->container()); }});
  r.addCommand(EditorMenu::Composition, timelineCommand("showChapterMarks:", "Menu_ChapterMarks"));
  r.addCommand(EditorMenu::Composition, timelineCommand("scaleAudio:", "Menu_ScaleAudio"));
  r.addCommand(EditorMenu::Composition, timelineCommand("insertEmptyTrack:", "Menu_InsertEmptyTrack"));
  r.addCommand(EditorMenu::Composition,
               {QStringLiteral("moveSelectedForward:"), QStringLiteral("Menu_MoveSelectedForward"), K(),
                [](CompositionMainWindow& w) { editing::moveSelectedForward(*w.controller()); },
                [](CompositionMainWindow& w) { return editing::canMoveSelectedForward(*w.controller()); }});
  // The one command registered here with a fifth member, the check state, which is read from the
  // guides' current visibility and not stored.
  r.addCommand(EditorMenu::Composition,
               {QStringLiteral("toggleGuidesVisibility:"), QStringLiteral("Menu_ShowGuides"), K(),
                [](CompositionMainWindow& w) { editing::toggleGuidesVisibility(*w.controller()); },
                [](CompositionMainWindow& w) { return bool(w.controller()->pane(EditorPaneKind::Canvas)); },
                [](CompositionMainWindow& w) { return editing::guidesCurrentlyVisible(*w.controller()); }});

  r.addCommand(EditorMenu::Window, {QStringLiteral("performZoom:"), QStringLiteral("Menu_Zoom"), K(),
                                    [](CompositionMainWindow& w) { w.zoom(); }, hasDocument});
}

}  // namespace

// There is no default case, so a compiler that checks enum switches can point out a menu added
// without a title; a value outside the enum gives an empty key.
QString editorMenuTitleKey(EditorMenu menu) {
  switch (menu) {
    case EditorMenu::File: return QStringLiteral("Menu_File");
    case EditorMenu::Edit: return QStringLiteral("Menu_Edit");
    case EditorMenu::Composition: return QStringLiteral("Menu_Composition");
    case EditorMenu::Window: return QStringLiteral("Menu_Window");
  }
  return {};
}

// The built-in commands are added inside the static's initializer, so they are registered once and
// before any caller gets the router. The object is never deleted and stays usable while other
// statics are destroyed.
EditorCommandRouter& EditorCommandRouter::shared() {
  static EditorCommandRouter* router = [] {
    auto* r = new EditorCommandRouter;
    addWindowCommands(*r);
    return r;
  }();
  return *router;
}

void EditorCommandRouter::addCommand(EditorMenu menu, EditorCommand command) {
  for (Entry& e : entries_) {
    if (e.command.name == command.name) {
      // A command with a known name replaces the old one in its place, so menu order holds: a new
      // "copy:" in the Edit menu still stands between "cut:" and "paste:". The menu may change
      // with it.
      e = {menu, std::move(command)};
      return;
    }
  }
  entries_.append({menu, std::move(command)});
}

// Returns copies in the order of registration, so a later addCommand() does not alter a list
// already handed out.
QList<EditorCommand> EditorCommandRouter::commands(EditorMenu menu) const {
  QList<EditorCommand> out;
  for (const Entry& e : entries_)
    if (e.menu == menu) out.append(e.command);
  return out;
}

// The pointer leads into entries_, so it must not be kept across addCommand(), which may move or
// replace the entry. Names match exactly, colon included: "undo" does not find "undo:".
const EditorCommand* EditorCommandRouter::command(const QString& name) const {
  for (const Entry& e : entries_)
    if (e.command.name == name) return &e.command;
  return nullptr;
}

bool EditorCommandRouter::isEnabled(const QString& name, CompositionMainWindow& window) const {
  const EditorCommand* c = command(name);
  // An unknown name or a command without an action is disabled; a missing check counts as enabled.
  return c && c->perform && (!c->isEnabled || c->isEnabled(window));
}

bool EditorCommandRouter::isChecked(const QString& name, CompositionMainWindow& window) const {
  const EditorCommand* c = command(name);
  // An unknown name or a command without a check state counts as unchecked.
  return c && c->isChecked && c->isChecked(window);
}

// True means that the action was started, not that it succeeded: "openDocument:" returns true
// whatever comes of it. A disabled or unknown command beeps and returns false.
bool EditorCommandRouter::perform(const QString& name, CompositionMainWindow& window) const {
  if (!isEnabled(name, window)) {
    systemBeep();
    return false;
  }
  // The lookup cannot give null here, because isEnabled() has just found the command and its
  // action.
  command(name)->perform(window);
  return true;
}

}  // namespace tvx
