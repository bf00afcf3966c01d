/*
 * Takes a software update from the question to the server up to the hand-over to an install tool.
 * A check builds a request, may stop for the consent window, and posts the request as a property
 * list; a reply with a new version opens the update window. From there the archive and then its
 * signature are fetched, the installer runs on its own thread, and the program is asked to quit so
 * that the waiting tool can go on. phase_ records how far this has come, and stopAutoUpdate_ keeps
 * a second check from starting. Network and installer callbacks hold weak references, so the
 * updater may go away while they are pending.
 */
#include "QuorvelMacCore/QVAutoUpdate.h"
#include "QuorvelMacCore/QVAutoUpdateDefaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QUuid>
#include <QVariantAnimation>
#include <cmath>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "FrameworkSettings.h"
#include "QuorvelMacCore/FrameworkAlert.h"
#include "QuorvelMacCore/FrameworkBundle.h"
#include "QuorvelMacCore/QVDownloader.h"
#include "QuorvelMacCore/QVInstaller.h"
#include "QuorvelMacCore/UpdateArchive.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/ProgramInfo.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/SystemFacts.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/KeyEvents.h"
#include "platform/ui/ViewBuilders.h"

namespace qv {

using namespace tvx;

TVX_DEFINE_CLASS(QVAutoUpdate) {}

namespace {

using namespace updatedefaults;

const QString kAcceptAlpha = QStringLiteral("acceptQuorvelAlphaUpdates");
const QString kAcceptDeveloper = QStringLiteral("acceptQuorvelDeveloperUpdates");
const QString kSkipVersion = QStringLiteral("autoUpdateSkipVersion");
const QString kServiceUrl = QStringLiteral("QVUpdateServiceURL");
const QString kPublicKey = QStringLiteral("QVUpdatePublicKey");
const QString kIsDeveloper = QStringLiteral("is_developer");
const QString kSessionId = QStringLiteral("session_id");
const QString kNewComponents = QStringLiteral("QV_NEW_WORKING_QUICKTIME_COMPONENT_PATHS");
const QString kNibName = QStringLiteral("QVAutoUpdate");

constexpr qint64 kFirstConsentDelay = 86400;      // a new user is asked a day after the first check
constexpr qint64 kDeclinedConsentDelay = 15724800;  // and again 182 days after declining
constexpr double kCheckTimeout = 30.0;
// In seconds: progress is redrawn at most 25 times a second.
constexpr double kProgressInterval = 0.04;
constexpr int kProgressScale = 1000;  // the progress bars' integer range for 0..1

QString fs(const char* key) { return frameworkString(QString::fromLatin1(key)); }

QString infoString(const char* key) { return objectForInfoDictionaryKey(QString::fromLatin1(key)).toString(); }

void showAlert(const QString& titleKey, const QString& text) { showFrameworkAlert(frameworkString(titleKey), text); }

// Sets a button's title and width (getButtonWidth), keeping its right or left edge; answers
// how much wider it became.
int sizeButton(QPushButton* button, const QString& title, bool keepRightEdge) {
  if (!button) return 0;
  button->setText(title);
  const int width = int(QVAutoUpdate::getButtonWidth(button, title));
  if (width <= 0) return 0;
  const QRect g = button->geometry();
  // A button at x 200 that is 80 wide and needs 96 grows by 16; keeping the right edge moves it to
  // x 184, so it still ends at 280. A button that shrinks gives a negative result, which callers
  // use as it is to shift neighbours.
  const int grown = width - g.width();
  button->setGeometry(keepRightEdge ? g.x() - grown : g.x(), g.y(), width, g.height());
  return grown;
}

bool isWritableFolder(const QString& path) {
  // access() asks the system itself, so read-only mounts and access lists count as well as the
  // permission bits.
  return !path.isEmpty() && QFileInfo(path).isDir() && ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// The running program's own quit path when none was given: every window is asked to close
// (documents offer to save); the quit counts as cancelled when one stays open.
bool defaultQuitRequest() {
  QApplication::closeAllWindows();
  // A window that refused to close is still visible here, and that is how a cancelled quit is
  // noticed. Tool tips do not count, as they would block the quit for no reason.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && !w->isHidden() && w->isWindow() && !(w->windowFlags() & Qt::ToolTip)) return false;
  QCoreApplication::quit();
  return true;
}

std::shared_ptr<QVAutoUpdateClient>& applicationDelegate() {
  // One client for the whole process, used by updaters without their own. It is not deleted, so it
  // can still be read during the program's end.
  static auto* client = new std::shared_ptr<QVAutoUpdateClient>();
  return *client;
}

}  // namespace

// ---- reply --------------------------------------------------------------------------------------

UpdateReply parseUpdateReply(const QByteArray& data, QString* error) {
  UpdateReply r;
  if (data.size() > kMaxUpdateReplyBytes) {
    if (error) *error = QStringLiteral("the reply is too large");
    return r;
  }
  // The size was checked above and the same limit goes to the reader; the depth limit stops deeply
  // nested input from using up the stack.
  PropertyListLimits limits;
  limits.maxBytes = kMaxUpdateReplyBytes;
  limits.maxDepth = 32;
  QString why;
  const QVariant root = PropertyList::read(data, &why, nullptr, limits);
  if (error) *error = why;
  // An unreadable reply, or one whose root is not a dictionary, ends here. answered is set to true
  // only further down, once new_version_available is present, and handleUpdateInfoResult reports
  // the other cases as missing information.
  if (root.metaType().id() != QMetaType::QVariantMap) return r;
  r.dictionary = root.toMap();
  const QVariant available = r.dictionary.value(QStringLiteral("new_version_available"));
  if (!available.isValid()) return r;
  r.answered = true;
  r.newVersion = available.toBool();
  // A value of another type reads as empty text. A number under "url", for example, gives no
  // address, and downloadUpdate then closes the window instead of fetching.
  const auto text = [&](const char* key) {
    const QVariant v = r.dictionary.value(QString::fromLatin1(key));
    return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
  };
  r.marketingNumber = text("marketing_number");
  r.url = text("url");
  const QVariant changelog = r.dictionary.value(QStringLiteral("changelog"));
  // Kept apart from the text, so that an empty change log still replaces what the view shows,
  // while a missing one leaves the view alone.
  r.hasChangelog = changelog.metaType().id() == QMetaType::QString;
  r.changelog = changelog.toString();
  const QVariant build = r.dictionary.value(QStringLiteral("build_number"));
  bool ok = false;
  const qint64 n = build.toLongLong(&ok);
  // A build number sent as text, such as "1234", converts too. If the value is missing or no
  // number, the field keeps its default.
  if (build.isValid() && ok) r.buildNumber = n;
  return r;
}

// The upper bounds belong to the smaller unit: 1024 gives 1 KB, 1048576 gives 1024 KB, and 1572864
// gives 1.5 MB. takeProgress also uses this for a running byte count when the total is unknown.
std::pair<double, QString> downloadSizeInUnit(double s) {
  if (s < 1024) return {s, QStringLiteral("Bytes")};
  if (s <= 1048576.0) return {s / 1024.0, QStringLiteral("KB")};
  if (s <= 1073741824.0) return {s / 1048576.0, QStringLiteral("MB")};
  if (s <= 1099511627776.0) return {s / 1073741824.0, QStringLiteral("GB")};
  return {s / 1099511627776.0, QStringLiteral("TB")};
}

// ---- window ------------------------------------------------------------------------------------

QVAutoUpdateWindow::QVAutoUpdateWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

void QVAutoUpdateWindow::showEvent(QShowEvent* event) {
  // Escape is caught wherever the focus is inside the window.
  installEventFilter(this);
  // This reaches the children that exist when the window is shown. Qt does not install the same
  // filter twice on one object, so showing the window again does no harm.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  QWidget::showEvent(event);
}

bool QVAutoUpdateWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto code = ui::macKeyCodeForKeyEvent(*static_cast<QKeyEvent*>(event));
    if (code && *code == ui::kKeyCodeEscape) {
      if (autoUpdater_) autoUpdater_->sendEventToCancelButton();
      return true;  // and no further
    }
  }
  // The window filters its own events as well, so the close request is seen here before the window
  // handles it.
  if (watched == this && event->type() == QEvent::Close && autoUpdater_) {
    // Closing the window is the Cancel of the view on show; while installing it stays.
    if (autoUpdater_->shownControlView() == autoUpdater_->controlViewInstallProgress()) {
      event->ignore();
      return true;
    }
    QPointer<QVAutoUpdateWindow> window = this;
    // Cancelling unloads the window, which must not happen inside its own close event. By the time
    // the timer fires the window may be gone or cut off from its updater, so both are tested
    // again.
    QTimer::singleShot(0, this, [window] {
      if (window && window->autoUpdater()) window->autoUpdater()->cancelAutoUpdate();
    });
  }
  return QWidget::eventFilter(watched, event);
}

