#!/usr/bin/env bash
# tavolux's start-up to its first mapped top-level window, from an install tree (this build
# installed with `cmake --install --strip` into a temporary prefix) and from the build tree:
# RUNS (10) cold starts, each with a fresh HOME (no defaults, caches or font cache), and RUNS warm
# starts with one HOME used again, pinned to CORES (0-7) on a 1920x1080 Xvfb and a session bus of
# their own. Beside it, in the same run: bench_startup_peer (a plain Qt window of the same make)
# and, when they are installed, kdenlive and shotcut on the same server (INSTALL_PEERS=1 installs
# them first; scripts/deps does not). Goals: warm <= 0.3 s, and <= 0.25 x the lighter of
# kdenlive and shotcut.
# Each line: the median, lowest and highest seconds to the window (bench_window_shown watches
# the X server, not the program) and the median CPU seconds (user + sys) of a run.
#   bench/install_startup.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
runs="${RUNS:-10}"
if [ "${INSTALL_PEERS:-0}" = 1 ]; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends kdenlive shotcut
fi
. "$here/bench/own_display.sh"
own_display bench_startup_peer
[ -x "$build/bin/tavolux" ] || { echo "build $build/bin/tavolux first"; exit 1; }
cmake --install "$build" --prefix "$out/tree" --strip >/dev/null
unset TAVOLUX_RESOURCES

# One start in `home`: "shown cpu" seconds. `stop` ends programs that do not quit by themselves.
timed() {
  local home="$1" how="$2"; shift 2
  mkdir -p "$home"
  local stop=(); [ "$how" = stop ] && stop=(--stop)
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$out" PULSE_SERVER="unix:/nonexistent/tavolux-bench" \
    /usr/bin/time -f "%U %S" -o "$out/time" "${pin[@]}" "$watch" "${stop[@]}" "$@" >"$out/shown" 2>/dev/null || true
  echo "$(cut -d' ' -f1 "$out/shown") $(awk '{print $1 + $2}' "$out/time")"
}
# "median lowest highest cpu-median" of lines "shown cpu".
summary() {
  local lines; lines="$(cat)"
  local cpu; cpu="$(printf '%s\n' "$lines" | awk 'NF {print $2}' | sort -n | awk '{c[NR] = $1} END {print c[int((NR + 1) / 2)]}')"
  printf '%s\n' "$lines" | awk 'NF {print $1}' | sort -n |
    awk -v cpu="$cpu" '{s[NR] = $1} END {printf "%.3f %.3f %.3f  cpu %.3f", s[int((NR + 1) / 2)], s[1], s[NR], cpu}'
}
# RUNS cold and RUNS warm starts of one program: two lines.
measure() {
  local name="$1" how="$2"; shift 2
  local cold="" warm=""
  for run in $(seq 1 "$runs"); do cold+="$(timed "$out/$name-cold-$run" "$how" "$@")"$'\n'; done
  timed "$out/$name-warm" "$how" "$@" >/dev/null  # the first start fills the home
  for run in $(seq 1 "$runs"); do warm+="$(timed "$out/$name-warm" "$how" "$@")"$'\n'; done
  printf '  %-22s cold  %s\n' "$name" "$(printf '%s' "$cold" | summary)"
  printf '  %-22s warm  %s\n' "$name" "$(printf '%s' "$warm" | summary)"
  rm -rf "$out/$name"-*
}
run_all() {
  echo "load before: $(uptime)"
  echo "seconds to the first window: median lowest highest, and the median CPU seconds ($runs runs each)"
  measure tavolux-installed quit "$out/tree/bin/tavolux" --quit-after-start
  measure tavolux-build-tree quit "$build/bin/tavolux" --quit-after-start
  measure bench_startup_peer quit /usr/bin/env TAVOLUX_RESOURCES="$peer_resources" "$bin" --quit-after-start
  for peer in kdenlive shotcut; do
    if command -v "$peer" >/dev/null; then
      measure "$peer" stop "$(command -v "$peer")"
    else
      echo "  $peer: not installed (INSTALL_PEERS=1 installs it)"
    fi
  done
  echo "load after: $(uptime)"
}
export -f run_all measure timed summary
watch="$build/bench/bench_window_shown"
peer_resources="$here/resources"
export out bin runs build watch peer_resources
pin_text="${pin[*]}"
export pin_text
# A session bus of the run's own, as a desktop has one.
dbus-run-session -- bash -c 'pin=($pin_text); run_all'
