#!/usr/bin/env bash
# Records an Xvfb screen on which a client shows a frame number (a bar code) on an exact clock,
# with tavolux's recorder and with ffmpeg's x11grab and its Animation (qtrle) encoder, in the same
# run on the same screen, everything pinned to CORES (0-7):
#  - at each screen size of SIZES (1920x1080 2560x1440 3840x2160; a fresh Xvfb for each), the
#    whole screen changing every frame to noise ("noise": every pixel, no two neighbours alike,
#    the hard case, as a playing video is) and to one colour ("full", the flat case); at the
#    first size also a 1024x576 window's area changing, and that area recorded alone as a fixed
#    region (CHANGES, "noise full window region"; LARGE_CHANGES, "noise full", at the other
#    sizes), at 30 and 60 fps (FPS_LIST), RUNS (3) times SECONDS_TO_RECORD (30) each;
#    both movies are decoded by ffmpeg and every frame is compared pixel by pixel with what the
#    client showed: distinct frames written, frames lost, wrong pixels; CPU per recorded second
#    and per distinct frame written (ffmpeg's start-up, measured with a one-frame run, taken
#    out; ours is the recorder's own from its start), peak resident memory of each process, the
#    frames our recorder says the movie has against the chosen rate, and the load before and
#    after (FPS_LIST="" or CHANGES="" skips these);
#  - frames the client could not draw in time (the server answered more than half an interval
#    after the frame's time) were on screen too briefly for any recorder: they are counted and
#    said apart ("client-late-lost"), not as frames lost by the recorder, and a run with any is
#    marked;
#  - a still screen for STILL_SECONDS (10) at 60 fps: CPU per tick;
#  - a case whose two movies would not fit on the disk with MIN_FREE_GB (5) to spare is
#    skipped and said; each movie is deleted as soon as it has been checked;
#  - with LONG_SECONDS (0: skipped) a noise recording at 60 fps that long, its resident memory
#    every 60 s (flat is the goal);
#  - with OUR_WRITES=cached our movie is written through the page cache, as before its writes went
#    past it (the recorder's way, the default);
#  - with BUSY=8 everything runs beside eight busy loops of the bench's own on the cores, at
#    normal priority (the recorder may lower the rate, but counts every frame it missed).
# Both outputs are checked with ffprobe (codec, size, frame rate) and the benchmark fails when
# they differ, or when a frame of ours differs from what the client showed.
#   bench/screen_recording.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
seconds="${SECONDS_TO_RECORD:-30}"
runs="${RUNS:-3}"
fps_list="${FPS_LIST-30 60}"
changes="${CHANGES-noise full window region}"
large_changes="${LARGE_CHANGES-noise full}"
sizes="${SIZES-1920x1080 2560x1440 3840x2160}"
still_seconds="${STILL_SECONDS:-10}"
long_seconds="${LONG_SECONDS:-0}"
busy="${BUSY:-0}"
our_writes="${OUR_WRITES:-}"
. "$here/bench/own_display.sh"
own_display bench_screen_recording
export QT_QPA_PLATFORM=offscreen
status=0

busy_pids=()
stop_busy() { for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap 'stop_busy; kill $xvfb 2>/dev/null || true; rm -rf "$out"' EXIT
if [ "$busy" -gt 0 ]; then
  for _ in $(seq 1 "$busy"); do
    "${pin[@]}" "$bin" busy &
    busy_pids+=($!)
  done
  echo "load: $busy busy loops of the bench's own on cores $cores, normal priority"
fi

# A fresh Xvfb of `size` (WxH) in place of the one before, on the same display.
screen_size=1920x1080
use_screen() {  # WxH
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] || break; sleep 0.05; done
  "${pin[@]}" Xvfb "$DISPLAY" -screen 0 "${1}x24" -nolisten tcp +extension RANDR +extension DAMAGE >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.05; done
  screen_size=$1
}
screen_w() { echo "${screen_size%x*}"; }
screen_h() { echo "${screen_size#*x}"; }

