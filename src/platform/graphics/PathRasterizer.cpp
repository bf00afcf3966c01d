#include "platform/graphics/PathRasterizer.h"

#include <QImage>
#include <QPaintDevice>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tvx::raster {

namespace {

// Signed-area coverage over a box of device pixels. Each edge adds, to every cell it passes,
// the area between it and the cell's right side (signed by its direction); summing a row from
// the left then gives each pixel's winding, fractional at the edges. The box is worked in bands
// of rows small enough to stay in the processor's cache: the edges that reach a band add their
// part of it, the band is summed into a coverage picture and drawn, and the next band follows.
// Buffers are kept per thread.
class CoverageMask {
 public:
  static constexpr int kBandRows = 16;

  explicit CoverageMask(const QRect& box) : box_(box), w_(box.width()), h_(box.height()) {}

  void addPolygon(const QPolygonF& polygon) {
    const qsizetype n = polygon.size();
    for (qsizetype i = 0; i < n; ++i) {
      const QPointF& a = polygon.at(i);
      const QPointF& b = polygon.at((i + 1) % n);
      addLine(a.x() - box_.x(), a.y() - box_.y(), b.x() - box_.x(), b.y() - box_.y());
    }
  }

  // Draws the coverage in `color` through the painter (its clip, mode and opacity apply).
  void composite(QPainter& painter, const QColor& color, bool evenOdd) {
    // The edges by the band they start in (a counting sort).
    const int bands = (h_ + kBandRows - 1) / kBandRows;
    std::vector<int> starts(size_t(bands) + 1, 0);
    auto bandOf = [&](const Edge& e) { return std::clamp(int(std::max(e.y0, 0.0f)) / kBandRows, 0, bands - 1); };
    for (const Edge& e : edges_) ++starts[size_t(bandOf(e)) + 1];
    for (int b = 0; b < bands; ++b) starts[size_t(b) + 1] += starts[size_t(b)];
    std::vector<const Edge*> order(edges_.size());
    {
      std::vector<int> fill(starts.begin(), starts.end() - 1);
      for (const Edge& e : edges_) order[size_t(fill[size_t(bandOf(e))]++)] = &e;
    }
    std::vector<qint32>& acc = accumulation();
    const size_t stride = rowStride();
    if (acc.size() < stride * kBandRows) acc.assign(stride * kBandRows, 0);
    std::fill(acc.begin(), acc.begin() + ptrdiff_t(stride * kBandRows), 0);
    std::vector<quint32>& pixels = pixelBuffer();
    if (pixels.size() < size_t(w_) * kBandRows) pixels.resize(size_t(w_) * kBandRows);
    const QRgb premultiplied = qPremultiply(color.rgba());
    quint32 table[256];
    for (unsigned c = 0; c < 256; ++c)
      table[c] = qRgba(int((qRed(premultiplied) * c + 127) / 255), int((qGreen(premultiplied) * c + 127) / 255),
                       int((qBlue(premultiplied) * c + 127) / 255), int((qAlpha(premultiplied) * c + 127) / 255));
    std::vector<const Edge*> active;
    painter.save();
    painter.resetTransform();
    for (int b = 0; b < bands; ++b) {
      const int band = b * kBandRows;
      const int rows = std::min(kBandRows, h_ - band);
      const float top = float(band);
      active.insert(active.end(), order.begin() + starts[size_t(b)], order.begin() + starts[size_t(b) + 1]);
      rowMin_.assign(size_t(rows), w_ + 2);
      rowMax_.assign(size_t(rows), -1);
      size_t kept = 0;
      for (const Edge* e : active) {
        if (e->y1 <= top) continue;
        rasterize(*e, band, rows, acc.data());
        active[kept++] = e;
      }
      active.resize(kept);
      int left = w_, right = -1;
      for (int r = 0; r < rows; ++r) {
        left = std::min(left, rowMin_[r]);
        right = std::max(right, std::min(rowMax_[r], w_ - 1));
      }
      if (right < left) {
        // Only the cells beyond the right side were touched: clear them for the next band.
        for (int r = 0; r < rows; ++r)
          for (int x = rowMin_[r]; x <= rowMax_[r]; ++x) acc[size_t(r) * stride + size_t(x)] = 0;
        continue;
      }
      const int width = right - left + 1;
      for (int r = 0; r < rows; ++r)
        sumRow(acc.data() + size_t(r) * stride, pixels.data() + size_t(r) * size_t(width), r, left, width, table,
               evenOdd);
      const QImage image(reinterpret_cast<const uchar*>(pixels.data()), width, rows, width * 4,
                         QImage::Format_ARGB32_Premultiplied);
      painter.drawImage(QPoint(box_.x() + left, box_.y() + band), image);
    }
    painter.restore();
  }

