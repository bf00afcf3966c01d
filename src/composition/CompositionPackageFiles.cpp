#include "composition/CompositionPackageFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/foundation/Log.h"

namespace tvx {

namespace {

constexpr qint64 kCopyBlock = qint64(1) << 20;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

int fail(const char* call) {
  const int e = errno ? errno : EIO;
  logCallError(call, e);
  return e;
}

int writeAll(int fd, const char* data, qint64 size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, kCopyBlock)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    data += n;
    size -= n;
  }
  return 0;
}

// Opens a new file at `path` for writing; -1 (logged) when it cannot be made.
int createNew(const QString& path) {
  const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail("open");
  return fd;
}

// Flushes and closes the temporary file and renames it over `destination`; on any failure the
// temporary file is removed.
int finish(int fd, const QString& temporary, const QString& destination, int status) {
  if (status == 0 && ::fsync(fd) != 0) status = fail("fsync");
  if (::close(fd) != 0 && status == 0) status = fail("close");
  if (status == 0 && ::rename(native(temporary).constData(), native(destination).constData()) != 0)
    status = fail("rename");
  if (status != 0) {
    ::unlink(native(temporary).constData());
    return status;
  }
  return syncFolder(QFileInfo(destination).absolutePath());
}

}  // namespace

QString truncatedToUtf8Bytes(const QString& text, qsizetype bytes) {
  qsizetype used = 0, keep = 0;
  while (keep < text.size()) {
    const bool pair = text.at(keep).isHighSurrogate() && keep + 1 < text.size() && text.at(keep + 1).isLowSurrogate();
    const char32_t c = pair ? QChar::surrogateToUcs4(text.at(keep), text.at(keep + 1)) : text.at(keep).unicode();
    const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (used + size > bytes) break;
    used += size;
    keep += pair ? 2 : 1;
  }
  return text.left(keep);
}

namespace {
// A 64-bit random number in base 36 has at most 13 digits.
constexpr qsizetype kRandomPartBytes = 13;
}  // namespace

QString temporaryPrefixFor(const QString& fileName) {
  const qsizetype room = kMaximumFileNameBytes - kPackageTemporaryPrefix.size() - 1 - kRandomPartBytes;
  return kPackageTemporaryPrefix + truncatedToUtf8Bytes(fileName, room) + QLatin1Char('-');
}

QString temporarySiblingPath(const QString& path) {
  const QFileInfo info(path);
  const QString random = QString::number(QRandomGenerator::global()->generate64(), 36);
  return info.absolutePath() + QLatin1Char('/') + temporaryPrefixFor(info.fileName()) + random;
}

bool isPackageTemporaryName(const QString& fileName) { return fileName.startsWith(kPackageTemporaryPrefix); }

int copyFileAtomically(const QString& source, const QString& destination, const FileCopyProgress& progress,
                       const QString& temporaryPath) {
  const int in = ::open(native(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail("open");
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int e = fail("fstat");
    ::close(in);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    // A folder or a device is not a media file.
    logCallError("copy of a file that is not a regular file", EINVAL);
    ::close(in);
    return EINVAL;
  }
  const QString temporary = temporaryPath.isEmpty() ? temporarySiblingPath(destination) : temporaryPath;
  const int out = createNew(temporary);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return e ? e : EIO;
  }
  std::vector<char> buffer(static_cast<size_t>(kCopyBlock));
  const qint64 total = st.st_size;
  qint64 done = 0;
  int status = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      status = fail("read");
      break;
    }
    if (n == 0) break;
    status = writeAll(out, buffer.data(), n);
    if (status != 0) break;
    done += n;
    if (progress) progress(done, total);
  }
  ::close(in);
  return finish(out, temporary, destination, status);
}

int writeFileAtomically(const QString& path, const QByteArray& data) {
  const QString temporary = temporarySiblingPath(path);
  const int fd = createNew(temporary);
  if (fd < 0) return errno ? errno : EIO;
  return finish(fd, temporary, path, writeAll(fd, data.constData(), data.size()));
}

int syncFolder(const QString& path) {
  const int fd = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail("open");
  int status = 0;
  if (::fsync(fd) != 0) status = fail("fsync");
  ::close(fd);
  return status;
}

int replacePath(const QString& from, const QString& to, bool* replaced) {
  if (replaced) *replaced = false;
  const QByteArray f = native(from), t = native(to);
  struct stat st {};
  if (::lstat(t.constData(), &st) != 0) {
    if (::rename(f.constData(), t.constData()) != 0) return fail("rename");
    return syncFolder(QFileInfo(to).absolutePath());
  }
#ifdef RENAME_EXCHANGE
  if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_EXCHANGE) == 0) {
    if (replaced) *replaced = true;
    return syncFolder(QFileInfo(to).absolutePath());
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail("renameat2");
#endif
  // No exchange on this file system: move the old one aside first. Between the two renames
  // the destination is missing; the old one then lies at the aside name.
  const QString aside = temporarySiblingPath(to);
  if (::rename(t.constData(), native(aside).constData()) != 0) return fail("rename");
  if (::rename(f.constData(), t.constData()) != 0) {
    const int e = fail("rename");
    ::rename(native(aside).constData(), t.constData());
    return e;
  }
  if (::rename(native(aside).constData(), f.constData()) != 0) {
    fail("rename");
    removePath(aside);
  } else if (replaced) {
    *replaced = true;
  }
  return syncFolder(QFileInfo(to).absolutePath());
}

bool removePath(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return true;
  if (info.isDir() && !info.isSymLink()) return QDir(path).removeRecursively();
  if (!QFile::remove(path)) {
    logCallError("unlink", errno);
    return false;
  }
  return true;
}

void removeStaleTemporaries(const QString& folder, const QSet<QString>& keep) {
  const QDir dir(folder);
  const QStringList names =
      dir.entryList(QStringList{kPackageTemporaryPrefix + QLatin1Char('*')}, QDir::Files | QDir::Dirs | QDir::Hidden |
                                                                                 QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    const QString path = dir.absoluteFilePath(name);
    if (!keep.contains(path)) removePath(path);
  }
}

}  // namespace tvx
