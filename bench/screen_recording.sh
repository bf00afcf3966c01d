#!/usr/bin/env bash
# Records a 1920x1080 Xvfb screen, on which a client redraws a region every frame, for
# SECONDS (30 by default) at 30 and at 60 fps: once with tavolux's recorder, once with ffmpeg's
# x11grab and its Animation (qtrle) encoder. Prints frames written, CPU seconds per recorded
# second and peak memory for both.
#   bench/screen_recording.sh [build folder]   (default build/rel, a Release build)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/rel}"
seconds="${SECONDS_TO_RECORD:-30}"
bin="$build/bench/bench_screen_recording"
[ -x "$bin" ] || { echo "build $bin first (cmake --build $build --target bench_screen_recording)"; exit 1; }

display=90
while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp +extension RANDR +extension DAMAGE >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=":$display" QT_QPA_PLATFORM=offscreen
out="$(mktemp -d)"

for fps in 30 60; do
  "$bin" client "$fps" "$((seconds + 4))" &
  client=$!
  sleep 1
  "$bin" record "$fps" "$seconds" "$out/tavolux-$fps.mov"
  wait $client

  "$bin" client "$fps" "$((seconds + 4))" &
  client=$!
  sleep 1
  /usr/bin/time -f "ffmpeg: %U user %S system s, peak memory %M KB" \
    ffmpeg -v error -f x11grab -framerate "$fps" -video_size 1920x1080 -i "$DISPLAY" -t "$seconds" \
    -c:v qtrle -y "$out/ffmpeg-$fps.mov" 2>&1 | tail -1
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
    "$out/ffmpeg-$fps.mov")
  echo "ffmpeg: $fps fps for $seconds s: frames written $frames (CPU per recorded second: user+system / $seconds)"
  wait $client
done
rm -rf "$out"
