#pragma once
// The single-window picker: ten times a second it finds the frontmost ordinary window of
// another program and centres the question overlay on it ("Record this window?", No and Yes);
// when no window qualifies, a larger box in the middle of the main screen says so and offers
// Cancel. Yes hands the window, its rectangle on its screen (y up, screen-local), the screen's
// index and the program to bring forward to the delegate; No and Cancel return to idle.
//
// The choices are WindowPickerRules' (area/core). The window list and the front window come
// from the display layer unless a test gives its own.

#include <QList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/display/Screens.h"
#include "platform/display/WindowList.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class QueryOverlayController;
class Timer;

// A program, as the picker tells programs apart: its process and the window that stood for it
// when it was in front (bringing it forward activates that window).
struct ProcessSerial {
  qint64 pid = 0;
  quint32 windowId = 0;
  bool isNull() const { return pid == 0 && windowId == 0; }
  bool operator==(const ProcessSerial&) const = default;
};

class SingleWindowPickerDelegate {
 public:
  virtual ~SingleWindowPickerDelegate() = default;
  virtual void selectedSingleWindow(const Rect& rect, qint32 windowNumber, const ProcessSerial& psn,
                                    int screenIndex) = 0;
  // Back to idle (the delegate frees the picker then, never inside this call).
  virtual void pickerSetIdle() = 0;
};

class SingleWindowCapturingSheet {
 public:
  explicit SingleWindowCapturingSheet(SingleWindowPickerDelegate* delegate);
  ~SingleWindowCapturingSheet();
  SingleWindowCapturingSheet(const SingleWindowCapturingSheet&) = delete;
  SingleWindowCapturingSheet& operator=(const SingleWindowCapturingSheet&) = delete;

  // Sources a test can replace: the on-screen windows front to back, the front window, the
  // screens, and whether this program has a key window.
  std::function<QList<WindowInfo>()> windowListSource;
  std::function<std::optional<WindowInfo>()> frontWindowSource;
  std::function<QList<Screen>()> screensSource;
  std::function<bool()> hasKeyWindowSource;
  // The refused-action beep after "Screen not found".
  std::function<void()> beep;
  qint64 ownPid = 0;  // this program's process (ours: windows with this pid)

  void openSheet();
  void updateWindowList();
  void okClicked();
  void cancelClicked();

  bool isPolling() const;
  qint64 selectedWindowID() const { return selectedWindowID_; }
  const ProcessSerial& serialToActivate() const { return serialToActivate_; }
  QueryOverlayController* queryOverlay() const { return queryOverlay_.get(); }

 private:
  void stopPolling();

  SingleWindowPickerDelegate* delegate_;
  std::shared_ptr<Timer> myTimer_;
  QList<WindowInfo> windowList_;
  qint64 selectedWindowID_ = -1;
  WindowInfo selectedWindow_;
  std::unique_ptr<QueryOverlayController> queryOverlay_;
  ProcessSerial ownSerial_;
  ProcessSerial serialToActivate_;
  std::mutex windowlistLock_;
};

}  // namespace tvx
