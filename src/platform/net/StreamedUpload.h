#pragma once
// The HTTP client's transfer for requests with a streamed body (HttpRequest::bodyDevice): one
// HTTP/1.1 exchange on a TLS socket of its own. The body is read from its device in large
// pieces as the socket drains, so a body of any size goes out at the speed of the connection
// with a small, fixed amount in memory. Internal to the client (HttpClient::start uses it).
//
// A streamed body cannot be sent twice, so a redirect answer is the final response whatever
// the request's redirect policy. The connection closes after the response.

#include <QList>
#include <QSslCertificate>
#include <memory>

#include "platform/net/HttpClient.h"

namespace tvx::net {

std::shared_ptr<HttpTransfer> startStreamedUpload(const HttpRequest& request, HttpHandlers handlers,
                                                  const QList<QSslCertificate>& ca);

}  // namespace tvx::net
