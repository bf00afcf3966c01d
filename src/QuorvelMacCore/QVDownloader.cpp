/*
 * Fetches one address into a uniquely named temporary file and gives it its final name once the
 * transfer has finished. startDownload makes the folder and the file and passes handlers to the
 * HTTP client: the response sets the expected size and name, data chunks go to the descriptor, and
 * the finish closes, renames and reports. Errors end in fail, which closes the descriptor, deletes
 * the temporary file and then tells the delegate. The address has to be set with
 * initWithDownloadURL before startDownload reads it.
 */
#include "QuorvelMacCore/QVDownloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "QuorvelMacCore/UpdateArchive.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpClient.h"

namespace qv {

using namespace tvx;

TVX_DEFINE_CLASS(QVDownloader) {}

namespace {

constexpr double kDownloadTimeout = 60.0;

// The name is joined to the folder, so a slash or ".." would lead out of it, and a NUL would end
// the C path given to rename too early.
bool isPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

}  // namespace

QString DownloadError::description() const {
  QString s = QStringLiteral("%1 %2").arg(domain).arg(code);
  if (!localizedDescription.isEmpty()) s += QStringLiteral(": ") + localizedDescription;
  return s;
}

// A suggested "a/b" is refused for its slash; an address ending in "/x/pkg.tar.xz" then gives
// "pkg.tar.xz", and one ending in a slash has no last component and gives the fixed name.
QString plainDownloadName(const QString& suggested, const QUrl& url) {
  if (isPlainName(suggested)) return suggested;
  const QString last = url.fileName();
  if (isPlainName(last)) return last;
  return QStringLiteral("update.tar.xz");
}

QVDownloader::~QVDownloader() {
  if (connection_) connection_->cancel();
  closeConnection();
}

void QVDownloader::initWithDownloadURL(const QString& url) { path_ = url; }

bool QVDownloader::isRunning() const { return connection_ && connection_->isRunning(); }

// Closes the output file, not the transfer. The -1 makes a second call do nothing and lets the
// data handler drop late chunks.
void QVDownloader::closeConnection() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void QVDownloader::startDownload() {
  if (isRunning()) return;
  QString why;
  if (folder_.isEmpty()) folder_ = makePrivateFolder(QStringLiteral("tavolux-download"), &why);
  if (folder_.isEmpty()) {
    fail({QString::fromLatin1(net::kNetworkErrorDomain), 0, why});
    return;
  }
  tempFilePath_ = QDir(folder_).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
  fd_ = ::open(QFile::encodeName(tempFilePath_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    const int e = errno;
    logCallError("open", e);
    fail({QString::fromLatin1(net::kNetworkErrorDomain), e, QString::fromLocal8Bit(strerror(e))});
    return;
  }
  bytesRead_ = 0;
  expectedLength_ = -1;
  net::HttpHandlers h;
  // A strong reference in the handlers could keep the downloader alive through its own
  // connection_.
  std::weak_ptr<QVDownloader> weak = std::static_pointer_cast<QVDownloader>(self());
  h.response = [weak](const net::HttpResponse& r) {
    auto me = weak.lock();
    if (!me) return;
    if (r.status != 200) {
      me->connection_->cancel();
      me->fail({QString::fromLatin1(kStatusCodeErrorDomain), r.status, QString()});
      return;
    }
    me->expectedLength_ = double(r.expectedLength);
    me->suggestedFileName_ = QFileInfo(r.suggestedFileName).fileName();
    me->answeredUrl_ = r.url;
    if (me->delegate_ && me->delegate_->expectedFileSizeReceived) me->delegate_->expectedFileSizeReceived(me->expectedLength_);
  };
  h.data = [weak](const QByteArray& chunk) {
    auto me = weak.lock();
    if (!me || me->fd_ < 0) return;
    const char* p = chunk.constData();
    qsizetype left = chunk.size();
    // write may take fewer bytes than offered: of 10000, 4096 taken leave 5904 for the next turn.
    // An interrupted call is repeated from the same place.
    while (left > 0) {
      const ssize_t n = ::write(me->fd_, p, size_t(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int e = errno;
        logCallError("write", e);
        me->connection_->cancel();
        me->fail({QString::fromLatin1(net::kNetworkErrorDomain), e, QString::fromLocal8Bit(strerror(e))});
        return;
      }
      p += n;
      left -= n;
    }
    me->bytesRead_ += double(chunk.size());
    if (me->delegate_ && me->delegate_->takeProgress) me->delegate_->takeProgress(me->bytesRead_ / me->expectedLength_);
  };
  h.finished = [weak](const net::HttpResponse& r, const QByteArray&) {
    auto me = weak.lock();
    if (!me) return;
    me->closeConnection();
    // Falls back on the address first asked for, not on the one that answered after redirects.
    const QString target = QDir(me->folder_).filePath(plainDownloadName(me->suggestedFileName_, QUrl(me->path_)));
    // rename() replaces a file of that name in one step and refuses to replace a folder.
    if (::rename(QFile::encodeName(me->tempFilePath_).constData(), QFile::encodeName(target).constData()) != 0) {
      const int e = errno;
      logCallError("rename", e);
      QFile::remove(me->tempFilePath_);
      me->fail({QString::fromLatin1(net::kNetworkErrorDomain), e, QString::fromLocal8Bit(strerror(e))});
      return;
    }
    auto keep = me;
    if (me->delegate_ && me->delegate_->downloadDone) me->delegate_->downloadDone(target);
  };
  h.failed = [weak](const net::NetError& e) {
    if (auto me = weak.lock()) me->fail({e.domain, e.code, e.description});
  };
  net::HttpClient& client = http_ ? *http_ : net::HttpClient::shared();
  connection_ = client.start({.url = QUrl(path_, QUrl::TolerantMode), .method = "GET", .headers = {}, .body = {},
                              .timeout = kDownloadTimeout, .redirects = net::RedirectPolicy::FollowHttps,
                              .maxCollectedBytes = -1},
                             std::move(h));
}

void QVDownloader::fail(const DownloadError& error) {
  closeConnection();
  // A failed download leaves no partial data behind.
  if (!tempFilePath_.isEmpty()) QFile::remove(tempFilePath_);
  if (!folder_.isEmpty()) QDir().rmdir(folder_);  // only when nothing else is in it
  // The delegate's callback may drop the last outside reference; this one keeps the object alive
  // until it returns.
  auto keep = self();
  if (delegate_ && delegate_->downloadFailed) delegate_->downloadFailed(error);
}

// Reports nothing to the delegate. After a finished download the temporary name no longer exists
// and the folder holds the finished file, so neither removal takes effect.
void QVDownloader::cancelDownload() {
  if (connection_) connection_->cancel();
  connection_.reset();
  closeConnection();
  if (!tempFilePath_.isEmpty()) QFile::remove(tempFilePath_);
  if (!folder_.isEmpty()) QDir().rmdir(folder_);  // only when nothing else is in it
}

}  // namespace qv
