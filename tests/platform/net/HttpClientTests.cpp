// The HTTP client against the loopback test server: https only, redirect policies, HTTP
// statuses as responses, time-outs on the fake clock, dropped connections, cancelling, and the
// certificate check that is never skipped.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkReply>

#include "TestHttpServer.h"
#include "platform/foundation/Clock.h"
#include "platform/net/HttpClient.h"

using namespace tvx;
using namespace tvx::net;
using tvx::test::ScriptedReply;
using tvx::test::TestHttpServer;

namespace {

// What one transfer reported, in order.
struct Outcome {
  // A run of data callbacks leaves a single "data" here, so a test can compare the whole list
  // without knowing how the network cut up the body.
  QStringList events;  // "response 200", "data", "finished", "failed"
  HttpResponse response;
  QByteArray body;
  NetError error;
  // Starts at -1 so that no report at all can be told from a report of zero bytes.
  qint64 lastProgress = -1;
  bool done = false;
};

// The handlers keep a reference to the Outcome, so it has to outlive the transfer. Without
// streaming the data handler stays unset and the body is taken from the finished callback.
HttpHandlers record(Outcome& o, bool streaming = false) {
  HttpHandlers h;
  h.response = [&o](const HttpResponse& r) {
    o.events << QStringLiteral("response %1").arg(r.status);
    o.response = r;
  };
  if (streaming)
    h.data = [&o](const QByteArray& d) {
      if (o.events.isEmpty() || o.events.last() != QLatin1String("data")) o.events << QStringLiteral("data");
      o.body += d;
    };
  h.progress = [&o](qint64 received, qint64) { o.lastProgress = received; };
  h.finished = [&o](const HttpResponse&, const QByteArray& body) {
    o.events << QStringLiteral("finished");
    // A streamed body was already gathered piece by piece; an empty one given at the end must not
    // wipe it out.
    if (!body.isEmpty()) o.body = body;
    o.done = true;
  };
  h.failed = [&o](const NetError& e) {
    o.events << QStringLiteral("failed");
    o.error = e;
    o.done = true;
  };
  return h;
}

// Callbacks arrive through this thread's event loop, so waiting means turning it. The limit runs
// on real time, and therefore still ends the wait when a test has put a fake clock in place.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  // Asked once more, so a condition that came true in the last pass counts even if the deadline
  // passed meanwhile.
  return condition();
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    ASSERT_TRUE(plain.listen()) << plain.errorString().toStdString();
    // Without the test server's own certificates each https request here would fail in the
    // handshake.
    client.setCaCertificates(server.caCertificates());
  }
  // The handle is held until the transfer has ended, and being declared after the Outcome it is
  // destroyed before it. If the wait runs out, the test is marked failed and the partial Outcome
  // is still returned.
  Outcome run(HttpRequest request, bool streaming = false) {
    Outcome o;
    auto transfer = client.start(request, record(o, streaming));
    EXPECT_TRUE(waitFor([&] { return o.done; }));
    return o;
  }
  TestHttpServer server;
  TestHttpServer plain{TestHttpServer::Mode::Plain};
  HttpClient client;
};

TEST_F(HttpClientTest, PostSendsMethodHeadersAndBodyAndCollectsTheAnswer) {
  server.script("/check", {.status = 200, .body = "answer bytes", .headers = {{"Content-Type", "text/plain"}}});
  HttpRequest request{.url = server.url(QStringLiteral("/check?x=1")), .method = "POST",
                      .headers = {{"Content-Type", "text/xml"}}, .body = "<plist/>"};
  const Outcome o = run(request);
  EXPECT_EQ(o.events, (QStringList{"response 200", "finished"}));
  EXPECT_EQ(o.body, "answer bytes");
  // "answer bytes" is 6 + 1 + 5 = 12 bytes long.
  EXPECT_EQ(o.response.expectedLength, 12);
  // Asked for in lower case though the server sent "Content-Type": header names are matched
  // without regard to case.
  EXPECT_EQ(o.response.header("content-type"), "text/plain");
  ASSERT_EQ(server.requests().size(), 1);
  const auto& sent = server.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/check?x=1");
  EXPECT_EQ(sent.body, "<plist/>");
  EXPECT_EQ(sent.header("Content-Type"), "text/xml");
}

