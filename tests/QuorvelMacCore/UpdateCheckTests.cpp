// The update check against a loopback version service: the request it sends (with and without
// the anonymous profile), when the consent question comes, the result of each kind of reply
// with its alerts and callbacks, failures, and the update window's texts, buttons and control
// area.

#include <QLocale>
#include <QTest>

#include "UpdateTestSupport.h"

using namespace qv;
using namespace qv::test;
using namespace tvx;

namespace {

// Defaults key for the moment from which the consent question is due. Tests remove it to stand for
// a new user, or set it a second into the past to make the question due at once.
const QString kProfileTime = QStringLiteral("profile_time");

class UpdateCheckTest : public UpdateFixture {};

// Gives a key list in alphabetical order, so a test can compare the whole set with a literal list
// that must be written in the same order. One extra or missing key then fails the test.
QStringList sortedKeys(const QVariantMap& m) {
  QStringList keys = m.keys();
  keys.sort();
  return keys;
}

TEST_F(UpdateCheckTest, RequestWithoutConsentCarriesNoProfile) {
  // The default locale is process-wide. German is set so that the language list has a known entry,
  // "de-DE", to look for.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  program->removeObjectForKey(kProfileTime);  // a new user
  server.script("/check", {.status = 200, .body = plist({{QStringLiteral("new_version_available"), false}})});
  const QVariantMap sent = check(false);
  // Reset before the first ASSERT, because a failed ASSERT leaves the test body at once and a
  // later reset would be skipped, leaving German set for the tests that follow.
  QLocale::setDefault(QLocale::c());
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests()[0].method, "POST");
  EXPECT_EQ(server.requests()[0].path, "/check");
  // The whole key set is compared rather than single keys, so a session or hardware field sent
  // without consent fails here whatever its name.
  EXPECT_EQ(sortedKeys(sent), (QStringList{"bundle_id", "preferred_languages", "product_id", "release_type", "system",
                                           "timezone_offset"}));
  EXPECT_EQ(sent.value("product_id"), QStringLiteral("com.quorvel.Tavolux"));
  EXPECT_EQ(sent.value("bundle_id"), 100LL);
  EXPECT_EQ(sent.value("release_type"), 40LL);
  EXPECT_EQ(sent.value("timezone_offset"), 0LL);
  const QVariantList languages = sent.value("preferred_languages").toList();
  // Two entries are the least that can hold both the German one and the closing "en", which must
  // come last even under a German locale. The ASSERT also keeps last() from being called on an
  // empty list.
  ASSERT_GE(languages.size(), 2);
  EXPECT_TRUE(languages.contains(QStringLiteral("de-DE")));
  EXPECT_EQ(languages.last().toString(), QStringLiteral("en"));
  EXPECT_TRUE(sent.value("system").toString().contains(QLatin1String(" (")));
  // A new user is first asked a day later.
  EXPECT_EQ(program->objectForKey(kProfileTime).toDateTime(), clock.date().addSecs(86400));
  // The request alone would not reveal a session that was created and stored but not sent, so the
  // shared domain is checked as well.
  EXPECT_FALSE(global->objectForKey("session_id").isValid());
}

// The developer flag alone makes the session travel, without the hardware fields. The prefix is
// added when it is missing and not doubled: "abc" goes out as "quorvel_abc", while "quorvel_xyz"
// goes out unchanged.
TEST_F(UpdateCheckTest, DeveloperFlagSendsThePrefixedSessionOnce) {
  server.script("/check", {.status = 200, .body = plist({{QStringLiteral("new_version_available"), false}})});
  global->setBool(true, "is_developer");
  // Only the first pair spells out its type; the loop's element type is deduced from it and the
  // plain braces after it convert to that type.
  for (const auto& [stored, sent] : {std::pair{"abc", "quorvel_abc"}, {"quorvel_xyz", "quorvel_xyz"}}) {
    global->setString(QString::fromLatin1(stored), "session_id");
    const QVariantMap request = check(false);
    EXPECT_EQ(request.value("session_id"), QString::fromLatin1(sent));
    EXPECT_FALSE(request.contains("cpu_type")) << "no hardware fields without consent";
    EXPECT_EQ(global->stringForKey("session_id"), QString::fromLatin1(stored)) << "the stored session keeps its form";
  }
}

