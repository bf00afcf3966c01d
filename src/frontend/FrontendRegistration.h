#pragma once
// The front-end's classes by name: the sidebar's pane classes and the preference panes'.

namespace tvx {

// Registers every pane class the main window's sidebar and the preference window name, with
// their nibs. Main thread, once at start-up, before the main window is built.
void registerFrontendClasses();

}  // namespace tvx
