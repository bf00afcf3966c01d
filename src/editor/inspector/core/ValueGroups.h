#pragma once
// The ten value groups of the inspector as one table: for each group controller class its nib,
// whether it follows the editor's time, and one binding per value it shows. A binding names the
// outlets that show the value, how it is read from the object at a composition time and how an
// edit is written back through the object's setter for that time (the model puts the value into
// the key frame within 0.1 s, a new key frame, or the state without animation, and registers the
// undo). The widgets that show the table are the view layer's.
//
// Reads of an object of another kind, or of none, give zero, no colour and off.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "composition/CompositionTime.h"
#include "platform/foundation/Object.h"

namespace tvx::inspector {

enum class ValueKind {
  Number,  // a float: a slider or stepper and a number field
  Flag,    // a check box
  Colour,  // a colour well
  Choice,  // a pop-up menu; the value is the item's index
  Action,  // a button that runs `write` with no value
};

enum class NumberControl { Slider, Stepper };

struct ValueBinding {
  QString label;
  ValueKind kind = ValueKind::Number;
  // The controls: for numbers the slider or stepper first, then the field; one outlet otherwise.
  QStringList outlets;
  NumberControl control = NumberControl::Slider;
  float minimum = 0, maximum = 1, increment = 1;
  int decimals = 2;
  QStringList choices;
  std::function<QVariant(const Object* object, CompositionTime t)> read;
  // Answers whether the model took the value (a refused value changes nothing).
  std::function<bool(Object& object, const QVariant& value, CompositionTime t)> write;
  // The outlet of the flag whose state enables this binding's controls (frame, shadow).
  QString enabledBy;
};

struct ValueGroupTable {
  QString controllerClass;
  QString nibName;
  // Whether a change of the editor's time re-reads the group (the background's colours do not).
  bool followsTime = true;
  // Whether an edit re-reads the whole group after it is written.
  bool refreshesAfterEdit = true;
  QList<ValueBinding> bindings{};
};

const QList<ValueGroupTable>& valueGroupTables();
const ValueGroupTable* valueGroupTable(const QString& controllerClass);

// The compositing pop-up's items, in the order of the stored operations 0 to 12.
const QStringList& compositingOperationTitles();
// The stored operation of the chosen item: its index, 1 ("Copy") with none chosen.
constexpr unsigned compositingOperationForItem(int item) { return item >= 0 && item <= 12 ? unsigned(item) : 1u; }

// The smallest width or height the size group writes.
constexpr float kMinimumEditedSide = 2.0f;

}  // namespace tvx::inspector
