// Building blocks the filter families share: per-pixel maps and warps (the Gaussian has its own file).

#include <cmath>
#include <mutex>

#include "platform/imaging/detail/FilterCatalog.h"

namespace tvx::imaging {

PixelRect warpRegion(const FilterImage& input, const PixelRect& r,
                     const std::function<void(double x, double y, double& sx, double& sy)>& map) {
  std::mutex m;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  parallelRows(r, [&](int j0, int j1) {
    double bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
    for (int j = j0; j < j1; ++j)
      for (int i = r.x; i < r.maxX(); ++i) {
        double sx, sy;
        map(i + 0.5, j + 0.5, sx, sy);
        if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
        bx0 = std::min(bx0, sx), by0 = std::min(by0, sy);
        bx1 = std::max(bx1, sx), by1 = std::max(by1, sy);
      }
    std::lock_guard<std::mutex> lock(m);
    x0 = std::min(x0, bx0), y0 = std::min(y0, by0), x1 = std::max(x1, bx1), y1 = std::max(y1, by1);
  });
  if (!(x1 >= x0 && y1 >= y0)) return PixelRect{};
  FilterRect need(x0 - 1, y0 - 1, x1 - x0 + 2, y1 - y0 + 2);
  return FilterImageAccess::regionOf(input, pixelRectFor(need.intersected(input.extent()).integral()));
}

void readLine(const Plane& src, int j, int x0, int n, Vec4* line) {
  std::fill(line, line + n, splat(0));
  PixelRect have = PixelRect{x0, j, n, 1}.intersected(src.rect());
  if (have.isEmpty()) return;
  const Vec4* s = src.row(j) + (have.x - src.rect().x);
  std::copy(s, s + have.w, line + (have.x - x0));
}
void readLine(const View8& src, int j, int x0, int n, Vec4* line) {
  std::fill(line, line + n, splat(0));
  PixelRect have = PixelRect{x0, j, n, 1}.intersected(src.valid());
  if (have.isEmpty()) return;
  const QRgb* s = src.row(j);
  for (int i = have.x; i < have.maxX(); ++i) line[i - x0] = fromPixel(s[i]);
}

}  // namespace tvx::imaging
