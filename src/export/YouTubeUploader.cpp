/*
 * Takes the upload panel through login, category loading, the form, the export, the upload, a
 * delayed verification and the result. One request runs at a time, and currentState_ decides who
 * reads its reply, so a step sets the state before it calls loadRequest. The delegate is told of
 * each outcome, makes the movie and supplies its path and the developer key; moving on to the
 * form, the export and the upload is left to the caller. The two panel buttons run whatever action
 * the current step has stored. Callbacks hold weak references, because the uploader may be
 * released while a request, a timer or a widget is still alive.
 */
#include "export/YouTubeUploader.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QUuid>
#include <cstdio>

#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/net/HttpClient.h"
#include "platform/net/StreamedBody.h"
#include "platform/net/Xml.h"
#include "platform/security/Keychain.h"
#include "platform/ui/Bindings.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

TVX_DEFINE_CLASS(YouTubeAccessDictionary) {}
TVX_DEFINE_CLASS(YouTubeUploader) {}

namespace {

QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

QString valuesKeyPath(const char* key) { return QStringLiteral("values.") + QLatin1String(key); }

// Reads through the same controller and key paths that bindControls gives to the check boxes, so
// the code and the panel work on one value.
QVariant defaultsValue(const char* key) {
  return UserDefaultsController::sharedUserDefaultsController()->valueForKeyPath(valuesKeyPath(key));
}

void setDefaultsValue(const QVariant& value, const char* key) {
  UserDefaultsController::sharedUserDefaultsController()->setValueForKeyPath(value, valuesKeyPath(key));
}

bool isSuccess(int status) { return status >= 200 && status < 300; }

// Seconds a request may go without progress before it fails.
constexpr double kRequestTimeout = 120.0;

}  // namespace

// ---- access dictionary -------------------------------------------------------------------------

void YouTubeAccessDictionary::setContent(const QVariantMap& values) {
  // The keys of the new map are the ones announced, so a key present only in the old content would
  // disappear without notice. The announcement comes before the assignment to let observers still
  // see the old value.
  const QStringList keys = values.keys();
  willChangeValuesForKeys(keys);
  values_ = values;
  didChangeValuesForKeys(keys);
}

// Entries of the map have no declared property, so reading one by key ends up here; that is how a
// control can bind to "accessAllowRating". An absent key gives an invalid value.
QVariant YouTubeAccessDictionary::valueForUndefinedKey(const QString& key) const { return values_.value(key); }

void YouTubeAccessDictionary::setValueForUndefinedKey(const QVariant& value, const QString& key) {
  // Setting an equal value tells nobody. This ends the round trip when a control pushes back the
  // value it has just received from the dictionary.
  if (values_.value(key) == value) return;
  willChangeValueForKey(key);
  values_.insert(key, value);
  didChangeValueForKey(key);
}

// ---- life cycle --------------------------------------------------------------------------------

YouTubeUploader::YouTubeUploader() = default;

YouTubeUploader::~YouTubeUploader() {
  // Cleared first, so nothing that happens during the teardown can call a delegate with a
  // half-destroyed uploader.
  delegate_ = nullptr;
  if (verificationTimer_ && verificationClock_) verificationClock_->cancel(verificationTimer_);
  releaseRequest();
  bindings_.clear();
  // Later: the uploader may go from inside a signal of its own panel (Done, Cancel).
  for (auto& widget : topLevelObjectsCopy_) {
    if (!widget) continue;
    widget->hide();
    widget->deleteLater();
  }
  topLevelObjectsCopy_.clear();
}

// The order matters: the dictionary must exist before the controls are bound to it, and the nib
// must be loaded before there are controls to bind. The remembered name is filled in last, when
// the field's textChanged signal is already connected.
void YouTubeUploader::initWithDelegate(YouTubeUploaderDelegate* delegate) {
  Object::init();
  delegate_ = delegate;
  passwordWasInKeyChain_ = false;
  exchangePasswordInKeyChain_ = false;
  access_ = alloc<YouTubeAccessDictionary>();
  access_->setContent(youtube::startAccessDictionary());
  loadNib();
  bindControls();
  indeterminateShowing_ = false;
  currentState_ = LoginState;
  if (defaultsValue(youtube::kRememberLoginKey).toBool()) {
    const QString last = defaultsValue(youtube::kLastLoginKey).toString();
    if (auto* user = outletAs<QLineEdit>(QStringLiteral("usernameTextField")); user && !last.isEmpty()) user->setText(last);
    // setText already leads here through textChanged, but that signal stays silent when the text
    // does not change. The direct call makes sure the keychain is asked for the name shown.
    usernameChanged();
  }
  setDefaultAction(text("YouTube_Login_Button"), [this] { performLogin(); });
  setCancelAction([this] { cancelLogin(); });
}