// ---- set-up ------------------------------------------------------------------------------------

QVAutoUpdate::~QVAutoUpdate() {
  // Cancelled first, so that no reply is still on its way while the members are taken down.
  if (updateInfoConnection_) updateInfoConnection_->cancel();
  if (downloader_) downloader_->cancelDownload();
  // The started tool still needs the archive; otherwise nothing downloaded outlives the updater.
  if (phase_ != Phase::Installing) discardDownloads();
  // The animations' finished handlers hold this as a plain pointer, so they must be gone before
  // the updater is.
  stopSwitchAnimations();
  if (updateWindow_) delete updateWindow_.data();
}

void QVAutoUpdate::init() {
  Object::init();
  registerAutoUpdateBuilder();
  // True means that no check is running; startUpdateSearch goes on only in that state and
  // endUpdate restores it.
  stopAutoUpdate_ = true;
  forceInstallMode_ = false;
  updateInfo_.clear();
  updateArchivePath_.clear();
  nibHasBeenLoaded_ = false;
  // Zero lies far enough back for the first progress report to pass the time limit in
  // takeProgress.
  lastTimeIntevall_ = 0;
  timeZone_ = QTimeZone::systemTimeZone();
}

std::shared_ptr<QVAutoUpdateClient> QVAutoUpdate::clientDelegate() const {
  // The updater's own client comes before the shared one. Both may be unset, so callers test the
  // result.
  return client_ ? client_ : applicationDelegate();
}

void QVAutoUpdate::setApplicationDelegate(std::shared_ptr<QVAutoUpdateClient> client) {
  applicationDelegate() = std::move(client);
}

void QVAutoUpdate::setUserDefaults(UserDefaults* program, UserDefaults* global, UserDefaults* components) {
  // Plain pointers that are not deleted here: stores passed in must outlive the updater. Null
  // selects the shared store in the getters below.
  defaults_ = program;
  global_ = global;
  components_ = components;
}

UserDefaults& QVAutoUpdate::defaults() const { return defaults_ ? *defaults_ : UserDefaults::standardUserDefaults(); }
UserDefaults& QVAutoUpdate::globalDefaults() const { return global_ ? *global_ : globalPreferencesDefaults(); }
UserDefaults& QVAutoUpdate::componentsDefaults() const {
  return components_ ? *components_ : workingComponentsDefaults();
}
net::HttpClient& QVAutoUpdate::http() const { return http_ ? *http_ : net::HttpClient::shared(); }

QString QVAutoUpdate::installFolder() const {
  if (!installFolder_.isEmpty()) return installFolder_;
  // A program in /opt/app/bin gives /opt/app. The path is made canonical, so links are resolved,
  // and it is empty if the folder does not exist.
  return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalFilePath();
}

QString QVAutoUpdate::appName() const {
  QString name = infoString("CFBundleDisplayName");
  if (name.isEmpty()) name = infoString("CFBundleName");
  if (name.isEmpty()) name = QCoreApplication::applicationName();
  return name;
}

float QVAutoUpdate::getButtonWidth(const QPushButton* button, const QString& title) {
  if (!button || title.isEmpty()) return 0;
  // A title 60 wide gives 108; one 30 wide gives 78 and is raised to the minimum of 96. No button
  // or no title gives 0, which sizeButton takes as "leave the size alone".
  const double width = std::round(QFontMetricsF(button->font()).horizontalAdvance(title) + 48.0);
  return std::max(96.0f, float(width));
}

// ---- the check ---------------------------------------------------------------------------------

bool QVAutoUpdate::hasUpdateService(const tvx::UserDefaults& defaults) {
  // Looks at the same two places as the request's address in sendRequest: the defaults value and
  // the address built into the program.
  return !defaults.stringForKey(kServiceUrl).trimmed().isEmpty() ||
         !QStringLiteral(QUORVEL_UPDATE_SERVICE_URL).trimmed().isEmpty();
}

void QVAutoUpdate::checkForUpdateWithDialog(bool forced) {
  if (!clientDelegate()) return;
  if (!hasUpdateService(defaults())) {
    // Only a check the user asked for explains why nothing happens; an automatic one ends
    // silently.
    if (forced)
      showFrameworkAlert(fs("_AutoUpdateFromPackages"), formatString(fs("_AutoUpdateFromPackagesInfo"), {appName()}));
    return;
  }
  startUpdateSearch(forced);
}

void QVAutoUpdate::startUpdateSearch(bool forced) {
  if (!stopAutoUpdate_) return;  // a check is running
  stopAutoUpdate_ = false;
  // Remembers whether this check got as far as the network. endUpdate tells the client about the
  // end only in that case.
  requestSent_ = false;
  // A check the user asked for runs even when automatic checks are switched off.
  if (!forced && defaults().boolForKey(kDontCheck)) {
    stopAutoUpdate_ = true;
    return;
  }
  const QString product = infoString("AppIdentifier");
  const QString build = infoString("CFBundleVersion");
  if (product.isEmpty() || build.isEmpty()) {
    // Nothing has been sent or shown yet, so freeing the check for the next call is all the
    // clean-up needed.
    stopAutoUpdate_ = true;
    return;
  }
  showAlwaysResultDialog_ = forced;
  // The first switch that is on wins: with both developer and beta updates accepted, 10 is sent.
  // With none, it is 40.
  const int releaseType = defaults().boolForKey(kAcceptDeveloper) ? 10
                          : defaults().boolForKey(kAcceptAlpha)   ? 20
                          : defaults().boolForKey(kAcceptBeta)    ? 30
                                                                  : 40;
  // A member, not a local, because the consent question may lie between building the request and
  // sending it.
  pendingRequest_ = {};
  pendingRequest_.insert(QStringLiteral("product_id"), product);
  pendingRequest_.insert(QStringLiteral("bundle_id"), qlonglong(build.toLongLong()));
  pendingRequest_.insert(QStringLiteral("release_type"), qlonglong(releaseType));
  // Seconds from GMT / 3600, truncated toward zero (GMT-3:30 gives -3).
  const QDateTime now = Clock::current().date();
  pendingRequest_.insert(QStringLiteral("timezone_offset"), qlonglong(timeZone_.offsetFromUtc(now) / 3600));

  const SystemFacts facts = readSystemFacts();
  if (!facts.productName.isEmpty())
    pendingRequest_.insert(QStringLiteral("system"), QStringLiteral("%1 (%2)").arg(facts.productName, facts.kernelRelease));
  QVariantList languages;
  for (const QString& l : QLocale().uiLanguages()) languages.append(l);
  // Appended whatever the system reports, so the list is not empty and ends with English.
  languages.append(QStringLiteral("en"));
  pendingRequest_.insert(QStringLiteral("preferred_languages"), languages);

  if (!defaults().boolForKey(kSendProfile)) {
    // The stored time is the earliest moment for the question. The first check finds none, stores
    // one a day ahead and goes on without asking. Later checks ask once that time has passed and
    // consent is still missing.
    const QDateTime profileTime = defaults().objectForKey(kProfileTime).toDateTime();
    if (!profileTime.isValid()) {
      defaults().setObject(now.addSecs(kFirstConsentDelay), kProfileTime);
    } else if (profileTime < now) {
      // If the window cannot be loaded, askConsent calls continueCheck itself, so the check goes
      // on in either case.
      askConsent();
      return;  // continueCheck runs when the question is answered
    }
  }
  continueCheck();
}

