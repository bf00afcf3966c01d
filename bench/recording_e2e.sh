#!/usr/bin/env bash
# A whole recording beside ffmpeg's, in the same run, on the same 1920x1080 Xvfb and the same
# sound server of the run's own: the recording coordinator over the real recorders as the
# recorder program runs it (full screen at 30 fps, mouse layer, key lists, one sound track: the
# monitor of a null sink), and `ffmpeg -f x11grab -framerate 30 -f pulse -i <monitor> -c:v qtrle
# -c:a pcm_s16le`. Meanwhile a client shows a new frame number every frame (bench_screen_recording
# client), the pointer moves, keys are typed, and every 10 s a square flashes white on screen at
# the instant a click plays into the sink (the sync marker).
# For each: the distinct client frames written and the frames lost (from the frame numbers
# decoded by ffmpeg), CPU seconds per recorded second (ffmpeg's start-up, measured with a
# one-frame run, taken out), peak memory, and the A/V offset of the marker (the click's time in
# the sound less the flash's time in the picture, both read from the file by ffmpeg).
# Goals: distinct frames at least ffmpeg's, CPU ratio <= 1.0, peak memory under 500 MB,
# |A/V offset| <= 40 ms and no larger than ffmpeg's. RUNS (3) of SECONDS_TO_RECORD (60), pinned
# to CORES (0-7).
#   bench/recording_e2e.sh [build folder]   (default build/test; needs bench_recording_e2e and
#                                            bench_screen_recording built)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
seconds="${SECONDS_TO_RECORD:-60}"
runs="${RUNS:-3}"
fps=30
. "$here/bench/own_display.sh"
own_display bench_recording_e2e
frames="$build/bench/bench_screen_recording"
[ -x "$frames" ] || { echo "build $frames first (cmake --build $build --target bench_screen_recording)"; exit 1; }
export QT_QPA_PLATFORM=offscreen

own_sound_server rate=48000

# movie -> "frames .. distinct .. lost .."
count() {
  ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -fps_mode passthrough -enc_time_base -1 -vf crop=1024:80:0:0 \
    -f rawvideo -pix_fmt gray - | "$frames" count
}
distinct() { sed -n 's/.*distinct \([0-9]*\).*/\1/p' <<<"$1"; }
start_of() { ffprobe -v error -select_streams "$2" -show_entries stream=start_time -of csv=p=0 "$1" | head -n 1; }
# movie -> "offsets ... mean ... worst ..." in ms: each click less the flash it belongs to.
offsets() {
  local movie="$1" vstart astart
  vstart=$(start_of "$movie" v:0)
  astart=$(start_of "$movie" a:0)
  ffprobe -v error -f lavfi -i "movie='$movie':streams=v\\:0,crop=96:96:1760:920,signalstats" \
    -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG -of csv=p=0 | "$bin" flashes "$vstart" >"$out/flashes"
  ffmpeg -nostdin -v error -i "$movie" -map 0:a:0 -ac 1 -ar 48000 -f s16le - | "$bin" clicks 48000 "$astart" >"$out/clicks"
  [ -s "$out/flashes" ] || { printf "no flash found"; return; }
  # Each click with the flash nearest to it (within 2 s): a flash a recorder lost is left out.
  awk 'NR == FNR { f[n++] = $1; next }
    { best = -1; for (i = 0; i < n; i++) if (best < 0 || (f[i] - $1) ^ 2 < (f[best] - $1) ^ 2) best = i
      if (best < 0 || (f[best] - $1) ^ 2 > 4) { lost++; next }
      d = ($1 - f[best]) * 1000; s = s sprintf(" %+.0f", d); t += d; m++; if (d < 0 ? -d > w : d > w) w = (d < 0 ? -d : d) }
    END { if (m) printf "offsets%s ms: mean %+.1f, worst |%.0f| ms (%d markers, %d clicks without a flash)", s, t / m, w, m, lost
          else printf "no marker found" }' "$out/flashes" "$out/clicks"
}

echo "load before: $(uptime)"
# ffmpeg's start-up with both inputs and one frame, to take out of its figures.
/usr/bin/time -f "%U %S" -o "$out/startup" "${pin[@]}" ffmpeg -nostdin -v error -f x11grab -framerate "$fps" \
  -video_size 1920x1080 -i "$DISPLAY" -f pulse -i bench_sink.monitor -frames:v 1 -c:v qtrle -c:a pcm_s16le \
  -y "$out/startup.mov"
startup=$(awk '{print $1 + $2}' "$out/startup")

# The screen's client and the marker, for one recording.
start_screen_and_marker() {
  "${pin[@]}" "$frames" client "$fps" "$((seconds + 8))" 2>"$out/client.log" &
  client=$!
  sleep 1
  "${pin[@]}" "$bin" marker "$((seconds + 6))" 10 >"$out/marker.log" &
  marker=$!
}

for run in $(seq 1 "$runs"); do
  # Ours.
  mkdir -p "$out/ours"
  start_screen_and_marker
  ours=$("${pin[@]}" "$bin" record "$seconds" "$out/ours" 2>"$out/ours.log")
  wait $client $marker
  movie=$(sed -n 's/^movie //p' <<<"$ours")
  recorded=$(sed -n 's/.*recorded \([0-9.]*\) s.*/\1/p' <<<"$ours")
  cpu=$(sed -n 's/.* cpu \([0-9.]*\) s.*/\1/p' <<<"$ours")
  peak=$(sed -n 's/.* peak \([0-9]*\) kB.*/\1/p' <<<"$ours")
  c=$(count "$movie")
  echo "tavolux run $run: $c; recorded $recorded s, cpu $cpu s = $(awk -v c="$cpu" -v r="$recorded" 'BEGIN{printf "%.3f", c/r}') s per s; peak $((peak / 1024)) MB"
  echo "  A/V $(offsets "$movie")"
  grep -h "^recorder \|^capture threads" "$out/ours.log" || true
  ours_cpu=$(awk -v c="$cpu" -v r="$recorded" 'BEGIN{print c/r}')
  ours_distinct=$(distinct "$c")
  rm -rf "$out/ours"

  # ffmpeg, on the same screen and sink.
  start_screen_and_marker
  /usr/bin/time -f "%U %S %M" -o "$out/ffcpu" "${pin[@]}" ffmpeg -nostdin -v error -f x11grab -framerate "$fps" \
    -video_size 1920x1080 -i "$DISPLAY" -f pulse -i bench_sink.monitor -t "$seconds" -c:v qtrle -c:a pcm_s16le \
    -y "$out/ffmpeg.mov"
  wait $client $marker
  c=$(count "$out/ffmpeg.mov")
  cpu=$(awk -v s="$startup" '{printf "%.3f", $1 + $2 - s}' "$out/ffcpu")
  peak=$(awk '{print $3}' "$out/ffcpu")
  ff_cpu=$(awk -v c="$cpu" -v r="$seconds" 'BEGIN{print c/r}')
  echo "ffmpeg  run $run: $c; recorded $seconds s, cpu $cpu s (start-up $startup s taken out) = $(awk -v c="$ff_cpu" 'BEGIN{printf "%.3f", c}') s per s; peak $((peak / 1024)) MB"
  echo "  A/V $(offsets "$out/ffmpeg.mov")"
  echo "  ratio ours/ffmpeg: cpu $(awk -v o="$ours_cpu" -v f="$ff_cpu" 'BEGIN{printf "%.2f", o/f}'), distinct frames $ours_distinct vs $(distinct "$c")"
  rm -f "$out/ffmpeg.mov"
done
echo "load after: $(uptime)"
