# Sourced by the scripted benchmarks: the common set-up of a run on an X server of its own.
#   own_display <bench program name>
# Reads `build` (default build/test) and CORES (0-7); sets `bin`
# (the program, which must be built), `pin` (taskset on the cores), `out` (a temporary folder)
# and DISPLAY (a free display with a 1920x1080 Xvfb on it). Both go when the script exits.
own_display() {
  local name="$1"
  build="${build:-$here/build/test}"
  cores="${CORES:-0-7}"
  bin="$build/bench/$name"
  [ -x "$bin" ] || { echo "build $bin first (cmake --build $build --target $name)"; exit 1; }
  pin=(taskset -c "$cores")
  local display=90
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  "${pin[@]}" Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp +extension RANDR +extension DAMAGE >/dev/null 2>&1 &
  xvfb=$!
  out="$(mktemp -d)"
  trap 'kill $xvfb 2>/dev/null || true; rm -rf "$out"' EXIT
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
  export DISPLAY=":$display"
}

# A sound server of the run's own, under `out`, with a null sink `bench_sink` (the default)
# whose monitor is recorded; `sink_args` are more arguments of the sink. Call after own_display;
# sets PULSE_SERVER and TAVOLUX_BENCH_AUDIO_SINK, and the server goes when the script exits.
own_sound_server() {
  local sink_args="${1:-}"
  export XDG_RUNTIME_DIR="$out/runtime" HOME="$out/home" XDG_CONFIG_HOME="$out/home/.config"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  mkdir -p "$XDG_CONFIG_HOME"
  cat >"$out/bench.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=bench_sink $sink_args sink_properties=device.description=Bench
set-default-sink bench_sink
PA
  pulseaudio -n -F "$out/bench.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    >"$out/pulseaudio.log" 2>&1 &
  pulse=$!
  trap 'kill $pulse 2>/dev/null || true; kill $xvfb 2>/dev/null || true; rm -rf "$out"' EXIT
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  export TAVOLUX_BENCH_AUDIO_SINK=bench_sink
}

# Runs `bin` RUNS times (3) pinned, with the machine's load before and after; further arguments
# go to the program.
run_pinned() {
  echo "load before: $(uptime)"
  for run in $(seq 1 "${RUNS:-3}"); do
    echo "run $run:"
    "${pin[@]}" "$bin" "$@"
  done
  echo "load after: $(uptime)"
}
