#pragma once
// One named system-wide key combination: stored in the user defaults as a virtual key code of
// the US layout and a modifier mask (shift 0x200, control 0x1000, option 0x800, command 0x100),
// registered as a key grab of the display layer, and dispatched through the installed hot-key
// table (`MyHotKeyHandler`), which finds the pressed key by its registration identifier.

#include <QString>
#include <QtGlobal>
#include <functional>

namespace tvx {

class UserDefaults;

// What receives hot-key presses: the program's table of hot keys.
class HotKeyTable {
 public:
  virtual ~HotKeyTable();
  virtual void performActionForHotKeyWithId(qint32 hotKeyId) = 0;
};

// A hot key's action; it gets the table that dispatched it.
using HotKeyAction = std::function<void(HotKeyTable& sender)>;

// The one handler of hot-key presses: hands the pressed key's identifier to the table installed
// last (each program has one). Installing null, or removing the installed table, ends dispatch.
void installHotKeyHandler(HotKeyTable* table);
void removeHotKeyHandler(HotKeyTable* table);
void MyHotKeyHandler(qint32 hotKeyId);

class HotKey {
 public:
  static constexpr quint32 kUnset = 0xFFFFFFFFu;

  HotKey() = default;  // all four codes unset, no registration
  // The stored combination of `name` in `defaults` (the standard defaults when null), else the
  // default one.
  HotKey(const QString& name, quint32 defaultKeyCode, quint32 defaultModifiers, UserDefaults* defaults = nullptr);
  ~HotKey();  // unregisters
  HotKey(const HotKey&) = delete;
  HotKey& operator=(const HotKey&) = delete;

  // "HotKey_<name>_Keycode" and "HotKey_<name>_Modifiers".
  static QString keyCodeDefaultsKey(const QString& name);
  static QString modifiersDefaultsKey(const QString& name);

  // Both stored values 0 (or absent) mean nothing is stored: the defaults apply.
  void loadStoredHotKey();
  void storeHotKey();
  void reset();  // the defaults, stored

  void setKeyCode(quint32 keyCode, quint32 modifiers);  // then updateKeyCodeString
  // Modifier names (shift, control, option, command) and the key's name, nothing between them.
  void updateKeyCodeString();
  // The same parts, each modifier followed by " + ".
  QString keyCodeFullString() const;
  bool equalsWithKeyCode(quint32 keyCode, quint32 modifiers) const {
    return keyCode == keyCode_ && modifiers == modifierCode_;
  }

  // Registers the current combination for the current target. A combination the display
  // layer refuses is logged ("Can't register hotkey with keyCode=0x%X modifierCode=%X") and
  // answers NO; the key stays unregistered.
  bool registerHotKey();
  bool registerHotKeyWithKeyCode(quint32 keyCode, quint32 modifiers, HotKeyAction action);
  void unregisterHotKey();
  bool isRegistered() const { return hotKeyRef_ != 0; }

  void setTarget(HotKeyAction action) { action_ = std::move(action); }
  const HotKeyAction& target() const { return action_; }
  void setHotKeyName(const QString& name) { keyName_ = name; }
  void setKeyCodeString(const QString& text) { keyCodeString_ = text; }

  quint32 keyCode() const { return keyCode_; }
  quint32 modifierCode() const { return modifierCode_; }
  quint32 defaultKeyCode() const { return defaultKeyCode_; }
  quint32 defaultModifierCode() const { return defaultModifierCode_; }
  qint32 hotKeyID() const { return hotKeyID_; }
  quint64 hotKeyRef() const { return hotKeyRef_; }
  const QString& keyName() const { return keyName_; }
  const QString& keyCodeString() const { return keyCodeString_; }

  // Runs the action with `sender` (the table's dispatch).
  void perform(HotKeyTable& sender) const {
    if (action_) action_(sender);
  }

 private:
  UserDefaults& defaults() const;
  QString modifierNames(const QString& separator) const;

  quint32 keyCode_ = kUnset;
  quint32 modifierCode_ = kUnset;
  quint32 defaultKeyCode_ = kUnset;
  quint32 defaultModifierCode_ = kUnset;
  HotKeyAction action_;
  qint32 hotKeyID_ = 0;
  quint64 hotKeyRef_ = 0;  // the display layer's grab, 0 when not registered
  QString keyName_;
  QString keyCodeString_;
  UserDefaults* defaults_ = nullptr;
};

// The identifier the next registration gets (they count 1, 2, 3 ... for the whole program).
qint32 nextHotKeyID();

}  // namespace tvx
