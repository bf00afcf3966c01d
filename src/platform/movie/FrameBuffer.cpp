#include "platform/movie/FrameBuffer.h"

#include <QPainter>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Log.h"

namespace tvx {

namespace {

void allocate(int width, int height, int* bytesPerRow, uint8_t** data) {
  int w = qMax(1, width), h = qMax(1, height);
  *bytesPerRow = (w * 4 + 63) & ~63;
  size_t bytes = size_t(*bytesPerRow) * size_t(h);
  *data = static_cast<uint8_t*>(std::aligned_alloc(64, bytes));
  TVX_ASSERT(*data, "frame buffer memory could be allocated");
  std::memset(*data, 0, bytes);
}

}  // namespace

std::shared_ptr<FrameBuffer> FrameBuffer::create(int width, int height, bool bottomUp) {
  std::shared_ptr<FrameBuffer> b(new FrameBuffer);
  b->width_ = qMax(0, width);
  b->height_ = qMax(0, height);
  b->bottomUp_ = bottomUp;
  allocate(width, height, &b->bytesPerRow_, &b->data_);
  return b;
}

std::shared_ptr<FrameBuffer> FrameBuffer::viewOf(const QImage& image) {
  if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied) return nullptr;
  std::shared_ptr<FrameBuffer> b(new FrameBuffer);
  b->viewed_ = image;
  b->width_ = image.width();
  b->height_ = image.height();
  b->bytesPerRow_ = int(image.bytesPerLine());
  // The shared image's memory is read only: constBits() does not detach it.
  b->data_ = const_cast<uint8_t*>(b->viewed_.constBits());
  return b;
}

FrameBuffer::~FrameBuffer() {
  if (viewed_.isNull()) std::free(data_);
}

void FrameBuffer::fill(uint32_t argb) {
  for (int y = 0; y < height_; ++y) {
    uint32_t* row = scanLine(y);
    std::fill(row, row + width_, argb);
  }
}

QImage FrameBuffer::wrapStorage() {
  return QImage(data_, width_, height_, bytesPerRow_, QImage::Format_ARGB32_Premultiplied);
}

QImage FrameBuffer::toImage() const {
  QImage image(width_, height_, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < height_; ++y) std::memcpy(image.scanLine(y), scanLine(y), size_t(width_) * 4);
  return image;
}

void FrameBuffer::copyFromImage(const QImage& source) {
  QImage image = source.format() == QImage::Format_ARGB32_Premultiplied
                     ? source
                     : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int w = qMin(width_, image.width()), h = qMin(height_, image.height());
  for (int y = 0; y < height_; ++y) {
    uint32_t* row = scanLine(y);
    if (y < h) {
      std::memcpy(row, image.constScanLine(y), size_t(w) * 4);
      std::fill(row + w, row + width_, 0u);
    } else {
      std::fill(row, row + width_, 0u);
    }
  }
}

// ---- pool ----------------------------------------------------------------------------------------

std::shared_ptr<FrameBufferPool> FrameBufferPool::create(int width, int height, int minimumCount, bool bottomUp,
                                                         int maximumCount) {
  std::shared_ptr<FrameBufferPool> pool(new FrameBufferPool);
  pool->width_ = width;
  pool->height_ = height;
  pool->bottomUp_ = bottomUp;
  pool->maximum_ = size_t(std::max(0, maximumCount));
  if (maximumCount > 0) minimumCount = std::min(minimumCount, maximumCount);
  for (int i = 0; i < minimumCount; ++i) {
    auto* b = new FrameBuffer;
    b->width_ = width;
    b->height_ = height;
    b->bottomUp_ = bottomUp;
    allocate(width, height, &b->bytesPerRow_, &b->data_);
    pool->free_.push_back(b);
    ++pool->created_;
  }
  return pool;
}

FrameBufferPool::~FrameBufferPool() {
  for (FrameBuffer* b : free_) delete b;
}

FrameBufferRef FrameBufferPool::take() {
  FrameBuffer* b = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      b = free_.back();
      free_.pop_back();
    } else if (maximum_ > 0 && created_ >= maximum_) {
      return nullptr;
    } else {
      ++created_;
    }
  }
  if (!b) {
    b = new FrameBuffer;
    b->width_ = width_;
    b->height_ = height_;
    allocate(width_, height_, &b->bytesPerRow_, &b->data_);
  }
  b->bottomUp_ = bottomUp_;
  std::weak_ptr<FrameBufferPool> weak = weak_from_this();
  return FrameBufferRef(b, [weak](FrameBuffer* buffer) {
    if (auto pool = weak.lock())
      pool->giveBack(buffer);
    else
      delete buffer;
  });
}

void FrameBufferPool::giveBack(FrameBuffer* buffer) {
  std::lock_guard lock(mutex_);
  free_.push_back(buffer);
}

size_t FrameBufferPool::freeCount() const {
  std::lock_guard lock(mutex_);
  return free_.size();
}

size_t FrameBufferPool::createdCount() const {
  std::lock_guard lock(mutex_);
  return created_;
}

}  // namespace tvx
