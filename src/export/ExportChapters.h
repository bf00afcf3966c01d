#pragma once
// The chapter samples of an export: the composition's chapter marks in time order become text
// samples laid back to back from media time 0. A first mark later than 0.1 s gets a mark at 0 in
// front of it; a mark after the composition's end is left out with every later one; each
// sample lasts from its mark to the next mark or to the end, whichever is earlier (times the
// time scale, truncated).

#include <QString>
#include <cstdint>
#include <vector>

namespace tvx {

struct ChapterMarkEntry {
  double time = 0;
  QString name;
};

struct ChapterSample {
  QString name;
  double time = 0;        // the mark's time on the composition timeline
  int64_t duration = 0;   // media units
};

constexpr double kChapterBeginningThreshold = 0.1;

std::vector<ChapterSample> chapterSamples(const std::vector<ChapterMarkEntry>& sortedMarks, double movieLength,
                                          uint32_t timeScale, const QString& beginningName);

}  // namespace tvx
