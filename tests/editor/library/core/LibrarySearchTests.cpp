#include <gtest/gtest.h>

#include "editor/library/core/LibrarySearch.h"

namespace tvx {
namespace {

TEST(LibrarySearch, EveryWordMustBeContainedIgnoringCaseAndMarks) {
  struct Case {
    const char* typed;
    const char* name;
    bool shown;
  };
  const Case cases[] = {
      {"blur gauss", "Gaussian Blur", true},
      {"GAUSS BLUR", "Gaussian Blur", true},
      {"  blur    gauss  ", "Gaussian Blur", true},  // extra spaces change nothing
      {"blur gauss", "Zoom Blur", false},           // every word must hold
      {"blur", "Zoom Blur", true},
      {"ssian bl", "Gaussian Blur", true},          // words match inside names
      {"cafe", "Café Noir", true},                  // marks are dropped on both sides
      {"CAFÉ", "cafe noir", true},
      {"cafe\u0301", "Cafe", true},                 // a decomposed mark too
      {"blur\tgauss", "Gaussian Blur", false},      // words are split at spaces only
      {"gaußian", "GAUSSIAN", false},               // case folding does not expand ß
  };
  for (const Case& c : cases) {
    const LibrarySearch search{QString::fromUtf8(c.typed)};
    EXPECT_EQ(search.matches(QString::fromUtf8(c.name)), c.shown) << c.typed << " / " << c.name;
  }
}

TEST(LibrarySearch, WordsAndTheEmptySearch) {
  EXPECT_EQ(LibrarySearch(" Blur  Gauss ").words(), (QStringList{"blur", "gauss"}));
  for (const char* typed : {"", " ", "    "}) {
    const LibrarySearch search{QString::fromLatin1(typed)};
    EXPECT_TRUE(search.isEmpty()) << '"' << typed << '"';
    EXPECT_TRUE(search.matches("anything"));
  }
  EXPECT_EQ(foldedForLibrarySearch("Crème BRÛLÉE"), "creme brulee");
}

}  // namespace
}  // namespace tvx
