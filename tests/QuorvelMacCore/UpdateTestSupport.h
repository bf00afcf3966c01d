/*
 * Drives a complete update check inside the test process, on one event loop. A test scripts the
 * service's reply with offer() and calls check(), which processes events until the updater is idle
 * or its window is visible; finishSwitch() and takeAlerts() then move the window along and collect
 * its messages. The runtime folder variable and the main information table are process-wide, so
 * the fixture sets them for one test and puts them back or clears them afterwards. The updater
 * works with plain pointers to the client and defaults objects, which therefore have to outlive
 * it.
 */
#pragma once
// What the update suites share: a loopback HTTPS version service, private defaults domains,
// a fake clock, the running program's information table, a recording client, and helpers that
// find and close the alerts the updater shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariantAnimation>

#include "QuorvelMacCore/FrameworkAlert.h"
#include "QuorvelMacCore/FrameworkBundle.h"
#include "platform/foundation/Strings.h"
#include "QuorvelMacCore/QVAutoUpdate.h"
#include "TestHttpServer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ProgramInfo.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

namespace qv::test {

// Counts real time, not the fixture's fake clock. The condition is called again and again, so it
// may do small steps of work itself, and the last call after the deadline still accepts a
// condition that has only just come true.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  return condition();
}

struct Alert {
  QString message, informative;
};

// The framework alerts on show, closed as they are read.
inline QList<Alert> takeAlerts() {
  QList<Alert> alerts;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // Skipping invisible boxes means an alert that was already read and closed is not returned a
    // second time.
    if (!box || box->objectName() != QLatin1String(kFrameworkAlertObjectName) || !box->isVisible()) continue;
    alerts.append({box->text(), box->informativeText()});
    box->close();
  }
  // Deletes at once what was passed to deleteLater(); otherwise that would wait for control to
  // return to an event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return alerts;
}

inline QString fs(const char* key) { return frameworkString(QString::fromLatin1(key)); }

inline QByteArray plist(const QVariantMap& map) { return tvx::PropertyList::write(map, tvx::PropertyListFormat::Xml); }

// Runs every step of a running control-area switch to its end.
inline void finishSwitch(QVAutoUpdate& u) {
  // A switch has up to three animations: fade out, size change, fade in. Ending one may start the
  // next, so each round looks again for one that is running, and the limit of ten rounds prevents
  // an endless loop.
  for (int guard = 0; guard < 10; ++guard) {
    QVariantAnimation* a = u.fadeOutAnimation() && u.fadeOutAnimation()->state() == QAbstractAnimation::Running
                               ? u.fadeOutAnimation()
                           : u.sizeChangeAnimation() && u.sizeChangeAnimation()->state() == QAbstractAnimation::Running
                               ? u.sizeChangeAnimation()
                           : u.fadeInAnimation() && u.fadeInAnimation()->state() == QAbstractAnimation::Running
                               ? u.fadeInAnimation()
                               : nullptr;
    if (!a) return;
    // Jumping to the total duration finishes the animation immediately, along with whatever is
    // attached to its end.
    a->setCurrentTime(a->totalDuration());
  }
}

// A runtime folder of the test's own for the private folders the update makes, so that counting
// them is not disturbed by suites running beside it.
class ScopedRuntimeFolder {
 public:
  // The old value is read in the initialiser, before the body overwrites the variable. A variable
  // that was empty is treated like one that was not set, and is unset again at the end.
  ScopedRuntimeFolder() : previous_(qgetenv("XDG_RUNTIME_DIR")) { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path())); }
  ~ScopedRuntimeFolder() {
    if (previous_.isEmpty())
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", previous_);
  }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;  // made with mode 0700
  QByteArray previous_;
};

