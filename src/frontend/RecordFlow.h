#pragma once
// The record flow: from a start action to a running recording. The four start actions set the
// application state and open the chooser of their mode (none for the full screen, the
// area-selection window for a fixed or mouse area, the window picker for a single window);
// the chosen area or window prepares the recording and starts the recorder through the
// application controller; the optional countdown runs once the recorder has accepted the
// request, and its end starts the capture or returns to idle.
//
// What the flow does to the program's windows, its dock icon and the movie library it asks
// of its host.

#include <QList>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

#include "frontend/area/core/RecordFlowRules.h"
#include "frontend/area/view/AreaSelectionWindow.h"
#include "frontend/area/view/SingleWindowCapturingSheet.h"
#include "platform/display/Screens.h"

namespace tvx {

class AppController;
class DelayAnimation;
class UserDefaults;

class RecordFlowHost {
 public:
  virtual ~RecordFlowHost() = default;
  virtual void orderMainWindowOut() = 0;
  // Iconifies the main window: where no tray holds the program's menu, the task bar or window
  // list shows it, and bringing it back offers Stop.
  virtual void minimiseMainWindow() = 0;
  // Brings back the windows minimiseDocumentWindows and hideProgram minimised or hid (not the
  // main window: the controller shows that).
  virtual void restoreHiddenWindows() = 0;
  // A message on the recording's screen while the recorder gets ready, saying which key stops
  // the recording; gone (and off the screen) when hideStartHint returns.
  virtual void showStartHint(const Screen& screen, const QString& text) = 0;
  virtual void hideStartHint() = 0;
  // Makes the main window key and main and orders it front regardless of other programs.
  virtual void showMainWindowFront() = 0;
  // Minimises the editor window of every open document, in the documents' order.
  virtual void minimiseDocumentWindows() = 0;
  // Hides the program: its windows are minimised.
  virtual void hideProgram() = 0;
  virtual void activateOwnProgram() = 0;
  virtual void activateProgram(const ProcessSerial& program) = 0;
  virtual void selectSidebarRow(int row) = 0;
  // The dock icon of a running recording (YES) or the normal one.
  virtual void setRecordDockIcon(bool recording) = 0;
  // The movie library opens no movie while the program is busy.
  virtual void setCurrentlyIdling(bool idling) = 0;
  virtual void beep() = 0;
};

class RecordFlow : public AreaSelectionWindowDelegate, public SingleWindowPickerDelegate {
 public:
  RecordFlow(AppController* controller, RecordFlowHost* host, UserDefaults* defaults = nullptr);
  ~RecordFlow() override;
  RecordFlow(const RecordFlow&) = delete;
  RecordFlow& operator=(const RecordFlow&) = delete;

  // The screens (main first); the display layer's unless a test gives its own.
  std::function<QList<Screen>()> screensSource;
  // Makes the window picker (a test gives one with its own window sources).
  std::function<std::unique_ptr<SingleWindowCapturingSheet>(SingleWindowPickerDelegate*)> makePicker;
  // Whether the desktop has a tray for the program's menu (the controller's tray icon unless a
  // test says). Without one the main window is minimised for a recording, not ordered out,
  // and a recording without a countdown starts with the start hint.
  std::function<bool()> hasTray;
  // How long the start hint stays at least, in seconds.
  static constexpr double kStartHintSeconds = 1.5;

  // ---- start actions (nothing unless the program is idle) ----
  void fullScreenAction();
  void fixedAreaAction();
  void mouseAreaAction();
  void singleWindowAction();

  // ---- the area-selection window ----
  void showRecordWindowOnScreenAtIndex(int index);
  void closeRecordAreaSelectionWindow();
  void reshowAreaSelectionOnDisplayAtIndex(int index, bool fromDrag) override;
  void showRecordWindow();
  void fixedAreaRecordStart(AreaSelectionWindow* window) override;
  void fixedAreaRecordCancelled(AreaSelectionWindow* window) override;
  // A display's reconfiguration notice (the begin flag, or what changed).
  void displayReconfigured(quint32 flags);

  // ---- the window picker ----
  void selectedSingleWindow(const Rect& rect, qint32 windowNumber, const ProcessSerial& psn,
                            int screenIndex) override;
  void pickerSetIdle() override { setIdle(false); }

  // ---- preparing and starting ----
  void startRecord(int screenIndex);
  bool initRecordWithDisplayIndex(std::optional<int> screenIndex);
  void hideMainWindowAndAllDocuments();
  // The controller's side once the recorder has accepted the request.
  bool hasCountdown() const { return bool(delayAnimation_); }
  void runCountdown();
  void delayAnimationFinished(bool finished);
  // Back to idle; NO shows the main window again.
  void setIdle(bool idle);
  // A quit before any recording runs: the area window, the picker and the countdown close.
  void cancelChoosers();
  // The windows hidden for the recording come back (its end, or a return to idle).
  void restoreHiddenWindows();
  // The message naming the stop key while the recorder gets ready, where nothing else on the
  // screen says how the recording ends (no tray, no countdown); startRecord shows it, on a
  // Wayland session the controller's flow once the desktop has granted the screen.
  void showStartHint();
  bool showsStartHint() const { return startHintShownAt_ >= 0; }

  AreaSelectionWindow* areaSelectionWindow() const { return areaSelectionWindow_.get(); }
  SingleWindowCapturingSheet* singleWindowView() const { return singleWindowView_.get(); }
  DelayAnimation* delayAnimation() const { return delayAnimation_.get(); }
  const ProcessSerial& processToActivate() const { return processToActivate_; }
  unsigned displayChangeCount() const { return displayChanges_.count(); }
  bool observesDisplayChanges() const { return observesDisplayChanges_; }

 private:
  QList<Screen> currentScreens() const;
  int storedVideoSource() const;
  // The state of an area mode, the start keys off, the area window on the stored screen.
  void chooseArea(int state);
  void registerDisplayCallback();
  void removeDisplayCallback();
  void startCapture();
  void hideStartHint();

  AppController* controller_;
  RecordFlowHost* host_;
  UserDefaults* defaults_;
  std::unique_ptr<AreaSelectionWindow> areaSelectionWindow_;
  std::unique_ptr<SingleWindowCapturingSheet> singleWindowView_;
  std::unique_ptr<DelayAnimation> delayAnimation_;
  ProcessSerial processToActivate_;
  area::DisplayChangeCounter displayChanges_;
  quint64 displayCallback_ = 0;
  bool observesDisplayChanges_ = false;
  double startHintShownAt_ = -1;  // Clock time; -1 while no start hint is shown
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tvx
