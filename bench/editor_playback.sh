#!/usr/bin/env bash
# Plays a generated 500-clip 1080p composition for PLAY_SECONDS (60 by default) in the real
# editor window on a 1920x1080 Xvfb of its own, RUNS times (3), beside a bare 40 ms QTimer in the
# same program and run; reports ticks, missed ticks (intervals over 60 ms), the largest interval,
# the 99th percentile of the intervals and of the tick handler. Everything runs on CORES (0-7).
# Goals: no missed tick; the playback p99 interval at most 1.2 times the bare timer's.
#   bench/editor_playback.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
seconds="${PLAY_SECONDS:-60}"
runs="${RUNS:-3}"
cores="${CORES:-0-7}"
bin="$build/bench/bench_editor_playback"
[ -x "$bin" ] || { echo "build $bin first (cmake --build $build --target bench_editor_playback)"; exit 1; }
pin=(taskset -c "$cores")

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
"${pin[@]}" Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp +extension RANDR >/dev/null 2>&1 &
xvfb=$!
out="$(mktemp -d)"
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$out"' EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
# The program's settings and caches stay in the run's own folder.
export DISPLAY=":$display" HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" XDG_CACHE_HOME="$out/home/.cache"
export XDG_DATA_HOME="$out/home/.local/share" XDG_RUNTIME_DIR="$out/runtime" TAVOLUX_RESOURCES="${TAVOLUX_RESOURCES:-$here/resources}"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
echo "load before: $(uptime)"
"$bin" generate "$out/Playback.tavolux"
for run in $(seq 1 "$runs"); do
  echo "run $run:"
  "${pin[@]}" "$bin" play "$out/Playback.tavolux" "$seconds"
done
echo "load after: $(uptime)"
