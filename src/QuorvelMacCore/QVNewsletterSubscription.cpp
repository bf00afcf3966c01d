#include "QuorvelMacCore/QVNewsletterSubscription.h"

#include <QLocale>
#include <QUuid>
#include <pwd.h>
#include <unistd.h>

#include "FrameworkSettings.h"
#include "QuorvelMacCore/FrameworkAlert.h"
#include "QuorvelMacCore/FrameworkBundle.h"
#include "QuorvelMacCore/MultipartForm.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

namespace qv {

using namespace tvx;

TVX_DEFINE_CLASS(QVNewsletterSubscription) {}

namespace {

const QString kSubscribed = QStringLiteral("hasSubscribedToNewsletter");
const QString kServiceUrl = QStringLiteral("QVNewsletterServiceURL");
constexpr int kContentHeight = 260;

QString fs(const char* key) { return frameworkString(QString::fromLatin1(key)); }

// A frame of the form's layout (origin at the lower left) in the widget's terms.
QRect frame(int x, int y, int w, int h) { return QRect(x, kContentHeight - y - h, w, h); }

QLabel* label(QWidget* parent, const QRect& r, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(r);
  l->setTextFormat(Qt::PlainText);
  l->setTextInteractionFlags(Qt::NoTextInteraction);  // not editable, not selectable
  return l;
}

QString accountFullName() {
  const passwd* pw = ::getpwuid(::geteuid());
  if (!pw || !pw->pw_gecos) return {};
  // The first comma-separated field of the GECOS entry is the full name.
  return QString::fromLocal8Bit(pw->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
}

}  // namespace

std::pair<QString, QString> firstAndLastName(const QString& fullName) {
  const QString name = fullName.simplified();
  const qsizetype space = name.indexOf(QLatin1Char(' '));
  if (space < 0) return {name, QString()};
  return {name.left(space), name.mid(space + 1)};
}

QVNewsletterSubscription::~QVNewsletterSubscription() {
  if (connection_) connection_->cancel();
  if (window_) window_->deleteLater();
}

void QVNewsletterSubscription::init() {
  Object::init();
  createGUI();
}

UserDefaults& QVNewsletterSubscription::defaults() const {
  return defaults_ ? *defaults_ : UserDefaults::standardUserDefaults();
}

bool QVNewsletterSubscription::hasAlreadySubscribedToNewsletter(UserDefaults* defaults) {
  return (defaults ? *defaults : UserDefaults::standardUserDefaults()).boolForKey(kSubscribed);
}

void QVNewsletterSubscription::createGUI() {
  if (window_) return;
  auto* w = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  w->setFixedSize(500, kContentHeight);
  window_ = w;
  descriptionTextField_ = label(w, frame(24, 190, 476, 50), fs("_NewsletterSubscription_DescriptionLabel"));
  descriptionTextField_->setWordWrap(true);
  QFont small = descriptionTextField_->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  descriptionTextField_->setFont(small);

  const auto [first, last] = firstAndLastName(accountFullName());
  labelFirstNameTextField_ = label(w, frame(24, 158, 190, 20), fs("_NewsletterSubscription_FirstNameLabel"));
  firstNameTextField_ = new QLineEdit(first, w);
  firstNameTextField_->setGeometry(frame(210, 160, 266, 22));
  labelLastNameTextField_ = label(w, frame(24, 128, 190, 20), fs("_NewsletterSubscription_LastNameLabel"));
  lastNameTextField_ = new QLineEdit(last, w);
  lastNameTextField_->setGeometry(frame(210, 130, 266, 22));
  labelEMailAddressTextField_ = label(w, frame(24, 98, 190, 20), fs("_NewsletterSubscription_EmailLabel"));
  eMailAddressTextField_ = new QLineEdit(w);
  eMailAddressTextField_->setGeometry(frame(210, 100, 266, 22));
  labelLanguageSelectionPopUp_ = label(w, frame(24, 68, 190, 20), fs("_NewsletterSubscription_LanguageSelectionLabel"));
  languageSelectionPopUp_ = new QComboBox(w);
  languageSelectionPopUp_->setGeometry(frame(207, 70, 272, 22));
  languageSelectionPopUp_->addItem(fs("_ENGLISH"), 0);
  languageSelectionPopUp_->addItem(fs("_GERMAN"), 1);
  if (QLocale::system().name().endsWith(QLatin1String("DE"))) languageSelectionPopUp_->setCurrentIndex(1);

  QFont buttonFont = w->font();
  buttonFont.setPointSize(13);
  cancelButton_ = new QPushButton(fs("_CANCEL"), w);
  cancelButton_->setGeometry(frame(210, 16, 120, 24));
  cancelButton_->setFont(buttonFont);
  cancelButton_->setAutoDefault(false);
  okButton_ = new QPushButton(fs("_NewsletterSubscription_SubscribeButton"), w);
  okButton_->setGeometry(frame(330, 16, 150, 24));
  okButton_->setFont(buttonFont);
  okButton_->setDefault(true);  // Return
  indicator_ = new QProgressBar(w);
  indicator_->setGeometry(frame(24, 24, 24, 24));
  indicator_->setRange(0, 0);
  indicator_->setTextVisible(false);
  indicator_->hide();  // hidden while stopped

  QObject::connect(okButton_, &QPushButton::clicked, w, frameworkAction(this, &QVNewsletterSubscription::ok));
  QObject::connect(cancelButton_, &QPushButton::clicked, w, frameworkAction(this, &QVNewsletterSubscription::cancel));
  // Escape and the close box are Cancel.
  QObject::connect(w, &QDialog::rejected, w, frameworkAction(this, &QVNewsletterSubscription::cancel));
}

void QVNewsletterSubscription::openAsSheet(QWidget* parent) {
  keepAlive_ = self();
  createGUI();
  isOpenAsSheet_ = true;
  if (parent) window_->setParent(parent, window_->windowFlags() | Qt::Sheet);
  window_->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  window_->show();
}

void QVNewsletterSubscription::ok() {
  if (connection_) return;
  okButton_->setEnabled(false);
  cancelButton_->setEnabled(false);
  indicator_->show();
  const QString boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  tvx::Dictionary fields;
  fields.insert(QStringLiteral("firstname"), firstNameTextField_->text());
  fields.insert(QStringLiteral("lastname"), lastNameTextField_->text());
  fields.insert(QStringLiteral("email"), eMailAddressTextField_->text());
  fields.insert(QStringLiteral("source"),
                QStringLiteral("InAppNewsletter-%1").arg(objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString()));
  fields.insert(QStringLiteral("lng"),
                languageSelectionPopUp_->currentData().toInt() == 1 ? QStringLiteral("de") : QStringLiteral("en"));

  const QUrl url = frameworkServiceUrl(defaults(), kServiceUrl, QStringLiteral(QUORVEL_NEWSLETTER_SERVICE_URL),
                                       QStringLiteral("/_newsletter/subscribe"));

  std::weak_ptr<QVNewsletterSubscription> weak = std::static_pointer_cast<QVNewsletterSubscription>(self());
  net::HttpHandlers h;
  h.finished = [weak](const net::HttpResponse& r, const QByteArray&) {
    if (auto me = weak.lock()) me->finished(r.status);
  };
  h.failed = [weak](const net::NetError& e) {
    if (auto me = weak.lock()) {
      logLine(QStringLiteral("newsletter subscription failed: %1").arg(e.description));
      me->connection_.reset();
      me->failed();
    }
  };
  net::HttpClient& client = http_ ? *http_ : net::HttpClient::shared();
  connection_ = client.start({.url = url, .method = "POST",
                              .headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8()}},
                              .body = dataForPOSTWithDictionary(fields, boundary), .timeout = 60,
                              .redirects = net::RedirectPolicy::Refuse, .maxCollectedBytes = 1024 * 1024},
                             std::move(h));
}