TEST_F(UpdateCheckTest, ConsentAddsTheHardwareAndSendsNewComponentsOnce) {
  server.script("/check", {.status = 200, .body = plist({{QStringLiteral("new_version_available"), false}})});
  program->setBool(true, "sendAnonymousSystemProfile");
  // Puts one path in the queue of the components domain. The check has to move it into
  // "new_qt_comps" and empty the queue, so that it is reported a single time.
  components->setArray({QStringLiteral("/usr/lib/x86_64-linux-gnu/libavcodec.so.59")},
                       "QV_NEW_WORKING_QUICKTIME_COMPONENT_PATHS");
  const QVariantMap sent = check(false);
  const QString session = global->stringForKey("session_id");
  EXPECT_EQ(session.size(), 36) << "a new globally unique string, stored in the shared domain";
  // With consent but no developer flag set here, the session is sent exactly as stored, without
  // the prefix.
  EXPECT_EQ(sent.value("session_id"), session);
  EXPECT_EQ(sent.value("cpu_type"), QStringLiteral("Intel"));
  // The stored type is checked besides the value, since toLongLong would also convert a real or a
  // numeric string and hide a changed type in the request. The memory size below must likewise be
  // a real.
  EXPECT_EQ(sent.value("num_of_cpus").metaType().id(), QMetaType::LongLong);
  EXPECT_GT(sent.value("num_of_cpus").toLongLong(), 0);
  EXPECT_EQ(sent.value("is_64_bit_cpu"), true);
  EXPECT_EQ(sent.value("mem_mb").metaType().id(), QMetaType::Double);
  EXPECT_GT(sent.value("mem_mb").toDouble(), 0);
  EXPECT_FALSE(sent.value("model").toString().isEmpty());
  EXPECT_EQ(sent.value("new_qt_comps").toList(), QVariantList{QStringLiteral("/usr/lib/x86_64-linux-gnu/libavcodec.so.59")});
  EXPECT_FALSE(components->objectForKey("QV_NEW_WORKING_QUICKTIME_COMPONENT_PATHS").isValid());
  // A second object over the same domain reads the settings anew, so a removal that reached only
  // the first object's memory would show up here.
  UserDefaults reread(components->domain());
  EXPECT_FALSE(reread.objectForKey("QV_NEW_WORKING_QUICKTIME_COMPONENT_PATHS").isValid()) << "removed on disk too";
  EXPECT_FALSE(check(false).contains("new_qt_comps"));
}

// When several flags are set, the lowest number wins: all three give 10, alpha with beta gives 20,
// beta alone 30 and none 40.
TEST_F(UpdateCheckTest, ReleaseTypeAndTimeZone) {
  server.script("/check", {.status = 200, .body = plist({{QStringLiteral("new_version_available"), false}})});
  struct Case {
    QStringList flags;
    qint64 releaseType;
  } cases[] = {
      {{"acceptQuorvelDeveloperUpdates", "acceptQuorvelAlphaUpdates", "acceptBetaUpdates"}, 10},
      {{"acceptQuorvelAlphaUpdates", "acceptBetaUpdates"}, 20},
      {{"acceptBetaUpdates"}, 30},
      {{}, 40},
  };
  for (const Case& c : cases) {
    // Each round writes all three flags, false included, so a flag from the previous case cannot
    // leak into the next one.
    for (const char* f : {"acceptQuorvelDeveloperUpdates", "acceptQuorvelAlphaUpdates", "acceptBetaUpdates"})
      program->setBool(c.flags.contains(QString::fromLatin1(f)), QString::fromLatin1(f));
    EXPECT_EQ(check(false).value("release_type"), c.releaseType) << c.flags.join(',').toStdString();
  }
  // Offsets are in seconds and go out as whole hours cut toward zero. -12600 s is -3.5 hours and
  // is sent as -3, not -4; 20700 s is 5.75 hours and is sent as 5.
  for (const auto& [offset, hours] : {std::pair{-(3 * 3600 + 1800), -3LL}, {5 * 3600 + 2700, 5LL}, {-3600, -1LL}}) {
    updater->setTimeZone(QTimeZone(offset));
    EXPECT_EQ(check(false).value("timezone_offset"), hours) << offset;
  }
}