void QVAutoUpdate::continueCheck() {
  // Leaving Consent here makes a second answer, or the closing of the consent window after an
  // answer, have no effect: those handlers continue only in that phase.
  phase_ = Phase::Checking;
  // Read again at this point, because the user may have answered since the request was begun.
  const bool consent = defaults().boolForKey(kSendProfile);
  addSystemProfileInfos(pendingRequest_, consent);
  sendRequest();
}

bool QVAutoUpdate::isDeveloper() {
  // The value may have been written by another program since it was last read.
  globalDefaults().synchronize();
  return globalDefaults().boolForKey(kIsDeveloper);
}

QString QVAutoUpdate::sessionId() {
  UserDefaults& global = globalDefaults();
  global.synchronize();  // another of the maker's programs may have made it
  QString id = global.stringForKey(kSessionId);
  if (id.isEmpty()) {
    id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    global.setString(id, kSessionId);
    // Written out at once, so that the other programs sharing this domain find this identifier and
    // do not make their own.
    global.synchronize();
  }
  return id;
}

void QVAutoUpdate::addSystemProfileInfos(QVariantMap& request, bool consent) {
  const bool developer = isDeveloper();
  // There are three levels: without consent nothing is added, a developer machine without consent
  // adds the session identifier alone, and consent adds the identifier and the machine's facts.
  if (!consent && !developer) return;
  QString id = sessionId();
  // The prefix goes into the request only; the stored identifier stays as it was. The test keeps
  // it from being added twice.
  if (developer && !id.startsWith(QLatin1String("quorvel_"))) id.prepend(QLatin1String("quorvel_"));
  request.insert(kSessionId, id);
  if (!consent) return;
  const SystemFacts facts = readSystemFacts();
  const QString cpu = cpuTypeName(facts.machine);
  if (!facts.machine.isEmpty()) request.insert(QStringLiteral("cpu_type"), cpu);
  request.insert(QStringLiteral("num_of_cpus"), qlonglong(facts.processorCount));
  // Left out when the machine name does not tell, so that the server does not get a guess.
  if (const auto is64 = is64BitMachine(facts.machine)) request.insert(QStringLiteral("is_64_bit_cpu"), *is64);
  request.insert(QStringLiteral("model"), facts.model);
  // Whole megahertz: 2400000000 becomes 2400. A speed of 0 is left out, as is one below 1 MHz,
  // which the division turns into 0.
  if (facts.cpuMaxHz / 1000000 > 0) request.insert(QStringLiteral("cpu_speed_mhz"), double(facts.cpuMaxHz / 1000000));
  // The shift divides by 1048576, so 8589934592 bytes become 8192.
  if ((facts.physicalMemory >> 20) > 0) request.insert(QStringLiteral("mem_mb"), double(facts.physicalMemory >> 20));
  UserDefaults& components = componentsDefaults();
  components.synchronize();  // the component check of another program may have added to it
  const QVariant fresh = components.objectForKey(kNewComponents);
  if (fresh.isValid()) {
    request.insert(QStringLiteral("new_qt_comps"), fresh);
    components.removeObjectForKey(kNewComponents);  // each list is sent once
    components.synchronize();
  }
}

void QVAutoUpdate::sendRequest() {
  QString error;
  const QByteArray body = PropertyList::write(pendingRequest_, PropertyListFormat::Xml, &error);
  // Keeps what was built for this check, even if writing it as a property list failed.
  lastRequest_ = pendingRequest_;
  // An empty body means that the request could not be written. requestSent_ is still false, so the
  // client hears nothing of this check.
  if (body.isEmpty()) {
    logLine(QStringLiteral("AUTOUPDATE ERROR: %1").arg(error));
    endUpdate();
    return;
  }
  const QUrl url = frameworkServiceUrl(defaults(), kServiceUrl, QStringLiteral(QUORVEL_UPDATE_SERVICE_URL),
                                       QStringLiteral("/check"));

  // Set before the start, so that the client is also told about the end of a check whose
  // connection fails.
  requestSent_ = true;
  // The handlers must not keep the updater alive; if it is gone when they run, they do nothing.
  std::weak_ptr<QVAutoUpdate> weak = std::static_pointer_cast<QVAutoUpdate>(self());
  net::HttpHandlers h;
  // The response's status is not looked at. An error page fails in parseUpdateReply instead,
  // because it is no property list with the expected key.
  h.finished = [weak](const net::HttpResponse&, const QByteArray& data) {
    auto me = weak.lock();
    if (!me) return;
    // The request is over, so the handle goes before the reply is handled; the destructor then has
    // nothing left to cancel.
    me->updateInfoConnection_.reset();
    QString why;
    const UpdateReply reply = parseUpdateReply(data, &why);
    if (!why.isEmpty()) logLine(QStringLiteral("AUTOUPDATE ERROR: %1").arg(why));
    me->handleUpdateInfoResult(reply);
  };
  h.failed = [weak](const net::NetError& e) {
    if (auto me = weak.lock()) {
      me->updateInfoConnection_.reset();
      me->connectionFailed(e);
    }
  };
  // The reply is capped at the same size that parseUpdateReply accepts, so an endless one is not
  // collected in memory.
  updateInfoConnection_ = http().start({.url = url, .method = "POST", .headers = {{"Content-Type", "text/xml"}},
                                        .body = body, .timeout = kCheckTimeout,
                                        .redirects = net::RedirectPolicy::FollowHttps,
                                        .maxCollectedBytes = kMaxUpdateReplyBytes},
                                       std::move(h));
}

void QVAutoUpdate::connectionFailed(const net::NetError& error) {
  logLine(QStringLiteral("AUTOUPDATE ERROR: Connection failed... %1").arg(error.description));
  // An automatic check fails quietly, with the log line alone.
  if (showAlwaysResultDialog_) showAlert(QStringLiteral("_AutoUpdateConnectionFailed"), error.description);
  endUpdate();
}