// Without the nib the outlets stay empty and lookups give null, which is why the methods below
// test a widget before they use it.
void YouTubeUploader::loadNib() {
  auto nib = ui::loadNibNamed(QStringLiteral("YouTube"), this);
  if (!nib) return;
  topLevelObjectsCopy_.push_back(nib->topLevel);
  outlets_ = nib->outlets;
  // The destructor only schedules the widgets for deletion, so their slots can outlive the
  // uploader. A late signal then finds nothing to lock and does nothing.
  WeakRef<YouTubeUploader> weak = selfAs<YouTubeUploader>();
  auto act = [weak](void (YouTubeUploader::*fn)()) {
    return [weak, fn] {
      if (auto self = weak.lock()) (self.get()->*fn)();
    };
  };
  if (auto* button = outletAs<QPushButton>(QStringLiteral("uploadButton")))
    QObject::connect(button, &QPushButton::clicked, button, [weak] {
      // The action is copied before it runs, because it may install the next step's action and so
      // replace the function being executed. The locked reference keeps the uploader alive even if
      // the action makes the delegate release it.
      if (auto self = weak.lock())
        if (auto action = self->defaultAction_) action();
    });
  if (auto* button = outletAs<QPushButton>(QStringLiteral("uploadCancelButton")))
    QObject::connect(button, &QPushButton::clicked, button, [weak] {
      if (auto self = weak.lock())
        if (auto action = self->cancelAction_) action();
    });
  if (auto* button = outletAs<QPushButton>(QStringLiteral("openInBrowserButton")))
    QObject::connect(button, &QPushButton::clicked, button, act(&YouTubeUploader::openSiteInBrowser));
  for (const char* name : {"uploadTitleTextField", "uploadTagsTextField"})
    if (auto* field = outletAs<QLineEdit>(QString::fromLatin1(name)))
      QObject::connect(field, &QLineEdit::textChanged, field, act(&YouTubeUploader::enableDisableUploadButtonForExport));
  if (auto* rights = outletAs<QCheckBox>(QStringLiteral("uploadAgreeCopyrightedMaterialsButton")))
    QObject::connect(rights, &QCheckBox::toggled, rights, act(&YouTubeUploader::enableDisableUploadButtonForExport));
  if (auto* user = outletAs<QLineEdit>(QStringLiteral("usernameTextField")))
    QObject::connect(user, &QLineEdit::textChanged, user, act(&YouTubeUploader::usernameChanged));
}

void YouTubeUploader::bindControls() {
  // Ties a check box to a key in both directions: the exposed setter brings the observed value to
  // the box, and the toggled signal pushes the user's change back.
  auto bindCheckBox = [this](const char* name, const Ref<Object>& observed, const QString& keyPath) {
    auto* box = outletAs<QAbstractButton>(QString::fromLatin1(name));
    if (!box) return;
    auto bindings = std::make_unique<ui::Bindings>();
    QPointer<QAbstractButton> guard = box;
    bindings->expose(QStringLiteral("value"), [guard](const QVariant& v) {
      if (guard) guard->setChecked(v.toBool());
    });
    // Bound before toggled is connected, so a value applied during the binding is not pushed back
    // at once.
    bindings->bind(QStringLiteral("value"), observed, keyPath);
    // The slot keeps a bare pointer, which is valid only as long as bindings_ owns the object.
    // Entries must not be removed while the control can still emit.
    ui::Bindings* raw = bindings.get();
    QObject::connect(box, &QAbstractButton::toggled, box,
                     [raw](bool on) { raw->pushValue(QStringLiteral("value"), on); });
    bindings_.push_back(std::move(bindings));
  };
  // The same two-way tie for a menu, with its index as the stored value. Choosing the second entry
  // stores 1, which permissionOfChoice turns into "moderated".
  auto bindMenu = [this](const char* name, const QString& key) {
    auto* menu = outletAs<QComboBox>(QString::fromLatin1(name));
    if (!menu) return;
    auto bindings = std::make_unique<ui::Bindings>();
    QPointer<QComboBox> guard = menu;
    bindings->expose(QStringLiteral("selectedIndex"), [guard](const QVariant& v) {
      if (guard) guard->setCurrentIndex(v.toInt());
    });
    bindings->bind(QStringLiteral("selectedIndex"), access_, key);
    ui::Bindings* raw = bindings.get();
    QObject::connect(menu, &QComboBox::currentIndexChanged, menu,
                     [raw](int index) { raw->pushValue(QStringLiteral("selectedIndex"), index); });
    bindings_.push_back(std::move(bindings));
  };
  const Ref<Object> access = access_;
  bindCheckBox("uploadPrivateButton", access, QStringLiteral("accessPrivate"));
  bindCheckBox("uploadAllowRatingButton", access, QStringLiteral("accessAllowRating"));
  bindCheckBox("uploadAllowCommentVoteButton", access, QStringLiteral("accessAllowCommentVote"));
  bindCheckBox("uploadAllowListButton", access, QStringLiteral("accessAllowList"));
  bindCheckBox("uploadAllowEmbeddingButton", access, QStringLiteral("accessAllowEmbedding"));
  bindCheckBox("uploadAllowSyndicationButton", access, QStringLiteral("accessAllowSyndication"));
  bindMenu("uploadAllowCommentsPopupButton", QStringLiteral("accessAllowComment"));
  bindMenu("uploadAllowVideoRespondPopupButton", QStringLiteral("accessAllowVideoRespond"));

  // These two boxes write to the shared defaults and not to the access dictionary, so they apply
  // beyond this one upload.
  const Ref<Object> defaults = UserDefaultsController::sharedUserDefaultsController();
  bindCheckBox("rememberLoginCheckbox", defaults, valuesKeyPath(youtube::kRememberLoginKey));
  bindCheckBox("storePasswordInKeychainCheckbox", defaults, valuesKeyPath(youtube::kStorePasswordKey));
  // Disabling the box leaves its stored value as it is, so addPasswordToKeychain tests the
  // availability again.
  if (auto* store = outletAs<QCheckBox>(QStringLiteral("storePasswordInKeychainCheckbox")))
    store->setEnabled(security::Keychain::shared().isAvailable());
}

