#pragma once
// Pixel memory the screen read-back fills.
//
// Layout: 4 bytes per pixel, each pixel one native-endian 32-bit word 0xAARRGGBB (the layout of
// QImage::Format_ARGB32; on a little-endian machine the bytes are B, G, R, A). Screen pixels
// are opaque, so alpha is always 0xff. Rows are `bytesPerRow` apart, which may exceed 4 x width.

#include <QImage>
#include <QRect>
#include <QtGlobal>
#include <memory>

namespace tvx {

// Memory someone else owns: a pool's buffer, a caller's block, a PixelBuffer.
struct PixelBufferView {
  int width = 0;
  int height = 0;
  qsizetype bytesPerRow = 0;
  uchar* data = nullptr;

  bool isNull() const { return !data || width <= 0 || height <= 0; }
  quint32* row(int y) const { return reinterpret_cast<quint32*>(data + qsizetype(y) * bytesPerRow); }
  quint32 pixel(int x, int y) const { return row(y)[x]; }
  // Fills a rectangle (row indexes as in memory) with one pixel value.
  void fill(const QRect& r, quint32 value) const;
  // A copy as an image whose first row is the top of the picture: `bottomUp` says how the rows
  // of this memory are ordered.
  QImage toImage(bool bottomUp) const;
};

// A buffer of its own (rows aligned to 64 bytes).
class PixelBuffer {
 public:
  PixelBuffer() = default;
  PixelBuffer(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  qsizetype bytesPerRow() const { return bytesPerRow_; }
  uchar* data() { return data_.get(); }
  const uchar* data() const { return data_.get(); }
  PixelBufferView view() { return {width_, height_, bytesPerRow_, data_.get()}; }
  bool isNull() const { return !data_; }

 private:
  struct AlignedFree {
    void operator()(uchar* p) const;
  };
  int width_ = 0, height_ = 0;
  qsizetype bytesPerRow_ = 0;
  std::unique_ptr<uchar, AlignedFree> data_;
};

// How rows land in the target memory.
enum class RowOrder {
  BottomUp,  // the first row in memory is the bottom row of the rectangle
  TopDown,   // the first row in memory is the top row
};

// The layout of an image as the X server delivers it (ZPixmap).
struct ServerPixelFormat {
  int bitsPerPixel = 32;  // 16, 24 or 32
  quint32 redMask = 0xff0000;
  quint32 greenMask = 0x00ff00;
  quint32 blueMask = 0x0000ff;
  bool msbFirst = false;  // image byte order of the server

  bool isSupported() const;
};

// Converts `size` pixels of a top-down server image into `out`, the top-left pixel of the source
// landing at column `at.x()` and, counted from the top of the `outHeight`-row target picture,
// row `at.y()`. Pure; the caller has checked the bounds.
void convertServerPixels(const uchar* src, qsizetype srcBytesPerRow, const ServerPixelFormat& format,
                         QSize size, const PixelBufferView& out, int outHeight, QPoint at, RowOrder order);

}  // namespace tvx
