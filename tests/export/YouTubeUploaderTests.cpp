// The upload client against the loopback TLS site: login (token, refusal, an answer with
// neither, a password that must arrive unchanged, a dropped connection), the categories, the
// upload request (headers, the body around the movie, the entry's text and access elements,
// the progress displays), the verification when the fake clock reaches 10 s, replies judged by
// their status, links that must stay on the API host, and the keychain on the memory fake.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include "YouTubeTestSite.h"
#include "export/ExportRegistration.h"
#include "export/YouTubeUploader.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/net/Xml.h"

namespace tvx::test {
namespace {

// Writes the notifications down by name in the order they come. The two questions, for the movie
// path and the key, leave no entry, so a test can compare the whole list. It drives nothing
// itself: after loginSucceeded or generateVideo the test has to open the next panel.
class RecordingUploaderDelegate : public YouTubeUploaderDelegate {
 public:
  void loginSucceeded(YouTubeUploader*) override { events << QStringLiteral("loginSucceeded"); }
  void communicationFailed(YouTubeUploader*) override { events << QStringLiteral("communicationFailed"); }
  void generateVideo(YouTubeUploader*) override { events << QStringLiteral("generateVideo"); }
  QString pathToVideoToSend(YouTubeUploader*) override { return moviePath; }
  QString youTubeKey(YouTubeUploader*) override { return QStringLiteral("TEST-DEVELOPER-KEY"); }
  void uploadSucceeded(YouTubeUploader*) override { events << QStringLiteral("uploadSucceeded"); }
  void uploaderCancelled(YouTubeUploader*) override { events << QStringLiteral("uploaderCancelled"); }
  void cancelExport(YouTubeUploader*) override { events << QStringLiteral("cancelExport"); }
  QStringList events;
  QString moviePath;
};

// Expected texts are named by their key, so the checks do not depend on the wording of a
// translation.
QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

// The helpers build on each other: make() creates the uploader with its login panel, login() adds
// a login, toForm() goes on to the filled form, and upload() sends the movie. Because toForm()
// calls make(), each round of a table-driven test gets a new uploader, while the site and its
// request log stay. Counts therefore have to be compared with an earlier count, not with a fixed
// number, once a test has more than one round.
class YouTubeUploaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because the addresses are only redirected once the server listens. A fatal
    // failure in SetUp keeps the test body from running, so no request can go out to other hosts.
    ASSERT_TRUE(site.ok) << site.server.errorString().toStdString();
    registerYouTubeViewBuilders();
    ASSERT_TRUE(dir.isValid());
    delegate.moviePath = dir.filePath(QStringLiteral("movie"));
    QFile movie(delegate.moviePath);
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    // Within a block of 256 bytes the factor 7 runs through all byte values, zero, CR and LF among
    // them, so text handling of the movie would show. The second term shifts each block by one:
    // byte 0 is 0 and byte 256 is 1792 + 1, which is 1 as a char. A lost or swapped block is
    // noticed too.
    for (int i = 0; i < 300000; ++i) movieBytes.append(char(i * 7 + (i >> 8)));
    movie.write(movieBytes);
  }
  // Drops the fixture's reference while the movie's directory, the delegate and the site still
  // exist. Left to the order of the members, the directory would go first.
  void TearDown() override { uploader.reset(); }

