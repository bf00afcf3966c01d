#!/usr/bin/env bash
# The recorder's sound beside ffmpeg recording the same sink monitor in the same run (see
# bench/recorder_sound.cpp): SECONDS_TO_RECORD (60) of 48 kHz stereo, where each file puts a tone
# played at a known instant, CPU per recorded second and peak memory. RUNS (3), pinned to CORES
# (0-7). No goal: the figures are reported. Then the start of a recording with sound
# (bench/recorder_start.sh; goal: the real start under 300 ms).
#   bench/recorder_sound.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
seconds="${SECONDS_TO_RECORD:-60}"
runs="${RUNS:-3}"
cores="${CORES:-0-7}"
bin="$build/bench/bench_recorder_sound"
[ -x "$bin" ] || { echo "build $bin first (cmake --build $build --target bench_recorder_sound)"; exit 1; }
echo "load before: $(uptime)"
for run in $(seq 1 "$runs"); do
  echo "run $run:"
  taskset -c "$cores" "$bin" "$seconds"
done
echo "load after: $(uptime)"
bash "$here/bench/recorder_start.sh" "$build"
