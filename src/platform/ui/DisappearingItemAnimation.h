#pragma once
// The short "puff" shown where an item was removed: a small cloud picture at a screen point
// that fades out and goes by itself. It never takes the keyboard.

#include <QPoint>

class QWidget;

namespace tvx::ui {

// Shows the puff centred on `globalCentre` (Qt screen coordinates); answers its window, which
// deletes itself when the fade ends.
QWidget* showDisappearingItemAnimation(QPoint globalCentre);

}  // namespace tvx::ui
