#pragma once
// Where the screen recorder gets the screen from: what changed and where, reading a rectangle
// (whole or only some parts of it), the screens' frames, a window's frame, and the
// reconfiguration notices. The X11 source stands on the display layer; tests drive the
// recorder with a fake. A source only reads and reports: which parts a buffer needs is the
// recorder's business (ScreenDamage.h), so another backing (a screen-cast stream with damage
// metadata) fits the same calls.

#include <QList>
#include <QRect>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Clock.h"
#include "platform/movie/FrameBuffer.h"

namespace tvx::recorder {

// What changed on the screen since the previous report: rectangles in global coordinates
// (y up), or somewhere the source cannot say (then everything counts as changed).
struct ScreenChanges {
  bool changed = false;
  bool everywhere = false;
  QList<QRect> rects;

  static ScreenChanges none() { return {}; }
  static ScreenChanges all() { return {true, true, {}}; }
  static ScreenChanges in(QList<QRect> rects) { return {!rects.isEmpty(), false, std::move(rects)}; }
};

class ScreenSource {
 public:
  using ReconfigurationCallback = std::function<void(quint32 displayId, quint32 flags)>;
  virtual ~ScreenSource() = default;

  // Reads `rect` (global coordinates, y up) into the first rows and columns of `out`, bottom
  // row first in memory (the picture upside down, as the flipping encode expects). Parts
  // outside the screen are opaque black. Any thread.
  virtual bool read(const QRect& rect, FrameBuffer& out) = 0;
  // Reads only `parts` (global rectangles inside `rect`) of `rect` into `out`, laid out as
  // read() lays out the whole of it; the rest of `out` stays as it is. A source that cannot
  // read parts reads the whole rectangle.
  virtual bool readParts(const QRect& rect, const QList<QRect>& parts, FrameBuffer& out) {
    Q_UNUSED(parts);
    return read(rect, out);
  }
  // When the picture the last read took was made (Clock::current()), where the source knows it
  // and that read was the first of that picture; the recorder places the frame there rather
  // than at the time of the read, which a late thread may have made long after.
  virtual std::optional<double> timeOfLastRead() { return std::nullopt; }
  // Gets ready to read `rect` into buffers like `scratch` before the recording starts, so the
  // first reads cost no more than the later ones (the X11 source makes its shared memory and
  // touches it once, on both sides). `scratch` may be overwritten.
  virtual void prepareToRead(const QRect& rect, FrameBuffer& scratch) {
    Q_UNUSED(rect);
    Q_UNUSED(scratch);
  }
  // The frame of a display (global coordinates), if it is connected.
  virtual std::optional<QRectF> screenFrame(quint32 displayId) = 0;
  // The frame of a window (global coordinates), if it still exists.
  virtual std::optional<QRectF> windowFrame(quint32 windowId) = 0;
  // A single-window recording: from now on reads take the window's own pixels where the
  // source can (also where the window lies off the screen or under other windows; black
  // outside it), and the changes reported are the window's own. Where the source cannot, it
  // goes on reading the screen. Any thread.
  virtual void followWindow(quint32 windowId) { Q_UNUSED(windowId); }
  // Waits until the screen changed since the previous report that something did, or until
  // `deadline` of Clock::current() passes (nothing changed). A change the server made before
  // the call answers at once; a later one as soon as the server reports it. The answer holds
  // every change since the previous report: a source that loses track of where says
  // everywhere. Called by the recorder's timer thread.
  virtual ScreenChanges waitForChanges(double deadline) = 0;
  // Every change up to now, without waiting: for a read that wants the state of now (the
  // first, one asked for outside the source's reports). A source that keeps states in turn
  // (a screen-cast stream's pictures) skips to its newest.
  virtual ScreenChanges changesUpToNow() { return waitForChanges(Clock::current().now()); }
  // Ends a wait in progress (or the next one) early, with nothing changed. Any thread.
  virtual void interruptWait() = 0;
  // Reconfiguration notices on the main thread; the source keeps one until removed.
  virtual void setReconfigurationCallback(ReconfigurationCallback callback) = 0;
};

// The source of the running X server.
std::unique_ptr<ScreenSource> createX11ScreenSource();

}  // namespace tvx::recorder
