#pragma once
// A global monitor of the mouse and the keyboard: every pointer and key event of the display,
// whichever program it goes to, read through the RECORD extension. Events reach the callback on
// the main thread, in the order they happened.
//
// Mouse buttons are numbered 1 left (primary), 2 right (secondary), 3 middle, then 4, 5, ...
// for further buttons; wheel steps are events of their own with wheelY +1 (up, away from the
// user) or -1, wheelX +1 (left) or -1. Click counts are our own: a press of the same button
// within the double-click interval and distance of the previous press counts one more.
//
// Modifier keys (Shift, Control, Alt, Super, locks) give ModifiersChanged events, not key
// events; a held key's repeats are flagged `isRepeat`.

#include <QByteArray>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>

namespace tvx {

enum class InputEventType {
  MouseDown,
  MouseUp,
  MouseMoved,
  MouseDragged,  // moved while a button is held
  Wheel,
  KeyDown,
  KeyUp,
  ModifiersChanged,
};

struct InputEvent {
  InputEventType type = InputEventType::MouseMoved;
  QPointF location;        // pointer position, global coordinates (y up)
  QPoint serverLocation;   // the same in X server coordinates
  int button = 0;          // mouse events: 1 left, 2 right, 3 middle, 4.. further buttons
  int clickCount = 0;      // MouseDown/MouseUp: 1 single, 2 double, ...
  int wheelX = 0, wheelY = 0;
  quint32 keyCode = 0;     // the X key code
  quint32 keySym = 0;
  QString characters;      // what the key typed with the modifiers in effect
  QString charactersIgnoringModifiers;
  bool isRepeat = false;
  quint32 modifiers = 0;   // flags in effect (Keyboard.h); for ModifiersChanged the new flags
  quint32 serverTime = 0;  // the X server's time stamp in milliseconds
};

// Counts clicks: presses of one button close in time and place (pure; fed with event data).
class ClickCounter {
 public:
  void setInterval(quint32 milliseconds) { intervalMs_ = milliseconds; }
  void setDistance(int pixels) { distance_ = pixels; }
  // The click count of a press.
  int press(int button, QPoint position, quint32 timeMs);
  // The count of the press that this release ends.
  int release(int button) const { return button == lastButton_ ? count_ : 1; }

 private:
  quint32 intervalMs_ = 500;
  int distance_ = 4;
  int lastButton_ = 0;
  QPoint lastPosition_;
  quint32 lastTime_ = 0;
  int count_ = 0;
};

class InputMonitor {
 public:
  enum Kind { Mouse = 1, Keys = 2, MouseAndKeys = 3 };
  using Callback = std::function<void(const InputEvent&)>;

  // Uses connections of its own to `displayName` (empty: DISPLAY) once started.
  explicit InputMonitor(const QByteArray& displayName = {});
  ~InputMonitor();
  InputMonitor(const InputMonitor&) = delete;
  InputMonitor& operator=(const InputMonitor&) = delete;

  // Main thread. YES when monitoring runs; NO (logged) without a server, without RECORD, or
  // without an application object whose main thread could run the callback.
  bool start(Callback callback, Kind kinds = MouseAndKeys);
  // Main thread. No callback runs after it returns.
  void stop();
  bool isRunning() const;

  void setDoubleClickInterval(double seconds);
  void setDoubleClickDistance(int pixels);

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace tvx
