#include "QuorvelMacCore/QvrFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace qv {

namespace {
quint64 blocksOf(const QString& path, bool followLink) {
  struct stat st {};
  const QByteArray native = QFile::encodeName(path);
  const int rc = followLink ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st);
  return rc == 0 ? quint64(st.st_blocks) * 512 : 0;
}
}  // namespace

quint64 QvrFiles::fileSizeForFileAtPath(const QString& path) { return path.isEmpty() ? 0 : blocksOf(path, true); }

quint64 QvrFiles::fileSizeAtPath(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir() && !info.isSymLink()) {
    quint64 sum = 0;
    bool any = false;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      any = true;
      const QFileInfo entry = it.fileInfo();
      if (entry.isDir() && !entry.isSymLink()) continue;
      sum += blocksOf(entry.filePath(), false);
    }
    if (any) return sum;
  }
  return fileSizeForFileAtPath(path);
}

QString QvrFiles::fileSizeStringForFileSize(quint64 size) {
  if (size <= 1023) return QString::asprintf("%d bytes", int(size));
  if (size <= 1048575) return QString::asprintf("%.1f KB", double(size) / 1024.0);
  if (size <= 1073741823) return QString::asprintf("%.1f MB", double(size) / (1024.0 * 1024.0));
  return QString::asprintf("%.1f GB", double(size) / (1024.0 * 1024.0 * 1024.0));
}

QString QvrFiles::fileSizeStringForFileAtPath(const QString& path) {
  return fileSizeStringForFileSize(fileSizeAtPath(path));
}

}  // namespace qv