// Follows one user through the question's life: first check, declining, a quiet check, consenting,
// and closing with Escape. The request counts build on each other, so a step added in between
// shifts each later count and index.
TEST_F(UpdateCheckTest, ConsentIsAskedADayAfterTheFirstCheckAndHalfAYearAfterDeclining) {
  server.script("/check", {.status = 200, .body = plist({{QStringLiteral("new_version_available"), false}})});
  program->removeObjectForKey(kProfileTime);
  check(false);
  EXPECT_EQ(server.requests().size(), 1);
  // The first check put the question 86400 s ahead; one second more takes the clock clearly past
  // that moment.
  clock.advance(86400 + 1);

  // Called directly instead of through check(), because the window has to be examined while the
  // request is still held back.
  updater->checkForUpdateWithDialog(false);
  ASSERT_TRUE(updater->anonymSystemInfoWindow());
  EXPECT_TRUE(updater->anonymSystemInfoWindow()->isVisible());
  EXPECT_EQ(updater->profileQuestionTextfield()->text(),
            formatString(fs("_AUTO_UP_SYSTEMPROFILE_QUESTION"), {QStringLiteral("Tavolux")}));
  EXPECT_EQ(server.requests().size(), 1) << "the check waits for the answer";
  QTest::mouseClick(updater->cancelProfileButton(), Qt::LeftButton);
  // Both conditions are needed: the request is already counted while its reply may still be on the
  // way, and the assertions below need a finished check.
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2 && updater->isIdle(); }));
  EXPECT_FALSE(updater->anonymSystemInfoWindow()->isVisible());
  EXPECT_FALSE(program->boolForKey("sendAnonymousSystemProfile"));
  // Declining moves the question 15724800 s ahead, which is 182 days of 86400 s, counted from the
  // moment of the answer.
  EXPECT_EQ(program->objectForKey(kProfileTime).toDateTime(), clock.date().addSecs(15724800));
  EXPECT_FALSE(PropertyList::read(server.requests()[1].body).toMap().contains("session_id"));

  // Stops ten seconds before the question is due, so this check must run without it. The 20
  // seconds added next land ten seconds past the due time.
  clock.advance(15724800 - 10);
  check(false);
  EXPECT_FALSE(updater->anonymSystemInfoWindow() && updater->anonymSystemInfoWindow()->isVisible());
  clock.advance(20);
  updater->checkForUpdateWithDialog(false);
  ASSERT_TRUE(updater->anonymSystemInfoWindow() && updater->anonymSystemInfoWindow()->isVisible());
  QTest::mouseClick(updater->sendProfileButton(), Qt::LeftButton);
  // Four requests by now: the first check, the declined one, the quiet one and this one, whose
  // body at index 3 must carry the hardware.
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 4 && updater->isIdle(); }));
  EXPECT_TRUE(program->boolForKey("sendAnonymousSystemProfile"));
  EXPECT_TRUE(PropertyList::read(server.requests()[3].body).toMap().contains("cpu_type"));

  // Escape on the question is no answer: the check goes on and the question comes again later.
  program->setBool(false, "sendAnonymousSystemProfile");
  // Consent is withdrawn and the due time set a second back, so the next check has to ask again.
  program->setObject(clock.date().addSecs(-1), kProfileTime);
  updater->checkForUpdateWithDialog(false);
  ASSERT_TRUE(updater->anonymSystemInfoWindow()->isVisible());
  QTest::keyClick(updater->anonymSystemInfoWindow(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 5 && updater->isIdle(); }));
  // The due time is still the one set above, unlike after Cancel, which moves it half a year on.
  // The comparison works because the clock is not advanced in between.
  EXPECT_EQ(program->objectForKey(kProfileTime).toDateTime(), clock.date().addSecs(-1));
}

// An unforced check ends before it starts: the updater is idle straight after the call and not
// even "updateDidEnd" is reported. A forced check overrides the setting.
TEST_F(UpdateCheckTest, SwitchedOffChecksSendNothingUnlessForced) {
  program->setBool(true, "DontCheckForUpdates");
  server.script("/check", {.status = 200, .body = plist({{QStringLiteral("new_version_available"), false}})});
  updater->checkForUpdateWithDialog(false);
  EXPECT_TRUE(updater->isIdle());
  // Gives work queued by a wrongly started check the chance to run, so that the empty request and
  // event lists mean something.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_TRUE(events.isEmpty());
  check(true);
  EXPECT_EQ(server.requests().size(), 1);
}