  // Assigning to the member releases the uploader of an earlier round. There is no parent window,
  // so tests look at the panel through uploadPanel().
  void make() {
    uploader = alloc<YouTubeUploader>();
    uploader->initWithDelegate(&delegate);
    uploader->showLoginPanelForWindow(nullptr);
  }
  // Uses EXPECT because a fatal assertion needs a function that returns void. The outlet's name in
  // the message tells which lookup failed.
  template <class T> T* get(const char* name) {
    T* w = uploader->outletAs<T>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  int tab() { return get<QStackedWidget>("contentTabView")->currentIndex(); }
  void clickDefault() { get<QPushButton>("uploadButton")->click(); }
  // Goes through the text fields and the button, as a user would. The name has to be set before
  // the password, because a change of name looks up the keychain and can fill or empty the
  // password field. An assertion that fails in here ends only this helper, not the test that
  // called it.
  void login(const QString& user = QStringLiteral("someone"), const QString& password = QStringLiteral("secret")) {
    get<QLineEdit>("usernameTextField")->setText(user);
    get<QLineEdit>("passwordTextField")->setText(password);
    // Taken before the click: the log may already hold requests of earlier rounds, and the wait
    // must be for a new one.
    const qsizetype before = site.server.requests().size();
    clickDefault();
    ASSERT_TRUE(site.server.waitForRequests(int(before) + 1));
    // The server having the request is not enough; the checks that follow need the reply to have
    // been handled by the uploader.
    ASSERT_TRUE(waitFor([&] { return !uploader->isRequestRunning(); }));
  }
  // Login, then the form with its categories, as the document does.
  void toForm() {
    make();
    login();
    // Looks at the first event, so a test that calls this repeatedly must clear the list before
    // each round, or an old entry would answer for the new login. value(0) gives an empty string
    // on an empty list, which fails the check without a crash.
    ASSERT_EQ(delegate.events.value(0), QStringLiteral("loginSucceeded"));
    // The delegate only records the success, so the form has to be opened here.
    uploader->showUploadPanel();
    uploader->loadCategories();
    ASSERT_TRUE(waitFor([&] { return !uploader->isRequestRunning(); }));
    // Title and tags have more than two characters each and the rights box gets checked, which
    // together satisfy canUpload().
    get<QLineEdit>("uploadTitleTextField")->setText(QStringLiteral("A title"));
    get<QLineEdit>("uploadTagsTextField")->setText(QStringLiteral("tag one"));
    get<QCheckBox>("uploadAgreeCopyrightedMaterialsButton")->setChecked(true);
  }
  // The upload request up to the verification timer.
  void upload() {
    // Called directly, which skips the export step: the movie already lies at the delegate's path.
    uploader->performActualUpload();
    ASSERT_TRUE(site.server.waitForRequests(site.server.requestCount(kUploadPath) + 3));
    // Once the upload's reply is handled nothing runs any more. The verification hangs on the fake
    // clock and starts only when a test advances it.
    ASSERT_TRUE(waitFor([&] { return !uploader->isRequestRunning(); }));
  }
  // Searches from the end, because the log keeps the requests of earlier rounds to the same path.
  const RecordedRequest& last(const QByteArray& path) {
    for (qsizetype i = site.server.requests().size() - 1; i >= 0; --i)
      if (site.server.requests()[i].path == path) return site.server.requests()[i];
    // The function returns a reference, so the fallback needs an object that outlives the call.
    // The failure is not fatal; the caller goes on with an empty request.
    static RecordedRequest none;
    ADD_FAILURE() << "no request for " << path.constData();
    return none;
  }

  // The order of these members matters. The clock is in place before the uploader can start a
  // timer on it, and since destruction runs backwards, site and delegate outlive the uploader,
  // which was given a pointer to the delegate.
  FakeClock clock;
  ScopedClock useClock{clock};
  TestVideoSite site;
  RecordingUploaderDelegate delegate;
  Ref<YouTubeUploader> uploader;
  QTemporaryDir dir;
  QByteArray movieBytes;
};

TEST_F(YouTubeUploaderTest, LoginKeepsTheTokenAndThePasswordArrivesUnchanged) {
  make();
  EXPECT_EQ(tab(), YouTubeUploader::LoginTab);
  // The panel blocks its own window, not the whole application.
  EXPECT_EQ(uploader->uploadPanel()->windowModality(), Qt::WindowModal);
  // Each special character breaks a different shortcut in the encoding: the ampersand would end
  // the field, the plus would become a space, %41 would become A if the percent sign went out
  // unescaped, and the last two letters need UTF-8.
  const QString password = QStringLiteral("p&ss+w=rd%41 ü€");
  login(QStringLiteral("user+name@example.org"), password);
  const RecordedRequest& request = last(kLoginPath);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
  const auto form = TestVideoSite::decodedForm(request.body);
  EXPECT_EQ(form.value(QStringLiteral("Email")), QStringLiteral("user+name@example.org"));
  EXPECT_EQ(form.value(QStringLiteral("Passwd")), password);
  EXPECT_EQ(form.value(QStringLiteral("service")), QStringLiteral("youtube"));
  EXPECT_EQ(form.value(QStringLiteral("source")), QStringLiteral("QuorvelSoftware-TVLX-2"));
  EXPECT_EQ(uploader->authentication(), QStringLiteral("abc"));
  EXPECT_EQ(delegate.events, QStringList{QStringLiteral("loginSucceeded")});
  // isVisibleTo() asks whether the label would show if the panel did, so the answer does not
  // depend on the panel being on screen.
  EXPECT_FALSE(get<QLabel>("stateTextField")->isVisibleTo(uploader->uploadPanel()));
}

TEST_F(YouTubeUploaderTest, ALoginThatDoesNotSucceedStaysOnTheLoginTabWithTheReason) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    // Empty stands for some text that is not fixed here, but must not be missing.
    QString shown;
  };
  // The 503 body has neither an Error nor an Auth line, so the reason shown is the status. The
  // text for a dropped connection comes from below the uploader, so the case only asks that there
  // is one.
  const std::vector<Case> cases = {
      {"refused", {.status = 403, .body = "Url=x\nError=BadAuthentication\n"}, QStringLiteral("BadAuthentication")},
      {"neither error nor token", {.status = 503, .body = "busy"}, formatString(text("_YouTube_Export_HTTP_Status"), {503})},
      {"connection dropped", {.closeWithoutReply = true}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate.events.clear();
    site.server.script(kLoginPath, c.reply);
    make();
    login();
    EXPECT_EQ(tab(), YouTubeUploader::LoginTab);
    EXPECT_TRUE(delegate.events.isEmpty()) << delegate.events.join(',').toStdString();
    auto* state = get<QLabel>("stateTextField");
    EXPECT_TRUE(state->isVisibleTo(uploader->uploadPanel()));
    if (!c.shown.isEmpty()) EXPECT_EQ(state->text(), c.shown);
    else EXPECT_FALSE(state->text().isEmpty());
    // After a failure the same panel must allow another attempt, so the button comes back and the
    // spinner goes.
    EXPECT_TRUE(get<QPushButton>("uploadButton")->isEnabled()) << "no second try";
    EXPECT_FALSE(get<QProgressBar>("uploadSmallProgressIndicator")->isVisibleTo(uploader->uploadPanel()));
  }
  // The next try succeeds.
  site.acceptEverything();
  // Runs on the uploader of the last case, whose connection was dropped. Its event list was
  // cleared and stayed empty, so the one entry below belongs to this second try.
  login();
  EXPECT_EQ(delegate.events, QStringList{QStringLiteral("loginSucceeded")});
}