// Members are destroyed in reverse order, so even if SetUp stops early the updater goes before the
// defaults, the client and the server it uses, and the runtime folder goes last.
class UpdateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    http.setCaCertificates(server.caCertificates());
    // A fresh id in every domain name keeps tests that run at the same time from sharing stored
    // settings.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const std::pair<std::unique_ptr<tvx::UserDefaults>*, const char*> slotList[] = {
        {&program, "Program"}, {&global, "GlobalPreferences"}, {&components, "workingquicktimecomponents"}};
    for (const auto& [slot, name] : slotList) {
      const QString domain = QStringLiteral("com.quorvel.UpdateTests.%1.%2").arg(id, QString::fromLatin1(name));
      domains << domain;
      *slot = std::make_unique<tvx::UserDefaults>(domain);
    }
    program->setString(server.url(QString()).toString(), QStringLiteral("QVUpdateServiceURL"));
    // The running build is 100, so the 120 that newer() offers by default counts as an update and
    // a 90 does not.
    tvx::setMainInfoDictionary({{QStringLiteral("AppIdentifier"), QStringLiteral("com.quorvel.Tavolux")},
                                {QStringLiteral("CFBundleName"), QStringLiteral("Tavolux")},
                                {QStringLiteral("CFBundleVersion"), QStringLiteral("100")},
                                {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0")}});
    updater = tvx::create<QVAutoUpdate>();
    updater->setHttpClient(&http);
    updater->setUserDefaults(program.get(), global.get(), components.get());
    updater->setTimeZone(QTimeZone::utc());
    client = std::make_shared<QVAutoUpdateClient>();
    client->updateResult = [this](int r) { events << QStringLiteral("updateResult %1").arg(r); };
    client->updateDidEnd = [this] { events << QStringLiteral("updateDidEnd"); };
    updater->setClientDelegate(client);
    // Consent was asked and declined long ago and is not due again: no question unless a test wants one.
    program->setObject(clock.date().addDays(100), QStringLiteral("profile_time"));
  }
  void TearDown() override {
    takeAlerts();
    // The updater must go before the defaults objects, since it was given only their raw pointers.
    updater.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    program.reset();
    global.reset();
    components.reset();
    // The folders are removed after the defaults objects are gone, so that these cannot write to
    // them again.
    for (const QString& d : domains) QDir(tvx::System::defaultsFolder(d)).removeRecursively();
    tvx::setMainInfoDictionary({});
  }

  void offer(const QVariantMap& reply) { server.script("/check", {.status = 200, .body = plist(reply)}); }
  // The URL is only a placeholder on the local machine; tests that download replace it with one
  // from the loopback server.
  static QVariantMap newer(qint64 build = 120) {
    return {{QStringLiteral("new_version_available"), true},
            {QStringLiteral("marketing_number"), QStringLiteral("2.1")},
            {QStringLiteral("build_number"), build},
            {QStringLiteral("changelog"), QStringLiteral("<p>Faster <b>export</b></p>")},
            {QStringLiteral("url"), QStringLiteral("https://127.0.0.1:1/none.tar.xz")}};
  }
  // Runs one check to its end or to the window; answers the request the service received.
  QVariantMap check(bool forced) {
    // Earlier checks and downloads are in the same request list, so the wait looks for growth
    // instead of a fixed count.
    const int before = int(server.requests().size());
    updater->checkForUpdateWithDialog(forced);
    // Still idle right after the call means that no check was started, so there is no request to
    // wait for and the answer is an empty map.
    if (updater->isIdle()) return {};
    EXPECT_TRUE(waitUntil([&] { return server.requests().size() > before; }));
    EXPECT_TRUE(waitUntil([&] { return updater->isIdle() || (updater->updateWindow() && updater->updateWindow()->isVisible()); }));
    return tvx::PropertyList::read(server.requests().last().body).toMap();
  }

  ScopedRuntimeFolder runtime;
  tvx::FakeClock clock;
  tvx::ScopedClock scoped{clock};
  tvx::test::TestHttpServer server;
  tvx::net::HttpClient http;
  std::unique_ptr<tvx::UserDefaults> program, global, components;
  QStringList domains;
  tvx::Ref<QVAutoUpdate> updater;
  std::shared_ptr<QVAutoUpdateClient> client;
  QStringList events;
};

}  // namespace qv::test
