#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the program.
# Runs apt-get as root, or through sudo; does nothing when all are present.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qtbase5-dev qtbase5-dev-tools
    libsqlcipher-dev sqlcipher libssl-dev
    # The media check reads songs through libavformat/libavcodec; its tests
    # and benchmarks make their media with the ffmpeg command.
    libavformat-dev libavcodec-dev libavutil-dev ffmpeg
    # The header reads hand the kernel many files per call through io_uring.
    liburing-dev
    libbenchmark-dev
    clang libclang-rt-14-dev
    # The printable song book: fonts for Latin and Vietnamese, Chinese,
    # Japanese and Korean, and Thai; the PDF tools its tests read it back with.
    fonts-dejavu-core fonts-wqy-microhei fonts-tlwg-loma-ttf poppler-utils
    # The New DB benchmark's run on a real X display.
    xvfb xauth
    # The song book's QR code, and the tool its tests decode it with; the
    # browser the song book page is tested in.
    libqrencode-dev zbar-tools chromium
    # Duplicates: a fast hash of the song data and audio fingerprints, with
    # the command-line tools their benchmarks compare against.
    libxxhash-dev xxhash libchromaprint-dev libchromaprint-tools
    # The sync benchmark's baseline: rsync of the same song trees.
    rsync
)
# Node and npm drive the browser tests; a Node from another source that
# brings its own npm is used as it is.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
fi
if [ "${1:-}" = "--run" ]; then
    # The forms' Windows fonts fall back on these: Latin, condensed Latin,
    # Korean/Chinese/Japanese and emoji in song and folder names.
    packages+=(fonts-dejavu-core fonts-dejavu-extra fonts-noto-core fonts-noto-cjk
        fonts-noto-color-emoji)
fi
# The package's checks: dpkg-shlibdeps and file for CPack, then the checkers.
if [ "${1:-}" = "--package" ]; then
    packages+=(dpkg-dev file lintian desktop-file-utils appstream man-db)
fi

# The browser tests' npm packages, exactly as locked, once Node is there.
browser_tests() {
    local dir
    dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/browser"
    if [ -f "$dir/package-lock.json" ] && [ ! -d "$dir/node_modules" ] &&
        command -v npm >/dev/null 2>&1; then
        (cd "$dir" && npm ci --no-audit --no-fund)
    fi
}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    browser_tests
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "Missing packages: ${missing[*]}; run this script as root or install sudo." >&2
    exit 1
fi

# Another apt or dpkg (on a fresh machine often an unattended upgrade) may hold
# the package manager's lock: then say who holds it and try again every few
# seconds, up to $lock_wait seconds, instead of failing. (apt-get's own
# DPkg::Lock::Timeout waits silently, and not at all for update's lock.)
lock_wait=600
apt_get() {
    local waited=0 status holder log
    log=$(mktemp)
    while :; do
        status=0
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" >"$log" 2>&1 || status=$?
        holder=$(grep -m1 -o "Could not get lock.*" "$log" || true)
        if [ "$status" -eq 0 ] || [ -z "$holder" ]; then
            cat "$log"
            rm -f "$log"
            return "$status"
        fi
        if [ "$waited" -ge "$lock_wait" ]; then
            echo "Gave up after ${lock_wait}s waiting for the package manager: $holder" >&2
            rm -f "$log"
            return 1
        fi
        if [ $((waited % 60)) -eq 0 ]; then
            echo "Waiting for the package manager (up to ${lock_wait}s): $holder"
        fi
        sleep 5
        waited=$((waited + 5))
    done
}

echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
browser_tests
