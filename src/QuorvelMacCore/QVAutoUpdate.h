#pragma once
// The automatic update: asks the maker's version service whether a newer build of the running
// program exists, shows the update window with the change log, downloads the signed archive
// and its signature, and installs it.
//
// The check is a state machine on the main thread over the asynchronous HTTP client, so two
// checks never overlap and no thread waits for the reply; the client callbacks come in the
// order of the original design (updateResult before updateDidEnd, install callbacks around the
// install). The consent question for the anonymous profile is a window the check waits for
// without blocking.
//
// The update window and the consent window come from the view builder "QVAutoUpdate" with
// their outlets; the control area at the bottom of the update window shows one of four control
// views and switches between them with a fade-out, a resize and a fade-in.
//
// Install: the archive ("<url>") and its signature ("<url>.minisig") are both downloaded before
// the install buttons show; nothing of the archive is opened before its signature, key and
// trusted comment check out (QVInstaller). The install folder (the one holding bin/) must be
// writable by the user, or Install is not offered. The installer tool is started, then the
// program is asked to quit through its normal Quit path; a cancelled quit stops the tool and
// the install counts as failed.

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/foundation/Object.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QVariantAnimation>

namespace tvx {
class UserDefaults;
namespace net {
class HttpClient;
class HttpTransfer;
struct NetError;
}  // namespace net
}  // namespace tvx

namespace qv {

class QVAutoUpdate;
class QVDownloader;
class QVInstaller;

// The client's callbacks; an empty function is one the client does not answer.
struct QVAutoUpdateClient {
  std::function<void(int result)> updateResult;  // 1 newer build, 0 none, -1 no usable answer
  std::function<void()> updateDidEnd;            // a check that sent a request has ended
  std::function<void()> prepareForUpdateInstall;
  std::function<void()> prepareForUpdateInstallAsync;  // answer with continueInstall or cancelInstallByClient
  std::function<void()> updateInstallFailed;
};

// What the install asks of the running program: to quit as its Quit command does (open
// documents are offered for saving). Answers false when the user cancelled the quit.
using QuitRequest = std::function<bool()>;

// The reply of the version service, read from its property-list bytes (outside input).
struct UpdateReply {
  bool answered = false;  // a dictionary with new_version_available
  bool newVersion = false;
  QString marketingNumber;
  qint64 buildNumber = -1;  // -1 when absent
  QString changelog;
  QString url;
  bool hasChangelog = false;
  QVariantMap dictionary;
};
// Replies larger than this are not parsed.
inline constexpr qsizetype kMaxUpdateReplyBytes = 4 * 1024 * 1024;
UpdateReply parseUpdateReply(const QByteArray& data, QString* error = nullptr);

// The update window: Escape goes to the cancel button of the control view on show.
class QVAutoUpdateWindow : public QWidget {
 public:
  explicit QVAutoUpdateWindow(QWidget* parent = nullptr);
  void setAutoUpdater(QVAutoUpdate* updater) { autoUpdater_ = updater; }
  QVAutoUpdate* autoUpdater() const { return autoUpdater_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QVAutoUpdate* autoUpdater_ = nullptr;
};

class QVAutoUpdate : public tvx::Object {
  TVX_OBJECT(QVAutoUpdate, tvx::Object)
 public:
  ~QVAutoUpdate() override;
  void init() override;

  // ---- set-up (the program; tests inject their own) ------------------------------------------
  void setClientDelegate(std::shared_ptr<QVAutoUpdateClient> client) { client_ = std::move(client); }
  std::shared_ptr<QVAutoUpdateClient> clientDelegate() const;
  // The client taken when none was set (the application's delegate).
  static void setApplicationDelegate(std::shared_ptr<QVAutoUpdateClient> client);
  void setQuitRequest(QuitRequest quit) { quit_ = std::move(quit); }
  void setHttpClient(tvx::net::HttpClient* client) { http_ = client; }
  void setUserDefaults(tvx::UserDefaults* program, tvx::UserDefaults* global = nullptr,
                       tvx::UserDefaults* components = nullptr);
  void setTimeZone(const QTimeZone& zone) { timeZone_ = zone; }
  // The folder holding bin/ (by default the program folder's parent).
  void setInstallFolder(const QString& folder) { installFolder_ = folder; }
  QString installFolder() const;

