#!/usr/bin/env bash
# Builds the test suite a second time, with AddressSanitizer and
# UndefinedBehaviorSanitizer (ZEPHRA_SANITIZE, cmake/Sanitize.cmake), into
# build-asan/ (or $SANITIZE_BUILD_DIR) and runs it there: a use after free, a
# read past a buffer, a leak or undefined behaviour then fails the run.
# Benchmarks and fuzz targets are left out (the fuzz targets carry these
# sanitizers already).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${SANITIZE_BUILD_DIR:-build-asan}"

# -O1 with line tables only (-g1): the build takes far less time than with
# -O2 -g, and a report still names the file and line of each frame.
start=$SECONDS
BUILD_DIR="$build_dir" BUILD_TYPE=RelWithDebInfo bash scripts/build.sh \
    -DZEPHRA_SANITIZE=ON -DZEPHRA_BUILD_BENCH=OFF -DZEPHRA_BUILD_FUZZ=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
built=$SECONDS

cd "$build_dir"
# Qt's offscreen platform keeps its screen until the process ends; every
# program of this build marks that screen as not leaked when it starts
# (cmake/lsan_offscreen_screen.cpp), so no leak is suppressed by name and the
# quick unwinder (frame pointers) is enough.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
status=0
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@" || status=$?
echo "Sanitizer stage: build $((built - start)) s, tests $((SECONDS - built)) s"
exit "$status"