// An HTTP error status is still a complete exchange, so 404 and 500 end in "finished" just as 201
// does.
TEST_F(HttpClientTest, ErrorStatusesAreResponsesAndStreamedDataComesBetweenResponseAndEnd) {
  for (int status : {404, 500, 201}) {
    server.script("/s", {.status = status, .body = QByteArray(100000, 'x')});
    const Outcome o = run({.url = server.url(QStringLiteral("/s"))}, true);
    EXPECT_EQ(o.events, (QStringList{QStringLiteral("response %1").arg(status), "data", "finished"})) << status;
    EXPECT_EQ(o.body.size(), 100000) << status;
    EXPECT_EQ(o.lastProgress, 100000) << status;
  }
}

TEST_F(HttpClientTest, OnlyHttpsIsFetched) {
  plain.script("/x", {.status = 200, .body = "plain"});
  for (const QUrl& url : {plain.url(QStringLiteral("/x")), QUrl(QStringLiteral("file:///etc/passwd")), QUrl()}) {
    const Outcome o = run({.url = url});
    EXPECT_EQ(o.events, QStringList{"failed"}) << url.toString().toStdString();
    EXPECT_EQ(o.error.domain, QLatin1String(kNetworkErrorDomain));
  }
  // The plain server was listening and had an answer ready, so its empty log shows that the http
  // address was refused before a request went out.
  EXPECT_TRUE(plain.requests().isEmpty());
}

TEST_F(HttpClientTest, RedirectPolicies) {
  server.script("/target", {.status = 200, .body = "arrived"});
  plain.script("/target", {.status = 200, .body = "plain"});
  // No status is scripted, yet the Refuse case below expects 302: that is what the test server
  // sends for a redirect without one.
  server.script("/to-https", {.redirectTo = server.url(QStringLiteral("/target")).toEncoded()});
  server.script("/to-http", {.status = 301, .redirectTo = plain.url(QStringLiteral("/target")).toEncoded()});
  struct Case {
    const char* path;
    RedirectPolicy policy;
    QStringList events;
    QByteArray body;
    int targetRequests;
  } cases[] = {
      {"/to-https", RedirectPolicy::FollowHttps, {"response 200", "finished"}, "arrived", 1},
      {"/to-http", RedirectPolicy::FollowHttps, {"failed"}, "", 0},
      {"/to-https", RedirectPolicy::Refuse, {"response 302", "finished"}, "", 0},
  };
  for (const Case& c : cases) {
    // The server's log grows over all the cases, so each one counts the difference it made itself.
    const int before = server.requestCount("/target");
    const Outcome o = run({.url = server.url(QString::fromLatin1(c.path)), .redirects = c.policy});
    EXPECT_EQ(o.events, c.events) << c.path;
    EXPECT_EQ(o.body, c.body) << c.path;
    EXPECT_EQ(server.requestCount("/target") - before, c.targetRequests) << c.path;
    // After a followed redirect the response carries the address it ended at, not the one asked
    // for.
    if (c.policy == RedirectPolicy::FollowHttps && c.targetRequests == 1) {
      EXPECT_EQ(o.response.url, server.url(QStringLiteral("/target")));
    }
  }
  EXPECT_TRUE(plain.requests().isEmpty());
}

TEST_F(HttpClientTest, AServerThatStaysSilentTimesOutOnTheClock) {
  FakeClock clock;
  // The fake clock is in place before the transfer starts, so that the 30 second limit is measured
  // on it.
  ScopedClock scoped(clock);
  server.script("/slow", {.hold = true});
  Outcome o;
  auto transfer = client.start({.url = server.url(QStringLiteral("/slow")), .timeout = 30}, record(o));
  // Time is moved on once the server holds the request; the time-out then falls on a silent server
  // and not on a connection still being made.
  ASSERT_TRUE(waitFor([&] { return server.heldConnections() == 1; }));
  // The two steps close in on the limit of 30: at 29.9 nothing may have happened, at 30.1 the
  // request must fail. The pass of the event loop between them gives an early time-out the chance
  // to show.
  clock.advance(29.9);
  QCoreApplication::processEvents();
  EXPECT_FALSE(o.done);
  clock.advance(0.2);
  ASSERT_TRUE(waitFor([&] { return o.done; }));
  EXPECT_EQ(o.events, QStringList{"failed"});
  EXPECT_EQ(o.error.description, QStringLiteral("The request timed out."));
}

