#pragma once
// The upload client of the video site: logs the user in, loads the categories, lets the user
// describe the video, asks its delegate to export the movie, sends it with an Atom entry in one
// multipart request and, 10 s later (on Clock::current()), asks for the video's processing
// state. It drives one window-modal panel ("YouTube") on the document window whose tabs show
// the steps. Every request goes over https through the HTTP client; a reply is judged by its
// status as well as its body.
//
// The uploader lives as long as its delegate holds it; every delegate call comes from the main
// thread, and the delegate may let the uploader go from inside any of them.

#include <QPointer>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "export/YouTubeUploadProtocol.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Object.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QWidget;

namespace tvx::net {
class HttpClient;
class HttpTransfer;
struct HttpResponse;
struct NetError;
}  // namespace tvx::net
namespace tvx::ui {
class Bindings;
}

namespace tvx {

class YouTubeUploader;

class YouTubeUploaderDelegate {
 public:
  virtual ~YouTubeUploaderDelegate() = default;
  virtual void loginSucceeded(YouTubeUploader* uploader) = 0;
  // Declared for the protocol's sake: the uploader shows login errors itself and never sends it.
  virtual void loginFailed(YouTubeUploader*, const QString&) {}
  virtual void communicationFailed(YouTubeUploader* uploader) = 0;
  virtual void generateVideo(YouTubeUploader* uploader) = 0;
  virtual QString pathToVideoToSend(YouTubeUploader* uploader) = 0;
  virtual QString youTubeKey(YouTubeUploader* uploader) = 0;
  virtual void uploadSucceeded(YouTubeUploader* uploader) = 0;
  virtual void uploaderCancelled(YouTubeUploader* uploader) = 0;
  virtual void cancelExport(YouTubeUploader* uploader) = 0;
};

// The access dictionary the form's privacy and rights controls are bound to: its keys are
// those of youtube::startAccessDictionary().
class YouTubeAccessDictionary : public Object {
  TVX_OBJECT(YouTubeAccessDictionary, Object)
 public:
  QVariantMap content() const { return values_; }
  void setContent(const QVariantMap& values);
  QVariant valueForUndefinedKey(const QString& key) const override;
  void setValueForUndefinedKey(const QVariant& value, const QString& key) override;

 private:
  QVariantMap values_;
};

class YouTubeUploader : public Object {
  TVX_OBJECT(YouTubeUploader, Object)
 public:
  // Panel tabs by index.
  enum Tab { FormTab = 0, UploadTab = 1, ResultTab = 2, ErrorTab = 3, LoginTab = 4, ExportTab = 5 };
  enum State { LoginState = 0, CategoriesState = 1, UploadState = 2, VerificationState = 3 };
  static constexpr double kVerificationDelay = 10.0;

  YouTubeUploader();
  ~YouTubeUploader() override;

  void initWithDelegate(YouTubeUploaderDelegate* delegate);
  YouTubeUploaderDelegate* delegate() const { return delegate_; }
  void setDelegate(YouTubeUploaderDelegate* delegate) { delegate_ = delegate; }
  // The client every request goes through (the shared one unless set).
  void setHttpClient(net::HttpClient* client) { http_ = client; }

  void showLoginPanelForWindow(QWidget* window);
  void setDocumentName(const QString& name);
  void performLogin();
  void cancelLogin();
  void showUploadPanel();
  void loadCategories();
  void enableDisableUploadButtonForExport();
  bool canUpload() const;
  QString accessControlString() const;
  QSizeF maxExportSize() const;
  void performUpload();
  void showExportPanel();
  void performActualUpload();
  void cancelUpload();
  void uploaderDone();
  // Opens the video's page in the browser; only an https address is opened.
  void openSiteInBrowser();
  void cancelExport();
  void hideCurrentPanel();
  void handleError();
  // Keychain
  void usernameChanged();
  void addPasswordToKeychain();

  // The export tab's controls, for the export's progress controller.
  QProgressBar* exportProgressIndicator() const;
  QLabel* activityTextField() const;
  QLabel* remainingTimeTextField() const;
  QLabel* timeRemainingStaticLabel() const;
  QAbstractButton* cancelButton() const;
  // What the Cancel button does from now on.
  void setCancelAction(std::function<void()> action);

  // For the panel's owner and tests.
  int currentState() const { return currentState_; }
  QString authentication() const { return authentication_; }
  QList<youtube::Category> availableCategories() const { return availableCategories_; }
  QString checkHrefURLString() const { return checkHref_; }
  QString youtubeVideoURLString() const { return videoUrl_; }
  bool passwordWasInKeyChain() const { return passwordWasInKeyChain_; }
  bool indeterminateProgressIndicatorShowing() const { return indeterminateShowing_; }
  bool isRequestRunning() const;
  Ref<YouTubeAccessDictionary> accessDictionaryController() const { return access_; }
  QDialog* uploadPanel() const;
  QWidget* outlet(const QString& name) const;
  template <class T> T* outletAs(const QString& name) const { return qobject_cast<T*>(outlet(name)); }

 private:
  using ReplyHandler = void (YouTubeUploader::*)(const QByteArray&);
  void loadNib();
  void bindControls();
  void loadRequest(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& method,
                   const QByteArray& body, std::shared_ptr<QIODevice> bodyDevice = {});
  void requestFinished(const net::HttpResponse& response, const QByteArray& body);
  void requestFailed(const net::NetError& error);
  void showTransportError(const QString& description);
  void loginCommunicationStarted();
  void loginCommunicationEnded();
  void processAuthenticationReply(const QByteArray& reply, int status);
  void processCategories(const QByteArray& reply);
  void processUploadReply(const QByteArray& reply);
  void processVerificationReply(const QByteArray& reply);
  void startVerificationOfVideo();
  void uploadProgress(qint64 sent, qint64 total);
  void setDefaultAction(const QString& title, std::function<void()> action);
  void setSmallIndicatorAnimating(bool on);
  void showTab(int index);
  void releaseRequest();
  QList<QPair<QByteArray, QByteArray>> siteHeaders();
  net::HttpClient& http() const;

  YouTubeUploaderDelegate* delegate_ = nullptr;  // not retained
  net::HttpClient* http_ = nullptr;
  std::vector<QPointer<QWidget>> topLevelObjectsCopy_;
  QHash<QString, QPointer<QWidget>> outlets_;
  std::vector<std::unique_ptr<ui::Bindings>> bindings_;
  Ref<YouTubeAccessDictionary> access_;
  std::function<void()> defaultAction_;
  std::function<void()> cancelAction_;

  int currentState_ = LoginState;
  std::shared_ptr<net::HttpTransfer> connection_;
  QString authentication_;
  QList<youtube::Category> availableCategories_;
  QString checkHref_;
  QString videoUrl_;
  bool passwordWasInKeyChain_ = false;
  bool exchangePasswordInKeyChain_ = false;
  bool indeterminateShowing_ = false;
  Clock* verificationClock_ = nullptr;
  Clock::TimerId verificationTimer_ = 0;
};

}  // namespace tvx
