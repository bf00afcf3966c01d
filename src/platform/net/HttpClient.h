#pragma once
// The HTTP client every network request of the program goes through (Qt Network underneath).
//
// Only https addresses are fetched: a request for any other scheme fails without a connection,
// and so does a redirect to one. Peers are always verified; the certificates trusted are the
// system's unless a list was given with setCaCertificates (tests hand over the certificate of
// their loopback server that way). TLS errors are never ignored.
//
// Each request chooses its redirect policy (follow https redirects, or refuse them, so that a
// 3xx answer is the final response), its time-out (seconds without any progress, measured on
// Clock::current(), so tests step it with a FakeClock) and always bypasses caches.
//
// Callbacks run on the thread that started the transfer (the main thread for every user of
// this library), in this order: upload progress while a body goes out, response, then data and
// progress as it arrives, then exactly one of finished or failed. An HTTP error status is a response like any other: it ends in
// finished, and the caller decides. After cancel() nothing more is called.

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace tvx::net {

// The error domain of transport failures; the codes are QNetworkReply::NetworkError values.
inline const char* const kNetworkErrorDomain = "NetworkError";

struct NetError {
  QString domain;
  int code = 0;
  QString description;  // a sentence a user can read ("The request timed out.")
  bool isNull() const { return domain.isEmpty(); }
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

enum class RedirectPolicy {
  FollowHttps,  // follow redirects to https addresses; one to anything else fails the request
  Refuse,       // a redirect answer is the final response; its target gets no request
};

struct HttpRequest {
  QUrl url;
  QByteArray method = "GET";
  HeaderList headers;
  QByteArray body;
  // A body read while it is sent, in place of `body` (StreamedBody.h): open for reading, its
  // size() is the Content-Length. The transfer holds it until it ends. Such a request is one
  // HTTP/1.1 exchange of its own whose redirect answer is the final response (a streamed body
  // is not sent twice).
  std::shared_ptr<QIODevice> bodyDevice{};
  double timeout = 60.0;  // seconds without progress
  RedirectPolicy redirects = RedirectPolicy::FollowHttps;
  // A body collected for `finished` (no data handler) larger than this fails the request
  // instead of growing without end; -1: no limit.
  qint64 maxCollectedBytes = -1;
};

struct HttpResponse {
  int status = 0;
  QUrl url;  // the address that answered (after redirects)
  HeaderList headers;
  qint64 expectedLength = -1;  // Content-Length, -1 when the server gives none
  // The file name the server suggests (Content-Disposition), else the address's last path
  // component; as sent, so callers check it before using it as a name.
  QString suggestedFileName;
  QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when absent
};

struct HttpHandlers {
  std::function<void(const HttpResponse&)> response;
  // Body bytes as they arrive; the bytes are valid only during the call (copy what is kept).
  // Without this handler the body is collected and handed to finished.
  std::function<void(const QByteArray&)> data;
  std::function<void(qint64 received, qint64 expected)> progress;
  // Body bytes sent so far of the whole request body.
  std::function<void(qint64 sent, qint64 total)> uploadProgress;
  std::function<void(const HttpResponse&, const QByteArray& body)> finished;
  std::function<void(const NetError&)> failed;
};

class HttpTransfer {
 public:
  virtual ~HttpTransfer() = default;
  // Stops the transfer; no callback follows. Safe to call from inside a callback.
  virtual void cancel() = 0;
  virtual bool isRunning() const = 0;
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The client of the main thread, used wherever no other was given.
  static HttpClient& shared();

  // The certificates trusted for peers; an empty list restores the system's.
  void setCaCertificates(const QList<QSslCertificate>& certificates);
  QList<QSslCertificate> caCertificates() const { return ca_; }

  // Starts a request. The transfer keeps running while the caller holds the answer; dropping
  // the last reference cancels it.
  std::shared_ptr<HttpTransfer> start(const HttpRequest& request, HttpHandlers handlers);

 private:
  QNetworkAccessManager* manager();
  std::unique_ptr<QNetworkAccessManager> manager_;
  QList<QSslCertificate> ca_;
};

// The file name part of a Content-Disposition header (filename*= preferred, then filename=);
// empty when it has none.
QString fileNameFromContentDisposition(const QByteArray& header);

}  // namespace tvx::net
