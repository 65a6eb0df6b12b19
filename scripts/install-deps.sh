#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the program.
# Runs apt-get as root, or through sudo; does nothing when all are present.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qtbase5-dev qtbase5-dev-tools
    libsqlcipher-dev sqlcipher
    libbenchmark-dev
    clang libclang-rt-14-dev
)
if [ "${1:-}" = "--run" ]; then
    packages+=(fonts-dejavu-core)
fi
# The package's checks: dpkg-shlibdeps and file for CPack, then the checkers.
if [ "${1:-}" = "--package" ]; then
    packages+=(dpkg-dev file lintian desktop-file-utils appstream man-db)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "Missing packages: ${missing[*]}; run this script as root or install sudo." >&2
    exit 1
fi

# Another apt or dpkg (on a fresh machine often an unattended upgrade) may hold
# the package manager's locks: wait for it instead of failing, and say who it
# is. apt-get itself waits for the dpkg lock as long as DPkg::Lock::Timeout.
lock_wait=600
locks="/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock"
lock_holder() {
    command -v lslocks >/dev/null 2>&1 || return 0
    local pid command path
    while read -r pid command path; do
        case " $locks " in *" $path "*)
            echo "$command (process $pid) holds $path"
            return 0
            ;;
        esac
    done < <(lslocks -n -o PID,COMMAND,PATH 2>/dev/null)
}
wait_for_package_manager() {
    local waited=0 holder
    while holder=$(lock_holder) && [ -n "$holder" ]; do
        if [ $waited -ge $lock_wait ]; then
            echo "Gave up after ${lock_wait}s waiting for the package manager: $holder." >&2
            exit 1
        fi
        [ $((waited % 60)) -eq 0 ] &&
            echo "Waiting for the package manager: $holder (up to ${lock_wait}s)..."
        sleep 5
        waited=$((waited + 5))
    done
}
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=$lock_wait)

echo "Installing: ${missing[*]}"
wait_for_package_manager
"${apt[@]}" update -qq
wait_for_package_manager
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