QWidget* YouTubeUploader::outlet(const QString& name) const { return outlets_.value(name).data(); }

QDialog* YouTubeUploader::uploadPanel() const { return outletAs<QDialog>(QStringLiteral("uploadPanel")); }

// A client set on this uploader takes precedence over the shared one.
net::HttpClient& YouTubeUploader::http() const { return http_ ? *http_ : net::HttpClient::shared(); }

// ---- panel -------------------------------------------------------------------------------------

void YouTubeUploader::showLoginPanelForWindow(QWidget* window) {
  QDialog* panel = uploadPanel();
  if (!panel) return;
  // Changing the parent resets the window flags, so the panel's own flags are passed along;
  // without them the dialog would become a plain child widget. It has to happen before open, since
  // changing the parent hides a widget.
  if (window) panel->setParent(window, panel->windowFlags() | Qt::Sheet);
  panel->setWindowModality(Qt::WindowModal);
  showTab(LoginTab);
  panel->open();
  if (auto* user = outletAs<QLineEdit>(QStringLiteral("usernameTextField"))) {
    // The cursor goes to the first field that still needs input: the name when it is empty,
    // otherwise the password.
    auto* password = outletAs<QLineEdit>(QStringLiteral("passwordTextField"));
    (user->text().isEmpty() || !password ? user : password)->setFocus();
  }
}

void YouTubeUploader::setDocumentName(const QString& name) {
  // Setting the text runs the form check through textChanged, so the title's warning is right
  // before the form is first shown.
  if (auto* title = outletAs<QLineEdit>(QStringLiteral("uploadTitleTextField"))) title->setText(name);
}

void YouTubeUploader::showTab(int index) {
  if (auto* pages = outletAs<QStackedWidget>(QStringLiteral("contentTabView"))) pages->setCurrentIndex(index);
}

// Shows the button again because showTransportError hides it. Whether it is enabled is not changed
// here; each step has to set that itself.
void YouTubeUploader::setDefaultAction(const QString& title, std::function<void()> action) {
  defaultAction_ = std::move(action);
  if (auto* button = outletAs<QPushButton>(QStringLiteral("uploadButton"))) {
    button->setText(title);
    button->show();
  }
}

// An empty function is allowed and makes the button do nothing, as the result step wants.
void YouTubeUploader::setCancelAction(std::function<void()> action) { cancelAction_ = std::move(action); }

void YouTubeUploader::setSmallIndicatorAnimating(bool on) {
  if (auto* small = outletAs<QProgressBar>(QStringLiteral("uploadSmallProgressIndicator"))) small->setVisible(on);
}

void YouTubeUploader::hideCurrentPanel() {
  if (QDialog* panel = uploadPanel()) {
    panel->done(QDialog::Accepted);
    panel->hide();
  }
}

// Replies that cannot be read end here, and what the user sees is up to the delegate. Failed
// requests and error statuses go to showTransportError instead.
void YouTubeUploader::handleError() {
  if (delegate_) delegate_->communicationFailed(this);
}

// ---- requests ----------------------------------------------------------------------------------

bool YouTubeUploader::isRequestRunning() const { return connection_ && connection_->isRunning(); }

void YouTubeUploader::releaseRequest() {
  // The connection leaves the member before it is cancelled, so a callback during the cancel finds
  // no running request. With nothing running the call has no effect.
  if (auto running = std::move(connection_)) running->cancel();
}

// Cancels the request before it, since a single currentState_ could not tell two replies apart.
// Content is given either as bytes in body or as a device that is read while sending; the upload
// uses the device and leaves body empty.
void YouTubeUploader::loadRequest(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers,
                                  const QByteArray& method, const QByteArray& body,
                                  std::shared_ptr<QIODevice> bodyDevice) {
  releaseRequest();
  net::HttpRequest request;
  request.url = url;
  request.method = method;
  request.headers = headers;
  request.body = body;
  request.bodyDevice = std::move(bodyDevice);
  request.timeout = kRequestTimeout;
  // The service's replies are small; a larger one is not a reply of the site.
  request.maxCollectedBytes = net::kMaxXmlDocumentBytes;
  WeakRef<YouTubeUploader> weak = selfAs<YouTubeUploader>();
  net::HttpHandlers handlers;
  handlers.finished = [weak](const net::HttpResponse& response, const QByteArray& data) {
    if (auto self = weak.lock()) self->requestFinished(response, data);
  };
  handlers.failed = [weak](const net::NetError& error) {
    if (auto self = weak.lock()) self->requestFailed(error);
  };
  handlers.uploadProgress = [weak](qint64 sent, qint64 total) {
    if (auto self = weak.lock()) self->uploadProgress(sent, total);
  };
  connection_ = http().start(request, std::move(handlers));
}

