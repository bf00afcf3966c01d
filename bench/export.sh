#!/usr/bin/env bash
# The composition export against peers doing the same work (bench/export.cpp): the same-work
# scene at 60 s and at 5 s against ffmpeg, melt and libx264 alone, the default MPEG-4 export
# against ffmpeg's mpeg4, a cross-fade with an effect against ffmpeg's xfade. Each benchmark runs
# ROUNDS (5) alternating rounds and reports medians; everything is pinned to CORES (0-7) on an X
# server of its own (melt's text producer wants one); the load is printed before, after and with
# every round, the peers' command lines once.
#   bench/export.sh [build folder] [benchmark filter]   (default build/test, all)
# melt is installed when missing; when that fails its side is left out, with one line.
# EXPORT_BENCH_RECORDINGS=<folder> keeps the recordings for later runs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
filter="${2:-.}"
command -v ffmpeg >/dev/null || { echo "bench/export.sh: ffmpeg is missing (scripts/deps installs it)" >&2; exit 1; }
# melt is the benchmark's alone: it pulls in many packages, so scripts/deps leaves it out.
if ! command -v melt >/dev/null && ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends melt >/dev/null 2>&1; then
  echo "bench/export.sh: melt is not installed and could not be installed; its side is left out"
fi
. "$here/bench/own_display.sh"
own_display bench_export
export QT_QPA_PLATFORM=offscreen
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_CACHE_HOME="$out/home/.cache"
export EXPORT_BENCH_ROUNDS="${ROUNDS:-5}"
export XDG_DATA_HOME="$out/home/.local/share" XDG_RUNTIME_DIR="$out/runtime" TAVOLUX_RESOURCES="${TAVOLUX_RESOURCES:-$here/resources}"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
echo "load before: $(uptime)"
echo "peers: $(ffmpeg -version | head -1); $(command -v melt >/dev/null && melt -version 2>&1 | head -1 || echo 'no melt')"
"${pin[@]}" "$bin" --benchmark_counters_tabular=true "--benchmark_filter=$filter"
echo "load after: $(uptime)"
