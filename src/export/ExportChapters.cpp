/*
 * Turns sorted chapter marks into consecutive samples, adding an opening one where needed.
 */
#include "export/ExportChapters.h"

#include <algorithm>
#include <cmath>

namespace tvx {

std::vector<ChapterSample> chapterSamples(const std::vector<ChapterMarkEntry>& sortedMarks, double movieLength,
                                          uint32_t timeScale, const QString& beginningName) {
  std::vector<ChapterSample> out;
  if (sortedMarks.empty()) return out;
  std::vector<ChapterMarkEntry> marks = sortedMarks;
  if (marks.front().time > kChapterBeginningThreshold) marks.insert(marks.begin(), ChapterMarkEntry{0, beginningName});
  for (size_t i = 0; i < marks.size(); ++i) {
    const ChapterMarkEntry& m = marks[i];
    if (m.time > movieLength) break;
    // With marks at 5 and 12 s, a length of 10 s and time scale 600, the samples are 0 to 5 and 5
    // to 10 s, 3000 units each; the mark at 12 is dropped.
    const double end = i + 1 == marks.size() ? movieLength : std::min(movieLength, marks[i + 1].time);
    const double units = std::max(0.0, (end - m.time) * double(timeScale));
    out.push_back({m.name, m.time, int64_t(std::trunc(units))});
  }
  return out;
}

}  // namespace tvx
