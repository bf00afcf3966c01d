#!/usr/bin/env bash
# The composition export against ffmpeg and melt (bench/export.cpp) on one scene, RUNS times (3),
# pinned to CORES (0-7) on an X server of its own (melt's Qt producers want one); the load
# before and after.
#   bench/export.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
runs="${RUNS:-3}"
[ -x "$build/bench/bench_export" ] || cmake --build "$build" --target bench_export
command -v ffmpeg >/dev/null || { echo "bench/export.sh: ffmpeg is missing (scripts/deps installs it)" >&2; exit 1; }
# melt is the benchmark's alone: it pulls in many packages, so scripts/deps leaves it out.
if ! command -v melt >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends melt
fi
. "$here/bench/own_display.sh"
own_display bench_export
export QT_QPA_PLATFORM=offscreen
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_CACHE_HOME="$out/home/.cache"
export XDG_DATA_HOME="$out/home/.local/share" XDG_RUNTIME_DIR="$out/runtime" TAVOLUX_RESOURCES="${TAVOLUX_RESOURCES:-$here/resources}"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
echo "load before: $(uptime)"
for run in $(seq 1 "$runs"); do
  echo "run $run:"
  "${pin[@]}" "$bin" --benchmark_counters_tabular=true
done
echo "load after: $(uptime)"