void YouTubeUploader::requestFinished(const net::HttpResponse& response, const QByteArray& body) {
  // The delegate may drop its reference to the uploader during the callbacks below; this one keeps
  // the object alive until the method returns.
  auto keep = selfAs<YouTubeUploader>();
  // Must come before the reply is processed. A processor or the delegate may start the next
  // request, and a reset afterwards would throw that one away.
  connection_.reset();
  // Login replies are not judged by status first, because a refusal explains itself with an
  // "Error" line in its body that the user should see.
  if (currentState_ == LoginState) {
    processAuthenticationReply(body, response.status);
    return;
  }
  // Past the login a reply is judged by its status too: an error status or an empty answer
  // ends the step with the error tab, where the user sees it and cancels.
  if (!isSuccess(response.status)) {
    showTransportError(formatString(text("_YouTube_Export_HTTP_Status"), {response.status}));
    return;
  }
  if (body.isEmpty()) {
    showTransportError(formatString(text("_YouTube_Export_Empty_Reply"), {response.status}));
    return;
  }
  switch (currentState_) {
    case CategoriesState: processCategories(body); break;
    case UploadState: processUploadReply(body); break;
    case VerificationState: processVerificationReply(body); break;
    default: break;
  }
}

void YouTubeUploader::requestFailed(const net::NetError& error) {
  auto keep = selfAs<YouTubeUploader>();
  connection_.reset();
  // A login that got no reply stays on the login tab, with the message beside the fields and the
  // button enabled for another try. In later steps the error tab takes over.
  if (currentState_ == LoginState) {
    loginCommunicationEnded();
    if (auto* state = outletAs<QLabel>(QStringLiteral("stateTextField"))) {
      state->setText(error.description);
      state->show();
    }
    return;
  }
  showTransportError(error.description);
}

// Leaves cancelling as the one way on: the default button is hidden, and the cancel button gets
// cancelUpload, which also stops a request or a timer still pending.
void YouTubeUploader::showTransportError(const QString& description) {
  showTab(ErrorTab);
  if (auto* field = outletAs<QLabel>(QStringLiteral("uploadErrorDescriptionField"))) field->setText(description);
  if (auto* button = outletAs<QPushButton>(QStringLiteral("uploadButton"))) button->hide();
  if (auto* cancel = outletAs<QPushButton>(QStringLiteral("uploadCancelButton"))) {
    cancel->show();
    cancel->setEnabled(true);
  }
  setCancelAction([this] { cancelUpload(); });
  setSmallIndicatorAnimating(false);
}

// Needs the token that processAuthenticationReply stores, so it is of use only after the login.
// The developer key is asked from the delegate for each request and is empty without a delegate.
QList<QPair<QByteArray, QByteArray>> YouTubeUploader::siteHeaders() {
  const QString key = delegate_ ? delegate_->youTubeKey(this) : QString();
  return {{"Authorization", "GoogleLogin auth=" + authentication_.toUtf8()},
          {"GData-Version", "2"},
          {"X-GData-Key", "key=" + key.toUtf8()}};
}

// ---- 1, 2: login -------------------------------------------------------------------------------

void YouTubeUploader::loginCommunicationStarted() {
  // A message from an earlier attempt is hidden, and the button is disabled so that a second click
  // cannot start another login. Both the reply and the failure path must call
  // loginCommunicationEnded, or the button stays dead.
  if (auto* state = outletAs<QLabel>(QStringLiteral("stateTextField"))) state->hide();
  setSmallIndicatorAnimating(true);
  if (auto* button = outletAs<QPushButton>(QStringLiteral("uploadButton"))) button->setEnabled(false);
}

void YouTubeUploader::loginCommunicationEnded() {
  setSmallIndicatorAnimating(false);
  if (auto* button = outletAs<QPushButton>(QStringLiteral("uploadButton"))) button->setEnabled(true);
}

void YouTubeUploader::performLogin() {
  // Set again on each try, so that the reply is read as a login reply. After a refusal the button
  // still holds this action, which makes it the retry as well.
  currentState_ = LoginState;
  loginCommunicationStarted();
  const QString user = outletAs<QLineEdit>(QStringLiteral("usernameTextField")) ? outletAs<QLineEdit>(QStringLiteral("usernameTextField"))->text() : QString();
  const QString password = outletAs<QLineEdit>(QStringLiteral("passwordTextField")) ? outletAs<QLineEdit>(QStringLiteral("passwordTextField"))->text() : QString();
  loadRequest(youtube::serviceAddresses().loginUrl(), {{"Content-Type", "application/x-www-form-urlencoded"}}, "POST",
              youtube::loginBody(user, password));
}

void YouTubeUploader::cancelLogin() {
  // The request is stopped before the delegate hears of the cancel, because the delegate may
  // release the uploader in that call.
  releaseRequest();
  if (delegate_) delegate_->uploaderCancelled(this);
}

