#pragma once
// A styles menu (a MenuDescription) shown in a pop-up button: title items disabled, separators
// as separators, each style item with its indentation. Choosing an item performs its action.

#include <QComboBox>

#include "clips/VisualizationMenu.h"

namespace tvx {

// Replaces the pop-up's items with the menu's and selects `selectedItem` (a menu index; none for
// -1). The pop-up keeps a copy of the menu for choosing; a choice performs the item's action.
void fillPresetPopup(QComboBox* popup, const MenuDescription& menu, qsizetype selectedItem);
// The menu index of the pop-up's current item; -1 when nothing is selected.
qsizetype selectedPresetMenuIndex(const QComboBox* popup);

}  // namespace tvx
