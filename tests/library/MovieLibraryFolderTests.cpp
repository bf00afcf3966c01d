/*
 * Tests the folder side of the library: which paths a scan returns, how two scans are compared,
 * how paths are sorted, and which archived entries are taken back from the cache. The cache tests
 * build entries from files on disk, write them, then change the files, the paths or the archive
 * bytes and read again. An entry comes back only while its path lies directly in the given folder
 * and its recorded size and date still fit the file. Each test gets its own temporary folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include "composition/CoreClasses.h"
#include "library/MovieLibraryFolder.h"
#include "platform/foundation/KeyedArchiver.h"
#include "TestSupport.h"

namespace tvx {
namespace {

// The ASSERT macros return from the function they stand in, so it has to be void. A failure here
// ends the helper and marks the test failed, but the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

// A tiny real movie made by ffmpeg.
void makeMovie(const QString& path) {
  // Starts as a failure, so a tool that never reports an exit code does not pass for success.
  int exitCode = -1;
  test::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=10:duration=0.3",
                 "-pix_fmt", "yuv420p", path},
                &exitCode);
  ASSERT_EQ(exitCode, 0) << path.toStdString();
}

// Builds an entry as if the loader had filled it. The file must already exist, because its present
// size and date are recorded as the stamp the cache is later checked against; a file changed after
// this call no longer fits its entry.
Ref<MovieEntry> loadedEntry(const QString& path) {
  auto entry = alloc<MovieEntry>();
  entry->initWithPath(path);
  entry->setInfoLoaded(true);
  entry->setDuration(1);
  const QFileInfo info(path);
  entry->setFileStamp(info.size(), info.lastModified().toUTC());
  return entry;
}

// Drops the folder part, which differs on each run, so that the lists can be compared with fixed
// names.
QStringList names(const QStringList& paths) {
  QStringList out;
  for (const auto& p : paths) out.append(QFileInfo(p).fileName());
  return out;
}

class MovieLibraryFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerCoreClasses();
    ASSERT_TRUE(dir_.isValid());
    // One level below the temporary root, so that caches and neighbouring movies can lie beside
    // the scanned folder without being in it.
    folder_ = dir_.filePath("Tavolux");
    ASSERT_TRUE(QDir().mkdir(folder_));
  }
  QString at(const QString& name) const { return QDir(folder_).filePath(name); }

  QTemporaryDir dir_;
  QString folder_;
};

TEST_F(MovieLibraryFolderTest, ScanKeepsMoviesOnlyInNameOrder) {
  makeMovie(at("b talk.mp4"));
  makeMovie(at("A intro.mov"));
  makeMovie(at(".hidden.mov"));
  writeFile(at("readme.txt"), "not a movie");
  writeFile(at("picture.png"), QByteArray::fromHex("89504e470d0a1a0a"));
  writeFile(at("notes.mov"), "text in a movie's clothes");  // listed; the loader marks it broken
  ASSERT_TRUE(QDir().mkdir(at("folder.mov")));
  ASSERT_TRUE(QDir().mkdir(at("inner")));
  makeMovie(at("inner/deep.mov"));

  // Sorting is a separate step after the scan. The directory named folder.mov is left out despite
  // its ending, and the movie inside "inner" shows that the scan does not descend.
  QStringList movies = moviesInFolder(folder_);
  sortLibraryPaths(movies);
  EXPECT_EQ(names(movies), (QStringList{"A intro.mov", "b talk.mp4", "notes.mov"}));
  EXPECT_TRUE(moviesInFolder(at("missing")).isEmpty());
  EXPECT_TRUE(moviesInFolder(QString()).isEmpty());
}

TEST_F(MovieLibraryFolderTest, ScanChangesTable) {
  // Added paths keep the order of the found list (c before b in the third row) and removed ones
  // that of the known list. In the last row a path found twice is added once.
  const struct {
    QStringList known, found, added, removed;
  } cases[] = {
      {{}, {}, {}, {}},
      {{"/f/a", "/f/b"}, {"/f/b", "/f/a"}, {}, {}},  // an identical rescan changes nothing
      {{"/f/a"}, {"/f/a", "/f/c", "/f/b"}, {"/f/c", "/f/b"}, {}},
      {{"/f/a", "/f/b", "/f/c"}, {"/f/b"}, {}, {"/f/a", "/f/c"}},
      {{"/f/a"}, {"/f/b"}, {"/f/b"}, {"/f/a"}},
      {{}, {"/f/a", "/f/a"}, {"/f/a"}, {}},
  };
  for (const auto& c : cases) {
    const auto changes = libraryScanChanges(c.known, c.found);
    EXPECT_EQ(changes.added, c.added) << c.known.join(",").toStdString() << " -> " << c.found.join(",").toStdString();
    EXPECT_EQ(changes.removed, c.removed) << c.known.join(",").toStdString();
    EXPECT_EQ(changes.isEmpty(), c.added.isEmpty() && c.removed.isEmpty());
  }
}

TEST_F(MovieLibraryFolderTest, SortIsCaseInsensitive) {
  // By character code the capitals B2 and C would come first. With case ignored, b.mov precedes
  // B2.mov because '.' sorts before '2'.
  QStringList paths{"/f/b.mov", "/f/C.mov", "/f/a.mov", "/f/B2.mov"};
  sortLibraryPaths(paths);
  EXPECT_EQ(paths, (QStringList{"/f/a.mov", "/f/b.mov", "/f/B2.mov", "/f/C.mov"}));
}

TEST_F(MovieLibraryFolderTest, CacheKeepsOnlyEntriesThatStillDescribeTheirFile) {
  makeMovie(at("kept.mov"));
  makeMovie(at("gone.mov"));
  makeMovie(at("replaced.mov"));
  makeMovie(at("unloaded.mov"));
  auto kept = loadedEntry(at("kept.mov"));
  auto gone = loadedEntry(at("gone.mov"));
  auto replaced = loadedEntry(at("replaced.mov"));
  auto unloaded = alloc<MovieEntry>();
  unloaded->initWithPath(at("unloaded.mov"));
  auto broken = loadedEntry(at("kept.mov"));  // a second entry of one path is dropped
  broken->setIsBroken(true);

  const QString cache = dir_.filePath("caches/io.tavolux");
  ASSERT_TRUE(QDir().mkpath(dir_.filePath("caches")));
  // Five entries go in and one comes back: gone.mov is deleted and replaced.mov overwritten only
  // after this write, so their stamps were right when cached. The unloaded entry has no details
  // worth keeping.
  ASSERT_TRUE(writeMovieEntriesCache(cache, {kept, gone, replaced, unloaded, broken}));
  ASSERT_TRUE(QFile::remove(at("gone.mov")));
  writeFile(at("replaced.mov"), QByteArray(100, 'x'));

  const auto back = readMovieEntriesCache(cache, folder_);
  ASSERT_EQ(back.size(), 1);
  EXPECT_EQ(back[0]->path(), at("kept.mov"));
  EXPECT_EQ(back[0]->duration(), 1);
  // The second entry for kept.mov was marked broken, so false here shows that the first one won.
  EXPECT_FALSE(back[0]->isBroken());
}

// An edited cache names files elsewhere whose size and date match (the system's password file,
// a movie beside the folder reached by ".."): only entries of files directly in the folder,
// named as the scan names them, are taken.
TEST_F(MovieLibraryFolderTest, CacheEntriesOutsideTheRecordingsFolderAreDropped) {
  makeMovie(at("kept.mov"));
  makeMovie(dir_.filePath("beside.mov"));
  ASSERT_TRUE(QDir().mkdir(at("sub")));
  makeMovie(at("sub/inner.mov"));
  makeMovie(at(".hidden.mov"));
  QList<Ref<MovieEntry>> entries{loadedEntry(at("kept.mov"))};
  // Three of these spellings lead to kept.mov itself and are refused all the same: the path must
  // be written as the scan would write it, not merely reach the right file.
  const QStringList outside{"/etc/passwd", at("../beside.mov"), dir_.filePath("beside.mov"), at("sub/inner.mov"),
                            at("sub/../kept.mov"), at("./kept.mov"), folder_ + "//kept.mov", at(".hidden.mov")};
  for (const QString& path : outside) {
    // The file has to exist for its entry to carry a matching stamp; otherwise the entry could be
    // dropped for its stamp and the path check would go untested.
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    entries.append(loadedEntry(path));
    EXPECT_FALSE(isPathInMovieFolder(path, folder_)) << path.toStdString();
  }
  EXPECT_TRUE(isPathInMovieFolder(at("kept.mov"), folder_));
  // A trailing slash on the folder makes no difference, while an empty folder contains nothing and
  // a name with a null character is refused.
  EXPECT_TRUE(isPathInMovieFolder(at("kept.mov"), folder_ + "/"));
  EXPECT_FALSE(isPathInMovieFolder(at("kept.mov"), QString()));
  EXPECT_FALSE(isPathInMovieFolder(at(QStringLiteral("nul") + QChar(0) + ".mov"), folder_));

  const QString cache = dir_.filePath("cache");
  ASSERT_TRUE(writeMovieEntriesCache(cache, entries));
  const auto back = readMovieEntriesCache(cache, folder_);
  ASSERT_EQ(back.size(), 1);
  EXPECT_EQ(back[0]->path(), at("kept.mov"));
  // Read for another folder, nothing of this one is taken.
  EXPECT_TRUE(readMovieEntriesCache(cache, dir_.filePath("elsewhere")).isEmpty());
}

TEST_F(MovieLibraryFolderTest, DamagedCacheGivesNoEntries) {
  makeMovie(at("kept.mov"));
  const QString cache = dir_.filePath("cache");
  ASSERT_TRUE(writeMovieEntriesCache(cache, {loadedEntry(at("kept.mov"))}));
  const QString file = movieEntriesCachePath(cache);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray good = f.readAll();
  f.close();
  // The undamaged cache yields its entry first, so the empty results below come from the damage
  // and not from the setup.
  ASSERT_EQ(readMovieEntriesCache(cache, folder_).size(), 1);

  const QByteArray damaged[] = {good.left(good.size() / 2), QByteArray("bplist00garbage"), QByteArray(),
                                archivedMovieEntries({}).replace("NSMutableArray", "NSMutableString")};
  for (const QByteArray& bytes : damaged) {
    writeFile(file, bytes);
    EXPECT_TRUE(readMovieEntriesCache(cache, folder_).isEmpty()) << bytes.size();
  }
  // A root that is not an array of entries.
  QString error;
  // A well-formed archive holding a string gives no entries and sets the error text.
  EXPECT_TRUE(validCachedMovieEntries(archivedDataWithRootObject(QVariant(QStringLiteral("x"))), folder_, &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());
  // A missing cache folder has nothing. Writing makes missing parents (a fresh home has no
  // ~/.cache), and a folder that cannot be made fails without a file.
  EXPECT_TRUE(readMovieEntriesCache(dir_.filePath("none"), folder_).isEmpty());
  // An empty list is still written as a file, which the next check looks for.
  EXPECT_TRUE(writeMovieEntriesCache(dir_.filePath("no/such/parent"), {}));
  EXPECT_TRUE(QFile::exists(movieEntriesCachePath(dir_.filePath("no/such/parent"))));
  writeFile(dir_.filePath("plain"), "x");
  // "plain" is an ordinary file, so no folder can be made beneath it.
  EXPECT_FALSE(writeMovieEntriesCache(dir_.filePath("plain/cache"), {}));
  EXPECT_FALSE(QFile::exists(movieEntriesCachePath(dir_.filePath("plain/cache"))));
}

}  // namespace
}  // namespace tvx