// A build without a version service (the default) asks no server: the check at launch says
// nothing, the menu command says that updates come with the system's packages.
TEST_F(UpdateCheckTest, WithoutAServiceNothingIsAskedAndTheCommandSaysWhy) {
  program->removeObjectForKey(QStringLiteral("QVUpdateServiceURL"));
  // With the defaults key gone, an address built into the program could still count as a service,
  // and then this test's premise does not hold.
  if (QVAutoUpdate::hasUpdateService(*program)) GTEST_SKIP() << "this build names a version service";
  server.script("/check", {.status = 200, .body = plist({{QStringLiteral("new_version_available"), false}})});
  updater->checkForUpdateWithDialog(false);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(takeAlerts().isEmpty());
  updater->checkForUpdateWithDialog(true);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  const QList<Alert> alerts = takeAlerts();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0].message, fs("_AutoUpdateFromPackages"));
  EXPECT_TRUE(alerts[0].informative.contains("Tavolux")) << alerts[0].informative.toStdString();
  EXPECT_TRUE(updater->isIdle());
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_TRUE(events.isEmpty());
  // Named in the defaults, the service is asked.
  program->setString(server.url(QString()).toString(), QStringLiteral("QVUpdateServiceURL"));
  // The same updater object now sends a request, so the address must be looked up at each check
  // and not once at construction.
  check(true);
  EXPECT_EQ(server.requests().size(), 1);
}

// Result -1 stands for a reply that cannot be used, 0 for no newer version and 1 for an offer.
// Failures and "none" raise an alert only in the forced cases; an offer opens the window instead.
TEST_F(UpdateCheckTest, EachKindOfReplyEndsInItsResult) {
  const QString noAnswer = fs("_AutoUpdateConnectionFailed");
  struct Case {
    const char* name;
    // The "array" body is an empty dictionary's property list with the root tag swapped: well
    // formed, but not a dictionary, so it must end like a broken reply.
    QByteArray body;
    bool forced;
    int result;
    QList<Alert> alerts;
    bool window;
    // Whether the reply counts as a completed check and its date is stored. Replies with result -1
    // must leave the date unset.
    bool dated;
  } cases[] = {
      {"empty", "", true, -1, {{noAnswer, fs("_AutoUpdateNoUpdateInformationError")}}, false, false},
      {"broken", "<plist><dict><key>new", true, -1, {{noAnswer, fs("_AutoUpdateNoUpdateInformationError")}}, false, false},
      {"array", plist({}).replace("<dict/>", "<array/>"), false, -1, {}, false, false},
      {"no key", plist({{QStringLiteral("build_number"), 5}}), false, -1, {}, false, false},
      {"none, unforced", plist({{QStringLiteral("new_version_available"), false}}), false, 0, {}, false, true},
      {"none, forced",
       plist({{QStringLiteral("new_version_available"), false}}),
       true,
       0,
       {{fs("_AutoUpdateNoNewerVersion"), formatString(fs("_AutoUpdateNoNewerVersionInfo"), {"Tavolux", "2.0"})}},
       false,
       true},
      {"newer", plist(newer()), false, 1, {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    // Without this, a date stored by an earlier case could be taken for one written by this case.
    program->removeObjectForKey("lastUpdateCheckDate");
    server.script("/check", {.status = 200, .body = c.body});
    check(c.forced);
    // While the window is open the update is not over, so "updateDidEnd" is missing from the list
    // here and must follow once the offer is cancelled below.
    const QStringList expected = c.window ? QStringList{QStringLiteral("updateResult %1").arg(c.result)}
                                          : QStringList{QStringLiteral("updateResult %1").arg(c.result), "updateDidEnd"};
    EXPECT_EQ(events, expected);
    const QList<Alert> alerts = takeAlerts();
    // An ASSERT, because the loop indexes both lists with the same counter and would run past the
    // shorter one.
    ASSERT_EQ(alerts.size(), c.alerts.size());
    for (qsizetype i = 0; i < alerts.size(); ++i) {
      EXPECT_EQ(alerts[i].message, c.alerts[i].message);
      EXPECT_EQ(alerts[i].informative, c.alerts[i].informative);
    }
    EXPECT_EQ(updater->updateWindow() && updater->updateWindow()->isVisible(), c.window);
    // A missing key converts to an invalid QDateTime, which equals the default-constructed one
    // expected for undated cases.
    EXPECT_EQ(program->objectForKey("lastUpdateCheckDate").toDateTime(), c.dated ? clock.date() : QDateTime());
    if (c.window) {
      updater->cancelAutoUpdate();
      EXPECT_TRUE(updater->isIdle());
      EXPECT_EQ(events.last(), QStringLiteral("updateDidEnd"));
    }
  }
}

// The skip mark suppresses the window, not the result: the unforced check still reports 1 and then
// ends. The mark belongs to one build number, so 121 is offered although 120 was skipped.
TEST_F(UpdateCheckTest, ASkippedBuildIsOfferedOnlyWhenForced) {
  program->setInteger(120, "autoUpdateSkipVersion");
  offer(newer(120));
  check(false);
  EXPECT_TRUE(updater->isIdle());
  EXPECT_FALSE(updater->updateWindow() && updater->updateWindow()->isVisible());
  EXPECT_EQ(events, (QStringList{"updateResult 1", "updateDidEnd"}));
  EXPECT_EQ(program->integerForKey("autoUpdateSkipVersion"), 120);

  check(true);
  ASSERT_TRUE(updater->updateWindow() && updater->updateWindow()->isVisible());
  // A forced check clears the mark as it shows the offer, so the build stays skipped only if Skip
  // is clicked again.
  EXPECT_EQ(program->integerForKey("autoUpdateSkipVersion"), 0);
  QTest::mouseClick(updater->skipVersionButton(), Qt::LeftButton);
  EXPECT_TRUE(updater->isIdle());
  EXPECT_EQ(program->integerForKey("autoUpdateSkipVersion"), 120);
  offer(newer(121));
  check(false);
  EXPECT_TRUE(updater->updateWindow() && updater->updateWindow()->isVisible()) << "another build is offered again";
}

TEST_F(UpdateCheckTest, ConnectionFailuresAlertOnlyWhenForced) {
  server.script("/check", {.closeWithoutReply = true});
  check(false);
  EXPECT_TRUE(takeAlerts().isEmpty());
  EXPECT_EQ(events, QStringList{"updateDidEnd"}) << "no result for a failed connection";

  server.script("/check", {.hold = true});
  const qsizetype before = server.requests().size();
  updater->checkForUpdateWithDialog(true);
  // The clock may move only once the server holds the connection; otherwise the timeout could
  // strike before the request has arrived and been counted.
  ASSERT_TRUE(waitUntil([&] { return server.heldConnections() == 1; }));
  updater->checkForUpdateWithDialog(true);  // a second check while one runs is ignored
  clock.advance(29);
  QCoreApplication::processEvents();
  EXPECT_FALSE(updater->isIdle());
  // The clock now stands 30.5 s after the start. Still busy at 29 and idle now, the check must
  // have its timeout between the two.
  clock.advance(1.5);
  ASSERT_TRUE(waitUntil([&] { return updater->isIdle(); }));
  const QList<Alert> alerts = takeAlerts();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0].message, fs("_AutoUpdateConnectionFailed"));
  EXPECT_EQ(alerts[0].informative, QStringLiteral("The request timed out."));
  // Two calls were made, yet one request and one alert result, since the second call came while
  // the first was running.
  EXPECT_EQ(server.requests().size() - before, 1);
}

