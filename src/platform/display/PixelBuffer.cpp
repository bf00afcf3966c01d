#include "platform/display/PixelBuffer.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace tvx {

void PixelBufferView::fill(const QRect& r, quint32 value) const {
  const QRect c = r.intersected(QRect(0, 0, width, height));
  for (int y = c.top(); y <= c.bottom(); ++y) {
    quint32* p = row(y) + c.left();
    std::fill(p, p + c.width(), value);
  }
}

QImage PixelBufferView::toImage(bool bottomUp) const {
  if (isNull()) return {};
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y)
    std::memcpy(image.scanLine(bottomUp ? height - 1 - y : y), row(y), size_t(width) * 4);
  return image;
}

PixelBuffer::PixelBuffer(int width, int height) : width_(width), height_(height) {
  if (width <= 0 || height <= 0) {
    width_ = height_ = 0;
    return;
  }
  bytesPerRow_ = (qsizetype(width) * 4 + 63) & ~qsizetype(63);
  data_.reset(static_cast<uchar*>(std::aligned_alloc(64, size_t(bytesPerRow_) * size_t(height))));
  if (!data_) width_ = height_ = 0, bytesPerRow_ = 0;
}

void PixelBuffer::AlignedFree::operator()(uchar* p) const { std::free(p); }

bool ServerPixelFormat::isSupported() const {
  if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  return redMask && greenMask && blueMask;
}

namespace {

// Scales a masked channel to 8 bits.
struct Channel {
  quint32 mask = 0;
  int shift = 0;  // of the mask's lowest bit
  int bits = 0;
  explicit Channel(quint32 m) : mask(m), shift(std::countr_zero(m)), bits(std::popcount(m)) {}
  quint32 extract(quint32 v) const {
    const quint32 c = (v & mask) >> shift;
    if (bits >= 8) return c >> (bits - 8);
    const quint32 max = mask >> shift;
    return (c * 255 + max / 2) / max;
  }
};

quint32 readPixel(const uchar* p, int bytes, bool msbFirst) {
  quint32 v = 0;
  if (msbFirst)
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  else
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

void convertServerPixels(const uchar* src, qsizetype srcBytesPerRow, const ServerPixelFormat& format,
                         QSize size, const PixelBufferView& out, int outHeight, QPoint at, RowOrder order) {
  const bool hostMsb = std::endian::native == std::endian::big;
  const bool fast = format.bitsPerPixel == 32 && format.redMask == 0xff0000 && format.greenMask == 0xff00 &&
                    format.blueMask == 0xff && format.msbFirst == hostMsb;
  const Channel r(format.redMask), g(format.greenMask), b(format.blueMask);
  const int bytes = format.bitsPerPixel / 8;
  for (int y = 0; y < size.height(); ++y) {
    const int fromTop = at.y() + y;
    const int memRow = order == RowOrder::BottomUp ? outHeight - 1 - fromTop : fromTop;
    quint32* dst = out.row(memRow) + at.x();
    const uchar* s = src + qsizetype(y) * srcBytesPerRow;
    if (fast) {
      // The server's image and the target never overlap: told so, the compiler makes this
      // row loop vector code (the same bits, an OR per pixel).
      const quint32* __restrict s32 = reinterpret_cast<const quint32*>(s);
      quint32* __restrict d32 = dst;
      const int w = size.width();
      for (int x = 0; x < w; ++x) d32[x] = s32[x] | 0xff000000u;
    } else {
      for (int x = 0; x < size.width(); ++x) {
        const quint32 v = readPixel(s + qsizetype(x) * bytes, bytes, format.msbFirst);
        dst[x] = 0xff000000u | (r.extract(v) << 16) | (g.extract(v) << 8) | b.extract(v);
      }
    }
  }
}

}  // namespace tvx
