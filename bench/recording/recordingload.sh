#!/usr/bin/env bash
# Runs bench_recordingload of a release build on an X server of its own (Xvfb, ended afterwards).
# Usage: bench/recording/recordingload.sh [build dir, default build/bench] [benchmark arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/bench}"
shift || true
bench="$build/bin/bench_recordingload"
[ -x "$bench" ] || { echo "error: no $bench; build the target bench_recordingload first" >&2; exit 2; }
n=$(( 600 + RANDOM % 300 ))
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n+1)); done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null' EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
echo "load before: $(cat /proc/loadavg)"
DISPLAY=":$n" QT_QPA_PLATFORM=xcb "$bench" "$@"
echo "load after: $(cat /proc/loadavg)"
