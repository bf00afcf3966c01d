#pragma once
// Copies a rectangle of the recording screen into a frame buffer: bottom-up rows of 32-bit
// ARGB with opaque alpha. A lock keeps a read on the record loop and a size change on the main
// thread apart. A rectangle that crosses the screen's edge is read as far as the screen goes and
// padded with opaque black (the X server refuses reads beyond the root window); a source that
// follows a window (single-window recordings) reads the window's own pixels there.

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <mutex>

#include "platform/foundation/Object.h"
#include "platform/movie/FrameBuffer.h"

namespace tvx::recorder {

class ScreenSource;

class ScreenReader : public Object {
  TVX_OBJECT(ScreenReader, Object)
 public:
  ScreenReader() = default;
  // `source` stays the caller's; `screenOrigin` is the recording screen's origin (global).
  void initWithSource(ScreenSource* source, const QRectF& readRect, const QPointF& screenOrigin);

  // Reads `rect` (relative to the screen's origin, y up) into `buffer`. With dirty parts (the
  // same coordinates, inside `rect`) only those are read and the rest of the buffer is kept;
  // with none the whole rectangle is read. The real width does not limit the read.
  bool fillPixelBuffer(FrameBuffer& buffer, const QRectF& rect, const QList<QRect>& dirtyParts, int realWidth);
  // Before the recording: lets the source get ready to read `rect` into `buffer` (nothing is
  // recorded).
  void prepareToFill(FrameBuffer& buffer, const QRectF& rect);
  // A new screen size (full-screen recordings): reads use the new row length from now on.
  void recordSizeChangedTo(const QSizeF& size);
  void setScreenOrigin(const QPointF& origin);

  int width() const;
  int height() const;
  QRectF readRect() const;

 private:
  // The global rectangle of the source that a read of `rect` takes (empty: nothing to read).
  QRect sourceRectLocked(const FrameBuffer& buffer, const QRectF& rect) const;
  mutable std::mutex glLock_;
  ScreenSource* source_ = nullptr;
  QPointF screenOrigin_;
  QRectF readRect_;
  int width_ = 0, height_ = 0;
};

}  // namespace tvx::recorder