void QVNewsletterSubscription::finished(int status) {
  connection_.reset();
  lastStatus_ = status;
  if (status != 200 && status != 302) {
    logLine(QStringLiteral("newsletter subscription failed: Send mail failed %1").arg(status));
    failed();
    return;
  }
  defaults().setBool(true, kSubscribed);
  if (auto d = delegate_.lock(); d && d->didSubscribeToNewsletter) d->didSubscribeToNewsletter();
  cancel();
}

void QVNewsletterSubscription::failed() {
  showFrameworkAlert(fs("_NewsletterSubscription_SubscriptionFailedMessage"),
                     fs("_NewsletterSubscription_SubscriptionFailedInformative"), window_);
  indicator_->hide();
  okButton_->setEnabled(true);
  cancelButton_->setEnabled(true);
}

void QVNewsletterSubscription::cancel() {
  if (cancelling_ || !window_) return;
  cancelling_ = true;  // hiding the dialog reports a rejection, which comes here again
  auto keep = self();
  if (connection_) connection_->cancel();
  connection_.reset();
  window_->hide();
  if (auto d = delegate_.lock(); d && d->didCancelNewsletterSheet) d->didCancelNewsletterSheet();
  cancelling_ = false;
  // Balances the reference openAsSheet took.
  keepAlive_.reset();
}

}  // namespace qv
