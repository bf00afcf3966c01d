// Fuzz target: the update archive's extraction (extractUpdateArchiveFd) on arbitrary bytes, read
// from a memfd as the installer reads the checked download, into a fresh private folder. Limits
// of 64 MB and 2,000 entries stand in for the real ones, so that a bomb shows quickly. Whatever
// the bytes, a refused archive says why, and what is on disk afterwards (also after a refusal)
// is only folders and regular files inside the folder, with no set-id, sticky or others' write
// bit, no more bytes than the limit, and the work is in proportion to the input and to what was
// written (FuzzWork.h).
//
// Seeds: tests/fuzz/corpus/update_archive (xz tars: a small tree, and ones with a link, a "..",
// an absolute path and a set-id file, which must be refused).

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FuzzWork.h"
#include "QuorvelMacCore/UpdateArchive.h"

namespace {

constexpr qint64 kMaxBytes = qint64(64) << 20;
constexpr qint64 kMaxEntries = 2000;

// Everything below `root` without following links: false at the first entry that is not a
// folder or a regular file, or whose mode has a bit extraction drops. Adds up the files' sizes.
bool onlyPlainEntries(const QString& root, qint64* bytes, int* entries) {
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat st{};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    if (st.st_mode & (S_ISUID | S_ISGID | S_ISVTX | S_IWOTH)) return false;
    if (!path.startsWith(root + QLatin1Char('/'))) return false;
    if (S_ISREG(st.st_mode)) *bytes += st.st_size;
    ++*entries;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tvx::fuzz::defaultMaximumLength(argc, argv, "-max_len=65536");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("update-archive", MFD_CLOEXEC);
  if (fd < 0) abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) abort();
    done += size_t(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) abort();
  const QString folder = qv::makePrivateFolder(QStringLiteral("tavolux-fuzz-archive"));
  if (folder.isEmpty()) abort();

  QString error;
  const qint64 started = tvx::fuzz::threadNanoseconds();
  const bool ok = qv::extractUpdateArchiveFd(fd, folder, &error, {kMaxBytes, kMaxEntries});
  close(fd);
  if (!ok && error.isEmpty()) abort();  // every refusal says why

  qint64 bytes = 0;
  int entries = 0;
  if (!onlyPlainEntries(folder, &bytes, &entries)) {
    fprintf(stderr, "the extraction left something other than plain files and folders (%s)\n", qPrintable(error));
    abort();
  }
  if (bytes > kMaxBytes || entries > kMaxEntries) {
    fprintf(stderr, "the extraction wrote %lld bytes in %d entries, beyond its limits\n", qlonglong(bytes), entries);
    abort();
  }
  // Writing a byte costs far less than reading one of the input: a sixteenth.
  tvx::fuzz::checkWork("extracting", started, size + size_t(bytes / 16) + size_t(entries) * 512);
  qv::removePrivateFolder(folder);
  if (QFileInfo::exists(folder)) abort();
  return 0;
}