ffmpeg_grab() {  # fps seconds|frames:N movie [change]
  local limit=(-t "$2") size=$screen_size input="$DISPLAY"
  [[ "$2" == frames:* ]] && limit=(-frames:v "${2#frames:}")
  # The region: the client's changing area (bench/screen_recording.cpp).
  [ "${4:-}" = region ] && size=1024x576 input="$DISPLAY+$(( ($(screen_w) - 1024) / 2 / 16 * 16 )),$(( ($(screen_h) - 576) / 2 ))"
  # The pointer stays out of the picture, as in our screen track (the mouse layer is a track of
  # its own).
  echo ffmpeg -nostdin -v error -f x11grab -draw_mouse 0 -framerate "$1" -video_size "$size" -i "$input" "${limit[@]}" \
    -c:v qtrle -y "$3"
}
our_record() {  # fps seconds movie change
  local what=full
  [ "$4" = region ] && what=region
  echo "$bin" record "$1" "$2" "$3" 0 "$what" $our_writes
}
echo "peer: $(ffmpeg_grab FPS SECONDS ffmpeg.mov) (the region: $(ffmpeg_grab FPS SECONDS ffmpeg.mov region | grep -o -- '-video_size.*-i [^ ]*'))"
echo "ours: $(our_record FPS SECONDS tavolux.mov full) (the recorder's screen recorder, full screen; the region: last argument region)"
echo "both pinned: ${pin[*]}; frames decoded with: ffmpeg -i MOVIE -map 0:v:0 -fps_mode passthrough -enc_time_base -1 -f rawvideo -pix_fmt rgb24 -"

verify() {  # movie change [late file] -> "frames .. distinct .. lost .. wrong pixels .. client-late-lost .."
  ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -fps_mode passthrough -enc_time_base -1 -f rawvideo -pix_fmt rgb24 - |
    "$bin" verify "$2" "$screen_size" "${3:-}"
}
# The client's line, marked when it drew frames late.
client_said() {
  local line
  line=$(cat "$out/client.log")
  if [ -s "$out/late" ]; then echo "$line — CLIENT LATE: its late frames are not counted as lost"; else echo "$line"; fi
}
field() { grep -o "$2 [0-9.]*" <<<"$1" | head -n 1 | awk '{print $NF}'; }  # the number after the first "$2"
# Codec, size and rate in whole frames a second: ffprobe guesses ffmpeg's rate from its time
# stamps, which follow the wall clock (30000/1001 for a 30 fps grab that lost frames).
probe() {
  ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate -of csv=p=0 "$1" |
    awk -F, '{ split($4, r, "/"); printf "%s,%s,%s,%d\n", $1, $2, $3, (r[2] > 0 ? int(r[1] / r[2] + 0.5) : 0) }'
}
# The movie's size and the rate at which the disk took it over the recording.
movie_rate() { stat -c %s "$1" | awk -v s="$seconds" '{ printf "%.0f MB, %.0f MB/s", $1 / 1e6, $1 / 1e6 / s }'; }
per() { awk -v a="$1" -v b="$2" -v m="${3:-1}" 'BEGIN{ if (b > 0) printf "%.3f", m * a / b; else printf "-" }'; }
# Peak resident memory (MB) and CPU seconds of a command, from /usr/bin/time.
timed() { /usr/bin/time -f "%U %S %M" -o "$out/time" "$@"; }
time_cpu() { awk '{printf "%.3f", $1 + $2}' "$out/time"; }
time_rss() { awk '{printf "%d", $3 / 1024}' "$out/time"; }

