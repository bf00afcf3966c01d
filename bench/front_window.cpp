// One check of the front-window reader with 100 windows on the screen: the window list read from
// the X server, the front ordinary window found and its rectangle converted (the work of one
// tick of the reader's observe thread). Goal: under 1 ms. Needs an X server (DISPLAY), e.g.
//   Xvfb :90 -screen 0 1920x1080x24 & DISPLAY=:90 taskset -c 0-7 bench_front_window
// BM_WindowList alone is the display layer's share.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <vector>

#include "BenchMain.h"
#include "platform/display/Screens.h"
#include "platform/display/WindowList.h"
#include "recorder/WindowFrameReader.h"

namespace tvx {
namespace {

struct Observer : recorder::FrontWindowObserver {
  int reports = 0;
  void rectOfFrontWindowChangedTo(const QRectF&) override { ++reports; }
};

// 100 mapped windows of another client, of sizes around the 100 × 100 limit.
class Windows {
 public:
  Windows() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    for (int i = 0; i < 100; ++i) {
      const xcb_window_t w = xcb_generate_id(c_);
      const uint32_t values[] = {screen->black_pixel};
      xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(10 + (i % 10) * 150),
                        int16_t(10 + (i / 10) * 90), uint16_t(60 + (i * 7) % 120), uint16_t(60 + (i * 11) % 120), 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
      const char title[] = "bench window";
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
      xcb_map_window(c_, w);
    }
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // all of it processed
    ok_ = true;
  }
  ~Windows() { xcb_disconnect(c_); }
  bool ok() const { return ok_; }

 private:
  xcb_connection_t* c_ = nullptr;
  bool ok_ = false;
};

Windows& windows() {
  static Windows w;
  return w;
}

void BM_FrontWindowCheck(benchmark::State& state) {
  if (!windows().ok()) {
    state.SkipWithError("no X server");
    return;
  }
  Observer observer;
  auto reader = alloc<recorder::WindowFrameReader>();
  reader->init();
  auto main = mainScreen();
  if (main) {
    reader->setRecordingScreenFrame(main->frame);
    reader->setMainScreenHeight(main->frame.height());
  }
  reader->setFrontWindowObserver(&observer);
  size_t listed = 0;
  for (auto _ : state) {
    reader->readWindowFrameOnce();
    benchmark::DoNotOptimize(reader->checkOnce());
  }
  listed = size_t(windowList().size());
  state.counters["windows"] = double(listed);
}
BENCHMARK(BM_FrontWindowCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WindowList(benchmark::State& state) {
  if (!windows().ok()) {
    state.SkipWithError("no X server");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(windowList());
}
BENCHMARK(BM_WindowList)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace tvx

int main(int argc, char** argv) {
  return tvx::bench::runBenchmarksOn<QGuiApplication>(argc, argv, tvx::bench::Platform::AsGiven);
}
