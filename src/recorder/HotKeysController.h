#pragma once
// The recorder's four hot keys: pause, lock mouse follow, stop and chapter mark, taken exactly
// as the record request gives them (no stored combinations), control + option with P, L, I and
// K when the request has none.

#include <QString>
#include <QStringList>
#include <optional>

#include "frontend/hotkeys/HotKey.h"
#include "frontend/hotkeys/RecordRequest.h"

namespace tvx::recorder {

class HotKeysController : public HotKeyTable {
 public:
  static constexpr quint32 kDefaultModifiers = 0x1800;  // control + option

  struct Presets {
    std::optional<HotKeyCombination> pause, lockMouse, stop, chapterMark;
  };
  static Presets presetsOf(const RecordRequest& request) {
    return {request.pauseHotKey, request.lockMouseHotKey, request.stopHotKey, request.chapterMarkHotKey};
  }

  // Builds the table and installs it as the program's hot-key handler. The actions receive the
  // table as their sender.
  HotKeysController(const Presets& presets, HotKeyAction pause, HotKeyAction lockMouseFollow, HotKeyAction stop);
  ~HotKeysController() override;

  // Lock mouse follow, stop and pause, in that order.
  void registerHotkeys();
  void unregisterHotkeys();
  void registerChapterMarkHotkey(HotKeyAction addChapterMark);
  // The request's names ("pause", "stop", "lockMouse", "chapterMark") of the keys that were
  // asked for and could not be registered, for the GUI program to tell the user.
  QStringList unregisteredEntries() const;
  void unregisterChapterMarkHotkey();

  // Stop, pause, lock mouse follow, chapter mark: the first whose identifier matches acts.
  void performActionForHotKeyWithId(qint32 hotKeyId) override;

  HotKey& pauseHotKey() { return pause_; }
  HotKey& lockMouseFollowHotKey() { return lockMouse_; }
  HotKey& stopHotKey() { return stop_; }
  HotKey& addChapterMarkHotKey() { return chapterMark_; }

  // YES when (virtual key code, modifiers) is one of the registered keys.
  bool isRegisteredCombination(quint32 keyCode, quint32 modifiers) const;

 private:
  void registerOne(HotKey& key);

  HotKey pause_, lockMouse_, stop_, chapterMark_;
};

}  // namespace tvx::recorder