TEST_F(YouTubeUploaderTest, AssignableCategoriesInDocumentOrderFillTheMenu) {
  toForm();
  const auto categories = uploader->availableCategories();
  // The document has three categories. Film and Music carry yt:assignable, Autos has yt:deprecated
  // instead, so two are left and Music moves up to index 1.
  ASSERT_EQ(categories.size(), 2);
  EXPECT_EQ(categories[0].term, QStringLiteral("Film"));
  // The document holds the ampersand as an entity; the label must arrive decoded.
  EXPECT_EQ(categories[0].label, QStringLiteral("Film & Animation"));
  EXPECT_EQ(categories[1].term, QStringLiteral("Music"));
  auto* menu = get<QComboBox>("uploadCategoryPopupButton");
  ASSERT_EQ(menu->count(), 2);
  EXPECT_EQ(menu->itemText(0), QStringLiteral("Film & Animation"));
  EXPECT_TRUE(menu->isEnabled());
  EXPECT_EQ(last(kCategoriesPath).method, "GET");
  EXPECT_EQ(tab(), YouTubeUploader::FormTab);
}

// In states 1–3 a reply is judged by its status and body: an error status or an empty body
// shows the error tab with the status; a dropped connection shows its description; a body that
// is not XML is a communication failure.
TEST_F(YouTubeUploaderTest, RepliesAfterTheLoginAreJudgedInEveryState) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    // True for a reply that is reported to the delegate; false for one that leads to the error
    // tab.
    bool communicationFailure;
    QString description;  // empty: any
  };
  const std::vector<Case> cases = {
      {"error status", {.status = 500, .body = "<oops/>"}, false, formatString(text("_YouTube_Export_HTTP_Status"), {500})},
      {"empty body", {.status = 200, .body = ""}, false, formatString(text("_YouTube_Export_Empty_Reply"), {200})},
      {"dropped", {.closeWithoutReply = true}, false, QString()},
      {"not XML", {.status = 200, .body = "this is not xml"}, true, QString()},
  };
  // Three paths with four replies make twelve rounds, each with its own uploader. A path stands
  // for the state in which the bad reply arrives: categories, upload or verification.
  for (const QByteArray& path : {kCategoriesPath, kUploadPath, kEntryPath}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(path.constData()) + ": " + c.name);
      // Takes back the bad reply of the round before. Without it toForm() could stumble over a
      // spoiled categories reply before the case begins.
      site.acceptEverything();
      delegate.events.clear();
      toForm();
      // Set only after toForm(), which needs good replies to reach the form.
      site.server.script(path, c.reply);
      if (path == kCategoriesPath) {
        // toForm() has already loaded the categories once; this second request is the one that
        // meets the bad reply.
        uploader->loadCategories();
      } else {
        uploader->performActualUpload();
        ASSERT_TRUE(site.server.waitForRequests(site.server.requests().size() + 1));
        ASSERT_TRUE(waitFor([&] { return !uploader->isRequestRunning(); }));
        // Only here did the upload itself succeed, so the verification timer is waiting and has to
        // be fired by hand. With the upload path the bad reply has already been handled.
        if (path == kEntryPath) clock.advance(YouTubeUploader::kVerificationDelay);
      }
      // Waits for either outcome, so a reply that is judged wrongly fails in the checks below and
      // not by a timeout.
      ASSERT_TRUE(waitFor([&] {
        return !uploader->isRequestRunning() && (tab() == YouTubeUploader::ErrorTab || !delegate.events.filter("communicationFailed").isEmpty());
      }));
      if (c.communicationFailure) {
        EXPECT_TRUE(delegate.events.contains(QStringLiteral("communicationFailed")));
        // The checks below concern the error tab, which a communication failure is not required to
        // show.
        continue;
      }
      EXPECT_EQ(tab(), YouTubeUploader::ErrorTab);
      const QString shown = get<QLabel>("uploadErrorDescriptionField")->text();
      if (!c.description.isEmpty()) EXPECT_EQ(shown, c.description);
      else EXPECT_FALSE(shown.isEmpty());
      // There is nothing to confirm on the error tab, so the default button disappears and
      // cancelling is the way out.
      EXPECT_FALSE(get<QPushButton>("uploadButton")->isVisibleTo(uploader->uploadPanel()));
      EXPECT_FALSE(get<QProgressBar>("uploadSmallProgressIndicator")->isVisibleTo(uploader->uploadPanel()));
      // Cancel ends the flow from there.
      get<QPushButton>("uploadCancelButton")->click();
      EXPECT_EQ(delegate.events.last(), QStringLiteral("uploaderCancelled"));
    }
  }
}

