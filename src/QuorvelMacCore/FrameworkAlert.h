#pragma once
// The framework's alerts: a message, an informative text and the single button "OK", shown
// without blocking. Without a parent the alert is application-modal; with one it is a sheet
// (window-modal) on it. The alert deletes itself when closed.

#include <QString>

class QMessageBox;
class QWidget;

namespace qv {

inline const char* const kFrameworkAlertObjectName = "QVAlert";

QMessageBox* showFrameworkAlert(const QString& message, const QString& informative, QWidget* sheetParent = nullptr);

}  // namespace qv