  // ---- actions ---------------------------------------------------------------------------------
  void checkForUpdate() { checkForUpdateWithDialog(true); }
  // Without an update service (hasUpdateService NO) nothing is asked of any server: a forced
  // check says that updates come with the system's packages, an unforced one does nothing.
  void checkForUpdateWithDialog(bool forced);
  // An address of the version service: the defaults' "QVUpdateServiceURL", else the build's.
  static bool hasUpdateService(const tvx::UserDefaults& defaults);
  void setForceInstallMode(bool on) { forceInstallMode_ = on; }
  bool isForceInstallMode() const { return forceInstallMode_; }
  void downloadUpdate();
  void installUpdate() { runInstall(); }
  void runInstall();
  void skipUpdate();
  void cancelAutoUpdate();
  void sendProfileInfo();
  void cancelProfileInfo();
  void sendEventToCancelButton();
  void continueInstall();
  void cancelInstallByClient();

  // ---- downloader delegate ---------------------------------------------------------------------
  void expectedFileSizeReceived(double bytes);
  void takeProgress(double fraction);
  void downloadDone(const QString& path);
  void downloadFailed(const QString& description);

  // ---- facts -----------------------------------------------------------------------------------
  QString appName() const;
  static float getButtonWidth(const QPushButton* button, const QString& title);
  bool isIdle() const { return stopAutoUpdate_; }
  // The request dictionary the check sends (built before sending; for tests and logs).
  QVariantMap lastRequest() const { return lastRequest_; }
  QVariantMap updateInfo() const { return updateInfo_; }
  QString updateArchivePath() const { return updateArchivePath_; }
  QString progressText() const;
  double maxValue() const { return maxValue_; }
  QString downloadUnit() const { return downloadUnit_; }

