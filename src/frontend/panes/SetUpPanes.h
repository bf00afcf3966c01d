#pragma once
// Registers the set-up panes of the main window's sidebar built so far, and the preference
// window's hot-key and general panes, replacing their stand-ins.

namespace tvx {
void registerSetUpPanes();
}
