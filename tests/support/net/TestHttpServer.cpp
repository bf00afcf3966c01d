/*
 * Answers HTTP requests on a loopback port from replies scripted per path, and records each
 * complete request. Everything runs on the Qt event loop, so a test has to keep that loop turning
 * for the server to make progress. accept() gives a socket its Connection, onReadable() gathers
 * head and body and picks the reply, answer() writes the reply's head, and pump() streams the
 * body, called again whenever the socket has written something. A connection serves one request.
 * The handlers hold raw Connection pointers, which stay valid because connections_ keeps its
 * entries until the destructor.
 */
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>

namespace tvx::test {

namespace {

constexpr qint64 kChunk = 256 * 1024;
// pump() stops queueing once this much waits in the socket, so a large body file is never held in
// memory whole. The check comes before each write, so the queue can pass the mark by up to one
// chunk.
constexpr qint64 kInFlight = 1024 * 1024;

struct Credentials {
  QTemporaryDir dir;
  QString certPath, keyPath, error;
  QSslCertificate cert;
  QSslKey key;
};

// One self-signed certificate for 127.0.0.1 per process, made with the openssl tool.
Credentials& credentials() {
  // Built on the first call and then kept, failure included: after an openssl error later calls
  // return the same error without running the tool again.
  static Credentials* c = [] {
    auto* made = new Credentials;
    made->certPath = made->dir.filePath(QStringLiteral("server-cert.pem"));
    made->keyPath = made->dir.filePath(QStringLiteral("server-key.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), made->keyPath, QStringLiteral("-out"), made->certPath,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // With its input closed, openssl cannot sit waiting for an answer to a prompt.
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
      made->error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAll());
      return made;
    }
    QFile certFile(made->certPath), keyFile(made->keyPath);
    if (certFile.open(QIODevice::ReadOnly)) made->cert = QSslCertificate(&certFile, QSsl::Pem);
    if (keyFile.open(QIODevice::ReadOnly)) made->key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
    if (made->cert.isNull() || made->key.isNull()) made->error = QStringLiteral("the made certificate could not be read");
    return made;
  }();
  // The folder goes when the process ends normally.
  static const bool removedAtExit = [] { return std::atexit([] { delete c; }) == 0; }();
  (void)removedAtExit;
  return *c;
}

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// The state of one request and its reply. While reading, headParsed separates the head from the
// body and answered marks the request complete; after that the body fields track what is still to
// be sent. The socket deletes itself after disconnecting, which turns the QPointer null, so
// handlers test it first.
struct TestHttpServer::Connection {
  QPointer<QTcpSocket> socket;
  QByteArray buffer;
  bool headParsed = false;
  RecordedRequest request;
  // Stays 0 without a Content-Length header, which makes the request complete at its blank line.
  qint64 bodyExpected = 0;
  bool answered = false;
  bool held = false;
  // Body streaming.
  std::unique_ptr<QFile> file;
  QByteArray pendingBody;
  qint64 bodyLeft = 0;
  qint64 abortAfter = -1;  // body bytes still allowed before the connection drops; -1 none
  qint64 holdAfter = -1;   // body bytes still sent before the transfer stalls; -1 none
};

// The first match wins, and an absent header looks the same as an empty one.
QByteArray RecordedRequest::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

TestHttpServer::TestHttpServer(Mode mode) : mode_(mode) {}

TestHttpServer::~TestHttpServer() {
  // Sockets are aborted while their Connection still exists, since the signal handlers point to
  // it.
  for (auto& c : connections_)
    if (c->socket) c->socket->abort();
  connections_.clear();
}

QString TestHttpServer::certificatePath() { return credentials().certPath; }
QString TestHttpServer::keyPath() { return credentials().keyPath; }

bool TestHttpServer::listen() {
  if (mode_ == Mode::Tls) {
    Credentials& c = credentials();
    if (!c.error.isEmpty()) {
      error_ = c.error;
      return false;
    }
    auto ssl = std::make_unique<QSslServer>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(c.cert);
    config.setPrivateKey(c.key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients are not asked for certificates
    ssl->setSslConfiguration(config);
    server_ = std::move(ssl);
  } else {
    server_ = std::make_unique<QTcpServer>();
  }
  // For QSslServer this signal comes after the TLS handshake, so accept() gets sockets that are
  // ready for HTTP.
  QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] { accept(); });
  // Port 0 lets the system pick a free port, so url() is usable only after this succeeds.
  if (!server_->listen(QHostAddress::LocalHost, 0)) {
    error_ = server_->errorString();
    return false;
  }
  return true;
}

quint16 TestHttpServer::port() const { return server_ ? server_->serverPort() : 0; }

QUrl TestHttpServer::url(const QString& path) const {
  return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                  .arg(mode_ == Mode::Tls ? QStringLiteral("https") : QStringLiteral("http"))
                  .arg(port())
                  .arg(path));
}

