#!/usr/bin/env bash
# What an idle window costs: the program's main window (bench_idlewindow: the real window, signed in
# to the loopback double of the cloud service, the header's announcements scrolling, a co-edit with a
# peer open, or a caret blinking in a text field) is left alone on an X server of its own (Xvfb
# 1600x900, Mesa's software OpenGL), and the CPU time of every thread of the process over a stretch
# of quiet time is read from /proc (/proc/PID/task/*/stat), as a share of one core, with the threads
# that took most named, and how often a second the GUI thread was woken (its context switches: a
# timer firing, a reply or event of the X server, work posted to it). Target: at most 3 % per case.
#
# Cases (all by default; --cases picks some, comma-separated):
#   design-coedit      signed in, the ticker scrolling, a co-edit open, design workspace
#   design-ticker      signed in, the ticker scrolling, no co-edit, design workspace
#   design-signedin    signed in, nothing announced (no ticker), no co-edit, design workspace: the
#                      ticker alone costs design-ticker minus this (target: at most 1 % of a core)
#   animation-coedit   the same in the animation workspace
#   animation-ticker
#   caret-command      no service: the caret blinking in the command line ("Command:" field)
#   caret-properties   no service: the caret blinking in a text field of the properties panel
#   no-service         no service, nothing with the focus
#
# Usage: bench/app/idle.sh [--seconds S] [--runs N] [--cases LIST] [--baseline EXE] [build dir]
# --seconds: the quiet stretch measured per case (default 300, five minutes); --runs: rounds (1).
# --baseline names a bench_idlewindow of an earlier build, measured in the same run, alternating.
# The build dir (default build/bench) needs bin/bench_idlewindow.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds=300
runs=1
build=""
baseline=""
cases="design-coedit design-ticker design-signedin animation-coedit animation-ticker caret-command caret-properties no-service"
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    --cases) cases="${2//,/ }"; shift 2 ;;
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

# One line per thread of process $1: "tid ticks name" (ticks: utime + stime).
thread_ticks() {
    local task tid
    for task in /proc/"$1"/task/*; do
        tid="${task##*/}"
        awk -v tid="$tid" -v name="$(cat "$task/comm" 2>/dev/null || echo '?')" \
            '{ sub(/^.*\) /, ""); printf "%s %d %s\n", tid, $12 + $13, name }' "$task/stat" 2>/dev/null || true
    done
}

# utime + stime of process $1 as a whole (threads gone since included), in clock ticks.
process_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

# How often the GUI thread of process $1 (its first thread) has been put to sleep and woken so far:
# its context switches, voluntary and not.
gui_switches() { awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "/proc/$1/task/$1/status"; }

# Starts $1 with arguments $3..., waits until it says it is ready, lets it settle for 10 s, then
# prints "<threads summed %> <process %> <GUI thread wake-ups a second> <top threads>" over $seconds.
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
    local first last
    thread_ticks "$child" >"$log.threads-before"
    first=$(process_ticks "$child")
    local switches
    switches=$(gui_switches "$child")
    sleep "$seconds"
    thread_ticks "$child" >"$log.threads-after"
    last=$(process_ticks "$child")
    switches=$(($(gui_switches "$child") - switches))
    kill "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
    child=""
    # Per thread alive at the end: its ticks since the start (all of them for a thread begun since).
    awk -v hz="$ticks" -v s="$seconds" -v whole=$((last - first)) -v switches="$switches" '
        NR == FNR { start[$1] = $2; next }
        {
            name = $3; for (i = 4; i <= NF; ++i) name = name " " $i
            d = $2 - (($1 in start) ? start[$1] : 0); sum += d
            byName[name] += d
        }
        END {
            n = 0; for (k in byName) if (byName[k] > 0) names[++n] = k
            for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j)
                if (byName[names[j]] > byName[names[i]]) { t = names[i]; names[i] = names[j]; names[j] = t }
            top = ""
            for (i = 1; i <= n && i <= 3; ++i)
                top = top sprintf("%s%s %.1f", (i > 1 ? ", " : ""), names[i], 100 * byName[names[i]] / hz / s)
            printf "%.1f %.1f %.1f %s\n", 100 * sum / hz / s, 100 * whole / hz / s, switches / s, (top == "" ? "-" : top)
        }' "$log.threads-before" "$log.threads-after"
}

labels="program"
[ -n "$baseline" ] && labels="program baseline"
echo "load before: $(cat /proc/loadavg); ${seconds} s per measurement"
printf '%-4s %-8s %-17s %8s %8s %8s  %s\n' run build case threads process "GUI/s" "top threads (% of a core)"
for i in $(seq 1 "$runs"); do
    order="$labels"
    [ -n "$baseline" ] && [ $((i % 2)) -eq 0 ] && order="baseline program"
    for what in $cases; do
        for which in $order; do
            exe="$program"
            [ "$which" = baseline ] && exe="$baseline"
            case "$what" in
            design-coedit) args=(--workspace design) ;;
            design-ticker) args=(--workspace design --no-coedit) ;;
            design-signedin) args=(--workspace design --no-coedit --no-announcements) ;;
            animation-coedit) args=(--workspace animation) ;;
            animation-ticker) args=(--workspace animation --no-coedit) ;;
            caret-command) args=(--workspace design --no-service --focus command) ;;
            caret-properties) args=(--workspace design --no-service --focus properties) ;;
            no-service) args=(--workspace design --no-service) ;;
            *) echo "error: no case $what" >&2; exit 2 ;;
            esac
            result=$(measure "$exe" "$work/$which-$what-$i.log" "${args[@]}")
            read -r threads whole wakeups top <<<"$result"
            printf '%-4s %-8s %-17s %7s%% %7s%% %8s  %s  [load %s]\n' "$i" "$which" "$what" "$threads" "$whole" "$wakeups" "$top" \
                "$(cut -d' ' -f1-3 /proc/loadavg)"
            echo "$what $threads" >>"$work/$which.txt"
        done
    done
done
echo
echo "CPU of all threads, % of one core (target at most 3):"
for what in $cases; do
    line=$(printf '%-17s' "$what")
    for which in $labels; do
        line+=$(awk -v which="$which" -v what="$what" '$1 == what { v[++n] = $2 } END {
            if (n == 0) { printf "  %s -", which; exit }
            lo = v[1]; hi = v[1]; s = 0
            for (i = 1; i <= n; ++i) { s += v[i]; if (v[i] < lo) lo = v[i]; if (v[i] > hi) hi = v[i] }
            printf "  %s %.1f (min %.1f, max %.1f, n=%d)", which, s / n, lo, hi, n }' "$work/$which.txt")
    done
    echo "$line"
done
for which in $labels; do
    awk -v which="$which" '$1 == "design-ticker" { t += $2; nt++ } $1 == "design-signedin" { s += $2; ns++ }
        END { if (nt && ns) printf "the ticker alone (design-ticker - design-signedin), %s: %.2f %% of a core (target at most 1)\n",
                  which, t / nt - s / ns }' "$work/$which.txt"
done
echo "load after: $(cat /proc/loadavg)"
