/*
 * Runs one HTTP/1.1 request over its own TLS socket, writing the body from a device and parsing
 * the answer by hand. Once the connection is encrypted the head is queued, and each report of
 * written bytes then calls the pump, which tops up the socket's queue from the device. Incoming
 * bytes gather in one buffer that the parser consumes, even while the body is still going out.
 * Success, failure and cancellation all pass through the same stop step, which clears the running
 * flag. Code that has called a handler checks that flag before going on.
 */
#include "platform/net/StreamedUpload.h"

#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include "platform/foundation/Clock.h"
#include "platform/net/IdleDeadline.h"
#include "platform/net/TransferErrors.h"

namespace tvx::net {

namespace {

constexpr qint64 kChunk = 512 * 1024;          // read from the body device at a time
constexpr qint64 kInFlight = 4 * 1024 * 1024;  // plain and encrypted bytes queued on the socket
constexpr qsizetype kMaxHeadBytes = 64 * 1024;  // a response head larger than this is refused

// Translates socket errors into the QNetworkReply codes that NetError carries; a value without a
// case of its own becomes UnknownNetworkError.
int networkErrorOf(QAbstractSocket::SocketError e) {
  switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError: return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::NetworkError: return QNetworkReply::UnknownNetworkError;
    default: return QNetworkReply::UnknownNetworkError;
  }
}

class StreamedUpload : public QObject, public HttpTransfer, public std::enable_shared_from_this<StreamedUpload> {
 public:
  // length_ is declared after request_, so it is initialised from the member and not from the
  // parameter that was just moved out. The body device must be set by then.
  StreamedUpload(HttpRequest request, HttpHandlers handlers)
      : request_(std::move(request)), handlers_(std::move(handlers)), length_(request_.bodyDevice->size()) {}
  ~StreamedUpload() override { stop(); }

  void cancel() override { stop(); }
  bool isRunning() const override { return running_; }

