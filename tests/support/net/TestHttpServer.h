#pragma once
// A loopback HTTP or HTTPS server for tests: it records every request and answers by script.
//
//   tvx::test::TestHttpServer server;                        // HTTPS on 127.0.0.1, a free port
//   ASSERT_TRUE(server.listen()) << server.errorString();
//   server.script("/check", {.status = 200, .body = "..."});
//   client.setCaCertificates(server.caCertificates());       // trust it; TLS errors stay errors
//   ... client requests server.url("/check") ...
//   server.waitForRequests(1);
//   server.requests()[0].body
//
// The TLS certificate (for the address 127.0.0.1) is made once per process with the openssl
// tool in a temporary folder. Replies are per path (the request target without its query): a
// path with several scripted replies answers them in turn and repeats the last; an unscripted
// path answers 404. The server runs on the thread that created it. A request that asks for
// "Expect: 100-continue" gets the interim answer before its body.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace tvx::test {

struct ScriptedReply {
  int status = 200;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  QString bodyFile;           // the body is streamed from this file instead (large bodies)
  QByteArray redirectTo;      // a Location header; the status becomes 302 unless it is 3xx
  int delayMs = 0;            // wait this long (event-loop time) before answering
  bool hold = false;          // never answer; the connection stays open (time-out tests)
  bool closeWithoutReply = false;  // drop the connection as soon as the request is read
  qint64 abortAfterBodyBytes = -1;  // drop the connection after this many body bytes (0: after the headers)
  qint64 holdAfterBodyBytes = -1;   // send this many body bytes, then nothing more (a stalled transfer)
  bool omitContentLength = false;   // no Content-Length: the body ends with the connection
};

struct RecordedRequest {
  QByteArray method;
  QByteArray target;  // as sent, with the query
  QByteArray path;    // without the query
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;        // empty when the server discards bodies
  qint64 bodyLength = 0;  // bytes of the body received
  QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when absent
};

class TestHttpServer : public QObject {
 public:
  enum class Mode { Tls, Plain };
  explicit TestHttpServer(Mode mode = Mode::Tls);
  ~TestHttpServer() override;

  // Listens on 127.0.0.1 at a free port; false (and errorString) when it cannot.
  bool listen();
  QString errorString() const { return error_; }
  quint16 port() const;
  // "https://127.0.0.1:<port><path>" (http for a plain server).
  QUrl url(const QString& path) const;
  // The certificate a client must trust to reach this server (empty for a plain server).
  QList<QSslCertificate> caCertificates() const;
  // The PEM files of the certificate and its key (for tools such as curl: --cacert).
  static QString certificatePath();
  static QString keyPath();

  void script(const QByteArray& path, const ScriptedReply& reply);
  void scriptSequence(const QByteArray& path, const QList<ScriptedReply>& replies);
  void clearScripts();
  // Request bodies are counted, not kept (uploads of any size); on by default: kept.
  void setKeepRequestBodies(bool keep) { keepBodies_ = keep; }

  const QList<RecordedRequest>& requests() const { return requests_; }
  int requestCount(const QByteArray& path) const;
  // Serves events until `count` requests have arrived in all; false after `timeoutMs`.
  bool waitForRequests(int count, int timeoutMs = 10000);
  // Connections whose reply is held (ScriptedReply::hold).
  int heldConnections() const;

 private:
  struct Connection;
  void accept();
  void onReadable(Connection* c);
  void answer(Connection* c, const ScriptedReply& reply);
  void pump(Connection* c);
  ScriptedReply replyFor(const QByteArray& path);

  Mode mode_;
  bool keepBodies_ = true;
  std::unique_ptr<QTcpServer> server_;
  QString error_;
  QHash<QByteArray, QList<ScriptedReply>> scripts_;
  QList<RecordedRequest> requests_;
  QList<std::shared_ptr<Connection>> connections_;
};

}  // namespace tvx::test
