/*
 * Turns a screen-relative rectangle into a global one, cuts it to what the buffer can hold and has
 * the source copy the pixels. Reading and preparing share that calculation, so equal arguments
 * address the same area. One mutex guards the geometry and stays held during the source call, so
 * setters and getters wait for a running read.
 */
#include "recorder/ScreenReader.h"

#include <cmath>

#include "recorder/ScreenSource.h"

namespace tvx::recorder {

TVX_DEFINE_CLASS(ScreenReader) {}

// Takes no lock, so it must finish before another thread uses the reader.
void ScreenReader::initWithSource(ScreenSource* source, const QRectF& readRect, const QPointF& screenOrigin) {
  init();
  source_ = source;
  readRect_ = readRect;
  screenOrigin_ = screenOrigin;
  // A negative width becomes 0, which sourceRectLocked takes as no row limit.
  width_ = int(unsigned(std::max(0.0f, float(readRect.width()))));
  height_ = int(std::trunc(float(readRect.height())));
}

bool ScreenReader::fillPixelBuffer(FrameBuffer& buffer, const QRectF& rect, const QList<QRect>& dirtyParts, int) {
  std::lock_guard lock(glLock_);
  // Stored before the checks, so readRect() gives the last rectangle asked for even when the read
  // fails.
  readRect_ = rect;
  if (!source_) return false;
  const QRect global = sourceRectLocked(buffer, rect);
  if (global.isEmpty()) return false;
  if (dirtyParts.isEmpty()) return source_->read(global, buffer);
  const QPoint origin(int(std::floor(screenOrigin_.x())), int(std::floor(screenOrigin_.y())));
  QList<QRect> parts;
  for (const QRect& p : dirtyParts) {
    const QRect part = p.translated(origin).intersected(global);
    if (!part.isEmpty()) parts << part;
  }
  // Nothing of the dirty parts lies in what the buffer holds: it is up to date.
  return parts.isEmpty() || source_->readParts(global, parts, buffer);
}

void ScreenReader::prepareToFill(FrameBuffer& buffer, const QRectF& rect) {
  std::lock_guard lock(glLock_);
  if (!source_) return;
  const QRect global = sourceRectLocked(buffer, rect);
  if (!global.isEmpty()) source_->prepareToRead(global, buffer);
}

// The caller holds glLock_, which is not recursive: calling width() here would deadlock.
QRect ScreenReader::sourceRectLocked(const FrameBuffer& buffer, const QRectF& rect) const {
  // The buffer holds at most `width_` columns (the row length); a wider rectangle is cut.
  const int w = std::min({int(rect.width()), width_ > 0 ? width_ : buffer.width(), buffer.width()});
  const int h = std::min(int(rect.height()), buffer.height());
  if (w <= 0 || h <= 0) return QRect();
  // Floor rounds negative coordinates down too: -0.5 gives -1, where a plain cast gives 0.
  return QRect(int(std::floor(rect.x() + screenOrigin_.x())), int(std::floor(rect.y() + screenOrigin_.y())), w, h);
}

void ScreenReader::recordSizeChangedTo(const QSizeF& size) {
  std::lock_guard lock(glLock_);
  width_ = int(std::trunc(size.width()));
  height_ = int(std::trunc(size.height()));
}

void ScreenReader::setScreenOrigin(const QPointF& origin) {
  // Waits out a running read, so no read mixes two origins.
  std::lock_guard lock(glLock_);
  screenOrigin_ = origin;
}

int ScreenReader::width() const {
  std::lock_guard lock(glLock_);
  return width_;
}

int ScreenReader::height() const {
  std::lock_guard lock(glLock_);
  return height_;
}

QRectF ScreenReader::readRect() const {
  std::lock_guard lock(glLock_);
  return readRect_;
}

}  // namespace tvx::recorder
