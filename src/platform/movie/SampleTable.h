#pragma once
// The sample tables of one QuickTime/MP4 track (stts, ctts, stss, sdtp, stsz/stz2, stsc,
// stco/co64), kept as the runs the file stores so that a sound track of millions of one-frame
// samples costs no more memory than its atoms. Internal to the movie layer.

#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/movie/Atoms.h"
#include "platform/movie/MovieTypes.h"

namespace tvx::movie_detail {

class SampleTable {
 public:
  // Reads the tables of an 'stbl'. Every count is checked against the atom that holds it and
  // every sample byte range against the file length. `bytesPerFrame` (> 1) is the frame size
  // of uncompressed sound, whose older files store a sample size of 1.
  bool parse(const atoms::Atom& stbl, uint64_t fileSize, uint32_t bytesPerFrame, QString* error);

  uint64_t count() const { return count_; }
  bool info(uint64_t sample, SampleInfo* out) const;
  uint64_t atDecodeTime(int64_t time) const;
  uint64_t atDisplayTime(int64_t time) const;
  uint64_t nextSync(uint64_t sample) const;
  uint64_t previousSync(uint64_t sample) const;
  bool hasDisplayOffsets() const { return !offsets_.empty(); }
  // The number of samples from `sample` on that lie back to back in its chunk (1 unless the
  // samples have one fixed size).
  uint64_t contiguousInChunk(uint64_t sample) const;
  int64_t totalDuration() const { return totalDuration_; }

 private:
  struct TimeRun {
    uint64_t firstSample;
    int64_t firstTime;
    uint32_t count;
    uint32_t delta;
  };
  struct OffsetRun {
    uint64_t firstSample;
    uint32_t count;
    int32_t offset;
  };
  struct ChunkRun {
    uint64_t firstChunk;  // 1-based
    uint64_t samplesPerChunk;
    uint32_t description;
    uint64_t firstSample;  // 1-based
  };
  // Chunk number and first sample of the chunk that holds `sample`.
  void locate(uint64_t sample, uint64_t* chunk, uint64_t* firstInChunk, uint32_t* description) const;
  uint64_t bytesBefore(uint64_t fromSample, uint64_t sample) const;  // sizes of [fromSample, sample)
  void buildDisplayOrder() const;

  uint64_t count_ = 0;
  int64_t totalDuration_ = 0;
  std::vector<TimeRun> times_;
  std::vector<OffsetRun> offsets_;
  bool hasSyncTable_ = false;
  std::vector<uint32_t> syncs_;
  QByteArray dependencies_;
  uint32_t constantSize_ = 0;
  std::vector<uint32_t> sizes_;
  std::vector<uint64_t> sizePrefix_;  // sizePrefix_[i] = sum of sizes of samples 1..i
  std::vector<uint64_t> chunkOffsets_;
  std::vector<ChunkRun> chunkRuns_;

  mutable std::once_flag displayOnce_;
  mutable std::vector<uint32_t> displayOrder_;  // sample numbers sorted by display time
  mutable std::vector<int64_t> displayTimes_;   // their display times
};

}  // namespace tvx::movie_detail
