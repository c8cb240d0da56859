#!/usr/bin/env bash
# The GUI thread's waits behind the program's own work, with the program on two cores of its own: once
# with those cores quiet and once with twice as many busy processes on them (stress-ng --cpu, pinned to
# the same cores). Each opens designs through the Open command as bench/app/startup.sh --open does
# (which it runs, pinned to the cores, keeping its logs), and reports per build and size, as medians
# over the runs:
#   in the progress dialog   the longest wait while the open's progress dialog showed, and how many
#                            waits passed 50 ms there;
#   file dialog              the longest wait while the file dialog showed and the name was typed;
#   typed                    of those, the longest that began once the dialog was shown (without the
#                            turn of the command that made and showed it);
#   after the dialog         the longest wait from the progress dialog's going until settled (the swap
#                            and the first picture of the design).
# Usage: bench/app/guiwaits.sh [--cores LIST] [--runs N] [--sizes "N ..."] [--cache empty|kept]
#                              [--program EXE] [--baseline EXE] [--load quiet|busy|both] [build dir]
# --cores defaults to 6-7 (taskset's list; the busy processes are twice their number).
# --program and --baseline as for startup.sh; a baseline's opens alternate with the program's.
# Extra variables for the program (e.g. ORVANE_WAITED_WORK_NICE=0) go in the environment.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cores="6-7"
runs=5
sizes="1000 100000"
cache="kept"
loads="quiet busy"
pass=()
while [ $# -gt 0 ]; do
    case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --sizes) sizes="$2"; shift 2 ;;
    --cache) cache="$2"; shift 2 ;;
    --program | --baseline) pass+=("$1" "$2"); shift 2 ;;
    --load)
        case "$2" in quiet | busy) loads="$2" ;; both) loads="quiet busy" ;; *) echo "error: --load takes quiet, busy or both" >&2; exit 2 ;; esac
        shift 2
        ;;
    *) pass+=("$1"); shift ;;
    esac
done
command -v taskset >/dev/null || { echo "error: needs taskset (util-linux)" >&2; exit 2; }
source "$root/bench/app/benchdisplay.sh"
out="$(mktemp -d /tmp/orvane-guiwaits.XXXXXX)"
trap 'bench_stress_stop; rm -rf "$out"' EXIT

# Prints, for each open log of $1: "<build> <size> <in dialog ms> <over 50 in dialog> <file dialog ms> <after dialog ms> <typed ms>".
figures() {
    local dir="$1" log name which size
    for log in "$dir"/open-*.log; do
        name="$(basename "$log" .log)"
        which="$(cut -d- -f2 <<<"$name")"
        size="${name#open-"$which"-}"
        size="${size%-*}"
        # The first start of each fills the kept cache and is not reported.
        [ "${name##*-}" != 0 ] || continue
        awk -v which="$which" -v size="$size" '
            $1 != "ORVANE_STALL" { next }
            $2 == "first_paint" && painted == "" { painted = $3 }
            # The file dialog: the first window after the first paint that is not the progress, until
            # that window hides (its completion list is a window too, shown and hidden as one types).
            $2 == "window_shown" && painted != "" && $4 !~ /Progress/ && file == "" { file = $3; fileWindow = $4; next }
            $2 == "window_hidden" && file != "" && fileEnd == "" && $4 == fileWindow { fileEnd = $3; next }
            $2 == "window_shown" && $4 ~ /Progress/ && shown == "" { shown = $3 }
            $2 == "window_hidden" && $4 ~ /Progress/ { hid = $3 }
            $2 == "stall" {
                if (file != "" && fileEnd == "" && $4 > inFile) inFile = $4
                if (file != "" && fileEnd == "" && $3 - $4 >= file && $4 > typed) typed = $4
                if (shown != "" && hid == "") { if ($4 > inDialog) inDialog = $4; if ($4 > 50000) over++ }
                if (hid != "" && $4 > after) after = $4
            }
            END { printf "%s %s %d %d %d %d %d\n", which, size, inDialog / 1000, over, inFile / 1000, after / 1000, typed / 1000 }' "$log"
    done
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%d", v[int((NR + 1) / 2)]; else printf "-" }'; }

for load in $loads; do
    [ "$load" = busy ] && bench_stress_start "$cores"
    echo "== $load: the program on cores $cores${bench_stress:+ with stress-ng --cpu $bench_stress_count on them}; load before $(cat /proc/loadavg)"
    # Its lines of load and errors are shown; grep's finding none is no failure, startup.sh's own is.
    status=0
    ORVANE_STARTUP_KEEP=1 taskset -c "$cores" "$root/bench/app/startup.sh" --open --no-startup --runs "$runs" \
        --sizes "$sizes" --cache "$cache" "${pass[@]}" 2>"$out/stderr-$load" | tee "$out/stdout-$load" |
        grep -E '^(load|error)' || status=${PIPESTATUS[0]}
    bench_stress_stop
    # Its errors go to the standard error kept here, which names the folder of its logs.
    [ "$status" = 0 ] || { echo "error: startup.sh failed:" >&2; cat "$out/stderr-$load" >&2; exit 1; }
    kept="$(sed -n 's/^logs kept in //p' "$out/stderr-$load" | tail -1)"
    [ -n "$kept" ] || { echo "error: startup.sh kept no logs:" >&2; cat "$out/stderr-$load" >&2; exit 1; }
    figures "$kept" >"$out/figures-$load"
    echo "load after: $(cat /proc/loadavg)"
    printf '%-9s %-24s %18s %14s %16s %16s %11s\n' build size "in dialog (ms)" ">50 in dialog" "file dialog (ms)" "after dialog (ms)" "typed (ms)"
    for key in $(awk '{ print $1 "|" $2 }' "$out/figures-$load" | sort -u); do
        which="${key%%|*}"
        size="${key#*|}"
        rows="$(awk -v w="$which" -v s="$size" '$1 == w && $2 == s' "$out/figures-$load")"
        printf '%-9s %-24s %18s %14s %16s %16s %11s   (n=%d; longest in dialog: %s, in file dialog: %s, typed: %s)\n' \
            "$which" "$size" "$(cut -d' ' -f3 <<<"$rows" | median)" "$(cut -d' ' -f4 <<<"$rows" | median)" \
            "$(cut -d' ' -f5 <<<"$rows" | median)" "$(cut -d' ' -f6 <<<"$rows" | median)" \
            "$(cut -d' ' -f7 <<<"$rows" | median)" "$(wc -l <<<"$rows")" "$(cut -d' ' -f3 <<<"$rows" | sort -n | tail -1)" \
            "$(cut -d' ' -f5 <<<"$rows" | sort -n | tail -1)" "$(cut -d' ' -f7 <<<"$rows" | sort -n | tail -1)"
    done
    rm -rf "$kept"
done
