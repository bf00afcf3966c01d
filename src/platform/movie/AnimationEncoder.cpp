// Animation ('rle ') encoder: one greedy pass per line, word comparisons against the previous
// frame for the band of changed lines and for the unchanged stretches inside a line.

#include "platform/movie/AnimationEncoder.h"

#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QImage>
#include <cstdio>

#include "platform/foundation/Log.h"

namespace tvx {
namespace {

constexpr int kMaxLiteral = 127;  // code 1..127
constexpr int kMaxRepeat = 128;   // code -2..-128
constexpr int kMaxSkip = 254;     // skip byte 1..255 means 0..254 pixels

// One pixel in the stream's byte order: A R G B, or R G B. The 24-bit form stores four bytes
// and advances three (the buffer has room for the extra byte).
template <bool Alpha>
inline uint8_t* putPixel(uint8_t* out, uint32_t argb) {
  const uint32_t bytes = Alpha ? qToBigEndian(argb) : qToBigEndian(argb << 8);
  std::memcpy(out, &bytes, 4);
  return out + (Alpha ? 4 : 3);
}

// The first x in [from, n) where a[x] != b[x], or n.
inline int firstDifference(const uint32_t* a, const uint32_t* b, int from, int n) {
  int x = from;
#if defined(__SSE2__)
  for (; x + 8 <= n; x += 8) {
    const __m128i e0 = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)));
    const __m128i e1 = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x + 4)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x + 4)));
    if (_mm_movemask_epi8(_mm_and_si128(e0, e1)) != 0xFFFF) {
      const int m0 = _mm_movemask_epi8(e0);
      if (m0 != 0xFFFF) return x + __builtin_ctz(~unsigned(m0)) / 4;
      return x + 4 + __builtin_ctz(~unsigned(_mm_movemask_epi8(e1))) / 4;
    }
  }
#endif
  for (; x < n; ++x)
    if (a[x] != b[x]) return x;
  return n;
}

// Whether the vector forms below are used (the plain ones give the same bytes; tests run both).
std::atomic<bool> vectorCode{true};

// `n` pixels in the stream's byte order.
template <bool Alpha, bool Vector>
inline uint8_t* putPixels(uint8_t* out, const uint32_t* pixels, int n) {
  int i = 0;
#if defined(__SSE2__)
  if constexpr (Vector && Alpha) {
    // Each word's bytes reversed: swap the bytes of each half, then the halves.
    for (; i + 4 <= n; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
      __m128i t = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
      t = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xB1), 0xB1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), t);
      out += 16;
    }
  }
#endif
  for (; i < n; ++i) out = putPixel<Alpha>(out, pixels[i]);
  return out;
}

// Where a literal that holds row[x - 1] ends: the first x' >= x, at most `end`, where
// row[x'] equals row[x' + 1] (a run starts) or, with `previous`, equals previous[x'] (an
// unchanged pixel).
template <bool Vector>
inline int literalEnd(const uint32_t* row, const uint32_t* previous, int x, int end, int w) {
#if defined(__SSE2__)
  if constexpr (Vector) {
    // Four pixels at a time while row[x + 4] is inside the line.
    for (; x + 4 <= end && x + 4 < w; x += 4) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      __m128i stops = _mm_cmpeq_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 1)));
      if (previous)
        stops = _mm_or_si128(stops, _mm_cmpeq_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + x))));
      const int m = _mm_movemask_epi8(stops);
      if (m != 0) return x + __builtin_ctz(unsigned(m)) / 4;
    }
  }
#endif
  while (x < end && (!previous || row[x] != previous[x]) && (x + 1 == w || row[x] != row[x + 1])) ++x;
  return x;
}

// Length of the run of pixels equal to row[x] from x on, at most `limit`.
inline int runLength(const uint32_t* row, int x, int limit) {
  const uint32_t v = row[x];
  int r = 1;
  while (r < limit && row[x + r] == v) ++r;
  return r;
}

// `n` more pixels to skip inside a line: code 0 and a skip byte per 254 pixels.
inline uint8_t* putSkips(uint8_t* out, int n) {
  while (n > 0) {
    const int step = std::min(n, kMaxSkip);
    *out++ = 0;
    *out++ = uint8_t(step + 1);
    n -= step;
  }
  return out;
}

