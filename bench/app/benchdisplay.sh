# Sourced by the bench/app scripts: an X server of their own (Xvfb 1600x900, Mesa's software OpenGL)
# and a home of their own (no settings, login or recent folder of the user's, the same for every
# start), both gone when the script exits. Sets `work` (a scratch folder) and `n` (the display), and
# kills `$child` at exit when the script has set it.
# Usage: bench_display_start NAME KEEP_VARIABLE   (logs are kept when $KEEP_VARIABLE is set)
bench_display_start() {
    local name="$1"
    bench_keep_var="$2"
    work="$(mktemp -d "/tmp/orvane-$name.XXXXXX")"
    n=$(( 600 + RANDOM % 300 ))
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n+1)); done
    Xvfb ":$n" -screen 0 1600x900x24 +extension GLX -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb=$!
    child=""
    trap bench_display_cleanup EXIT
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done

    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
        XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    export DISPLAY=":$n" QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
}

bench_display_cleanup() {
    # A killed child's status would end the trap under `set -e` before the scratch folder is gone.
    if [ -n "$child" ]; then kill "$child" 2>/dev/null && wait "$child" 2>/dev/null || true; fi
    kill "$xvfb" 2>/dev/null || true
    if [ -n "${!bench_keep_var:-}" ]; then echo "logs kept in $work" >&2; else rm -rf "$work"; fi
}

# Also sourced for busy processes on chosen cores alone (bench_stress_start).
# Twice as many busy processes as the cores of taskset's list CORES (stress-ng --cpu, pinned to those
# cores), so that what runs there shares them with a loaded machine's work. Sets `bench_stress` (the
# PID; empty when none runs) and `bench_stress_count` (how many). Stopped by bench_stress_stop, which
# a script that starts it calls in its EXIT trap as well, so no busy process outlives it.
# Usage: bench_stress_start CORES
bench_stress_start() {
    local cores="$1" count
    command -v stress-ng >/dev/null || { echo "error: needs stress-ng (apt-get install stress-ng)" >&2; exit 2; }
    count="$(taskset -c "$cores" nproc)" || { echo "error: taskset cannot run on cores $cores" >&2; exit 2; }
    bench_stress_count=$((2 * count))
    taskset -c "$cores" stress-ng --cpu "$bench_stress_count" --timeout 3600s >/dev/null 2>&1 &
    bench_stress=$!
    # One that ended at once (cores not there, say) would leave a "busy" figure measured on quiet cores.
    sleep 0.5
    if ! kill -0 "$bench_stress" 2>/dev/null; then
        bench_stress=""
        echo "error: stress-ng --cpu $bench_stress_count did not keep running on cores $cores" >&2
        exit 2
    fi
}

bench_stress_stop() {
    if [ -n "${bench_stress:-}" ]; then
        kill "$bench_stress" 2>/dev/null || true
        wait "$bench_stress" 2>/dev/null || true
        bench_stress=""
    fi
}
