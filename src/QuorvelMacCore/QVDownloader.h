#pragma once
// Download of one file over https into a private folder (0700, under the XDG runtime folder or
// the temporary folder), with size, progress, completion and failure reported to a delegate
// on the thread that started it. Used by the update and by the installer of the virtual audio
// device.
//
// The finished file is named by the server's suggested name when that is a plain name (not
// empty, ".", "..", no "/" or NUL), else by the address's last component when that is plain,
// else "update.tar.xz"; it replaces an existing file of that name by rename. A status other
// than 200 fails with the domain "StatusCode" and the status as code, before anything is
// written; cancelling removes the partial file.

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "platform/foundation/Object.h"

namespace tvx::net {
class HttpClient;
class HttpTransfer;
}  // namespace tvx::net

namespace qv {

inline const char* const kStatusCodeErrorDomain = "StatusCode";

struct DownloadError {
  QString domain;
  int code = 0;
  QString localizedDescription;  // empty for status errors, which carry no further information
  QString description() const;   // "<domain> <code>: <localized description>"
};

// The delegate's callbacks; an empty function is one it does not answer.
struct QVDownloaderDelegate {
  std::function<void(double expectedLength)> expectedFileSizeReceived;  // -1: unknown
  std::function<void(double fraction)> takeProgress;                    // bytesRead / expectedLength
  std::function<void(const QString& path)> downloadDone;
  std::function<void(const DownloadError& error)> downloadFailed;
};

// The name a finished download gets (see above).
QString plainDownloadName(const QString& suggested, const QUrl& url);

class QVDownloader : public tvx::Object {
  TVX_OBJECT(QVDownloader, tvx::Object)
 public:
  ~QVDownloader() override;
  void initWithDownloadURL(const QString& url);
  void setDelegate(std::shared_ptr<QVDownloaderDelegate> delegate) { delegate_ = std::move(delegate); }
  void setHttpClient(tvx::net::HttpClient* client) { http_ = client; }

  // Only when no transfer runs.
  void startDownload();
  // Stops a running transfer and removes the partial file.
  void cancelDownload();
  void closeConnection();

  QString path() const { return path_; }
  // The private folder the download is written into (made by startDownload).
  QString folder() const { return folder_; }
  QString tempFilePath() const { return tempFilePath_; }
  double expectedLength() const { return expectedLength_; }
  double bytesRead() const { return bytesRead_; }
  QString suggestedFileName() const { return suggestedFileName_; }
  bool isRunning() const;

 private:
  void fail(const DownloadError& error);
  QString path_;
  QString folder_;
  QString tempFilePath_;
  std::shared_ptr<QVDownloaderDelegate> delegate_;
  tvx::net::HttpClient* http_ = nullptr;
  std::shared_ptr<tvx::net::HttpTransfer> connection_;
  int fd_ = -1;
  double expectedLength_ = -1;
  double bytesRead_ = 0;
  QString suggestedFileName_;
  QUrl answeredUrl_;
};

}  // namespace qv
