// Fuzz target: the video site's four replies as the upload client reads them: the login
// reply's lines, the category document, the upload reply and the verification reply (XML
// through libxml2 without network, DTD or entity substitution). The first byte of an input picks
// the schema namespace, so seeds reach the "yt" paths; the rest is the reply. None may crash,
// and what comes out must hold to what the readers promise.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "export/YouTubeUploadProtocol.h"
#include "platform/net/Xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray schema = data[0] & 1 ? QByteArray("https://api.test/schemas/2007") : QByteArray("urn:other");
  const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

  const QHash<QString, QString> login = tvx::youtube::parseLoginReply(QString::fromUtf8(input));
  for (auto it = login.cbegin(); it != login.cend(); ++it)
    if (it.key().contains(QLatin1Char('\n')) || it.value().contains(QLatin1Char('\n'))) std::abort();

  const bool parses = tvx::net::XmlDocument::parse(input) != nullptr;
  if (input.size() > tvx::net::kMaxXmlDocumentBytes && parses) std::abort();

  const auto categories = tvx::youtube::parseCategories(input, schema);
  if (categories && !parses) std::abort();
  if (const auto upload = tvx::youtube::parseUploadReply(input, schema)) {
    if (!parses) std::abort();
    tvx::youtube::ServiceAddresses addresses;
    addresses.api = QUrl(QStringLiteral("https://api.test"));
    const QUrl self(upload->selfHref, QUrl::StrictMode);
    if (tvx::youtube::isAcceptableVerificationUrl(self, addresses) &&
        (self.scheme() != QLatin1String("https") || self.host() != QLatin1String("api.test")))
      std::abort();
  }
  if (const auto verification = tvx::youtube::parseVerificationReply(input, schema)) {
    if (!parses) std::abort();
    if (verification->accepted && !verification->failureReason.isEmpty()) std::abort();
  }
  return 0;
}
