#!/usr/bin/env bash
# The camera recorder against ffmpeg doing the same work: the synthetic 320x240 source at 25 fps
# for SECONDS_TO_RECORD (30), scaled to the camera size WIDTHxHEIGHT (320x240), converted to
# 32-bit ARGB, encoded to H.264 with our settings (crf, key interval, preset) into a movie.
# ffmpeg: -re -f lavfi -i testsrc2 ... -vf scale=W:H,format=argb,format=yuv420p -c:v libx264;
# its start-up (a one-frame run) is taken out. RUNS (3) of each, pinned to CORES (0-7). Prints
# CPU and wall seconds per recorded second and the CPU ratio (goal: <= 1.2).
#   bench/camera.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
seconds="${SECONDS_TO_RECORD:-30}"
runs="${RUNS:-3}"
cores="${CORES:-0-7}"
w="${WIDTH:-320}" h="${HEIGHT:-240}" rate="${FRAME_RATE:-30}"
bin="$build/bench/bench_camera"
[ -x "$bin" ] || { echo "build $bin first (cmake --build $build --target bench_camera)"; exit 1; }
pin=(taskset -c "$cores")
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
settings=$("$bin" settings "$rate")
echo "load before: $(uptime)"
echo "camera ${w}x${h}, recording at $rate fps, H.264 $settings"

src="testsrc2=size=320x240:rate=25"
ff() {  # seconds-or-frames args...
  ffmpeg -nostdin -v error -re -f lavfi -i "$src" "$@" -vf "scale=$w:$h,format=argb,format=yuv420p" \
    -c:v libx264 $settings -y "$out/ffmpeg.mov"
}
/usr/bin/time -f "%U %S %e" -o "$out/startup" "${pin[@]}" bash -c "$(declare -f ff); src='$src' w=$w h=$h settings='$settings' out='$out' ff -frames:v 1"
startup_cpu=$(awk '{print $1 + $2}' "$out/startup")
startup_wall=$(awk '{print $3}' "$out/startup")

for run in $(seq 1 "$runs"); do
  ours=$("${pin[@]}" "$bin" "$seconds" "$w" "$h" "$rate" "$out/tavolux.mov" 2>/dev/null)
  ocpu=$(sed -n 's/.*cpu \([0-9.]*\) s.*/\1/p' <<<"$ours")
  owall=$(sed -n 's/.*wall \([0-9.]*\) s.*/\1/p' <<<"$ours")
  oframes=$(sed -n 's/^frames \([0-9]*\).*/\1/p' <<<"$ours")
  /usr/bin/time -f "%U %S %e" -o "$out/ffcpu" "${pin[@]}" bash -c "$(declare -f ff); src='$src' w=$w h=$h settings='$settings' out='$out' ff -t $seconds"
  fcpu=$(awk -v s="$startup_cpu" '{printf "%.3f", $1 + $2 - s}' "$out/ffcpu")
  fwall=$(awk -v s="$startup_wall" '{printf "%.3f", $3 - s}' "$out/ffcpu")
  fframes=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$out/ffmpeg.mov")
  awk -v oc="$ocpu" -v ow="$owall" -v of="$oframes" -v fc="$fcpu" -v fw="$fwall" -v ff="$fframes" -v s="$seconds" -v r="$run" \
    'BEGIN { printf "run %d: tavolux %d frames, cpu %.1f ms / wall %.0f ms per recorded second; ffmpeg %d frames, cpu %.1f ms / wall %.0f ms per second (start-up taken out); cpu ratio %.2f\n",
             r, of, 1000*oc/s, 1000*ow/s, ff, 1000*fc/s, 1000*fw/s, oc/fc }'
done
echo "load after: $(uptime)"
