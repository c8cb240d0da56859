#!/usr/bin/env bash
# The first picture at a window size not drawn before (bench_resizepicture: a 100,000-lamp design
# fitted in a 1600x900 main window, resized to 1920x1080 and to 2560x1440), this build against a
# baseline binary of the same bench in one run, on two cores of their own (taskset): once with those
# cores quiet and once with twice as many busy processes on them (stress-ng --cpu, pinned to the same
# cores). The builds alternate run by run; each run gives, per size, the medians of its repetitions:
#   longest   the longest wait of the GUI thread (a 2 ms probe timer), what input waited;
#   wall/cpu  the GUI thread's wall and processor time from the resize until settled;
#   whole     wall/cpu of a whole picture of the scene drawn again at that size right after, which
#             needs nothing new: what the new size itself costs is the difference.
# The table gives the median over the runs. On an X server of its own (Xvfb 2600x1500, Mesa's
# software OpenGL) and a home of its own.
# Usage: bench/app/resizepicture.sh [--cores LIST] [--runs N] [--baseline EXE] [--load quiet|busy|both]
#                                   [build dir, default build/bench]
# --baseline is a copy of bench_resizepicture built from the earlier code, for example:
#   cmake --build build/bench --target bench_resizepicture && cp build/bench/bin/bench_resizepicture /tmp/old
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cores="6,7"
runs=3
baseline=""
loads="quiet busy"
build=""
while [ $# -gt 0 ]; do
    case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --baseline) baseline="$2"; shift 2 ;;
    --load)
        case "$2" in quiet | busy) loads="$2" ;; both) loads="quiet busy" ;; *) echo "error: --load takes quiet, busy or both" >&2; exit 2 ;; esac
        shift 2
        ;;
    *) build="$1"; shift ;;
    esac
done
build="${build:-$root/build/bench}"
program="$build/bin/bench_resizepicture"
for exe in "$program" ${baseline:+"$baseline"}; do
    [ -x "$exe" ] || { echo "error: no $exe; build the target bench_resizepicture in $build" >&2; exit 2; }
done
command -v taskset >/dev/null || { echo "error: needs taskset (util-linux)" >&2; exit 2; }
source "$root/bench/app/benchdisplay.sh"
command -v Xvfb >/dev/null || { echo "error: needs Xvfb" >&2; exit 2; }

work="$(mktemp -d /tmp/orvane-resizepicture.XXXXXX)"
n=$((600 + RANDOM % 300))
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 2600x1500x24 +extension GLX -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'bench_stress_stop; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_RUNTIME_DIR="$work/runtime" DISPLAY=":$n" QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Prints "<size> <longest> <wall> <cpu> <whole> <whole cpu>" per benchmark of a JSON report.
figures() {
    python3 - "$1" <<'EOF'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("error_occurred"):
        print("error", b.get("error_message", ""), file=sys.stderr)
        continue
    parts = b["name"].split("/")
    size = "x".join(p.split(":")[1] for p in parts[2:4])
    print(size, *("%.0f" % b[k] for k in ("longest_ms", "wall_ms", "cpu_ms", "whole_ms", "whole_cpu_ms")))
EOF
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%d", v[int((NR + 1) / 2)]; else printf "-" }'; }

for load in $loads; do
    [ "$load" = busy ] && bench_stress_start "$cores"
    echo "== $load: on cores $cores${bench_stress:+ with stress-ng --cpu $bench_stress_count on them}; load before $(cat /proc/loadavg)"
    : >"$work/figures"
    for run in $(seq 1 "$runs"); do
        for which in ${baseline:+baseline} program; do
            exe="$program"
            [ "$which" = baseline ] && exe="$baseline"
            XDG_CACHE_HOME="$work/cache-$which" taskset -c "$cores" "$exe" --benchmark_format=json \
                --benchmark_out="$work/$which-$run.json" --benchmark_out_format=json >/dev/null 2>"$work/$which-$run.err" ||
                { echo "error: $which run $run failed:" >&2; cat "$work/$which-$run.err" >&2; exit 1; }
            figures "$work/$which-$run.json" | sed "s/^/$which /" >>"$work/figures"
        done
    done
    bench_stress_stop
    echo "load after: $(cat /proc/loadavg)"
    printf '%-9s %-10s %12s %10s %10s %10s %14s\n' build size "longest ms" "wall ms" "cpu ms" "whole ms" "whole cpu ms"
    for key in $(awk '{ print $1 "|" $2 }' "$work/figures" | sort -u); do
        which="${key%%|*}"
        size="${key#*|}"
        rows="$(awk -v w="$which" -v s="$size" '$1 == w && $2 == s' "$work/figures")"
        printf '%-9s %-10s %12s %10s %10s %10s %14s   (n=%d; longest of all: %s)\n' "$which" "$size" \
            "$(cut -d' ' -f3 <<<"$rows" | median)" "$(cut -d' ' -f4 <<<"$rows" | median)" \
            "$(cut -d' ' -f5 <<<"$rows" | median)" "$(cut -d' ' -f6 <<<"$rows" | median)" \
            "$(cut -d' ' -f7 <<<"$rows" | median)" "$(wc -l <<<"$rows")" "$(cut -d' ' -f3 <<<"$rows" | sort -n | tail -1)"
    done
done
