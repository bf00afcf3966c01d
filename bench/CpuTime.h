#pragma once
// Wall and CPU time of our code beside a peer doing the same work in the same run, and the spread
// of per-iteration times.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace tvx::bench {

// CPU seconds the calling thread has used.
inline double threadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds all threads of the process have used.
inline double processCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Wall and CPU seconds of our side and the peer's, as counters per unit of work (`units` of it in
// the seconds): ours_ms, <peer>_ms, the wall time ratio under `ratioName`, ours_cpu_ms,
// <peer>_cpu_ms, cpu_ratio.
struct SideTimes {
  double oursWall, oursCpu, peerWall, peerCpu;

  void reportAs(benchmark::State& state, const std::string& peer, double units, const char* ratioName) const {
    state.counters["ours_ms"] = oursWall / units * 1e3;
    state.counters[peer + "_ms"] = peerWall / units * 1e3;
    state.counters[ratioName] = oursWall / peerWall;
    state.counters["ours_cpu_ms"] = oursCpu / units * 1e3;
    state.counters[peer + "_cpu_ms"] = peerCpu / units * 1e3;
    state.counters["cpu_ratio"] = oursCpu / peerCpu;
  }
};

// Sums of wall and thread CPU time for our side and the peer's.
struct PairedTimes : SideTimes {
  PairedTimes() : SideTimes{0, 0, 0, 0} {}

  // Runs `work` on the calling thread, adding its times to ours or the peer's; answers its wall
  // seconds.
  template <class Work>
  double time(bool ours, Work&& work) {
    const double cpu = threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    (ours ? oursWall : peerWall) += wall;
    (ours ? oursCpu : peerCpu) += threadCpuSeconds() - cpu;
    return wall;
  }

  // The counters per unit of work (`units` of it in all), the wall time ratio as "ratio".
  void report(benchmark::State& state, const std::string& peer, double units) const {
    reportAs(state, peer, units, "ratio");
  }
};

// The least wall and CPU seconds of our side and of the peer's over the iterations, for the
// benchmarks that report each side's best run.
struct BestTimes : SideTimes {
  BestTimes() : SideTimes{INFINITY, INFINITY, INFINITY, INFINITY} {}

  void keep(double ourWall, double ourCpu, double theirWall, double theirCpu) {
    oursWall = std::min(oursWall, ourWall), peerWall = std::min(peerWall, theirWall);
    oursCpu = std::min(oursCpu, ourCpu), peerCpu = std::min(peerCpu, theirCpu);
  }

  // The counters per unit of work (`units` of it in a run), the wall time ratio as "wall_ratio".
  void report(benchmark::State& state, const std::string& peer, double units) const {
    reportAs(state, peer, units, "wall_ratio");
  }
};

// The q-quantile (0 to 1) of `samples`: the sample nearest to that rank in their sorted order; 0
// for no samples.
inline double percentile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, size_t(q * double(samples.size() - 1) + 0.5))];
}

// Counters median_ms and p99_ms of per-iteration times in seconds.
inline void reportSpread(benchmark::State& state, const std::vector<double>& seconds) {
  state.counters["median_ms"] = percentile(seconds, 0.5) * 1e3;
  state.counters["p99_ms"] = percentile(seconds, 0.99) * 1e3;
}

}  // namespace tvx::bench
