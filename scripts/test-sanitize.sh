#!/usr/bin/env bash
# Builds the test suite a second time, with AddressSanitizer and
# UndefinedBehaviorSanitizer, into build-asan/ (or $SANITIZE_BUILD_DIR) and
# runs it there: a use after free, a read past a buffer, a leak or undefined
# behaviour then fails the run. Benchmarks and fuzz targets are left out (the
# fuzz targets carry these sanitizers already).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build_dir="${SANITIZE_BUILD_DIR:-build-asan}"
sanitize="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

BUILD_DIR="$build_dir" BUILD_TYPE=RelWithDebInfo bash scripts/build.sh \
    -DZEPHRA_BUILD_BENCH=OFF -DZEPHRA_BUILD_FUZZ=OFF \
    -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"

cd "$build_dir"
# Qt's offscreen platform keeps its screen until the process ends; that one
# leak is suppressed by name (scripts/lsan.supp), every other one fails. The
# Qt libraries have no frame pointers, so the quick unwinder would record
# only the allocating function: the full stack is taken at each allocation,
# which the suppression needs to see the function that leaks.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@"