 private:
  struct Edge {
    float x0, y0, x1, y1;  // y0 < y1
    float dir;
  };

  // Cell areas in units of 1/65536 pixel (integer sums keep the row sum fast).
  static constexpr float kOne = 65536.0f;
  static std::vector<qint32>& accumulation() {
    thread_local std::vector<qint32> buffer;
    return buffer;
  }
  static std::vector<quint32>& pixelBuffer() {
    thread_local std::vector<quint32> buffer;
    return buffer;
  }

  // Sums one row of the band into `out` (the columns left … left + width − 1) and zeroes it.
  // `table` holds the pixel of every coverage level 0 … 255.
  void sumRow(qint32* cells, quint32* out, int r, int left, int width, const quint32* table, bool evenOdd) {
    const int from = std::max(left, std::min(rowMin_[r], w_));
    const int to = std::min(rowMax_[r], w_ + 1);
    const int end = left + width;
    std::fill(out, out + std::min(from - left, width), 0u);
    qint32 winding = 0;
    int x = from;
    const int last = std::min(to, end - 1);
    constexpr qint32 one = qint32(kOne);
    if (evenOdd) {
      for (; x <= last; ++x) {
        winding += cells[x];
        cells[x] = 0;
        const qint32 a = std::abs(winding) & (2 * one - 1);
        out[x - left] = table[(std::min(a, 2 * one - a) * 255 + one / 2) >> 16];
      }
    } else {
      for (; x <= last; ++x) {
        winding += cells[x];
        cells[x] = 0;
        out[x - left] = table[(std::min(std::abs(winding), one) * 255 + one / 2) >> 16];
      }
    }
    for (int k = x; k <= to; ++k) cells[k] = 0;
    if (x < end) std::fill(out + std::max(x - left, 0), out + width, 0u);
  }

