#include "platform/movie/SampleTable.h"

#include <algorithm>
#include <numeric>

namespace tvx::movie_detail {

using atoms::Atom;
using atoms::ByteReader;

namespace {
constexpr int64_t kMaxTime = int64_t(1) << 62;
constexpr uint64_t kMaxSamples = uint64_t(1) << 40;
constexpr uint64_t kMaxDisplayIndex = uint64_t(1) << 24;
// a * b + c, saturated at kMaxSamples.
uint64_t samplesSaturating(uint64_t a, uint64_t b, uint64_t c) {
  unsigned __int128 v = (unsigned __int128)a * b + c;
  return v > kMaxSamples ? kMaxSamples : uint64_t(v);
}
}  // namespace

bool SampleTable::parse(const Atom& stbl, uint64_t fileSize, uint32_t bytesPerFrame, QString* error) {
  auto fail = [&](const QString& message) {
    *error = message;
    return false;
  };

  // Sample sizes.
  uint64_t sizeCount = 0;
  if (const Atom* a = stbl.child(fourCC("stsz"))) {
    ByteReader r = a->reader();
    r.skip(4);
    uint32_t size = r.u32();
    uint32_t n = r.u32();
    if (!r.ok()) return fail(QStringLiteral("sample size atom too short"));
    if (size == 0) {
      if (uint64_t(n) * 4 > r.remaining()) return fail(QStringLiteral("sample size table holds fewer entries than it counts"));
      sizes_.resize(n);
      for (uint32_t i = 0; i < n; ++i) sizes_[i] = r.u32();
    } else {
      constantSize_ = (size == 1 && bytesPerFrame > 1) ? bytesPerFrame : size;
      if (uint64_t(n) * constantSize_ > fileSize) return fail(QStringLiteral("samples larger than the file"));
    }
    sizeCount = n;
  } else if (const Atom* a = stbl.child(fourCC("stz2"))) {
    ByteReader r = a->reader();
    r.skip(7);
    uint8_t field = r.u8();
    uint32_t n = r.u32();
    if (!r.ok() || (field != 4 && field != 8 && field != 16))
      return fail(QStringLiteral("compact sample size atom damaged"));
    if ((uint64_t(n) * field + 7) / 8 > r.remaining())
      return fail(QStringLiteral("compact sample size table holds fewer entries than it counts"));
    sizes_.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      if (field == 16) {
        sizes_[i] = r.u16();
      } else if (field == 8) {
        sizes_[i] = r.u8();
      } else {
        uint8_t b = r.current()[0];
        sizes_[i] = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
        if (i % 2 == 1) r.skip(1);
      }
    }
    sizeCount = n;
  }
  if (sizeCount == 0) return true;  // an empty track
  if (!sizes_.empty()) {
    sizePrefix_.resize(sizes_.size() + 1);
    sizePrefix_[0] = 0;
    for (size_t i = 0; i < sizes_.size(); ++i) sizePrefix_[i + 1] = sizePrefix_[i] + sizes_[i];
  }

  // Decode times.
  const Atom* stts = stbl.child(fourCC("stts"));
  if (!stts) return fail(QStringLiteral("track without time-to-sample table"));
  {
    ByteReader r = stts->reader();
    r.skip(4);
    uint32_t n = r.u32();
    if (!r.ok() || uint64_t(n) * 8 > r.remaining()) return fail(QStringLiteral("time-to-sample table damaged"));
    uint64_t sample = 1;
    int64_t time = 0;
    times_.reserve(qMin<uint32_t>(n, 1 << 20));
    for (uint32_t i = 0; i < n && sample <= sizeCount; ++i) {
      uint32_t c = r.u32();
      uint32_t d = r.u32();
      if (c == 0) continue;
      c = uint32_t(qMin<uint64_t>(c, sizeCount - sample + 1));
      if (time > kMaxTime - int64_t(c) * int64_t(d)) return fail(QStringLiteral("sample times overflow"));
      times_.push_back({sample, time, c, d});
      sample += c;
      time += int64_t(c) * int64_t(d);
    }
    count_ = sample - 1;
    totalDuration_ = time;
  }