void YouTubeUploader::processAuthenticationReply(const QByteArray& reply, int status) {
  loginCommunicationEnded();
  const QHash<QString, QString> values = youtube::parseLoginReply(QString::fromUtf8(reply));
  auto* state = outletAs<QLabel>(QStringLiteral("stateTextField"));
  // A reply with an "Error" line is a refusal, even if it holds a token too.
  if (values.contains(QStringLiteral("Error"))) {
    if (state) {
      state->setText(values.value(QStringLiteral("Error")));
      state->show();
    }
    if (passwordWasInKeyChain_) {
      // The kept password was refused, so the next successful login is to replace it. Clearing the
      // other flag also stops usernameChanged from wiping what the user types next.
      exchangePasswordInKeyChain_ = true;
      passwordWasInKeyChain_ = false;
    }
    return;
  }
  if (!values.contains(QStringLiteral("Auth"))) {
    // Neither a refusal nor a token: the user sees what the service answered and may retry.
    if (state) {
      state->setText(formatString(text("_YouTube_Export_HTTP_Status"), {status}));
      state->show();
    }
    return;
  }
  if (state) state->hide();
  authentication_ = values.value(QStringLiteral("Auth"));
  auto keep = selfAs<YouTubeUploader>();
  // Runs only after the service has accepted the password, and before the delegate is told, since
  // the panel may move on or close in that call.
  addPasswordToKeychain();
  if (delegate_) delegate_->loginSucceeded(this);
}

// ---- 3, 4: categories and the form -------------------------------------------------------------

void YouTubeUploader::showUploadPanel() {
  // The tab changes first, because enableDisableUploadButtonForExport below sets the button only
  // while the form is the current tab.
  showTab(FormTab);
  setDefaultAction(text("YouTube_Upload_Button"), [this] { performUpload(); });
  if (auto* cancel = outletAs<QPushButton>(QStringLiteral("uploadCancelButton"))) {
    cancel->show();
    cancel->setEnabled(true);
  }
  setCancelAction([this] { cancelUpload(); });
  enableDisableUploadButtonForExport();
  if (auto* title = outletAs<QLineEdit>(QStringLiteral("uploadTitleTextField"))) title->setFocus();
}

void YouTubeUploader::loadCategories() {
  setSmallIndicatorAnimating(true);
  currentState_ = CategoriesState;
  // Unlike the upload and the verification, this request carries neither the login token nor the
  // developer key.
  loadRequest(youtube::serviceAddresses().categoriesUrl(), {}, "GET", {});
}

void YouTubeUploader::processCategories(const QByteArray& reply) {
  QString error;
  const auto categories = youtube::parseCategories(reply, youtube::serviceAddresses().schemaNamespace, &error);
  if (!categories) {
    logLine(QStringLiteral("YouTube categories: %1").arg(error));
    handleError();
    return;
  }
  auto* menu = outletAs<QComboBox>(QStringLiteral("uploadCategoryPopupButton"));
  // The list and the menu grow together, so menu index i names availableCategories_[i];
  // performActualUpload relies on that to send the term for the label chosen. It holds only if the
  // menu starts without entries of its own.
  for (const youtube::Category& category : *categories) {
    availableCategories_.append(category);
    if (menu) menu->addItem(category.label);
  }
  setSmallIndicatorAnimating(false);
  if (menu) menu->setEnabled(true);
  enableDisableUploadButtonForExport();
}

bool YouTubeUploader::canUpload() const {
  auto* rights = outletAs<QAbstractButton>(QStringLiteral("uploadAgreeCopyrightedMaterialsButton"));
  auto* title = outletAs<QLineEdit>(QStringLiteral("uploadTitleTextField"));
  auto* tags = outletAs<QLineEdit>(QStringLiteral("uploadTagsTextField"));
  return youtube::checkForm(rights && rights->isChecked(), title ? title->text() : QString(),
                            tags ? tags->text() : QString())
      .canUpload();
}

// Runs on each change of the title, the tags or the rights box. With the box checked, the title
// "ab" and the tags "cats", only the title's warning shows and the button is disabled.
void YouTubeUploader::enableDisableUploadButtonForExport() {
  auto* rights = outletAs<QAbstractButton>(QStringLiteral("uploadAgreeCopyrightedMaterialsButton"));
  auto* title = outletAs<QLineEdit>(QStringLiteral("uploadTitleTextField"));
  auto* tags = outletAs<QLineEdit>(QStringLiteral("uploadTagsTextField"));
  const youtube::FormCheck check = youtube::checkForm(rights && rights->isChecked(), title ? title->text() : QString(),
                                                      tags ? tags->text() : QString());
  if (auto* w = outlet(QStringLiteral("rightsAgreedWarningImageView"))) w->setVisible(!check.rightsAgreed);
  if (auto* w = outlet(QStringLiteral("titleWarningImageView"))) w->setVisible(!check.titleLongEnough);
  if (auto* w = outlet(QStringLiteral("tagsWarningImageView"))) w->setVisible(!check.tagsLongEnough);
  // Only while the form is the step: during the login, the upload and the result the default
  // button belongs to those steps.
  auto* pages = outletAs<QStackedWidget>(QStringLiteral("contentTabView"));
  // The warnings above are already up to date at this point, whichever tab is shown. Without a tab
  // view the button is set regardless.
  if (pages && pages->currentIndex() != FormTab) return;
  if (auto* button = outletAs<QPushButton>(QStringLiteral("uploadButton"))) button->setEnabled(check.canUpload());
}

