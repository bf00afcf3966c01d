#!/usr/bin/env bash
# Records a Wayland desktop's screen-cast stream with tavolux's recorder and with GStreamer, in
# the same run, on the same stream: mutter headless (a 1920x1080 virtual monitor, no X11) on a
# bus, runtime folder, PipeWire and WirePlumber of the run's own, the tests' Wayland client
# drawing its numbered test picture in shared memory FPS (30) times a second, and one screen
# cast of the monitor through mutter's ScreenCast service (the pointer left out), which both
# recorders read in turn, RUNS (3) times SECONDS_TO_RECORD (20) each, everything pinned to
# CORES (0-7):
#   ours: bench_wayland_recording record (the recorder's screen recorder on the stream, as the
#         recorder program reads the portal's)
#   gst:  gst-launch-1.0 -e pipewiresrc path=<node> ! videoconvert ! video/x-raw,format=ARGB ! fdsink
#         | ffmpeg -f rawvideo -pix_fmt argb -s 1920x1080 -framerate 30 -i - -c:v qtrle movie.mov
#         (the 32-bit Animation movie ours writes)
#         GStreamer reads the stream and converts it; libavcodec's Animation encoder (the one
#         avenc_qtrle wraps) writes the movie. `avenc_qtrle ! qtmux` does not link (GStreamer
#         1.22: avenc_qtrle takes RGB, ARGB or grey, not the stream's BGRx, and no GStreamer
#         muxer, qtmux, avmux_mov or matroskamux, takes its video/x-rle); both processes' CPU is
#         counted (the peer's pictures cross a pipe, which ours do not), the peak memory is the
#         larger one's
# Both movies are decoded by ffmpeg and every frame told against the client's pictures: frames
# delivered (distinct pictures) a second, gaps, wrong frames; CPU seconds a second and per
# delivered frame (gst's start-up, measured with a one-frame run, taken out; ours from the
# stream's opening), peak resident memory, the load before and after. The outputs are checked
# with ffprobe (codec, size, pixel format) and the benchmark fails when they differ or a frame
# of ours shows no picture of the client's. Goals: ours >= 0.95 x gst's frames a second, CPU
# per frame <= 0.5 x gst's. Needs mutter, pipewire, wireplumber, gst-launch-1.0 with the
# pipewire plugin (gstreamer1.0-pipewire), ffmpeg, and the
# build's bench_wayland_recording and tavolux_test_wayland_client.
#   bench/wayland_recording.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
seconds="${SECONDS_TO_RECORD:-20}"
runs="${RUNS:-3}"
fps="${FPS:-30}"
size=1920x1080
cores="${CORES:-0-7}"
pin=(taskset -c "$cores")
bin="$build/bench/bench_wayland_recording"
client_bin="$build/tests/tavolux_test_wayland_client"
for b in "$bin" "$client_bin"; do
  [ -x "$b" ] || { echo "build $b first (cmake --build $build --target $(basename "$b"))"; exit 1; }
done
for tool in mutter pipewire wireplumber gst-launch-1.0 gst-inspect-1.0 ffmpeg ffprobe dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "missing: $tool"; exit 1; }
done
for element in pipewiresrc videoconvert fdsink; do
  gst-inspect-1.0 "$element" >/dev/null 2>&1 || { echo "missing GStreamer element $element (gstreamer1.0-pipewire, gstreamer1.0-plugins-base)"; exit 1; }
done

