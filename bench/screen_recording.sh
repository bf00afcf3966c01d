#!/usr/bin/env bash
# Records a 1920x1080 Xvfb screen on which a client shows a frame number (a bar code) on an exact
# clock and changes every pixel each frame, for SECONDS_TO_RECORD (30 by default), RUNS times (3)
# at 30 and at 60 fps: with tavolux's recorder and with ffmpeg's x11grab and its Animation
# (qtrle) encoder. Both movies are decoded by ffmpeg; the distinct frame numbers in them give the
# frames each recorder lost. CPU is the recorder's own (ffmpeg's start-up, measured with a
# one-frame run, is taken out) per distinct frame written. Everything runs on CORES (0-7).
#   bench/screen_recording.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
seconds="${SECONDS_TO_RECORD:-30}"
runs="${RUNS:-3}"
. "$here/bench/own_display.sh"
own_display bench_screen_recording
export QT_QPA_PLATFORM=offscreen
echo "load before: $(uptime)"

count() {  # movie -> "frames .. distinct .. lost .."
  ffmpeg -nostdin -v error -i "$1" -fps_mode passthrough -enc_time_base -1 -vf crop=1024:80:0:0 -f rawvideo -pix_fmt gray - | "$bin" count
}
distinct() { sed -n 's/.*distinct \([0-9]*\).*/\1/p' <<<"$1"; }

for fps in ${FPS_LIST:-30 60}; do
  # ffmpeg's start-up and one frame, to take out of its figures.
  /usr/bin/time -f "%U %S" -o "$out/startup" "${pin[@]}" ffmpeg -nostdin -v error -f x11grab -framerate "$fps" \
    -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 -c:v qtrle -y "$out/startup.mov"
  startup=$(awk '{print $1 + $2}' "$out/startup")
  for run in $(seq 1 "$runs"); do
    "${pin[@]}" "$bin" client "$fps" "$((seconds + 4))" &
    client=$!
    sleep 1
    ours=$("${pin[@]}" "$bin" record "$fps" "$seconds" "$out/tavolux.mov" 2>"$out/tavolux.log")
    wait $client
    c=$(count "$out/tavolux.mov")
    cpu=$(sed -n 's/.*cpu \([0-9.]*\) s.*/\1/p' <<<"$ours")
    echo "tavolux $fps fps run $run: $c; cpu $cpu s, $(awk -v c="$cpu" -v d="$(distinct "$c")" 'BEGIN{printf "%.2f ms", 1000*c/d}') per distinct frame"
    grep -h "^recorder ScreenRecorder\|^capture threads" "$out/tavolux.log" || true

    "${pin[@]}" "$bin" client "$fps" "$((seconds + 4))" &
    client=$!
    sleep 1
    /usr/bin/time -f "%U %S" -o "$out/ffcpu" "${pin[@]}" ffmpeg -nostdin -v error -f x11grab -framerate "$fps" \
      -video_size 1920x1080 -i "$DISPLAY" -t "$seconds" -c:v qtrle -y "$out/ffmpeg.mov"
    wait $client
    c=$(count "$out/ffmpeg.mov")
    cpu=$(awk -v s="$startup" '{printf "%.3f", $1 + $2 - s}' "$out/ffcpu")
    echo "ffmpeg  $fps fps run $run: $c; cpu $cpu s (start-up $startup s taken out), $(awk -v c="$cpu" -v d="$(distinct "$c")" 'BEGIN{printf "%.2f ms", 1000*c/d}') per distinct frame"
  done
done
echo "load after: $(uptime)"
