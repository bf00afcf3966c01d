#pragma once
// What both HTTPS transfers share (the requests over Qt's access manager and the streamed upload
// over its own socket): their errors and their TLS settings, so that both report and verify alike.

#include <QList>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include "platform/net/HttpClient.h"

namespace tvx::net {

inline NetError makeError(int code, const QString& description) {
  return NetError{QString::fromLatin1(kNetworkErrorDomain), code, description};
}

// The refusal of an address that is not https.
inline NetError notHttpsError(const QUrl& url) {
  return makeError(QNetworkReply::ProtocolUnknownError, QStringLiteral("Only https addresses are fetched: %1").arg(url.toString()));
}

// The end of a transfer that made no progress for its idle limit.
inline NetError timeoutError() { return makeError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out.")); }

// TLS that always verifies the peer: against `ca` when given, else against the system's roots.
inline QSslConfiguration verifyingTls(const QList<QSslCertificate>& ca) {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!ca.isEmpty()) tls.setCaCertificates(ca);
  return tls;
}

}  // namespace tvx::net
