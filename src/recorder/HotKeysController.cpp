/*
 * Keeps four hot keys and leads a press to the action of the key it belongs to. The constructor
 * gives the keys their names and combinations and installs this object as the handler; registering
 * comes later, for three keys together and for the chapter mark key separately. Dispatch, conflict
 * checks and queries look at the registration state, so a key that was refused or released takes
 * no part in them.
 */
#include "recorder/HotKeysController.h"

#include "platform/foundation/Log.h"

namespace tvx::recorder {

namespace {

// A preset replaces code and modifiers together; without one the fallback code goes with the
// default modifiers.
void setUp(HotKey& key, const QString& name, const std::optional<HotKeyCombination>& preset, quint32 fallbackCode) {
  key.setHotKeyName(name);
  if (preset)
    key.setKeyCode(quint32(preset->keyCode), quint32(preset->modifiers));
  else
    key.setKeyCode(fallbackCode, HotKeysController::kDefaultModifiers);
}

}  // namespace

HotKeysController::HotKeysController(const Presets& presets, HotKeyAction pause, HotKeyAction lockMouseFollow,
                                     HotKeyAction stop) {
  setUp(pause_, QStringLiteral("PauseCapture"), presets.pause, 35);
  setUp(lockMouse_, QStringLiteral("LockMouseFollow"), presets.lockMouse, 37);
  setUp(stop_, QStringLiteral("StopCapture"), presets.stop, 8);
  // Gets no target here; its action comes with registerChapterMarkHotkey.
  setUp(chapterMark_, QStringLiteral("AddChapterMark"), presets.chapterMark, 40);
  pause_.setTarget(std::move(pause));
  lockMouse_.setTarget(std::move(lockMouseFollow));
  stop_.setTarget(std::move(stop));
  // Comes last, when the keys a press is looked up in are set up.
  installHotKeyHandler(this);
}

HotKeysController::~HotKeysController() {
  // Goes first, so that the handler is gone before the keys it looks up are released.
  removeHotKeyHandler(this);
  unregisterHotkeys();
  unregisterChapterMarkHotkey();
}

void HotKeysController::registerOne(HotKey& key) {
  // A grab of the same combination by the same program would silently take over the earlier
  // one: the second key is refused as one another program holds.
  for (const HotKey* other : {&pause_, &lockMouse_, &stop_, &chapterMark_})
    if (other != &key && other->isRegistered() && other->equalsWithKeyCode(key.keyCode(), key.modifierCode())) {
      // The key may still be registered from an earlier call; released, it shows up in
      // unregisteredEntries as refused.
      key.unregisterHotKey();
      logLine(QString::asprintf("Can't register hotkey with keyCode=0x%X modifierCode=%X", key.keyCode(),
                                key.modifierCode()));
      return;
    }
  key.registerHotKey();
}

// The order decides who wins a shared combination: if stop and pause have the same one and stop is
// registered, pause is refused.
void HotKeysController::registerHotkeys() {
  registerOne(lockMouse_);
  registerOne(stop_);
  registerOne(pause_);
}

void HotKeysController::unregisterHotkeys() {
  lockMouse_.unregisterHotKey();
  stop_.unregisterHotKey();
  pause_.unregisterHotKey();
}

void HotKeysController::registerChapterMarkHotkey(HotKeyAction addChapterMark) {
  // Set before registering, so that a first press already finds the action.
  chapterMark_.setTarget(std::move(addChapterMark));
  registerOne(chapterMark_);
}

void HotKeysController::unregisterChapterMarkHotkey() { chapterMark_.unregisterHotKey(); }

void HotKeysController::performActionForHotKeyWithId(qint32 hotKeyId) {
  // An id that belongs to no registered key is ignored, and at most one key acts on a press.
  for (HotKey* key : {&stop_, &pause_, &lockMouse_, &chapterMark_})
    if (key->isRegistered() && key->hotKeyID() == hotKeyId) {
      key->perform(*this);
      return;
    }
}

// Tells the present state, not just failures: "chapterMark" is listed until its own registration
// has succeeded, even when the other three are registered.
QStringList HotKeysController::unregisteredEntries() const {
  QStringList entries;
  const std::pair<const HotKey*, const char*> keys[] = {
      {&pause_, "pause"}, {&stop_, "stop"}, {&lockMouse_, "lockMouse"}, {&chapterMark_, "chapterMark"}};
  for (const auto& [key, entry] : keys)
    if (!key->isRegistered()) entries << QString::fromLatin1(entry);
  return entries;
}

// A combination that is set on a key but not registered answers false.
bool HotKeysController::isRegisteredCombination(quint32 keyCode, quint32 modifiers) const {
  for (const HotKey* key : {&pause_, &lockMouse_, &stop_, &chapterMark_})
    if (key->isRegistered() && key->equalsWithKeyCode(keyCode, modifiers)) return true;
  return false;
}

}  // namespace tvx::recorder
