#pragma once
// System-wide hot keys: passive key grabs on the root window, so a combination reaches us
// whichever program is in front. A grab covers the combination with and without Caps Lock and
// Num Lock. Pressed and released callbacks run on the main thread; the server's auto-repeat
// of a held combination does not call them again.

#include <QtGlobal>
#include <functional>

namespace tvx {

class DisplayServer;

using HotKeyCallback = std::function<void()>;

// Grabs `keySym` with exactly `modifierFlags` (Keyboard.h). Main thread. Answers the hot key's
// identifier (> 0), or 0 when it cannot be had: another program holds the combination
// ("xcb_grab_key error 10"), the symbol is on no key, or there is no server (all logged).
quint64 registerHotKey(quint32 keySym, quint32 modifierFlags, HotKeyCallback pressed, HotKeyCallback released,
                       DisplayServer& server);
quint64 registerHotKey(quint32 keySym, quint32 modifierFlags, HotKeyCallback pressed,
                       HotKeyCallback released = {});
// Lets go of the grab. Unknown identifiers are ignored.
void unregisterHotKey(quint64 id, DisplayServer& server);
void unregisterHotKey(quint64 id);

}  // namespace tvx
