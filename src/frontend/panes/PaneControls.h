#pragma once
// What the set-up panes share: the user defaults they edit (the program's own unless a test
// sets another domain) and controls tied to a defaults key, as the panes' nibs bind them. A
// tied control shows the key's value when it is made and whenever the key changes, and stores
// the user's changes under the key at once.

#include <QString>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class QWidget;

namespace tvx {

class Color;
class ColorWell;
class UserDefaults;

UserDefaults& paneUserDefaults();
void setPaneUserDefaults(UserDefaults* defaults);  // nullptr: the program's own again

// Each control is made as a child of `parent`, named after its key (objectName).
QCheckBox* tiedCheckBox(QWidget* parent, const QString& key, const QString& text);
QSpinBox* tiedSpinBox(QWidget* parent, const QString& key, int minimum, int maximum);
QDoubleSpinBox* tiedDoubleSpinBox(QWidget* parent, const QString& key, double minimum, double maximum, double step);
// A colour well showing the colour stored under `key` as a keyed archive (`fallback` when none
// is, or it cannot be read) and storing the user's choice in the shared colour panel there.
ColorWell* tiedColorWell(QWidget* parent, const QString& key, const Color& fallback);
// The combo box's items carry the stored integers as their data.
void tieComboBoxToIntegerKey(QComboBox* box, const QString& key);

}  // namespace tvx
