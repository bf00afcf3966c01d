#pragma once
// The preference window's Editor pane has no settings of its own yet: its nib
// "EditorPreferences" shows one label that says so.

namespace tvx {

// Registers the stand-in nib "EditorPreferences".
void registerStandInPanes();

}  // namespace tvx
