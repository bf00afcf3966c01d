#include "QuorvelMacCore/UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <sys/stat.h>

#include "platform/foundation/Log.h"

namespace qv {

namespace {

bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

QString archiveError(archive* a) {
  const char* s = archive_error_string(a);
  return s ? QString::fromLocal8Bit(s) : QStringLiteral("error %1").arg(archive_errno(a));
}

struct ArchiveFree {
  void operator()(archive* a) const {
    if (a) archive_free(a);
  }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

}  // namespace

QString makePrivateFolder(const QString& prefix, QString* error) {
  QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (base.isEmpty() || !QFileInfo(base).isDir()) base = QDir::tempPath();
  QByteArray templ = QFile::encodeName(QDir(base).filePath(prefix + QStringLiteral("-XXXXXX")));
  if (!::mkdtemp(templ.data())) {  // mkdtemp makes the folder with mode 0700
    const int e = errno;
    fail(error, QStringLiteral("cannot make a private folder under %1: %2").arg(base, QString::fromLocal8Bit(strerror(e))));
    tvx::logCallError("mkdtemp", e);
    return {};
  }
  // The canonical path has no symbolic link in it, so the extraction's symbolic-link check
  // holds for every component.
  return QFileInfo(QFile::decodeName(templ)).canonicalFilePath();
}

void removePrivateFolder(const QString& path) {
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  if (info.isSymLink() || !info.isDir()) return;
  QDir(path).removeRecursively();  // removes links themselves, never what they point to
}

bool isSafeArchivePath(const QByteArray& path, QByteArray* cleaned) {
  if (path.isEmpty() || path.startsWith('/') || path.contains('\0')) return false;
  QList<QByteArray> kept;
  for (const QByteArray& part : path.split('/')) {
    if (part == "..") return false;
    if (part.isEmpty() || part == ".") continue;
    kept.append(part);
  }
  if (cleaned) *cleaned = kept.join('/');
  return true;
}

bool extractUpdateArchive(const QString& archivePath, const QString& folder, QString* error,
                          const ExtractionLimits& limits) {
  const int fd = ::open(QFile::encodeName(archivePath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(error, QStringLiteral("the archive cannot be opened: %1").arg(QString::fromLocal8Bit(strerror(errno))));
  const bool ok = extractUpdateArchiveFd(fd, folder, error, limits);
  ::close(fd);
  return ok;
}

bool extractUpdateArchiveFd(int archiveFd, const QString& folder, QString* error, const ExtractionLimits& limits) {
  const QString root = QFileInfo(folder).canonicalFilePath();
  if (root.isEmpty()) return fail(error, QStringLiteral("the extraction folder %1 does not exist").arg(folder));

  ArchivePtr reader(archive_read_new());
  archive_read_support_format_tar(reader.get());
  archive_read_support_filter_xz(reader.get());
  if (archive_read_open_fd(reader.get(), archiveFd, 1 << 20) != ARCHIVE_OK)
    return fail(error, QStringLiteral("the archive cannot be opened: %1").arg(archiveError(reader.get())));

  // The secure flags: no ".." in a path, nothing written through a symbolic link, nothing
  // replaced. Paths are made absolute under the folder below (after the same checks and the
  // absolute-path check on the path as the archive gives it), so the flag for absolute paths
  // cannot be set on the writer itself.
  ArchivePtr writer(archive_write_disk_new());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_PERM);

  const QByteArray rootBytes = QFile::encodeName(root);
  qint64 entries = 0;
  qint64 bytes = 0;  // the sizes of the files written so far
  const auto tooLarge = [&] {
    return fail(error, QStringLiteral("the archive holds more than %1 bytes, more than an update holds").arg(limits.maxBytes));
  };
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(error, QStringLiteral("the archive is damaged: %1").arg(archiveError(reader.get())));
    if (++entries > limits.maxEntries)
      return fail(error, QStringLiteral("the archive holds more than %1 entries, more than an update holds").arg(limits.maxEntries));
    const char* rawPath = archive_entry_pathname(entry);
    const QByteArray path = rawPath ? QByteArray(rawPath) : QByteArray();
    QByteArray cleaned;
    if (!isSafeArchivePath(path, &cleaned))
      return fail(error, QStringLiteral("the archive entry \"%1\" has a path outside the folder").arg(QString::fromUtf8(path)));
    const mode_t type = archive_entry_filetype(entry);
    if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
      return fail(error, QStringLiteral("the archive entry \"%1\" is not a regular file or folder").arg(QString::fromUtf8(path)));
    if (cleaned.isEmpty()) {
      if (type == AE_IFDIR) continue;  // "./": the folder itself
      return fail(error, QStringLiteral("the archive entry \"%1\" has no name").arg(QString::fromUtf8(path)));
    }
    if (type == AE_IFREG && archive_entry_size_is_set(entry) && archive_entry_size(entry) > limits.maxBytes - bytes)
      return tooLarge();
    const mode_t perm = archive_entry_perm(entry) & 0755;  // no set-id, no sticky bit, no write for others
    archive_entry_set_perm(entry, type == AE_IFDIR ? (perm | 0700) : (perm | 0600));
    archive_entry_set_pathname(entry, (rootBytes + '/' + cleaned).constData());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
      return fail(error, QStringLiteral("the archive entry \"%1\" cannot be written: %2")
                             .arg(QString::fromUtf8(path), archiveError(writer.get())));
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      qint64 extent = 0;  // of this file: where its last block ends
      for (;;) {
        const int d = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (d == ARCHIVE_EOF) break;
        if (d != ARCHIVE_OK)
          return fail(error, QStringLiteral("the archive is damaged: %1").arg(archiveError(reader.get())));
        if (offset < 0 || qint64(size) > limits.maxBytes - bytes || offset > limits.maxBytes - bytes - qint64(size))
          return tooLarge();
        extent = std::max(extent, qint64(offset) + qint64(size));
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
          return fail(error, QStringLiteral("writing \"%1\" failed: %2").arg(QString::fromUtf8(path), archiveError(writer.get())));
      }
      bytes += extent;
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
      return fail(error, QStringLiteral("writing \"%1\" failed: %2").arg(QString::fromUtf8(path), archiveError(writer.get())));
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK)
    return fail(error, QStringLiteral("finishing the extraction failed: %1").arg(archiveError(writer.get())));
  return true;
}

}  // namespace qv