# The disk: a case runs only when both its movies fit with MIN_FREE_GB (5) to spare (a lossless
# noise frame is about 4 bytes a pixel: 15 s of 1080p60 is some 7.5 GB a movie; flat frames
# take a few bytes a line); each movie goes as soon as it has been checked.
min_free_gb="${MIN_FREE_GB:-5}"
movie_bytes() {  # change fps seconds
  local pixels=$(( $(screen_w) * $(screen_h) ))
  [ "$1" = region ] || [ "$1" = window ] && pixels=$(( 1024 * 576 ))
  if [ "$1" = noise ]; then echo $(( pixels * 4 * $2 * ($3 + 1) )); else echo $(( pixels * 4 * $2 * ($3 + 1) / 20 )); fi
}
disk_allows() {  # change fps seconds -> true when both movies fit
  local need free
  need=$(( 2 * $(movie_bytes "$@") + min_free_gb * 1024 * 1024 * 1024 ))
  free=$(df --output=avail -B1 "$out" | tail -n 1)
  if [ "$free" -lt "$need" ]; then
    echo "  SKIPPED $screen_size $1 $2 fps: its movies need $(( need / 1024 / 1024 / 1024 )) GB with the spare, $(( free / 1024 / 1024 / 1024 )) GB free (shorten SECONDS_TO_RECORD)"
    return 1
  fi
}

summary=()
first_size=1
for size in $sizes; do
use_screen "$size"
size_changes=$changes
[ "$first_size" = 1 ] || size_changes=$large_changes
first_size=0
for change in $size_changes; do
  for fps in $fps_list; do
    # ffmpeg's start-up and one frame, to take out of its figures.
    timed "${pin[@]}" $(ffmpeg_grab "$fps" frames:1 "$out/startup.mov" "$change")
    startup=$(time_cpu)
    for run in $(seq 1 "$runs"); do
      disk_allows "$change" "$fps" "$seconds" || { summary+=("$size $change $fps fps run $run: skipped, too little free disk"); continue; }
      echo "load before $size $change $fps fps run $run: $(uptime)"
      "${pin[@]}" "$bin" client "$fps" "$((seconds + 4))" "$change" "$out/late" 2>"$out/client.log" &
      client=$!
      sleep 1
      timed "${pin[@]}" $(our_record "$fps" "$seconds" "$out/tavolux.mov" "$change") >"$out/tavolux.out" 2>"$out/tavolux.log"
      wait $client
      ours_rss=$(time_rss)
      ours=$(cat "$out/tavolux.out")
      cpu=$(field "$ours" cpu)
      c=$(verify "$out/tavolux.mov" "$change" "$out/late")
      d=$(field "$c" distinct)
      echo "tavolux $size $change $fps fps run $run: $c"
      echo "  cpu $cpu s = $(per "$cpu" "$seconds") s/s, $(per "$cpu" "$d" 1000) ms per distinct frame; peak RSS $ours_rss MB; $(client_said)"
      echo "  movie $(movie_rate "$out/tavolux.mov")"
      echo "  $(sed -n 's/^tavolux [0-9]* fps: //p' <<<"$ours")"
      echo "  $(grep '^recording: ' <<<"$ours" || true)"
      grep -h "^recorder ScreenRecorder\|^capture threads" "$out/tavolux.log" | sed 's/^/  /' || true
      ours_late=$(field "$c" client-late-lost)
      [ "$(field "$c" "wrong pixels")" = "0" ] || { echo "  FAIL: our frames differ from what the client showed"; status=1; }
      ours_probe=$(probe "$out/tavolux.mov")
      rm -f "$out/tavolux.mov"  # checked: its room goes to ffmpeg's movie
      ours_cpu_frame=$(per "$cpu" "$d" 1000) ours_d=$d ours_lost=$(field "$c" lost)

      echo "load before ffmpeg: $(uptime)"
      "${pin[@]}" "$bin" client "$fps" "$((seconds + 4))" "$change" "$out/late" 2>"$out/client.log" &
      client=$!
      sleep 1
      timed "${pin[@]}" $(ffmpeg_grab "$fps" "$seconds" "$out/ffmpeg.mov" "$change")
      wait $client
      cpu=$(awk -v s="$startup" '{printf "%.3f", $1 + $2 - s}' "$out/time")
      ff_rss=$(time_rss)
      c=$(verify "$out/ffmpeg.mov" "$change" "$out/late")
      d=$(field "$c" distinct)
      echo "ffmpeg  $size $change $fps fps run $run: $c"
      echo "  cpu $cpu s (start-up $startup s taken out) = $(per "$cpu" "$seconds") s/s, $(per "$cpu" "$d" 1000) ms per distinct frame; peak RSS $ff_rss MB; $(client_said)"
      echo "  movie $(movie_rate "$out/ffmpeg.mov")"
      ff_probe=$(probe "$out/ffmpeg.mov")
      rm -f "$out/ffmpeg.mov"
      if [ "$ours_probe" != "$ff_probe" ]; then
        echo "  FAIL: the outputs differ (codec,width,height,whole frames a second): ours $ours_probe, ffmpeg's $ff_probe"
        status=1
      fi
      ratio=$(awk -v o="$ours_cpu_frame" -v f="$(per "$cpu" "$d" 1000)" 'BEGIN{ if (f > 0) printf "%.2f", o / f; else printf "-" }')
      rss_ratio=$(awk -v o="$ours_rss" -v f="$ff_rss" 'BEGIN{ printf "%.2f", o / f }')
      echo "  ratio ours/ffmpeg: cpu per distinct frame $ratio, peak RSS $rss_ratio; lost $ours_lost vs $(field "$c" lost)"
      summary+=("$size $change $fps fps run $run: lost ours $ours_lost ffmpeg $(field "$c" lost) (client late: $ours_late and $(field "$c" client-late-lost) more); distinct $ours_d vs $d; cpu/frame ratio $ratio; RSS $ours_rss vs $ff_rss MB ($rss_ratio); load $(cut -d' ' -f1-3 /proc/loadavg)")
      echo "load after: $(uptime)"
    done
  done
