#!/usr/bin/env bash
# Records a counter that changes 100 times a second, at 25 fps over a 291 × 291 region, through the program's
# recording service and, at the same moment and region, with the bundled ffmpeg's x11grab alone, under six
# busy processes (and once more without them, as a baseline); reads both files back frame by frame and prints
# the share of distinct frames of each (distinct, tool_distinct) and their ratio (ratio), per run of five
# recordings, with the load before and after.
# Usage: bench/recording/recordingsmoothness.sh [build dir, default build/bench]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
exec "$root/bench/recording/recordingload.sh" "${1:-$root/build/bench}" \
    --benchmark_filter='BM_RecordingUnderLoad/busy:[06]/layers:1/x11grab:1' --benchmark_counters_tabular=true