void QVAutoUpdate::handleUpdateInfoResult(const UpdateReply& reply) {
  const auto client = clientDelegate();
  const QString shortVersion = infoString("CFBundleShortVersionString");
  if (!reply.answered) {
    logLine(QStringLiteral("NO Update Information!"));
    if (showAlwaysResultDialog_)
      showAlert(QStringLiteral("_AutoUpdateConnectionFailed"), fs("_AutoUpdateNoUpdateInformationError"));
    if (client && client->updateResult) client->updateResult(-1);
    endUpdate();
    return;
  }
  // The client gets 1 for a new version and 0 for none; -1 above stands for a reply without an
  // answer. A failed connection does not come through here.
  if (client && client->updateResult) client->updateResult(reply.newVersion ? 1 : 0);
  // Reached only with a usable answer, so a failed check does not count as the last one.
  defaults().setObject(Clock::current().date(), kLastCheck);
  if (!reply.newVersion) {
    logLine(QStringLiteral("NO Update available! Your version: %1").arg(shortVersion));
    if (showAlwaysResultDialog_)
      showAlert(QStringLiteral("_AutoUpdateNoNewerVersion"),
                formatString(fs("_AutoUpdateNoNewerVersionInfo"), {appName(), shortVersion}));
    endUpdate();
    return;
  }
  logLine(QStringLiteral("Auto Update Check: Current Version:%1 This Version:%2").arg(reply.marketingNumber, shortVersion));
  // The window must exist before the texts are set and the views switched below. If it cannot be
  // loaded, the check ends without storing the reply.
  if (!loadNib()) {
    logLine(QStringLiteral("Nib named '%1' failed loading or has no window").arg(kNibName));
    endUpdate();
    return;
  }
  updateInfo_ = reply.dictionary;
  reply_ = reply;
  // -2 stands for "no entry", which keeps a missing entry apart from the 0 that is stored further
  // down.
  const qint64 skip = defaults().objectForKey(kSkipVersion).isValid() ? defaults().integerForKey(kSkipVersion) : -2;
  // A skipped version stays hidden in automatic checks only; a check the user asked for offers it
  // again.
  if (!showAlwaysResultDialog_ && skip == reply.buildNumber) {
    logLine(QStringLiteral("Auto Update skipping update \"%1(%2)\" \u2026").arg(reply.marketingNumber).arg(reply.buildNumber));
    endUpdate();
    return;
  }
  localizeAndSetGUIElements();
  // Showing an offer forgets the earlier skip. skipUpdate stores the build again if the user skips
  // this one too.
  defaults().setInteger(0, kSkipVersion);
  changeControllerViewTo(controlViewDownloadButtons_, 0.2);
  if (currentVersionTextField_)
    currentVersionTextField_->setText(QStringLiteral("%1 %2").arg(fs("_AutoUpdateInstalledVersion"), shortVersion));
  if (newVersionTextField_)
    newVersionTextField_->setText(QStringLiteral("%1 %2").arg(fs("_AutoUpdateActualVersion"), reply.marketingNumber));
  if (changesDescriptionTextField_)
    changesDescriptionTextField_->setText(formatString(fs("_AutoUpdateChanges"), {shortVersion}));
  phase_ = Phase::Offering;
  if (reply.hasChangelog && webView_) webView_->setHtml(reply.changelog);  // loads at once: nothing is fetched
  showWindowCentered();
}

void QVAutoUpdate::showWindowCentered() {
  if (!updateWindow_) return;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    updateWindow_->move(area.center() - QPoint(updateWindow_->width() / 2, updateWindow_->height() / 2));
  }
  updateWindow_->show();
  updateWindow_->raise();
  updateWindow_->activateWindow();
}

void QVAutoUpdate::endUpdate() {
  // Taken and cleared before the client is called, so one check is reported at most once, although
  // several paths end here. The client is called last, when the state already allows it to start a
  // new check.
  const bool sent = requestSent_;
  requestSent_ = false;
  stopAutoUpdate_ = true;
  // Ready survives, because installFailed ends the check while the archive is kept for another
  // try.
  if (phase_ != Phase::Ready) phase_ = Phase::Idle;
  const auto client = clientDelegate();
  if (sent && client && client->updateDidEnd) client->updateDidEnd();
}

void QVAutoUpdate::endUpdateWindow() {
  if (updateWindow_) updateWindow_->hide();
  unloadNib();
  updateInfo_.clear();
  reply_ = {};
  // Set before endUpdate, which would otherwise keep Ready although the window is gone.
  phase_ = Phase::Idle;
  endUpdate();
}

void QVAutoUpdate::skipUpdate() {
  logLine(QStringLiteral("Updated skipped\u2026"));
  // handleUpdateInfoResult compares this number with the offered build in later automatic checks,
  // so a newer build is offered again.
  defaults().setInteger(reply_.buildNumber, kSkipVersion);
  unloadNib();
  phase_ = Phase::Idle;
  endUpdate();
}

void QVAutoUpdate::cancelAutoUpdate() {
  // The transfer is stopped before the files are removed, so that it does not go on writing to
  // them.
  if (downloader_) {
    downloader_->cancelDownload();
    downloader_.reset();
  }
  discardDownloads();
  endUpdateWindow();
}

// ---- consent -----------------------------------------------------------------------------------

void QVAutoUpdate::askConsent() {
  // The answer handlers continue the check only in this phase, so it must be set before the window
  // can be used.
  phase_ = Phase::Consent;
  // Without a window nobody can answer. The check then goes on as without consent, since the
  // stored setting is still off.
  if (!anonymSystemInfoWindow_ && !loadNib()) {
    continueCheck();
    return;
  }
  if (!anonymSystemInfoWindow_) {
    continueCheck();
    return;
  }
  localizeAndSetProfileGUIElements();
  anonymSystemInfoWindow_->setWindowModality(Qt::ApplicationModal);
  anonymSystemInfoWindow_->show();
  anonymSystemInfoWindow_->raise();
}

void QVAutoUpdate::sendProfileInfo() {
  defaults().setBool(true, kSendProfile);
  if (anonymSystemInfoWindow_) anonymSystemInfoWindow_->hide();
  // The same window could be answered outside a check; then the choice is stored and nothing is
  // sent.
  if (phase_ == Phase::Consent) continueCheck();
}

void QVAutoUpdate::cancelProfileInfo() {
  defaults().setBool(false, kSendProfile);
  // The question comes back once this time has passed. The refusal does not stop the check, which
  // goes on without the profile.
  defaults().setObject(Clock::current().date().addSecs(kDeclinedConsentDelay), kProfileTime);
  if (anonymSystemInfoWindow_) anonymSystemInfoWindow_->hide();
  if (phase_ == Phase::Consent) continueCheck();
}

void QVAutoUpdate::consentWindowClosed() {
  // Nothing is stored here. The stored time stays in the past, so the next check asks again.
  if (phase_ == Phase::Consent) continueCheck();
}

void QVAutoUpdate::localizeAndSetProfileGUIElements() {
  if (anonymSystemInfoWindow_)
    anonymSystemInfoWindow_->setWindowTitle(QStringLiteral("%1 (%2)").arg(fs("_AutoUpdateSoftwareUpdate"), appName()));
  if (profileHeaderTextfield_) profileHeaderTextfield_->setText(fs("_ANONYM_SYSTEMPROFIL"));
  if (profileQuestionTextfield_) profileQuestionTextfield_->setText(formatString(fs("_AUTO_UP_SYSTEMPROFILE_QUESTION"), {appName()}));
  if (profileInfoTextfield_) profileInfoTextfield_->setText(fs("_AUTO_UP_SYSTEMPROFIL_INFO"));
  sizeButton(sendProfileButton_, fs("_AUTO_UP_SEND_INFOS"), true);
  sizeButton(cancelProfileButton_, fs("_AUTO_UP_DONT_SEND_INFOS"), false);
}

// ---- the window --------------------------------------------------------------------------------

