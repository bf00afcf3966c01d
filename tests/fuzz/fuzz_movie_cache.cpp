// Fuzz target: the movie library's cache file on arbitrary bytes, read as a launch reads it
// (readMovieEntriesCache over the file, validCachedMovieEntries over the bytes). The recordings
// folder is "Tavolux" in a scratch folder that is the working directory, so that the paths of
// the seeds are the same in every run; it holds two movies with fixed sizes and dates, and a
// third lies beside it. Whatever the cache says, the entries taken must be loaded, one per path,
// name a file directly in the folder (never "../beside.mov", "/etc/passwd" or the like) and
// still match it on disk; both readers must agree; what was taken must archive again and read
// back to the same paths; and the work must be in proportion to the input (FuzzWork.h).
//
// With TAVOLUX_FUZZ_WRITE_SEEDS=<folder> set, the target writes its seed caches there first (the
// checked-in corpus, tests/fuzz/corpus/movie_cache, was made so).

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzWork.h"
#include "composition/CoreClasses.h"
#include "library/MovieLibraryFolder.h"

namespace {

using namespace tvx;

const QString kFolder = QStringLiteral("Tavolux");
const QString kCache = QStringLiteral("cache");

// A file of fixed bytes and a fixed modification time.
void makeFile(const QString& path, int size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) abort();
  f.write(QByteArray(size, 'm'));
  f.setFileTime(QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC), QFileDevice::FileModificationTime);
}

Ref<MovieEntry> entryFor(const QString& path, bool loaded) {
  auto entry = alloc<MovieEntry>();
  entry->initWithPath(path);
  entry->setInfoLoaded(loaded);
  entry->setDuration(3);
  entry->setFileStamp(QFileInfo(path).size(), QFileInfo(path).lastModified().toUTC());
  return entry;
}

void writeSeeds(const QString& folder) {
  QDir().mkpath(folder);
  auto write = [&](const char* name, const QList<Ref<MovieEntry>>& entries) {
    QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
    if (f.open(QIODevice::WriteOnly)) f.write(archivedMovieEntries(entries));
  };
  const QString a = QDir(kFolder).filePath(QStringLiteral("a.mov"));
  const QString b = QDir(kFolder).filePath(QStringLiteral("b.mov"));
  write("two", {entryFor(a, true), entryFor(b, true)});
  write("unloaded", {entryFor(a, false), entryFor(b, true), entryFor(b, true)});
  write("outside", {entryFor(a, true), entryFor(QStringLiteral("beside.mov"), true),
                    entryFor(QDir(kFolder).filePath(QStringLiteral("../beside.mov")), true)});
  write("empty", {});
}

QStringList pathsOf(const QList<Ref<MovieEntry>>& entries) {
  QStringList paths;
  for (const auto& e : entries) paths.append(e->path());
  return paths;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tvx::fuzz::defaultMaximumLength(argc, argv, "-max_len=65536");
  static QCoreApplication app(*argc, *argv);
  registerCoreClasses();
  const QString seeds = qEnvironmentVariable("TAVOLUX_FUZZ_WRITE_SEEDS");
  const QString seedFolder = seeds.isEmpty() ? QString() : QDir(seeds).absolutePath();
  static QTemporaryDir scratch;
  if (!scratch.isValid() || !QDir::setCurrent(scratch.path()) || !QDir().mkdir(kFolder)) abort();
  makeFile(QDir(kFolder).filePath(QStringLiteral("a.mov")), 1000);
  makeFile(QDir(kFolder).filePath(QStringLiteral("b.mov")), 2000);
  makeFile(QStringLiteral("beside.mov"), 1000);
  if (!seedFolder.isEmpty()) writeSeeds(seedFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzz::checkWork;
  using fuzz::threadNanoseconds;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  qint64 started = threadNanoseconds();
  QString error;
  const QList<Ref<MovieEntry>> entries = validCachedMovieEntries(bytes, kFolder, &error);
  checkWork("reading the cache", started, size);
  QSet<QString> seen;
  for (const auto& entry : entries) {
    if (!entry || !entry->infoLoaded() || !isPathInMovieFolder(entry->path(), kFolder) ||
        !entry->matchesFileOnDisk() || seen.contains(entry->path()))
      abort();
    seen.insert(entry->path());
  }

  // The same bytes as the cache file a launch reads.
  {
    QFile file(movieEntriesCachePath(kCache));
    QDir().mkpath(kCache);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) abort();
  }
  started = threadNanoseconds();
  const QList<Ref<MovieEntry>> fromFile = readMovieEntriesCache(kCache, kFolder);
  checkWork("reading the cache file", started, size);
  if (pathsOf(fromFile) != pathsOf(entries)) abort();

  // What was taken is written as the library writes it, and read back the same.
  started = threadNanoseconds();
  const QByteArray again = archivedMovieEntries(entries);
  checkWork("archiving the entries again", started, size);
  fuzz::checkSize("archiving the entries again", size, double(again.size()), 64);
  if (pathsOf(validCachedMovieEntries(again, kFolder)) != pathsOf(entries)) abort();
  return 0;
}
