/*
 * Carries out https requests on Qt's network access and reports them through the caller's
 * handlers. HttpClient::start() makes a Transfer, whose begin() sends the request and connects the
 * reply's signals; from then on the event loop drives it through response, body pieces and end.
 * Each ending goes through stop(), which clears running_ before a last handler is called, so at
 * most one of finished and failed is reported and late signals do nothing. Requests with a body
 * device take another path, startStreamedUpload().
 */
#include "platform/net/HttpClient.h"

#include "platform/net/StreamedUpload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/net/IdleDeadline.h"
#include "platform/net/TransferErrors.h"

namespace tvx::net {

namespace {

bool isHttps(const QUrl& url) { return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

// Other 3xx codes, such as 304, are left out and reach the caller as ordinary responses.
bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Qt reports 4xx and 5xx answers as errors; for us they are responses.
bool isHttpStatusError(QNetworkReply::NetworkError e) {
  // A 404 falls in the first range and a 503 in the second. ProtocolFailure lies inside the second
  // range but means that the exchange itself broke down, so it stays an error.
  return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
         (e >= QNetworkReply::ProtocolInvalidOperationError && e <= QNetworkReply::UnknownServerError &&
          e != QNetworkReply::ProtocolFailure);
}

// One request from start to end. A handler may drop the caller's last pointer to the transfer, so
// methods that go on using members hold `keep` while they call one, and test running_ again after
// it, since the handler may also have cancelled.
class Transfer : public QObject, public HttpTransfer, public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(HttpRequest request, HttpHandlers handlers) : request_(std::move(request)), handlers_(std::move(handlers)) {}

  ~Transfer() override { stop(); }

  // Silent: neither finished nor failed is called after it.
  void cancel() override { stop(); }
  bool isRunning() const override { return running_; }

  // Separate from the constructor because weak_from_this() works only once a shared_ptr owns the
  // object.
  void begin(QNetworkAccessManager* manager, const QList<QSslCertificate>& ca) {
    // Set before the address is tested, as fail() does nothing on a transfer that is not running.
    running_ = true;
    if (!isHttps(request_.url)) {
      const NetError error = notHttpsError(request_.url);
      // Failures are reported from the event loop, never from inside start().
      QTimer::singleShot(0, this, [this, error] { fail(error); });
      return;
    }
    QNetworkRequest req(request_.url);
    for (const auto& [name, value] : request_.headers) req.setRawHeader(name, value);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // With the user-verified policy Qt stops at each redirect until it is allowed, which gives
    // onRedirected() its chance to test the target. With the manual policy the redirect answer
    // itself becomes the response.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     request_.redirects == RedirectPolicy::Refuse ? QNetworkRequest::ManualRedirectPolicy
                                                                  : QNetworkRequest::UserVerifiedRedirectPolicy);
    req.setSslConfiguration(verifyingTls(ca));

    reply_ = manager->sendCustomRequest(req, request_.method, request_.body);
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] { onMetaData(); });
    connect(reply_, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
    connect(reply_, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
      touch();
      // A report with nothing sent counts as activity but is not passed on.
      if (!running_ || !handlers_.uploadProgress || sent <= 0) return;
      auto keep = shared_from_this();
      handlers_.uploadProgress(sent, total);
    });
    connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& target) { onRedirected(target); });
    connect(reply_, &QNetworkReply::finished, this, [this] { onFinished(); });
    std::weak_ptr<Transfer> weak = weak_from_this();
    // The callback holds a weak pointer, so the deadline does not keep a dropped transfer alive;
    // the lock keeps it alive while fail() runs.
    idle_.start(request_.timeout, [weak] {
      if (auto self = weak.lock()) self->fail(timeoutError());
    });
  }

 private:
  void touch() { idle_.touch(); }

  void onRedirected(const QUrl& target) {
    touch();
    // Tested at every hop, so a chain of redirects cannot leave https halfway. fail() clears
    // reply_, hence the return before it is used below.
    if (!isHttps(target)) {
      fail(makeError(QNetworkReply::InsecureRedirectError,
                     QStringLiteral("A redirect to a non-https address was refused: %1").arg(target.toString())));
      return;
    }
    // Emitting this signal on the reply is Qt's way of giving consent; without it the request
    // would wait at the redirect.
    emit reply_->redirectAllowed();
  }

  // Reached from the signal and also from onReadyRead() and onFinished(), in case the body or the
  // end comes first; responded_ lets the response handler run only once.
  void onMetaData() {
    touch();
    if (!running_ || responded_ || !reply_) return;
    const QVariant statusValue = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid()) return;
    const int status = statusValue.toInt();
    // While redirects are followed, a redirect answer is not the response.
    if (request_.redirects == RedirectPolicy::FollowHttps && isRedirectStatus(status) &&
        reply_->hasRawHeader("Location"))
      return;
    responded_ = true;
    response_.status = status;
    // The address after redirects, so the fallback file name below comes from where the body was
    // really found: a path ending in /files/report.pdf gives report.pdf.
    response_.url = reply_->url();
    for (const auto& pair : reply_->rawHeaderPairs()) response_.headers.append(pair);
    bool ok = false;
    const qint64 length = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    // -1 stands for an unknown length, as when the server sends no Content-Length.
    response_.expectedLength = ok ? length : -1;
    response_.suggestedFileName = fileNameFromContentDisposition(reply_->rawHeader("Content-Disposition"));
    if (response_.suggestedFileName.isEmpty()) response_.suggestedFileName = response_.url.fileName();
    auto keep = shared_from_this();
    if (handlers_.response) handlers_.response(response_);
  }

  void onReadyRead() {
    touch();
    if (!running_ || !reply_) return;
    if (!responded_) onMetaData();
    auto keep = shared_from_this();
    // Read into one buffer kept for the transfer: no allocation per piece of the body.
    if (buffer_.isEmpty()) buffer_.resize(kReadBufferSize);
    // A handler can end the transfer in the middle of the loop, which clears reply_, so both are
    // tested before every read.
    while (running_ && reply_ && reply_->bytesAvailable() > 0) {
      const qint64 n = reply_->read(buffer_.data(), buffer_.size());
      if (n <= 0) break;
      received_ += n;
      if (handlers_.data) {
        // A view of buffer_ without a copy: the next read overwrites it, so a handler that keeps
        // the bytes must make a deep copy. Pieces handed over here are not collected, and the size
        // limit does not apply to them.
        handlers_.data(QByteArray::fromRawData(buffer_.constData(), qsizetype(n)));
      } else if (request_.maxCollectedBytes >= 0 && body_.size() + n > request_.maxCollectedBytes) {
        fail(makeError(QNetworkReply::UnknownContentError, QStringLiteral("The response is too large.")));
        return;
      } else {
        body_.append(buffer_.constData(), qsizetype(n));
      }
      if (running_ && handlers_.progress) handlers_.progress(received_, response_.expectedLength);
    }
  }

  void onFinished() {
    if (!running_ || !reply_) return;
    const QNetworkReply::NetworkError e = reply_->error();
    // A 4xx or 5xx answer goes on to the finished handler, but only if its response was announced;
    // without one it is a failure like any other.
    if (e != QNetworkReply::NoError && !(isHttpStatusError(e) && responded_)) {
      fail(makeError(int(e), reply_->errorString()));
      return;
    }
    if (!responded_) onMetaData();
    if (!running_) return;
    // Bytes may still be waiting when the reply finishes. They are read before stop() lets go of
    // the reply, or the end of the body would be lost.
    if (reply_->bytesAvailable() > 0) onReadyRead();
    if (!running_) return;
    if (!responded_) {
      fail(makeError(QNetworkReply::ProtocolFailure, QStringLiteral("The server sent no response.")));
      return;
    }
    auto keep = shared_from_this();
    stop();
    if (handlers_.finished) handlers_.finished(response_, body_);
    // Frees the collected body even if the caller keeps the transfer. A copy taken by the handler
    // stays whole, as QByteArray shares its data and detaches on change.
    body_.clear();
  }

  void fail(const NetError& error) {
    if (!running_) return;
    auto keep = shared_from_this();
    stop();
    if (handlers_.failed) handlers_.failed(error);
  }

  // Can be called repeatedly. abort() emits finished at once, so the reply is forgotten and
  // disconnected first, or onFinished() would be entered again from here. deleteLater() is needed
  // because this may run inside one of the reply's own signals.
  void stop() {
    running_ = false;
    idle_.stop();
    if (reply_) {
      QNetworkReply* reply = reply_;
      reply_ = nullptr;
      reply->disconnect(this);
      if (reply->isRunning()) reply->abort();
      reply->deleteLater();
    }
  }

  HttpRequest request_;
  HttpHandlers handlers_;
  // The manager owns its replies; a QPointer turns null if the manager goes first.
  QPointer<QNetworkReply> reply_;
  HttpResponse response_;
  static constexpr qsizetype kReadBufferSize = 256 * 1024;
  QByteArray body_;
  QByteArray buffer_;
  qint64 received_ = 0;
  bool running_ = false;
  bool responded_ = false;
  IdleDeadline idle_;
};

}  // namespace

