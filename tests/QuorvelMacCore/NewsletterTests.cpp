// The newsletter form and its multipart body: the exact bytes of each kind of part, and the
// form against a loopback service answering 200, 302 (not followed) and 500.

#include <QTemporaryDir>
#include <QTest>

#include "QuorvelMacCore/MultipartForm.h"
#include "QuorvelMacCore/QVNewsletterSubscription.h"
#include "UpdateTestSupport.h"

using namespace qv;
using namespace qv::test;
using namespace tvx;

namespace {

TEST(MultipartForm, ExactBytesOfEachKindOfPart) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("clip.mov"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("abc");
  // Closing flushes "abc" to disk before the body builder reads the file by its URL.
  f.close();
  struct Case {
    const char* name;
    // The value's type picks the kind of part: a string, a file URL or raw bytes. Any other value,
    // such as the number 5, leaves a part with neither headers nor content. The order given is
    // kept, so "z" stays before "a".
    Dictionary fields;
    // The complete body for the boundary "B". Text is UTF-8, so ä becomes C3 A4. In a field name
    // the quote, CR and LF become %22, %0D and %0A, because raw ones would end the quoted name or
    // start a new header line.
    QByteArray body;
  } cases[] = {
      {"string", {{QStringLiteral("name"), QStringLiteral("välue")}},
       "--B\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nv\xc3\xa4lue\r\n--B--\r\n"},
      {"file", {{QStringLiteral("movie"), QUrl::fromLocalFile(file)}},
       "--B\r\nContent-Disposition: form-data; name=\"movie\"; filename=\"clip.mov\"\r\n"
       "Content-Type: application/octet-stream\r\n\r\nabc\r\n--B--\r\n"},
      {"data", {{QStringLiteral("blob"), QByteArray("\x00\x01", 2)}},
       QByteArray("--B\r\nContent-Disposition: form-data; name=\"blob\"; filename=\"blob\"\r\n"
                  "Content-Type: application/octet-stream\r\n\r\n") +
           QByteArray("\x00\x01", 2) + "\r\n--B--\r\n"},
      {"other value", {{QStringLiteral("count"), 5}}, "--B\r\n\r\n--B--\r\n"},
      {"order and names", {{QStringLiteral("z\"x\r\nX-Evil: 1"), QStringLiteral("1")}, {QStringLiteral("a"), QStringLiteral("2")}},
       "--B\r\nContent-Disposition: form-data; name=\"z%22x%0D%0AX-Evil: 1\"\r\n\r\n1\r\n"
       "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n2\r\n--B--\r\n"},
      {"empty", {}, "--B--\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(dataForPOSTWithDictionary(c.fields, QStringLiteral("B")), c.body) << c.name;
}

TEST(NewsletterNames, FullNameSplitsAtTheFirstWord) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Ada Lovelace", "Ada", "Lovelace"}, {"  Jean  Paul Sartre ", "Jean", "Paul Sartre"}, {"Cher", "Cher", ""}, {"", "", ""}};
  // Blanks around the first word are dropped, so "  Jean  Paul Sartre " gives "Jean" and "Paul
  // Sartre". A single word leaves the last name empty.
  for (const auto& [full, first, last] : cases) {
    const auto [f, l] = firstAndLastName(QString::fromLatin1(full));
    EXPECT_EQ(f, QString::fromLatin1(first)) << full;
    EXPECT_EQ(l, QString::fromLatin1(last)) << full;
  }
}

class NewsletterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server has to listen before its URL is written to the defaults below.
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    http.setCaCertificates(server.caCertificates());
    // A fresh domain for each test keeps the stored "has subscribed" flag of one test out of the
    // next.
    domain = QStringLiteral("com.quorvel.NewsletterTests.%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    defaults = std::make_unique<UserDefaults>(domain);
    defaults->setString(server.url(QString()).toString(), QStringLiteral("QVNewsletterServiceURL"));
    // The bundle name ends up in the posted "source" field as "InAppNewsletter-Tavolux".
    setMainInfoDictionary({{QStringLiteral("CFBundleName"), QStringLiteral("Tavolux")}});
    delegate = std::make_shared<QVNewsletterDelegate>();
    delegate->didSubscribeToNewsletter = [this] { events << QStringLiteral("didSubscribe"); };
    delegate->didCancelNewsletterSheet = [this] { events << QStringLiteral("didCancel"); };
    form = create<QVNewsletterSubscription>();
    form->setHttpClient(&http);
    form->setUserDefaults(defaults.get());
    form->setDelegate(delegate);
    parent.resize(600, 400);
    parent.show();
    form->openAsSheet(&parent);
  }
  void TearDown() override {
    takeAlerts();
    // The form was handed a plain pointer to the defaults and a parent widget, so it goes before
    // either of them.
    form.reset();
    defaults.reset();
    QDir(System::defaultsFolder(domain)).removeRecursively();
    setMainInfoDictionary({});
  }
  // Needs an open form and a scripted answer. It returns once the form has dealt with that answer,
  // so callers can check the outcome directly.
  void subscribe() {
    form->firstNameTextField()->setText(QStringLiteral("Ada"));
    form->lastNameTextField()->setText(QStringLiteral("Lovelace"));
    form->eMailAddressTextField()->setText(QStringLiteral("ada@example.org"));
    // Entry 1 is the language posted as "de".
    form->languageSelectionPopUp()->setCurrentIndex(1);
    QTest::mouseClick(form->okButton(), Qt::LeftButton);
    // Both buttons are off while the request is under way, which rules out a second post or a
    // cancel in between.
    EXPECT_FALSE(form->okButton()->isEnabled());
    EXPECT_FALSE(form->cancelButton()->isEnabled());
    EXPECT_TRUE(server.waitForRequests(1));
    // Either outcome ends the wait: a failure enables OK again, a success hides the window.
    EXPECT_TRUE(waitUntil([&] { return form->okButton()->isEnabled() || !form->window()->isVisible(); }));
  }
  tvx::test::TestHttpServer server;
  net::HttpClient http;
  QString domain;
  std::unique_ptr<UserDefaults> defaults;
  std::shared_ptr<QVNewsletterDelegate> delegate;
  Ref<QVNewsletterSubscription> form;
  QWidget parent;
  QStringList events;
};

TEST_F(NewsletterTest, TheFormPostsItsFieldsAndCountsRedirectsAsSuccess) {
  for (int status : {200, 302}) {
    SCOPED_TRACE(status);
    if (status == 302) {
      // The second pass starts afresh: without clearing the events and the stored flag, the
      // results of the 200 pass would satisfy the checks for 302.
      events.clear();
      defaults->removeObjectForKey(QStringLiteral("hasSubscribedToNewsletter"));
      form = create<QVNewsletterSubscription>();
      form->setHttpClient(&http);
      form->setUserDefaults(defaults.get());
      form->setDelegate(delegate);
      form->openAsSheet(&parent);
    }
    // The server still holds the request of the first pass, so the new one is counted from here.
    const qsizetype before = server.requests().size();
    server.script("/_newsletter/subscribe",
                  {.status = status, .redirectTo = status == 302 ? server.url(QStringLiteral("/thanks")).toEncoded() : QByteArray()});
    subscribe();
    // A success reports the subscription first and then the closing of the sheet, through the same
    // callback as a cancel.
    EXPECT_EQ(events, (QStringList{"didSubscribe", "didCancel"}));
    EXPECT_TRUE(QVNewsletterSubscription::hasAlreadySubscribedToNewsletter(defaults.get()));
    EXPECT_FALSE(form->window()->isVisible());
    EXPECT_EQ(server.requestCount("/thanks"), 0) << "the redirect is not followed";
    ASSERT_EQ(server.requests().size(), before + 1);
    const auto& sent = server.requests().last();
    EXPECT_EQ(sent.method, "POST");
    const QByteArray type = sent.header("Content-Type");
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=")) << type.toStdString();
    // The sender picks the boundary, so the expected body is built with the one named in the
    // header.
    const QByteArray boundary = type.mid(int(strlen("multipart/form-data; boundary=")));
    const auto part = [&](const char* name, const char* value) {
      return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    // Comparing the whole body also pins the order of the fields and the closing boundary.
    EXPECT_EQ(sent.body, part("firstname", "Ada") + part("lastname", "Lovelace") + part("email", "ada@example.org") +
                             part("source", "InAppNewsletter-Tavolux") + part("lng", "de") + "--" + boundary + "--\r\n");
  }
}

TEST_F(NewsletterTest, AFailedSubscriptionShowsTheSheetAndKeepsTheFormOpen) {
  server.script("/_newsletter/subscribe", {.status = 500, .body = "oops"});
  subscribe();
  // A failure calls neither delegate callback, because the sheet is still open.
  EXPECT_TRUE(events.isEmpty());
  EXPECT_TRUE(form->window()->isVisible());
  EXPECT_TRUE(form->okButton()->isEnabled());
  EXPECT_TRUE(form->cancelButton()->isEnabled());
  EXPECT_TRUE(form->indicator()->isHidden());
  EXPECT_FALSE(QVNewsletterSubscription::hasAlreadySubscribedToNewsletter(defaults.get()));
  const QList<Alert> alerts = takeAlerts();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0].message, fs("_NewsletterSubscription_SubscriptionFailedMessage"));
  EXPECT_EQ(alerts[0].informative, fs("_NewsletterSubscription_SubscriptionFailedInformative"));

  // The form still works after the failure: Cancel closes it and reports no subscription.
  QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(events, QStringList{"didCancel"});
  EXPECT_FALSE(form->window()->isVisible());
}

}  // namespace