TEST_F(UpdateCheckTest, TheWindowShowsTheOfferWithSizedButtons) {
  offer(newer());
  check(false);
  ASSERT_TRUE(updater->updateWindow());
  EXPECT_EQ(updater->updateWindow()->windowTitle(), fs("_AutoUpdateSoftwareUpdate") + QStringLiteral(" (Tavolux)"));
  EXPECT_EQ(updater->currentVersionTextField()->text(), fs("_AutoUpdateInstalledVersion") + QStringLiteral(" 2.0"));
  EXPECT_EQ(updater->newVersionTextField()->text(), fs("_AutoUpdateActualVersion") + QStringLiteral(" 2.1"));
  EXPECT_EQ(updater->changesDescriptionTextField()->text(), formatString(fs("_AutoUpdateChanges"), {"2.0"}));
  EXPECT_EQ(updater->updateAvailableInfoTextField()->text(),
            formatString(fs("_AutoUpdateNewVersionAvailbaleInfo"), {"Tavolux"}));
  EXPECT_EQ(updater->webView()->toPlainText(), QStringLiteral("Faster export"));
  EXPECT_EQ(updater->webView()->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_FALSE(updater->webView()->acceptDrops());

  QPushButton* load = updater->loadButton();
  // Measured with the button's own font, so the expected widths follow whatever fonts the test
  // machine has.
  const QFontMetricsF metrics(load->font());
  EXPECT_EQ(load->text(), fs("_DOWNLOAD"));
  EXPECT_EQ(load->width(), int(std::max(96.0, std::round(metrics.horizontalAdvance(fs("_DOWNLOAD")) + 48))));
  // QRect::right() is left + width - 1, so 559 means the button ends at x = 560. A wider title
  // therefore makes it grow to the left, toward Skip.
  EXPECT_EQ(load->geometry().right(), 559) << "Download keeps its right edge";
  EXPECT_EQ(updater->cancelButton()->x(), 100) << "Cancel keeps its left edge";
  EXPECT_LE(updater->skipVersionButton()->geometry().right(), load->x());

  const QString longTitle = QStringLiteral("A title long enough to need more than the least width");
  EXPECT_EQ(QVAutoUpdate::getButtonWidth(load, QStringLiteral("OK")), 96.0f);
  EXPECT_EQ(QVAutoUpdate::getButtonWidth(load, longTitle), float(std::round(metrics.horizontalAdvance(longTitle) + 48)));
  // An empty title or a null button gives 0, not the least width of 96 that a short title such as
  // "OK" gets.
  EXPECT_EQ(QVAutoUpdate::getButtonWidth(load, QString()), 0.0f);
  EXPECT_EQ(QVAutoUpdate::getButtonWidth(nullptr, longTitle), 0.0f);
  updater->cancelAutoUpdate();

  updater->setForceInstallMode(true);
  check(true);
  ASSERT_TRUE(updater->updateWindow());
  // isHidden() tells whether the button itself was hidden. isVisible() would also be false for a
  // button whose enclosing view is not shown yet, and would prove nothing.
  for (QPushButton* b : {updater->cancelButton(), updater->skipVersionButton(), updater->cancelInstallButton(),
                         updater->cancelDownloadButton()})
    EXPECT_TRUE(b->isHidden()) << b->text().toStdString();
  EXPECT_FALSE(updater->loadButton()->isHidden());
}

TEST_F(UpdateCheckTest, TheControlAreaSwitchesInThreeStepsWithAnOldViewAndTwoWithout) {
  offer(newer());
  check(false);
  ASSERT_TRUE(updater->updateWindow());
  // First view: resize, then fade in.
  EXPECT_FALSE(updater->fadeOutAnimation());
  ASSERT_TRUE(updater->sizeChangeAnimation());
  EXPECT_EQ(updater->sizeChangeAnimation()->duration(), 100);
  EXPECT_EQ(updater->shownControlView(), nullptr);
  // Jumping to the end finishes the animation without waiting in real time, and finishing it
  // starts the next step. The steps below are driven the same way.
  updater->sizeChangeAnimation()->setCurrentTime(100);
  EXPECT_EQ(updater->shownControlView(), updater->controlViewDownloadButtons());
  ASSERT_TRUE(updater->fadeInAnimation());
  EXPECT_EQ(updater->fadeInAnimation()->state(), QAbstractAnimation::Running);
  updater->fadeInAnimation()->setCurrentTime(100);
  EXPECT_FALSE(updater->fadeInAnimation());

  const QRect controls = updater->controlsView()->geometry(), info = updater->infoBox()->geometry();
  // Height the area must gain: if the progress view were 80 high and the present area 50, this
  // would be 30. It is taken before the click, while the old geometry still holds.
  const int taller = updater->controlViewDownloadProgress()->height() - controls.height();
  QTest::mouseClick(updater->loadButton(), Qt::LeftButton);
  // With an old view: fade out, resize, fade in, a third of the time each.
  ASSERT_TRUE(updater->fadeOutAnimation());
  EXPECT_EQ(updater->fadeOutAnimation()->duration(), 167);
  // The resize is already prepared but must not run until the fade-out has ended, or the old view
  // would be resized while still visible.
  EXPECT_EQ(updater->sizeChangeAnimation()->state(), QAbstractAnimation::Stopped);
  updater->fadeOutAnimation()->setCurrentTime(167);
  EXPECT_EQ(updater->shownControlView(), nullptr);
  EXPECT_EQ(updater->sizeChangeAnimation()->state(), QAbstractAnimation::Running);
  updater->sizeChangeAnimation()->setCurrentTime(167);
  EXPECT_EQ(updater->shownControlView(), updater->controlViewDownloadProgress());
  // Only the top edge moves, up by the gained height, while the bottom stays. The info box's
  // bottom edge rises by the same amount, so the two neither overlap nor drift apart.
  EXPECT_EQ(updater->controlsView()->geometry(), controls.adjusted(0, -taller, 0, 0));
  EXPECT_EQ(updater->infoBox()->geometry(), info.adjusted(0, 0, 0, -taller)) << "the box gives what the controls take";
  finishSwitch(*updater);
  EXPECT_FALSE(updater->fadeInAnimation());
  updater->cancelAutoUpdate();
}

}  // namespace
