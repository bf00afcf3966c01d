#!/usr/bin/env bash
# The controls' benchmarks (bench/controls.cpp) on a 1920x1080 Xvfb of their own, RUNS times (3),
# pinned to CORES (0-7), with the machine's load before and after.
#   bench/controls.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
. "$here/bench/own_display.sh"
own_display bench_controls
export TAVOLUX_RESOURCES="${TAVOLUX_RESOURCES:-$here/resources}" HOME="$out" XDG_RUNTIME_DIR="$out"
run_pinned --benchmark_min_time=0.5
