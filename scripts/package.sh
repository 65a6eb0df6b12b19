#!/usr/bin/env bash
# Builds a Release (without tests and benchmarks) and makes the Debian package
# zephra-hdd-manager_<version>_amd64.deb in the repository's top folder:
#   bash scripts/package.sh
#   sudo apt install ./zephra-hdd-manager_*_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package
build_dir="${BUILD_DIR:-build-package}"
BUILD_TYPE=Release BUILD_DIR="$build_dir" bash scripts/build.sh \
    -DZEPHRA_BUILD_TESTS=OFF -DZEPHRA_BUILD_BENCH=OFF
rm -f "$build_dir"/zephra-hdd-manager_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
mv "$build_dir"/zephra-hdd-manager_*.deb .
ls zephra-hdd-manager_*.deb