QString YouTubeUploader::accessControlString() const { return youtube::accessControlString(access_->content()); }

QSizeF YouTubeUploader::maxExportSize() const {
  auto* menu = outletAs<QComboBox>(QStringLiteral("uploadMaximumSizePopupButton"));
  // Without the menu the index is -1, which gives a zero size and a log line.
  return youtube::maxExportSizeForIndex(menu ? menu->currentIndex() : -1);
}

void YouTubeUploader::performUpload() {
  // The form is checked again here instead of relying on the state of the button. The movie is
  // then made by the delegate, and the upload itself begins with performActualUpload.
  if (!canUpload()) return;
  if (delegate_) delegate_->generateVideo(this);
}

void YouTubeUploader::showExportPanel() {
  showTab(ExportTab);
  // The form's button stays visible but has nothing to do during the export. Cancelling now
  // reaches the delegate as cancelExport, since no request is running that could be stopped.
  if (auto* button = outletAs<QPushButton>(QStringLiteral("uploadButton"))) button->setEnabled(false);
  setCancelAction([this] { cancelExport(); });
}

void YouTubeUploader::cancelExport() {
  if (delegate_) delegate_->cancelExport(this);
}

// This and the accessors after it hand out the panel's own widgets, so the export can show its
// progress in them. The panel keeps ownership, and a widget the nib does not have comes back as
// null.
QProgressBar* YouTubeUploader::exportProgressIndicator() const {
  return outletAs<QProgressBar>(QStringLiteral("exportProgressIndicator"));
}
QLabel* YouTubeUploader::activityTextField() const { return outletAs<QLabel>(QStringLiteral("exportStatusTextField")); }
QLabel* YouTubeUploader::remainingTimeTextField() const {
  return outletAs<QLabel>(QStringLiteral("exportRemainingTimeTextField"));
}
QLabel* YouTubeUploader::timeRemainingStaticLabel() const {
  return outletAs<QLabel>(QStringLiteral("exportTimeRemainingStaticLabel"));
}
QAbstractButton* YouTubeUploader::cancelButton() const {
  return outletAs<QAbstractButton>(QStringLiteral("uploadCancelButton"));
}

// ---- 5, 6, 7: the upload -----------------------------------------------------------------------

void YouTubeUploader::performActualUpload() {
  auto keep = selfAs<YouTubeUploader>();
  // A filled address means an earlier upload has already delivered the video, so success is
  // reported instead of sending the movie twice. A refused verification clears the address, which
  // lets the next call upload again.
  if (!videoUrl_.isEmpty()) {
    if (delegate_) delegate_->uploadSucceeded(this);
    return;
  }
  // A fresh UUID is practically certain not to occur in the movie's bytes, where it would end the
  // part early. It also serves as the file name in the Slug header.
  const QString boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  youtube::EntryFields fields;
  auto* menu = outletAs<QComboBox>(QStringLiteral("uploadCategoryPopupButton"));
  const int selected = menu ? menu->currentIndex() : -1;
  // With no selection the index is -1 and the entry goes out with an empty category term.
  if (selected >= 0 && selected < availableCategories_.size()) fields.categoryTerm = availableCategories_[selected].term;
  if (auto* title = outletAs<QLineEdit>(QStringLiteral("uploadTitleTextField"))) fields.title = title->text();
  if (auto* tags = outletAs<QLineEdit>(QStringLiteral("uploadTagsTextField"))) fields.tags = tags->text();
  fields.access = access_->content();
  const youtube::ServiceAddresses addresses = youtube::serviceAddresses();

  // Set before the request starts, since uploadProgress ignores reports in any other state and
  // requestFinished picks the reader by it.
  currentState_ = UploadState;
  setSmallIndicatorAnimating(true);
  showTab(UploadTab);
  if (auto* button = outletAs<QPushButton>(QStringLiteral("uploadButton"))) button->setEnabled(false);
  if (auto* cancel = outletAs<QPushButton>(QStringLiteral("uploadCancelButton"))) {
    cancel->show();
    cancel->setEnabled(true);
  }
  setCancelAction([this] { cancelUpload(); });
  // Rearms uploadProgress, so the first report of this upload sets up the large bar again.
  indeterminateShowing_ = false;

  // The body goes out as it is read from the movie file: prefix, the file, suffix.
  auto body = std::make_shared<net::StreamedBody>();
  body->appendData(youtube::bodyPrefix(boundary, youtube::atomEntry(fields, addresses)));
  const QString path = delegate_ ? delegate_->pathToVideoToSend(this) : QString();
  QString error;
  // With no path there is no error text, and the general message is shown. A file that cannot be
  // added brings its own reason.
  if (path.isEmpty() || !body->appendFile(path, &error)) {
    showTransportError(error.isEmpty() ? text("_YouTube_Export_No_Movie") : error);
    return;
  }
  body->appendData(youtube::bodySuffix(boundary));
  // Opened once all three pieces are in, as the client reads from the device while it sends.
  body->open(QIODevice::ReadOnly);
  auto headers = siteHeaders();
  // The boundary must be the same string that the prefix and suffix were built with, or the parts
  // cannot be told apart.
  headers.append(qMakePair(QByteArray("Content-Type"), "multipart/related; boundary=\"" + boundary.toUtf8() + '"'));
  headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
  headers.append(qMakePair(QByteArray("Slug"), boundary.toUtf8() + ".mp4"));
  loadRequest(addresses.uploadUrl(), headers, "POST", {}, std::move(body));
}

