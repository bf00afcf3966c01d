#pragma once
// Key-stroke capture of a recording: every typed character ("characters": "character", "time",
// "eventKind" 1 pressed / 3 released) and every change of the modifier keys ("modifiers":
// "modifiers" as the mask command 0x100, shift 0x200, option 0x800, control 0x1000, and
// "time"), with times in seconds since the recording's time origin. Keys come from the global
// input monitor, whichever program they go to, the recorder's own included.
//
// Nothing is captured while the recording is paused, and the presses and releases of the
// recorder's own hot keys are left out. A held key gives one press and one release. Keys that
// do not print are stored as the editor draws them: Return 13, Tab 9, Escape 27, Backspace
// 127, the arrows, function and page keys as private-use characters from U+F700.
// Typed characters are never logged.

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <set>

#include "platform/display/InputMonitor.h"

namespace tvx {
class MovieTrackWriter;
}

namespace tvx::recorder {

class KeyStrokeCapture {
 public:
  using TimeSource = std::function<double()>;  // seconds since the time origin
  // YES for a press of (virtual key code, modifiers) that is one of the recorder's hot keys.
  using HotKeyFilter = std::function<bool(quint32 virtualKeyCode, quint32 modifiers)>;

  KeyStrokeCapture(bool recordCharacters, bool recordModifiers, TimeSource now);
  ~KeyStrokeCapture();

  bool recordsCharacters() const { return characters_; }
  bool recordsModifiers() const { return modifiers_; }
  // Either half is wanted: only then is anything started or written.
  bool isWanted() const { return characters_ || modifiers_; }

  void setHotKeyFilter(HotKeyFilter filter) { hotKeyFilter_ = std::move(filter); }
  void setPaused(bool paused) { paused_ = paused; }

  // The real start (main thread): the modifier list begins with the empty mask, then the
  // monitor runs. A monitor that cannot start is logged; the lists stay as they are.
  void start(const QByteArray& displayName = {});
  void stop();
  bool isRunning() const { return running_; }

  // One event of the monitor (main thread).
  void handleEvent(const InputEvent& event);
  void addModifierStatus(quint32 modifiers);
  void addCharacters(const QString& characters, qint32 eventKind);

  const QVariantList& keyStrokes() const { return keyStrokes_; }
  const QVariantList& unicodeStrokes() const { return unicodeStrokes_; }

  // "modifiers" when modifier keys are recorded, "characters" when characters are.
  void writeKeystrokesToTrack(MovieTrackWriter& screenTrack) const;

  // The stored characters of a key: the private-use or control character of a key that does
  // not print, else what it typed.
  static QString storedCharacters(quint32 keySym, const QString& typed);

 private:
  bool characters_, modifiers_;
  TimeSource now_;
  HotKeyFilter hotKeyFilter_;
  bool paused_ = false;
  bool running_ = false;
  std::unique_ptr<InputMonitor> monitor_;
  std::set<quint32> hotKeysDown_;  // X key codes of hot-key presses whose release is left out
  QVariantList keyStrokes_, unicodeStrokes_;
};

}  // namespace tvx::recorder