  // An edge in box coordinates; the parts left and right of the box are moved onto its sides,
  // which keeps the winding of every pixel inside.
  void addLine(double x0, double y0, double x1, double y1) {
    if (y0 == y1 || !std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return;
    if ((y0 <= 0 && y1 <= 0) || (y0 >= h_ && y1 >= h_)) return;
    const double w = w_;
    double ts[4] = {0, 1, 1, 1};
    int count = 1;
    for (double edge : {0.0, w}) {
      if ((x0 < edge) != (x1 < edge) && x0 != x1) ts[count++] = (edge - x0) / (x1 - x0);
    }
    if (count == 3 && ts[2] < ts[1]) std::swap(ts[1], ts[2]);
    ts[count] = 1;
    for (int i = 0; i < count; ++i) {
      const double ta = ts[i], tb = ts[i + 1];
      if (tb <= ta) continue;
      double ax = std::clamp(x0 + (x1 - x0) * ta, 0.0, w), ay = y0 + (y1 - y0) * ta;
      double bx = std::clamp(x0 + (x1 - x0) * tb, 0.0, w), by = y0 + (y1 - y0) * tb;
      if (ay == by) continue;
      float dir = 1;
      if (ay > by) {
        std::swap(ax, bx);
        std::swap(ay, by);
        dir = -1;
      }
      // Rows are worked in single precision: an edge that is flat there adds nothing.
      if (float(ay) >= float(by)) continue;
      edges_.push_back(Edge{float(ax), float(ay), float(bx), float(by), dir});
    }
  }

  // Rows of cells, padded so that consecutive rows do not share cache sets.
  size_t rowStride() const { return (size_t(w_ + 2) + 15) / 16 * 16 + 16; }

  static int ceilToInt(float v) {
    const int i = int(v);
    return float(i) < v ? i + 1 : i;
  }

  // The rows of the edge inside the band [band, band + rows), x kept in [0, w].
  void rasterize(const Edge& e, int band, int rows, qint32* acc) {
    const float dxdy = (e.x1 - e.x0) / (e.y1 - e.y0);
    // A whole row spans |dx/dy| columns: the reciprocal is shared by every full row.
    const float fullRowReciprocal = dxdy != 0 ? 1.0f / std::abs(dxdy) : 0.0f;
    const float top = float(band);
    const float yFrom = std::max(e.y0, top);
    float x = e.x0 + (yFrom - e.y0) * dxdy;
    const float wf = float(w_);
    x = std::clamp(x, 0.0f, wf);
    const int rowStart = std::max(0, int(yFrom) - band);
    const int rowEnd = std::min(rows, ceilToInt(e.y1) - band);
    const size_t stride = rowStride();
    int* rowMin = rowMin_.data();
    int* rowMax = rowMax_.data();
    for (int r = rowStart; r < rowEnd; ++r) {
      const float y = float(band + r);
      qint32* cells = acc + size_t(r) * stride;
      const float dy = std::min(y + 1, e.y1) - std::max(y, e.y0);
      const float xnext = std::clamp(x + dxdy * dy, 0.0f, wf);
      const float d = dy * e.dir * kOne;  // the row's signed area, in cell units
      const float xa = std::min(x, xnext), xb = std::max(x, xnext);
      const int xai = int(xa);
      const float xaFloor = float(xai);
      const int xbi = ceilToInt(xb);
      if (xbi <= xai + 1) {
        const float xmf = 0.5f * (x + xnext) - xaFloor;
        const qint32 right = qint32(d * xmf);
        cells[xai] += qint32(d) - right;
        cells[xai + 1] += right;
        rowMin[r] = std::min(rowMin[r], xai);
        rowMax[r] = std::max(rowMax[r], xai + 1);
      } else {
        const float s = dy == 1.0f && xnext == x + dxdy ? fullRowReciprocal : 1.0f / (xb - xa);
        const float xaf = xa - xaFloor;
        const float a0 = 0.5f * s * (1 - xaf) * (1 - xaf);
        const float xbf = xb - float(xbi) + 1;
        const float am = 0.5f * s * xbf * xbf;
        const qint32 first = qint32(d * a0), lastPart = qint32(d * am);
        cells[xai] += first;
        if (xbi == xai + 2) {
          cells[xai + 1] += qint32(d) - first - lastPart;
        } else {
          const float a1 = s * (1.5f - xaf);
          const qint32 second = qint32(d * (a1 - a0));
          cells[xai + 1] += second;
          const qint32 ds = qint32(d * s);
          for (int xi = xai + 2; xi < xbi - 1; ++xi) cells[xi] += ds;
          // The last full part takes what is left, so the row adds up to its whole area.
          cells[xbi - 1] += qint32(d) - first - second - ds * (xbi - xai - 3) - lastPart;
        }
        cells[xbi] += lastPart;
        rowMin[r] = std::min(rowMin[r], xai);
        rowMax[r] = std::max(rowMax[r], xbi);
      }
      x = xnext;
    }
  }

  void note(int r, int from, int to) {
    rowMin_[r] = std::min(rowMin_[r], from);
    rowMax_[r] = std::max(rowMax_[r], to);
  }

  QRect box_;
  int w_, h_;
  std::vector<Edge> edges_;
  std::vector<int> rowMin_, rowMax_;
};

bool usablePainter(QPainter& painter) {
  const QPaintDevice* device = painter.device();
  return device && device->devType() == QInternal::Image && painter.testRenderHint(QPainter::Antialiasing);
}

// The box of device pixels the polygons touch, inside the device; empty when none.
QRect deviceBox(QPainter& painter, const QList<QPolygonF>& polygons) {
  QRectF bounds;
  for (const QPolygonF& p : polygons) bounds = bounds.united(p.boundingRect());
  const QPaintDevice* device = painter.device();
  const QRect whole(0, 0, device->width(), device->height());
  if (!std::isfinite(bounds.x()) || !std::isfinite(bounds.width()) || !std::isfinite(bounds.y()) ||
      !std::isfinite(bounds.height()))
    return QRect();
  const QRectF limited = bounds.intersected(QRectF(whole));
  if (limited.isEmpty()) return QRect();
  return QRect(QPoint(int(std::floor(limited.left())), int(std::floor(limited.top()))),
               QPoint(int(std::ceil(limited.right())), int(std::ceil(limited.bottom()))))
      .intersected(whole);
}

double cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }
double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }

// Builds a stroke as convex pieces in path coordinates.
class Stroker {
 public:
  Stroker(const QPen& pen, double scale) : pen_(pen), hw_(pen.widthF() / 2) {
    const double deviceRadius = hw_ * scale;
    discSides_ = std::clamp(int(std::ceil(2 * M_PI * deviceRadius / 2)), 8, 64);
    // Arc steps whose chords stay within a quarter pixel of the circle.
    arcStep_ = deviceRadius > 0.25 ? 2 * std::acos(1 - 0.25 / deviceRadius) : M_PI;
  }

  // The pieces; none, with `dense` set, for outlines better left to Qt.
  bool dense() const { return dense_; }
  QList<QPolygonF> pieces(const QPainterPath& path) {
    for (QPolygonF line : path.toSubpathPolygons()) {
      line.erase(std::unique(line.begin(), line.end()), line.end());
      bool closed = line.size() > 2 && line.first() == line.last();
      if (closed) line.removeLast();
      if (line.size() == 1) {
        if (pen_.capStyle() == Qt::RoundCap) disc(line.first());
        continue;
      }
      if (line.size() < 2) continue;
      const qsizetype n = line.size();
      const qsizetype segments = closed ? n : n - 1;
      for (qsizetype i = 0; i < segments; ++i) {
        QPointF a = line.at(i), b = line.at((i + 1) % n);
        const QPointF d = unit(b - a);
        if (!closed && pen_.capStyle() == Qt::SquareCap) {
          if (i == 0) a -= d * hw_;
          if (i == segments - 1) b += d * hw_;
        }
        segment(a, b, d);
      }
      for (qsizetype i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
        const QPointF prev = line.at((i + n - 1) % n), at = line.at(i), next = line.at((i + 1) % n);
        // Pieces of a sharp turn between short segments overlap much; their antialiased edges
        // would add up where the outline's single edge covers once. Such outlines go to Qt.
        const QPointF a = at - prev, b = next - at;
        const double la = std::hypot(a.x(), a.y()), lb = std::hypot(b.x(), b.y());
        if (std::min(la, lb) < 2 * pen_.widthF() && dot(a, b) < 0.7071 * la * lb) {
          dense_ = true;
          return {};
        }
        join(prev, at, next);
      }
      if (!closed && pen_.capStyle() == Qt::RoundCap) {
        disc(line.first());
        disc(line.last());
      }
    }
    return std::move(out_);
  }