void YouTubeUploader::uploadProgress(qint64 sent, qint64 total) {
  // The other requests report progress through the same handler; their reports must not move the
  // bar.
  if (currentState_ != UploadState) return;
  auto* bar = outletAs<QProgressBar>(QStringLiteral("bigProgressIndicator"));
  if (!indeterminateShowing_) {
    indeterminateShowing_ = true;
    setSmallIndicatorAnimating(false);
    if (bar) {
      bar->setRange(0, 1000);
      bar->show();
    }
  }
  // The bar counts in thousandths: 25 of 100 bytes sent gives 0.25 and so the value 250. An
  // unknown total leaves the bar where it is, and the clamp holds a count beyond the total at
  // 1000.
  if (bar && total > 0) bar->setValue(int(std::clamp(double(sent) / double(total), 0.0, 1.0) * 1000.0));
}

void YouTubeUploader::cancelUpload() {
  auto keep = selfAs<YouTubeUploader>();
  // Cancelling can come during the transfer or during the wait before the verification, so both
  // the request and the timer are stopped. A timer id of 0 stands for none.
  releaseRequest();
  if (verificationTimer_ && verificationClock_) verificationClock_->cancel(verificationTimer_);
  verificationTimer_ = 0;
  if (delegate_) delegate_->uploaderCancelled(this);
}

void YouTubeUploader::processUploadReply(const QByteArray& reply) {
  const youtube::ServiceAddresses addresses = youtube::serviceAddresses();
  QString error;
  const auto parsed = youtube::parseUploadReply(reply, addresses.schemaNamespace, &error);
  if (!parsed) {
    logLine(QStringLiteral("YouTube upload reply: %1").arg(error));
    handleError();
    return;
  }
  for (const QString& line : parsed->trace) std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
  // Both addresses are kept in members because they are needed later: the link when the timer
  // fires, the player's address in the result step.
  checkHref_ = parsed->selfHref;
  videoUrl_ = parsed->playerUrl;
  // The link is used as sent (it is already an address); only one on the site's API host over
  // https gets the token.
  if (!youtube::isAcceptableVerificationUrl(QUrl(checkHref_, QUrl::StrictMode), addresses)) {
    logLine(QStringLiteral("YouTube upload reply: the entry's self link is not an https address of the API host"));
    handleError();
    return;
  }
  currentState_ = VerificationState;
  if (auto* title = outletAs<QLabel>(QStringLiteral("uploadTabActivityTitleField")))
    title->setText(text("_YouTube_Export_Verifying"));
  if (auto* bar = outletAs<QProgressBar>(QStringLiteral("bigProgressIndicator"))) {
    // An empty range turns the bar into a busy indicator, since the wait has no measurable
    // progress.
    bar->setRange(0, 0);
    bar->show();
  }
  setSmallIndicatorAnimating(false);
  // The clock is remembered because the timer's id belongs to it; cancelling has to go to the same
  // clock, even if another one is current by then.
  verificationClock_ = &Clock::current();
  WeakRef<YouTubeUploader> weak = selfAs<YouTubeUploader>();
  // The verification is asked for once, after the delay, and not repeated: a video still
  // "processing" counts as accepted. The id is cleared first, so that a cancel does not touch a
  // timer that has already fired.
  verificationTimer_ = verificationClock_->schedule(kVerificationDelay, [weak] {
    if (auto self = weak.lock()) {
      self->verificationTimer_ = 0;
      self->startVerificationOfVideo();
    }
  });
}

// ---- 8, 9: verification ------------------------------------------------------------------------

void YouTubeUploader::startVerificationOfVideo() {
  auto headers = siteHeaders();
  headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
  // Parsed in strict mode, exactly as processUploadReply parsed it for its check, so the address
  // that gets the token is the one that was checked.
  loadRequest(QUrl(checkHref_, QUrl::StrictMode), headers, "GET", {});
}