out="$(mktemp -d)"
pids=()
stop() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$out"
}
trap stop EXIT INT TERM
server=(setpriv --pdeathsig KILL "${pin[@]}")
export XDG_RUNTIME_DIR="$out/runtime" HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config" GIO_USE_VFS=local
export GSETTINGS_BACKEND=memory
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
unset DISPLAY WAYLAND_DISPLAY
# The recorder reads the screens' layout from X, as the recorder program does from XWayland: an
# Xvfb of the monitor's size stands in (nothing is drawn on it).
xdisplay=90
while [ -e "/tmp/.X11-unix/X$xdisplay" ] || [ -e "/tmp/.X$xdisplay-lock" ]; do xdisplay=$((xdisplay + 1)); done
"${server[@]}" Xvfb ":$xdisplay" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$xdisplay" ] && break; sleep 0.05; done
dbus-daemon --session --nofork --nopidfile --print-address=1 >"$out/bus" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$out/bus" ] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$out/bus")"
"${server[@]}" pipewire >"$out/pipewire.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.05; done
"${server[@]}" wireplumber >"$out/wireplumber.log" 2>&1 &
pids+=($!)
XDG_SESSION_TYPE=wayland "${server[@]}" mutter --headless --virtual-monitor "$size" --wayland --no-x11 \
  --wayland-display=bench-wayland >"$out/mutter.log" 2>&1 &
pids+=($!)
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner \
    "string:$1" >/dev/null 2>&1
}
for _ in $(seq 1 300); do owned org.gnome.Mutter.ScreenCast && break; sleep 0.1; done
owned org.gnome.Mutter.ScreenCast || { echo "mutter did not start: $(tail -n 3 "$out/mutter.log")"; exit 1; }
QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=bench-wayland "${pin[@]}" "$client_bin" "$fps" >"$out/client.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do grep -q '^shown' "$out/client.log" && break; sleep 0.05; done
grep -q '^shown' "$out/client.log" || { echo "the client showed nothing: $(tail -n 3 "$out/client.log")"; exit 1; }
"${pin[@]}" "$bin" cast >"$out/cast" 2>"$out/cast.log" &
pids+=($!)
for _ in $(seq 1 200); do grep -q '^node' "$out/cast" && break; sleep 0.05; done
node=$(awk '/^node/ {print $2}' "$out/cast")
[ -n "$node" ] || { echo "no screen cast: $(cat "$out/cast.log")"; exit 1; }

gst_record() {  # movie [num-buffers]
  local source="pipewiresrc path=$node"
  [ -n "${2:-}" ] && source="$source num-buffers=$2"
  echo "gst-launch-1.0 -q -e $source ! videoconvert ! video/x-raw,format=ARGB ! fdsink fd=1 |" \
    "ffmpeg -nostdin -v error -f rawvideo -pix_fmt argb -s $size -framerate $fps -i - -c:v qtrle -y $1"
}
echo "mutter $(mutter --version | head -n 1 | awk '{print $2}'), $size virtual monitor, the client at $fps pictures a second; node $node"
echo "ours: ${pin[*]} $bin record $node $fps $seconds ours.mov $size"
echo "gst:  ${pin[*]} sh -c \"timeout -s INT $seconds $(gst_record gst.mov)\""
echo "frames decoded with: ffmpeg -i MOVIE -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt bgra -"

timed() { /usr/bin/time -f "%U %S %M" -o "$out/time" "$@"; }
time_cpu() { awk '{printf "%.3f", $1 + $2}' "$out/time"; }
time_rss() { awk '{printf "%d", $3 / 1024}' "$out/time"; }
field() { grep -o "$2 [0-9.]*" <<<"$1" | head -n 1 | awk '{print $NF}'; }
per() { awk -v a="$1" -v b="$2" -v m="${3:-1}" 'BEGIN{ if (b > 0) printf "%.3f", m * a / b; else printf "-" }'; }
verify() {
  ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt bgra - | "$bin" verify "$size"
}
probe() {
  ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 "$1"
}
duration() {
  ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 "$1"
}
status=0

# gst's start-up and one frame, to take out of its figures.
timed "${pin[@]}" sh -c "$(gst_record "$out/startup.mov" 1)" >"$out/gst.log" 2>&1 ||
  { echo "gst did not record: $(tail -n 5 "$out/gst.log")"; exit 1; }
