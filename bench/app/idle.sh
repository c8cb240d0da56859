#!/usr/bin/env bash
# What an idle window costs: the program's main window (bench_idlewindow: the real window, signed in
# to the loopback double of the cloud service, the header's announcements scrolling, a co-edit with a
# peer open) is left alone on an X server of its own (Xvfb 1600x900, Mesa's software OpenGL), and the
# CPU time of the whole process (every thread, the OpenGL driver's too) over a stretch of quiet time
# is read from /proc, as a share of one core. Cases: the design and the animation workspace, with the
# service, and the design workspace without it (no ticker, no co-edit). Target: at most 3 %.
#
# Usage: bench/app/idle.sh [--seconds S] [--runs N] [--baseline EXE] [build dir, default build/bench]
# --baseline names a bench_idlewindow of an earlier build, measured in the same run, alternating.
# The build dir needs bin/bench_idlewindow.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds=60
runs=2
build=""
baseline=""
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    *) build="$1"; shift ;;
    esac
done
build="${build:-$root/build/bench}"
program="$build/bin/bench_idlewindow"
for exe in "$program" ${baseline:+"$baseline"}; do
    [ -x "$exe" ] || { echo "error: no $exe; build the target bench_idlewindow" >&2; exit 2; }
done

source "$root/bench/app/benchdisplay.sh"
bench_display_start idle ORVANE_IDLE_KEEP
ticks=$(getconf CLK_TCK)

# utime + stime of process $1, in clock ticks.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

# Starts $1 with arguments $3..., waits until it says it is ready, lets it settle for 10 s, then prints
# its CPU share of one core over $seconds.
measure() {
    local exe="$1" log="$2"
    shift 2
    "$exe" "$@" >"$log" 2>&1 &
    child=$!
    for _ in $(seq 1 1200); do
        grep -q "^IDLE_READY" "$log" && break
        kill -0 "$child" 2>/dev/null || break
        sleep 0.05
    done
    grep -q "^IDLE_READY" "$log" || { echo "error: $exe never got ready; its output:" >&2; cat "$log" >&2; exit 1; }
    sleep 10
    local before after
    before=$(cpu_ticks "$child")
    sleep "$seconds"
    after=$(cpu_ticks "$child")
    kill "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
    child=""
    awk -v t=$((after - before)) -v hz="$ticks" -v s="$seconds" 'BEGIN { printf "%.1f\n", 100 * t / hz / s }'
}

labels="program"
[ -n "$baseline" ] && labels="program baseline"
cases="design animation no-service"
echo "load before: $(cat /proc/loadavg); ${seconds} s per measurement"
for i in $(seq 1 "$runs"); do
    order="$labels"
    [ -n "$baseline" ] && [ $((i % 2)) -eq 0 ] && order="baseline program"
    for what in $cases; do
        for which in $order; do
            exe="$program"
            [ "$which" = baseline ] && exe="$baseline"
            case "$what" in
            design) args=(--workspace design) ;;
            animation) args=(--workspace animation) ;;
            no-service) args=(--workspace design --no-service) ;;
            esac
            share=$(measure "$exe" "$work/$which-$what-$i.log" "${args[@]}")
            printf 'run %d %-8s %-10s %5s %% of a core  [load %s]\n' "$i" "$which" "$what" "$share" "$(cut -d' ' -f1-3 /proc/loadavg)"
            echo "$what $share" >>"$work/$which.txt"
        done
    done
done
for which in $labels; do
    for what in $cases; do
        awk -v which="$which" -v what="$what" '$1 == what { v[++n] = $2 } END {
            if (n == 0) exit
            lo = v[1]; hi = v[1]; s = 0
            for (i = 1; i <= n; ++i) { s += v[i]; if (v[i] < lo) lo = v[i]; if (v[i] > hi) hi = v[i] }
            printf "%s %-10s mean %.1f %% of a core, min %.1f, max %.1f (n=%d)\n", which, what, s / n, lo, hi, n }' "$work/$which.txt"
    done
done
echo "load after: $(cat /proc/loadavg)"