void YouTubeUploader::processVerificationReply(const QByteArray& reply) {
  QString error;
  const auto parsed = youtube::parseVerificationReply(reply, youtube::serviceAddresses().schemaNamespace, &error);
  if (!parsed) {
    logLine(QStringLiteral("YouTube verification reply: %1").arg(error));
    handleError();
    return;
  }
  setSmallIndicatorAnimating(false);
  showTab(ResultTab);
  if (auto* cancel = outletAs<QPushButton>(QStringLiteral("uploadCancelButton"))) cancel->hide();
  // The upload is over, so the hidden button must not keep the action that would report a cancel.
  setCancelAction({});
  setDefaultAction(text("YouTube_Done_Button"), [this] { uploaderDone(); });
  // The button has been disabled since the upload began, and setDefaultAction does not enable it.
  if (auto* button = outletAs<QPushButton>(QStringLiteral("uploadButton"))) button->setEnabled(true);
  auto* status = outletAs<QLabel>(QStringLiteral("uploadDoneStatusField"));
  auto* message = outletAs<QLabel>(QStringLiteral("uploadDoneFailMessageField"));
  auto* browser = outlet(QStringLiteral("openInBrowserButton"));
  if (parsed->accepted) {
    if (status) status->setText(text("_YouTube_Export_Done"));
    if (message) message->hide();
    // Offered under the same https condition that openSiteInBrowser applies, so the button does
    // not appear when a click would be turned down.
    if (browser) browser->setVisible(QUrl(videoUrl_).scheme() == QLatin1String("https"));
  } else {
    // Otherwise performActualUpload would take the refused video for one already delivered.
    videoUrl_.clear();
    if (browser) browser->hide();
    if (message) message->show();
    // A refusal with any other state name, or with none, gets the general text.
    const char* key = parsed->stateName == QLatin1String("failed")     ? "_YouTube_Export_Fail_Failed"
                      : parsed->stateName == QLatin1String("rejected") ? "_YouTube_Export_Fail_Rejected"
                                                                       : "_YouTube_Export_Fail_Unknown";
    if (status) status->setText(text(key));
    if (message)
      message->setText(parsed->failureReason.isEmpty() ? text("_YouTube_Export_Fail_UnknownReason")
                                                       : parsed->failureReason);
  }
  QApplication::beep();
  // A duration of 0 keeps the alert up until the window becomes active, for a user who went
  // elsewhere during the upload.
  QApplication::alert(uploadPanel(), 0);
}

void YouTubeUploader::uploaderDone() {
  if (delegate_) delegate_->uploadSucceeded(this);
}

void YouTubeUploader::openSiteInBrowser() {
  const QUrl url(videoUrl_, QUrl::StrictMode);
  // The address comes from the service's reply and is handed to the system, where another scheme
  // could start something other than a browser.
  if (!url.isValid() || url.scheme() != QLatin1String("https")) {
    logLine(QStringLiteral("YouTube: the video's address is not an https address; not opened"));
    return;
  }
  QDesktopServices::openUrl(url);
}

// ---- keychain ----------------------------------------------------------------------------------

void YouTubeUploader::usernameChanged() {
  auto* user = outletAs<QLineEdit>(QStringLiteral("usernameTextField"));
  const QString name = user ? user->text() : QString();
  // This runs on each keystroke; names of fewer than two characters are neither remembered nor
  // looked up.
  if (name.size() < 2) return;
  if (defaultsValue(youtube::kRememberLoginKey).toBool() && name != defaultsValue(youtube::kLastLoginKey).toString())
    setDefaultsValue(name, youtube::kLastLoginKey);
  auto* password = outletAs<QLineEdit>(QStringLiteral("passwordTextField"));
  if (const auto stored = security::Keychain::shared().findGenericPassword(QString::fromLatin1(youtube::kKeychainService), name)) {
    if (password) password->setText(*stored);
    // Marks the shown password as filled in from the keychain. A password the user typed leaves
    // the flag unset, so changing the name afterwards does not clear it.
    passwordWasInKeyChain_ = true;
  } else if (passwordWasInKeyChain_) {
    // The shown password was another account's: it goes, it is not sent for this name.
    if (password) password->clear();
    passwordWasInKeyChain_ = false;
  }
}

void YouTubeUploader::addPasswordToKeychain() {
  if (!defaultsValue(youtube::kStorePasswordKey).toBool()) return;
  security::Keychain& keychain = security::Keychain::shared();
  if (!keychain.isAvailable()) return;
  auto* user = outletAs<QLineEdit>(QStringLiteral("usernameTextField"));
  auto* password = outletAs<QLineEdit>(QStringLiteral("passwordTextField"));
  if (!user || !password || user->text().isEmpty()) return;
  const QString service = QString::fromLatin1(youtube::kKeychainService);
  // Written whenever the password that logged in is not the one kept, so a retyped password
  // replaces the old one.
  const auto stored = keychain.findGenericPassword(service, user->text());
  // Nothing is written when the kept password is already the one that logged in.
  if (stored && *stored == password->text()) return;
  // The old item is removed before the new one is added. A password refused earlier asks for the
  // removal even when no item was found just now.
  if (stored || exchangePasswordInKeyChain_) keychain.deleteGenericPassword(service, user->text());
  exchangePasswordInKeyChain_ = false;
  // The flag is set only when the item was really added, so it does not claim a password the
  // keychain refused to take.
  if (keychain.addGenericPassword(service, user->text(), password->text())) passwordWasInKeyChain_ = true;
}

}  // namespace tvx
