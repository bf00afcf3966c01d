#pragma once
// Where the screen recorder gets the screen from: reading a rectangle, the screens' frames, a
// window's frame, and the change notices. The X11 source stands on the display layer; tests
// drive the recorder with a fake.

#include <QList>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

#include "platform/movie/FrameBuffer.h"

namespace tvx::recorder {

class ScreenSource {
 public:
  using RefreshCallback = std::function<void()>;
  using ReconfigurationCallback = std::function<void(quint32 displayId, quint32 flags)>;
  virtual ~ScreenSource() = default;

  // Reads `rect` (global coordinates, y up) into the first rows and columns of `out`, bottom
  // row first in memory (the picture upside down, as the flipping encode expects). Parts
  // outside the screen are opaque black. Any thread.
  virtual bool read(const QRect& rect, FrameBuffer& out) = 0;
  // The frame of a display (global coordinates), if it is connected.
  virtual std::optional<QRectF> screenFrame(quint32 displayId) = 0;
  // The frame of a window (global coordinates), if it still exists.
  virtual std::optional<QRectF> windowFrame(quint32 windowId) = 0;
  // Change notices on the main thread; the source keeps one of each until removed.
  virtual void setRefreshCallback(RefreshCallback callback) = 0;
  virtual void setReconfigurationCallback(ReconfigurationCallback callback) = 0;
};

// The source of the running X server.
std::unique_ptr<ScreenSource> createX11ScreenSource();

}  // namespace tvx::recorder
