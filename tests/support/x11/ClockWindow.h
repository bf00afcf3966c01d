#pragma once
// A clock on the test X server, as another program would show one: an X window (its own
// connection and thread) that shows the monotonic clock in milliseconds, redrawn every 2 ms.
// The time is 32 cells of kCell × kCell pixels in the top row (white for a 1 bit, most
// significant first) and its complement in the row below; each picture is drawn into a pixmap
// and copied in one request, so a read of the screen sees a whole one. read() turns a recorded
// picture of the window back into the time, and refuses a picture that is no clock.

#include <xcb/xcb.h>

#include <QPoint>
#include <QSize>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace tvx::test {

class ClockWindow {
 public:
  static constexpr int kCell = 16, kBits = 32;
  static QSize size() { return {kBits * kCell, 2 * kCell}; }
  // The clock's reading now: milliseconds of the monotonic clock, modulo 2^32.
  static uint32_t nowMs() {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  }

  // The window at `topLeft` (X server coordinates), shown above everything.
  explicit ClockWindow(const QPoint& topLeft) {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(topLeft.x()), int16_t(topLeft.y()),
                      uint16_t(size().width()), uint16_t(size().height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    pixmap_ = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen->root_depth, pixmap_, window_, uint16_t(size().width()), uint16_t(size().height()));
    white_ = xcb_generate_id(c_);
    black_ = xcb_generate_id(c_);
    const uint32_t w[] = {screen->white_pixel}, b[] = {screen->black_pixel};
    xcb_create_gc(c_, white_, window_, XCB_GC_FOREGROUND, w);
    xcb_create_gc(c_, black_, window_, XCB_GC_FOREGROUND, b);
    xcb_map_window(c_, window_);
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, above);
    draw(nowMs());
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // shown before we go on
    thread_ = std::thread([this] {
      while (!stop_) {
        draw(nowMs());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~ClockWindow() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (c_) xcb_disconnect(c_);
  }
  ClockWindow(const ClockWindow&) = delete;
  ClockWindow& operator=(const ClockWindow&) = delete;
  bool ok() const { return c_ && !xcb_connection_has_error(c_); }

  // The time a picture of the window shows (`rgb`: rows of 3 bytes a pixel, `stride` bytes apart,
  // the window's top-left corner at (x, y)); nothing when a cell is neither black nor white or
  // the rows disagree.
  static std::optional<uint32_t> read(const uint8_t* rgb, int stride, int x = 0, int y = 0) {
    auto bit = [&](int cell, int row) -> int {
      const uint8_t* p = rgb + size_t(y + row * kCell + kCell / 2) * size_t(stride) + size_t(x + cell * kCell + kCell / 2) * 3;
      const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
      if (lo > 200) return 1;
      if (hi < 55) return 0;
      return -1;
    };
    uint32_t value = 0;
    for (int i = 0; i < kBits; ++i) {
      const int top = bit(i, 0), bottom = bit(i, 1);
      if (top < 0 || bottom < 0 || top == bottom) return std::nullopt;
      value = (value << 1) | uint32_t(top);
    }
    return value;
  }

 private:
  void draw(uint32_t ms) {
    std::vector<xcb_rectangle_t> ones, zeros;
    for (int i = 0; i < kBits; ++i) {
      const bool set = (ms >> (kBits - 1 - i)) & 1u;
      const xcb_rectangle_t top{int16_t(i * kCell), 0, uint16_t(kCell), uint16_t(kCell)};
      const xcb_rectangle_t bottom{int16_t(i * kCell), int16_t(kCell), uint16_t(kCell), uint16_t(kCell)};
      (set ? ones : zeros).push_back(top);
      (set ? zeros : ones).push_back(bottom);
    }
    xcb_poly_fill_rectangle(c_, pixmap_, white_, uint32_t(ones.size()), ones.data());
    xcb_poly_fill_rectangle(c_, pixmap_, black_, uint32_t(zeros.size()), zeros.data());
    xcb_copy_area(c_, pixmap_, window_, white_, 0, 0, 0, 0, uint16_t(size().width()), uint16_t(size().height()));
    xcb_flush(c_);
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_pixmap_t pixmap_ = 0;
  xcb_gcontext_t white_ = 0, black_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace tvx::test
