#!/usr/bin/env bash
# Plays a generated 500-clip 1080p composition for PLAY_SECONDS (60 by default) in the real
# editor window on a 1920x1080 Xvfb of its own, RUNS times (3), beside a bare 40 ms QTimer in the
# same program and run; reports ticks, missed ticks (intervals over 60 ms), the largest interval,
# the 99th percentile of the intervals and of the tick handler. Everything runs on CORES (0-7).
# Goals: no missed tick; the playback p99 interval at most 1.2 times the bare timer's.
# INSPECT=1: an animated image is selected and the inspector shows its properties while playing.
# RECORDING=1: the composition is one screen recording of a 1080p30 H.264 movie (made here with
#   ffmpeg) over the whole canvas; ffplay then plays the same movie for as long on the same
#   cores and display, and its CPU time is printed beside ours.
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
if [ -n "${RECORDING:-}" ]; then
  movie="$out/recording.mov"
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=30:d=$((seconds + 10))" -c:v libx264 -pix_fmt yuv420p \
    -video_track_timescale 600 "$movie"
  "$bin" generate-recording "$out/Playback.tavolux" "$movie"
else
  "$bin" generate "$out/Playback.tavolux"
fi
for run in $(seq 1 "$runs"); do
  echo "run $run:"
  "${pin[@]}" "$bin" play "$out/Playback.tavolux" "$seconds" ${INSPECT:+inspect}
  if [ -n "${RECORDING:-}" ]; then
    # The peer: ffplay showing the same movie on the same display for as long, without sound.
    start=$(date +%s.%N)
    "${pin[@]}" /usr/bin/time -f "ffplay   cpu %U s user + %S s system" ffplay -v error -an -autoexit -t "$seconds" \
      -x 1920 -y 1080 "$movie" </dev/null
    echo "ffplay   wall $(echo "$(date +%s.%N) - $start" | bc) s"
  fi
done
echo "load after: $(uptime)"
