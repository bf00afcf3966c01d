#!/usr/bin/env bash
# The area selection's costs on an X server of its own at 1920x1080:
#  * the magnifier's whole-screen read-back, 25 a second for SECONDS (20), against
#    ffmpeg -f x11grab -framerate 25 doing the same reads in the same run (its start-up, a run
#    of -t 0, taken out): CPU and wall time, and the CPU ratio (goal: <= 1.0);
#  * one area-window frame and one countdown frame at 1080p (goal: under 4 ms each), beside a
#    plain QPainter drawing of the same area picture.
# RUNS (3) of the read-back, everything pinned to CORES (0-7).
#   bench/area_window.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
seconds="${SECONDS_TO_READ:-20}"
runs="${RUNS:-3}"
cores="${CORES:-0-7}"
bin="$build/bench/bench_area_window"
[ -x "$bin" ] || { echo "build $bin first (cmake --build $build --target bench_area_window)"; exit 1; }
pin=(taskset -c "$cores")
out="$(mktemp -d)"
display=240
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp -noreset +extension RANDR >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$out"' EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
export DISPLAY=":$display" TAVOLUX_RESOURCES="$here/resources"
echo "load before: $(uptime)"

ff() { ffmpeg -nostdin -v error -f x11grab -framerate 25 -video_size 1920x1080 -i ":$display" "$@" -f null -; }
/usr/bin/time -f "%U %S %e" -o "$out/startup" "${pin[@]}" bash -c "$(declare -f ff); display=$display ff -t 0"
startup_cpu=$(awk '{print $1 + $2}' "$out/startup")
startup_wall=$(awk '{print $3}' "$out/startup")
for run in $(seq 1 "$runs"); do
  ours=$("${pin[@]}" "$bin" magnifier "$seconds" 2>/dev/null)
  reads=$(sed -n 's/^reads \([0-9]*\).*/\1/p' <<<"$ours")
  ocpu=$(sed -n 's/.*cpu \([0-9.]*\) s.*/\1/p' <<<"$ours")
  owall=$(sed -n 's/.*wall \([0-9.]*\) s.*/\1/p' <<<"$ours")
  /usr/bin/time -f "%U %S %e" -o "$out/ffcpu" "${pin[@]}" bash -c "$(declare -f ff); display=$display ff -t $seconds"
  fcpu=$(awk -v s="$startup_cpu" '{printf "%.3f", $1 + $2 - s}' "$out/ffcpu")
  fwall=$(awk -v s="$startup_wall" '{printf "%.3f", $3 - s}' "$out/ffcpu")
  awk -v n="$reads" -v oc="$ocpu" -v ow="$owall" -v fc="$fcpu" -v fw="$fwall" -v s="$seconds" -v r="$run" \
    'BEGIN { printf "run %d: magnifier %d reads in %.1f s, cpu %.1f ms per second; ffmpeg x11grab cpu %.1f ms per second, wall %.1f s (start-up taken out); cpu ratio %.2f\n",
             r, n, ow, 1000*oc/s, 1000*fc/s, fw, oc/fc }'
done
"${pin[@]}" "$bin" --benchmark_min_time=1 2>/dev/null | grep -E "^BM_"
echo "load after: $(uptime)"
