/*
 * Turns a stored or default key combination into a system-wide grab and routes its presses. Each
 * registration takes a new identifier from a program-wide counter, and the grab's callback carries
 * just that identifier to MyHotKeyHandler(), which hands it to the one installed table. A press
 * that arrives while no table is installed is dropped.
 */
#include "frontend/hotkeys/HotKey.h"

#include <atomic>

#include "frontend/hotkeys/KeyCodeNames.h"
#include "platform/display/HotKeys.h"
#include "platform/display/KeyCodes.h"
#include "platform/display/Keyboard.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {

namespace {
HotKeyTable* installedTable = nullptr;
// Starts at 1, so the 0 a HotKey begins with never equals an identifier given out at first
// registration.
std::atomic<qint32> nextRegistrationId{1};
}  // namespace

HotKeyTable::~HotKeyTable() { removeHotKeyHandler(this); }

void installHotKeyHandler(HotKeyTable* table) { installedTable = table; }

void removeHotKeyHandler(HotKeyTable* table) {
  // Only the installed table can end dispatch: if table A is destroyed after B was installed, B
  // goes on receiving presses.
  if (installedTable == table) installedTable = nullptr;
}

void MyHotKeyHandler(qint32 hotKeyId) {
  if (installedTable) installedTable->performActionForHotKeyWithId(hotKeyId);
}

// Reads the counter without advancing it, so repeated calls give the same number until a key is
// registered.
qint32 nextHotKeyID() { return nextRegistrationId.load(); }

HotKey::HotKey(const QString& name, quint32 defaultKeyCode, quint32 defaultModifiers, UserDefaults* defaults)
    : defaultKeyCode_(defaultKeyCode), defaultModifierCode_(defaultModifiers), defaults_(defaults) {
  setHotKeyName(name);
  loadStoredHotKey();
}

HotKey::~HotKey() { unregisterHotKey(); }

QString HotKey::keyCodeDefaultsKey(const QString& name) { return QStringLiteral("HotKey_%1_Keycode").arg(name); }
QString HotKey::modifiersDefaultsKey(const QString& name) { return QStringLiteral("HotKey_%1_Modifiers").arg(name); }

UserDefaults& HotKey::defaults() const { return defaults_ ? *defaults_ : UserDefaults::standardUserDefaults(); }

void HotKey::loadStoredHotKey() {
  const qint64 storedKey = defaults().integerForKey(keyCodeDefaultsKey(keyName_));
  const qint64 storedModifiers = defaults().integerForKey(modifiersDefaultsKey(keyName_));
  // One nonzero value is enough, because key code 0 is a real key: 0 with mask 0x100 is Command
  // and A, and is taken as stored.
  if (storedKey != 0 || storedModifiers != 0)
    setKeyCode(quint32(storedKey), quint32(storedModifiers));
  else
    setKeyCode(defaultKeyCode_, defaultModifierCode_);
}

void HotKey::storeHotKey() {
  // The cast keeps the bits: kUnset is stored as -1, and loadStoredHotKey() converts it back to
  // 0xFFFFFFFF.
  defaults().setInteger(qint32(keyCode_), keyCodeDefaultsKey(keyName_));
  defaults().setInteger(qint32(modifierCode_), modifiersDefaultsKey(keyName_));
}

void HotKey::reset() {
  setKeyCode(defaultKeyCode_, defaultModifierCode_);
  storeHotKey();
}

void HotKey::setKeyCode(quint32 keyCode, quint32 modifiers) {
  keyCode_ = keyCode;
  modifierCode_ = modifiers;
  updateKeyCodeString();
}

QString HotKey::modifierNames(const QString& separator) const {
  struct Name {
    quint32 flag;
    const char* key;
  };
  // The table's order is the order in the text, whatever the mask: 0x300 gives shift (0x200), then
  // command (0x100).
  static const Name names[] = {{kShiftModifier, "ShiftModifier"},
                               {kControlModifier, "ControlModifier"},
                               {kOptionModifier, "AltModifier"},
                               {kCommandModifier, "CommandModifier"}};
  QString text;
  // An unset mask has every bit set and would otherwise list all four modifiers.
  if (modifierCode_ == kUnset) return text;
  for (const Name& n : names)
    if (modifierCode_ & n.flag) text += localizedString(QString::fromLatin1(n.key)) + separator;
  return text;
}

void HotKey::updateKeyCodeString() {
  keyCodeString_ = modifierNames(QString()) + NSStringFromKeyCode(keyCode_);
}

QString HotKey::keyCodeFullString() const { return modifierNames(QStringLiteral(" + ")) + NSStringFromKeyCode(keyCode_); }

bool HotKey::registerHotKey() { return registerHotKeyWithKeyCode(keyCode_, modifierCode_, action_); }

bool HotKey::registerHotKeyWithKeyCode(quint32 keyCode, quint32 modifiers, HotKeyAction action) {
  // Frees the old grab first, which also leaves hotKeyRef_ at 0, the value the success test below
  // relies on.
  unregisterHotKey();
  keyCode_ = keyCode;
  modifierCode_ = modifiers;
  action_ = std::move(action);
  // A refused attempt uses up an identifier too, so no two registrations share one.
  hotKeyID_ = nextRegistrationId.fetch_add(1);
  const quint32 keySym = keySymForVirtualKeyCode(keyCode);
  // Only the four modifier bits are combinations the display layer grabs; an unset mask has
  // bits beyond them and is refused like a key without a symbol.
  const bool grabbable = keySym != 0 && (modifiers & ~kAllModifierFlags) == 0;
  const qint32 id = hotKeyID_;
  // Captures the identifier and not this object, so a press goes through the table's lookup and
  // never through a pointer to a HotKey that may be gone.
  if (grabbable) hotKeyRef_ = tvx::registerHotKey(keySym, modifiers, [id] { MyHotKeyHandler(id); });
  if (hotKeyRef_ != 0) return true;
  logLine(QString::asprintf("Can't register hotkey with keyCode=0x%X modifierCode=%X", keyCode, modifiers));
  return false;
}

void HotKey::unregisterHotKey() {
  if (hotKeyRef_ == 0) return;
  // The tvx:: prefix is needed because the member function of the same name hides the free one.
  tvx::unregisterHotKey(hotKeyRef_);
  hotKeyRef_ = 0;
}

}  // namespace tvx