  // Chunks.
  {
    if (const Atom* a = stbl.child(fourCC("stco"))) {
      ByteReader r = a->reader();
      r.skip(4);
      uint32_t n = r.u32();
      if (!r.ok() || uint64_t(n) * 4 > r.remaining()) return fail(QStringLiteral("chunk offset table damaged"));
      chunkOffsets_.resize(n);
      for (uint32_t i = 0; i < n; ++i) chunkOffsets_[i] = r.u32();
    } else if (const Atom* a = stbl.child(fourCC("co64"))) {
      ByteReader r = a->reader();
      r.skip(4);
      uint32_t n = r.u32();
      if (!r.ok() || uint64_t(n) * 8 > r.remaining()) return fail(QStringLiteral("chunk offset table damaged"));
      chunkOffsets_.resize(n);
      for (uint32_t i = 0; i < n; ++i) chunkOffsets_[i] = r.u64();
    }
    const Atom* stsc = stbl.child(fourCC("stsc"));
    if (!stsc || chunkOffsets_.empty()) return fail(QStringLiteral("track without chunk tables"));
    ByteReader r = stsc->reader();
    r.skip(4);
    uint32_t n = r.u32();
    if (!r.ok() || uint64_t(n) * 12 > r.remaining()) return fail(QStringLiteral("sample-to-chunk table damaged"));
    uint64_t chunkCount = chunkOffsets_.size();
    uint64_t sample = 1;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t firstChunk = r.u32();
      uint32_t perChunk = r.u32();
      uint32_t description = r.u32();
      if (firstChunk == 0 || firstChunk > chunkCount) break;
      if (!chunkRuns_.empty() && firstChunk <= chunkRuns_.back().firstChunk)
        return fail(QStringLiteral("sample-to-chunk table out of order"));
      if (perChunk == 0) return fail(QStringLiteral("chunk of no samples"));
      if (!chunkRuns_.empty()) {
        ChunkRun& prev = chunkRuns_.back();
        sample = samplesSaturating(firstChunk - prev.firstChunk, prev.samplesPerChunk, prev.firstSample);
      }
      chunkRuns_.push_back({firstChunk, perChunk, description, sample});
    }
    if (chunkRuns_.empty()) return fail(QStringLiteral("sample-to-chunk table empty"));
    const ChunkRun& last = chunkRuns_.back();
    uint64_t covered = samplesSaturating(chunkCount + 1 - last.firstChunk, last.samplesPerChunk, last.firstSample - 1);
    count_ = qMin(count_, covered);
    // Runs that start past the last sample are never used.
    while (chunkRuns_.size() > 1 && chunkRuns_.back().firstSample > count_) chunkRuns_.pop_back();
  }

  // Display offsets.
  if (const Atom* a = stbl.child(fourCC("ctts"))) {
    ByteReader r = a->reader();
    r.skip(4);
    uint32_t n = r.u32();
    if (!r.ok() || uint64_t(n) * 8 > r.remaining()) return fail(QStringLiteral("display offset table damaged"));
    uint64_t sample = 1;
    bool any = false;
    for (uint32_t i = 0; i < n && sample <= count_; ++i) {
      uint32_t c = r.u32();
      int32_t o = r.i32();
      if (c == 0) continue;
      c = uint32_t(qMin<uint64_t>(c, count_ - sample + 1));
      offsets_.push_back({sample, c, o});
      any = any || o != 0;
      sample += c;
    }
    if (!any) offsets_.clear();
  }

  // Sync samples.
  if (const Atom* a = stbl.child(fourCC("stss"))) {
    ByteReader r = a->reader();
    r.skip(4);
    uint32_t n = r.u32();
    if (!r.ok() || uint64_t(n) * 4 > r.remaining()) return fail(QStringLiteral("sync sample table damaged"));
    hasSyncTable_ = true;
    syncs_.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t s = r.u32();
      if (s >= 1 && s <= count_) syncs_.push_back(s);
    }
    if (!std::is_sorted(syncs_.begin(), syncs_.end())) std::sort(syncs_.begin(), syncs_.end());
    syncs_.erase(std::unique(syncs_.begin(), syncs_.end()), syncs_.end());
  }

  // Sample dependencies.
  if (const Atom* a = stbl.child(fourCC("sdtp"))) {
    ByteReader r = a->reader();
    r.skip(4);
    dependencies_ = r.bytes(qMin<uint64_t>(r.remaining(), count_));
  }
  return true;
}

void SampleTable::locate(uint64_t sample, uint64_t* chunk, uint64_t* firstInChunk, uint32_t* description) const {
  auto it = std::upper_bound(chunkRuns_.begin(), chunkRuns_.end(), sample,
                             [](uint64_t s, const ChunkRun& r) { return s < r.firstSample; });
  const ChunkRun& run = *(it == chunkRuns_.begin() ? it : it - 1);
  uint64_t k = (sample - run.firstSample) / run.samplesPerChunk;
  *chunk = run.firstChunk + k;
  *firstInChunk = run.firstSample + k * run.samplesPerChunk;
  *description = run.description;
}

uint64_t SampleTable::bytesBefore(uint64_t from, uint64_t sample) const {
  if (constantSize_) return (sample - from) * constantSize_;
  return sizePrefix_[sample - 1] - sizePrefix_[from - 1];
}

