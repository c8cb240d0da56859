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