 private:
  static QPointF unit(QPointF v) {
    const double l = std::hypot(v.x(), v.y());
    return l > 0 ? v / l : QPointF();
  }
  void segment(QPointF a, QPointF b, QPointF d) {
    const QPointF n(-d.y() * hw_, d.x() * hw_);
    out_.append(QPolygonF({a + n, b + n, b - n, a - n}));
  }
  void disc(QPointF c) {
    QPolygonF p;
    p.reserve(discSides_);
    for (int i = 0; i < discSides_; ++i) {
      const double a = 2 * M_PI * i / discSides_;
      p.append(c + QPointF(std::cos(a) * hw_, std::sin(a) * hw_));
    }
    out_.append(p);
  }
  void join(QPointF prev, QPointF at, QPointF next) {
    const QPointF da = unit(at - prev), db = unit(next - at);
    const double turn = cross(da, db);
    if (std::abs(turn) < 1e-9 && dot(da, db) > 0) return;  // straight on
    const double side = turn > 0 ? -1 : 1;
    const QPointF na(-da.y() * side * hw_, da.x() * side * hw_);
    const QPointF nb(-db.y() * side * hw_, db.x() * side * hw_);
    if (pen_.joinStyle() == Qt::RoundJoin) {
      // The wedge between the two segments' outer corners, rounded: it meets the segments'
      // pieces along their ends without covering them again.
      const double angle = std::acos(std::clamp(dot(na, nb) / (hw_ * hw_), -1.0, 1.0));
      const int steps = std::max(1, int(std::ceil(angle / arcStep_)));
      const double turnSign = cross(na, nb) >= 0 ? 1 : -1;
      QPolygonF fan;
      fan.reserve(steps + 2);
      fan.append(at);
      fan.append(at + na);
      for (int i = 1; i < steps; ++i) {
        const double a = turnSign * angle * i / steps;
        const double c = std::cos(a), s = std::sin(a);
        fan.append(at + QPointF(na.x() * c - na.y() * s, na.x() * s + na.y() * c));
      }
      fan.append(at + nb);
      out_.append(fan);
      return;
    }
    const bool miter = pen_.joinStyle() == Qt::MiterJoin || pen_.joinStyle() == Qt::SvgMiterJoin;
    const double cosine = dot(na, nb) / (hw_ * hw_);
    if (miter && cosine > -1 + 1e-9) {
      const QPointF tip = at + (na + nb) / (1 + cosine);
      const QPointF reach = tip - at;
      if (std::hypot(reach.x(), reach.y()) <= pen_.miterLimit() * pen_.widthF()) {
        out_.append(QPolygonF({at, at + na, tip, at + nb}));
        return;
      }
    }
    out_.append(QPolygonF({at, at + na, at + nb}));
  }

  QPen pen_;
  double hw_;
  int discSides_;
  double arcStep_;
  bool dense_ = false;
  QList<QPolygonF> out_;
};

double signedArea(const QPolygonF& p) {
  double a = 0;
  for (qsizetype i = 0; i < p.size(); ++i) a += cross(p.at(i), p.at((i + 1) % p.size()));
  return a;
}

}  // namespace

bool fillPath(QPainter& painter, const QPainterPath& path, const QTransform& world, const QColor& color) {
  if (!hasManyElements(path) || !usablePainter(painter)) return false;
  const QList<QPolygonF> polygons = path.toSubpathPolygons(world);
  const QRect box = deviceBox(painter, polygons);
  if (box.isEmpty()) return true;
  CoverageMask mask(box);
  for (const QPolygonF& p : polygons) mask.addPolygon(p);
  mask.composite(painter, color, path.fillRule() == Qt::OddEvenFill);
  return true;
}

bool strokePath(QPainter& painter, const QPainterPath& path, const QTransform& world, const QPen& pen) {
  if (!hasManyElements(path) || !usablePainter(painter)) return false;
  if (pen.style() != Qt::SolidLine || pen.isCosmetic() || !(pen.widthF() > 0)) return false;
  const double scale = std::sqrt(std::abs(world.determinant()));
  Stroker stroker(pen, scale);
  QList<QPolygonF> pieces = stroker.pieces(path);
  if (stroker.dense()) return false;
  for (QPolygonF& piece : pieces) {
    piece = world.map(piece);
    if (signedArea(piece) < 0) std::reverse(piece.begin(), piece.end());
  }
  const QRect box = deviceBox(painter, pieces);
  if (box.isEmpty()) return true;
  CoverageMask mask(box);
  for (const QPolygonF& p : pieces) mask.addPolygon(p);
  mask.composite(painter, pen.color(), false);
  return true;
}

QRectF strokeBounds(const QPainterPath& path, const QPen& pen) {
  const double hw = pen.widthF() / 2;
  const bool miter = pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin;
  const double m = miter ? std::max(hw, pen.miterLimit() * pen.widthF()) : hw * 1.5;
  return path.controlPointRect().adjusted(-m, -m, m, m);
}

}  // namespace tvx::raster
