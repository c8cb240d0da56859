#!/usr/bin/env bash
# Start-up and the end of an open, measured from outside in the real program (a release build) on an
# X server of its own (Xvfb 1600x900, Mesa's software OpenGL), through the program's stall probe
# (ORVANE_STALL_PROBE: a 2 ms timer on the GUI thread that reports every wait over 10 ms).
#
# Start-up: the program and an empty Qt window (bench_emptywindow) are started in turn, N times
# each, and each start gives
#   first paint  the time from the launch until the window was first drawn, and
#   usable       the end of the last GUI stall over 50 ms within 3 s of the first paint (the first
#                paint when there is none): from then on input waits less than 50 ms.
# Open (with --open): the program is started, left to settle, and a project file is opened through
# its Open command and file dialog (typed by xdotool); the longest wait for input from the dialog's
# acceptance until the window has settled is reported, and where it fell, and the longest after the
# open's progress dialog went (the swap and the first picture), and how long the open took until that
# dialog went (the read and the scene's build). Without a file given, bench_writeproject
# writes a wired design of each size of --sizes with the program's own writer first, and the summary
# has a row per size, cache and build.
# Select-all (with --select-all, instead of start-up and the open's figures): after the open has
# settled, a rubber band is dragged over the whole canvas (the fitted design) with the Select tool,
# then a click on empty canvas beside the design clears the selection; the longest wait for input
# while dragging, from the release until the window has settled, and from the click until it has
# settled are reported; between the two, the selection is cleared by Esc and the band dragged again, and
# the Esc is reported too. A screenshot before and after each (canvasshot.py) tells from the lamps'
# pixels whether every lamp turned selected (none left in the lamps' colour, white ones shown) and back
# (none white and no halo), whatever the design's density. With --zoom-in N the band and the click come after
# N wheel notches in over the canvas's middle (each x1.2), so that the lamps are larger on the screen
# than fitted (their halos then drawn as rings around each lamp); the band selects those in view, the
# pixels are counted 16 pixels in from the canvas's edges, and the click needs an empty margin beside or
# above the design.
# Gestures (with --gestures, instead of start-up and the open's figures): after the open has settled,
# a lamp near the design's middle is pressed (selecting it), dragged in 8 steps and released (the move
# asked of the document), then another lamp near the middle the same way back; the longest wait of the
# first press, its drag's steps and its release, and the same of the second, are reported, and the
# first of each as a ratio to the second.
# A fit beside each: every open, select-all and gesture run also measures, in the same program and on
# the same design, a whole picture of it: a wheel notch out over the canvas's middle, then the key F
# (fit to content), whose wait is "fit" (the mean of one before and one after the gestures, where
# there are two). With --fits N each of those is the median of N fits in turn, so that one fit slowed
# by another program does not decide a run's ratio. Each wait is reported beside it and as a ratio to
# it (x1.00 = one fit), so that a loaded machine slows both alike. The probe reports waits over 4 ms
# here, so that a small design's fit is measured too.
# GUI-thread CPU: the probe's wait lines also say how long the GUI thread ran in each wait; the select,
# Esc, click and gesture figures are given a second time as that time summed over the waits (from the
# input until settled) over the fit's, which the machine's load does not change. A build whose probe
# does not say it shows "-" there. That sum leaves out every wait under the probe's 4 ms, so the gestures
# are given a third time (their own table) in the GUI thread's exact processor time from the kernel:
# its schedstat's run time (ns) read by the bench at each window's start and end (the press, the
# drag's steps, from the release until settled, and each fit from F until settled), less what the
# idle program's GUI thread runs in that long (its probe's ticks and timers), at the mean of the rates
# measured over a second of the same run in which nothing is done before and after each fit and each
# drag (so that a rate drifting with the machine's load is met halfway). What remains is the work of
# the gesture itself, however short its waits were.
# Open's progress: the longest wait while the open's progress dialog showed and how many passed 50 ms.
# After the open: the memory the program holds and its processor time in a second idle, once the open
# has settled and 4 s after its progress dialog went, when what the open leaves for later has run (the
# file dialog goes a second after the Return, and where a large project was replaced, freed memory
# goes back to the system two seconds after the swap). With ORVANE_STARTUP_KEEP the program's
# /proc smaps of that moment are kept beside each log.
# At once (--open-at-once, with --open): the Open command is given as soon as the window has first
# painted, and the file's name typed and accepted without the pauses a person makes (faster than one
# could), instead of 2.5 s after: the open then may begin before the canvas has its OpenGL context
# (made on a worker at start-up). Each open's line tells whether the canvas had it at the Return.
# Caches (--cache): with an empty cache every start has one of its own, as a first start has: the
# OpenGL driver keeps the code it made for a drawing there (and Qt its shader programs), and a start
# after another would find it. With a kept cache each build keeps one across its starts, which an
# unreported start of each size fills first.
#
# Usage: bench/app/startup.sh [--runs N] [--open [FILE]] [--open-at-once] [--select-all [--zoom-in N]] [--gestures] [--fits N]
#                             [--no-startup] [--program EXE]
#                             [--startup-env VAR=VALUE]
#                             [--baseline EXE] [--sizes "N ..."] [--cache empty|kept|both]
#                             [build dir, default build/bench]
# --startup-env starts the program a second way in every start-up run, with VAR=VALUE in its environment
#   (reported as "variant"), e.g. ORVANE_DRIVER_WARMUP=0 for a start without the driver's warm-up, or
#   ORVANE_CANVAS_CONTEXT_WORKER=0 for one whose canvas makes its context and drawing code at its
#   first paint, on the GUI thread.
# --fits N measures each fit beside a wait N times and takes the median (default 1).
# --program names another build of the program (an earlier one, as a baseline) than the build dir's.
# --baseline names a second build whose opens alternate with the program's (open and select-all runs).
# --sizes lists the lamps of the designs written (default 1000 10000 100000 1000000 for opens, 10000
#   100000 1000000 for select-all and gestures); --cache defaults to both for opens and to empty for
#   select-all and gestures.
# The build dir needs bin/orvane, bin/bench_emptywindow and bin/bench_writeproject, for example:
#   ORVANE_BENCH_BUILD=build/bench scripts/bench && cmake --build build/bench --target orvane
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs=10
open=""
openFile=""
startup=1
build=""
program=""
baseline=""
selectAll=""
openAtOnce=""
zoomIn=0
fits=1
gestures=""
sizes=""
caches=""
startupEnv=""
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --open)
        open=1
        shift
        if [ $# -gt 0 ] && [ "${1#--}" = "$1" ] && [ -f "$1" ]; then openFile="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; shift; fi
        ;;
    --select-all) selectAll=1; open=1; startup=""; shift ;;
    --open-at-once) openAtOnce=1; shift ;;
    --zoom-in) zoomIn="$2"; shift 2 ;;
    --fits) fits="$2"; shift 2 ;;
    --gestures) gestures=1; open=1; startup=""; shift ;;
    --no-startup) startup=""; shift ;;
    --startup-env) startupEnv="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    --sizes) sizes="${2//,/ }"; shift 2 ;;
    --cache)
        case "$2" in
        empty | kept) caches="$2" ;;
        both) caches="empty kept" ;;
        *) echo "error: --cache takes empty, kept or both" >&2; exit 2 ;;
        esac
        shift 2
        ;;
    *) build="$1"; shift ;;
    esac
