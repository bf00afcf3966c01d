#pragma once
// What the editor window controller's logic asks of the world around it. The window (view/)
// implements these on Qt Widgets; tests give fakes, so the controller runs without a display.

#include <QSizeF>

namespace tvx {

// The keyboard's modifier state at the moment of asking (not the event's): Command is Ctrl.
class KeyboardState {
 public:
  virtual ~KeyboardState() = default;
  virtual bool commandHeld() const = 0;
};

// The editor window as the controller sees it. Every call has an empty default, so a window
// that lacks a control (or a test that does not care) implements only what it has.
class EditorWindowHost {
 public:
  virtual ~EditorWindowHost() = default;
  // Every item of the align menu becomes enabled or disabled.
  virtual void setAlignMenuEnabled(bool) {}
  // The toolbar's canvas-size button shows the canvas size.
  virtual void canvasSizeChanged(QSizeF) {}
  // The window's one progress indicator: indeterminate and spinning, or hidden, or determinate
  // at a value in [0, 1].
  virtual void showIndeterminateProgress() {}
  virtual void hideProgress() {}
  virtual void showDeterminateProgress(double /*value*/) {}
  // The sheet of the asynchronous media copy ("CompositionResourceCopyProgress").
  virtual void showCopyProgressSheet() {}
  virtual void setCopyProgress(double /*fraction*/) {}
  virtual void hideCopyProgressSheet() {}
  // The keyboard goes to the timeline (the current first responder resigns first).
  virtual void makeSequencerViewFirstResponder() {}
};

}  // namespace tvx
