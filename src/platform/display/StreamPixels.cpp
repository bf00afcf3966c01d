#include "platform/display/StreamPixels.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace tvx {

QRectF StreamGeometry::toStream(const QRectF& serverRect) const {
  const QRectF r = serverRect.translated(-logical.x(), -logical.y());
  return QRectF(r.x() * scaleX(), r.y() * scaleY(), r.width() * scaleX(), r.height() * scaleY());
}

QRect StreamGeometry::toServer(const QRect& streamRect) const {
  const int left = int(std::floor(streamRect.x() / scaleX()));
  const int top = int(std::floor(streamRect.y() / scaleY()));
  const int right = int(std::ceil((streamRect.x() + streamRect.width()) / scaleX()));
  const int bottom = int(std::ceil((streamRect.y() + streamRect.height()) / scaleY()));
  return QRect(left, top, right - left, bottom - top).translated(logical.topLeft());
}

namespace {

constexpr quint32 kOpaque = 0xff000000u;
constexpr quint32 kBlack = 0xff000000u;

void copyOpaque(quint32* dst, const quint32* src, int n) {
  for (int i = 0; i < n; ++i) dst[i] = src[i] | kOpaque;
}

}  // namespace

void convertStreamPixels(const uchar* picture, qsizetype pictureBytesPerRow, QSize pictureSize, const QRectF& source,
                         const PixelBufferView& out, QSize outSize, RowOrder order, const QRect& part) {
  if (out.isNull() || outSize.isEmpty() || source.isEmpty()) return;
  const QRect whole(QPoint(0, 0), outSize);
  const QRect area = part.isEmpty() ? whole : (part & whole);
  if (area.isEmpty()) return;
  const int pw = picture ? pictureSize.width() : 0, ph = picture ? pictureSize.height() : 0;
  const double sx = source.width() / outSize.width(), sy = source.height() / outSize.height();
  const bool unscaled = sx == 1.0 && sy == 1.0 && source.x() == std::floor(source.x()) && source.y() == std::floor(source.y());

  // The source column of every output column of the area; -1 outside the picture.
  std::vector<int> columns(size_t(area.width()));
  for (int i = 0; i < area.width(); ++i) {
    const int c = int(std::floor(source.x() + (area.x() + i + 0.5) * sx));
    columns[size_t(i)] = (c >= 0 && c < pw) ? c : -1;
  }
  for (int oy = area.top(); oy <= area.bottom(); ++oy) {
    const int memoryRow = order == RowOrder::BottomUp ? outSize.height() - 1 - oy : oy;
    quint32* dst = out.row(memoryRow) + area.x();
    const int r = int(std::floor(source.y() + (oy + 0.5) * sy));
    if (r < 0 || r >= ph) {
      std::fill(dst, dst + area.width(), kBlack);
      continue;
    }
    const quint32* src = reinterpret_cast<const quint32*>(picture + qsizetype(r) * pictureBytesPerRow);
    if (unscaled) {
      // Columns run on one by one: copy the part inside the picture in one go.
      int i = 0;
      while (i < area.width() && columns[size_t(i)] < 0) dst[i++] = kBlack;
      int j = i;
      while (j < area.width() && columns[size_t(j)] >= 0) ++j;
      if (j > i) copyOpaque(dst + i, src + columns[size_t(i)], j - i);
      for (; j < area.width(); ++j) dst[j] = kBlack;
      continue;
    }
    for (int i = 0; i < area.width(); ++i) {
      const int c = columns[size_t(i)];
      dst[i] = c < 0 ? kBlack : (src[c] | kOpaque);
    }
  }
}

}  // namespace tvx
