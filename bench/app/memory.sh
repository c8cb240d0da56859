#!/usr/bin/env bash
# Memory the program keeps after a large project goes, measured from outside in the real program (a
# release build, its own heap settings) on an X server of its own (Xvfb 1600x900, Mesa's software
# OpenGL). Resident memory (VmRSS) is read from /proc once the window has settled after each step:
#   fresh            a start, nothing opened
#   fresh+small      a start that opened the small project (10,000 lamps)
#   1M, then New     a start that opened 1,000,000 lamps (lines of 1,000), then File > New
#   1M, then small   the same, then the small project opened over it
#   lines, small     a start that opened 1,000,000 lines of two lamps each (2,000,000 lines of one
#                   lamp pass the 512 MiB limit of the project index), then the small project
# Target: after New within 100 MB of "fresh", after a small project within 100 MB of "fresh+small".
# Projects are opened through the Open command and the file dialog, typed by xdotool, as
# bench/app/startup.sh does; the program's stall probe tells when an open's progress dialog went.
#
# Usage: bench/app/memory.sh [--runs N] [--baseline EXE] [--program EXE] [build dir, default build/bench]
# --baseline names a second build (an earlier one) measured in the same run, alternating with it.
# The build dir needs bin/orvane and bin/bench_writeproject.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs=3
build=""
program=""
baseline=""
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    *) build="$1"; shift ;;
    esac
done
build="${build:-$root/build/bench}"
program="${program:-$build/bin/orvane}"
writer="$build/bin/bench_writeproject"
for exe in "$program" "$writer" ${baseline:+"$baseline"}; do
    [ -x "$exe" ] || { echo "error: no $exe; build the targets orvane and bench_writeproject in $build" >&2; exit 2; }
done
command -v xdotool >/dev/null || { echo "error: needs xdotool (apt-get install xdotool)" >&2; exit 2; }

source "$root/bench/app/benchdisplay.sh"
bench_display_start memory ORVANE_MEMORY_KEEP
export ORVANE_STALL_PROBE=1

now_us() { local t="$EPOCHREALTIME"; echo "${t/./}"; }
rss_mb() { awk '/^VmRSS:/ { printf "%d\n", $2 / 1024 }' "/proc/$child/status"; }

echo "writing the projects ..."
"$writer" "$work/small.vqx" 10000 >/dev/null
"$writer" "$work/million.vqx" 1000000 >/dev/null
"$writer" "$work/lines.vqx" 2000000 2 >/dev/null

launch() {
    log="$1"
    shift
    XDG_CACHE_HOME="$work/cache-$(basename "$log" .log)" "$@" >"$log" 2>&1 &
    child=$!
    for _ in $(seq 1 600); do
        grep -q "^ORVANE_STALL first_paint" "$log" 2>/dev/null && break
        sleep 0.05
    done
    grep -q "^ORVANE_STALL first_paint" "$log" || { echo "error: the program never painted" >&2; cat "$log" >&2; exit 1; }
    sleep 3
    main=""
    for _ in $(seq 1 200); do
        main="$(xdotool search --onlyvisible --pid "$child" 2>/dev/null | head -1)" && [ -n "$main" ] && break
        sleep 0.05
    done
    [ -n "$main" ] || { echo "error: no window of the program" >&2; exit 1; }
}

stop_child() {
    kill "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
    child=""
}

# Opens $1 through the Open command and the file dialog; returns 3 s after its progress dialog went.
open_file() {
    local file="$1" shown accepted dialog=""
    xdotool windowfocus --sync "$main"
    shown=$(grep -c window_shown "$log" || true)
    xdotool key ctrl+o
    for _ in $(seq 1 200); do
        [ "$(grep -c window_shown "$log" || true)" -gt "$shown" ] && break
        sleep 0.05
    done
    for _ in $(seq 1 200); do
        for candidate in $(xdotool search --onlyvisible --pid "$child" 2>/dev/null); do
            [ "$candidate" != "$main" ] && dialog="$candidate"
        done
        [ -n "$dialog" ] && break
        sleep 0.05
    done
    [ -n "$dialog" ] || { echo "error: the Open command showed no file dialog" >&2; exit 1; }
    xdotool windowfocus --sync "$dialog"
    sleep 0.5
    xdotool type --delay 2 "$file"
    sleep 0.3
    accepted="$(now_us)"
    xdotool key Return
    for _ in $(seq 1 2400); do
        sleep 0.1
        awk -v t="$accepted" '$1 == "ORVANE_STALL" && $2 == "window_hidden" && $3 > t && $4 ~ /Progress/ { found = 1 }
            END { exit !found }' "$log" && break
    done
    sleep 3
}

new_project() {
    xdotool windowfocus --sync "$main"
    xdotool key ctrl+n
    sleep 4
}

labels="program"
[ -n "$baseline" ] && labels="program baseline"
echo "load before: $(cat /proc/loadavg)"
for i in $(seq 1 "$runs"); do
    order="$labels"
    [ -n "$baseline" ] && [ $((i % 2)) -eq 0 ] && order="baseline program"
    for which in $order; do
        exe="$program"
        [ "$which" = baseline ] && exe="$baseline"
        launch "$work/$which-fresh-$i.log" "$exe"
        fresh=$(rss_mb)
        open_file "$work/small.vqx"
        freshSmall=$(rss_mb)
        stop_child

        launch "$work/$which-million-$i.log" "$exe"
        open_file "$work/million.vqx"
        million=$(rss_mb)
        new_project
        afterNew=$(rss_mb)
        open_file "$work/small.vqx"
        millionSmall=$(rss_mb)
        stop_child

        launch "$work/$which-lines-$i.log" "$exe"
        open_file "$work/lines.vqx"
        lines=$(rss_mb)
        open_file "$work/small.vqx"
        linesSmall=$(rss_mb)
        stop_child

        printf 'run %d %-8s MB: fresh %d, fresh+small %d | 1M open %d, then New %d (+%d over fresh), then small %d (+%d over fresh+small) | 1M lines open %d, then small %d (+%d over fresh+small)  [load %s]\n' \
            "$i" "$which" "$fresh" "$freshSmall" "$million" "$afterNew" $((afterNew - fresh)) "$millionSmall" \
            $((millionSmall - freshSmall)) "$lines" "$linesSmall" $((linesSmall - freshSmall)) "$(cut -d' ' -f1-3 /proc/loadavg)"
        echo "$fresh $freshSmall $afterNew $millionSmall $linesSmall" >>"$work/$which.txt"
    done
done
for which in $labels; do
    awk -v which="$which" '{ f += $1; fs += $2; n1 += $3 - $1; s1 += $4 - $2; s2 += $5 - $2; ++count }
        END { printf "%s mean over %d runs: fresh %.0f MB, fresh+small %.0f MB; after New from 1M +%.0f MB over fresh; small after 1M +%.0f MB, small after 1M lines +%.0f MB over fresh+small\n",
              which, count, f / count, fs / count, n1 / count, s1 / count, s2 / count }' "$work/$which.txt"
done
echo "load after: $(cat /proc/loadavg)"
