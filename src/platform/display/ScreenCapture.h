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
//
// A reader can follow one window instead (followWindow): its top-level window, with the
// window manager's frame, is redirected with Composite (automatically, so the server still
// draws it on the screen) and reads take the window's own pixels from the pixmap named for it,
// also where other windows cover it or where it lies off the screen's edges; what lies outside
// the window is opaque black. The pixmap is named again when the window is mapped again or
// changes its size; while the window is unmapped (minimised) or after it was destroyed, reads
// give its last pixels. Without Composite the reader stays with the root window (logged).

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

  // Reads from now on take the pixels of `windowId` (a client window or its frame), as above;
  // 0 goes back to the root window. NO (logged) when the window cannot be followed: no
  // Composite extension, no such window, a refused redirect, a pixel format the reader does not
  // know; reads then take the root window.
  bool followWindow(quint32 windowId);
  // YES while reads take a followed window's pixels.
  bool followsWindow() const;

  // The conversion the reader uses (follows screen changes seen on its own connection).
  CoordinateSpace coordinateSpace();

 private:
  // What reads take their pixels from: the root window, or a followed window's pixmap.
  struct Source {
    quint32 id = 0;
    QRect rect;  // where its pixel (0, 0) and its size lie, X server coordinates
    ServerPixelFormat format;
    int pad = 32;
  };
  Source sourceLocked() const;
  // Names the followed window's pixmap (again); NO while it cannot be (not viewable).
  bool nameWindowPixmapLocked();
  void stopFollowingLocked();
  // The server's pixel layout for a visual of `depth`; NO when the reader cannot convert it.
  bool formatForVisualLocked(quint32 visual, int depth, ServerPixelFormat* format, int* pad) const;
  void refreshGeometryLocked();
  void pollEventsLocked();
  bool ensureSegmentLocked(size_t bytes);
  void releaseSegmentLocked();
  // `clip` lies inside the source's rectangle (server coordinates).
  bool readShmLocked(const Source& source, const QRect& clip, const PixelBufferView& out, int outHeight, QPoint at,
                     RowOrder order);
  bool readGetImageLocked(const Source& source, const QRect& clip, const PixelBufferView& out, int outHeight,
                          QPoint at, RowOrder order);
  // The parts (server rectangles inside the source) through one segment; false when shared
  // memory cannot be had or the server refused.
  bool readShmPartsLocked(const Source& source, const QList<QRect>& clips, const QRect& rect,
                          const PixelBufferView& out, RowOrder order);
  // Checks a read's rectangle and target (logged).
  bool checkReadLocked(const QRect& rect, const PixelBufferView& out) const;
  static qsizetype serverBytesPerRow(int width, const Source& source);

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

  // The followed window: the client named, the top-level window redirected, the pixmap named
  // for it and the pixel layout of its visual.
  struct Followed {
    quint32 asked = 0;
    quint32 top = 0;
    quint32 pixmap = 0;
    QPoint corner;     // the top-level window's outer top-left corner (server coordinates)
    QSize outerSize;   // its size with the border, now
    QSize pixmapSize;  // the size of the named pixmap
    ServerPixelFormat format;
    int pad = 32;
    bool mapped = false;
    bool renameDue = false;
    bool gone = false;  // destroyed: its last pixmap stays
  } win_;
  int composite_ = -1;  // whether the server offers Composite 0.2: -1 not asked yet, 0 no, 1 yes
};

}  // namespace tvx