// Every pixel of a line: a zero skip, then repeats for runs of two or more, literals between.
template <bool Alpha, bool Vector>
uint8_t* encodeKeyLine(const uint32_t* row, int w, uint8_t* out) {
  *out++ = 1;
  int x = 0;
  while (x < w) {
    const int run = runLength(row, x, std::min(kMaxRepeat, w - x));
    if (run >= 2) {
      *out++ = uint8_t(-run);
      out = putPixel<Alpha>(out, row[x]);
      x += run;
      continue;
    }
    // A literal up to the start of the next run (or the code's limit).
    uint8_t* code = out++;
    const int start = x;
    const int end = start + std::min(kMaxLiteral, w - x);
    x = literalEnd<Vector>(row, nullptr, x + 1, end, w);
    out = putPixels<Alpha, Vector>(out, row + start, x - start);
    *code = uint8_t(x - start);
  }
  *out++ = 0xFF;
  return out;
}

// What changed in a line since `previous`: skips over equal pixels, repeats and literals for
// the rest; the changed pixels are copied into `previous`.
template <bool Alpha, bool Vector>
uint8_t* encodeDeltaLine(const uint32_t* row, uint32_t* previous, int w, uint8_t* out) {
  int x = firstDifference(row, previous, 0, w);
  if (x == w) {
    *out++ = 1;
    *out++ = 0xFF;
    return out;
  }
  const int lead = std::min(x, kMaxSkip);
  *out++ = uint8_t(lead + 1);
  out = putSkips(out, x - lead);
  int changedFrom = x;  // start of the stretch still to copy into `previous`
  for (;;) {
    // row[x] differs from previous[x] here.
    const int run = runLength(row, x, std::min(kMaxRepeat, w - x));
    if (run >= 2) {
      *out++ = uint8_t(-run);
      out = putPixel<Alpha>(out, row[x]);
      x += run;
    } else {
      // A literal up to the next unchanged pixel or the start of the next run. Skipping even
      // one unchanged pixel costs less than sending it.
      uint8_t* code = out++;
      const int start = x;
      const int end = start + std::min(kMaxLiteral, w - x);
      x = literalEnd<Vector>(row, previous, x + 1, end, w);
      out = putPixels<Alpha, Vector>(out, row + start, x - start);
      *code = uint8_t(x - start);
    }
    if (x == w) break;
    if (row[x] != previous[x]) continue;
    std::memcpy(previous + changedFrom, row + changedFrom, size_t(x - changedFrom) * 4);
    const int next = firstDifference(row, previous, x, w);
    changedFrom = x;
    if (next == w) break;  // the rest of the line stays
    out = putSkips(out, next - x);
    x = changedFrom = next;
  }
  std::memcpy(previous + changedFrom, row + changedFrom, size_t(x - changedFrom) * 4);
  *out++ = 0xFF;
  return out;
}

inline void putBigEndian16(uint8_t* p, int v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

}  // namespace

// ---- the band workers ---------------------------------------------------------------------------

struct AnimationEncoder::Band {
  int firstChanged = 0, lastChanged = -1;  // rows of the band that differ (delta frames)
  int from = 0, to = 0;                    // the rows [from, to) it codes
  size_t at = 0;                           // where in the sample it codes them
  size_t room = 0;                         // the bytes of the sample it may fill from there
  size_t used = 0;                         // the bytes it coded there
  size_t place = 0;                        // where its lines are in the finished sample
  std::vector<uint8_t> over;               // its lines that did not fit the room, in order
  std::vector<uint8_t> line;               // a line coded aside near the end of the room
  // What the band's rows took when last coded, and how much that changed from the time before,
  // apart for key and delta frames: the next frame's room is sized by it.
  struct Estimate {
    size_t bytes = 0, swing = 0;
    int rows = 0;
  } estimate[2];

  size_t expected(bool key, int rows, size_t lineBound) const {
    const Estimate& e = estimate[key];
    const size_t most = size_t(rows) * lineBound;
    if (e.rows <= 0) return most;
    const size_t bytes = e.bytes + e.swing;
    return std::min(most, rows == e.rows ? bytes : (bytes * size_t(rows) + size_t(e.rows) - 1) / size_t(e.rows));
  }
  void coded(bool key, int rows) {
    Estimate& e = estimate[key];
    const size_t bytes = used + over.size();
    if (rows <= 0) return;
    if (e.rows > 0) {
      const size_t scaled = rows == e.rows ? e.bytes : e.bytes * size_t(rows) / size_t(e.rows);
      const size_t change = bytes > scaled ? bytes - scaled : scaled - bytes;
      e.swing = std::max(change, e.swing - e.swing / 4);
    }
    e.bytes = bytes;
    e.rows = rows;
  }
};