done
done
use_screen 1920x1080

if [ "$still_seconds" -gt 0 ]; then
  echo "still screen, 60 fps, $still_seconds s; load $(uptime)"
  "${pin[@]}" "$bin" client 60 "$((still_seconds + 4))" still 2>/dev/null &
  client=$!
  sleep 1
  timed "${pin[@]}" "$bin" record 60 "$still_seconds" "$out/still.mov" >"$out/still.out" 2>/dev/null
  cpu=$(field "$(cat "$out/still.out")" cpu)
  wait $client
  echo "  tavolux: cpu $cpu s = $(per "$cpu" "$((still_seconds * 60))" 1000) ms per tick; peak RSS $(time_rss) MB"
  "${pin[@]}" "$bin" client 60 "$((still_seconds + 4))" still 2>/dev/null &
  client=$!
  sleep 1
  timed "${pin[@]}" $(ffmpeg_grab 60 "$still_seconds" "$out/still-ffmpeg.mov")
  wait $client
  cpu=$(awk -v s="$startup" '{printf "%.3f", $1 + $2 - s}' "$out/time")
  echo "  ffmpeg:  cpu $cpu s = $(per "$cpu" "$((still_seconds * 60))" 1000) ms per tick; peak RSS $(time_rss) MB"
fi

if [ "$long_seconds" -gt 0 ] && disk_allows noise 60 "$long_seconds"; then
  echo "long recording, noise at 60 fps, $long_seconds s; load $(uptime)"
  "${pin[@]}" "$bin" client 60 "$((long_seconds + 4))" noise "$out/late" 2>"$out/client.log" &
  client=$!
  sleep 1
  timed "${pin[@]}" "$bin" record 60 "$long_seconds" "$out/long.mov" 60 | sed 's/^/  /'
  wait $client
  # Frames the client showed late were on screen for less than an interval: they say whether a
  # lost frame was the client's or ours.
  echo "  peak RSS $(time_rss) MB; $(verify "$out/long.mov" noise "$out/late"); $(client_said)"
  rm -f "$out/long.mov"
  echo "  load after: $(uptime)"
fi

echo "summary:"
printf '  %s\n' "${summary[@]}"
echo "load after: $(uptime)"
exit $status
