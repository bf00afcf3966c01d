#include "frontend/WidgetRecordFlowHost.h"

#include <QApplication>

#include "editor/window/view/CompositionMainWindow.h"
#include "library/MovieLibraryDataSource.h"
#include "platform/display/WindowActivation.h"

namespace tvx {

void WidgetRecordFlowHost::orderMainWindowOut() {
  if (mainWindow_) mainWindow_->hide();
}

void WidgetRecordFlowHost::showMainWindowFront() {
  if (!mainWindow_) return;
  if (mainWindow_->isMinimized()) mainWindow_->showNormal();
  mainWindow_->show();
  mainWindow_->raise();
  mainWindow_->activateWindow();
}

void WidgetRecordFlowHost::minimiseDocumentWindows() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<CompositionMainWindow*>(w) && w->isVisible()) w->showMinimized();
}

void WidgetRecordFlowHost::hideProgram() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) continue;
    w->showMinimized();
  }
}

void WidgetRecordFlowHost::activateOwnProgram() {
  if (mainWindow_) mainWindow_->activateWindow();
}

void WidgetRecordFlowHost::activateProgram(const ProcessSerial& program) {
  if (program.windowId) activateWindow(program.windowId);
}

void WidgetRecordFlowHost::selectSidebarRow(int row) {
  if (selectSidebarRowHandler) selectSidebarRowHandler(row);
}

void WidgetRecordFlowHost::setRecordDockIcon(bool recording) {
  if (dockIconHandler) dockIconHandler(recording);
}

void WidgetRecordFlowHost::setCurrentlyIdling(bool idling) {
  MovieLibraryDataSource::sharedInstance().setCurrentlyIdling(idling);
}

void WidgetRecordFlowHost::beep() { QApplication::beep(); }

}  // namespace tvx