TEST_F(YouTubeUploaderTest, TheUploadRequestCarriesTheHeadersTheEntryAndTheMovie) {
  toForm();
  // Ampersand and angle brackets would break the entry's XML if they were pasted in unescaped, and
  // the accented letter would suffer from a wrong encoding.
  get<QLineEdit>("uploadTitleTextField")->setText(QStringLiteral("Tom & Jerry <live> é"));
  // Index 1 is Music, because the deprecated category never got into the menu.
  get<QComboBox>("uploadCategoryPopupButton")->setCurrentIndex(1);
  upload();
  const RecordedRequest& request = last(kUploadPath);
  EXPECT_EQ(request.method, "POST");
  const TestVideoSite::Multipart parts = TestVideoSite::splitUpload(request);
  ASSERT_TRUE(parts.ok) << request.header("Content-Type").constData();
  // Collected into a hash so that one comparison covers the headers together; a missing header has
  // to show up as a difference in its value.
  QHash<QByteArray, QByteArray> headers;
  for (const QByteArray& name : {QByteArray("Authorization"), QByteArray("GData-Version"), QByteArray("X-GData-Key"),
                                 QByteArray("Content-Type"), QByteArray("Content-Length"), QByteArray("Connection"),
                                 QByteArray("Slug")})
    headers.insert(name, request.header(name));
  // The boundary is taken from the request itself, since its value is not known beforehand. The
  // same text must appear in Content-Type and, with the file extension, in Slug. The length counts
  // the whole body, not just the movie.
  const QHash<QByteArray, QByteArray> expected = {
      {"Authorization", "GoogleLogin auth=abc"},
      {"GData-Version", "2"},
      {"X-GData-Key", "key=TEST-DEVELOPER-KEY"},
      {"Content-Type", "multipart/related; boundary=\"" + parts.boundary + '"'},
      {"Content-Length", QByteArray::number(request.body.size())},
      {"Connection", "close"},
      {"Slug", parts.boundary + ".mp4"}};
  EXPECT_EQ(headers, expected);
  // A plain truth check, because EXPECT_EQ would print both sides of 300000 bytes when they
  // differ.
  EXPECT_TRUE(parts.movie == movieBytes) << "the movie's bytes differ";
  // The movie is left out of this check, since its pattern contains CR bytes of its own.
  EXPECT_FALSE(parts.prefix.contains('\r') || parts.suffix.contains('\r')) << "line ends must be LF";
  const QByteArray head = "--" + parts.boundary + "\nContent-Type: application/atom+xml; charset=UTF-8\n\n";
  ASSERT_TRUE(parts.prefix.startsWith(head));
  // The entry lies between the first part's head and the next delimiter. The search starts behind
  // the head, as the boundary also stands at the very beginning. With a head of 60 bytes and the
  // delimiter found at 900, the entry has 840.
  const QByteArray entry = parts.prefix.mid(head.size(), parts.prefix.indexOf("\n--" + parts.boundary, head.size()) - head.size());
  EXPECT_TRUE(entry.startsWith("<?xml version=\"1.0\"?>"));
  // The charset is given in the part's Content-Type, and XML without an encoding declaration is
  // read as UTF-8, so both agree.
  EXPECT_FALSE(entry.contains("encoding="));
  auto doc = net::XmlDocument::parse(entry);
  ASSERT_TRUE(doc) << entry.constData();
  // XPath does not apply a document's default namespace to bare names, so each namespace needs a
  // prefix here, whatever prefixes the entry itself uses.
  const QList<net::XmlNamespace> ns = {{"atom", youtube::kAtomNamespace}, {"media", youtube::kMediaNamespace},
                                       {"yt", site.schema()}};
  QList<net::XmlNode> nodes;
  ASSERT_TRUE(doc->select("/atom:entry/media:group/media:title", ns, &nodes));
  ASSERT_EQ(nodes.size(), 1);
  EXPECT_EQ(nodes[0].text(), QStringLiteral("Tom & Jerry <live> é"));
  ASSERT_TRUE(doc->select("/atom:entry/media:group/media:category", ns, &nodes));
  ASSERT_EQ(nodes.size(), 1);
  EXPECT_EQ(nodes[0].text(), QStringLiteral("Music"));
  // The category's scheme is the address the list was loaded from, which ties the term to this
  // site.
  EXPECT_EQ(nodes[0].attribute("scheme"), site.server.url(QString::fromLatin1(kCategoriesPath)).toString());
  ASSERT_TRUE(doc->select("/atom:entry/media:group/media:keywords", ns, &nodes));
  EXPECT_EQ(nodes.value(0).text(), QStringLiteral("tag one"));
  // Public: the seven access elements after the group, all allowed at the start values.
  ASSERT_TRUE(doc->select("/atom:entry/media:group/following-sibling::yt:accessControl", ns, &nodes));
  // Kept as a list because the order of the elements is checked along with their values.
  QStringList access;
  for (const auto& n : nodes) access << *n.attribute("action") + QLatin1Char('=') + *n.attribute("permission");
  EXPECT_EQ(access, QStringList({"comment=allowed", "commentVote=allowed", "videoRespond=allowed", "rate=allowed",
                                 "list=allowed", "embed=allowed", "syndicate=allowed"}));
  ASSERT_TRUE(doc->select("//yt:private", ns, &nodes));
  EXPECT_TRUE(nodes.isEmpty());
  // The reply's links are taken, and the verification waits for the clock.
  EXPECT_EQ(uploader->checkHrefURLString(), QString::fromUtf8(site.selfLink()));
  // The reply also has an alternate link without the ?v=vid part; this value shows that the
  // address of the media:player element wins.
  EXPECT_EQ(uploader->youtubeVideoURLString(), QStringLiteral("https://127.0.0.1/watch?v=vid"));
  EXPECT_EQ(uploader->currentState(), YouTubeUploader::VerificationState);
  EXPECT_EQ(get<QLabel>("uploadTabActivityTitleField")->text(), text("_YouTube_Export_Verifying"));
  // The fake clock has not moved, so no verification request may have gone out, however long the
  // steps above took.
  EXPECT_EQ(site.server.requestCount(kEntryPath), 0);
}

