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
    # The printable song book: fonts for Latin and Vietnamese, Chinese,
    # Japanese and Korean, and Thai; the PDF tools its tests read it back with.
    fonts-dejavu-core fonts-wqy-microhei fonts-tlwg-loma-ttf poppler-utils
)
if [ "${1:-}" = "--run" ]; then
    packages+=(fonts-dejavu-core)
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
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
