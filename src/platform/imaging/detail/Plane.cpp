#include "platform/imaging/detail/Plane.h"

#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <new>
#include <mutex>
#include <sys/mman.h>
#include <vector>

#include "platform/graphics/RowBands.h"
#include "platform/imaging/FilterThreads.h"

namespace tvx::imaging {

namespace {

constexpr int kCoordinateLimit = 1 << 28;
constexpr int kBandRows = 16;

std::atomic<int> gThreadCount{0};  // 0: default
thread_local bool tInsideBand = false;

QThreadPool& filterPool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    p->setExpiryTimeout(30000);
    return p;
  }();
  return *pool;
}

}  // namespace

PixelRect PixelRect::intersected(const PixelRect& o) const {
  int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
  int x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
  if (x1 <= x0 || y1 <= y0) return PixelRect{};
  return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

PixelRect pixelRectFor(const FilterRect& r) {
  if (r.isEmpty()) return PixelRect{};
  double lim = kCoordinateLimit;
  double x0 = std::clamp(std::floor(r.x()), -lim, lim);
  double y0 = std::clamp(std::floor(r.y()), -lim, lim);
  double x1 = r.isInfinite() ? lim : std::clamp(std::ceil(r.maxX()), -lim, lim);
  double y1 = r.isInfinite() ? lim : std::clamp(std::ceil(r.maxY()), -lim, lim);
  if (r.isInfinite()) x0 = y0 = -lim;
  if (x1 <= x0 || y1 <= y0) return PixelRect{};
  return PixelRect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

// Pixel memory. Planes of a frame's size are made and dropped for every filter of every frame;
// fresh memory costs a page fault per 4 KB on first touch, so recently freed large buffers are
// kept for reuse (a few, up to a total size) and large new ones ask for huge pages.
class BufferPool {
 public:
  static BufferPool& shared() {
    static BufferPool* pool = new BufferPool();
    return *pool;
  }
  // A buffer of at least n pixels; `capacity` receives its real size.
  Vec4* take(size_t n, size_t& capacity) {
    if (kPooling && n * sizeof(Vec4) >= kPooledBytes) {
      std::lock_guard<std::mutex> lock(mutex_);
      size_t best = free_.size();
      for (size_t i = 0; i < free_.size(); ++i)
        if (free_[i].capacity >= n && free_[i].capacity <= n + n / 2 &&
            (best == free_.size() || free_[i].capacity < free_[best].capacity))
          best = i;
      if (best != free_.size()) {
        Entry e = free_[best];
        free_.erase(free_.begin() + long(best));
        cached_ -= e.capacity * sizeof(Vec4);
        capacity = e.capacity;
        return e.data;
      }
    }
    capacity = n;
    size_t bytes = n * sizeof(Vec4);
    if (bytes >= kHugeBytes) {
      size_t rounded = (bytes + kHugeBytes - 1) / kHugeBytes * kHugeBytes;
      void* p = std::aligned_alloc(kHugeBytes, rounded);
      if (!p) throw std::bad_alloc();
      madvise(p, rounded, MADV_HUGEPAGE);
      capacity = rounded / sizeof(Vec4);
      return static_cast<Vec4*>(p);
    }
    void* p = std::aligned_alloc(alignof(Vec4), (bytes + 15) / 16 * 16);
    if (!p) throw std::bad_alloc();
    return static_cast<Vec4*>(p);
  }
  void give(Vec4* p, size_t capacity) {
    size_t bytes = capacity * sizeof(Vec4);
    if (kPooling && bytes >= kPooledBytes && bytes <= kMaximumCached) {
      std::lock_guard<std::mutex> lock(mutex_);
      while (!free_.empty() && (cached_ + bytes > kMaximumCached || free_.size() >= kMaximumBuffers)) {
        cached_ -= free_.front().capacity * sizeof(Vec4);
        std::free(free_.front().data);
        free_.erase(free_.begin());
      }
      free_.push_back({p, capacity});
      cached_ += bytes;
      return;
    }
    std::free(p);
  }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kPooling = false;  // let the address sanitizer see every buffer's life
#else
  static constexpr bool kPooling = true;
#endif
  static constexpr size_t kPooledBytes = 1 << 20;
  static constexpr size_t kHugeBytes = 2 << 20;
  static constexpr size_t kMaximumCached = size_t(384) << 20;
  static constexpr size_t kMaximumBuffers = 12;
  struct Entry {
    Vec4* data;
    size_t capacity;
  };
  std::mutex mutex_;
  std::vector<Entry> free_;  // oldest first
  size_t cached_ = 0;
};

void Plane::Release::operator()(Vec4* p) const {
  if (p) BufferPool::shared().give(p, capacity);
}

Plane::~Plane() = default;

Plane::Plane(const PixelRect& r, Fill fill) : rect_(r) {
  size_t n = size_t(std::max<long long>(r.area(), 0));
  if (!n) return;
  size_t capacity = 0;
  Vec4* p = BufferPool::shared().take(n, capacity);
  px_ = std::unique_ptr<Vec4[], Release>(p, Release{capacity});
  if (fill == Transparent) {
    Vec4* d = px_.get();
    // Large planes are cleared in parallel bands.
    parallelRows(r, [&](int j0, int j1) {
      std::fill(d + size_t(j0 - r.y) * size_t(r.w), d + size_t(j1 - r.y) * size_t(r.w), Vec4{0, 0, 0, 0});
    });
  }
}

Plane::Plane(const Plane& o) : Plane(o.rect_, Uninitialized) {
  if (px_) std::copy(o.px_.get(), o.px_.get() + size_t(o.rect_.area()), px_.get());
}

Plane& Plane::operator=(const Plane& o) {
  if (this != &o) *this = Plane(o);
  return *this;
}

Vec4 Plane::atClamped(int i, int j) const {
  if (rect_.isEmpty()) return Vec4{0, 0, 0, 0};
  i = std::clamp(i, rect_.x, rect_.x + rect_.w - 1);
  j = std::clamp(j, rect_.y, rect_.y + rect_.h - 1);
  return row(j)[i - rect_.x];
}

Plane Plane::copied(const PixelRect& r) const {
  Plane out(r);
  PixelRect common = r.intersected(rect_);
  for (int j = common.y; j < common.maxY(); ++j) {
    const Vec4* s = row(j) + (common.x - rect_.x);
    Vec4* d = out.row(j) + (common.x - r.x);
    std::copy(s, s + common.w, d);
  }
  return out;
}

namespace {

// One parallelRows call: its bands are taken one at a time by the caller and by the pool's
// helpers until none is left.
struct BandJob {
  const std::function<void(int, int)>* fn = nullptr;
  int y = 0, end = 0, band = 0, bands = 0;
  std::atomic<int> next{0};  // the next band to take
  std::mutex doneMutex;
  std::condition_variable doneCv;
  int left = 0;  // bands not finished yet, under doneMutex

  // Runs bands until every band is taken.
  void help() {
    for (int b = next.fetch_add(1); b < bands; b = next.fetch_add(1)) {
      const int j0 = y + b * band;
      tInsideBand = true;
      (*fn)(j0, std::min(j0 + band, end));
      tInsideBand = false;
      std::lock_guard lock(doneMutex);
      if (--left == 0) doneCv.notify_all();
    }
  }
};

// The calls waiting for help. The helpers find their call here rather than in what they were
// started with: the job and everything its bands read are handed over under this mutex and the
// job's own, both of which ThreadSanitizer sees (the pool's queue lives in Qt's locks, which it
// cannot see), so the bands' work stays checked against the caller's.
std::mutex gJobsMutex;
std::vector<std::shared_ptr<BandJob>> gJobs;

void helpWaitingJob() {
  std::shared_ptr<BandJob> job;
  {
    std::lock_guard lock(gJobsMutex);
    for (const auto& j : gJobs)
      if (j->next.load() < j->bands) {
        job = j;
        break;
      }
  }
  if (job) job->help();
}

}  // namespace

void parallelRows(const PixelRect& rect, const std::function<void(int, int)>& fn, int bandRows) {
  if (rect.isEmpty()) return;
  const int threads = filterThreadCount();
  const int band = bandRows > 0 ? bandRows : kBandRows;
  const int bands = (rect.h + band - 1) / band;
  if (threads <= 1 || bands <= 1 || tInsideBand) {
    fn(rect.y, rect.maxY());
    return;
  }
  QThreadPool& pool = filterPool();
  static std::mutex poolSizeMutex;
  {
    std::lock_guard<std::mutex> lock(poolSizeMutex);
    if (pool.maxThreadCount() != threads) pool.setMaxThreadCount(threads);
  }
  auto job = std::make_shared<BandJob>();
  job->fn = &fn;
  job->y = rect.y;
  job->end = rect.maxY();
  job->band = band;
  job->bands = bands;
  job->left = bands;
  {
    std::lock_guard lock(gJobsMutex);
    gJobs.push_back(job);
  }
  // The caller works too, so one helper fewer; a helper that starts after the bands are all
  // taken finds nothing to do.
  for (int i = 1; i < std::min(threads, bands); ++i) pool.start([] { helpWaitingJob(); });
  job->help();
  {
    std::unique_lock lock(job->doneMutex);
    job->doneCv.wait(lock, [&] { return job->left == 0; });
  }
  std::lock_guard lock(gJobsMutex);
  std::erase(gJobs, job);
}

namespace {
std::atomic<bool> gWideVectors{true};

// The graphics library's large copies run in bands on these threads too.
void runGraphicsRows(int rows, const graphics::RowWork& work, int bandRows) {
  parallelRows(PixelRect{0, 0, 1, rows}, work, bandRows);
}
[[maybe_unused]] const bool gGraphicsRowsInstalled = (graphics::setRowRunner(&runGraphicsRows), true);
}  // namespace

bool wideVectorsAvailable() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  static const bool avx = __builtin_cpu_supports("avx");
  return avx && gWideVectors.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

void setWideVectorsEnabled(bool enabled) { gWideVectors.store(enabled); }

void copyFromImage(const QImage& source, const PixelRect& imageRect, Plane& out) {
  QImage image = source.format() == QImage::Format_ARGB32_Premultiplied
                     ? source
                     : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  PixelRect common = out.rect().intersected(imageRect);
  if (common.isEmpty()) return;
  parallelRows(common, [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
      int scan = imageRect.maxY() - 1 - j;
      const QRgb* s = reinterpret_cast<const QRgb*>(image.constScanLine(scan)) + (common.x - imageRect.x);
      Vec4* d = out.row(j) + (common.x - out.rect().x);
      for (int i = 0; i < common.w; ++i) d[i] = fromPixel(s[i]);
    }
  });
}

void Target8::fill(QRgb value) const {
  const PixelRect r = rect_;
  parallelRows(r, [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) std::fill(row(j) + r.x, row(j) + r.maxX(), value);
  });
}