TEST_F(YouTubeUploaderTest, APrivateVideoCarriesThePrivateElementAndNoAccessElements) {
  toForm();
  get<QCheckBox>("uploadPrivateButton")->setChecked(true);
  // The box writes through to the dictionary, from which the entry is built.
  EXPECT_TRUE(uploader->accessDictionaryController()->valueForKey(QStringLiteral("accessPrivate")).toBool());
  // A setting for comments must not bring the access elements back into a private video's entry;
  // it is used again further down.
  get<QComboBox>("uploadAllowCommentsPopupButton")->setCurrentIndex(2);
  EXPECT_EQ(uploader->accessDictionaryController()->valueForKey(QStringLiteral("accessAllowComment")).toInt(), 2);
  upload();
  const auto parts = TestVideoSite::splitUpload(last(kUploadPath));
  ASSERT_TRUE(parts.ok);
  // The closing tag belongs to the searched text, so the private element has to be the last one
  // inside the media group.
  EXPECT_TRUE(parts.prefix.contains("<yt:private/></media:group>"));
  EXPECT_FALSE(parts.prefix.contains("accessControl"));
  // The access elements follow the dictionary's values.
  uploader->accessDictionaryController()->setValueForKey(false, QStringLiteral("accessAllowList"));
  // The string is built from the dictionary whether or not the video is private. The 2 chosen in
  // the menu reads as denied, false for the list reads as denied too, and the 1 set below reads as
  // moderated.
  EXPECT_TRUE(uploader->accessControlString().contains(QStringLiteral("action='comment' permission='denied'")));
  EXPECT_TRUE(uploader->accessControlString().contains(QStringLiteral("action='list' permission='denied'")));
  uploader->accessDictionaryController()->setValueForKey(1, QStringLiteral("accessAllowVideoRespond"));
  EXPECT_TRUE(uploader->accessControlString().contains(QStringLiteral("action='videoRespond' permission='moderated'")));
}

TEST_F(YouTubeUploaderTest, TheFirstProgressReportSwapsTheSpinnerForTheBar) {
  toForm();
  // A slow reply keeps the upload running after the body went out.
  site.server.script(kUploadPath, {.status = 201, .body = site.uploadReply(site.selfLink()), .delayMs = 400});
  uploader->performActualUpload();
  auto* small = get<QProgressBar>("uploadSmallProgressIndicator");
  auto* big = get<QProgressBar>("bigProgressIndicator");
  // Checked before any events are handled, so the tab, the spinner and the disabled button must be
  // set by the call itself.
  EXPECT_EQ(tab(), YouTubeUploader::UploadTab);
  EXPECT_TRUE(small->isVisibleTo(uploader->uploadPanel()));
  // The flag is false while the spinner shows and turns true once the bar has taken over, so go by
  // this behaviour and not by its name.
  EXPECT_FALSE(uploader->indeterminateProgressIndicatorShowing());
  EXPECT_FALSE(get<QPushButton>("uploadButton")->isEnabled());
  ASSERT_TRUE(waitFor([&] { return uploader->indeterminateProgressIndicatorShowing(); }));
  EXPECT_FALSE(small->isVisibleTo(uploader->uploadPanel()));
  EXPECT_TRUE(big->isVisibleTo(uploader->uploadPanel()));
  // The bar reaches its maximum when the body is out, which the delayed reply leaves time to
  // observe.
  ASSERT_TRUE(waitFor([&] { return big->value() == big->maximum(); }));
}