// Names match in any case and the first match wins. A missing header and an empty one both give an
// empty value.
QByteArray HttpResponse::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

// The extended form wins wherever it stands: filename="a.txt"; filename*=UTF-8''%C3%A4.txt gives
// ä.txt. If it lacks its two quote marks it is passed over for the plain name, and with neither
// the result is empty. Parts without '=', such as "attachment", are skipped.
QString fileNameFromContentDisposition(const QByteArray& header) {
  QString plain;
  for (QByteArray part : header.split(';')) {
    part = part.trimmed();
    const qsizetype eq = part.indexOf('=');
    if (eq < 0) continue;
    const QByteArray key = part.left(eq).trimmed().toLower();
    QByteArray value = part.mid(eq + 1).trimmed();
    if (key == "filename*") {
      // RFC 5987: charset'language'percent-encoded
      const qsizetype q = value.indexOf('\'');
      const qsizetype q2 = q < 0 ? -1 : value.indexOf('\'', q + 1);
      if (q2 > 0) return QString::fromUtf8(QByteArray::fromPercentEncoding(value.mid(q2 + 1)));
    } else if (key == "filename") {
      if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
      plain = QString::fromUtf8(value);
    }
  }
  return plain;
}

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared() {
  static HttpClient* client = new HttpClient;  // lives until the program ends
  return *client;
}

// Applies to requests started afterwards; running ones keep the list they began with.
void HttpClient::setCaCertificates(const QList<QSslCertificate>& certificates) { ca_ = certificates; }

// Made on first use and tied to the thread of that call, as a QNetworkAccessManager must be used
// from its own thread.
QNetworkAccessManager* HttpClient::manager() {
  if (!manager_) {
    // No cache is installed and every request bypasses cookies, so nothing is kept between
    // requests beyond the connections themselves.
    manager_ = std::make_unique<QNetworkAccessManager>();
  }
  return manager_.get();
}

std::shared_ptr<HttpTransfer> HttpClient::start(const HttpRequest& request, HttpHandlers handlers) {
  // Qt's network access hands a streamed body between its threads in small pieces, a few
  // times slower than the connection; those bodies go out on a socket of their own.
  if (request.bodyDevice) return startStreamedUpload(request, std::move(handlers), ca_);
  // Nothing here keeps a second owning pointer, so a caller that drops the returned one aborts the
  // request without a word to its handlers.
  auto transfer = std::make_shared<Transfer>(request, std::move(handlers));
  transfer->begin(manager(), ca_);
  return transfer;
}

}  // namespace tvx::net
