#!/usr/bin/env bash
# What the work done ahead for a software OpenGL driver costs a start (SoftwareDriverTuning): the program
# (a release build) is started on an X server of its own (Xvfb 1600x900, Mesa's llvmpipe) in turn with
# and without it (ORVANE_DRIVER_TUNING unset, and =0), N times each, each with an empty cache, and left
# alone for S seconds after the window first painted; then its resident memory and peak (VmRSS, VmHWM
# from /proc/PID/status) and the processor time it took since the launch (utime + stime of
# /proc/PID/stat) are read. Prints each start and the medians, and the difference with - without.
#
# Usage: bench/app/drivertuning.sh [--runs N] [--settle S] [build dir, default build/bench]
# The build dir needs bin/orvane (cmake --build build/bench --target orvane).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs=5
settle=6
build=""
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --settle) settle="$2"; shift 2 ;;
    *) build="$1"; shift ;;
    esac
done
build="${build:-$root/build/bench}"
program="$build/bin/orvane"
[ -x "$program" ] || { echo "error: no $program; build the target orvane" >&2; exit 2; }

source "$root/bench/app/benchdisplay.sh"
bench_display_start drivertuning ORVANE_DRIVERTUNING_KEEP
export ORVANE_STALL_PROBE=50
ticks=$(getconf CLK_TCK)

# One start with "$@" as extra environment; prints "rss_kb hwm_kb cpu_s".
one_start() {
    local log="$work/start.log"
    XDG_CACHE_HOME="$work/cache-$RANDOM$RANDOM" env "$@" "$program" >"$log" 2>&1 &
    child=$!
    for _ in $(seq 1 600); do
        grep -q "^ORVANE_STALL first_paint" "$log" 2>/dev/null && break
        sleep 0.05
    done
    sleep "$settle"
    local rss hwm cpu
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$child/status")
    hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$child/status")
    cpu=$(awk -v hz="$ticks" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$child/stat")
    kill "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
    child=""
    echo "$rss $hwm $cpu"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/with"
: >"$work/without"
for run in $(seq 1 "$runs"); do
    with="$(one_start ORVANE_STARTUP_RUN="$run")"
    without="$(one_start ORVANE_DRIVER_TUNING=0)"
    echo "start $run  with: rss ${with%% *} kB, $(echo "$with" | cut -d' ' -f3) s   without: rss ${without%% *} kB, $(echo "$without" | cut -d' ' -f3) s"
    echo "$with" >>"$work/with"
    echo "$without" >>"$work/without"
done
for what in with without; do
    rss=$(cut -d' ' -f1 "$work/$what" | median)
    hwm=$(cut -d' ' -f2 "$work/$what" | median)
    cpu=$(cut -d' ' -f3 "$work/$what" | median)
    printf '%-8s median rss %6.1f MB  peak %6.1f MB  cpu %5.2f s\n' "$what" "$(echo "$rss / 1024" | bc -l)" \
        "$(echo "$hwm / 1024" | bc -l)" "$cpu"
    eval "${what}_rss=$rss ${what}_hwm=$hwm ${what}_cpu=$cpu"
done
printf 'with - without: rss %+.1f MB  peak %+.1f MB  cpu %+.2f s\n' "$(echo "($with_rss - $without_rss) / 1024" | bc -l)" \
    "$(echo "($with_hwm - $without_hwm) / 1024" | bc -l)" "$(echo "$with_cpu - $without_cpu" | bc -l)"