  // ---- outlets (the nib's widgets; null while it is not loaded) -------------------------------
  QVAutoUpdateWindow* updateWindow() const { return updateWindow_; }
  QWidget* controlsView() const { return controlsView_; }
  QGroupBox* infoBox() const { return infoBox_; }
  QLabel* appIcon() const { return appIcon_; }
  QLabel* currentVersionTextField() const { return currentVersionTextField_; }
  QLabel* newVersionTextField() const { return newVersionTextField_; }
  QLabel* changesDescriptionTextField() const { return changesDescriptionTextField_; }
  QLabel* updateAvailableTextField() const { return updateAvailableTextField_; }
  QLabel* updateAvailableInfoTextField() const { return updateAvailableInfoTextField_; }
  QTextBrowser* webView() const { return webView_; }
  QWidget* controlViewDownloadButtons() const { return controlViewDownloadButtons_; }
  QWidget* controlViewInstallButtons() const { return controlViewInstallButtons_; }
  QWidget* controlViewDownloadProgress() const { return controlViewDownloadProgress_; }
  QWidget* controlViewInstallProgress() const { return controlViewInstallProgress_; }
  QPushButton* loadButton() const { return loadButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QPushButton* skipVersionButton() const { return skipVersionButton_; }
  QPushButton* installButton() const { return installButton_; }
  QPushButton* cancelInstallButton() const { return cancelInstallButton_; }
  QPushButton* cancelDownloadButton() const { return cancelDownloadButton_; }
  QProgressBar* downloadIndicator() const { return downloadIndicator_; }
  QProgressBar* installIndicator() const { return installIndicator_; }
  QLabel* progressTextField() const { return progressTextField_; }
  QLabel* progressInstallTextField() const { return progressInstallTextField_; }
  QWidget* anonymSystemInfoWindow() const { return anonymSystemInfoWindow_; }
  QPushButton* sendProfileButton() const { return sendProfileButton_; }
  QPushButton* cancelProfileButton() const { return cancelProfileButton_; }
  QLabel* profileHeaderTextfield() const { return profileHeaderTextfield_; }
  QLabel* profileQuestionTextfield() const { return profileQuestionTextfield_; }
  QLabel* profileInfoTextfield() const { return profileInfoTextfield_; }

  // The control view in the control area, if any.
  QWidget* shownControlView() const;
  // The running steps of a control-area switch (null when none runs).
  QVariantAnimation* fadeOutAnimation() const { return fadeOutAnimation_; }
  QVariantAnimation* sizeChangeAnimation() const { return sizeChangeAnimation_; }
  QVariantAnimation* fadeInAnimation() const { return fadeInAnimation_; }
  void changeControllerViewTo(QWidget* view, double duration);

 private:
  enum class Phase { Idle, Consent, Checking, Offering, Downloading, Ready, WaitingForClient, Installing };
  void startUpdateSearch(bool forced);
  void continueCheck();
  void sendRequest();
  void addSystemProfileInfos(QVariantMap& request, bool consent);
  bool isDeveloper();
  QString sessionId();
  void handleUpdateInfoResult(const UpdateReply& reply);
  void connectionFailed(const tvx::net::NetError& error);
  void askConsent();
  void consentWindowClosed();
  void localizeAndSetGUIElements();
  void localizeAndSetProfileGUIElements();
  bool loadNib();
  void unloadNib();
  void endUpdateWindow();
  void endUpdate();
  void showWindowCentered();
  void startDownload(const QString& url, bool signature);
  void discardDownloads();
  void installFailed(const QString& reason);
  void finishInstallPreparation(bool ok, const QString& reason, const QString& folder);
  void stopSwitchAnimations();
  void animationDidEnd(QVariantAnimation* animation);
  void animationDidStop(QVariantAnimation* animation);
  tvx::UserDefaults& defaults() const;
  tvx::UserDefaults& globalDefaults() const;
  tvx::UserDefaults& componentsDefaults() const;
  tvx::net::HttpClient& http() const;

  std::shared_ptr<QVAutoUpdateClient> client_;
  QuitRequest quit_;
  tvx::net::HttpClient* http_ = nullptr;
  tvx::UserDefaults* defaults_ = nullptr;
  tvx::UserDefaults* global_ = nullptr;
  tvx::UserDefaults* components_ = nullptr;
  QTimeZone timeZone_;
  QString installFolder_;

  Phase phase_ = Phase::Idle;
  bool showAlwaysResultDialog_ = false;
  bool stopAutoUpdate_ = true;
  bool forceInstallMode_ = false;
  bool requestSent_ = false;
  bool cancelInstall_ = false;
  bool asyncPrepare_ = false;
  QVariantMap pendingRequest_;
  QVariantMap lastRequest_;
  std::shared_ptr<tvx::net::HttpTransfer> updateInfoConnection_;
  QVariantMap updateInfo_;
  UpdateReply reply_;
  QString updateArchivePath_;
  QString updateSignaturePath_;
  tvx::Ref<QVDownloader> downloader_;
  double lastTimeIntevall_ = 0;
  double maxValue_ = 0;
  QString downloadUnit_;
  double downloadSize_ = -1;
  qint64 toolPid_ = 0;
  QString extractionFolder_;

  // The nib.
  bool nibHasBeenLoaded_ = false;
  QPointer<QVAutoUpdateWindow> updateWindow_;
  QPointer<QWidget> controlsView_;
  QPointer<QGroupBox> infoBox_;
  QPointer<QLabel> appIcon_, currentVersionTextField_, newVersionTextField_, changesDescriptionTextField_,
      updateAvailableTextField_, updateAvailableInfoTextField_, progressTextField_, progressInstallTextField_,
      profileHeaderTextfield_, profileQuestionTextfield_, profileInfoTextfield_;
  QPointer<QTextBrowser> webView_;
  QPointer<QWidget> controlViewDownloadButtons_, controlViewInstallButtons_, controlViewDownloadProgress_,
      controlViewInstallProgress_, anonymSystemInfoWindow_;
  QPointer<QPushButton> loadButton_, cancelButton_, skipVersionButton_, installButton_, cancelInstallButton_,
      cancelDownloadButton_, sendProfileButton_, cancelProfileButton_;
  QPointer<QProgressBar> downloadIndicator_, installIndicator_;

  // A running control-area switch.
  QPointer<QWidget> oldAnimationView_, newAnimationView_;
  QPointer<QVariantAnimation> fadeOutAnimation_, sizeChangeAnimation_, fadeInAnimation_;
};

// The builder of "QVAutoUpdate" (registered by QVAutoUpdate's init).
void registerAutoUpdateBuilder();

// The download size in its display unit: "Bytes" below 1024, "KB" to 1,048,576, "MB" to 2^30,
// "GB" to 2^40, else "TB".
std::pair<double, QString> downloadSizeInUnit(double bytes);

}  // namespace qv
