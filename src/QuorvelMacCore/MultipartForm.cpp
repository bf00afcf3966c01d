/*
 * Builds the whole form body in memory, files included, by walking the dictionary once and
 * appending a part for each entry. The helpers make the header lines; the values themselves are
 * copied unchanged.
 */
#include "QuorvelMacCore/MultipartForm.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "platform/foundation/Log.h"

namespace qv {

namespace {

QByteArray headerName(const QString& name) {
  QByteArray out = name.toUtf8();
  out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
  return out;
}

QByteArray filePart(const QByteArray& name, const QByteArray& fileName) {
  return "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

}  // namespace

QByteArray dataForPOSTWithDictionary(const tvx::Dictionary& fields, const QString& boundary) {
  // The values are not searched for the boundary, so the caller must choose one that occurs in
  // none of them.
  const QByteArray b = boundary.toUtf8();
  QByteArray body;
  for (qsizetype i = 0; i < fields.size(); ++i) {
    const QByteArray key = headerName(fields.at(i).first.toString());
    const QVariant& value = fields.at(i).second;
    body += "--" + b + "\r\n";
    switch (value.metaType().id()) {
      case QMetaType::QString:
        body += "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n" + value.toString().toUtf8();
        break;
      case QMetaType::QUrl: {
        const QUrl url = value.toUrl();
        if (!url.isLocalFile()) break;
        QFile file(url.toLocalFile());
        if (!file.open(QIODevice::ReadOnly)) {
          tvx::logLine(QStringLiteral("multipart form: cannot read %1").arg(url.toLocalFile()));
          // This leaves the switch, not the loop: the unreadable file's part stays empty and the
          // next fields still follow.
          break;
        }
        body += filePart(key, headerName(QFileInfo(url.toLocalFile()).fileName())) + file.readAll();
        break;
      }
      case QMetaType::QByteArray:
        body += filePart(key, key) + value.toByteArray();
        break;
      default:
        break;
    }
    // This line break belongs to the next boundary line, not to the value before it.
    body += "\r\n";
  }
  body += "--" + b + "--\r\n";
  return body;
}

}  // namespace qv
