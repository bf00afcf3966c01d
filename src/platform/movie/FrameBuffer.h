#pragma once
// Frame buffers for the encoders and decoders: 32-bit premultiplied ARGB pixels stored as native
// 32-bit words 0xAARRGGBB (the layout of QImage::Format_ARGB32_Premultiplied), rows aligned to 64
// bytes, top-down or bottom-up. Buffers are reference counted (std::shared_ptr); buffers taken
// from a pool go back to it when the last reference goes, so a recorder reuses the same few.

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tvx {

class FrameBufferPool;

class FrameBuffer {
 public:
  // An unpooled buffer; its pixels start out transparent black.
  static std::shared_ptr<FrameBuffer> create(int width, int height, bool bottomUp = false);
  // A top-down buffer over the pixels of a premultiplied ARGB image, which it holds (a shallow
  // copy) while it lives: for reading a picture drawn elsewhere without copying it. Nothing may
  // write through it. No buffer for another format.
  static std::shared_ptr<FrameBuffer> viewOf(const QImage& image);
  ~FrameBuffer();
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  QSize size() const { return QSize(width_, height_); }
  int bytesPerRow() const { return bytesPerRow_; }
  // Bottom-up buffers keep the picture's bottom row first in memory (y-up drawing).
  bool isBottomUp() const { return bottomUp_; }
  void setBottomUp(bool bottomUp) { bottomUp_ = bottomUp; }
  // A number the filler keeps with the buffer to know what it last put in it (0 for a new
  // buffer); it stays through the pool.
  uint64_t contentTag() const { return contentTag_; }
  void setContentTag(uint64_t tag) { contentTag_ = tag; }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  // The row `y` of the picture counted from its top, whatever the storage order.
  uint32_t* scanLine(int y) { return reinterpret_cast<uint32_t*>(data_ + rowOffset(y)); }
  const uint32_t* scanLine(int y) const { return reinterpret_cast<const uint32_t*>(data_ + rowOffset(y)); }
  uint32_t pixel(int x, int y) const { return scanLine(y)[x]; }
  void setPixel(int x, int y, uint32_t argb) { scanLine(y)[x] = argb; }
  void fill(uint32_t argb);

  // A QImage over the buffer's memory in storage order (no copy; valid while the buffer lives).
  // For a bottom-up buffer the image is the picture upside down.
  QImage wrapStorage();
  // A top-down copy of the picture.
  QImage toImage() const;
  // Copies an image into the buffer (converted to premultiplied ARGB, cut or padded to the size).
  void copyFromImage(const QImage& image);

 private:
  friend class FrameBufferPool;
  FrameBuffer() = default;
  size_t rowOffset(int y) const { return size_t(bottomUp_ ? height_ - 1 - y : y) * size_t(bytesPerRow_); }
  int width_ = 0, height_ = 0, bytesPerRow_ = 0;
  bool bottomUp_ = false;
  uint64_t contentTag_ = 0;
  uint8_t* data_ = nullptr;
  QImage viewed_;  // the image a view reads (its memory is not ours)
};

using FrameBufferRef = std::shared_ptr<FrameBuffer>;

class FrameBufferPool : public std::enable_shared_from_this<FrameBufferPool> {
 public:
  // A pool of buffers of one size; `minimumCount` buffers are made at once, and at most
  // `maximumCount` in all (0: no limit).
  static std::shared_ptr<FrameBufferPool> create(int width, int height, int minimumCount = 0, bool bottomUp = false,
                                                 int maximumCount = 0);
  ~FrameBufferPool();

  int width() const { return width_; }
  int height() const { return height_; }
  // A free buffer, or a new one when none is free; none when the pool has made its maximum and
  // all are out. The buffer returns when released.
  FrameBufferRef take();
  size_t maximumCount() const { return maximum_; }
  size_t freeCount() const;
  size_t createdCount() const;

 private:
  FrameBufferPool() = default;
  void giveBack(FrameBuffer* buffer);
  int width_ = 0, height_ = 0;
  bool bottomUp_ = false;
  mutable std::mutex mutex_;
  std::vector<FrameBuffer*> free_;
  size_t created_ = 0;
  size_t maximum_ = 0;
};

}  // namespace tvx
