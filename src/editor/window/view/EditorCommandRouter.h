#pragma once
// The menu commands of the editor window, by action name ("saveDocument:", "copy:",
// "scaleAudio:"). Each window builds its menu bar from the router: one menu item a command, in
// the order the commands were added. The window's own commands are here from the start; the
// panes' issues add theirs (or take over a name) with addCommand before windows open.
//
// A command that cannot run now (its check answers NO) shows as disabled in its menu; asked
// for anyway (by its shortcut), it beeps. The checks ask the pane that holds the keyboard (the
// edit commands), the window controller or the document, whichever the command belongs to.

#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>

namespace tvx {

class CompositionMainWindow;

enum class EditorMenu { File, Edit, Composition, Window };

struct EditorCommand {
  QString name;         // the action name
  QString titleKey;     // key of the menu item's text in the "EditorWindow" table
  QKeySequence shortcut{};
  std::function<void(CompositionMainWindow&)> perform{};
  std::function<bool(CompositionMainWindow&)> isEnabled{};  // none: always enabled
  std::function<bool(CompositionMainWindow&)> isChecked{};  // none: an item without a check mark
};

class EditorCommandRouter {
 public:
  // The router every editor window uses, holding the window's own commands.
  static EditorCommandRouter& shared();

  // Adds a command at the end of its menu, or replaces the command of the same name in place.
  void addCommand(EditorMenu menu, EditorCommand command);
  QList<EditorCommand> commands(EditorMenu menu) const;
  const EditorCommand* command(const QString& name) const;

  bool isEnabled(const QString& name, CompositionMainWindow& window) const;
  // The check mark of a command that shows one (NO for the others).
  bool isChecked(const QString& name, CompositionMainWindow& window) const;
  // Runs the command when it is enabled; otherwise beeps. YES when it ran.
  bool perform(const QString& name, CompositionMainWindow& window) const;

 private:
  struct Entry {
    EditorMenu menu;
    EditorCommand command;
  };
  QList<Entry> entries_;
};

// The menu title key of a menu.
QString editorMenuTitleKey(EditorMenu menu);

}  // namespace tvx
