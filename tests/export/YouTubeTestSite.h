/*
 * Runs a fake video service on the loopback interface and takes the requests it receives apart for
 * checking. Constructing a TestVideoSite starts the server and then points process-wide state at
 * it: the shared HTTP client's certificates, the user defaults with the addresses, and the shared
 * keychain. Destruction clears that state again, so two instances must not overlap. Replies are
 * scripted per path, which lets a test spoil one step and leave the others accepting.
 */
#pragma once
// The video site of the upload tests: the loopback TLS server on 127.0.0.1 as the login, API
// and upload hosts (the defaults point there and nowhere else), the test CA as the only trusted
// certificate, the keychain in memory, and the replies of a site that accepts everything. The
// multipart body it receives is taken apart again for the checks.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUrlQuery>

#include "TestHttpServer.h"
#include "export/YouTubeUploadProtocol.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/security/Keychain.h"

namespace tvx::test {

// Handles events between looks at the condition, because a plain sleep would stop this thread's
// timers and sockets. The condition is asked once more for the result, so success in the last
// round still counts; it must have no side effects.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  return condition();
}

inline const QByteArray kLoginPath = "/accounts/ClientLogin";
inline const QByteArray kCategoriesPath = "/schemas/2007/categories.cat";
inline const QByteArray kUploadPath = "/feeds/api/users/default/uploads";
// Kept escaped: a client that decodes the link sends a slash for %2F, and one that escapes it
// again sends %252F.
inline const QByteArray kEntryPath = "/feeds/api/users/default/uploads/vid%2F%C3%A9";

class TestVideoSite {
 public:
  TestVideoSite() {
    ok = server.listen();
    if (!ok) return;
    // Every address of the upload is this server; the shared client trusts its CA alone.
    net::HttpClient::shared().setCaCertificates(server.caCertificates());
    const QString base = server.url(QString()).toString();
    UserDefaults& d = UserDefaults::standardUserDefaults();
    for (const char* key : {youtube::kLoginUrlKey, youtube::kApiUrlKey, youtube::kUploadUrlKey})
      d.setString(base, QString::fromLatin1(key));
    // The replies bind yt to schema(), an address of this server, so a namespace left in the
    // defaults must not compete with it.
    d.removeObjectForKey(QString::fromLatin1(youtube::kSchemaNamespaceKey));
    d.setString(QStringLiteral("TEST-DEVELOPER-KEY"), QString::fromLatin1(youtube::kDeveloperKeyKey));
    security::Keychain::setShared(&keychain);
    acceptEverything();
  }
  // Also removes the login keys that the constructor never sets but the login panel and the
  // keychain tests write; otherwise one test's remembered name would reach the next.
  ~TestVideoSite() {
    security::Keychain::setShared(nullptr);
    net::HttpClient::shared().setCaCertificates({});
    UserDefaults& d = UserDefaults::standardUserDefaults();
    for (const char* key : {youtube::kLoginUrlKey, youtube::kApiUrlKey, youtube::kUploadUrlKey,
                            youtube::kDeveloperKeyKey, youtube::kRememberLoginKey, youtube::kLastLoginKey,
                            youtube::kStorePasswordKey})
      d.removeObjectForKey(QString::fromLatin1(key));
  }

  QByteArray schema() const { return server.url(QStringLiteral("/schemas/2007")).toString().toUtf8(); }
  // Joined as bytes, so that QUrl never touches the escapes in the path.
  QByteArray selfLink() const { return server.url(QString()).toString().toUtf8() + kEntryPath; }

  QByteArray categoriesDocument() const {
    return "<?xml version='1.0' encoding='UTF-8'?><app:categories xmlns:app='http://www.w3.org/2007/app' "
           "xmlns:atom='http://www.w3.org/2005/Atom' xmlns:yt='" + schema() + "' fixed='yes' scheme='x'>"
           "<atom:category term='Film' label='Film &amp; Animation'><yt:assignable/></atom:category>"
           "<atom:category term='Autos' label='Autos'><yt:deprecated/></atom:category>"
           "<atom:category term='Music' label='Music'><yt:assignable/><yt:browsable regions='DE'/></atom:category>"
           "</app:categories>";
  }
  // The link and the player address differ on purpose: only the latter ends in ?v=vid, which shows
  // which one the client took. The argument goes in unescaped.
  QByteArray uploadReply(const QByteArray& self) const {
    return "<?xml version='1.0'?><entry xmlns='http://www.w3.org/2005/Atom' xmlns:media='http://search.yahoo.com/mrss/' "
           "xmlns:yt='" + schema() + "'><id>x</id><link rel='alternate' href='https://127.0.0.1/watch'/>"
           "<link rel='self' href='" + self + "'/><media:group><media:player url='https://127.0.0.1/watch?v=vid'/>"
           "</media:group></entry>";
  }
  QByteArray verificationReply(const QByteArray& states) const {
    return "<?xml version='1.0'?><entry xmlns='http://www.w3.org/2005/Atom' xmlns:app='http://www.w3.org/2007/app' "
           "xmlns:yt='" + schema() + "'><app:control>" + states + "</app:control></entry>";
  }
  void acceptEverything() {
    server.script(kLoginPath, {.status = 200, .body = "SID=x\nLSID=y\nAuth=abc\n"});
    server.script(kCategoriesPath, {.status = 200, .body = categoriesDocument()});
    server.script(kUploadPath, {.status = 201, .body = uploadReply(selfLink())});
    server.script(kEntryPath, {.status = 200, .body = verificationReply("<yt:state name='processing'/>")});
  }

  // The login form as the server decoded it.
  static QHash<QString, QString> decodedForm(const QByteArray& body) {
    QHash<QString, QString> fields;
    for (const QByteArray& pair : body.split('&')) {
      const qsizetype eq = pair.indexOf('=');
      QByteArray value = pair.mid(eq + 1);
      // Must come before the percent decoding: a typed plus arrives as %2B and would otherwise
      // turn into a space as well.
      value.replace('+', ' ');
      fields.insert(QString::fromUtf8(pair.left(eq)), QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return fields;
  }

  // The parts of the upload body around the movie.
  struct Multipart {
    QByteArray boundary, prefix, movie, suffix;
    bool ok = false;
  };
  // Prefix, movie and suffix join up to the whole body. The line feed before the closing boundary
  // belongs to the suffix: with boundary B the suffix has 6 bytes, so a body of 100 with a prefix
  // of 80 leaves 14 for the movie.
  static Multipart splitUpload(const RecordedRequest& request) {
    Multipart m;
    const QByteArray type = request.header("Content-Type");
    const QByteArray marker = "multipart/related; boundary=\"";
    if (!type.startsWith(marker) || !type.endsWith('"')) return m;
    m.boundary = type.mid(marker.size(), type.size() - marker.size() - 1);
    const QByteArray videoHead = "\n--" + m.boundary + "\nContent-Type: video/mp4\nContent-Transfer-Encoding: binary\n\n";
    const qsizetype at = request.body.indexOf(videoHead);
    if (at < 0) return m;
    m.prefix = request.body.left(at + videoHead.size());
    m.suffix = "\n--" + m.boundary + "--";
    if (!request.body.endsWith(m.suffix)) return m;
    m.movie = request.body.mid(m.prefix.size(), request.body.size() - m.prefix.size() - m.suffix.size());
    m.ok = true;
    return m;
  }

  TestHttpServer server;
  security::MemoryKeychain keychain;
  bool ok = false;
};

}  // namespace tvx::test
