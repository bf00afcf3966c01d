/*
 * Checks the movie list of the library panel against real files in a temporary folder, and the
 * helper that merges repeated requests into one call. The fixture makes one tiny movie, copies it
 * under the other names, scans the folder and sets known creation dates. A list is built over that
 * library and refilled by rebuild with a search text and a sort number. It keeps the entries it
 * took until libraryChanged is called, so a new scan alone does not alter what it shows.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "editor/library/core/ObjectsLibraryMovies.h"
#include "TestSupport.h"

namespace tvx {
namespace {

// A recordings folder with four movies (one made by ffmpeg, copied under each name) and their
// creation dates set as the loader would.
class MovieListTest : public ::testing::Test {
 protected:
  // Two of the names have the word "resume" in common once case and accents are dropped, so
  // searches and sorting by name both depend on that folding.
  static inline const char* kNames[] = {"Résumé talk.mov", "resume draft.mov", "Holiday 2026.mov", "Meeting notes.mov"};

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir().mkpath(dir_.filePath("movies"));
    const QString first = dir_.filePath("movies/") + QString::fromUtf8(kNames[0]);
    // Starts as a failure value, so the assertion below cannot pass unless runTool reports 0.
    int exitCode = -1;
    test::runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:size=32x18:rate=5:duration=0.4",
                   "-pix_fmt", "yuv420p", first},
                  &exitCode);
    ASSERT_EQ(exitCode, 0);
    for (int i = 1; i < 4; ++i) ASSERT_TRUE(QFile::copy(first, dir_.filePath("movies/") + QString::fromUtf8(kNames[i])));
    library_ = MovieLibraryDataSource::createWithLocations({dir_.filePath("movies"), QString()});
    library_->doScan();
    ASSERT_EQ(library_->numberOfMovies(), 4);
    // Dates: Meeting (oldest), Holiday, resume draft, Résumé talk (newest).
    const char* byAge[] = {"Meeting notes.mov", "Holiday 2026.mov", "resume draft.mov", "Résumé talk.mov"};
    // The dates are noon on 1 to 4 January 2026, one day apart, so sorting by date has no ties.
    // File times would not do, as the copies are made within moments of each other.
    for (int i = 0; i < 4; ++i)
      library_->entryForPath(dir_.filePath("movies/") + QString::fromUtf8(byAge[i]))
          ->setCreationDate(QDateTime(QDate(2026, 1, 1 + i), QTime(12, 0), Qt::UTC));
  }
  QStringList shown(ObjectsLibraryMovieList& list) {
    QStringList names;
    for (const auto& e : list.entries()) names.append(e->displayName());
    return names;
  }

  // Declared before the library, so it is destroyed after it and the folder outlives the object
  // that was scanning it.
  QTemporaryDir dir_;
  Ref<MovieLibraryDataSource> library_;
};

TEST_F(MovieListTest, SearchTimesSort) {
  const QStringList byName{"Holiday 2026.mov", "Meeting notes.mov", "resume draft.mov", "Résumé talk.mov"};
  const QStringList oldestFirst{"Meeting notes.mov", "Holiday 2026.mov", "resume draft.mov", "Résumé talk.mov"};
  const QStringList newestFirst{"Résumé talk.mov", "resume draft.mov", "Holiday 2026.mov", "Meeting notes.mov"};
  struct Case {
    const char* search;
    qint64 sort;
    QStringList expected;
  };
  // Sort 0 is by name, 1 oldest first, 2 newest first. By name, "resume draft.mov" precedes
  // "Résumé talk.mov": the folded first words are equal, and d comes before t.
  const Case cases[] = {
      {"", 0, byName},
      {"   ", 1, oldestFirst},
      {"", 2, newestFirst},
      {"", 7, byName},   // an unknown order sorts by name
      {"", -1, byName},
      {"resume", 0, {"resume draft.mov", "Résumé talk.mov"}},  // marks and case ignored
      {"RÉSUMÉ", 2, {"Résumé talk.mov", "resume draft.mov"}},
      {"resume  talk", 0, {"Résumé talk.mov"}},  // two spaces: two words
      {"talk resume", 1, {"Résumé talk.mov"}},   // every word, any order
      {"notes holiday", 0, {}},
      {"2026", 0, {"Holiday 2026.mov"}},
      {"mov", 1, oldestFirst},
  };
  // One list serves all the cases, so every rebuild must replace the rows and the search left by
  // the case before.
  ObjectsLibraryMovieList list(*library_);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.search) + " / " + std::to_string(c.sort));
    list.rebuild(QString::fromUtf8(c.search), c.sort);
    EXPECT_EQ(shown(list), c.expected);
  }
  // A rename seen after a search is folded afresh.
  list.rebuild("resume", 0);
  // Only the display name changes, the file keeps its name. "Plan.mov" no longer contains
  // "resume", so the entry must drop out although the search text is the same.
  library_->entryForPath(dir_.filePath("movies/resume draft.mov"))->setDisplayName("Plan.mov");
  list.rebuild("resume", 0);
  EXPECT_EQ(shown(list), QStringList{"Résumé talk.mov"});
}

TEST_F(MovieListTest, PathsOfRowsInRowOrder) {
  ObjectsLibraryMovieList list(*library_);
  list.rebuild("", 1);
  const QString folder = dir_.filePath("movies/");
  // With the oldest first, row 0 is the Meeting movie and row 2 the resume draft. The paths come
  // back in the order the rows were asked for, 2 then 0.
  EXPECT_EQ(list.pathsOfRows({2, 0}), (QStringList{folder + "resume draft.mov", folder + "Meeting notes.mov"}));
  EXPECT_EQ(list.rowOf(list.entryAt(3).get()), 3);
  // Four movies fill rows 0 to 3. Row 4 gives a null entry, and row 9 below is left out of the
  // paths.
  EXPECT_FALSE(list.entryAt(4));
  EXPECT_EQ(list.pathsOfRows({9}), QStringList{});
}

TEST_F(MovieListTest, ANewRecordingIsListedAfterTheLibrarysNumberChanged) {
  ObjectsLibraryMovieList list(*library_);
  list.rebuild("talk", 0);
  ASSERT_TRUE(QFile::copy(dir_.filePath("movies/Holiday 2026.mov"), dir_.filePath("movies/Late talk.mov")));
  library_->doScan();
  list.rebuild("talk", 0);  // typing: the entries as last taken
  EXPECT_EQ(shown(list), QStringList{"Résumé talk.mov"});
  // Makes the next rebuild take the entries from the library again. "Late talk.mov" then comes
  // first, as l sorts before r.
  list.libraryChanged();
  list.rebuild("talk", 0);
  EXPECT_EQ(shown(list), (QStringList{"Late talk.mov", "Résumé talk.mov"}));
}

TEST(OncePerPass, ABurstRunsOnceInTheNextPass) {
  int runs = 0;
  // Held by a pointer so that it can be destroyed further down while a request is still waiting.
  auto once = std::make_unique<OncePerPass>([&] { ++runs; });
  for (int i = 0; i < 5000; ++i) once->request();
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(once->pending());
  test::drainEvents();
  EXPECT_EQ(runs, 1);
  // After its run the object must accept a new request, so the count goes from 1 to 2.
  once->request();
  test::drainEvents();
  EXPECT_EQ(runs, 2);
  // A caller gone before its pass gets no call.
  once->request();
  once.reset();
  test::drainEvents();
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace tvx
