#pragma once
// A plain, borderless X window filled with one colour, for frames and covers drawn around or
// behind what the user does: no text, no pictures, no drawing of its own.
//
// Each window has a connection of its own, so it can be moved from any thread without waiting
// behind the main thread's requests; a move returns after the server has carried it out. A
// ring-shaped window (Options::ringWidth) is cut to the band along its edge with the SHAPE
// extension and takes no input anywhere: it covers nothing and no click lands on it, also
// without a compositor.
//
// The window keeps its level's stacking (WindowLevels.h) while the main thread's event loop
// runs: a Shielding window raises itself over windows mapped or restacked after it, a Desktop
// window without a window manager lowers itself to the bottom again.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <memory>
#include <mutex>

#include "platform/display/Coordinates.h"
#include "platform/display/WindowLevels.h"

namespace tvx {

class DisplayServer;

class OverlayWindow {
 public:
  struct Options {
    WindowLevel level = WindowLevel::Normal;
    quint32 rgb = 0;    // the fill, 0xRRGGBB
    int ringWidth = 0;  // > 0: only a band this wide along the edge is window, input passes through
    QByteArray title;   // WM_NAME, for window lists
  };

  // Creates and maps the window with the frame `globalFrame` (global coordinates, y up; the
  // edges are rounded to whole pixels). `displayName` empty: DISPLAY. Failures are logged; the
  // window is then not valid and its operations do nothing.
  OverlayWindow(const QRectF& globalFrame, const Options& options, const QByteArray& displayName = {});
  ~OverlayWindow();
  OverlayWindow(const OverlayWindow&) = delete;
  OverlayWindow& operator=(const OverlayWindow&) = delete;

  bool isValid() const { return window_ != XCB_WINDOW_NONE; }
  xcb_window_t windowId() const { return window_; }
  // The frame in global coordinates (the origin as last moved to).
  QRectF frame() const;
  // Moves the frame's origin (bottom-left corner, global coordinates) and waits until the
  // server has moved it. Any thread.
  void moveTo(const QPointF& globalOrigin);

 private:
  void keepStacking();

  std::unique_ptr<DisplayServer> server_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  Options options_;
  CoordinateSpace space_;
  mutable std::mutex mutex_;
  QRectF frame_;
  quint64 eventToken_ = 0;
  bool managed_ = false;  // a window manager was running when the window was made
};

// The rectangles of a ring of width `ring` along the inside edge of a w × h window: top,
// bottom, left, right (window coordinates). A ring as wide as half the window fills it.
QList<QRect> ringRectangles(int w, int h, int ring);

}  // namespace tvx
