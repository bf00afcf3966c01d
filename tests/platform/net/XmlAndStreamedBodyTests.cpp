// The XML reader of service replies (no network, no DTD, no entity substitution, a size limit)
// with its XPath selection, and a streamed request body sent through the HTTP client to the
// loopback server: byte-exact with its Content-Length, progress reported, a short file failing.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include "TestHttpServer.h"
#include "platform/net/HttpClient.h"
#include "platform/net/StreamedBody.h"
#include "platform/net/Xml.h"

using namespace tvx;
using namespace tvx::net;
using tvx::test::ScriptedReply;
using tvx::test::TestHttpServer;

namespace {

// Run after an exchange has ended, so that a second, unwanted ending has time to arrive and be
// counted.
void drainEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  return condition();
}

// These prefixes belong to the queries. The document below has urn:a as its default namespace and
// calls urn:b "y"; names match by the namespace's URI, not by prefix.
const QList<XmlNamespace> kNs = {{"a", "urn:a"}, {"b", "urn:b"}};

TEST(XmlDocumentTest, SelectsWithPrefixesInDocumentOrder) {
  auto doc = XmlDocument::parse(
      "<r xmlns='urn:a' xmlns:y='urn:b'><i n='1'><y:m/>first</i><i n='2'/><i n='3'><y:m/></i></r>");
  ASSERT_TRUE(doc);
  QList<XmlNode> nodes;
  // Steps down to each m and back to its parent, which picks the items 1 and 3 that have one and
  // leaves out 2.
  ASSERT_TRUE(doc->select("/a:r/a:i/b:m/..", kNs, &nodes));
  ASSERT_EQ(nodes.size(), 2);
  EXPECT_EQ(nodes[0].attribute("n"), QStringLiteral("1"));
  EXPECT_EQ(nodes[1].attribute("n"), QStringLiteral("3"));
  EXPECT_FALSE(nodes[0].attribute("missing").has_value());
  EXPECT_EQ(nodes[0].firstChildText(), QString());  // the first child is the empty y:m
  // The same list is handed in again and must then hold one node: select replaces earlier results
  // instead of adding to them.
  ASSERT_TRUE(doc->select("//a:i[@n='2']", kNs, &nodes));
  ASSERT_EQ(nodes.size(), 1);
  // Item 2 has no child at all, which gives no value, unlike the empty string of an empty first
  // child.
  EXPECT_FALSE(nodes[0].firstChildText().has_value());
  // A prefix nobody bound, and an expression that is no node set or no expression at all.
  QString error;
  EXPECT_FALSE(doc->select("//c:i", kNs, &nodes, &error));
  EXPECT_FALSE(error.isEmpty());
  // A valid expression, but its result is a number and there are no nodes to hand back.
  EXPECT_FALSE(doc->select("count(//a:i)", kNs, &nodes));
  EXPECT_FALSE(doc->select("//a:i[", kNs, &nodes));
}

TEST(XmlDocumentTest, RefusesWhatIsNotAPlainDocument) {
  QTemporaryDir dir;
  QFile secret(dir.filePath(QStringLiteral("secret.txt")));
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("SECRET-CONTENT");
  secret.close();
  const QByteArray external = "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY x SYSTEM 'file://" +
                              QFile::encodeName(secret.fileName()) + "'>]><r>&x;</r>";
  // The external entity is neither loaded nor substituted.
  if (auto doc = XmlDocument::parse(external)) {
    QList<XmlNode> nodes;
    ASSERT_TRUE(doc->select("/r", {}, &nodes));
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_FALSE(nodes[0].text().contains(QStringLiteral("SECRET")));
  }
  // Internal entities stay references: no expansion into the text.
  auto laughs = XmlDocument::parse(
      "<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]><r>&b;</r>");
  // Declaring internal entities is no reason to refuse a document, so this one has to parse.
  ASSERT_TRUE(laughs);
  QList<XmlNode> nodes;
  ASSERT_TRUE(laughs->select("/r", {}, &nodes));
  EXPECT_LT(nodes.value(0).text().size(), 100 * 10);

  QString error;
  EXPECT_FALSE(XmlDocument::parse("", &error));
  EXPECT_FALSE(XmlDocument::parse("not xml at all", &error));
  EXPECT_FALSE(error.isEmpty());
  // Mismatched tags are an error; the reader does not repair them.
  EXPECT_FALSE(XmlDocument::parse("<r><unclosed></r>"));
  // The two tags add 3 + 4 = 7 bytes to a text that fills the limit by itself, so the document is
  // 7 bytes over.
  const QByteArray big = "<r>" + QByteArray(kMaxXmlDocumentBytes, 'x') + "</r>";
  EXPECT_FALSE(XmlDocument::parse(big, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("larger")));
}

