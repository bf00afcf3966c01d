#include "platform/imaging/detail/Plane.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <atomic>
#include <mutex>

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

Vec4 Plane::atClamped(int i, int j) const {
  if (rect_.isEmpty()) return Vec4{0, 0, 0, 0};
  i = std::clamp(i, rect_.x, rect_.x + rect_.w - 1);
  j = std::clamp(j, rect_.y, rect_.y + rect_.h - 1);
  return row(j)[i - rect_.x];
}

Vec4 Plane::sample(double x, double y) const {
  double fx = x - 0.5, fy = y - 0.5;
  if (!(fx > rect_.x - 1.0 && fy > rect_.y - 1.0 && fx < rect_.x + rect_.w && fy < rect_.y + rect_.h))
    return Vec4{0, 0, 0, 0};  // also rejects NaN
  double flx = std::floor(fx), fly = std::floor(fy);
  int i = int(flx), j = int(fly);
  float tx = float(fx - flx), ty = float(fy - fly);
  Vec4 a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
  return mix(mix(a, b, tx), mix(c, d, tx), ty);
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

void parallelRows(const PixelRect& rect, const std::function<void(int, int)>& fn) {
  if (rect.isEmpty()) return;
  const int threads = filterThreadCount();
  const int bands = (rect.h + kBandRows - 1) / kBandRows;
  if (threads <= 1 || bands <= 1 || tInsideBand) {
    fn(rect.y, rect.maxY());
    return;
  }
  std::vector<int> starts(static_cast<size_t>(bands));
  for (int b = 0; b < bands; ++b) starts[size_t(b)] = rect.y + b * kBandRows;
  const int end = rect.maxY();
  QThreadPool& pool = filterPool();
  static std::mutex poolSizeMutex;
  {
    std::lock_guard<std::mutex> lock(poolSizeMutex);
    if (pool.maxThreadCount() != threads) pool.setMaxThreadCount(threads);
  }
  QtConcurrent::blockingMap(&pool, starts, [&](int j0) {
    tInsideBand = true;
    fn(j0, std::min(j0 + kBandRows, end));
    tInsideBand = false;
  });
}

void copyFromImage(const QImage& source, const PixelRect& imageRect, Plane& out) {
  QImage image = source.format() == QImage::Format_ARGB32_Premultiplied
                     ? source
                     : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  PixelRect common = out.rect().intersected(imageRect);
  if (common.isEmpty()) return;
  constexpr float k = 1.0f / 255.0f;
  parallelRows(common, [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
      int scan = imageRect.maxY() - 1 - j;
      const QRgb* s = reinterpret_cast<const QRgb*>(image.constScanLine(scan)) + (common.x - imageRect.x);
      Vec4* d = out.row(j) + (common.x - out.rect().x);
      for (int i = 0; i < common.w; ++i) {
        QRgb p = s[i];
        d[i] = Vec4{float(qRed(p)), float(qGreen(p)), float(qBlue(p)), float(qAlpha(p))} * k;
      }
    }
  });
}

QImage toImage(const Plane& plane) {
  if (plane.isEmpty()) return QImage();
  QImage image(plane.width(), plane.height(), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  const PixelRect r = plane.rect();
  parallelRows(r, [&](int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
      QRgb* d = reinterpret_cast<QRgb*>(image.scanLine(r.maxY() - 1 - j));
      const Vec4* s = plane.row(j);
      for (int i = 0; i < r.w; ++i) {
        Vec4 p = s[i];
        // NaN fails every comparison and becomes 0 here.
        float a = p[3] > 0.0f ? std::min(p[3], 1.0f) : 0.0f;
        auto q = [a](float v) { return v > 0.0f ? int(std::min(v, a) * 255.0f + 0.5f) : 0; };
        int ai = int(a * 255.0f + 0.5f);
        d[i] = qRgba(std::min(q(p[0]), ai), std::min(q(p[1]), ai), std::min(q(p[2]), ai), ai);
      }
    }
  });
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