  // Needs a shared_ptr to own the object already, because weak_from_this() is used below.
  void begin(const QList<QSslCertificate>& ca) {
    running_ = true;
    const QUrl& url = request_.url;
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty()) {
      const NetError error = notHttpsError(url);
      // Reported from the event loop, so the caller holds the transfer before failed runs. With
      // this object as context, the call is dropped if the transfer is destroyed first.
      QTimer::singleShot(0, this, [this, error] { fail(error); });
      return;
    }
    socket_ = new QSslSocket(this);
    socket_->setSslConfiguration(verifyingTls(ca));
    // TLS errors are never ignored: the handshake fails and errorOccurred follows.
    connect(socket_, &QSslSocket::encrypted, this, [this] { sendHead(); });
    connect(socket_, &QSslSocket::bytesWritten, this, [this](qint64) { pump(); });
    connect(socket_, &QSslSocket::encryptedBytesWritten, this, [this](qint64) { pump(); });
    connect(socket_, &QSslSocket::readyRead, this, [this] { onReadable(); });
    connect(socket_, &QSslSocket::disconnected, this, [this] { onClosed(); });
    connect(socket_, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) { onSocketError(e); });
    buffer_.resize(kChunk);
    socket_->connectToHostEncrypted(url.host(), quint16(url.port(443)));
    // A strong reference here would keep the transfer alive after the caller dropped it, and
    // dropping it is meant to cancel. The limit starts now, so connecting and the TLS handshake
    // count against it too.
    std::weak_ptr<StreamedUpload> weak = weak_from_this();
    idle_.start(request_.timeout, [weak] {
      if (auto self = weak.lock()) self->fail(timeoutError());
    });
  }

 private:
  void touch() { idle_.touch(); }

  void sendHead() {
    touch();
    const QUrl& url = request_.url;
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty()) target = "/";
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    // A colon in the host means an IPv6 literal, which needs brackets so that its colons are not
    // taken for the port separator.
    if (host.contains(':')) host = '[' + host + ']';
    if (url.port(443) != 443) host += ':' + QByteArray::number(url.port());
    QByteArray head = request_.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool connectionGiven = false;
    // The caller's Host and Content-Length are dropped because this function writes its own; a
    // second, different length would leave the end of the body ambiguous.
    for (const auto& [name, value] : request_.headers) {
      if (name.compare("Host", Qt::CaseInsensitive) == 0 || name.compare("Content-Length", Qt::CaseInsensitive) == 0)
        continue;
      connectionGiven |= name.compare("Connection", Qt::CaseInsensitive) == 0;
      head += name + ": " + value + "\r\n";
    }
    if (!connectionGiven) head += "Connection: close\r\n";
    head += "Content-Length: " + QByteArray::number(length_) + "\r\n\r\n";
    socket_->write(head);
    // Set once the head is queued, so no body byte can go ahead of it.
    headSent_ = true;
    pump();
  }

  void pump() {
    touch();
    // flush() below may report written bytes at once, which calls here again.
    if (!running_ || !headSent_ || !socket_ || pumping_) return;
    // Handlers and socket signals below may drop the caller's last reference. Since keep is
    // declared before done, the flag is reset while the object still exists.
    auto keep = shared_from_this();
    pumping_ = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{pumping_};
    // The limit is checked before each read, so a queue just under 4 MiB still takes one more
    // piece of up to 512 KiB.
    while (running_ && socket_ && !bodyDone_ && socket_->bytesToWrite() + socket_->encryptedBytesToWrite() < kInFlight) {
      // Capped by what is left of the promised length, so the body never overruns its
      // Content-Length.
      const qint64 n = request_.bodyDevice->read(buffer_.data(), std::min<qint64>(kChunk, length_ - queued_));
      // No bytes before the promised length counts as a failure as well: the server would
      // otherwise wait for the rest.
      if (n < 0 || (n == 0 && queued_ < length_)) {
        fail(makeError(QNetworkReply::UnknownContentError,
                       QStringLiteral("The request body could not be read: %1").arg(request_.bodyDevice->errorString())));
        return;
      }
      if (n > 0) {
        socket_->write(buffer_.constData(), n);
        queued_ += n;
      }
      if (queued_ >= length_) bodyDone_ = true;
      // Encrypted and handed to the system now, not in a later pass of the event loop: the
      // connection never waits for the loop.
      socket_->flush();
    }
    // Signals raised by the flush may have ended the transfer.
    if (!running_ || !socket_) return;
    // Sent: what the socket took beyond what it still holds unencrypted.
    const qint64 sent = std::max<qint64>(0, queued_ - socket_->bytesToWrite());
    if (sent > reported_ && handlers_.uploadProgress) {
      reported_ = sent;
      handlers_.uploadProgress(sent, length_);
    }
  }

  void onReadable() {
    touch();
    if (!running_ || !socket_) return;
    auto keep = shared_from_this();
    in_ += socket_->readAll();
    parse();
  }

  // Works through in_ as far as it goes and returns when more input is needed, leaving an
  // incomplete head or chunk size line in place for the next call.
  void parse() {
    while (running_) {
      if (!responded_) {
        const qsizetype end = in_.indexOf("\r\n\r\n");
        if (end < 0) {
          if (in_.size() > kMaxHeadBytes) fail(makeError(QNetworkReply::ProtocolFailure, QStringLiteral("The response head is too large.")));
          return;
        }
        const QList<QByteArray> lines = in_.left(end).split('\n');
        in_.remove(0, end + 4);
        const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int code = status.value(1).toInt(&ok);
        if (!status.value(0).startsWith("HTTP/1.") || !ok) {
          fail(makeError(QNetworkReply::ProtocolFailure, QStringLiteral("The server sent no HTTP response.")));
          return;
        }
        // responded_ stays false, so the loop looks for the next head in the bytes that follow.
        if (code >= 100 && code < 200) continue;  // an interim answer (100 Continue)
        response_.status = code;
        response_.url = request_.url;
        for (qsizetype i = 1; i < lines.size(); ++i) {
          const QByteArray line = lines[i].trimmed();
          const qsizetype colon = line.indexOf(':');
          if (colon <= 0) continue;
          response_.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const QByteArray length = response_.header("Content-Length");
        chunked_ = response_.header("Transfer-Encoding").toLower().contains("chunked");
        // Chunked coding takes precedence over a Content-Length, which is then ignored.
        response_.expectedLength = !chunked_ && !length.isEmpty() ? length.toLongLong() : -1;
        // From here remaining_ counts the body bytes still due; -1 means that, unless the body is
        // chunked, it runs until the connection closes.
        remaining_ = response_.expectedLength;
        response_.suggestedFileName = fileNameFromContentDisposition(response_.header("Content-Disposition"));
        if (response_.suggestedFileName.isEmpty()) response_.suggestedFileName = response_.url.fileName();
        responded_ = true;
        if (handlers_.response) handlers_.response(response_);
        if (!running_) return;
        // These answers carry no body whatever length they announce, so the length branch below
        // finishes without waiting for one.
        if (code == 204 || code == 304 || request_.method == "HEAD") remaining_ = 0;
      }
      if (chunked_) {
        if (chunkLeft_ == 0) {
          const qsizetype eol = in_.indexOf("\r\n");
          if (eol < 0) return;
          bool ok = false;
          // The size is hexadecimal and anything after a semicolon is dropped: "1a;x=y" gives 26.
          const qint64 size = in_.left(eol).split(';').value(0).trimmed().toLongLong(&ok, 16);
          if (!ok || size < 0) {
            fail(makeError(QNetworkReply::ProtocolFailure, QStringLiteral("The response's chunks are malformed.")));
            return;
          }
          if (size == 0) {
            finish();
            return;
          }
          in_.remove(0, eol + 2);
          chunkLeft_ = size + 2;  // the data and its line end
        }
        const qint64 take = std::min<qint64>(chunkLeft_, in_.size());
        if (take == 0) return;
        // Keeps the line end out of the data. For a chunk of 5 bytes chunkLeft_ is 7; if 6 bytes
        // are here, 5 are delivered and the carriage return is discarded, and the last byte is
        // discarded when it arrives.
        const qint64 data = std::min<qint64>(take, std::max<qint64>(0, chunkLeft_ - 2));
        if (data > 0 && !deliver(in_.left(data))) return;
        in_.remove(0, take);
        chunkLeft_ -= take;
        continue;
      }
      if (remaining_ >= 0) {
        // Bytes beyond the announced length are not delivered.
        const qint64 take = std::min<qint64>(remaining_, in_.size());
        if (take > 0 && !deliver(in_.left(take))) return;
        in_.remove(0, take);
        remaining_ -= take;
        if (remaining_ == 0) finish();
        return;
      }
      // Until the connection closes.
      if (!in_.isEmpty() && !deliver(in_)) return;
      in_.clear();
      return;
    }
  }

  // Returns false once the transfer has ended, through the size limit or a handler that cancelled;
  // the parser must then stop at once.
  bool deliver(const QByteArray& piece) {
    received_ += piece.size();
    if (handlers_.data) {
      handlers_.data(piece);
    } else if (request_.maxCollectedBytes >= 0 && body_.size() + piece.size() > request_.maxCollectedBytes) {
      fail(makeError(QNetworkReply::UnknownContentError, QStringLiteral("The response is too large.")));
      return false;
    } else {
      body_.append(piece);
    }
    if (running_ && handlers_.progress) handlers_.progress(received_, response_.expectedLength);
    return running_;
  }

  void onClosed() {
    if (!running_) return;
    auto keep = shared_from_this();
    // Bytes that arrived just before the close may complete the response, so they are parsed
    // before the close is judged.
    if (socket_ && socket_->bytesAvailable() > 0) onReadable();
    if (!running_) return;
    // Only a body with neither chunks nor a length ends properly by closing; in the other cases
    // something is still missing.
    if (responded_ && !chunked_ && remaining_ < 0) {
      finish();
      return;
    }
    fail(makeError(QNetworkReply::RemoteHostClosedError,
                   responded_ ? QStringLiteral("The server closed the connection before the response ended.")
                              : QStringLiteral("The server closed the connection without answering.")));
  }

  void onSocketError(QAbstractSocket::SocketError e) {
    if (!running_) return;
    if (e == QAbstractSocket::RemoteHostClosedError) {
      onClosed();
      return;
    }
    fail(makeError(networkErrorOf(e), socket_ ? socket_->errorString() : QString()));
  }

  void finish() {
    if (!running_) return;
    auto keep = shared_from_this();
    // Stopping before the handler runs means it sees isRunning() as false, and a cancel() from
    // inside it changes nothing. The same order holds in fail().
    stop();
    if (handlers_.finished) handlers_.finished(response_, body_);
    body_.clear();
  }

  void fail(const NetError& error) {
    if (!running_) return;
    auto keep = shared_from_this();
    stop();
    if (handlers_.failed) handlers_.failed(error);
  }

  // May run repeatedly: the destructor calls it again after a finished or cancelled transfer and
  // finds no socket.
  void stop() {
    running_ = false;
    idle_.stop();
    if (socket_) {
      QSslSocket* socket = socket_;
      socket_ = nullptr;
      // Disconnected before the abort, whose signals would otherwise come back into onClosed()
      // while the transfer is being stopped.
      socket->disconnect(this);
      socket->abort();
      // Not our child any more: the transfer may go from inside one of the socket's signals.
      socket->setParent(nullptr);
      socket->deleteLater();
    }
  }

  HttpRequest request_;
  HttpHandlers handlers_;
  const qint64 length_;
  QSslSocket* socket_ = nullptr;
  QByteArray buffer_;
  QByteArray in_;
  QByteArray body_;
  HttpResponse response_;
  qint64 queued_ = 0, reported_ = 0, received_ = 0;
  qint64 remaining_ = -1, chunkLeft_ = 0;
  bool running_ = false, pumping_ = false, headSent_ = false, bodyDone_ = false, responded_ = false, chunked_ = false;
  IdleDeadline idle_;
};

}  // namespace

std::shared_ptr<HttpTransfer> startStreamedUpload(const HttpRequest& request, HttpHandlers handlers,
                                                  const QList<QSslCertificate>& ca) {
  auto transfer = std::make_shared<StreamedUpload>(request, std::move(handlers));
  // Called after make_shared and not from the constructor, where no shared owner exists yet for
  // the idle timer's weak reference.
  transfer->begin(ca);
  return transfer;
}

}  // namespace tvx::net