bool QVAutoUpdate::loadNib() {
  // The window may have been deleted since it was loaded, so the pointer is tested as well as the
  // flag.
  if (nibHasBeenLoaded_) return updateWindow_ != nullptr;
  auto nib = ui::loadNibNamed(kNibName, this);
  if (!nib) return false;
  // The cast is the check that the builder made the expected kind of window. Anything else is
  // deleted here, since no one else holds it.
  updateWindow_ = dynamic_cast<QVAutoUpdateWindow*>(nib->topLevel);
  if (!updateWindow_) {
    delete nib->topLevel;
    return false;
  }
  // The window keeps a plain link back to the updater; unloadNib clears it before letting the
  // window go.
  updateWindow_->setAutoUpdater(this);
  // Code that uses these outlets tests them first, so a view the window lacks is left out without
  // stopping the update.
  appIcon_ = nib->outlet<QLabel>(QStringLiteral("appIcon"));
  infoBox_ = nib->outlet<QGroupBox>(QStringLiteral("infoBox"));
  controlsView_ = nib->outlet<QWidget>(QStringLiteral("controlsView"));
  currentVersionTextField_ = nib->outlet<QLabel>(QStringLiteral("currentVersionTextField"));
  newVersionTextField_ = nib->outlet<QLabel>(QStringLiteral("newVersionTextField"));
  changesDescriptionTextField_ = nib->outlet<QLabel>(QStringLiteral("changesDescriptionTextField"));
  updateAvailableTextField_ = nib->outlet<QLabel>(QStringLiteral("updateAvailableTextField"));
  updateAvailableInfoTextField_ = nib->outlet<QLabel>(QStringLiteral("updateAvailableInfoTextField"));
  webView_ = nib->outlet<QTextBrowser>(QStringLiteral("webView"));
  controlViewDownloadButtons_ = nib->outlet<QWidget>(QStringLiteral("controlViewDownloadButtons"));
  controlViewInstallButtons_ = nib->outlet<QWidget>(QStringLiteral("controlViewInstallButtons"));
  controlViewDownloadProgress_ = nib->outlet<QWidget>(QStringLiteral("controlViewDownloadProgress"));
  controlViewInstallProgress_ = nib->outlet<QWidget>(QStringLiteral("controlViewInstallProgress"));
  loadButton_ = nib->outlet<QPushButton>(QStringLiteral("loadButton"));
  cancelButton_ = nib->outlet<QPushButton>(QStringLiteral("cancelButton"));
  skipVersionButton_ = nib->outlet<QPushButton>(QStringLiteral("skipVersionButton"));
  installButton_ = nib->outlet<QPushButton>(QStringLiteral("installButton"));
  cancelInstallButton_ = nib->outlet<QPushButton>(QStringLiteral("cancelInstallButton"));
  cancelDownloadButton_ = nib->outlet<QPushButton>(QStringLiteral("cancelDownloadButton"));
  downloadIndicator_ = nib->outlet<QProgressBar>(QStringLiteral("download_indicator"));
  installIndicator_ = nib->outlet<QProgressBar>(QStringLiteral("install_indicator"));
  progressTextField_ = nib->outlet<QLabel>(QStringLiteral("progressTextField"));
  progressInstallTextField_ = nib->outlet<QLabel>(QStringLiteral("progressInstallTextField"));
  anonymSystemInfoWindow_ = nib->outlet<QWidget>(QStringLiteral("anonymSystemInfoWindow"));
  sendProfileButton_ = nib->outlet<QPushButton>(QStringLiteral("sendProfileButton"));
  cancelProfileButton_ = nib->outlet<QPushButton>(QStringLiteral("cancelProfileButton"));
  profileHeaderTextfield_ = nib->outlet<QLabel>(QStringLiteral("profileHeaderTextfield"));
  profileQuestionTextfield_ = nib->outlet<QLabel>(QStringLiteral("profileQuestionTextfield"));
  profileInfoTextfield_ = nib->outlet<QLabel>(QStringLiteral("profileInfoTextfield"));
  // Escape closes the consent window without an answer: the check goes on without a profile.
  if (auto* consent = qobject_cast<QDialog*>(anonymSystemInfoWindow_.data()))
    QObject::connect(consent, &QDialog::rejected, consent, frameworkAction(this, &QVAutoUpdate::consentWindowClosed));
  nibHasBeenLoaded_ = true;
  return true;
}

void QVAutoUpdate::unloadNib() {
  // Comes first, because the animations still work on the views that are released below.
  stopSwitchAnimations();
  if (updateWindow_) {
    // Hiding and deleting the window still produce events. With the link cleared, the window's
    // filter can no longer call the updater.
    updateWindow_->setAutoUpdater(nullptr);
    updateWindow_->hide();
    if (webView_) {
      webView_->clear();
      webView_->setParent(nullptr);
      webView_->deleteLater();
    }
    // Later: this may run inside a click on one of the window's buttons.
    updateWindow_->deleteLater();
  }
  updateWindow_ = nullptr;
  // deleteLater leaves the widgets alive until the event loop runs, so the pointers would not turn
  // null by themselves yet. Clearing them now keeps later calls, and a new loadNib, away from the
  // old window.
  for (QPointer<QLabel>* p : {&appIcon_, &currentVersionTextField_, &newVersionTextField_, &changesDescriptionTextField_,
                              &updateAvailableTextField_, &updateAvailableInfoTextField_, &progressTextField_,
                              &progressInstallTextField_, &profileHeaderTextfield_, &profileQuestionTextfield_,
                              &profileInfoTextfield_})
    *p = nullptr;
  for (QPointer<QWidget>* p : {&controlsView_, &controlViewDownloadButtons_, &controlViewInstallButtons_,
                               &controlViewDownloadProgress_, &controlViewInstallProgress_, &anonymSystemInfoWindow_})
    *p = nullptr;
  for (QPointer<QPushButton>* p : {&loadButton_, &cancelButton_, &skipVersionButton_, &installButton_,
                                   &cancelInstallButton_, &cancelDownloadButton_, &sendProfileButton_, &cancelProfileButton_})
    *p = nullptr;
  infoBox_ = nullptr;
  webView_ = nullptr;
  downloadIndicator_ = installIndicator_ = nullptr;
  // The next loadNib builds a fresh window instead of answering for this one.
  nibHasBeenLoaded_ = false;
}

void QVAutoUpdate::localizeAndSetGUIElements() {
  if (updateWindow_) updateWindow_->setWindowTitle(QStringLiteral("%1 (%2)").arg(fs("_AutoUpdateSoftwareUpdate"), appName()));
  if (appIcon_) {
    const QIcon icon = QApplication::windowIcon();
    appIcon_->setPixmap(icon.pixmap(appIcon_->size()));
  }
  if (updateAvailableTextField_) updateAvailableTextField_->setText(fs("_AutoUpdateNewVersionAvailable"));
  if (updateAvailableInfoTextField_)
    updateAvailableInfoTextField_->setText(formatString(fs("_AutoUpdateNewVersionAvailbaleInfo"), {appName()}));
  if (infoBox_) infoBox_->setTitle(fs("_INFORMATION"));
  // If the download button grows by 16 to the left, the skip button moves 16 to the left as well
  // and only then gets its own width. The gap between the two stays the same.
  const int downloadGrew = sizeButton(loadButton_, fs("_DOWNLOAD"), true);
  if (skipVersionButton_) skipVersionButton_->move(skipVersionButton_->x() - downloadGrew, skipVersionButton_->y());
  sizeButton(skipVersionButton_, fs("_AutoUpdateSkipVersion"), true);
  sizeButton(installButton_, fs("_INSTALL"), true);
  sizeButton(cancelButton_, fs("_CANCEL"), false);
  sizeButton(cancelInstallButton_, fs("_CANCEL"), false);
  const int cancelDownloadGrew = sizeButton(cancelDownloadButton_, fs("_CANCEL"), false);
  if (downloadIndicator_) {
    const QRect g = downloadIndicator_->geometry();
    // The cancel button grows to the right into the bar's space, so the bar starts later by that
    // amount and becomes shorter by it; its right end stays where it was.
    downloadIndicator_->setGeometry(g.x() + cancelDownloadGrew, g.y(), g.width() - cancelDownloadGrew, g.height());
  }
  if (progressInstallTextField_) progressInstallTextField_->setText(fs("_AutoUpdateInstallWaitInfo"));
  // A forced install offers no way out. sendEventToCancelButton leaves hidden buttons alone, so
  // Escape does nothing either.
  for (QPushButton* b : {cancelButton_.data(), cancelInstallButton_.data(), cancelDownloadButton_.data(),
                         skipVersionButton_.data()})
    if (b) b->setVisible(!forceInstallMode_);
}

