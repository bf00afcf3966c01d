#!/usr/bin/env bash
# Plays a generated 500-clip 1080p composition for PLAY_SECONDS (60 by default) in the real
# editor window on a 1920x1080 Xvfb of its own, RUNS times (3), beside a bare 40 ms QTimer in the
# same program and run; reports ticks, missed ticks (intervals over 60 ms), the largest interval,
# the 99th percentile of the intervals and of the tick handler, and the editor's own line of late
# ticks when play stops. Everything runs on CORES (0-7); the load is printed before and after.
# Goals: no missed tick; the playback p99 interval at most 1.2 times the bare timer's.
# INSPECT=1: an animated image is selected and the inspector shows its properties while playing.
# RECORDING=1: the composition is one screen recording over the whole canvas: 1080p at 30 fps in
#   Animation as the recorder writes it (made here by the benchmark, of a desktop whose window
#   moves). The peer, mpv, then shows the same movie for as long on the same cores and display,
#   decoded, brought to the editor's 25 ticks a second and scaled to the size the canvas draws it
#   at (--vo=x11 --vf=fps=25,scale=W:H); its CPU seconds per played second are printed beside
#   ours. Goals: our CPU at most 1.5 times mpv's, no late tick in 60 s on a quiet machine.
#   mpv is installed when missing (its side is left out, with one line, when that fails).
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
mpv=""
if [ -n "${RECORDING:-}" ]; then
  movie="$out/recording.mov"
  "$bin" write-recording "$movie" $((seconds + 5))
  "$bin" generate-recording "$out/Playback.tavolux" "$movie"
  if command -v mpv >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mpv >/dev/null 2>&1; then
    mpv=mpv
  else
    echo "bench/editor_playback.sh: mpv is not installed and could not be installed; the peer is left out"
  fi
else
  "$bin" generate "$out/Playback.tavolux"
fi
for run in $(seq 1 "$runs"); do
  echo "run $run (load $(cut -d' ' -f1-3 /proc/loadavg)):"
  "${pin[@]}" "$bin" play "$out/Playback.tavolux" "$seconds" ${INSPECT:+inspect} 2>&1 | tee "$out/play.txt"
  if [ -n "$mpv" ]; then
    size=$(sed -n 's/^canvas picture \([0-9]*x[0-9]*\)$/\1/p' "$out/play.txt")
    peer=(mpv --no-config --really-quiet --no-audio --no-osc --vo=x11 "--vf=fps=25,scale=${size/x/:}"
      "--geometry=$size+0+0" "--length=$seconds" "$movie")
    echo "mpv      ${peer[*]}"
    # Its start-up (the same program showing nothing) is measured and taken out.
    /usr/bin/time -f "%U %S" -o "$out/mpv-startup.txt" "${pin[@]}" mpv --no-config --version >/dev/null
    /usr/bin/time -f "%e %U %S" -o "$out/mpv.txt" "${pin[@]}" "${peer[@]}" </dev/null
    read -r startup_user startup_system <"$out/mpv-startup.txt"
    read -r wall user system <"$out/mpv.txt"
    echo "mpv      wall $wall s; cpu $(echo "$user + $system - $startup_user - $startup_system" | bc) s" \
      "($(echo "scale=2; 1000 * ($user + $system - $startup_user - $startup_system) / $seconds" | bc) ms per played second)"
  fi
done
echo "load after: $(uptime)"
