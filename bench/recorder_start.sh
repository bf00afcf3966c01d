#!/usr/bin/env bash
# A recording's start: from startRecording to the real start (every source delivered data, the
# time origin set) with screen, mouse layer, synthetic camera and sound, by the coordinator,
# beside the same recorders started by hand with only a report counter (what the sources alone
# take), without a countdown and after one of 3 s. Runs on an X server and a sound server of its
# own, pinned to CORES (0-7). Goal: the real start under 300 ms. A null sink that nobody asked
# for a short latency renders in blocks of up to 2 s, so right after preparing its monitor's
# first sound can come that late; after a countdown the record stream has its short blocks.
#   bench/recorder_start.sh [build folder]   (default build/test)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/test}"
. "$here/bench/own_display.sh"
own_display bench_recorder_start
export QT_QPA_PLATFORM=offscreen

own_sound_server

echo "load before: $(uptime)"
"${pin[@]}" "$bin" --benchmark_repetitions="${RUNS:-3}" --benchmark_report_aggregates_only=false
echo "load after: $(uptime)"
