#!/usr/bin/env bash
# The library export against ffmpeg's overlay filter (bench/library_export.cpp), RUNS times (3),
# pinned to CORES (0-7); the load before and after.
#   bench/library_export.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
runs="${RUNS:-3}"
cores="${CORES:-0-7}"
bin="$build/bench/bench_library_export"
[ -x "$bin" ] || cmake --build "$build" --target bench_library_export
command -v ffmpeg >/dev/null || { echo "bench/library_export.sh: ffmpeg is missing (scripts/deps installs it)" >&2; exit 1; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_CACHE_HOME="$out/home/.cache"
export XDG_DATA_HOME="$out/home/.local/share" XDG_RUNTIME_DIR="$out/runtime" TAVOLUX_RESOURCES="${TAVOLUX_RESOURCES:-$here/resources}"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
echo "load before: $(uptime)"
for run in $(seq 1 "$runs"); do
  echo "run $run:"
  taskset -c "$cores" "$bin" --benchmark_counters_tabular=true
done
echo "load after: $(uptime)"
