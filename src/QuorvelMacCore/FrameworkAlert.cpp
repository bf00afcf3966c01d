/*
 * Puts up a warning box and returns at once, while the user still reads it. The box may be closed
 * later, so callers must not keep the returned pointer.
 */
#include "QuorvelMacCore/FrameworkAlert.h"

#include <QLabel>
#include <QMessageBox>

#include "platform/foundation/Log.h"

namespace qv {

QMessageBox* showFrameworkAlert(const QString& message, const QString& informative, QWidget* sheetParent) {
  auto* box = new QMessageBox(sheetParent);
  box->setObjectName(QString::fromLatin1(kFrameworkAlertObjectName));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIcon(QMessageBox::Warning);
  box->setText(message);
  // Texts from outside (error descriptions) are shown as they are, never as markup.
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(informative);
  // setInformativeText makes this label, so the lookup has to follow it. The label has a text
  // format of its own.
  if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) label->setTextFormat(Qt::PlainText);
  box->setStandardButtons(QMessageBox::Ok);
  box->setWindowModality(sheetParent ? Qt::WindowModal : Qt::ApplicationModal);
  box->show();
  return box;
}

}  // namespace qv
