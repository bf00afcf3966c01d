#!/usr/bin/env bash
# Plays a generated 500-clip 1080p composition for PLAY_SECONDS (60 by default) in the real
# editor window on a 1920x1080 Xvfb of its own, RUNS times (3), beside a bare 40 ms QTimer in the
# same program and run; reports ticks, missed ticks (intervals over 60 ms), the largest interval,
# the 99th percentile of the intervals and of the tick handler. Everything runs on CORES (0-7).
# Goals: no missed tick; the playback p99 interval at most 1.2 times the bare timer's.
# INSPECT=1: an animated image is selected and the inspector shows its properties while playing.
#   bench/editor_playback.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
seconds="${PLAY_SECONDS:-60}"
runs="${RUNS:-3}"
. "$here/bench/own_display.sh"
own_display bench_editor_playback
# The program's settings and caches stay in the run's own folder.
export HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_CACHE_HOME="$out/home/.cache"
export XDG_DATA_HOME="$out/home/.local/share" XDG_RUNTIME_DIR="$out/runtime" TAVOLUX_RESOURCES="${TAVOLUX_RESOURCES:-$here/resources}"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
echo "load before: $(uptime)"
"$bin" generate "$out/Playback.tavolux"
for run in $(seq 1 "$runs"); do
  echo "run $run:"
  "${pin[@]}" "$bin" play "$out/Playback.tavolux" "$seconds" ${INSPECT:+inspect}
done
echo "load after: $(uptime)"
