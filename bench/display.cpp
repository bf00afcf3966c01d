// Screen read-back speed: a whole 1280 x 800 screen through MIT-SHM and through GetImage, and
// the pixel conversion alone. Needs an X server (DISPLAY); without one the cases report an error.
//   DISPLAY=:57 build/<dir>/bench/bench_display

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/display/PixelBuffer.h"
#include "platform/display/ScreenCapture.h"
#include "platform/display/Screens.h"
#include "platform/display/WindowList.h"

using namespace tvx;

namespace {

void readBack(benchmark::State& state, ScreenCapture::Method method) {
  ScreenCapture capture;
  if (!capture.isValid()) {
    state.SkipWithError("no X server");
    return;
  }
  capture.setPreferredMethod(method);
  const QRect rect(0, 0, int(state.range(0)), int(state.range(1)));
  PixelBuffer buffer(rect.width(), rect.height());
  for (auto _ : state) {
    if (!capture.readServerRect(rect, buffer.view())) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  if (capture.method() != method) state.SkipWithError("method not available");
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * rect.width() * rect.height() * 4);
}

void BM_ReadBackSharedMemory(benchmark::State& state) { readBack(state, ScreenCapture::Method::SharedMemory); }
void BM_ReadBackGetImage(benchmark::State& state) { readBack(state, ScreenCapture::Method::GetImage); }
BENCHMARK(BM_ReadBackSharedMemory)->Args({1280, 800})->Args({640, 480})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBackGetImage)->Args({1280, 800})->Args({640, 480})->Unit(benchmark::kMillisecond)->UseRealTime();

// The flip and alpha fill alone, from memory to memory.
void BM_ConvertRows(benchmark::State& state) {
  const int w = 1280, h = 800;
  std::vector<quint32> src(size_t(w) * h, 0x00336699);
  PixelBuffer out(w, h);
  for (auto _ : state) {
    convertServerPixels(reinterpret_cast<const uchar*>(src.data()), w * 4, ServerPixelFormat{}, QSize(w, h),
                        out.view(), h, QPoint(0, 0), RowOrder::BottomUp);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}
BENCHMARK(BM_ConvertRows)->Unit(benchmark::kMillisecond);

// What one poll of the window picker or front-window reader costs.
void BM_WindowList(benchmark::State& state) {
  if (screens().isEmpty()) {
    state.SkipWithError("no X server");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(windowList());
}
BENCHMARK(BM_WindowList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