QWidget* QVAutoUpdate::shownControlView() const {
  if (!controlsView_) return nullptr;
  // isHidden() is asked instead of isVisible(), so the answer is also right before the window
  // itself is shown. Views that are not in use are parked under the window, and the parent test
  // leaves them out.
  for (QWidget* v : {controlViewDownloadButtons_.data(), controlViewInstallButtons_.data(),
                     controlViewDownloadProgress_.data(), controlViewInstallProgress_.data()})
    if (v && v->parentWidget() == controlsView_ && !v->isHidden()) return v;
  return nullptr;
}

void QVAutoUpdate::sendEventToCancelButton() {
  // The install progress view is missing here on purpose of the flow: it has no cancel button, so
  // Escape does nothing while it shows.
  const std::pair<QWidget*, QPushButton*> order[] = {
      {controlViewDownloadButtons_, cancelButton_},
      {controlViewDownloadProgress_, cancelDownloadButton_},
      {controlViewInstallButtons_, cancelInstallButton_},
  };
  QWidget* shown = shownControlView();
  for (const auto& [view, button] : order) {
    if (!view || view != shown) continue;
    // A real click runs the same action as the mouse would, so the cancel logic exists in one
    // place.
    if (button && !button->isHidden() && button->isEnabled()) button->click();
    return;
  }
}

// ---- control-area switch -----------------------------------------------------------------------

void QVAutoUpdate::changeControllerViewTo(QWidget* view, double duration) {
  if (!view || !controlsView_ || !updateWindow_) return;
  const bool switching = fadeOutAnimation_ || sizeChangeAnimation_ || fadeInAnimation_;
  // During a switch the target is the view being brought in, otherwise the one on show. Asking for
  // that same view again must not restart the animation.
  if (switching ? newAnimationView_ == view : (view->parentWidget() == controlsView_ && !view->isHidden())) return;
  // An unfinished switch is wound up before the old view is looked up, because that can change
  // which view is on show.
  stopSwitchAnimations();
  QWidget* old = shownControlView();
  // Read before the view is moved to another parent; the control area's new height is taken from
  // it.
  const QSize size = view->size();
  view->hide();
  view->setParent(updateWindow_);  // out of the control area until the resize has run
  view->setGeometry(QRect(QPoint(0, 0), size));
  oldAnimationView_ = old;
  newAnimationView_ = view;
  const int steps = old ? 3 : 2;
  // The time is shared by fade-out, resize and fade-in, or by the last two when there is no old
  // view. 0.5 seconds with an old view gives 167 ms a step; 0.2 without one gives 100.
  const int stepMs = std::max(1, int(std::lround(duration * 1000.0 / steps)));

  auto* fadeIn = new QVariantAnimation(controlsView_);
  fadeIn->setStartValue(0.0);
  fadeIn->setEndValue(1.0);
  fadeIn->setDuration(stepMs);
  auto* effectIn = new QGraphicsOpacityEffect(view);
  // The view is put in place when the resize ends, before its fade-in starts, so it must be
  // transparent from the beginning or it would flash.
  effectIn->setOpacity(0.0);
  view->setGraphicsEffect(effectIn);
  // The effect is also the connection's context: when the view drops its effect, the link goes
  // with it and the handler cannot touch a deleted one.
  QObject::connect(fadeIn, &QVariantAnimation::valueChanged, effectIn,
                   [effectIn](const QVariant& v) { effectIn->setOpacity(v.toDouble()); });

  // The control area takes the new view's height; the information box above it gives or takes
  // the difference, so the window keeps its size.
  const QRect controlsFrom = controlsView_->geometry();
  // Positive when the new view is lower. From 80 to 50 the loss is 30: the control area starts 30
  // further down and the box above becomes 30 higher. A taller view gives a negative loss and the
  // opposite movement.
  const int loss = controlsFrom.height() - size.height();
  const QRect controlsTo(controlsFrom.x(), controlsFrom.y() + loss, controlsFrom.width(), size.height());
  const QRect infoFrom = infoBox_ ? infoBox_->geometry() : QRect();
  const QRect infoTo(infoFrom.x(), infoFrom.y(), infoFrom.width(), infoFrom.height() + loss);
  auto* resize = new QVariantAnimation(controlsView_);
  resize->setStartValue(0.0);
  resize->setEndValue(1.0);
  resize->setDuration(stepMs);
  QPointer<QWidget> controls = controlsView_;
  QPointer<QGroupBox> info = infoBox_;
  QObject::connect(resize, &QVariantAnimation::valueChanged, controlsView_, [=](const QVariant& v) {
    const double t = v.toDouble();
    const auto lerp = [t](const QRect& a, const QRect& b) {
      // Each number is rounded by itself; at 1 the result is exactly the target rectangle, so no
      // rounding error stays behind.
      return QRect(int(std::lround(a.x() + (b.x() - a.x()) * t)), int(std::lround(a.y() + (b.y() - a.y()) * t)),
                   int(std::lround(a.width() + (b.width() - a.width()) * t)),
                   int(std::lround(a.height() + (b.height() - a.height()) * t)));
    };
    if (controls) controls->setGeometry(lerp(controlsFrom, controlsTo));
    if (info && infoFrom.isValid()) info->setGeometry(lerp(infoFrom, infoTo));
  });

  fadeInAnimation_ = fadeIn;
  sizeChangeAnimation_ = resize;
  QVariantAnimation* first = resize;
  if (old) {
    auto* fadeOut = new QVariantAnimation(controlsView_);
    fadeOut->setStartValue(1.0);
    fadeOut->setEndValue(0.0);
    fadeOut->setDuration(stepMs);
    auto* effectOut = new QGraphicsOpacityEffect(old);
    old->setGraphicsEffect(effectOut);
    QObject::connect(fadeOut, &QVariantAnimation::valueChanged, effectOut,
                     [effectOut](const QVariant& v) { effectOut->setOpacity(v.toDouble()); });
    fadeOutAnimation_ = fadeOut;
    first = fadeOut;
  }
  // The steps are linked through animationDidEnd, which starts the following one. Only the first
  // is started here; the fade-out is null when there was no old view.
  for (QVariantAnimation* a : {fadeOutAnimation_.data(), sizeChangeAnimation_.data(), fadeInAnimation_.data()}) {
    if (!a) continue;
    QObject::connect(a, &QVariantAnimation::finished, a, [this, a] { animationDidEnd(a); });
  }
  first->start();
}

void QVAutoUpdate::animationDidEnd(QVariantAnimation* animation) {
  if (animation == fadeOutAnimation_) {
    // Cleared first, so that the finished step no longer counts as part of a running switch.
    fadeOutAnimation_ = nullptr;
    if (oldAnimationView_) {
      oldAnimationView_->hide();
      oldAnimationView_->setGraphicsEffect(nullptr);
      // Parked under the window, the view no longer counts as shown, can be used again later and
      // is still deleted with the window.
      if (updateWindow_) oldAnimationView_->setParent(updateWindow_);
    }
    oldAnimationView_ = nullptr;
    // This runs inside the animation's own finished signal, so it may not be deleted directly.
    animation->deleteLater();
    if (sizeChangeAnimation_) sizeChangeAnimation_->start();
  } else if (animation == sizeChangeAnimation_) {
    sizeChangeAnimation_ = nullptr;
    if (newAnimationView_ && controlsView_) {
      // The control area has its final height by now. A change of parent hides a widget in Qt, so
      // show() has to follow.
      newAnimationView_->setParent(controlsView_);
      newAnimationView_->move(0, 0);
      newAnimationView_->show();
    }
    animation->deleteLater();
    if (fadeInAnimation_) fadeInAnimation_->start();
  } else if (animation == fadeInAnimation_) {
    fadeInAnimation_ = nullptr;
    // Without the effect the view is drawn directly again, with no detour through an opacity
    // layer.
    if (newAnimationView_) newAnimationView_->setGraphicsEffect(nullptr);
    newAnimationView_ = nullptr;
    animation->deleteLater();
  }
}