// Helper threads that take bands of a frame with the caller. Each frame is one job with its own
// counters, so a helper that wakes late finds its job's bands all taken and never touches the
// next frame's.
class AnimationEncoder::Workers {
 public:
  explicit Workers(int helpers) {
    for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { help(); });
  }
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  int helpers() const { return int(threads_.size()); }

  void run(int count, const std::function<void(int)>& fn) {
    auto job = std::make_shared<Job>();
    job->fn = &fn;
    job->count = count;
    {
      std::lock_guard lock(mutex_);
      job_ = job;
      ++generation_;
    }
    wake_.notify_all();
    work(*job);
    std::unique_lock lock(job->mutex);
    job->done.wait(lock, [&] { return job->finished.load() == count; });
  }

 private:
  struct Job {
    const std::function<void(int)>* fn = nullptr;
    int count = 0;
    std::atomic<int> next{0}, finished{0};
    std::mutex mutex;
    std::condition_variable done;
  };
  static void work(Job& job) {
    for (int i = job.next++; i < job.count; i = job.next++) {
      (*job.fn)(i);
      if (++job.finished == job.count) {
        std::lock_guard lock(job.mutex);
        job.done.notify_all();
      }
    }
  }
  void help() {
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
      std::shared_ptr<Job> job = job_;
      lock.unlock();
      work(*job);
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<Job> job_;
  uint64_t generation_ = 0;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

AnimationEncoder::AnimationEncoder() = default;
AnimationEncoder::~AnimationEncoder() = default;

void AnimationEncoder::setThreadCount(int threads, double shareAbove) {
  shareAbove_ = shareAbove;
  const int helpers = std::max(1, threads) - 1;
  if (helpers == (workers_ ? workers_->helpers() : 0)) return;
  workers_.reset();
  if (helpers > 0) workers_ = std::make_unique<Workers>(helpers);
}

void AnimationEncoder::setVectorCode(bool use) { vectorCode = use; }
bool AnimationEncoder::usesVectorCode() { return vectorCode; }

int AnimationEncoder::threadCount() const { return 1 + (workers_ ? workers_->helpers() : 0); }

void AnimationEncoder::forEachBand(int count, const std::function<void(int)>& fn) {
  if (count <= 0) return;
  if (!workers_ || !sharing_ || count == 1) {
    for (int i = 0; i < count; ++i) fn(i);
    return;
  }
  workers_->run(count, fn);
}

// ---- the samples' memory ------------------------------------------------------------------------

namespace {
// Whether the encoder's is the only reference to the sample's memory: the movie is done with it.
// The acquire pairs with the release of the last other reference, so what that holder read of
// the bytes comes before they are written again.
bool onlyReference(QByteArray& bytes) {
  const auto* d = bytes.data_ptr().d_ptr();
  return d && d->ref_.loadAcquire() == 1;
}
}  // namespace

QByteArray AnimationEncoder::sampleBuffer(size_t bytes) {
  // A buffer nobody else holds is reused, grown where it is too small (its pages move with it
  // where the system can); those unused for a while go.
  QByteArray chosen;
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (!onlyReference(it->bytes)) {
      ++it;
    } else if (chosen.isNull() && bytes >= kReusedSample) {
      chosen = std::move(it->bytes);
      it = kept_.erase(it);
    } else if (++it->idle > kIdleFrames) {
      it = kept_.erase(it);
    } else {
      ++it;
    }
  }
  if (chosen.isNull() && bytes < kReusedSample) return QByteArray(qsizetype(bytes), Qt::Uninitialized);
  // Room for what the frames after may take more: a page or two more each is no new buffer.
  if (size_t(chosen.capacity()) < bytes) chosen.reserve(qsizetype(bytes + bytes / 16));
  chosen.resize(qsizetype(bytes));
  return chosen;
}

void AnimationEncoder::keepSampleBuffer(const QByteArray& sample) {
  if (size_t(sample.capacity()) < kReusedSample) return;
  if (kept_.size() >= size_t(kKeptSamples)) kept_.erase(kept_.begin());
  kept_.push_back(Kept{sample, 0});
}

// ---- encoding -----------------------------------------------------------------------------------

std::unique_ptr<AnimationEncoder> AnimationEncoder::create(int width, int height, bool alpha, int keyFrameInterval,
                                                           QString* error) {
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    if (error) *error = QStringLiteral("no Animation frames of %1x%2").arg(width).arg(height);
    return nullptr;
  }
  std::unique_ptr<AnimationEncoder> e(new AnimationEncoder);
  e->width_ = width;
  e->height_ = height;
  e->alpha_ = alpha;
  e->keyFrameInterval_ = keyFrameInterval;
  e->previous_.assign(size_t(width) * size_t(height), 0);
  // The largest line: the lead skip byte, a one-pixel literal (5 bytes) for every pixel, skip
  // codes for a lead longer than 254 pixels, the end code; and spare bytes for the 24-bit
  // pixel stores.
  e->lineBound_ = 2 + size_t(width) * 5 + 2 * (size_t(width) / kMaxSkip + 1) + 4;
  e->bands_.resize(size_t((height + kBandRows - 1) / kBandRows));
  return e;
}