TEST_F(YouTubeUploaderTest, VerificationWhenTheTimerFires) {
  struct Case {
    const char* name;
    QByteArray states;
    bool accepted;
    const char* statusKey;
    // Compared only for videos that are not accepted; for the others the message field must be
    // hidden.
    QString message;
  };
  // The last case has two states: processing alone would be accepted, but the second one must
  // still count against the video. It carries no text, so the message falls back to the general
  // one.
  const std::vector<Case> cases = {
      {"processing", "<yt:state name='processing'/>", true, "_YouTube_Export_Done", {}},
      {"no state", "<app:draft>no</app:draft>", true, "_YouTube_Export_Done", {}},
      {"rejected", "<yt:state name='rejected' reasonCode='duplicate'>Duplicate video</yt:state>", false,
       "_YouTube_Export_Fail_Rejected", QStringLiteral("Duplicate video")},
      {"failed", "<yt:state name='failed' reasonCode='codec'>Unsupported codec</yt:state>", false,
       "_YouTube_Export_Fail_Failed", QStringLiteral("Unsupported codec")},
      {"other without a reason", "<yt:state name='processing'/><yt:state name='restricted'/>", false,
       "_YouTube_Export_Fail_Unknown", text("_YouTube_Export_Fail_UnknownReason")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.server.script(kEntryPath, {.status = 200, .body = site.verificationReply(c.states)});
    delegate.events.clear();
    toForm();
    upload();
    // The log keeps the checks of earlier cases, so only a change of this number means that a
    // request was sent too early.
    const int before = site.server.requestCount(kEntryPath);
    // Stops half a second short of the delay; the second step of 0.5 completes it exactly. That
    // pins the limit from both sides without any real waiting.
    clock.advance(YouTubeUploader::kVerificationDelay - 0.5);
    EXPECT_EQ(site.server.requestCount(kEntryPath), before) << "verified before 10 s";
    clock.advance(0.5);
    ASSERT_TRUE(site.server.waitForRequests(site.server.requests().size() + 0));
    ASSERT_TRUE(waitFor([&] { return tab() == YouTubeUploader::ResultTab; }));
    const RecordedRequest& check = last(kEntryPath);
    // The link's escapes are sent as they came, not escaped again.
    EXPECT_EQ(check.target, kEntryPath);
    EXPECT_EQ(check.method, "GET");
    EXPECT_EQ(check.header("Authorization"), "GoogleLogin auth=abc");
    EXPECT_EQ(check.header("GData-Version"), "2");
    EXPECT_EQ(check.header("X-GData-Key"), "key=TEST-DEVELOPER-KEY");
    EXPECT_EQ(check.header("Connection"), "close");
    EXPECT_EQ(get<QLabel>("uploadDoneStatusField")->text(), text(c.statusKey));
    auto* message = get<QLabel>("uploadDoneFailMessageField");
    EXPECT_EQ(message->isVisibleTo(uploader->uploadPanel()), !c.accepted);
    if (!c.accepted) { EXPECT_EQ(message->text(), c.message); }
    EXPECT_EQ(get<QPushButton>("openInBrowserButton")->isVisibleTo(uploader->uploadPanel()), c.accepted);
    // The video's address must be gone after a rejection, so that there is no page left to offer.
    EXPECT_EQ(uploader->youtubeVideoURLString().isEmpty(), !c.accepted);
    EXPECT_FALSE(get<QPushButton>("uploadCancelButton")->isVisibleTo(uploader->uploadPanel()));
    // The same button that sent the login and the form now closes the flow, under another label.
    auto* done = get<QPushButton>("uploadButton");
    EXPECT_EQ(done->text(), text("YouTube_Done_Button"));
    ASSERT_TRUE(done->isEnabled());
    done->click();
    EXPECT_EQ(delegate.events.last(), QStringLiteral("uploadSucceeded"));
  }
}

TEST_F(YouTubeUploaderTest, AVerificationLinkOffTheApiHostGetsNoToken) {
  // Each link is off in its own way: the scheme, the host name, the port on the right host, and no
  // address at all. An equal host name is therefore not enough; the port has to match as well.
  for (const QByteArray& self : {QByteArray("http://127.0.0.1:1/feeds/x"), QByteArray("https://elsewhere.invalid/feeds/x"),
                                 QByteArray("https://127.0.0.1:1/feeds/x"), QByteArray("")}) {
    SCOPED_TRACE(self.constData());
    site.server.script(kUploadPath, {.status = 201, .body = site.uploadReply(self)});
    delegate.events.clear();
    toForm();
    uploader->performActualUpload();
    ASSERT_TRUE(waitFor([&] { return delegate.events.contains(QStringLiteral("communicationFailed")); }));
    // Twice the delay would fire a verification timer if one had been started in spite of the
    // refused link.
    clock.advance(YouTubeUploader::kVerificationDelay * 2);
    EXPECT_EQ(site.server.requestCount(kEntryPath), 0);
  }
}

TEST_F(YouTubeUploaderTest, AnUploadedVideoIsNotSentTwice) {
  toForm();
  upload();
  // Taken after the first upload, so the comparison below sees whether the second call sent
  // anything.
  const int uploads = site.server.requestCount(kUploadPath);
  uploader->performActualUpload();
  // The second call reports success straight away: no events are handled between it and this
  // check.
  EXPECT_EQ(delegate.events.last(), QStringLiteral("uploadSucceeded"));
  EXPECT_EQ(site.server.requestCount(kUploadPath), uploads);
}

TEST_F(YouTubeUploaderTest, FormValidationAndTheUploadSizes) {
  toForm();
  struct Case {
    bool rights;
    const char* title;
    const char* tags;
  };
  // Two characters are too few and three are enough, for title and tags alike. The title of three
  // accented letters has 6 bytes in UTF-8 but a size of 3, so characters count and not bytes. The
  // last case must stay a valid one, because the click after the loop relies on the enabled
  // button.
  const std::vector<Case> cases = {{true, "abc", "xyz"}, {false, "abc", "xyz"}, {true, "ab", "xyz"},
                                   {true, "abc", "xy"},  {false, "", ""},       {true, "ééé", "a b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + "/" + c.tags + (c.rights ? " rights" : ""));
    get<QCheckBox>("uploadAgreeCopyrightedMaterialsButton")->setChecked(c.rights);
    get<QLineEdit>("uploadTitleTextField")->setText(QString::fromUtf8(c.title));
    get<QLineEdit>("uploadTagsTextField")->setText(QString::fromUtf8(c.tags));
    const bool titleOk = QString::fromUtf8(c.title).size() > 2, tagsOk = QString::fromUtf8(c.tags).size() > 2;
    EXPECT_EQ(uploader->canUpload(), c.rights && titleOk && tagsOk);
    EXPECT_EQ(get<QPushButton>("uploadButton")->isEnabled(), c.rights && titleOk && tagsOk);
    QWidget* panel = uploader->uploadPanel();
    // Each warning follows its own condition, so a form with several mistakes shows several marks.
    EXPECT_EQ(get<QLabel>("rightsAgreedWarningImageView")->isVisibleTo(panel), !c.rights);
    EXPECT_EQ(get<QLabel>("titleWarningImageView")->isVisibleTo(panel), !titleOk);
    EXPECT_EQ(get<QLabel>("tagsWarningImageView")->isVisibleTo(panel), !tagsOk);
  }
  get<QPushButton>("uploadButton")->click();
  // The click asks the delegate for the movie and does not upload yet; as the delegate only
  // records this, the export panel is opened by hand.
  EXPECT_EQ(delegate.events.last(), QStringLiteral("generateVideo"));
  uploader->showExportPanel();
  EXPECT_EQ(tab(), YouTubeUploader::ExportTab);
  EXPECT_FALSE(get<QPushButton>("uploadButton")->isEnabled());
  get<QPushButton>("uploadCancelButton")->click();
  // During the export the cancel button stops the export, which is a different message from the
  // uploaderCancelled of the login and error tabs.
  EXPECT_EQ(delegate.events.last(), QStringLiteral("cancelExport"));

  auto* sizes = get<QComboBox>("uploadMaximumSizePopupButton");
  // In the order of the menu, whose index selects the size.
  const QList<QSizeF> expected = {{1920, 1080}, {1280, 720}, {640, 480}, {480, 360}};
  for (int i = 0; i < 4; ++i) {
    sizes->setCurrentIndex(i);
    EXPECT_EQ(uploader->maxExportSize(), expected[i]);
  }
  // Has to exist before the call, or the message would not be captured.
  LogCapture log;
  // The menu has the indices 0 to 3; for 7 the result is an empty size together with a log entry,
  // not one of the known sizes.
  EXPECT_EQ(youtube::maxExportSizeForIndex(7), QSizeF(0, 0));
  EXPECT_TRUE(log.contains(QStringLiteral("unknown export size")));
}

TEST_F(YouTubeUploaderTest, CancelInTheLoginTabEndsTheFlow) {
  make();
  get<QPushButton>("uploadCancelButton")->click();
  EXPECT_EQ(delegate.events, QStringList{QStringLiteral("uploaderCancelled")});
}

// ---- keychain on the memory fake

class YouTubeKeychainTest : public YouTubeUploaderTest {
 protected:
  // Both options are switched on before a test creates its uploader. The site's destructor removes
  // the keys again.
  void SetUp() override {
    YouTubeUploaderTest::SetUp();
    values()->setValueForKeyPath(true, QStringLiteral("values.youTubeRememberLogin"));
    values()->setValueForKeyPath(true, QStringLiteral("values.youTubeStorePassword"));
  }
  static Ref<UserDefaultsController> values() { return UserDefaultsController::sharedUserDefaultsController(); }
  // Items are filed under the service and the account name. A missing one gives a null string, so
  // tests that need to tell it from an empty password ask with contains().
  QString stored(const QString& user) {
    return site.keychain.items.value({QStringLiteral("YouTube"), user});
  }
};

TEST_F(YouTubeKeychainTest, ARememberedLoginFillsNameAndPassword) {
  // Item and last login must be there before make(), because the panel is filled while it is being
  // set up.
  site.keychain.items.insert({QStringLiteral("YouTube"), QStringLiteral("someone")}, QStringLiteral("kept secret"));
  values()->setValueForKeyPath(QStringLiteral("someone"), QStringLiteral("values.youTubeLastLogin"));
  make();
  EXPECT_EQ(get<QLineEdit>("usernameTextField")->text(), QStringLiteral("someone"));
  EXPECT_EQ(get<QLineEdit>("passwordTextField")->text(), QStringLiteral("kept secret"));
  EXPECT_TRUE(uploader->passwordWasInKeyChain());
  EXPECT_TRUE(get<QCheckBox>("rememberLoginCheckbox")->isChecked());
  // The check boxes edit the defaults.
  get<QCheckBox>("rememberLoginCheckbox")->setChecked(false);
  EXPECT_FALSE(values()->valueForKeyPath(QStringLiteral("values.youTubeRememberLogin")).toBool());
  // Another name without an item: the other account's password goes.
  get<QLineEdit>("usernameTextField")->setText(QStringLiteral("another"));
  // The password field follows the name: when the lookup for the new name finds nothing, the field
  // is emptied, so that one account's password is not sent with another's name.
  EXPECT_TRUE(get<QLineEdit>("passwordTextField")->text().isEmpty());
  EXPECT_FALSE(uploader->passwordWasInKeyChain());
}

TEST_F(YouTubeKeychainTest, TheLastLoginFollowsTheNameWhileRemembered) {
  make();
  get<QLineEdit>("usernameTextField")->setText(QStringLiteral("x"));  // too short
  // Two characters are the least that is remembered: x leaves the default empty, xy is stored.
  EXPECT_TRUE(values()->valueForKeyPath(QStringLiteral("values.youTubeLastLogin")).toString().isEmpty());
  get<QLineEdit>("usernameTextField")->setText(QStringLiteral("xy"));
  EXPECT_EQ(values()->valueForKeyPath(QStringLiteral("values.youTubeLastLogin")).toString(), QStringLiteral("xy"));
  values()->setValueForKeyPath(false, QStringLiteral("values.youTubeRememberLogin"));
  get<QLineEdit>("usernameTextField")->setText(QStringLiteral("xyz"));
  // With remembering switched off the earlier name stays as it was; it is neither replaced nor
  // erased.
  EXPECT_EQ(values()->valueForKeyPath(QStringLiteral("values.youTubeLastLogin")).toString(), QStringLiteral("xy"));
}

TEST_F(YouTubeKeychainTest, ASuccessfulLoginStoresTheTypedPassword) {
  struct Case {
    const char* name;
    // No value means that there is no item, which is not the same as an item with an empty
    // password.
    std::optional<QString> before;  // the item before the login
    bool store;                     // youTubeStorePassword
    QString typed;
    std::optional<QString> after;
  };
  const std::vector<Case> cases = {
      {"new item", std::nullopt, true, QStringLiteral("first"), QStringLiteral("first")},
      {"retyped password replaces the kept one", QStringLiteral("old"), true, QStringLiteral("new"), QStringLiteral("new")},
      {"same password: untouched", QStringLiteral("same"), true, QStringLiteral("same"), QStringLiteral("same")},
      {"storing off", std::nullopt, false, QStringLiteral("first"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site.keychain.items.clear();
    // The counter runs on across the cases, so it is reset together with the items.
    site.keychain.adds = 0;
    if (c.before) site.keychain.items.insert({QStringLiteral("YouTube"), QStringLiteral("someone")}, *c.before);
    values()->setValueForKeyPath(c.store, QStringLiteral("values.youTubeStorePassword"));
    make();
    login(QStringLiteral("someone"), c.typed);
    EXPECT_EQ(site.keychain.items.contains({QStringLiteral("YouTube"), QStringLiteral("someone")}), c.after.has_value());
    if (c.after) { EXPECT_EQ(stored(QStringLiteral("someone")), *c.after); }
    // Holds for two cases: the unchanged password, and storing switched off, where neither side
    // has a value. In both the keychain must not be written to at all, which the stored item alone
    // would not show.
    if (c.before == c.after) { EXPECT_EQ(site.keychain.adds, 0); }
  }
}

TEST_F(YouTubeKeychainTest, AfterARefusedKeptPasswordTheRetypedOneIsKept) {
  site.keychain.items.insert({QStringLiteral("YouTube"), QStringLiteral("someone")}, QStringLiteral("stale"));
  values()->setValueForKeyPath(QStringLiteral("someone"), QStringLiteral("values.youTubeLastLogin"));
  site.server.script(kLoginPath, {.status = 403, .body = "Error=BadAuthentication\n"});
  make();
  ASSERT_TRUE(uploader->passwordWasInKeyChain());
  login(QStringLiteral("someone"), QStringLiteral("stale"));
  // The refusal makes the uploader forget that the password came from the keychain.
  EXPECT_FALSE(uploader->passwordWasInKeyChain());
  site.acceptEverything();
  login(QStringLiteral("someone"), QStringLiteral("fresh"));
  // The new password must replace the refused one under the same account, or the next start would
  // fill in the stale one again.
  EXPECT_EQ(stored(QStringLiteral("someone")), QStringLiteral("fresh"));
}

TEST_F(YouTubeKeychainTest, WithoutASecretServiceTheStoreBoxIsOffAndNothingIsKept) {
  // Set before make(), because the state of the check box is decided when the panel is built.
  site.keychain.available = false;
  make();
  EXPECT_FALSE(get<QCheckBox>("storePasswordInKeychainCheckbox")->isEnabled());
  // Storing is still switched on in the defaults from SetUp; the login must succeed regardless and
  // leave the keychain untouched.
  login(QStringLiteral("someone"), QStringLiteral("pw"));
  EXPECT_EQ(delegate.events, QStringList{QStringLiteral("loginSucceeded")});
  EXPECT_TRUE(site.keychain.items.isEmpty());
  EXPECT_EQ(site.keychain.adds, 0);
}

}  // namespace
}  // namespace tvx::test

namespace tvx::test {
namespace {

// Catches what QDesktopServices would open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // QDesktopServices calls the handler by its name through the meta-object, so this has to be a
  // slot of a Q_OBJECT class, and the file includes its own moc output at the end.
  void open(const QUrl& url) { opened << url; }
};

TEST_F(YouTubeUploaderTest, OnlyAnHttpsVideoPageOpensInTheBrowser) {
  UrlCatcher catcher;
  // The schemes that must not open are caught too; otherwise a wrong call would start a real
  // program and the test would not notice.
  for (const char* scheme : {"https", "http", "file"})
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
  struct Case {
    QByteArray player;
    bool opens;
  };
  for (const Case& c : {Case{"https://127.0.0.1/watch?v=vid", true}, Case{"http://127.0.0.1/watch?v=vid", false},
                        Case{"file:///etc/passwd", false}}) {
    SCOPED_TRACE(c.player.constData());
    QByteArray reply = site.uploadReply(site.selfLink());
    // Changes the player address only: the alternate link lacks the ?v=vid part and does not
    // match. In the first case the text is replaced by itself.
    reply.replace("https://127.0.0.1/watch?v=vid", c.player);
    site.server.script(kUploadPath, {.status = 201, .body = reply});
    catcher.opened.clear();
    toForm();
    upload();
    clock.advance(YouTubeUploader::kVerificationDelay);
    ASSERT_TRUE(waitFor([&] { return tab() == YouTubeUploader::ResultTab; }));
    auto* button = get<QPushButton>("openInBrowserButton");
    EXPECT_EQ(button->isVisibleTo(uploader->uploadPanel()), c.opens);
    // Called directly, past the hidden button, so the method has to refuse the address on its own.
    uploader->openSiteInBrowser();
    EXPECT_EQ(catcher.opened, c.opens ? QList<QUrl>{QUrl(QString::fromUtf8(c.player))} : QList<QUrl>{});
  }
  // The handlers are global to the process and point to the local catcher, so they are taken out
  // before it goes out of scope.
  for (const char* scheme : {"https", "http", "file"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

}  // namespace
}  // namespace tvx::test

#include "YouTubeUploaderTests.moc"