TEST(XmlDocumentTest, EscapedTextReadsBackUnchanged) {
  const QString title = QStringLiteral("Tom & Jerry <live> \"quoted\" 'single' é\x01");
  // The same escaping serves both places: the double quotes must not end the attribute early, and
  // < and & must not start markup in the text.
  auto doc = XmlDocument::parse(("<r a=\"" + escapedXmlText(title) + "\">" + escapedXmlText(title) + "</r>").toUtf8());
  ASSERT_TRUE(doc);
  QList<XmlNode> nodes;
  ASSERT_TRUE(doc->select("/r", {}, &nodes));
  // XML 1.0 has no way to write U+0001, not even as a character reference, so it is dropped while
  // the rest comes back.
  const QString expected = QStringLiteral("Tom & Jerry <live> \"quoted\" 'single' é");  // the control character goes
  EXPECT_EQ(nodes[0].text(), expected);
  EXPECT_EQ(nodes[0].attribute("a"), expected);
}

class StreamedBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    client.setCaCertificates(server.caCertificates());
    server.script("/up", {.status = 201, .body = "ok"});
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("movie"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 786432 counters of 4 bytes make 3 MiB in which no two words are alike, so a lost, repeated
    // or swapped block shows up in the comparison.
    for (int i = 0; i < 3 * 1024 * 1024 / 4; ++i) content.append(reinterpret_cast<const char*>(&i), 4);
    file.write(content);
  }
  TestHttpServer server;
  HttpClient client;
  QTemporaryDir dir;
  QString path;
  QByteArray content;
};

TEST_F(StreamedBodyTest, TextAndFileArriveByteExactWithTheirLength) {
  // Shared, because the request is given the same pointer as its body device.
  auto body = std::make_shared<StreamedBody>();
  body->appendData("--B\nhead\n\n");
  ASSERT_TRUE(body->appendFile(path));
  body->appendData("\n--B--");
  ASSERT_TRUE(body->open(QIODevice::ReadOnly));
  const QByteArray expected = "--B\nhead\n\n" + content + "\n--B--";
  // The length is known before anything is sent: 10 bytes of text, 3145728 of the file and 6 of
  // text make 3145744.
  EXPECT_EQ(body->size(), expected.size());

  qint64 lastSent = 0, total = 0;
  int reports = 0;
  bool done = false;
  int status = 0;
  HttpHandlers h;
  h.uploadProgress = [&](qint64 sent, qint64 all) {
    // Progress may stand still between two reports but must not go back.
    EXPECT_GE(sent, lastSent);
    lastSent = sent;
    total = all;
    ++reports;
  };
  h.finished = [&](const HttpResponse& r, const QByteArray&) {
    status = r.status;
    done = true;
  };
  // A failure ends the wait as well; the status then stays 0 and the check for 201 reports it.
  h.failed = [&](const NetError&) { done = true; };
  auto transfer = client.start({.url = server.url(QStringLiteral("/up")), .method = "POST", .bodyDevice = body}, h);
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(status, 201);
  ASSERT_EQ(server.requests().size(), 1);
  const auto& request = server.requests()[0];
  EXPECT_EQ(request.header("Content-Length"), QByteArray::number(expected.size()));
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of both bodies.
  EXPECT_TRUE(request.body == expected) << "the body differs";
  EXPECT_GT(reports, 0);
  EXPECT_EQ(lastSent, expected.size());
  EXPECT_EQ(total, expected.size());
}

