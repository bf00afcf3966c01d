// Fuzz target: what the update does with the version service's reply: the property-list
// reply read into its fields, the download names taken from it, and the paths of an archive's
// entries. None may crash; a name or path that is accepted must be plain.

#include <QByteArray>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QuorvelMacCore/QVAutoUpdate.h"
#include "QuorvelMacCore/QVDownloader.h"
#include "QuorvelMacCore/UpdateArchive.h"
#include "platform/net/HttpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const qv::UpdateReply reply = qv::parseUpdateReply(input);
  if (!reply.answered && reply.newVersion) std::abort();
  const QUrl url(reply.url, QUrl::TolerantMode);
  for (const QString& suggested : {reply.marketingNumber, tvx::net::fileNameFromContentDisposition(input)}) {
    const QString name = qv::plainDownloadName(suggested, url);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QChar(0)))
      std::abort();
  }
  QByteArray cleaned;
  if (qv::isSafeArchivePath(input, &cleaned)) {
    if (cleaned.startsWith('/')) std::abort();
    for (const QByteArray& part : cleaned.split('/'))
      if (part == "..") std::abort();
  }
  return 0;
}
