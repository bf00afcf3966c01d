#pragma once
// Reads a rectangle of the screen into pixel memory.
//
// Each reader has a connection of its own, so a capture thread never waits behind the main
// thread's requests; a lock makes one reader safe to share between threads. The pixels come
// through MIT-SHM (the server writes straight into a shared segment) and, where shared memory
// cannot be had (no extension, a remote server, a failing segment), through GetImage.
//
// The result is Format_ARGB32 words with opaque alpha (PixelBuffer.h), bottom-up by default.
// Parts of the rectangle outside the root window are opaque black.

#include <QByteArray>
#include <QList>
#include <QRect>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/display/Coordinates.h"
#include "platform/display/PixelBuffer.h"

namespace tvx {

class DisplayServer;

class ScreenCapture {
 public:
  enum class Method { SharedMemory, GetImage };

  // Opens a connection to `displayName` (empty: DISPLAY). A failed connection is logged; the
  // reader then answers NO to every read.
  explicit ScreenCapture(const QByteArray& displayName = {});
  ~ScreenCapture();
  ScreenCapture(const ScreenCapture&) = delete;
  ScreenCapture& operator=(const ScreenCapture&) = delete;

  bool isValid() const;
  // The method reads use now (GetImage after shared memory failed or was switched off).
  Method method() const;
  // Asks for a method; shared memory falls back to GetImage when it cannot be had.
  void setPreferredMethod(Method method);

  // Reads `globalRect` (global coordinates, y up) into `out`, which must hold at least the
  // rectangle's size. YES on success; NO (logged) without a connection, for a bad target, or
  // when the server refuses the read.
  bool read(const QRect& globalRect, const PixelBufferView& out, RowOrder order = RowOrder::BottomUp);
  // The same with the rectangle in X server coordinates.
  bool readServerRect(const QRect& serverRect, const PixelBufferView& out, RowOrder order = RowOrder::BottomUp);
  // Reads only `parts` of `globalRect` (global rectangles inside it) into `out`, each where
  // read() would put it; the rest of `out` stays as it is. With shared memory every part's
  // request is sent before the first reply is awaited (one round trip in all).
  bool readParts(const QRect& globalRect, const QList<QRect>& parts, const PixelBufferView& out,
                 RowOrder order = RowOrder::BottomUp);

  // Reads `globalRect` (global coordinates, y up) into the reader's own shared segment and hands
  // the server's words to `use` where they lie, without a copy: top row first, 0xRRGGBB words
  // whose top byte is not alpha. The memory stays as it is until this reader's next read. NO
  // when that cannot be (no shared memory, a server format other than 32-bit 0xRRGGBB, a
  // rectangle not wholly on the root window, a failed read): read() is the way then.
  bool readInPlace(const QRect& globalRect, const std::function<void(const PixelBufferView&)>& use);

  // The conversion the reader uses (follows screen changes seen on its own connection).
  CoordinateSpace coordinateSpace();

 private:
  void refreshGeometryLocked();
  void pollEventsLocked();
  bool ensureSegmentLocked(size_t bytes);
  void releaseSegmentLocked();
  bool readShmLocked(const QRect& clip, const PixelBufferView& out, int outHeight, QPoint at, RowOrder order);
  bool readGetImageLocked(const QRect& clip, const PixelBufferView& out, int outHeight, QPoint at,
                          RowOrder order);
  // The parts (server rectangles inside the root) through one segment; false when shared
  // memory cannot be had or the server refused.
  bool readShmPartsLocked(const QList<QRect>& clips, const QRect& rect, const PixelBufferView& out, RowOrder order);
  // Checks a read's rectangle and target (logged).
  bool checkReadLocked(const QRect& rect, const PixelBufferView& out) const;
  qsizetype serverBytesPerRow(int width) const;

  mutable std::mutex mutex_;
  std::unique_ptr<DisplayServer> server_;
  ServerPixelFormat format_;
  int scanlinePad_ = 32;
  bool formatSupported_ = false;
  QRect rootRect_;
  CoordinateSpace space_;
  Method preferred_ = Method::SharedMemory;
  bool shmBroken_ = false;
  quint32 shmSeg_ = 0;
  int shmId_ = -1;
  uchar* shmAddr_ = nullptr;
  size_t shmSize_ = 0;
};

}  // namespace tvx
