#pragma once
// The record flow's host in the program: the main window, the editor windows and the program's
// other windows are Qt widgets; another program comes forward by its window; the movie library
// is the shared one. The sidebar and the dock icon belong to the main window, which hands in
// what selects a row and what changes the icon. The windows it minimises for a recording it
// remembers, and brings back when asked.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "frontend/RecordFlow.h"

#include <QLabel>

namespace tvx {

class WidgetRecordFlowHost : public RecordFlowHost {
 public:
  ~WidgetRecordFlowHost() override;
  void setMainWindow(QWidget* window) { mainWindow_ = window; }
  std::function<void(int row)> selectSidebarRowHandler;
  std::function<void(bool recording)> dockIconHandler;

  void orderMainWindowOut() override;
  void minimiseMainWindow() override;
  void showMainWindowFront() override;
  void minimiseDocumentWindows() override;
  void hideProgram() override;
  void restoreHiddenWindows() override;
  void showStartHint(const Screen& screen, const QString& text) override;
  void hideStartHint() override;
  void activateOwnProgram() override;
  void activateProgram(const ProcessSerial& program) override;
  void selectSidebarRow(int row) override;
  void setRecordDockIcon(bool recording) override;
  void setCurrentlyIdling(bool idling) override;
  void beep() override;

  QWidget* startHint() const { return startHint_.data(); }

 private:
  void minimise(QWidget* window);

  QPointer<QWidget> mainWindow_;
  QList<QPointer<QWidget>> minimised_;  // by us, for the recording (not the main window)
  QPointer<QLabel> startHint_;
};

}  // namespace tvx