bool SampleTable::info(uint64_t n, SampleInfo* out) const {
  if (n == 0 || n > count_) return false;
  auto t = std::upper_bound(times_.begin(), times_.end(), n,
                            [](uint64_t s, const TimeRun& r) { return s < r.firstSample; }) -
           1;
  out->decodeTime = t->firstTime + int64_t(n - t->firstSample) * t->delta;
  out->duration = t->delta;
  out->displayOffset = 0;
  if (!offsets_.empty()) {
    auto o = std::upper_bound(offsets_.begin(), offsets_.end(), n,
                              [](uint64_t s, const OffsetRun& r) { return s < r.firstSample; });
    if (o != offsets_.begin()) {
      --o;
      if (n < o->firstSample + o->count) out->displayOffset = o->offset;
    }
  }
  out->size = constantSize_ ? constantSize_ : sizes_[n - 1];
  uint64_t chunk, first;
  uint32_t description;
  locate(n, &chunk, &first, &description);
  if (chunk == 0 || chunk > chunkOffsets_.size()) return false;
  uint64_t base = chunkOffsets_[chunk - 1];
  uint64_t into = bytesBefore(first, n);
  out->fileOffset = base > UINT64_MAX - into ? UINT64_MAX : base + into;
  out->descriptionIndex = description;
  out->sync = !hasSyncTable_ || std::binary_search(syncs_.begin(), syncs_.end(), uint32_t(n));
  out->droppable = n <= uint64_t(dependencies_.size()) && ((uint8_t(dependencies_[qsizetype(n - 1)]) >> 2) & 3) == 2;
  return true;
}

uint64_t SampleTable::contiguousInChunk(uint64_t n) const {
  if (n == 0 || n > count_) return 0;
  if (constantSize_ == 0) return 1;  // only samples of one fixed size are read as a run
  uint64_t chunk, first;
  uint32_t description;
  locate(n, &chunk, &first, &description);
  auto run = std::upper_bound(chunkRuns_.begin(), chunkRuns_.end(), n,
                              [](uint64_t s, const ChunkRun& r) { return s < r.firstSample; }) -
             1;
  uint64_t end = first + run->samplesPerChunk;  // first sample of the next chunk
  return qMin(end, count_ + 1) - n;
}

uint64_t SampleTable::atDecodeTime(int64_t time) const {
  if (count_ == 0) return 0;
  auto it = std::upper_bound(times_.begin(), times_.end(), time,
                             [](int64_t t, const TimeRun& r) { return t < r.firstTime; });
  if (it == times_.begin()) return 1;
  const TimeRun& r = *(it - 1);
  if (r.delta == 0) return r.firstSample + r.count - 1;
  uint64_t k = uint64_t((time - r.firstTime) / r.delta);
  if (k >= r.count) k = r.count - 1;
  return qMin(count_, r.firstSample + k);
}

void SampleTable::buildDisplayOrder() const {
  if (count_ > kMaxDisplayIndex) return;
  displayOrder_.resize(count_);
  std::iota(displayOrder_.begin(), displayOrder_.end(), uint32_t(1));
  std::vector<int64_t> times(count_);
  for (uint64_t n = 1; n <= count_; ++n) {
    SampleInfo i;
    info(n, &i);
    times[n - 1] = i.displayTime();
  }
  std::stable_sort(displayOrder_.begin(), displayOrder_.end(),
                   [&](uint32_t a, uint32_t b) { return times[a - 1] < times[b - 1]; });
  displayTimes_.resize(count_);
  for (size_t i = 0; i < displayOrder_.size(); ++i) displayTimes_[i] = times[displayOrder_[i] - 1];
}

uint64_t SampleTable::atDisplayTime(int64_t time) const {
  if (offsets_.empty()) return atDecodeTime(time);
  std::call_once(displayOnce_, [this] { buildDisplayOrder(); });
  if (displayOrder_.empty()) return atDecodeTime(time);
  auto it = std::upper_bound(displayTimes_.begin(), displayTimes_.end(), time);
  if (it == displayTimes_.begin()) return displayOrder_.front();
  return displayOrder_[size_t(it - displayTimes_.begin()) - 1];
}

uint64_t SampleTable::nextSync(uint64_t n) const {
  if (n == 0) n = 1;
  if (n > count_) return 0;
  if (!hasSyncTable_) return n;
  auto it = std::lower_bound(syncs_.begin(), syncs_.end(), uint32_t(qMin<uint64_t>(n, UINT32_MAX)));
  return it == syncs_.end() ? 0 : *it;
}

uint64_t SampleTable::previousSync(uint64_t n) const {
  if (count_ == 0 || n == 0) return 0;
  n = qMin(n, count_);
  if (!hasSyncTable_) return n;
  auto it = std::upper_bound(syncs_.begin(), syncs_.end(), uint32_t(qMin<uint64_t>(n, UINT32_MAX)));
  return it == syncs_.begin() ? 0 : *(it - 1);
}

}  // namespace tvx::movie_detail