void storePlane(const Plane& plane, const Target8& out) {
  const PixelRect r = out.rect().intersected(plane.rect());
  parallelRows(r, [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
      storeLine(out, j, r.x, plane.row(j) + (r.x - plane.rect().x), r.w);
    }
  });
}

namespace {
void releaseImageMemory(void* info) {
  auto* e = static_cast<std::pair<Vec4*, size_t>*>(info);
  BufferPool::shared().give(e->first, e->second);
  delete e;
}
}  // namespace

QImage newImage(int width, int height) {
  // The pixels live in pooled memory that returns to the pool when the last copy of the QImage
  // goes (frames of one size are made over and over).
  const qsizetype bytesPerLine = qsizetype(width) * 4;
  const size_t vecs = (size_t(bytesPerLine) * size_t(height) + sizeof(Vec4) - 1) / sizeof(Vec4);
  size_t capacity = 0;
  Vec4* memory = BufferPool::shared().take(vecs, capacity);
  return QImage(reinterpret_cast<uchar*>(memory), width, height, bytesPerLine, QImage::Format_ARGB32_Premultiplied,
                releaseImageMemory, new std::pair<Vec4*, size_t>(memory, capacity));
}

QImage toImage(const Plane& plane) {
  if (plane.isEmpty()) return QImage();
  QImage image = newImage(plane.width(), plane.height());
  if (image.isNull()) return image;
  storePlane(plane, Target8(image, plane.rect()));
  return image;
}

}  // namespace tvx::imaging

namespace tvx {

int filterThreadCount() {
  int n = imaging::gThreadCount.load();
  return n > 0 ? n : std::max(1, QThread::idealThreadCount());
}

void setFilterThreadCount(int count) { imaging::gThreadCount.store(std::max(0, count)); }

}  // namespace tvx