// The certificate is self-signed, so a client that trusts this list accepts the server.
QList<QSslCertificate> TestHttpServer::caCertificates() const {
  if (mode_ != Mode::Tls || credentials().cert.isNull()) return {};
  return {credentials().cert};
}

void TestHttpServer::script(const QByteArray& path, const ScriptedReply& reply) { scripts_[path] = {reply}; }

void TestHttpServer::scriptSequence(const QByteArray& path, const QList<ScriptedReply>& replies) {
  scripts_[path] = replies;
}

void TestHttpServer::clearScripts() { scripts_.clear(); }

int TestHttpServer::requestCount(const QByteArray& path) const {
  int n = 0;
  for (const auto& r : requests_) n += r.path == path ? 1 : 0;
  return n;
}

bool TestHttpServer::waitForRequests(int count, int timeoutMs) {
  // Events are processed during the wait because the server's own handlers need this loop. A
  // request counts once its body has fully arrived, even if its reply is delayed or held.
  QDeadlineTimer deadline(timeoutMs);
  while (requests_.size() < count && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  return requests_.size() >= count;
}

// Connections whose client has gone drop out of the count, as their socket pointer is null.
int TestHttpServer::heldConnections() const {
  int n = 0;
  for (const auto& c : connections_) n += (c->held && c->socket) ? 1 : 0;
  return n;
}

ScriptedReply TestHttpServer::replyFor(const QByteArray& path) {
  auto it = scripts_.find(path);
  if (it == scripts_.end() || it->isEmpty()) {
    ScriptedReply missing;
    missing.status = 404;
    missing.body = "not found";
    return missing;
  }
  // The last reply is never used up: with 500 then 200 scripted, the first request gets 500 and
  // all later ones get 200.
  if (it->size() > 1) return it->takeFirst();
  return it->first();
}

void TestHttpServer::accept() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    auto c = std::make_shared<Connection>();
    c->socket = socket;
    connections_.append(c);
    Connection* raw = c.get();
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadable(raw); });
    QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this, raw] { pump(raw); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes that came before the connect above may not be announced again, so they are read now.
    if (socket->bytesAvailable() > 0) onReadable(raw);
  }
}

void TestHttpServer::onReadable(Connection* c) {
  if (!c->socket || c->answered) return;
  if (!c->headParsed) {
    c->buffer.append(c->socket->readAll());
    // The head may arrive in pieces; they collect in the buffer until the blank line shows up.
    const qsizetype end = c->buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    RecordedRequest& request = c->request;
    const QList<QByteArray> lines = c->buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    // Scripts and counts go by the path without its query: /a?x=1 is looked up as /a.
    request.path =
        request.target.left(request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      const QByteArray name = line.left(colon).trimmed(), value = line.mid(colon + 1).trimmed();
      request.headers.append({name, value});
      if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) c->bodyExpected = value.toLongLong();
    }
    c->headParsed = true;
    const QByteArray rest = c->buffer.mid(end + 4);
    c->buffer.clear();
    // Such a client holds its body back until told to go on. If body bytes came with the head, it
    // is not waiting.
    if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 && rest.isEmpty())
      c->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    // Bytes beyond the declared length are ignored: with Content-Length 5 and 8 bytes after the
    // blank line, 5 are taken.
    const qint64 take = std::min<qint64>(rest.size(), c->bodyExpected);
    c->request.bodyLength = take;
    if (keepBodies_) c->request.body = rest.left(take);
  } else {
    // The body: kept or counted as it arrives, never searched again, read through one buffer.
    static thread_local QByteArray buffer(kChunk, '\0');
    while (c->request.bodyLength < c->bodyExpected) {
      const qint64 n = c->socket->read(buffer.data(), std::min<qint64>(kChunk, c->bodyExpected - c->request.bodyLength));
      if (n <= 0) break;
      c->request.bodyLength += n;
      if (keepBodies_) c->request.body.append(buffer.constData(), n);
    }
  }
  if (c->request.bodyLength < c->bodyExpected) return;  // the body is still arriving
  // Set before any delay, so that further incoming data cannot record the request or answer it a
  // second time.
  c->answered = true;
  const RecordedRequest request = c->request;
  requests_.append(request);
  const ScriptedReply reply = replyFor(request.path);
  if (reply.delayMs > 0) {
    // The client may leave during the delay, and then nothing is answered. Having the server as
    // the timer's context cancels the call if the server is destroyed first.
    QPointer<QTcpSocket> socket = c->socket;
    QTimer::singleShot(reply.delayMs, this, [this, c, socket, reply] {
      if (socket) answer(c, reply);
    });
  } else {
    answer(c, reply);
  }
}