startup=$(time_cpu)
rm -f "$out/startup.mov"
summary=()
for run in $(seq 1 "$runs"); do
  echo "load before run $run: $(uptime)"
  DISPLAY=":$xdisplay" timed "${pin[@]}" "$bin" record "$node" "$fps" "$seconds" "$out/ours.mov" "$size" >"$out/ours.out" 2>"$out/ours.log" ||
    { echo "our recorder failed: $(tail -n 5 "$out/ours.log")"; exit 1; }
  ours=$(cat "$out/ours.out")
  cpu=$(field "$ours" cpu)
  rss=$(time_rss)
  c=$(verify "$out/ours.mov" 2>"$out/verify.log")
  head -n 3 "$out/verify.log" | sed 's/^/  /'
  d=$(field "$c" distinct)
  ours_probe=$(probe "$out/ours.mov")
  rm -f "$out/ours.mov"
  ours_fps=$(per "$d" "$seconds") ours_frame=$(per "$cpu" "$d" 1000)
  echo "tavolux run $run: $c; $ours_fps frames delivered a second; cpu $cpu s = $(per "$cpu" "$seconds") s/s, $ours_frame ms a frame; peak RSS $rss MB"
  echo "  $(head -n 1 <<<"$ours")"
  echo "  $(sed -n 2p <<<"$ours")"
  [ "$(field "$c" wrong)" = 0 ] || { echo "  FAIL: frames of ours show no picture of the client's"; status=1; }

  echo "load before gst: $(uptime)"
  # The interrupt ends gst-launch with an end of stream; ffmpeg ends with its input.
  timed "${pin[@]}" sh -c "timeout -s INT $seconds $(gst_record "$out/gst.mov")" >"$out/gst.log" 2>&1 || true
  gcpu=$(awk -v s="$startup" '{printf "%.3f", $1 + $2 - s}' "$out/time")
  grss=$(time_rss)
  [ -s "$out/gst.mov" ] || { echo "gst wrote nothing: $(tail -n 5 "$out/gst.log")"; exit 1; }
  g=$(verify "$out/gst.mov")
  gd=$(field "$g" distinct)
  gst_probe=$(probe "$out/gst.mov")
  gst_seconds=$(duration "$out/gst.mov")
  rm -f "$out/gst.mov"
  gst_fps=$(per "$gd" "$seconds") gst_frame=$(per "$gcpu" "$gd" 1000)
  echo "gst     run $run: $g; $gst_fps frames delivered a second (movie $gst_seconds s); cpu $gcpu s (start-up $startup s taken out) = $(per "$gcpu" "$seconds") s/s, $gst_frame ms a frame; peak RSS $grss MB"
  if [ "$ours_probe" != "$gst_probe" ]; then
    echo "  FAIL: the outputs differ (codec,width,height,pixel format): ours $ours_probe, gst's $gst_probe"
    status=1
  fi
  fps_ratio=$(awk -v o="$ours_fps" -v g="$gst_fps" 'BEGIN{ if (g > 0) printf "%.2f", o / g; else printf "-" }')
  cpu_ratio=$(awk -v o="$ours_frame" -v g="$gst_frame" 'BEGIN{ if (g > 0) printf "%.2f", o / g; else printf "-" }')
  echo "  ratio ours/gst: frames a second $fps_ratio (goal >= 0.95), cpu per frame $cpu_ratio (goal <= 0.5), peak RSS $rss vs $grss MB"
  summary+=("run $run: frames/s ours $ours_fps gst $gst_fps ($fps_ratio); cpu/frame ours $ours_frame ms gst $gst_frame ms ($cpu_ratio); gaps $(field "$c" gaps) vs $(field "$g" gaps); RSS $rss vs $grss MB; load $(cut -d' ' -f1-3 /proc/loadavg)")
done
echo "client: $(grep -c '^picture' "$out/client.log") pictures drawn over the whole run"
echo "summary:"
printf '  %s\n' "${summary[@]}"
echo "load after: $(uptime)"
exit $status
