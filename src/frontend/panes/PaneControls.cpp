/*
 * Ties widgets to user-defaults keys in both directions. followKey brings stored values to a
 * control, once when it is made and then through a change handler that is removed when the control
 * is destroyed. The tied controls add the way back: a signal connection that writes the user's
 * change under the key. The handler stays with the defaults object found when the control was
 * made, while each write asks paneUserDefaults() anew, so another domain has to be set before the
 * controls are made.
 */
#include "frontend/panes/PaneControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QSpinBox>

#include "clips/MouseVisualization.h"
#include "editor/controls/view/ValueControls.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/GraphicsCodecs.h"

namespace tvx {

namespace {
// Not owned; null stands for the standard defaults. An object set here must outlive the controls
// made under it, because their handlers keep a reference to it.
UserDefaults* gPaneDefaults = nullptr;

// Follows the key's changes for as long as the control lives.
template <class W, class Show>
void followKey(W* control, const QString& key, Show show) {
  UserDefaults& d = paneUserDefaults();
  show(d);
  // show holds the bare control pointer; the guard turns null with the control, so a late change
  // does not reach a deleted one.
  QPointer<W> guard(control);
  d.addChangeHandler(control, [guard, key, show, &d](const QString& changed, bool prior) {
    if (prior || changed != key || !guard) return;
    show(d);
  });
  // destroyed is emitted from the QObject destructor, when the control's own class is already
  // gone, so the address is kept only to find its handlers.
  QObject::connect(control, &QObject::destroyed, [owner = static_cast<const void*>(control), &d] {
    d.removeChangeHandlers(owner);
  });
}
}  // namespace

UserDefaults& paneUserDefaults() { return gPaneDefaults ? *gPaneDefaults : UserDefaults::standardUserDefaults(); }
void setPaneUserDefaults(UserDefaults* defaults) { gPaneDefaults = defaults; }

QCheckBox* tiedCheckBox(QWidget* parent, const QString& key, const QString& text) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(key);
  followKey(box, key, [box, key](UserDefaults& d) {
    const QSignalBlocker block(box);
    box->setChecked(d.boolForKey(key));
  });
  QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { paneUserDefaults().setBool(on, key); });
  return box;
}

QSpinBox* tiedSpinBox(QWidget* parent, const QString& key, int minimum, int maximum) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(key);
  box->setRange(minimum, maximum);
  followKey(box, key, [box, key](UserDefaults& d) {
    // setValue clamps: with a range of 1 to 60 a stored 0 shows as 1. Blocking the signal keeps
    // that 1 from being written over the 0.
    const QSignalBlocker block(box);
    box->setValue(int(d.integerForKey(key)));
  });
  QObject::connect(box, &QSpinBox::valueChanged, box, [key](int v) { paneUserDefaults().setInteger(v, key); });
  return box;
}

QDoubleSpinBox* tiedDoubleSpinBox(QWidget* parent, const QString& key, double minimum, double maximum, double step) {
  auto* box = new QDoubleSpinBox(parent);
  box->setObjectName(key);
  box->setRange(minimum, maximum);
  box->setSingleStep(step);
  followKey(box, key, [box, key](UserDefaults& d) {
    const QSignalBlocker block(box);
    // The box also rounds, to two decimals by default: a stored 0.333 shows as 0.33 and, with
    // signals blocked, stays 0.333 in the defaults.
    box->setValue(d.doubleForKey(key));
  });
  QObject::connect(box, &QDoubleSpinBox::valueChanged, box, [key](double v) { paneUserDefaults().setDouble(v, key); });
  return box;
}

ColorWell* tiedColorWell(QWidget* parent, const QString& key, const Color& fallback) {
  // Done before followKey, whose first show already reads the archived colour.
  registerGraphicsValueCodecs();
  auto* well = new ColorWell(parent);
  well->setObjectName(key);
  followKey(well, key, [well, key, fallback](UserDefaults& d) {
    well->setColor(MouseVisualization::archivedColorForKey(d, key, fallback));
  });
  QObject::connect(well, &ColorWell::colorChanged, well, [key](const Color& c) {
    paneUserDefaults().setArchivedObject(QVariant::fromValue(c), key);
  });
  return well;
}

// The items must be in the box before this call, since the stored number is looked up among them
// at once.
void tieComboBoxToIntegerKey(QComboBox* box, const QString& key) {
  box->setObjectName(key);
  followKey(box, key, [box, key](UserDefaults& d) {
    const QSignalBlocker block(box);
    // A number that no item carries gives -1, which leaves nothing selected and the stored number
    // as it is.
    box->setCurrentIndex(box->findData(QVariant::fromValue<qint64>(d.integerForKey(key))));
  });
  // activated is emitted only for the user's choice, so a selection made by the code is not
  // stored.
  QObject::connect(box, &QComboBox::activated, box, [box, key](int index) {
    if (index >= 0) paneUserDefaults().setInteger(box->itemData(index).toLongLong(), key);
  });
}

}  // namespace tvx
