#!/usr/bin/env bash
# The pop-overs' benchmarks (bench/popovers.cpp) on a 1920x1080 Xvfb of their own, RUNS times (3),
# pinned to CORES (0-7), with the machine's load before and after. Each run is a fresh process,
# so the first-show figures are first shows.
#   bench/popovers.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
. "$here/bench/own_display.sh"
own_display bench_popovers
export TAVOLUX_RESOURCES="${TAVOLUX_RESOURCES:-$here/resources}" HOME="$out" XDG_RUNTIME_DIR="$out"
run_pinned --benchmark_min_time=0.5
