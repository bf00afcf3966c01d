#pragma once
// The record flow's host in the program: the main window, the editor windows and the program's
// other windows are Qt widgets; another program comes forward by its window; the movie library
// is the shared one. The sidebar and the dock icon belong to the main window, which hands in
// what selects a row and what changes the icon.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "frontend/RecordFlow.h"

namespace tvx {

class WidgetRecordFlowHost : public RecordFlowHost {
 public:
  void setMainWindow(QWidget* window) { mainWindow_ = window; }
  std::function<void(int row)> selectSidebarRowHandler;
  std::function<void(bool recording)> dockIconHandler;

  void orderMainWindowOut() override;
  void showMainWindowFront() override;
  void minimiseDocumentWindows() override;
  void hideProgram() override;
  void activateOwnProgram() override;
  void activateProgram(const ProcessSerial& program) override;
  void selectSidebarRow(int row) override;
  void setRecordDockIcon(bool recording) override;
  void setCurrentlyIdling(bool idling) override;
  void beep() override;

 private:
  QPointer<QWidget> mainWindow_;
};

}  // namespace tvx
