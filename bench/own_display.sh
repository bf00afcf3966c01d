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
