#!/usr/bin/env bash
# tavolux's start-up on a 1920x1080 Xvfb and a session bus of their own, RUNS times (3), pinned
# to CORES (0-7), beside bench_startup_peer (a plain Qt window of the same make):
#   cold   the first start with a fresh HOME (no defaults, caches or font cache): goal < 800 ms
#   warm   the second start with the same HOME: goal < 300 ms
#   idle   resident memory 3 s after a start, the window shown
# Times are "shown exited user sys": seconds from the start to the map of the first top-level
# window (bench_window_shown watches the X server, not the program), to the exit of
# `--quit-after-start`, and the CPU seconds of the run; then the pane switches
# (bench_main_window, goal < 50 ms a switch).
#   bench/startup.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
runs="${RUNS:-3}"
. "$here/bench/own_display.sh"
own_display bench_startup_peer
tavolux="$build/bin/tavolux"
[ -x "$tavolux" ] || { echo "build $tavolux first"; exit 1; }
export TAVOLUX_RESOURCES="${TAVOLUX_RESOURCES:-$here/resources}"

# One start in a home of its own: "wall user sys" seconds.
timed() {
  local home="$1"; shift
  mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$out" /usr/bin/time -f "%U %S" -o "$out/time" "${pin[@]}" "$watch" "$@" --quit-after-start \
    >"$out/shown" 2>/dev/null || true
  echo "$(cat "$out/shown") $(cat "$out/time")"
}
# Resident memory (kB) of a program 3 s after its start.
idle_kb() {
  local home="$1"; shift
  mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$out" "${pin[@]}" "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 3
  awk '/VmRSS/ {print $2}' "/proc/$pid/status"
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

run_all() {
  echo "load before: $(uptime)"
  for run in $(seq 1 "$runs"); do
    echo "run $run:"
    echo "  tavolux cold: $(timed "$out/t$run" "$tavolux")   peer cold: $(timed "$out/p$run" "$bin")"
    echo "  tavolux warm: $(timed "$out/t$run" "$tavolux")   peer warm: $(timed "$out/p$run" "$bin")"
    echo "  idle kB: tavolux $(idle_kb "$out/t$run" "$tavolux")   peer $(idle_kb "$out/p$run" "$bin")"
  done
  echo "pane switches:"
  HOME="$out/bench" XDG_RUNTIME_DIR="$out" "${pin[@]}" "$build/bench/bench_main_window" 2>/dev/null | grep -E "BM_|^-"
  echo "load after: $(uptime)"
}
export -f run_all timed idle_kb
watch="$build/bench/bench_window_shown"
export out bin tavolux runs build watch
pin_text="${pin[*]}"
export pin_text
# A session bus of the run's own, as a desktop has one.
dbus-run-session -- bash -c 'pin=($pin_text); run_all'
