#pragma once
// The initial values of the GUI program's settings. They are handed to the shared user-defaults
// controller, so every read through a "values." key path (and every bound control) sees them
// for a key the user never stored; the stored domain itself holds only what the user set.

#include <QVariantMap>

namespace tvx {

class UserDefaultsController;

// The whole table, the click keys of the recording window included; colours and the font are
// their keyed archives, floats are 32-bit.
QVariantMap userDefaultsInitialValues();

// Hands the table to `controller` and adjusts the update-channel flags "TVLX2BetaUpdates",
// "acceptBetaUpdates" and "acceptQuorvelDeveloperUpdates" (the adjusted values are stored).
void applyUserDefaultsInitialValues(UserDefaultsController& controller);

}  // namespace tvx