TEST_F(HttpClientTest, DroppedConnectionsFail) {
  const ScriptedReply drops[] = {{.closeWithoutReply = true}, {.body = QByteArray(50000, 'y'), .abortAfterBodyBytes = 1000}};
  for (const ScriptedReply& reply : drops) {
    server.script("/drop", reply);
    const Outcome o = run({.url = server.url(QStringLiteral("/drop"))}, true);
    ASSERT_FALSE(o.events.isEmpty());
    // The second reply breaks off after 1000 of its 50000 bytes, so a response and data may come
    // first; just the last event is fixed.
    EXPECT_EQ(o.events.last(), QStringLiteral("failed"));
    EXPECT_FALSE(o.error.description.isEmpty());
  }
}

TEST_F(HttpClientTest, ACollectedBodyHasALimit) {
  server.script("/huge", {.status = 200, .body = QByteArray(300000, 'h')});
  const Outcome refused = run({.url = server.url(QStringLiteral("/huge")), .maxCollectedBytes = 100000});
  // The response is reported before the body outgrows the limit, hence both events.
  EXPECT_EQ(refused.events, (QStringList{"response 200", "failed"}));
  EXPECT_EQ(refused.error.description, QStringLiteral("The response is too large."));
  // A body of exactly the limit is accepted.
  const Outcome fits = run({.url = server.url(QStringLiteral("/huge")), .maxCollectedBytes = 300000});
  EXPECT_EQ(fits.body.size(), 300000);
}

TEST_F(HttpClientTest, AnUntrustedCertificateIsAnErrorNotAWarning) {
  HttpClient untrusting;  // the system's certificates only: the test server's is not among them
  server.script("/x", {.status = 200, .body = "secret"});
  Outcome o;
  auto transfer = untrusting.start({.url = server.url(QStringLiteral("/x"))}, record(o));
  ASSERT_TRUE(waitFor([&] { return o.done; }));
  // The handshake fails before any HTTP is spoken, so no response event comes first.
  EXPECT_EQ(o.events, QStringList{"failed"});
  EXPECT_EQ(o.error.code, int(QNetworkReply::SslHandshakeFailedError));
  EXPECT_TRUE(o.body.isEmpty());
}

TEST_F(HttpClientTest, CancelInsideACallbackStopsEverything) {
  // Four megabytes, so that plenty is still to come when the first piece triggers the cancel.
  server.script("/big", {.body = QByteArray(4 * 1024 * 1024, 'z')});
  Outcome o;
  std::shared_ptr<HttpTransfer> transfer;
  HttpHandlers h = record(o, true);
  // Keeps the recording handler, which the replacement below calls before it cancels.
  auto inner = h.data;
  h.data = [&](const QByteArray& d) {
    inner(d);
    transfer->cancel();
    transfer.reset();  // dropping the last reference from inside the callback is safe too
  };
  // The data handler uses this variable, so the test relies on start() returning before the first
  // piece is delivered.
  transfer = client.start({.url = server.url(QStringLiteral("/big"))}, h);
  // A cancelled transfer reports no ending, so the wait looks at the dropped handle instead of at
  // done.
  ASSERT_TRUE(waitFor([&] { return !transfer; }));
  ASSERT_TRUE(server.waitForRequests(1));
  // Further passes let a late callback surface; the list must still end at the first "data".
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(o.events, (QStringList{"response 200", "data"}));
}

TEST(ContentDisposition, FileNames) {
  // The encoded filename* wins over filename, even when it stands first, and its %C3%AF is decoded
  // as UTF-8. A header without a name, or an empty one, gives an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"attachment; filename=\"update.tar.xz\"", "update.tar.xz"},
      {"attachment; filename=plain.bin", "plain.bin"},
      {"attachment; filename*=UTF-8''na%C3%AFve.txt; filename=\"naive.txt\"", "na\xc3\xafve.txt"},
      {"inline", ""},
      {"", ""},
  };
  for (const auto& [header, name] : cases) EXPECT_EQ(fileNameFromContentDisposition(header), QString::fromUtf8(name)) << header;
}

}  // namespace