bool AnimationEncoder::isUnchanged(const FrameBuffer& frame, int firstChanged, int endChanged) const {
  if (!havePrevious_ || frame.width() < width_ || frame.height() < height_) return false;
  const size_t rowBytes = size_t(width_) * 4;
  for (int y = std::max(0, firstChanged), end = std::min(height_, endChanged); y < end; ++y)
    if (std::memcmp(frame.scanLine(y), previous_.data() + size_t(y) * size_t(width_), rowBytes) != 0) return false;
  return true;
}

QByteArray AnimationEncoder::repeat(bool* keyFrame) {
  if (!havePrevious_) return {};
  // The kept frame is read as the picture: a delta frame compares none of its rows.
  const QImage kept(reinterpret_cast<const uchar*>(previous_.data()), width_, height_, qsizetype(width_) * 4,
                    QImage::Format_ARGB32_Premultiplied);
  const auto view = FrameBuffer::viewOf(kept);
  return view ? encode(*view, false, keyFrame, 0, 0) : QByteArray();
}

QByteArray AnimationEncoder::encode(const FrameBuffer& frame, bool forceKeyFrame, bool* keyFrame, int firstChanged,
                                    int endChanged) {
  if (frame.width() < width_ || frame.height() < height_) {
    logLine(QStringLiteral("AnimationEncoder: frame %1x%2 smaller than %3x%4")
                .arg(frame.width()).arg(frame.height()).arg(width_).arg(height_));
    return {};
  }
  const auto started = std::chrono::steady_clock::now();
  const bool vector = vectorCode.load(std::memory_order_relaxed);
  sharing_ = workers_ && lastCost_ > shareAbove_;
  const bool key = forceKeyFrame || !havePrevious_ || (keyFrameInterval_ > 0 && framesSinceKey_ >= keyFrameInterval_);
  framesSinceKey_ = key ? 1 : framesSinceKey_ + 1;
  if (keyFrame) *keyFrame = key;
  const int w = width_;
  const size_t rowBytes = size_t(w) * 4;
  auto previousRow = [this, w](int y) { return previous_.data() + size_t(y) * size_t(w); };
  const int bandCount = int(bands_.size());
  auto bandRows = [this](int b) { return std::pair{b * kBandRows, std::min(height_, (b + 1) * kBandRows)}; };

  // The rows [top, bottom] that changed, band by band.
  int top = 0, bottom = height_ - 1;
  if (!key) {
    const int first = std::max(0, firstChanged), end = std::min(height_, endChanged);
    forEachBand(bandCount, [&](int b) {
      Band& band = bands_[size_t(b)];
      const auto [from, to] = bandRows(b);
      band.firstChanged = 0;
      band.lastChanged = -1;
      int y0 = std::max(from, first), y1 = std::min(to, end) - 1;
      while (y0 <= y1 && std::memcmp(frame.scanLine(y0), previousRow(y0), rowBytes) == 0) ++y0;
      while (y1 > y0 && std::memcmp(frame.scanLine(y1), previousRow(y1), rowBytes) == 0) --y1;
      if (y0 <= y1) band.firstChanged = y0, band.lastChanged = y1;
    });
    top = height_;
    bottom = -1;
    for (const Band& band : bands_)
      if (band.lastChanged >= 0) {
        top = std::min(top, band.firstChanged);
        bottom = std::max(bottom, band.lastChanged);
      }
  }
  const bool changed = key || bottom >= 0;
  const size_t header = 4 + 2 + (!key && changed ? 8 : 0);
  // Each band codes its rows of [top, bottom] straight into the sample, at a place with the
  // room its rows took the frame before (and what that varies by); lines that do not fit are
  // coded beside. On steady content every band fills its room exactly and nothing moves.
  size_t bound = header;
  for (int b = 0; b < bandCount; ++b) {
    Band& band = bands_[size_t(b)];
    const auto [from, to] = bandRows(b);
    band.from = std::max(from, top);
    band.to = changed ? std::min(to - 1, bottom) + 1 : band.from;
    band.at = bound;
    band.used = 0;
    band.over.clear();
    band.room = band.to > band.from ? band.expected(key, band.to - band.from, lineBound_) : 0;
    bound += band.room;
  }
  QByteArray sample = sampleBuffer(bound);
  uint8_t* base = reinterpret_cast<uint8_t*>(sample.data());
  if (changed) {
    // Rows between the changed ones that did not change are coded as unchanged lines.
    forEachBand(bandCount, [&](int b) {
      Band& band = bands_[size_t(b)];
      uint8_t* const start = base + band.at;
      uint8_t* const end = start + band.room;
      uint8_t* out = start;
      for (int y = band.from; y < band.to; ++y) {
        const uint32_t* row = frame.scanLine(y);
        // A line is coded in place while the room holds its largest coding; else beside it,
        // and then copied to the room if it fits, or after the band's other lines that did not.
        const bool inPlace = band.over.empty() && size_t(end - out) >= lineBound_;
        if (!inPlace && band.line.size() < lineBound_) band.line.resize(lineBound_);
        uint8_t* const to = inPlace ? out : band.line.data();
        uint8_t* coded;
        if (key) {
          coded = alpha_ ? (vector ? encodeKeyLine<true, true>(row, w, to) : encodeKeyLine<true, false>(row, w, to))
                         : (vector ? encodeKeyLine<false, true>(row, w, to) : encodeKeyLine<false, false>(row, w, to));
          if (row != previousRow(y)) std::memcpy(previousRow(y), row, rowBytes);
        } else {
          uint32_t* before = previousRow(y);
          coded = alpha_ ? (vector ? encodeDeltaLine<true, true>(row, before, w, to)
                                   : encodeDeltaLine<true, false>(row, before, w, to))
                         : (vector ? encodeDeltaLine<false, true>(row, before, w, to)
                                   : encodeDeltaLine<false, false>(row, before, w, to));
        }
        if (inPlace) {
          out = coded;
        } else {
          const size_t n = size_t(coded - to);
          if (band.over.empty() && size_t(end - out) >= n) {
            std::memcpy(out, to, n);
            out += n;
          } else {
            band.over.insert(band.over.end(), to, coded);
          }
        }
      }
      band.used = size_t(out - start);
      band.coded(key, band.to - band.from);
    });
    if (key) havePrevious_ = true;
  }

  // The sample: its size, the header, the bands' lines in order. Each band's place in it
  // follows the one before; a band moves down where the one before took less than its room,
  // and up where it took more (and the lines it coded beside follow its others).
  size_t size = header;
  for (Band& band : bands_) {
    band.place = size;
    size += band.used + band.over.size();
  }
  if (size > bound) {
    sample.resize(qsizetype(size));  // the bytes coded so far stay
    base = reinterpret_cast<uint8_t*>(sample.data());
  }
  // A band moving down lands where the bands before it have left; bands moving up go from the
  // last of a run of them, onto places the bands after them have left.
  auto move = [base](const Band& band) {
    if (band.used && band.place != band.at) std::memmove(base + band.place, base + band.at, band.used);
  };
  for (size_t b = 0; b < bands_.size();) {
    if (bands_[b].place <= bands_[b].at) {
      move(bands_[b++]);
      continue;
    }
    size_t last = b;
    while (last + 1 < bands_.size() && bands_[last + 1].place > bands_[last + 1].at) ++last;
    for (size_t k = last + 1; k-- > b;) move(bands_[k]);
    b = last + 1;
  }
  for (Band& band : bands_) {
    if (band.over.empty()) continue;
    std::memcpy(base + band.place + band.used, band.over.data(), band.over.size());
    // Memory for lines that rarely spill goes back (the room is sized for them next time).
    if (band.over.capacity() > 4 * lineBound_) std::vector<uint8_t>().swap(band.over);
  }
  sample.truncate(qsizetype(size));
  // Much more memory than the frame took (the first frame's room is the largest coding) goes
  // back; a buffer that is reused keeps what is near its size.
  const size_t spare = size_t(sample.capacity()) - size;
  if (spare > 0 && (size_t(sample.capacity()) < kReusedSample || spare > std::max(size / 8, kKeptSlack)))
    sample.squeeze();
  uint8_t* out = reinterpret_cast<uint8_t*>(sample.data());
  qToBigEndian(uint32_t(size), out);
  out += 4;
  if (key || !changed) {
    putBigEndian16(out, 0);  // a key frame; or, in a sample shorter than 8 bytes, nothing changed
  } else {
    putBigEndian16(out, 0x0008);
    putBigEndian16(out + 2, top);
    putBigEndian16(out + 4, 0);
    putBigEndian16(out + 6, bottom - top + 1);
    putBigEndian16(out + 8, 0);
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  lastCost_ = sharing_ ? took * threadCount() : took;
  keepSampleBuffer(sample);
  return sample;
}

}  // namespace tvx
