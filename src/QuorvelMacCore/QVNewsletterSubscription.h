#pragma once
// The newsletter form: first name, last name and e-mail address (prefilled from the user's
// account: the first word of its full name, the rest as last name; no e-mail address) and the
// language, sent as a multipart form to the maker's newsletter service. A 200 or 302 answer is
// a subscription (a redirect is not followed); anything else shows the failure sheet and leaves
// the form open.
//
// The form runs as a sheet on a parent window (openAsSheet, which keeps the form alive until it
// closes) or as the caller's own modal window (window()).

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <memory>

#include "platform/foundation/Object.h"

namespace tvx {
class UserDefaults;
namespace net {
class HttpClient;
class HttpTransfer;
}  // namespace net
}  // namespace tvx

namespace qv {

// The delegate's callbacks; an empty function is one it does not answer.
struct QVNewsletterDelegate {
  std::function<void()> didSubscribeToNewsletter;
  std::function<void()> didCancelNewsletterSheet;
};

// The account's full name split as the form prefills it.
std::pair<QString, QString> firstAndLastName(const QString& fullName);

class QVNewsletterSubscription : public tvx::Object {
  TVX_OBJECT(QVNewsletterSubscription, tvx::Object)
 public:
  ~QVNewsletterSubscription() override;
  void init() override;
  static bool hasAlreadySubscribedToNewsletter(tvx::UserDefaults* defaults = nullptr);

  void openAsSheet(QWidget* parent);
  QDialog* window() const { return window_; }
  // Not retained: the caller keeps the delegate alive while the form is open.
  void setDelegate(const std::shared_ptr<QVNewsletterDelegate>& delegate) { delegate_ = delegate; }
  void setHttpClient(tvx::net::HttpClient* client) { http_ = client; }
  void setUserDefaults(tvx::UserDefaults* defaults) { defaults_ = defaults; }

  void ok();
  void cancel();

  QLineEdit* firstNameTextField() const { return firstNameTextField_; }
  QLineEdit* lastNameTextField() const { return lastNameTextField_; }
  QLineEdit* eMailAddressTextField() const { return eMailAddressTextField_; }
  QComboBox* languageSelectionPopUp() const { return languageSelectionPopUp_; }
  QLabel* descriptionTextField() const { return descriptionTextField_; }
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QProgressBar* indicator() const { return indicator_; }
  bool isOpenAsSheet() const { return isOpenAsSheet_; }
  int lastStatus() const { return lastStatus_; }

 private:
  void createGUI();
  void finished(int status);
  void failed();
  tvx::UserDefaults& defaults() const;

  QPointer<QDialog> window_;
  bool isOpenAsSheet_ = false;
  bool cancelling_ = false;
  QPointer<QLabel> descriptionTextField_, labelFirstNameTextField_, labelLastNameTextField_,
      labelEMailAddressTextField_, labelLanguageSelectionPopUp_;
  QPointer<QLineEdit> firstNameTextField_, lastNameTextField_, eMailAddressTextField_;
  QPointer<QComboBox> languageSelectionPopUp_;
  QPointer<QPushButton> okButton_, cancelButton_;
  QPointer<QProgressBar> indicator_;
  int lastStatus_ = 0;
  std::weak_ptr<QVNewsletterDelegate> delegate_;
  tvx::net::HttpClient* http_ = nullptr;
  tvx::UserDefaults* defaults_ = nullptr;
  std::shared_ptr<tvx::net::HttpTransfer> connection_;
  tvx::ObjectRef keepAlive_;  // while open as a sheet
};

}  // namespace qv