TEST_F(StreamedBodyTest, AFileThatComesUpShortFailsTheRequest) {
  auto body = std::make_shared<StreamedBody>();
  body->appendData("head");
  ASSERT_TRUE(body->appendFile(path));
  ASSERT_TRUE(body->open(QIODevice::ReadOnly));
  // The body has announced 4 + 3145728 bytes by now, but can deliver no more than 4 + 1000.
  ASSERT_TRUE(QFile::resize(path, 1000));  // shortened after its length was taken
  bool failed = false, done = false;
  HttpHandlers h;
  h.finished = [&](const HttpResponse&, const QByteArray&) { done = true; };
  // Both endings set done, so a wrong success is caught at once instead of running into the time
  // limit.
  h.failed = [&](const NetError&) { failed = done = true; };
  auto transfer = client.start({.url = server.url(QStringLiteral("/up")), .method = "POST", .bodyDevice = body}, h);
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_TRUE(failed);
  EXPECT_EQ(server.requestCount("/up"), 0) << "a short body was taken as a whole one";

  QString error;
  StreamedBody missing;
  // A file that does not exist is refused when it is added, with a message, before there is any
  // request.
  EXPECT_FALSE(missing.appendFile(dir.filePath(QStringLiteral("none")), &error));
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace

namespace {

// A streamed request is one exchange of its own: each way the server may answer ends it once.
TEST_F(StreamedBodyTest, EveryAnswerEndsTheExchangeOnce) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    bool trusted;
    int status;  // 0: fails
    QByteArray body;
  };
  // Two of these differ in how the end is known: without a Content-Length the closing connection
  // completes the answer, while 100 bytes out of an announced 5000 are a failure. The redirect is
  // handed over as the answer and not followed.
  const std::vector<Case> cases = {
      {"answer", {.status = 201, .body = "<entry/>"}, true, 201, "<entry/>"},
      {"answer until the connection closes", {.status = 200, .body = "till close", .omitContentLength = true}, true, 200, "till close"},
      {"error status", {.status = 500, .body = "broken"}, true, 500, "broken"},
      {"redirect is final", {.status = 302, .redirectTo = "https://127.0.0.1:1/elsewhere"}, true, 302, ""},
      {"dropped", {.closeWithoutReply = true}, true, 0, ""},
      {"dropped mid-answer", {.status = 200, .body = QByteArray(5000, 'x'), .abortAfterBodyBytes = 100}, true, 0, ""},
      {"untrusted certificate", {.status = 201, .body = "x"}, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.script("/up", c.reply);
    // One client serves all the cases, so the empty list has to take back the trust that the
    // earlier ones gave it.
    client.setCaCertificates(c.trusted ? server.caCertificates() : QList<QSslCertificate>{});
    // Each case opens a fresh body, since the one before may have been read to any point.
    auto body = std::make_shared<StreamedBody>();
    ASSERT_TRUE(body->appendFile(path));
    ASSERT_TRUE(body->open(QIODevice::ReadOnly));
    // Counters and not flags, so that an ending reported twice is seen. After a failure the status
    // stays 0 and the received body empty, which is what the failing cases expect.
    int finished = 0, failed = 0, status = 0;
    QByteArray received;
    HttpHandlers h;
    h.finished = [&](const HttpResponse& r, const QByteArray& b) {
      ++finished;
      status = r.status;
      received = b;
    };
    h.failed = [&](const NetError& e) {
      ++failed;
      EXPECT_FALSE(e.description.isEmpty());
    };
    auto transfer = client.start({.url = server.url(QStringLiteral("/up?x=%2F")), .method = "PUT", .bodyDevice = body}, h);
    // Waits for the first ending, then drains the event loop before counting.
    ASSERT_TRUE(waitFor([&] { return finished + failed > 0; }));
    drainEvents();
    EXPECT_EQ(finished + failed, 1);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(received, c.body);
    // With the certificate refused no request reaches the server, so there is none to look at. The
    // dropped cases are checked too: the server reads the request before it hangs up.
    if (c.trusted) {
      ASSERT_FALSE(server.requests().isEmpty());
      // The %2F must arrive as it was written; decoded to a slash it would be a different target.
      EXPECT_EQ(server.requests().last().target, "/up?x=%2F");
      EXPECT_EQ(server.requests().last().method, "PUT");
      EXPECT_EQ(server.requests().last().header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
    }
    // Holds after every kind of ending, failures included.
    EXPECT_FALSE(transfer->isRunning());
  }
}

}  // namespace
