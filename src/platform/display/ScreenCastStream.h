#pragma once
// The picture of a screen-cast session: a PipeWire video stream read on a thread of its own.
//
// The stream is negotiated as shared memory (MemFd or MemPtr) in BGRx or BGRA, or as a DMA-BUF
// only with the LINEAR modifier (mappable without a GPU), at up to the recording's frame rate or
// more. Every buffer goes back to the producer in the callback that brought it, its picture
// copied out first, so the producer never waits for a reader, however few buffers it has.
// Each picture keeps the time the producer made it (the buffer header's, on our clock), and
// the answers about changes take the pictures up one at a time, oldest first: pictures that
// waited together for a late stream thread are each recorded in their own frame slot. Of two
// pictures made within one frame slot (1 / the frame rate) only the newer is kept, and at most
// a few wait (the oldest gives way to the next). A buffer whose rows or chunk
// do not hold a whole picture of the negotiated size is left out. What changed comes from the
// buffers' damage metadata (SPA_META_VideoDamage), gathered over every buffer since the previous
// question; a buffer without it counts as changed everywhere. The pointer comes from the cursor
// metadata (SPA_META_Cursor) where the producer gives it, read within the size negotiated for it.
//
// Threads: PipeWire's callbacks run on the stream's own loop thread; every question below may
// come from any thread. Waits use Clock::current(), so tests step them with a fake clock.

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tvx {

struct StreamPicture {
  const uchar* data = nullptr;  // top row first
  qsizetype bytesPerRow = 0;
  QSize size;
  quint64 serial = 0;  // a new one for each picture
  double time = 0;     // when the producer made it (Clock::current())
};

struct StreamChanges {
  bool changed = false;
  bool everywhere = false;
  QList<QRect> rects;  // stream pixels, top-left origin
};

struct StreamCursor {
  bool known = false;    // the producer sent cursor metadata
  bool visible = false;  // on the stream's picture
  QPoint position;       // the pointer's hot spot, stream pixels from the picture's top left
  QPoint hotSpot;        // in the image, from its top left
  QImage image;          // Format_ARGB32_Premultiplied
  quint32 serial = 0;    // changes with the image
};

class ScreenCastStream {
 public:
  enum class State { Idle, Connecting, Streaming, Ended };

  ScreenCastStream();
  ~ScreenCastStream();
  ScreenCastStream(const ScreenCastStream&) = delete;
  ScreenCastStream& operator=(const ScreenCastStream&) = delete;

  // Connects to PipeWire over `fd` (the portal's connection, or -1 for the default daemon) and
  // to `node`, asking for at least `frameRate` frames a second. The stream owns `fd` from here
  // on. NO (logged) when PipeWire cannot be reached.
  bool open(int fd, quint32 node, int frameRate);
  void close();
  State state() const;

  // Waits until the first picture arrived or `deadline` of Clock::current() passed.
  bool waitForFirstPicture(double deadline);
  QSize videoSize() const;
  // Whether the negotiated buffers carry cursor metadata.
  bool hasCursorMetadata() const;

  // What changed since the previous answer that something did, up to the next picture: reads
  // answer that picture from here on. Waits until `deadline` when nothing did. The first
  // picture counts as changed everywhere. With `newest`, up to the newest picture, every
  // waiting one skipped: for a read that wants the state of now (the first one, whose waiting
  // pictures came before the recording).
  StreamChanges waitForChanges(double deadline, bool newest = false);
  void interruptWait();

  // Calls `use` with the picture of the changes told last (the first picture before any were),
  // which stays unchanged while `use` runs; the stream goes on meanwhile. NO without a picture
  // (or what `use` answers).
  bool withNewestPicture(const std::function<bool(const StreamPicture&)>& use);

  StreamCursor cursor() const;
  // Called on the stream's thread when the pointer moved or changed its image.
  void setCursorCallback(std::function<void()> callback);
  // Called on the stream's thread once when the stream ends (the session closed, PipeWire went).
  void setEndedCallback(std::function<void()> callback);

  quint64 picturesReceived() const;
  // Buffers left out because they did not hold their picture.
  quint64 picturesDropped() const;
  // When (Clock::current()) the first picture kept, and the first cursor metadata that tells
  // the pointer's place, arrived.
  std::optional<double> firstPictureTime() const;
  std::optional<double> firstCursorTime() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> d;
};

}  // namespace tvx