done
case "$fits" in '' | *[!0-9]* | 0) echo "error: --fits takes a count of 1 or more" >&2; exit 2 ;; esac
build="${build:-$root/build/bench}"
program="${program:-$build/bin/orvane}"
empty="$build/bin/bench_emptywindow"
writer="$build/bin/bench_writeproject"
for exe in "$program" "$empty" ${baseline:+"$baseline"}; do
    [ -x "$exe" ] || { echo "error: no $exe; build the targets orvane and bench_emptywindow in $build" >&2; exit 2; }
done
if [ -n "$open" ] && ! command -v xdotool >/dev/null; then
    echo "error: --open needs xdotool (apt-get install xdotool)" >&2
    exit 2
fi
if [ -n "$open" ] && ! command -v xwd >/dev/null; then
    echo "error: --open, --select-all and --gestures need xwd (apt-get install x11-apps)" >&2
    exit 2
fi

source "$root/bench/app/benchdisplay.sh"
bench_display_start startup ORVANE_STARTUP_KEEP
# Waits over 4 ms are reported: a fit of a small design takes a few.
export ORVANE_STALL_PROBE=4

now_us() { local t="$EPOCHREALTIME"; echo "${t/./}"; }

# Starts "$@" with its probe lines going to $log; sets $child and $launched (µs since the epoch).
launch() {
    log="$1"
    shift
    launched="$(now_us)"
    XDG_CACHE_HOME="${keptCache:-$work/cache-$(basename "$log" .log)}" "$@" >"$log" 2>&1 &
    child=$!
}

stop_child() {
    kill "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
    child=""
}

# The probe's first paint, or nothing yet.
first_paint() { awk '$1 == "ORVANE_STALL" && $2 == "first_paint" { print $3; exit }' "$1" 2>/dev/null; }

# Waits until the window has been drawn and then `after` ms have passed; false after 30 s without it.
await_paint() {
    local log="$1" after="$2" paint=""
    for _ in $(seq 1 600); do
        paint="$(first_paint "$log")"
        [ -n "$paint" ] && break
        sleep 0.05
    done
    [ -n "$paint" ] || return 1
    while [ $(( $(now_us) - paint )) -lt $(( after * 1000 )) ]; do sleep 0.05; done
}

# Gives the keyboard focus to a visible window of process $1 other than the windows listed in $2 and
# prints its id; false when there is none within 10 s.
focus_new_window() {
    local pid="$1" known="$2" window=""
    for _ in {1..200}; do
        for candidate in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
            case " $known " in *" $candidate "*) ;; *) window="$candidate" ;; esac
        done
        [ -n "$window" ] && break
        sleep 0.05
    done
    [ -n "$window" ] || return 1
    xdotool windowfocus --sync "$window"
    echo "$window"
}

# Prints "<first paint ms> <usable ms>" of a log, from the launch at $2.
startup_figures() {
    awk -v launched="$2" '
        $1 != "ORVANE_STALL" { next }
        $2 == "first_paint" && paint == "" { paint = $3 }
        $2 == "stall" { ends[++count] = $3; waits[count] = $4 }
        END {
            if (paint == "") { print "none none"; exit }
            usable = paint
            for (i = 1; i <= count; ++i)
                if (waits[i] > 50000 && ends[i] >= paint && ends[i] <= paint + 3000000 && ends[i] > usable)
                    usable = ends[i]
            printf "%.0f %.0f\n", (paint - launched) / 1000, (usable - launched) / 1000
        }' "$1"
}

summary() {
    sort -n | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "no values"; exit }
        printf "median %d ms, min %d, max %d (n=%d)\n", v[int((NR + 1) / 2)], v[1], v[NR], NR }'
}

echo "load before: $(cat /proc/loadavg)"
[ -n "$selectAll" ] && [ "$zoomIn" -gt 0 ] && echo "select-all and its clearing after $zoomIn wheel notches in from the fit"
if [ -n "$startup" ]; then
    starters="program empty"
    [ -n "$startupEnv" ] && starters="program variant empty"
    for which in $starters; do : >"$work/$which.txt"; done
    for i in $(seq 1 "$runs"); do
        # In turn, and which goes first turns too.
        order="$starters"
        for _ in $(seq 2 "$i"); do order="${order#* } ${order%% *}"; done
        for which in $order; do
            exe="$program"
            [ "$which" = empty ] && exe="$empty"
            if [ "$which" = variant ]; then
                launch "$work/$which-$i.log" env "$startupEnv" "$exe"
            else
                launch "$work/$which-$i.log" "$exe"
            fi
            if ! await_paint "$log" 3200; then
                echo "error: $which never painted; its output:" >&2
                cat "$log" >&2
                exit 1
            fi
            stop_child
            read -r paint usable < <(startup_figures "$log" "$launched")
            echo "$paint $usable" >>"$work/$which.txt"
            printf 'run %2d %-8s first paint %5s ms  usable %5s ms\n' "$i" "$which" "$paint" "$usable"
        done
    done
    [ -n "$startupEnv" ] && echo "variant: the program with $startupEnv"
    for which in $starters; do
        echo "$(printf '%-7s' "$which") first paint: $(cut -d' ' -f1 "$work/$which.txt" | summary)"
        echo "$(printf '%-7s' "$which") usable:      $(cut -d' ' -f2 "$work/$which.txt" | summary)"
    done
    for which in $starters; do
        [ "$which" = empty ] && continue
        # Run by run: the time from the first paint until usable, and as a ratio to the empty window's
        # usable time of the same run; the usable time as a ratio to the empty window's.
        paste -d' ' "$work/$which.txt" "$work/empty.txt" |
            awk '{ printf "%d %.2f %.2f\n", $2 - $1, ($4 > 0 ? ($2 - $1) / $4 : 0), ($4 > 0 ? $2 / $4 : 0) }' >"$work/ratios-$which.txt"
        echo "$which usable after its first paint: $(cut -d' ' -f1 "$work/ratios-$which.txt" | summary)"
        for column in 2 3; do
            label="after its first paint / empty usable"
            [ "$column" = 3 ] && label="usable / empty usable"
            echo "$which $label (run by run): $(cut -d' ' -f"$column" "$work/ratios-$which.txt" | sort -n | awk '{ v[NR] = $1 } END {
                printf "median x%.2f, min x%.2f, max x%.2f\n", v[int((NR + 1) / 2)], v[1], v[NR] }')"
        done
        echo "$which starts not usable within 1 s: $(awk '$2 > 1000 { n++ } END { print n + 0 }' "$work/$which.txt") of $runs"
    done
    echo "load after start-up runs: $(cat /proc/loadavg)"