void QVAutoUpdate::animationDidStop(QVariantAnimation* animation) {
  // The clean-up of the step without the next one.
  if (animation == fadeOutAnimation_) {
    if (oldAnimationView_) {
      oldAnimationView_->hide();
      oldAnimationView_->setGraphicsEffect(nullptr);
      if (updateWindow_) oldAnimationView_->setParent(updateWindow_);
    }
    oldAnimationView_ = nullptr;
    fadeOutAnimation_ = nullptr;
  } else if (animation == sizeChangeAnimation_) {
    if (newAnimationView_ && controlsView_) {
      newAnimationView_->setParent(controlsView_);
      newAnimationView_->move(0, 0);
      newAnimationView_->show();
    }
    sizeChangeAnimation_ = nullptr;
  } else if (animation == fadeInAnimation_) {
    if (newAnimationView_) newAnimationView_->setGraphicsEffect(nullptr);
    newAnimationView_ = nullptr;
    fadeInAnimation_ = nullptr;
  }
  // Disconnected before it is stopped, so that no finished signal can reach animationDidEnd and
  // start the next step.
  animation->disconnect();
  animation->stop();
  animation->deleteLater();
}

void QVAutoUpdate::stopSwitchAnimations() {
  // Running steps clean up as at their end; steps not yet begun are dropped.
  for (QVariantAnimation* a : {fadeOutAnimation_.data(), sizeChangeAnimation_.data(), fadeInAnimation_.data()}) {
    if (!a) continue;
    // Only the step in progress has changed something on screen. One that was prepared but not
    // started needs no clean-up of views.
    if (a->state() == QAbstractAnimation::Running) {
      animationDidStop(a);
    } else {
      a->disconnect();
      a->deleteLater();
    }
  }
  fadeOutAnimation_ = sizeChangeAnimation_ = fadeInAnimation_ = nullptr;
  // A view still parked outside the control area has not begun its fade-in. Its effect is removed
  // here, or it would stay transparent at its next use.
  if (newAnimationView_ && newAnimationView_->parentWidget() != controlsView_) newAnimationView_->setGraphicsEffect(nullptr);
  oldAnimationView_ = newAnimationView_ = nullptr;
}

// ---- download ----------------------------------------------------------------------------------

void QVAutoUpdate::downloadUpdate() {
  // Without a stored reply and an address there is nothing to fetch, so the window closes and the
  // check ends.
  if (updateInfo_.isEmpty() || reply_.url.isEmpty() || downloader_) {
    unloadNib();
    endUpdate();
    return;
  }
  if (downloadIndicator_) {
    downloadIndicator_->setRange(0, kProgressScale);
    downloadIndicator_->setValue(0);
  }
  if (progressTextField_) progressTextField_->clear();
  changeControllerViewTo(controlViewDownloadProgress_, 0.5);
  phase_ = Phase::Downloading;
  updateArchivePath_.clear();
  // downloadDone takes an empty signature path as the sign that the archive has just arrived, so
  // an old path must not remain.
  updateSignaturePath_.clear();
  startDownload(reply_.url, false);
}

void QVAutoUpdate::startDownload(const QString& url, bool signature) {
  // A new downloader for each file; downloadDone has let go of the archive's before the
  // signature's is made.
  downloader_ = create<QVDownloader>();
  downloader_->initWithDownloadURL(url);
  downloader_->setHttpClient(http_);
  auto d = std::make_shared<QVDownloaderDelegate>();
  std::weak_ptr<QVAutoUpdate> weak = std::static_pointer_cast<QVAutoUpdate>(self());
  // Only the archive moves the bar. The signature that follows leaves the bar and its text as they
  // are.
  if (!signature) {
    d->expectedFileSizeReceived = [weak](double s) {
      if (auto me = weak.lock()) me->expectedFileSizeReceived(s);
    };
    d->takeProgress = [weak](double f) {
      if (auto me = weak.lock()) me->takeProgress(f);
    };
  }
  d->downloadDone = [weak, signature](const QString& path) {
    auto me = weak.lock();
    if (!me) return;
    // The path is stored before downloadDone runs, because that method tells the two files apart
    // by the stored paths and not by its argument.
    if (signature)
      me->updateSignaturePath_ = path;
    else
      me->updateArchivePath_ = path;
    me->downloadDone(path);
  };
  d->downloadFailed = [weak](const DownloadError& e) {
    if (auto me = weak.lock()) {
      logLine(QStringLiteral("AUTOUPDATE DOWNLOAD ERROR: %1").arg(e.description()));
      // If the error brings no text of its own, the alert names its domain and code instead.
      me->downloadFailed(e.localizedDescription.isEmpty()
                             ? QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)").arg(e.domain).arg(e.code)
                             : e.localizedDescription);
    }
  };
  downloader_->setDelegate(d);
  downloader_->startDownload();
}

void QVAutoUpdate::expectedFileSizeReceived(double bytes) {
  downloadSize_ = bytes;
  if (bytes < 0) {
    // No usable length: an indeterminate bar.
    downloadUnit_.clear();
    maxValue_ = 0;
    if (downloadIndicator_) downloadIndicator_->setRange(0, 0);
  } else {
    // The unit is chosen once from the total, so both numbers of the progress text use it: 1572864
    // bytes give 1.5 and "MB".
    std::tie(maxValue_, downloadUnit_) = downloadSizeInUnit(bytes);
    if (downloadIndicator_) downloadIndicator_->setRange(0, kProgressScale);
  }
  takeProgress(0);
}

void QVAutoUpdate::takeProgress(double fraction) {
  const double now = Clock::current().now();
  // Reports that come within 0.04 seconds of the last one shown are dropped, so a fast transfer
  // does not spend its time on redrawing.
  if (!(now - lastTimeIntevall_ > kProgressInterval)) return;
  lastTimeIntevall_ = now;
  QString text;
  if (downloadSize_ >= 0) {
    // The bar counts in whole steps from 0 to 1000, so 0.375 becomes 375. Clamping keeps a
    // fraction above 1 from going past the end.
    if (downloadIndicator_) downloadIndicator_->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * kProgressScale)));
    // Half of a 1.5 MB file reads "0.75 MB / 1.50 MB".
    text = QString::asprintf("%.2f %s / %.2f %s", fraction * maxValue_, qPrintable(downloadUnit_), maxValue_,
                             qPrintable(downloadUnit_));
  } else if (downloader_) {
    // With no known total only the amount read so far can be shown, in the unit that suits it at
    // that moment.
    const auto [amount, unit] = downloadSizeInUnit(downloader_->bytesRead());
    text = QString::asprintf("%.2f %s", amount, qPrintable(unit));
  }
  if (progressTextField_) progressTextField_->setText(text);
}

QString QVAutoUpdate::progressText() const { return progressTextField_ ? progressTextField_->text() : QString(); }

