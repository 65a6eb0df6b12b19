#!/usr/bin/env bash
# Builds a Release (without tests and benchmarks) and makes the Debian package
# zephra-hdd-manager_<version>_amd64.deb in the repository's top folder:
#   bash scripts/package.sh
#   sudo apt install ./zephra-hdd-manager_*_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package
build_dir="${BUILD_DIR:-build-package}"
# Debian's hardening flags (fortified calls, stack protector, read-only
# relocations bound at start-up) for the programs that get installed.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
BUILD_TYPE=Release BUILD_DIR="$build_dir" bash scripts/build.sh \
    -DZEPHRA_BUILD_TESTS=OFF -DZEPHRA_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
rm -f "$build_dir"/zephra-hdd-manager_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
mv "$build_dir"/zephra-hdd-manager_*.deb .
ls zephra-hdd-manager_*.deb