void TestHttpServer::answer(Connection* c, const ScriptedReply& reply) {
  if (reply.hold) {
    c->held = true;
    return;
  }
  if (reply.closeWithoutReply) {
    c->socket->abort();
    return;
  }
  int status = reply.status;
  QList<QPair<QByteArray, QByteArray>> headers = reply.headers;
  if (!reply.redirectTo.isEmpty()) {
    // A redirect needs a 3xx status: 200 becomes 302, while a scripted 307 stays.
    if (status < 300 || status >= 400) status = 302;
    headers.append({"Location", reply.redirectTo});
  }
  qint64 bodySize = reply.body.size();
  if (!reply.bodyFile.isEmpty()) {
    c->file = std::make_unique<QFile>(reply.bodyFile);
    if (!c->file->open(QIODevice::ReadOnly)) {
      c->file.reset();
      // A body file that cannot be opened turns the reply into a 500 with an empty body.
      status = 500;
      bodySize = 0;
    } else {
      bodySize = c->file->size();
    }
  } else {
    c->pendingBody = reply.body;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  // Without the length, the client can tell the end of the body only by the connection closing.
  if (!reply.omitContentLength) head += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
  head += "Connection: close\r\n\r\n";
  c->bodyLeft = bodySize;
  c->abortAfter = reply.abortAfterBodyBytes;
  c->holdAfter = reply.holdAfterBodyBytes;
  c->socket->write(head);
  pump(c);
}

void TestHttpServer::pump(Connection* c) {
  // The interim 100 Continue also triggers bytesWritten. Without the answered test, that call
  // would find nothing left to send and close the connection while the request body is still
  // coming.
  if (!c->socket || !c->answered || c->held) return;
  while (c->bodyLeft > 0 && c->socket->bytesToWrite() < kInFlight) {
    qint64 n = std::min(kChunk, c->bodyLeft);
    // The limits cut the chunk to the exact byte. For a 1000-byte body with abortAfter 300, the
    // first round sends 300 and the next finds n at 0 and stops, with 700 bytes unsent.
    if (c->abortAfter >= 0) n = std::min(n, c->abortAfter);
    if (c->holdAfter >= 0) n = std::min(n, c->holdAfter);
    if (n == 0) break;
    QByteArray chunk;
    if (c->file) {
      chunk = c->file->read(n);
      // The file gave less than its size promised, so the rest is given up and the connection can
      // close.
      if (chunk.isEmpty()) {
        c->bodyLeft = 0;
        break;
      }
    } else {
      chunk = c->pendingBody.left(n);
      c->pendingBody.remove(0, chunk.size());
    }
    c->socket->write(chunk);
    c->bodyLeft -= chunk.size();
    if (c->abortAfter >= 0) c->abortAfter -= chunk.size();
    if (c->holdAfter >= 0) c->holdAfter -= chunk.size();
  }
  // Tested before the abort, so when both limits run out together the transfer stalls and the
  // connection stays open. A limit of 0 stalls right after the head.
  if (c->holdAfter == 0) {
    c->held = true;
    return;
  }
  if (c->abortAfter == 0) {
    // What was written still goes out; then the connection ends short of the promised body.
    c->bodyLeft = 0;
    c->abortAfter = -1;
    c->socket->disconnectFromHost();
    return;
  }
  // Closes only when the socket's queue is empty; until then the next bytesWritten leads back
  // here.
  if (c->bodyLeft == 0 && c->socket->bytesToWrite() == 0) c->socket->disconnectFromHost();
}

}  // namespace tvx::test