fi

if [ -n "$open" ]; then
    keptCache=""
    # The designs opened, as "<lamps> <file>" lines: the file given, or one written per size.
    : >"$work/designs.txt"
    if [ -n "$openFile" ]; then
        echo "file $openFile" >>"$work/designs.txt"
    else
        [ -x "$writer" ] || { echo "error: no $writer; build the target bench_writeproject" >&2; exit 2; }
        if [ -z "$sizes" ]; then
            sizes="1000 10000 100000 1000000"
            [ -n "$selectAll$gestures" ] && sizes="10000 100000 1000000"
        fi
        # In a folder of their own: the file dialog shows the folder and follows its changes, and the
        # logs written here meanwhile (the probe's lines, several a second) had it look them up again
        # and again, waits of the bench's own making.
        mkdir -p "$work/designs"
        for size in $sizes; do
            "$writer" "$work/designs/lamps-$size.vqx" "$size" >/dev/null
            echo "$size $work/designs/lamps-$size.vqx" >>"$work/designs.txt"
        done
    fi
    if [ -z "$caches" ]; then
        caches="empty kept"
        [ -n "$selectAll$gestures" ] && caches="empty"
    fi
    # Starts program $1 (its log named after $2 and run $3) and opens $openFile through the Open command
    # and the file dialog; returns once the open has settled: the open's progress dialog has come and
    # gone (the file dialog went before it), and no wait over 50 ms for 2 s. Sets $accepted (the Return
    # that accepted the dialog) and $main (the program's window).
    start_and_open() {
        local exe="$1" which="$2" i="$3"
        launch "$work/open-$which-$series-$i.log" "$exe"
        await_paint "$log" "$([ -n "$openAtOnce" ] && echo 0 || echo 2500)" || { echo "error: the program never painted" >&2; cat "$log" >&2; exit 1; }
        shown=$(grep -c window_shown "$log" || true)
        # No window manager gives the window the keyboard: it is given it here, then the file dialog.
        main="$(focus_new_window "$child" "")" || { echo "error: no window of the program to type into" >&2; exit 1; }
        xdotool mousemove 700 450
        xdotool key ctrl+o
        for _ in {1..200}; do
            [ "$(grep -c window_shown "$log" || true)" -gt "$shown" ] && break
            sleep 0.05
        done
        focus_new_window "$child" "$main" >/dev/null || { echo "error: the Open command showed no file dialog" >&2; exit 1; }
        [ -n "$openAtOnce" ] || sleep 0.5
        xdotool type --delay 2 "$openFile"
        [ -n "$openAtOnce" ] || sleep 0.3
        accepted="$(now_us)"
        xdotool key Return
        for _ in $(seq 1 1200); do
            sleep 0.1
            hid=$(awk -v t="$accepted" '$1 == "ORVANE_STALL" && $2 == "window_hidden" && $3 > t && $4 ~ /Progress/ { h = $3 } END { printf "%.0f\n", h + 0 }' "$log")
            last=$(awk '$1 == "ORVANE_STALL" && $2 == "stall" && $4 > 50000 { t = $3 } END { printf "%.0f\n", t + 0 }' "$log")
            [ "$hid" -gt 0 ] && [ $(( $(now_us) - hid )) -gt 2000000 ] && [ $(( $(now_us) - last )) -gt 2000000 ] && break
        done
    }
    # The longest wait of the log ending in (from, to] (µs since the epoch), and the waits over 50 ms
    # as ms@ms from `from`: "<longest ms> <list>".
    waits_in() {
        awk -v from="$2" -v to="$3" '
            $1 == "ORVANE_STALL" && $2 == "stall" && $3 > from && $3 <= to {
                if ($4 > longest) longest = $4
                if ($4 > 50000) list = list sprintf(" %.0f@%.0f", $4 / 1000, ($3 - from) / 1000)
            }
            END { printf "%d%s\n", longest / 1000, list }' "$1"
    }
    # The GUI thread's processor time in the waits of the log ending in (from, to], summed (ms, one
    # decimal), or "-" when the probe does not report it.
    cpu_in() {
        awk -v from="$2" -v to="$3" '
            $1 == "ORVANE_STALL" && $2 == "stall" && NF >= 5 { reported = 1 }
            $1 == "ORVANE_STALL" && $2 == "stall" && $3 > from && $3 <= to { ran += $5 }
            END { if (reported) printf "%.1f\n", ran / 1000; else print "-" }' "$1"
    }
    # Sets $mark to "<ns> <µs>": the processor time the program's GUI thread (its main thread) has run
    # (the first of its schedstat's figures, which the kernel keeps exact) and the time now. Without
    # a subshell, so that the bench's own forks do not fall between the two.
    gui_mark() {
        local ran _ t
        read -r ran _ <"/proc/$child/task/$child/schedstat"
        t="$EPOCHREALTIME"
        mark="$ran ${t/./}"
    }
    # The GUI thread's processor time from mark $1 to mark $2 less the idle rate $3 (ns per ms) over that
    # time: ms with two decimals; with no rate, "-", and with rate "idle", the rate itself.
    gui_cpu_between() {
        [ -n "$3" ] || { echo -; return; }
        awk -v a="$1" -v b="$2" -v rate="$3" 'BEGIN { split(a, x, " "); split(b, y, " ")
            if (rate == "idle") printf "%.1f\n", (y[1] - x[1]) / ((y[2] - x[2]) / 1000)
            else printf "%.2f\n", ((y[1] - x[1]) - rate * (y[2] - x[2]) / 1000) / 1000000 }'
    }
    # The GUI thread's processor time in a second of the same program left idle, in ns per ms: what its
    # probe's ticks and timers run whatever the gesture.
    idle_rate() {
        local m0
        gui_mark
        m0="$mark"
        sleep 1
        gui_mark
        gui_cpu_between "$m0" "$mark" idle
    }
    # The mean of two idle rates.
    mean_rate() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f\n", (a + b) / 2 }'; }
    # Waits until input has waited no more than 50 ms for 2 s since $2 (at most 20 s).
    await_quiet() {
        local log="$1" since="$2" last
        for _ in {1..200}; do
            sleep 0.1
            last=$(awk -v s="$since" '$1 == "ORVANE_STALL" && $2 == "stall" && $3 > s && $4 > 50000 { t = $3 } END { printf "%.0f\n", t + 0 }' "$log")
            [ "$last" -gt "$since" ] || last="$since"
            [ $(( $(now_us) - last )) -gt 2000000 ] && break
        done
    }
    # The canvas, the design on it and how many of the design's pixels show the lamps' colour, white and
    # the halo's blue on the screen now, and a lamp's pixel near the design's middle (canvasshot.py; its
    # arguments after the screenshot's):
    # "canvas X0 Y0 X1 Y1 design X0 Y0 X1 Y1 lamp R,G,B LAMPS white WHITE halo HALO near X Y".
    canvas_shot() {
        xwd -root -silent >"$work/shot.xwd"
        /usr/bin/python3 "$root/bench/app/canvasshot.py" "$work/shot.xwd" "$@"
    }
    # A whole picture of the fitted design: a wheel notch out over the canvas's middle ($1 $2), a whole
    # picture of its own, then F (fit to content), which draws the design whole as it was opened.
    # Prints the longest wait from F until the window has settled (ms), the GUI thread's processor
    # time in the waits (ms, or "-") and its exact processor time from F until settled less its idle
    # rate (ms, gui_cpu_between; measured for gestures only, "-" otherwise); with --fits N, the median
    # of each over N such fits in turn.
    measure_fit() {
        local x="$1" y="$2" since pressed k m0 rate=""
        xdotool mousemove "$x" "$y"
        sleep 0.2
        [ -z "$gestures" ] || rate="$(idle_rate)"
        for k in $(seq 1 "$fits"); do
            since="$(now_us)"
            xdotool click 5
            await_quiet "$log" "$since"
            # The key goes to the window with the keyboard: after the file dialog and the progress
            # dialog went (there is no window manager), no window may have it.
            xdotool windowfocus --sync "$main"
            gui_mark
            m0="$mark"
            pressed="$(now_us)"
            xdotool key f
            await_quiet "$log" "$pressed"
            gui_mark
            k="$(now_us)"
            local m1="$mark" exact="-"
            if [ -n "$rate" ]; then
                local after
                after="$(idle_rate)"
                exact="$(gui_cpu_between "$m0" "$m1" "$(mean_rate "$rate" "$after")")"
                rate="$after"
            fi
            echo "$(waits_in "$log" "$pressed" "$k" | cut -d' ' -f1) $(cpu_in "$log" "$pressed" "$k") $exact"
        done >"$work/fits.txt"
        local column
        for column in 1 2 3; do
            cut -d' ' -f"$column" "$work/fits.txt" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
        done | paste -sd' '
    }
    # $1 as a ratio to the fit $2: "x1.23", or "-" without a fit.
    ratio() { awk -v w="$1" -v f="$2" 'BEGIN { if (f > 0 && w != "-") printf "x%.2f\n", w / f; else print "-" }'; }
    # The mean of two fits' "<wall> <cpu> <exact cpu>": "<wall> <cpu> <exact cpu>".
    mean_fit() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " ")
        printf "%d %s %s\n", (x[1] + y[1]) / 2, (x[2] == "-" || y[2] == "-" ? "-" : sprintf("%.1f", (x[2] + y[2]) / 2)),
            (x[3] == "" || x[3] == "-" || y[3] == "" || y[3] == "-" ? "-" : sprintf("%.2f", (x[3] + y[3]) / 2)) }'; }
    # The canvas's middle from a canvas_shot line.
    shot_middle() { awk '{ printf "%d %d\n", ($2 + $4) / 2, ($3 + $5) / 2 }' <<<"$1"; }
    # The memory the program holds (VmRSS, MB) and the processor time it spends in a second left idle
    # (ms), once the open has settled and what it left for later has run: "<MB> <ms>".
    memory_and_idle() {
        local rss ticks0 ticks1
        rss=$(awk '$1 == "VmRSS:" { printf "%d", $2 / 1024 }' "/proc/$child/status")
        [ -z "${ORVANE_STARTUP_KEEP:-}" ] || cat "/proc/$child/smaps" >"${log%.log}.smaps"
        ticks0=$(awk '{ print $14 + $15 }' "/proc/$child/stat")
        sleep 1
        ticks1=$(awk '{ print $14 + $15 }' "/proc/$child/stat")
        echo "$rss $(( (ticks1 - ticks0) * 1000 / $(getconf CLK_TCK) ))"
    }
    # One open with program $1, reported as $2 in run $3: the open's waits, then a fit.
    open_once() {
        local which="$2" i="$3" settled shot fit held
        start_and_open "$@"
        settled="$(now_us)"
        while [ $(( $(now_us) - hid )) -lt 4000000 ]; do sleep 0.1; done
        held="$(memory_and_idle)"
        shot="$(canvas_shot)" || { echo "error: no canvas with a design on the screen: $shot" >&2; exit 1; }
        fit="$(measure_fit $(shot_middle "$shot") | cut -d' ' -f1)"
        stop_child
        echo "$series run $(printf '%2d' "$i") $(printf '%-8s' "$which") after the open: memory $(cut -d' ' -f1 <<<"$held") MB, idle $(cut -d' ' -f2 <<<"$held") ms of processor in 1 s"
        awk -v t="$accepted" -v until="$settled" -v run="$i" -v which="$which" -v series="$series" -v fit="$fit" '
            # The canvas says which renderer it has once it has OpenGL: before any probe line after
            # the Return, it had it when the open began.
            /Orvane OpenGL renderer:/ && gl == "" { gl = (afterReturn ? "no" : "yes") }
            $1 == "ORVANE_STALL" && $3 > t { afterReturn = 1 }
            $1 != "ORVANE_STALL" || $3 > until { next }
            $2 == "window_shown" && $3 > t && $4 ~ /Progress/ && shown == "" { shown = $3 }
            $2 == "window_hidden" && $3 > t && $4 ~ /Progress/ { hid = $3 }
            $2 == "stall" && $3 > t {
                if ($4 > longest) { longest = $4; at = $3 }
                if (hid != "" && $4 > afterHidden) afterHidden = $4
                if (shown != "" && hid == "") {
                    if ($4 > inDialog) inDialog = $4
                    if ($4 > 50000) overInDialog++
                }
                if ($4 > 50000) list = list sprintf(" %.0f@%.0f", $4 / 1000, ($3 - t) / 1000)
            }
            END {
                if (gl == "") gl = "no"
                printf "%s run %2d %-8s open: %.0f ms until the progress dialog hid; longest wait %d ms (ending %.0f ms after Return); after the progress dialog hid %d ms (fit %d ms, %s); while it showed %d ms, %d over 50 ms; canvas had OpenGL at the Return: %s; waits over 50 ms (ms@end):%s\n",
                    series, run, which, (hid - t) / 1000, longest / 1000, (at - t) / 1000, afterHidden / 1000, fit,
                    (fit > 0 ? sprintf("x%.2f", afterHidden / 1000 / fit) : "-"), inDialog / 1000, overInDialog, gl, list
                print longest / 1000, afterHidden / 1000, (hid - t) / 1000, fit, (fit > 0 ? afterHidden / 1000 / fit : 0), inDialog / 1000, overInDialog + 0, (gl == "no" ? 1 : 0) >> "'"$work"'/open-" which "-" series ".txt"
            }' "$log"
    }
    # One select-all and its clearing with program $1, reported as $2 in run $3: after the open has
    # settled, a fit, a rubber band from a corner of the canvas to the opposite one (pressed on empty
    # canvas with the Select tool), Esc, the band again, then a click on empty canvas beside the design,
    # then a fit again.
    # The screen before and after each tells whether every lamp turned selected and back.
    # A rubber band from a corner of the canvas ($x0 $y0 $x1 $y1) to the opposite one, in 8 steps; sets
    # $pressed and $released.
    band_over_canvas() {
        xdotool mousemove $((x0 + 3)) $((y0 + 3))
        sleep 0.3
        pressed="$(now_us)"
        xdotool mousedown 1
        for step in 1 2 3 4 5 6 7 8; do
            sleep 0.03
            xdotool mousemove $((x0 + 3 + (x1 - x0 - 6) * step / 8)) $((y0 + 3 + (y1 - y0 - 6) * step / 8))
        done
        sleep 0.03
        released="$(now_us)"
        xdotool mouseup 1
    }
    select_all_once() {
        local which="$2" i="$3" shot x0 y0 x1 y1 d0 e0 d1 e1 colour before selected cleared fit1 fit2
        start_and_open "$@"
        shot="$(canvas_shot)" || { echo "error: no canvas with a design on the screen: $shot" >&2; exit 1; }
        read -r _ x0 y0 x1 y1 _ d0 e0 d1 e1 _ colour _ <<<"$shot"
        before="$(cut -d' ' -f13,15,17 <<<"$shot")"
        fit1="$(measure_fit $(((x0 + x1) / 2)) $(((y0 + y1) / 2)))"
        # Where the pixels are counted: the canvas, or zoomed in, the canvas a margin in from its edges,
        # which lamps that the band leaves out (centred outside it) do not reach up to 26 pixels across.
        local counted="$x0 $y0 $x1 $y1"
        if [ "$zoomIn" -gt 0 ]; then
            local zoomed
            counted="$((x0 + 16)) $((y0 + 16)) $((x1 - 16)) $((y1 - 16))"
            xdotool mousemove $(((x0 + x1) / 2)) $(((y0 + y1) / 2))
            zoomed="$(now_us)"
            xdotool click --repeat "$zoomIn" --delay 100 4
            await_quiet "$log" "$zoomed"
            # The lamps' colour stays the one found fitted, where every lamp is whole pixels of it.
            shot="$(canvas_shot --lamp "$colour" --canvas $counted)" ||
                { echo "error: no design on the canvas after zooming in: $shot" >&2; exit 1; }
            read -r _ _ _ _ _ _ d0 e0 d1 e1 _ <<<"$shot"
            before="$(cut -d' ' -f13,15,17 <<<"$shot")"
        fi
        local pressed released settled escaped escEnd clicked end cx cy
        band_over_canvas
        await_quiet "$log" "$released"
        # The select's waits end here, as the clear's end before its screenshot: the screenshot's xwd,
        # the X server's copy and the pixel count take the bench's cores from the idle program, whose
        # timer then reports waits of its own.
        settled="$(now_us)"
        selected="$(canvas_shot --lamp "$colour" --canvas $counted | cut -d' ' -f13,15,17)"
        local select selectCpu band
        band="$(waits_in "$log" "$pressed" "$released")"
        select="$(waits_in "$log" "$released" "$settled")"
        selectCpu="$(cpu_in "$log" "$released" "$settled")"
        # Esc (the window's Clear Selection), then the same band again for the click's clearing.
        xdotool windowfocus --sync "$main"
        sleep 0.3
        escaped="$(now_us)"
        xdotool key Escape
        await_quiet "$log" "$escaped"
        escEnd="$(now_us)"
        local escCleared
        escCleared="$(canvas_shot --lamp "$colour" --canvas $counted | cut -d' ' -f13,15,17)"
        band_over_canvas
        await_quiet "$log" "$released"
        # In the middle of the wider empty margin, beside or above the design: no lamp within reach of
        # the click, whatever the design's shape.
        if [ $((d0 - x0)) -ge $((e0 - y0)) ]; then
            cx=$(((x0 + d0) / 2))
            cy=$(((e0 + e1) / 2))
        else
            cx=$(((d0 + d1) / 2))
            cy=$(((y0 + e0) / 2))
        fi
        xdotool mousemove "$cx" "$cy"
        sleep 0.3
        clicked="$(now_us)"
        xdotool click 1
        await_quiet "$log" "$clicked"
        end="$(now_us)"
        cleared="$(canvas_shot --lamp "$colour" --canvas $counted | cut -d' ' -f13,15,17)"
        fit2="$(measure_fit $(((x0 + x1) / 2)) $(((y0 + y1) / 2)))"
        stop_child
        local clear esc escCpu clearCpu verdict fit fitCpu
        esc="$(waits_in "$log" "$escaped" "$escEnd")"
        escCpu="$(cpu_in "$log" "$escaped" "$escEnd")"
        clear="$(waits_in "$log" "$clicked" "$end")"
        clearCpu="$(cpu_in "$log" "$clicked" "$end")"
        read -r fit fitCpu _ <<<"$(mean_fit "$fit1" "$fit2")"
        # Selected: no pixel left in the lamps' colour, and white ones; cleared (by Esc, and by the
        # click): lamps' colour again, nothing white and no halo.
        verdict="$(awk -v b="$before" -v s="$selected" -v e="$escCleared" -v c="$cleared" 'BEGIN {
            split(b, before, " "); split(s, selected, " "); split(e, escaped, " "); split(c, cleared, " ")
            shown = before[1] > 0 && before[2] == 0 && before[3] == 0
            print (shown && selected[1] == 0 && selected[2] > 0 ? "selected" : "NOT-selected") "," \
                (escaped[1] > 0 && escaped[2] == 0 && escaped[3] == 0 ? "cleared" : "NOT-cleared") "," \
                (cleared[1] > 0 && cleared[2] == 0 && cleared[3] == 0 ? "cleared" : "NOT-cleared") }')"
        printf '%s run %2d %-8s band: longest wait %s ms; after the release: %s ms (%s), CPU %s ms (%s); Esc: %s ms (%s), CPU %s ms (%s); click: %s ms (%s), CPU %s ms (%s); fit %s ms, CPU %s ms (%s, %s); pixels lamp/white/halo %s -> %s -> %s -> %s: %s\n' \
            "$series" "$i" "$which" "${band%% *}" "${select%% *}" "$(ratio "${select%% *}" "$fit")" "$selectCpu" \
            "$(ratio "$selectCpu" "$fitCpu")" "${esc%% *}" "$(ratio "${esc%% *}" "$fit")" "$escCpu" \
            "$(ratio "$escCpu" "$fitCpu")" "${clear%% *}" "$(ratio "${clear%% *}" "$fit")" "$clearCpu" \
            "$(ratio "$clearCpu" "$fitCpu")" "$fit" "$fitCpu" "$fit1" "$fit2" "${before// //}" "${selected// //}" \
            "${escCleared// //}" "${cleared// //}" "$verdict"
        [ "${band#* }" = "$band" ] || echo "    band (waits over 50 ms as ms@ms after the press):${band#* }"
        [ "${select#* }" = "$select" ] || echo "    select (after the release):${select#* }"
        [ "${esc#* }" = "$esc" ] || echo "    Esc (after the key):${esc#* }"
        [ "${clear#* }" = "$clear" ] || echo "    clear (after the click):${clear#* }"
        echo "${band%% *} ${select%% *} ${clear%% *} $verdict $fit ${esc%% *} $selectCpu $escCpu $clearCpu $fitCpu" \
            >>"$work/select-$which-$series.txt"
    }
    # Press on the lamp's pixel ($1 $2), 8 steps of 3 pixels in direction $3 (1 or -1) and a release,
    # each step after the last has settled a little. Sets $pressWait (the longest wait from the press,
    # which selects the lamp, until the first step), $dragWait (the longest wait of the steps) and
    # $moveWait (from the release until the window has settled), and $pressCpu, $dragCpu and $moveCpu:
    # the GUI thread's processor time in the waits of each (ms, or "-"), and $exactCpu: its exact
    # processor time in each of the three less its idle rate, measured before the press and after the
    # move has settled ("<press> <drag> <move>", ms; gui_cpu_between).
    drag_once() {
        local x="$1" y="$2" dir="$3" down pressed released step rate m0 m1 m2 m3
        xdotool mousemove "$x" "$y"
        sleep 0.3
        rate="$(idle_rate)"
        gui_mark
        m0="$mark"
        down="$(now_us)"
        xdotool mousedown 1
        sleep 0.3
        gui_mark
        m1="$mark"
        pressed="$(now_us)"
        for step in 1 2 3 4 5 6 7 8; do
            xdotool mousemove $((x + dir * 3 * step)) "$y"
            sleep 0.15
        done
        gui_mark
        m2="$mark"
        released="$(now_us)"
        xdotool mouseup 1
        await_quiet "$log" "$released"
        gui_mark
        m3="$mark"
        rate="$(mean_rate "$rate" "$(idle_rate)")"
        exactCpu="$(gui_cpu_between "$m0" "$m1" "$rate") $(gui_cpu_between "$m1" "$m2" "$rate") $(gui_cpu_between "$m2" "$m3" "$rate")"
        pressWait="$(waits_in "$log" "$down" "$pressed" | cut -d' ' -f1)"
        dragWait="$(waits_in "$log" "$pressed" "$released" | cut -d' ' -f1)"
        local settled
        settled="$(now_us)"
        moveWait="$(waits_in "$log" "$released" "$settled" | cut -d' ' -f1)"
        pressCpu="$(cpu_in "$log" "$down" "$pressed")"
        dragCpu="$(cpu_in "$log" "$pressed" "$released")"
        moveCpu="$(cpu_in "$log" "$released" "$settled")"
    }
    # The first and a repeated drag of a lamp with program $1, reported as $2 in run $3: a fit, the lamp
    # nearest the design's middle pressed (selecting it), dragged right and released (the first press,
    # drag and move since the open), then the unselected lamp now nearest the middle the same way to
    # the left, then a fit again.
    gestures_once() {
        local which="$2" i="$3" shot x0 y0 x1 y1 colour lx ly fit1 fit2 fit firstPress firstDrag firstMove
        local secondPress secondDrag secondMove firstCpu secondCpu fitCpu firstExact secondExact fitExact
        start_and_open "$@"
        shot="$(canvas_shot)" || { echo "error: no canvas with a design on the screen: $shot" >&2; exit 1; }
        read -r _ x0 y0 x1 y1 _ _ _ _ _ _ colour _ _ _ _ _ _ lx ly <<<"$shot"
        [ "$lx" != - ] || { echo "error: no lamp's pixel on the canvas: $shot" >&2; exit 1; }
        fit1="$(measure_fit $(((x0 + x1) / 2)) $(((y0 + y1) / 2)))"
        drag_once "$lx" "$ly" 1
        firstPress="$pressWait"
        firstDrag="$dragWait"
        firstMove="$moveWait"
        firstCpu="$pressCpu $dragCpu $moveCpu"
        firstExact="$exactCpu"
        # The moved lamp shows selected: the nearest pixel in the lamps' colour is another lamp's.
        shot="$(canvas_shot --lamp "$colour")"
        read -r _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ lx ly <<<"$shot"
        [ "$lx" != - ] || { echo "error: no other lamp's pixel on the canvas: $shot" >&2; exit 1; }
        drag_once "$lx" "$ly" -1
        secondPress="$pressWait"
        secondDrag="$dragWait"
        secondMove="$moveWait"
        secondCpu="$pressCpu $dragCpu $moveCpu"
        secondExact="$exactCpu"
        fit2="$(measure_fit $(((x0 + x1) / 2)) $(((y0 + y1) / 2)))"
        stop_child
        read -r fit fitCpu fitExact <<<"$(mean_fit "$fit1" "$fit2")"
        local c1 c2 e1 e2
        read -r -a c1 <<<"$firstCpu"
        read -r -a c2 <<<"$secondCpu"
        read -r -a e1 <<<"$firstExact"
        read -r -a e2 <<<"$secondExact"
        printf '%s run %2d %-8s press: first %s ms, again %s ms (%s), CPU %s/%s ms (%s); drag steps: first %s ms, again %s ms (%s), CPU %s/%s ms (%s); move: first %s ms, again %s ms (%s), CPU %s/%s ms (%s); fit %s ms, CPU %s ms (%s, %s); first move %s of a fit\n' \
            "$series" "$i" "$which" "$firstPress" "$secondPress" "$(ratio "$firstPress" "$secondPress")" "${c1[0]}" \
            "${c2[0]}" "$(ratio "${c1[0]}" "${c2[0]}")" "$firstDrag" "$secondDrag" "$(ratio "$firstDrag" "$secondDrag")" \
            "${c1[1]}" "${c2[1]}" "$(ratio "${c1[1]}" "${c2[1]}")" "$firstMove" "$secondMove" \
            "$(ratio "$firstMove" "$secondMove")" "${c1[2]}" "${c2[2]}" "$(ratio "${c1[2]}" "${c2[2]}")" "$fit" "$fitCpu" \
            "$fit1" "$fit2" "$(ratio "$firstMove" "$fit")"
        printf '%s run %2d %-8s exact GUI CPU less idle: press %s/%s ms (%s); drag steps %s/%s ms (%s); move %s/%s ms (%s); fit %s ms\n' \
            "$series" "$i" "$which" "${e1[0]}" "${e2[0]}" "$(ratio "${e1[0]}" "${e2[0]}")" "${e1[1]}" "${e2[1]}" \
            "$(ratio "${e1[1]}" "${e2[1]}")" "${e1[2]}" "${e2[2]}" "$(ratio "${e1[2]}" "${e2[2]}")" "$fitExact"
        echo "$firstPress $secondPress $firstDrag $secondDrag $firstMove $secondMove $fit ${c1[*]} ${c2[*]} $fitCpu ${e1[*]} ${e2[*]} $fitExact" \
            >>"$work/gestures-$which-$series.txt"
    }
    labels="program"
    [ -n "$baseline" ] && labels="program baseline"
    # One series per design and cache: "<lamps>-<cache>".
    seriesList=""
    while read -r size file; do
        for cache in $caches; do
            series="$size-$cache"
            seriesList="$seriesList $series"
            openFile="$file"
            for which in $labels; do
                : >"$work/open-$which-$series.txt"
                : >"$work/select-$which-$series.txt"
                : >"$work/gestures-$which-$series.txt"
            done
            echo "== $series: $(basename "$file"), load $(cut -d' ' -f1-3 /proc/loadavg)"
            for i in $(seq 0 "$runs"); do
                # With a baseline, alternated, and which goes first alternates too. Run 0 fills the kept
                # caches and is not reported.
                [ "$i" -eq 0 ] && [ "$cache" != kept ] && continue
                order="$labels"
                [ -n "$baseline" ] && [ $((i % 2)) -eq 0 ] && order="baseline program"
                for which in $order; do
                    exe="$program"
                    [ "$which" = baseline ] && exe="$baseline"
                    keptCache=""
                    [ "$cache" = kept ] && keptCache="$work/kept-cache-$which"
                    if [ "$i" -eq 0 ]; then
                        start_and_open "$exe" "$which" 0
                        stop_child
                    elif [ -n "$selectAll" ]; then
                        select_all_once "$exe" "$which" "$i"
                    elif [ -n "$gestures" ]; then
                        gestures_once "$exe" "$which" "$i"
                    else
                        open_once "$exe" "$which" "$i"
                    fi
                done
            done
        done
    done <"$work/designs.txt"
    keptCache=""
    # The median, min and max of column $1 of a series' file: "median min max" (two decimals for ratios).
    spread() {
        cut -d' ' -f"$1" | sort -g | awk '{ v[NR] = $1; if ($1 ~ /\./) decimals = 1 } END {
            if (NR == 0) { print "- - -"; exit }
            fmt = decimals ? "%.2f %.2f %.2f\n" : "%d %d %d\n"
            printf fmt, v[int((NR + 1) / 2)], v[1], v[NR] }'
    }
    # Per run of a series' file, column $1 over column $2 (the fit, or the repeated gesture).
    ratios() { awk -v a="$1" -v b="$2" '{ printf "%.2f\n", ($b > 0 ? $a / $b : 0) }'; }
    # One row of a gesture table of $series and $which from $file, whose columns from $1 on are the first
    # press, drag and move, then the same again, then the fit.
    gesture_row() {
        local c="$1"
        printf '%-15s %-8s %14s %14s %14s %14s %14s %14s %14s %16s %16s %16s' "$series" "$which" \
            "$(spread "$c" <"$file" | tr ' ' /)" "$(spread $((c + 3)) <"$file" | tr ' ' /)" \
            "$(spread $((c + 1)) <"$file" | tr ' ' /)" "$(spread $((c + 4)) <"$file" | tr ' ' /)" \
            "$(spread $((c + 2)) <"$file" | tr ' ' /)" "$(spread $((c + 5)) <"$file" | tr ' ' /)" \
            "$(spread $((c + 6)) <"$file" | tr ' ' /)" "$(ratios "$c" $((c + 3)) <"$file" | spread 1 | tr ' ' /)" \
            "$(ratios $((c + 1)) $((c + 4)) <"$file" | spread 1 | tr ' ' /)" \
            "$(ratios $((c + 2)) $((c + 5)) <"$file" | spread 1 | tr ' ' /)"
    }
    echo
    if [ -n "$selectAll" ]; then
        printf '%-15s %-8s %16s %16s %16s %16s %16s %16s %16s %16s %6s %s\n' "lamps-cache" build "band med/min/max" \
            "select med/min/max" "Esc med/min/max" "click med/min/max" "fit med/min/max" "select/fit" "Esc/fit" \
            "click/fit" ">100" "selected,cleared,cleared"
    elif [ -n "$gestures" ]; then
        printf '%-15s %-8s %14s %14s %14s %14s %14s %14s %14s %16s %16s %16s\n' "lamps-cache" build "1st press" \
            "press again" "1st drag" "drag again" "1st move" "move again" "fit" "1st/again press" "1st/again drag" \
            "1st/again move"
        gestureExactHeader="$(printf '%-15s %-8s %14s %14s %14s %14s %14s %14s %14s %16s %16s %16s' "lamps-cache" build \
            "1st press" "press again" "1st drag" "drag again" "1st move" "move again" "fit" \
            "1st/again press" "1st/again drag" "1st/again move")"
        gestureCpuHeader="$(printf '%-15s %-8s %14s %14s %14s %14s %14s %14s %14s %16s %16s %16s' "lamps-cache" build \
            "1st press CPU" "press again" "1st drag CPU" "drag again" "1st move CPU" "move again" "fit CPU" \
            "1st/again press" "1st/again drag" "1st/again move")"
    else
        printf '%-15s %-8s %16s %16s %6s %16s %14s %16s %16s %s\n' "lamps-cache" build "from Return" "after dialog" ">100" \
            "open" "fit" "after dialog/fit" "in dialog" ">50 in dialog"
    fi
    gestureCpuRows=""
    gestureExactRows=""
    for series in $seriesList; do
        for which in $labels; do
            if [ -n "$selectAll" ]; then
                file="$work/select-$which-$series.txt"
                printf '%-15s %-8s %16s %16s %16s %16s %16s %16s %16s %16s %6s %s of %s\n' "$series" "$which" \
                    "$(spread 1 <"$file" | tr ' ' /)" "$(spread 2 <"$file" | tr ' ' /)" "$(spread 6 <"$file" | tr ' ' /)" \
                    "$(spread 3 <"$file" | tr ' ' /)" "$(spread 5 <"$file" | tr ' ' /)" \
                    "$(ratios 2 5 <"$file" | spread 1 | tr ' ' /)" "$(ratios 6 5 <"$file" | spread 1 | tr ' ' /)" \
                    "$(ratios 3 5 <"$file" | spread 1 | tr ' ' /)" \
                    "$(awk '$2 > 100 || $3 > 100 || $6 > 100 { n++ } END { print n + 0 }' "$file")" \
                    "$(grep -c ' selected,cleared,cleared ' "$file" || true)" "$(wc -l <"$file")"
                printf '%-15s %-8s %16s %16s %16s %16s %16s %16s %16s %16s  (GUI-thread CPU)\n' "" "" "" \
                    "$(spread 7 <"$file" | tr ' ' /)" "$(spread 8 <"$file" | tr ' ' /)" "$(spread 9 <"$file" | tr ' ' /)" \
                    "$(spread 10 <"$file" | tr ' ' /)" "$(ratios 7 10 <"$file" | spread 1 | tr ' ' /)" \
                    "$(ratios 8 10 <"$file" | spread 1 | tr ' ' /)" "$(ratios 9 10 <"$file" | spread 1 | tr ' ' /)"
            elif [ -n "$gestures" ]; then
                file="$work/gestures-$which-$series.txt"
                printf '%-15s %-8s %14s %14s %14s %14s %14s %14s %14s %16s %16s %16s\n' "$series" "$which" \
                    "$(spread 1 <"$file" | tr ' ' /)" "$(spread 2 <"$file" | tr ' ' /)" "$(spread 3 <"$file" | tr ' ' /)" \
                    "$(spread 4 <"$file" | tr ' ' /)" "$(spread 5 <"$file" | tr ' ' /)" "$(spread 6 <"$file" | tr ' ' /)" \
                    "$(spread 7 <"$file" | tr ' ' /)" "$(ratios 1 2 <"$file" | spread 1 | tr ' ' /)" \
                    "$(ratios 3 4 <"$file" | spread 1 | tr ' ' /)" "$(ratios 5 6 <"$file" | spread 1 | tr ' ' /)"
                gestureCpuRows="$gestureCpuRows$(gesture_row 8)
