# Shared by scripts/run and scripts/test: the Debian packages Orvane needs, installed when missing.
# Sourced, not run.

ORVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ORVANE_ROOT}"
export CCACHE_NOHASHDIR=1

ORVANE_PACKAGES=(
    cmake ninja-build g++ pkg-config ccache
    qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-tools-dev-tools libqt6opengl6-dev
    qt6-websockets-dev qt6-multimedia-dev qt6-translations-l10n
    libgl-dev libzstd-dev zlib1g-dev libbenchmark-dev
    xvfb xauth libgl1-mesa-dri mesa-utils fonts-wqy-microhei ffmpeg
    libsecret-1-dev gnome-keyring dbus-daemon qt6-image-formats-plugins openssl libssl-dev libpulse-dev
    libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev
    libqt6svg6 xdg-utils clang-format
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
    pulseaudio pulseaudio-utils
)

orvane_install_packages() {
    local missing=()
    local pkg
    for pkg in "${ORVANE_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
            echo "error: missing packages (${missing[*]}) and not root; install them or run with sudo." >&2
            return 1
        fi
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Parallel jobs: every core on an idle machine; on a machine already busy with other builds, only the
# cores left over (at least two), so that tests do not run into their time-outs.
orvane_jobs() {
    local cores load free
    # An explicit count wins: the load average lags behind a build that has just finished.
    if [ -n "${ORVANE_JOBS:-}" ]; then echo "$ORVANE_JOBS"; return; fi
    cores="$(nproc 2>/dev/null || echo 2)"
    load="$(cut -d' ' -f1 /proc/loadavg 2>/dev/null | cut -d. -f1)"
    free=$((cores - ${load:-0}))
    [ "$free" -lt 2 ] && free=2
    [ "$free" -gt "$cores" ] && free="$cores"
    echo "$free"
}