void QVAutoUpdate::downloadDone(const QString&) {
  downloader_.reset();
  // This method runs twice for one update. The first time the archive is there and the signature
  // is fetched; the second time both are there and the install is offered.
  if (updateSignaturePath_.isEmpty()) {
    // The signature lies at the archive's address with ".minisig" appended to its path.
    QUrl url(reply_.url, QUrl::TolerantMode);
    // Only the path is changed, so a query stays at the end: "/a.zip?x=1" becomes
    // "/a.zip.minisig?x=1".
    url.setPath(url.path() + QStringLiteral(".minisig"));
    startDownload(url.toString(), true);
    return;
  }
  const QString folder = installFolder();
  if (!isWritableFolder(folder)) {
    // A system install (one the user cannot write) is updated by the system's package tools.
    discardDownloads();
    endUpdateWindow();
    showAlert(QStringLiteral("_AutoUpdateCannotInstall"),
              formatString(fs("_AutoUpdateCannotInstallInfo"), {appName(), folder}));
    return;
  }
  // Both files are on disk and wait for the user. endUpdate keeps this phase, so they can still be
  // installed after a failed attempt.
  phase_ = Phase::Ready;
  changeControllerViewTo(controlViewInstallButtons_, 0.5);
  // With 0 the window asks for attention until the user activates it, as a long download may have
  // ended behind other windows.
  if (updateWindow_) QApplication::alert(updateWindow_, 0);
}

void QVAutoUpdate::downloadFailed(const QString& description) {
  downloader_.reset();
  // Also reached when only the signature failed: the archive is then removed too, since it is not
  // installed without one.
  discardDownloads();
  unloadNib();
  phase_ = Phase::Idle;
  endUpdate();
  showAlert(QStringLiteral("_AutoUpdateDownloadFailed"), description);
}

void QVAutoUpdate::discardDownloads() {
  for (QString* path : {&updateArchivePath_, &updateSignaturePath_}) {
    if (path->isEmpty()) continue;
    QFile::remove(*path);
    removePrivateFolder(QFileInfo(*path).absolutePath());
    // An emptied path makes a second call do nothing, so the cancel paths and the destructor can
    // both call this.
    path->clear();
  }
}

// ---- install -----------------------------------------------------------------------------------

void QVAutoUpdate::runInstall() {
  if (updateArchivePath_.isEmpty()) {
    endUpdate();
    return;
  }
  // A second click must not start another installer or ask the client again.
  if (phase_ == Phase::Installing || phase_ == Phase::WaitingForClient) return;
  if (installIndicator_) installIndicator_->setRange(0, 0);  // indeterminate
  changeControllerViewTo(controlViewInstallProgress_, 0.5);
  // repaint() draws at once. Waiting for the event loop would mean drawing only after the client's
  // preparation, which runs on this thread.
  if (controlsView_) controlsView_->repaint();
  // Both flags are reset before the client is called, because it may call cancelInstallByClient
  // from inside its preparation.
  cancelInstall_ = false;
  asyncPrepare_ = false;
  const auto client = clientDelegate();
  // A client with both handlers gets the direct one. Its return means that it is ready; after the
  // other one the install waits until the client calls back.
  if (client && client->prepareForUpdateInstall) {
    client->prepareForUpdateInstall();
  } else if (client && client->prepareForUpdateInstallAsync) {
    asyncPrepare_ = true;
    // Set before the call, so that a client which answers immediately finds the updater already
    // waiting.
    phase_ = Phase::WaitingForClient;
    client->prepareForUpdateInstallAsync();
    return;
  }
  continueInstall();
}

void QVAutoUpdate::continueInstall() {
  // A client that reports twice must not start a second installer on the same archive.
  if (phase_ == Phase::Installing) return;
  if (cancelInstall_) {
    installFailed(QStringLiteral("the program cancelled the install"));
    return;
  }
  // From here on the destructor leaves the downloaded files alone and further calls to runInstall
  // are ignored.
  phase_ = Phase::Installing;
  auto installer = create<QVInstaller>();
  installer->initWithDMGPath(updateArchivePath_);
  installer->signaturePath = updateSignaturePath_;
  installer->pathToApplication = installFolder();
  QString key = defaults().stringForKey(kPublicKey);
  if (key.isEmpty()) key = QStringLiteral(QUORVEL_UPDATE_PUBLIC_KEY);
  installer->publicKey = key.toUtf8();
  installer->product = infoString("AppIdentifier");
  installer->offeredBuild = reply_.buildNumber;
  installer->runningBuild = infoString("CFBundleVersion").toLongLong();
  // The thread holds the installer but not the updater, so the updater may be destroyed while the
  // archive is being unpacked.
  std::weak_ptr<QVAutoUpdate> weak = std::static_pointer_cast<QVAutoUpdate>(self());
  // Checking and extracting a large archive takes seconds: off the main thread, which keeps
  // the indicator turning.
  std::thread([installer, weak] {
    QString reason;
    const bool ok = installer->run(&reason);
    // The updater and its widgets belong to the main thread, so the result is handed over there
    // and the weak reference is resolved there too.
    performOnMainThread(
        [installer, weak, ok, reason] {
          // If the updater is gone, nobody will ask the program to quit for the started tool. The
          // tool is then ended and its extracted files removed.
          if (auto me = weak.lock()) {
            me->toolPid_ = installer->toolProcessId();
            me->finishInstallPreparation(ok, reason, installer->extractionFolder());
          } else if (ok) {
            ::kill(pid_t(installer->toolProcessId()), SIGTERM);
            removePrivateFolder(installer->extractionFolder());
          }
        },
        false);
  }).detach();
}

void QVAutoUpdate::finishInstallPreparation(bool ok, const QString& reason, const QString& folder) {
  if (!ok) {
    installFailed(reason);
    return;
  }
  extractionFolder_ = folder;
  // The tool waits for this process to end; the program ends through its own Quit, which
  // offers unsaved documents for saving.
  const bool quitting = quit_ ? quit_() : defaultQuitRequest();
  // The tool now waits for this process to end, so its process and folder must be left as they
  // are. The phase stays Installing, which keeps the archive too.
  if (quitting) return;
  // Left running, the tool would install at some later quit that the user did not connect with the
  // update. The test matters, because kill() with 0 or a negative number signals whole process
  // groups.
  if (toolPid_ > 0) ::kill(pid_t(toolPid_), SIGTERM);
  // The system may give the number to another process, so it is not kept.
  toolPid_ = 0;
  removePrivateFolder(extractionFolder_);
  extractionFolder_.clear();
  installFailed(QStringLiteral("the quit was cancelled"));
}

void QVAutoUpdate::installFailed(const QString& reason) {
  logLine(QStringLiteral("Install aborted: %1").arg(reason));
  // The archive is still there. Back in Ready, the install button works again, and endUpdate below
  // leaves this phase alone.
  phase_ = Phase::Ready;
  const auto client = clientDelegate();
  if (client && client->updateInstallFailed) client->updateInstallFailed();
  changeControllerViewTo(controlViewInstallButtons_, 0.5);
  // A range of 0 to 0 makes the bar run without end; a real range stops it.
  if (installIndicator_) installIndicator_->setRange(0, 1);
  showAlert(QStringLiteral("_AutoUpdateInstallFailed"), formatString(fs("_AutoUpdateInstallFailedInfo"), {appName()}));
  endUpdate();
}

void QVAutoUpdate::cancelInstallByClient() {
  // During a direct preparation the flag is enough, as continueInstall reads it once the client
  // returns. A client that was asked to call back is not followed by such a step, so the install
  // is taken up below and ends as failed.
  cancelInstall_ = true;
  if (asyncPrepare_) {
    asyncPrepare_ = false;  // the failure path runs once
    continueInstall();
  }
}

}  // namespace qv
