// The chapter rule of the export, as a table of cases, and the cut of a long name.

#include <gtest/gtest.h>

#include "export/ExportChapters.h"
#include "platform/movie/TextSample.h"

namespace tvx {
namespace {

// Checks how chapter marks become samples laid end to end, and how an overlong name is shortened.
// Each table row goes through chapterSamples at 600 units a second and is compared by name and
// duration. A sample lasts until the next mark or the end: with marks at 5 s and 20 s in 15 s, a
// gets (15 − 5) × 600 = 6000 and b is dropped.
struct ChapterCase {
  const char* what;
  std::vector<ChapterMarkEntry> marks;
  double length;
  std::vector<std::pair<QString, int64_t>> expected;  // names and durations at 600 a second
};

TEST(ExportChapterTest, MarksBecomeBackToBackSamples) {
  const QString B = QStringLiteral("Begin");
  const ChapterCase cases[] = {
      {"5 s and 20 s in 15 s", {{5, "a"}, {20, "b"}}, 15, {{B, 3000}, {"a", 6000}}},
      {"first mark at 0.05 s: no beginning", {{0.05, "a"}, {1, "b"}}, 2, {{"a", 570}, {"b", 600}}},
      {"first mark at 0.11 s: a beginning", {{0.11, "a"}}, 1, {{B, 66}, {"a", 534}}},
      {"equal marks: the first lasts 0", {{1, "a"}, {1, "b"}}, 3, {{B, 600}, {"a", 0}, {"b", 1200}}},
      {"a mark at the end lasts 0", {{0, "a"}, {2, "b"}}, 2, {{"a", 1200}, {"b", 0}}},
      {"no marks", {}, 5, {}},
  };
  for (const auto& c : cases) {
    const auto samples = chapterSamples(c.marks, c.length, 600, B);
    // Stops the test on a count mismatch, because the loop below indexes expected with positions
    // taken from samples.
    ASSERT_EQ(samples.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < samples.size(); ++i) {
      EXPECT_EQ(samples[i].name, c.expected[i].first) << c.what << " " << i;
      EXPECT_EQ(samples[i].duration, c.expected[i].second) << c.what << " " << i;
    }
  }
}

TEST(ExportChapterTest, A127CharacterNameIsCutToFitIn255Bytes) {
  // One character too many: 2 + 127 × 2 = 256 bytes, one over the limit.
  const QString name(127, QLatin1Char('x'));
  const QString read = parseTextSample(makeUtf16TextSample(name, 255));
  EXPECT_EQ(read, QString(126, QLatin1Char('x')));  // 2 bytes of mark + 126 × 2 = 254
}

}  // namespace
}  // namespace tvx