"
                gestureExactRows="$gestureExactRows$(gesture_row 15)
"
            else
                file="$work/open-$which-$series.txt"
                printf '%-15s %-8s %16s %16s %6s %16s %14s %16s %16s %s\n' "$series" "$which" \
                    "$(spread 1 <"$file" | tr ' ' /)" "$(spread 2 <"$file" | tr ' ' /)" \
                    "$(awk '$2 > 100 { n++ } END { print n + 0 }' "$file")" "$(spread 3 <"$file" | tr ' ' /)" \
                    "$(spread 4 <"$file" | tr ' ' /)" "$(spread 5 <"$file" | tr ' ' /)" "$(spread 6 <"$file" | tr ' ' /)" \
                    "$(awk '{ n += $7 } END { print n + 0 }' "$file") in $(wc -l <"$file") opens$(awk '$8 == 1 { n++ } END { if (n) printf ", %d begun before the canvas had OpenGL", n }' "$file")"
            fi
        done
    done
    if [ -n "$selectAll" ]; then
        echo "(ms, each med/min/max over the runs; select/fit, Esc/fit and click/fit: each run's wait after the"
        echo " release, the Esc or the click over that run's fit; >100: runs whose wait after any of them passed"
        echo " 100 ms; the second row of each: the GUI thread's processor time in those waits, and its ratios)"
    elif [ -n "$gestures" ]; then
        echo "(ms, each med/min/max over the runs; press: the longest wait from the press that selects the lamp"
        echo " until the first step, drag: of the drag's steps, move: from the release until settled; the ratios"
        echo " are each run's own)"
        echo
        echo "GUI thread's processor time in the waits:"
        echo "$gestureCpuHeader"
        printf '%s' "$gestureCpuRows"
        echo
        echo "GUI thread's exact processor time (schedstat) in each window, less its idle rate (ms):"
        echo "$gestureExactHeader"
        printf '%s' "$gestureExactRows"
    else
        echo "(ms, each med/min/max over the runs; >100: runs whose wait after the progress dialog passed 100 ms;"
        echo " open: from the Return that accepted the file dialog until the open's progress dialog hid; after"
        echo " dialog/fit: each run's wait after the dialog over that run's fit; in dialog: the longest wait while"
        echo " the progress dialog showed, and how many waits passed 50 ms there)"
    fi
    echo "load after open runs: $(cat /proc/loadavg)"
fi
