#pragma once
// Where the screen recorder gets the screen from: reading a rectangle, whether the screen
// changed, the screens' frames, a window's frame, and the reconfiguration notices. The X11
// source stands on the display layer; tests drive the recorder with a fake.

#include <QList>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

#include "platform/movie/FrameBuffer.h"

namespace tvx::recorder {

class ScreenSource {
 public:
  using ReconfigurationCallback = std::function<void(quint32 displayId, quint32 flags)>;
  virtual ~ScreenSource() = default;

  // Reads `rect` (global coordinates, y up) into the first rows and columns of `out`, bottom
  // row first in memory (the picture upside down, as the flipping encode expects). Parts
  // outside the screen are opaque black. Any thread.
  virtual bool read(const QRect& rect, FrameBuffer& out) = 0;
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
  // Waits until the screen changed since the previous answer of YES, or until `deadline` of
  // Clock::current() passes (NO). A change the server made before the call answers at once; a
  // later one as soon as the server reports it. Called by the recorder's timer thread.
  virtual bool waitForChanges(double deadline) = 0;
  // Ends a wait in progress (or the next one) early, with NO. Any thread.
  virtual void interruptWait() = 0;
  // Reconfiguration notices on the main thread; the source keeps one until removed.
  virtual void setReconfigurationCallback(ReconfigurationCallback callback) = 0;
};

// The source of the running X server.
std::unique_ptr<ScreenSource> createX11ScreenSource();

}  // namespace tvx::recorder
